/*
 * Implements the contended paths of posting and waiting on one state word. A waiter that spinning
 * did not satisfy moves the word from NotReady to Blocked before it sleeps, which tells the poster
 * that a wake is needed. Ready is final: no transition here leaves it.
 */
#include "corval/synchronization/SaturatingSemaphore.h"

#include "corval/detail/MemoryIdler.h"
#include "corval/synchronization/detail/Spin.h"

namespace corval {

// A failed swap reloads `before`, so each round acts on a fresh state; only the move from Blocked
// to Ready pays for a wake.
void SaturatingSemaphore::postSlowWaiterMayBlock(uint32_t before) noexcept {
  while (true) {
    if (before == NotReady) {
      if (state_.compare_exchange_strong(before, Ready, std::memory_order_release,
                                         std::memory_order_relaxed)) {
        return;
      }
    } else if (before == Ready) {
      // Posted already; the reload (after the fence that the swap gives)
      // confirms no waiter has moved it to Blocked meanwhile.
      before = state_.fetch_or(0, std::memory_order_seq_cst);
      if (before == Ready) {
        return;
      }
    } else {
      if (state_.compare_exchange_strong(before, Ready, std::memory_order_release,
                                         std::memory_order_relaxed)) {
        detail::futexWake(&state_);
        return;
      }
    }
  }
}

bool SaturatingSemaphore::try_wait_for(std::chrono::nanoseconds timeout,
                                       const WaitPolicy& policy) noexcept {
  return try_wait_until(detail::deadlineAfter(timeout), policy);
}

bool SaturatingSemaphore::tryWaitSlow(std::chrono::steady_clock::time_point deadline,
                                      const WaitPolicy& policy) noexcept {
  switch (detail::spinUntil(deadline, policy, [&] { return ready(); })) {
    case detail::SpinResult::success:
      return true;
    case detail::SpinResult::timeout:
      return false;
    case detail::SpinResult::advance:
      break;
  }
  uint32_t before = state_.load(std::memory_order_acquire);
  // If another waiter has already set Blocked, the loop ends at once and this thread shares that
  // mark.
  while (before == NotReady &&
         !state_.compare_exchange_weak(before, Blocked, std::memory_order_acquire,
                                       std::memory_order_acquire)) {
  }
  if (before == Ready) {
    return true;
  }
  while (true) {
    auto rv = detail::MemoryIdler::futexWaitUntil(state_, Blocked, deadline);
    if (rv == detail::FutexResult::TIMEDOUT) {
      // A post may land as the deadline expires, so the flag decides the result. The word may stay
      // Blocked with nobody asleep, which costs a later post one needless wake.
      return ready();
    }
    if (ready()) {
      return true;
    }
  }
}

}  // namespace corval
