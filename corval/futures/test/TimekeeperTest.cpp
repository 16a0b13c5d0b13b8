/*
 * Checks the wheel-based timekeeper through its futures: how the shared instance is looked up, the
 * order in which delays complete, the shortest time a sleep may take, and what a waiting future
 * receives when its timekeeper is destroyed.
 */
#include "corval/futures/ThreadWheelTimekeeper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <vector>

#include "corval/futures/detail/TimekeeperSingleton.h"

namespace corval {
namespace {

using namespace std::chrono_literals;

TEST(TimekeeperTest, SingletonIsFoundAndIsTheSameObject) {
  auto first = futures::detail::getTimekeeperSingleton();
  auto second = futures::detail::getTimekeeperSingleton();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_NE(dynamic_cast<ThreadWheelTimekeeper*>(first.get()), nullptr);
}

TEST(TimekeeperTest, AfterCompletesInDeadlineOrder) {
  ThreadWheelTimekeeper timekeeper;
  std::vector<int> order;
  std::mutex mutex;
  auto record = [&](int n) {
    return [&, n](Unit) {
      std::lock_guard<std::mutex> lock(mutex);
      order.push_back(n);
    };
  };
  // The longer delay is registered first, so completing in registration order would give {2, 1}
  // and fail the comparison.
  auto late = timekeeper.after(20ms).via(&InlineExecutor::instance()).thenValue(record(2));
  auto early = timekeeper.after(1ms).via(&InlineExecutor::instance()).thenValue(record(1));
  std::move(late).get();
  std::move(early).get();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(TimekeeperTest, SleepUsesTheProcessTimekeeper) {
  auto start = std::chrono::steady_clock::now();
  futures::sleep(2ms).get();
  EXPECT_GE(std::chrono::steady_clock::now() - start, 2ms);
}

TEST(TimekeeperTest, PendingFuturesFailWhenTheTimekeeperGoes) {
  // The temporary timekeeper dies at the end of the assignment, long before the hour is up; getTry
  // hands the failure back as a value instead of throwing it.
  SemiFuture<Unit> pending;
  { pending = ThreadWheelTimekeeper().after(std::chrono::hours(1)); }
  auto result = std::move(pending).getTry();
  EXPECT_TRUE(result.hasException<FutureNoTimekeeper>());
}

}  // namespace
}  // namespace corval
