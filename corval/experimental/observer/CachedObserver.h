#pragma once

// An observer with a copy of its current value that reads cost one relaxed
// load: a callback on the update threads keeps the copy current.
//
// T must be trivially copyable (a flag value). Not movable: the callback
// refers to the object.

#include <atomic>
#include <type_traits>

#include "corval/experimental/observer/Observer.h"

namespace corval::observer {

template <class T>
class CachedObserver {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  explicit CachedObserver(Observer<T> observer)
      : observer_(std::move(observer)), cached_(**observer_) {
    callback_ = registerCallback(observer_, [this](Snapshot<T> snapshot) {
      cached_.store(*snapshot, std::memory_order_relaxed);
    });
  }

  CachedObserver(const CachedObserver&) = delete;
  CachedObserver& operator=(const CachedObserver&) = delete;

  T get() const noexcept { return cached_.load(std::memory_order_relaxed); }
  const Observer<T>& getObserver() const noexcept { return observer_; }

 private:
  Observer<T> observer_;
  std::atomic<T> cached_;
  CallbackHandle callback_;
};

}  // namespace corval::observer
