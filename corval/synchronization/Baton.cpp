/*
 * Drives one state word through the handoff. post() moves Idle to PostedEarly or Waiting to
 * PostedLate, and only the second needs a futex wake; the waiter spins first, then swaps in
 * Waiting and blocks. Both sides change the word by compare-exchange, so when a post and a
 * time-out race, exactly one wins.
 */
#include "corval/synchronization/Baton.h"

#include "corval/detail/MemoryIdler.h"
#include "corval/synchronization/detail/Spin.h"

namespace corval {

void Baton::post() noexcept {
  uint32_t before = state_.load(std::memory_order_relaxed);
  // A failed swap reloads `before`, so a waiter that arrived in between is handled below.
  if (before == Idle &&
      state_.compare_exchange_strong(before, PostedEarly, std::memory_order_release,
                                     std::memory_order_relaxed)) {
    return;
  }
  if (before == TimedOut) {
    return;
  }
  // Waiting. A swap rather than a store, so that a waiter that has just
  // given up keeps its TimedOut and nobody is woken for nothing.
  uint32_t waiting = Waiting;
  if (state_.compare_exchange_strong(waiting, PostedLate, std::memory_order_release,
                                     std::memory_order_relaxed)) {
    detail::futexWake(&state_, 1);
  }
}

bool Baton::try_wait_for(std::chrono::nanoseconds timeout, const WaitPolicy& policy) noexcept {
  return try_wait_until(detail::deadlineAfter(timeout), policy);
}

bool Baton::tryWaitSlow(std::chrono::steady_clock::time_point deadline,
                        const WaitPolicy& policy) noexcept {
  if (policy.logBlocking()) {
    auto now = std::chrono::steady_clock::now();
    // No deadline is reported as the maximum and a passed one as 0; 1.5 ms left is reported as 1.
    detail::reportBlockingOperation(
        deadline == std::chrono::steady_clock::time_point::max() ? std::chrono::milliseconds::max()
        : deadline > now ? std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now)
                         : std::chrono::milliseconds(0));
  }
  switch (detail::spinUntil(deadline, policy, [&] {
    return state_.load(std::memory_order_acquire) == PostedEarly;
  })) {
    case detail::SpinResult::success:
      return true;
    // This wait has not written Waiting, so a later post() can still record PostedEarly.
    case detail::SpinResult::timeout:
      return false;
    case detail::SpinResult::advance:
      break;
  }

  uint32_t expected = Idle;
  if (!state_.compare_exchange_strong(expected, Waiting, std::memory_order_acquire,
                                      std::memory_order_acquire)) {
    return true;  // PostedEarly
  }
  while (true) {
    auto rv = detail::MemoryIdler::futexWaitUntil(state_, Waiting, deadline);
    if (rv == detail::FutexResult::TIMEDOUT) {
      // A post that lands between the time-out and this swap still counts.
      uint32_t waiting = Waiting;
      if (state_.compare_exchange_strong(waiting, TimedOut, std::memory_order_acquire,
                                         std::memory_order_acquire)) {
        return false;
      }
      return true;
    }
    // A wake alone proves nothing, as futex waits can return early; only PostedLate ends the loop.
    if (state_.load(std::memory_order_acquire) == PostedLate) {
      return true;
    }
  }
}

}  // namespace corval
