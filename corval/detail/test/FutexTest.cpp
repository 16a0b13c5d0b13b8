#include "corval/detail/Futex.h"

#include <sched.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "corval/detail/MemoryIdler.h"

namespace corval::detail {
namespace {

using namespace std::chrono_literals;

TEST(Futex, WaitReturnsAtOnceWhenValueDiffers) {
  Futex f{1};
  EXPECT_EQ(futexWait(&f, 0), FutexResult::VALUE_CHANGED);
}

TEST(Futex, DeadlinesOfBothClocksTimeOut) {
  Futex f{0};
  EXPECT_EQ(futexWaitUntil(&f, 0, std::chrono::steady_clock::now() + 1ms), FutexResult::TIMEDOUT);
  EXPECT_EQ(futexWaitUntil(&f, 0, std::chrono::system_clock::now() + 1ms), FutexResult::TIMEDOUT);
  EXPECT_EQ(futexWaitUntil(&f, 0, std::chrono::steady_clock::now() - 1s), FutexResult::TIMEDOUT);
}

TEST(Futex, WakeCountsOnlyWaitersWithMatchingMask) {
  Futex f{0};
  EXPECT_EQ(futexWake(&f), 0);
  std::atomic<int> woken{0};
  auto waiter = [&](uint32_t mask) {
    while (f.load() == 0) {
      futexWait(&f, 0, mask);
    }
    ++woken;
  };
  std::thread a(waiter, 0x1u);
  std::thread b(waiter, 0x2u);
  // Wakes for mask 4 reach nobody, whoever is already asleep.
  EXPECT_EQ(futexWake(&f, INT32_MAX, 0x4), 0);
  // Wake mask 1 until the first waiter has gone to sleep and been woken;
  // it re-sleeps while the word is 0.
  int wokenByMask1 = 0;
  while (wokenByMask1 == 0) {
    wokenByMask1 = futexWake(&f, INT32_MAX, 0x1);
    sched_yield();
  }
  EXPECT_EQ(wokenByMask1, 1);
  f.store(1);
  while (woken < 2) {
    futexWake(&f, INT32_MAX, 0x3);
    sched_yield();
  }
  a.join();
  b.join();
}

TEST(MemoryIdler, JitterStaysWithinItsFraction) {
  auto base = std::chrono::nanoseconds(5s);
  for (int i = 0; i < 100; ++i) {
    auto t = MemoryIdler::idleTimeoutWithJitter(base, 0.5f);
    EXPECT_GE(t, base);
    EXPECT_LE(t, base * 3 / 2);
  }
  EXPECT_EQ(MemoryIdler::idleTimeoutWithJitter(base, 0.0f), base);
  EXPECT_EQ(MemoryIdler::idleTimeoutWithJitter(-1ns, 0.5f), -1ns);
  EXPECT_EQ(defaultIdleTimeout.load(), std::chrono::nanoseconds(5s));
}

TEST(MemoryIdler, IdleWaitsReportTimeOutAndWakes) {
  Futex f{0};
  auto soon = [] { return std::chrono::steady_clock::now() + 2ms; };
  // Idle phase disabled, shorter than the wait, and trimming at once.
  for (auto idle : {-1ns, std::chrono::nanoseconds(100us), 0ns}) {
    EXPECT_EQ(MemoryIdler::futexWaitUntil(f, 0, soon(), ~0u, idle), FutexResult::TIMEDOUT);
  }
  // A wait that ends before the idle deadline returns without an idle phase.
  EXPECT_FALSE(MemoryIdler::futexWaitPreIdle(f, 0, soon(), 1s, 1024, 0.5f).has_value());
  f.store(1);
  EXPECT_EQ(MemoryIdler::futexWaitUntil(f, 0, std::chrono::steady_clock::time_point::max()),
            FutexResult::VALUE_CHANGED);
  auto pre = MemoryIdler::futexWaitPreIdle(f, 0, std::chrono::steady_clock::time_point::max(),
                                           1s, 1024, 0.5f);
  ASSERT_TRUE(pre.has_value());
  EXPECT_EQ(*pre, FutexResult::VALUE_CHANGED);
}

}  // namespace
}  // namespace corval::detail
