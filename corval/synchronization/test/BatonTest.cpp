/*
 * Checks Baton, SaturatingSemaphore and the spin phase through the states and results they leave
 * behind. Where a test needs a blocked waiter, it polls state() until the wait is registered and
 * only then posts, so no sleep has to be tuned. A zero spin limit sends a wait straight to
 * blocking, which separates a timeout while spinning from one while blocked.
 */
#include "corval/synchronization/Baton.h"

#include <sched.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "corval/synchronization/SaturatingSemaphore.h"
#include "corval/synchronization/detail/Spin.h"

namespace corval {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

WaitPolicy noSpin() {
  return WaitPolicy().spinLimit(0ns);
}

TEST(Baton, PostBeforeWaitReturnsAtOnce) {
  Baton b;
  b.post();
  EXPECT_EQ(b.state(), Baton::PostedEarly);
  EXPECT_TRUE(b.try_wait());
  b.wait();
  // The deadline has long passed, yet the wait succeeds because the earlier post counts first.
  EXPECT_TRUE(b.try_wait_until(Clock::time_point::min()));
}

TEST(Baton, PostWakesBlockedWaiterAndPublishesWrites) {
  for (auto policy : {WaitPolicy(), noSpin()}) {
    Baton b;
    int payload = 0;
    std::thread waiter([&] {
      b.wait(policy);
      EXPECT_EQ(payload, 42);
    });
    while (b.state() != Baton::Waiting) {
      sched_yield();
    }
    // Plain int: the waiter's read is race-free only if post() and the returning wait() order this
    // write before it.
    payload = 42;
    b.post();
    waiter.join();
    EXPECT_EQ(b.state(), Baton::PostedLate);
  }
}

TEST(Baton, ExpiredDeadlineFailsInSpinAndLeavesIdle) {
  Baton b;
  EXPECT_FALSE(b.try_wait_until(Clock::now() - 1s));
  // The spin phase saw the expired deadline, so the wait never registered and a later post still
  // counts as early.
  EXPECT_EQ(b.state(), Baton::Idle);
  b.post();
  EXPECT_EQ(b.state(), Baton::PostedEarly);
}

TEST(Baton, TimedOutWhileBlockedIgnoresLaterPost) {
  Baton b;
  EXPECT_FALSE(b.try_wait_for(2ms, noSpin()));
  EXPECT_EQ(b.state(), Baton::TimedOut);
  b.post();
  EXPECT_EQ(b.state(), Baton::TimedOut);
  EXPECT_FALSE(b.ready());
}

TEST(Baton, TimedWaitSucceedsWhenPostedInTime) {
  Baton b;
  std::thread poster([&] {
    while (b.state() != Baton::Waiting) {
      sched_yield();
    }
    b.post();
  });
  EXPECT_TRUE(b.try_wait_for(std::chrono::hours(1), noSpin()));
  poster.join();
}

TEST(SaturatingSemaphore, StaysReadyAcrossPosts) {
  SaturatingSemaphore s;
  EXPECT_FALSE(s.try_wait());
  EXPECT_FALSE(s.try_wait_until(Clock::now()));
  s.post();
  s.post();
  EXPECT_EQ(s.state(), SaturatingSemaphore::Ready);
  s.wait();
  EXPECT_TRUE(s.try_wait_for(0ns));
}

TEST(SaturatingSemaphore, OnePostWakesEveryBlockedWaiter) {
  SaturatingSemaphore s;
  std::atomic<int> started{0};
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      ++started;
      s.wait(noSpin());
      ++woken;
    });
  }
  // Blocked needs only one registered waiter, and started rises before wait(), so some threads may
  // reach the wait after the post; they must pass too.
  while (started < 3 || s.state() != SaturatingSemaphore::Blocked) {
    sched_yield();
  }
  s.post();
  for (auto& t : waiters) {
    t.join();
  }
  EXPECT_EQ(woken, 3);
}

TEST(SaturatingSemaphore, TimedWaitTimesOut) {
  SaturatingSemaphore s;
  EXPECT_FALSE(s.try_wait_for(2ms, noSpin()));
  // Unlike Baton's TimedOut, the state stays Blocked after a timeout, and a later post still makes
  // it ready.
  EXPECT_EQ(s.state(), SaturatingSemaphore::Blocked);
  s.post();
  EXPECT_TRUE(s.ready());
}

TEST(SpinUntil, ZeroLimitAdvancesAtOnce) {
  int calls = 0;
  auto rv = detail::spinUntil(Clock::time_point::max(), noSpin(), [&] {
    ++calls;
    return true;
  });
  EXPECT_EQ(rv, detail::SpinResult::advance);
  // The limit is tested before the predicate, so even a true predicate is not called.
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(detail::spinUntil(Clock::time_point::max(), WaitPolicy(), [] { return true; }),
            detail::SpinResult::success);
  EXPECT_EQ(detail::spinUntil(Clock::time_point::min(), WaitPolicy(), [] { return false; }),
            detail::SpinResult::timeout);
  EXPECT_EQ(detail::spinUntil(Clock::time_point::max(), WaitPolicy().spinLimit(1us),
                              [] { return false; }),
            detail::SpinResult::advance);
}

}  // namespace
}  // namespace corval
