#pragma once

// A one-shot handoff: one thread waits (optionally until a deadline), any
// other thread posts once. The waiter spins briefly, then blocks on the word
// through the futex, giving back memory if the block lasts long.
//
// One waiter at most; a baton is used once and not reset. Posting publishes
// with release ordering: a wait that returns true sees every write that the
// poster made before post().

#include <atomic>
#include <chrono>
#include <cstdint>

#include "corval/detail/Futex.h"
#include "corval/synchronization/WaitPolicy.h"

namespace corval {

class Baton {
 public:
  enum State : uint32_t {
    Idle = 0,
    PostedEarly = 1,  // posted before anyone waited
    Waiting = 2,      // a thread is blocked or about to block
    PostedLate = 3,   // posted while a thread waited
    TimedOut = 4,     // the waiter gave up; later posts change nothing
  };

  Baton() noexcept = default;
  Baton(const Baton&) = delete;
  Baton& operator=(const Baton&) = delete;

  // Wakes the waiter, or lets a later wait return at once. Call at most once.
  void post() noexcept;

  // Whether post() has run (acquire).
  bool ready() const noexcept {
    uint32_t s = state_.load(std::memory_order_acquire);
    return s == PostedEarly || s == PostedLate;
  }

  // Blocks until posted.
  void wait(const WaitPolicy& policy = WaitPolicy()) noexcept {
    (void)try_wait_until(std::chrono::steady_clock::time_point::max(), policy);
  }

  // Returns whether posted, without waiting.
  bool try_wait() const noexcept { return ready(); }

  // Waits until posted (true) or `deadline` passes (false). A deadline of
  // time_point::min() checks once without waiting.
  bool try_wait_until(std::chrono::steady_clock::time_point deadline,
                      const WaitPolicy& policy = WaitPolicy()) noexcept {
    if (state_.load(std::memory_order_acquire) == PostedEarly) {
      return true;
    }
    return tryWaitSlow(deadline, policy);
  }

  bool try_wait_for(std::chrono::nanoseconds timeout,
                    const WaitPolicy& policy = WaitPolicy()) noexcept;

  // The raw state, for diagnostics.
  State state() const noexcept { return static_cast<State>(state_.load(std::memory_order_acquire)); }

 private:
  bool tryWaitSlow(std::chrono::steady_clock::time_point deadline,
                   const WaitPolicy& policy) noexcept;

  detail::Futex state_{Idle};
};

}  // namespace corval
