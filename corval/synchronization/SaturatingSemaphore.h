#pragma once

// A one-shot ready flag that any number of threads can wait on and that
// stays set once posted (further posts change nothing). Waiters spin
// briefly, then block on the word through the futex, giving back memory if
// the block lasts long.
//
// Posting publishes with release ordering: a wait that returns true sees
// every write that the first poster made before post().

#include <atomic>
#include <chrono>
#include <cstdint>

#include "corval/detail/Futex.h"
#include "corval/synchronization/WaitPolicy.h"

namespace corval {

class SaturatingSemaphore {
 public:
  enum State : uint32_t {
    NotReady = 0,
    Ready = 1,
    Blocked = 2,  // at least one thread is blocked or about to block
  };

  SaturatingSemaphore() noexcept = default;
  SaturatingSemaphore(const SaturatingSemaphore&) = delete;
  SaturatingSemaphore& operator=(const SaturatingSemaphore&) = delete;

  bool ready() const noexcept { return state_.load(std::memory_order_acquire) == Ready; }

  // Sets the flag and wakes every blocked waiter. Any thread, any number of
  // times.
  void post() noexcept {
    uint32_t before = NotReady;
    if (!state_.compare_exchange_strong(before, Ready, std::memory_order_release,
                                        std::memory_order_relaxed)) {
      postSlowWaiterMayBlock(before);
    }
  }

  void wait(const WaitPolicy& policy = WaitPolicy()) noexcept {
    (void)try_wait_until(std::chrono::steady_clock::time_point::max(), policy);
  }

  bool try_wait() const noexcept { return ready(); }

  // Waits until posted (true) or `deadline` passes (false).
  bool try_wait_until(std::chrono::steady_clock::time_point deadline,
                      const WaitPolicy& policy = WaitPolicy()) noexcept {
    if (ready()) {
      return true;
    }
    return tryWaitSlow(deadline, policy);
  }

  bool try_wait_for(std::chrono::nanoseconds timeout,
                    const WaitPolicy& policy = WaitPolicy()) noexcept;

  State state() const noexcept { return static_cast<State>(state_.load(std::memory_order_acquire)); }

 private:
  void postSlowWaiterMayBlock(uint32_t before) noexcept;
  bool tryWaitSlow(std::chrono::steady_clock::time_point deadline,
                   const WaitPolicy& policy) noexcept;

  detail::Futex state_{NotReady};
};

}  // namespace corval
