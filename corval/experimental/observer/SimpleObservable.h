#pragma once

// A settable value that can be observed: setValue replaces it and notifies
// the observer built by getObserver(), whose value follows once the update
// threads have processed the change.
//
// Thread safety: every operation from any thread.

#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "corval/Function.h"
#include "corval/experimental/observer/Observable.h"
#include "corval/experimental/observer/Observer.h"
#include "corval/experimental/observer/detail/OnceFlag.h"
#include "corval/synchronization/SharedMutex.h"

namespace corval::observer {

template <class T>
class SimpleObservable {
 public:
  explicit SimpleObservable(T value)
      : SimpleObservable(std::make_shared<const T>(std::move(value))) {}
  explicit SimpleObservable(std::shared_ptr<const T> value)
      : context_(std::make_shared<Context>()) {
    context_->value = std::move(value);
  }

  SimpleObservable(const SimpleObservable&) = delete;
  SimpleObservable& operator=(const SimpleObservable&) = delete;

  void setValue(T value) { setValue(std::make_shared<const T>(std::move(value))); }
  void setValue(std::shared_ptr<const T> value) {
    {
      std::unique_lock<SharedMutex> lock(context_->valueMutex);
      context_->value.swap(value);
    }
    std::shared_lock<SharedMutex> lock(context_->callbackMutex);
    if (context_->callback) {
      context_->callback();
    }
  }

  // The observer of this value, built on first call.
  Observer<T> getObserver() const {
    observerInit_.callOnce(
        [this] { observer_.emplace(ObserverCreator<Wrapper>(Wrapper{context_}).getObserver()); });
    return *observer_;
  }

 private:
  struct Context {
    SharedMutex valueMutex;
    std::shared_ptr<const T> value;
    SharedMutex callbackMutex;
    Function<void()> callback;
  };

  // What ObserverCreator observes: a handle on the context.
  struct Wrapper {
    using element_type = T;
    std::shared_ptr<Context> context;

    std::shared_ptr<const T> get() {
      std::shared_lock<SharedMutex> lock(context->valueMutex);
      return context->value;
    }
    void subscribe(Function<void()> callback) {
      {
        std::unique_lock<SharedMutex> lock(context->callbackMutex);
        std::swap(context->callback, callback);
      }
    }
    void unsubscribe() { subscribe(Function<void()>()); }
  };

  std::shared_ptr<Context> context_;
  mutable std::optional<Observer<T>> observer_;
  mutable observer_detail::OnceFlag observerInit_;
};

}  // namespace corval::observer
