/*
 * Checks how keep-alive handles count, using a fake that records acquires and releases, and in
 * what order the real executors run their functions, also with nested adds, several threads and a
 * throw. The inline and queued-immediate instances outlive each test, so a test must leave nothing
 * queued on its thread.
 */
#include "corval/Executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "corval/executors/InlineExecutor.h"
#include "corval/executors/ManualExecutor.h"
#include "corval/executors/QueuedImmediateExecutor.h"

namespace corval {
namespace {

// Counts keep-alives and records every acquire and release.
class CountingExecutor : public Executor {
 public:
  // With counts false, keepAliveAcquire still records the call but refuses, which makes the handle
  // a dummy.
  explicit CountingExecutor(bool counts) : counts_(counts) {}
  void add(Func func) override { func(); }

  int acquires = 0;
  int releases = 0;

 protected:
  bool keepAliveAcquire() noexcept override {
    ++acquires;
    return counts_;
  }
  void keepAliveRelease() noexcept override { ++releases; }

 private:
  bool counts_;
};

TEST(ExecutorTest, CountedKeepAliveAcquiresAndReleasesOncePerHandle) {
  CountingExecutor executor(true);
  {
    auto first = getKeepAliveToken(executor);
    EXPECT_FALSE(first.isDummy());
    EXPECT_EQ(first.get(), &executor);
    auto copied = first;            // a copy is a new keep-alive
    auto moved = std::move(first);  // a move is not
    EXPECT_FALSE(first);
    // One acquire for first and one for copied; moved took over the one that first held, which
    // leaves first empty.
    EXPECT_EQ(executor.acquires, 2);
    EXPECT_EQ(executor.releases, 0);
    Executor::KeepAlive<> base = std::move(moved);  // converts without counting
    EXPECT_EQ(executor.acquires, 2);
  }
  EXPECT_EQ(executor.releases, 2);
}

TEST(ExecutorTest, RefusedKeepAliveIsADummyThatNeverReleases) {
  CountingExecutor executor(false);
  {
    auto dummy = getKeepAliveToken(executor);
    EXPECT_TRUE(dummy.isDummy());
    EXPECT_EQ(dummy.get(), &executor);
    auto copy = dummy.copy();
    EXPECT_TRUE(copy.isDummy());
    EXPECT_EQ(executor.acquires, 1);  // dummies are copied without asking
  }
  EXPECT_EQ(executor.releases, 0);
}

TEST(ExecutorTest, AliasBorrowsWithoutCounting) {
  CountingExecutor executor(true);
  auto owner = getKeepAliveToken(executor);
  {
    auto alias = owner.get_alias();
    EXPECT_TRUE(alias.isAlias());
    EXPECT_EQ(alias.get(), &executor);
    // Copying an alias gives another alias, so owner has to outlive both.
    auto aliasCopy = alias.copy();
    EXPECT_TRUE(aliasCopy.isAlias());
  }
  EXPECT_EQ(executor.acquires, 1);
  EXPECT_EQ(executor.releases, 0);
  owner.reset();
  EXPECT_EQ(executor.releases, 1);
}

TEST(ExecutorTest, KeepAliveAddPassesItselfToTheFunction) {
  ManualExecutor executor;
  Executor* seen = nullptr;
  getKeepAliveToken(executor).add(
      [&](Executor::KeepAlive<ManualExecutor>&& ka) { seen = ka.get(); });
  // The keep-alive waits in the queue with its function, so one stays held until drain has run it.
  EXPECT_EQ(executor.keepAliveCount(), 1u);
  executor.drain();
  EXPECT_EQ(seen, &executor);
  EXPECT_EQ(executor.keepAliveCount(), 0u);
}

TEST(ExecutorTest, ManualExecutorIsNotDestroyedWhileAKeepAliveIsHeld) {
  auto executor = std::make_unique<ManualExecutor>();
  auto keepAlive = getKeepAliveToken(executor.get());
  EXPECT_EQ(executor->keepAliveCount(), 1u);
  std::atomic<bool> destroyed{false};
  std::atomic<bool> ranLateWork{false};
  // From here the unique_ptr belongs to the destroyer thread; this thread reaches the object
  // through keepAlive alone.
  std::thread destroyer([&] {
    executor.reset();
    destroyed = true;
  });
  // Gives a destructor that fails to wait time to show it. A slow thread cannot fail the check:
  // destroyed stays false while keepAlive is held.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(destroyed);
  // The holder may still hand over work: the destructor runs it.
  keepAlive->add([&] { ranLateWork = true; });
  // Has to come before the join: the destructor returns only after this release, so joining first
  // would hang.
  keepAlive.reset();
  destroyer.join();
  EXPECT_TRUE(destroyed);
  EXPECT_TRUE(ranLateWork);
}

TEST(ExecutorTest, ManualExecutorRunsOnlyWhatWasQueuedBeforeRun) {
  ManualExecutor executor;
  std::vector<int> order;
  executor.add([&] {
    order.push_back(1);
    executor.add([&] { order.push_back(3); });
  });
  executor.add([&] { order.push_back(2); });
  // run swaps the queue out before calling anything, so the function that pushes 3 lands in the
  // emptied queue and waits for drain.
  EXPECT_EQ(executor.run(), 2u);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(executor.drain(), 1u);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(executor.empty());
}

TEST(ExecutorTest, InlineExecutorRunsBeforeAddReturns) {
  bool ran = false;
  InlineExecutor::instance().add([&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_EQ(&InlineExecutor::instance(), &InlineExecutor::instance());
  EXPECT_TRUE(getKeepAliveToken(InlineExecutor::instance()).isDummy());
}

TEST(ExecutorTest, QueuedImmediateExecutorQueuesNestedWorkInOrder) {
  auto& executor = QueuedImmediateExecutor::instance();
  std::vector<int> order;
  executor.add([&] {
    order.push_back(1);
    executor.add([&] {
      order.push_back(3);
      executor.add([&] { order.push_back(5); });
      order.push_back(4);
    });
    executor.add([&] { order.push_back(6); });
    order.push_back(2);
  });
  // The outer function queues the one pushing 3 and 4, then the one pushing 6, and pushes 2
  // itself. The function pushing 5 is queued behind 6, so it comes last.
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 6, 5}));
}

TEST(ExecutorTest, QueuedImmediateExecutorQueuesPerThread) {
  auto& executor = QueuedImmediateExecutor::instance();
  std::atomic<bool> otherRan{false};
  executor.add([&] {
    // Another thread's add is not nested in this one: it runs there at once.
    std::thread other([&] { executor.add([&] { otherRan = true; }); });
    // Joined inside the outer function, so this thread's queue is still marked running while the
    // other thread adds.
    other.join();
    EXPECT_TRUE(otherRan);
  });
}

TEST(ExecutorTest, QueuedImmediateExecutorRecoversAfterAThrow) {
  auto& executor = QueuedImmediateExecutor::instance();
  std::vector<int> order;
  EXPECT_THROW(executor.add([&] {
    executor.add([&] { order.push_back(1); });
    throw std::runtime_error("fails");
  }),
               std::runtime_error);
  EXPECT_TRUE(order.empty());
  // The function left over from the throw is ahead in the queue, so this add runs it first, giving
  // 1, then 2. It refers to order, so it must run before the test ends.
  executor.add([&] { order.push_back(2); });
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace corval
