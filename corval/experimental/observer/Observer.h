#pragma once

// Typed handles over the observer engine.
//
//   auto doubled = createObserver([source] {
//     return std::make_shared<const int>(**source * 2);
//   });
//   int now = **doubled;   // a Snapshot, then its value
//
// An Observer shares its node; reading it gives a Snapshot of the value
// produced last. A creator that reads other observers depends on them and
// is re-run (on the update threads) when one of them changes.
//
// registerCallback calls its callback once before returning and again after
// every change of the watched value, until the handle is cancelled or
// destroyed.
//
// Thread safety: handles may be copied and read from any thread.

#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <type_traits>
#include <utility>

#include "corval/Function.h"
#include "corval/Unit.h"
#include "corval/experimental/observer/detail/Core.h"
#include "corval/experimental/observer/detail/ObserverManager.h"
#include "corval/synchronization/SharedMutex.h"

namespace corval::observer {

template <class T>
class Observer;

template <class T>
class Snapshot {
 public:
  const T& operator*() const { return *get(); }
  const T* operator->() const { return get(); }
  const T* get() const { return data_.get(); }
  const std::shared_ptr<const T>& getShared() const& { return data_; }
  // The manager version at which the value was produced.
  size_t getVersion() const { return version_; }

 private:
  friend class Observer<T>;
  Snapshot(const observer_detail::Core& core, std::shared_ptr<const T> data, size_t version)
      : data_(std::move(data)), version_(version), core_(&core) {}

  std::shared_ptr<const T> data_;
  size_t version_;
  const observer_detail::Core* core_;
};

template <class T>
class Observer {
 public:
  using element_type = T;

  explicit Observer(observer_detail::Core::Ptr core) : core_(std::move(core)) {}

  Snapshot<T> getSnapshot() const {
    auto data = core_->getData();
    return Snapshot<T>(*core_, std::static_pointer_cast<const T>(data.data), data.version);
  }
  Snapshot<T> operator*() const { return getSnapshot(); }

  // Whether the value has changed since `snapshot` was taken.
  bool needRefresh(const Snapshot<T>& snapshot) const {
    return snapshot.getVersion() < core_->getChangedVersion();
  }

  const observer_detail::Core::Ptr& getCore() const { return core_; }

 private:
  observer_detail::Core::Ptr core_;
};

namespace detail {

template <class R>
struct UnwrapShared {
  using type = R;
};
template <class U>
struct UnwrapShared<std::shared_ptr<U>> {
  using type = std::remove_const_t<U>;
};

// The element type of an observer made from creator F: what F returns, or
// what the shared pointer it returns points to.
template <class F>
using ObserverElement = typename UnwrapShared<std::decay_t<std::invoke_result_t<F&>>>::type;

template <class T, class R>
std::shared_ptr<const T> toShared(R&& result) {
  if constexpr (std::is_same_v<std::decay_t<R>, std::shared_ptr<const T>> ||
                std::is_same_v<std::decay_t<R>, std::shared_ptr<T>>) {
    return std::forward<R>(result);
  } else {
    return std::make_shared<const T>(std::forward<R>(result));
  }
}

}  // namespace detail

// An observer whose value the creator produces; the first run happens here,
// on the calling thread, and its failure propagates.
template <class F>
Observer<detail::ObserverElement<F>> createObserver(F&& creator) {
  using T = detail::ObserverElement<F>;
  auto core = observer_detail::Core::create(
      [creator = std::forward<F>(creator)]() mutable -> std::shared_ptr<const void> {
        return detail::toShared<T>(creator());
      });
  observer_detail::ObserverManager::initCore(*core);
  return Observer<T>(std::move(core));
}

// As createObserver, but a result equal to the previous one keeps the
// previous object, so readers of this observer see no change.
template <class F>
Observer<detail::ObserverElement<F>> createDistinctObserver(F&& computation) {
  using T = detail::ObserverElement<F>;
  return createObserver(
      [computation = std::forward<F>(computation), last = std::shared_ptr<const T>()]() mutable {
        std::shared_ptr<const T> fresh = detail::toShared<T>(computation());
        if (!last || !(*fresh == *last)) {
          last = std::move(fresh);
        }
        return last;
      });
}

// A registration of a callback on an observer; destroying it cancels it.
class CallbackHandle {
 public:
  CallbackHandle() = default;
  template <class T>
  CallbackHandle(Observer<T> observer, Function<void(Snapshot<T>)> callback);
  CallbackHandle(CallbackHandle&&) noexcept = default;
  CallbackHandle& operator=(CallbackHandle&& other) noexcept {
    if (this != &other) {
      cancel();
      context_ = std::move(other.context_);
    }
    return *this;
  }
  ~CallbackHandle() { cancel(); }

  // Stops the callbacks; returns once none is running. Idempotent.
  void cancel() {
    if (!context_) {
      return;
    }
    context_->observer.reset();
    {
      std::unique_lock<SharedMutex> lock(context_->canceledMutex);
      context_->canceled = true;
    }
    context_.reset();
  }

 private:
  struct Context {
    std::optional<Observer<Unit>> observer;
    SharedMutex canceledMutex;
    bool canceled = false;
  };
  std::shared_ptr<Context> context_;
};

template <class T>
CallbackHandle::CallbackHandle(Observer<T> observer, Function<void(Snapshot<T>)> callback) {
  context_ = std::make_shared<Context>();
  context_->observer =
      createObserver([observer = std::move(observer), callback = std::move(callback),
                      context = context_]() mutable {
        std::shared_lock<SharedMutex> lock(context->canceledMutex);
        if (!context->canceled) {
          Snapshot<T> snapshot = *observer;
          // What the callback reads is not a dependency of this node.
          auto* collector = observer_detail::DependencyCollector::exchangeCurrent(nullptr);
          struct Restore {
            observer_detail::DependencyCollector* saved;
            ~Restore() { observer_detail::DependencyCollector::exchangeCurrent(saved); }
          } restore{collector};
          callback(std::move(snapshot));
        }
        return std::make_shared<const Unit>();
      });
}

template <class T, class F>
CallbackHandle registerCallback(const Observer<T>& observer, F&& callback) {
  return CallbackHandle(observer, Function<void(Snapshot<T>)>(std::forward<F>(callback)));
}

}  // namespace corval::observer
