#pragma once

// A flag that runs one function once: callers test it without a lock, the
// slow path runs the function under an exclusive lock if no caller has run
// it yet. A function that throws leaves the flag unset, so the next caller
// tries again.

#include <atomic>
#include <mutex>

#include "corval/synchronization/SharedMutex.h"

namespace corval::observer_detail {

class OnceFlag {
 public:
  bool called() const noexcept { return called_.load(std::memory_order_acquire); }

  template <class F>
  void callOnce(F&& func) {
    if (called()) {
      return;
    }
    std::unique_lock<SharedMutex> lock(mutex_);
    if (!called_.load(std::memory_order_relaxed)) {
      func();
      called_.store(true, std::memory_order_release);
    }
  }

 private:
  std::atomic<bool> called_{false};
  SharedMutex mutex_;
};

}  // namespace corval::observer_detail
