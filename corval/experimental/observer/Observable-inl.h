/*
 * Connects an observable to an observer node. The node's creator owns a context that holds the
 * observable and the value last taken from it. A notification queues an update, which fetches the
 * value again and returns the node if it needs a refresh; that refresh then publishes the stored
 * value. Since the creator owns the context, the subscription ends with the node.
 */
#pragma once

// The template parts of Observable.h.

#include <exception>
#include <stdexcept>

#include <glog/logging.h>

#include "corval/ExceptionString.h"

namespace corval::observer {

template <class Observable, class Traits>
class ObserverCreator<Observable, Traits>::Context {
 public:
  explicit Context(Observable observable) : observable_(std::move(observable)) {
    value_ = Traits::get(observable_);
    if (!value_) {
      throw std::logic_error("Observable returned nullptr.");
    }
  }

  ~Context() {
    if (value_) {
      Traits::unsubscribe(observable_);
    }
  }

  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // The creator's run: the value to publish.
  std::shared_ptr<const T> get() {
    // The flag is cleared under the same lock that reads value_, so a change stored after this
    // read asks for a refresh of its own.
    std::lock_guard<std::mutex> lock(stateMutex_);
    updateRequested_ = false;
    return value_;
  }

  // On the NextQueue thread: the node to refresh, or null when nothing
  // changed or a refresh is already pending.
  observer_detail::Core::Ptr update() noexcept {
    try {
      // Without this lock a slow update could overwrite a newer value with an older one.
      // stateMutex_ is taken only after Traits::get, so get() is not held up by the observable's
      // code.
      std::lock_guard<std::mutex> updateLock(updateMutex_);
      std::shared_ptr<const T> fresh = Traits::get(observable_);
      std::lock_guard<std::mutex> stateLock(stateMutex_);
      if (!fresh) {
        throw std::logic_error("Observable returned nullptr.");
      }
      bool changed = fresh != value_;
      value_ = std::move(fresh);
      // Pointers are compared, so a new object with an equal value counts as a change. If B and
      // then C arrive before the node refreshes, B returns the node, C only replaces value_, and
      // the one refresh publishes C.
      if (changed && !updateRequested_) {
        updateRequested_ = true;
        return core_.lock();
      }
      return nullptr;
    } catch (...) {
      LOG(ERROR) << "Observer update failed: " << exceptionStr(std::current_exception());
      return nullptr;
    }
  }

  void setCore(observer_detail::Core::WeakPtr core) { core_ = std::move(core); }

  void subscribe(Function<void()> callback) { Traits::subscribe(observable_, std::move(callback)); }

 private:
  std::mutex updateMutex_;
  std::mutex stateMutex_;
  std::shared_ptr<const T> value_;
  bool updateRequested_ = false;
  // Weak, because the node owns this context through its creator; a strong reference would form a
  // cycle.
  observer_detail::Core::WeakPtr core_;
  Observable observable_;
};

// Owns the context for the observer's creator. Updates reach the context
// through weak references taken from a second reference whose release posts
// a baton; destruction waits for that baton, so a running update never
// outlives the context.
template <class Observable, class Traits>
class ObserverCreator<Observable, Traits>::ContextPrimaryPtr {
 public:
  explicit ContextPrimaryPtr(std::shared_ptr<Context> context)
      : baton_(std::make_shared<Baton>()), primary_(std::move(context)) {
    std::shared_ptr<Baton> baton = baton_;
    // Same address as primary_ but a separate count: the deleter frees nothing and posts the baton
    // once the last locked reference is gone.
    tracked_ = std::shared_ptr<Context>(primary_.get(), [baton](Context*) { baton->post(); });
  }

  ContextPrimaryPtr(ContextPrimaryPtr&&) noexcept = default;
  ContextPrimaryPtr& operator=(ContextPrimaryPtr&&) = delete;

  ~ContextPrimaryPtr() {
    if (tracked_) {
      tracked_.reset();
      baton_->wait();
    }
    primary_.reset();
  }

  std::weak_ptr<Context> weak() const { return tracked_; }
  Context* get() const { return primary_.get(); }

 private:
  std::shared_ptr<Baton> baton_;
  std::shared_ptr<Context> primary_;
  std::shared_ptr<Context> tracked_;
};

template <class Observable, class Traits>
ObserverCreator<Observable, Traits>::ObserverCreator(Observable observable)
    : context_(std::make_shared<Context>(std::move(observable))) {}

template <class Observable, class Traits>
Observer<typename ObserverCreator<Observable, Traits>::T>
ObserverCreator<Observable, Traits>::getObserver() && {
  ContextPrimaryPtr primary(std::move(context_));
  std::weak_ptr<Context> weak = primary.weak();
  Context* context = primary.get();
  Observer<T> observer =
      createObserver([primary = std::move(primary)]() { return primary.get()->get(); });
  // setCore takes no lock, so it must come before update() can run and read core_.
  context->setCore(observer.getCore());
  auto update = [weak]() -> observer_detail::Core::Ptr {
    std::shared_ptr<Context> locked = weak.lock();
    return locked ? locked->update() : nullptr;
  };
  context->subscribe([update] { observer_detail::ObserverManager::scheduleNewVersion(update); });
  // Picks up a value set between the constructor's Traits::get and the subscription, for which no
  // notification came.
  observer_detail::ObserverManager::scheduleNewVersion(update);
  return observer;
}

}  // namespace corval::observer
