/*
 * Exercises the fiber manager, its batons and waits on futures, mostly by single-stepping them
 * from the test's own thread. Tasks added to the manager only queue up; they run when the test
 * calls runScheduled, waitAndRun or runTimersUntil on the manual controller. That makes the
 * interleaving of fibers predictable, so many tests record events and compare the whole sequence.
 * Other threads appear where a post or a task has to come from outside the loop, and the last
 * tests use batons without any fiber.
 */
#include "corval/fibers/FiberManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "corval/fibers/Baton.h"
#include "corval/fibers/test/ManualLoopController.h"
#include "corval/futures/Future.h"

namespace corval::fibers {
namespace {

using namespace std::chrono_literals;
using test::ManualLoopController;

class FiberManagerTest : public ::testing::Test {
 protected:
  FiberManagerTest() {
    auto controller = std::make_unique<ManualLoopController>();
    // Keep a plain pointer before the move: the manager owns the controller from then on, so this
    // pointer is good only while manager_ lives.
    controller_ = controller.get();
    manager_ = std::make_unique<FiberManager>(std::move(controller));
  }

  // The body runs before manager_ is destroyed, so a test that leaves a fiber suspended or a
  // remote task waiting fails here.
  ~FiberManagerTest() override { EXPECT_FALSE(manager_->hasTasks()); }

  ManualLoopController* controller_;
  std::unique_ptr<FiberManager> manager_;
};

TEST_F(FiberManagerTest, TasksRunOnFibersOfTheirManager) {
  std::vector<int> order;
  EXPECT_EQ(FiberManager::getFiberManagerUnsafe(), nullptr);
  EXPECT_FALSE(onFiber());
  manager_->addTask([&] {
    EXPECT_EQ(FiberManager::getFiberManagerUnsafe(), manager_.get());
    EXPECT_TRUE(onFiber());
    order.push_back(1);
  });
  manager_->addTask([&] { order.push_back(2); });
  EXPECT_TRUE(order.empty());  // added, not run
  // The return value counts passes, so more than zero shows that addTask asked the controller for
  // a run.
  EXPECT_GT(controller_->runScheduled(), 0);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(manager_->fibersActive(), 0u);
}

TEST_F(FiberManagerTest, FiberWaitingOnABatonResumesWhenPosted) {
  Baton baton;
  std::vector<std::string> events;
  manager_->addTask([&] {
    events.push_back("waiting");
    baton.wait();
    events.push_back("resumed");
  });
  // This fiber gets its turn only because the first one suspended in wait. Its post makes the
  // first ready again within the same runScheduled call, hence the order checked below.
  manager_->addTask([&] {
    events.push_back("other fiber runs meanwhile");
    baton.post();
  });
  controller_->runScheduled();
  EXPECT_EQ(events, (std::vector<std::string>{"waiting", "other fiber runs meanwhile", "resumed"}));
}

TEST_F(FiberManagerTest, FiberResumesOnItsLoopThreadWhenPostedFromAnother) {
  Baton baton;
  std::atomic<bool> waiting{false};
  std::thread::id resumedOn;
  manager_->addTask([&] {
    waiting = true;
    baton.wait();
    resumedOn = std::this_thread::get_id();
  });
  controller_->runScheduled();
  ASSERT_TRUE(waiting);
  // A suspended fiber still counts as active.
  EXPECT_EQ(manager_->fibersActive(), 1u);
  std::thread poster([&] { baton.post(); });
  // Blocks until the post has asked for a pass through scheduleThreadSafe, so the test needs no
  // sleep to let the poster get there first.
  controller_->waitAndRun();
  poster.join();
  EXPECT_EQ(resumedOn, std::this_thread::get_id());
  EXPECT_EQ(manager_->fibersActive(), 0u);
}

TEST_F(FiberManagerTest, WaitAfterPostReturnsAtOnce) {
  Baton baton;
  baton.post();
  bool done = false;
  manager_->addTask([&] {
    baton.wait();
    done = true;
  });
  controller_->runScheduled();
  EXPECT_TRUE(done);
  // A wait does not use up the post; the baton stays ready.
  EXPECT_TRUE(baton.ready());
}

TEST_F(FiberManagerTest, TimedWaitEndsThroughTheControllerTimer) {
  Baton never;
  Baton posted;
  std::vector<std::string> results;
  HHWheelTimer& timer = *manager_->loopController().timer();
  manager_->addTask([&] { results.push_back(never.try_wait_for(5ms) ? "posted" : "timed out"); });
  manager_->addTask([&] { results.push_back(posted.try_wait_for(1h) ? "posted" : "timed out"); });
  controller_->runScheduled();
  EXPECT_EQ(timer.count(), 2u);  // each wait armed its time-out
  // The 5ms wait cannot end yet, however slow the test is: time-outs fire only when the event base
  // runs, which first happens in runTimersUntil. So "posted" reliably comes first.
  posted.post();
  controller_->runScheduled();
  EXPECT_EQ(results, (std::vector<std::string>{"posted"}));
  EXPECT_EQ(timer.count(), 1u);  // the posted wait disarmed its own
  controller_->runTimersUntil([&] { return results.size() == 2; });
  EXPECT_EQ(results, (std::vector<std::string>{"posted", "timed out"}));
  EXPECT_EQ(timer.count(), 0u);
  never.post();  // after a time-out: no effect
  EXPECT_FALSE(never.ready());
}

TEST_F(FiberManagerTest, TimeoutHandlerArmedByAnotherPartyEndsTheWait) {
  Baton baton;
  Baton::TimeoutHandler* published = nullptr;
  bool returned = false;
  manager_->addTask([&] {
    // The handler lives on the fiber's stack, so the published pointer may be used only while the
    // fiber is still suspended in wait.
    Baton::TimeoutHandler handler;
    published = &handler;
    baton.wait(handler);
    EXPECT_FALSE(baton.ready());
    EXPECT_FALSE(handler.isScheduled());
    returned = true;
  });
  controller_->runScheduled();
  ASSERT_NE(published, nullptr);
  EXPECT_FALSE(returned);
  // The wait does not arm the handler; the party that owns the time-out does.
  EXPECT_EQ(manager_->loopController().timer()->count(), 0u);
  published->scheduleTimeout(1ms);
  controller_->runTimersUntil([&] { return returned; });
}

TEST_F(FiberManagerTest, PostedWaitWithTimeoutHandlerDisarmsIt) {
  Baton baton;
  bool returned = false;
  manager_->addTask([&] {
    Baton::TimeoutHandler handler;
    // Added from inside a fiber, this task just queues and runs once the outer fiber suspends in
    // wait. By then the wait is in place, and the handler and baton it refers to are still alive
    // on the suspended side.
    manager_->addTask([&] {
      handler.scheduleTimeout(1h);
      baton.post();
    });
    baton.wait(handler);
    EXPECT_TRUE(baton.ready());
    returned = true;
  });
  controller_->runScheduled();
  EXPECT_TRUE(returned);
  EXPECT_EQ(manager_->loopController().timer()->count(), 0u);
}

TEST_F(FiberManagerTest, WaiterIsCalledOnPostOrAtOnce) {
  struct CountingWaiter : Baton::Waiter {
    void post() override { ++posts; }
    int posts = 0;
  };
  CountingWaiter early;
  Baton first;
  // Posted before a waiter is set, so setWaiter itself must make the call.
  first.post();
  first.setWaiter(early);
  EXPECT_EQ(early.posts, 1);

  CountingWaiter late;
  Baton second;
  second.setWaiter(late);
  EXPECT_EQ(late.posts, 0);
  second.post();
  EXPECT_EQ(late.posts, 1);
  second.post();  // at most once
  EXPECT_EQ(late.posts, 1);
}

TEST_F(FiberManagerTest, RunInMainContextRunsOffTheFiberAndHandsBackTheResult) {
  std::string seen;
  manager_->addTask([&] {
    // The inner call yields 41 and this function adds 1, so value is 42. The manager is still the
    // current one here because its loop is running, although no fiber is active.
    int value = manager_->runInMainContext([&] {
      EXPECT_FALSE(onFiber());
      EXPECT_EQ(FiberManager::getFiberManagerUnsafe(), manager_.get());
      // Nested: already on the main context, so it runs directly.
      return manager_->runInMainContext([] { return 41; }) + 1;
    });
    EXPECT_TRUE(onFiber());
    try {
      // The exception is caught on the main context, carried in the result and rethrown on the
      // fiber, where this try block can catch it.
      manager_->runInMainContext([]() -> int { throw std::runtime_error("from main"); });
    } catch (const std::runtime_error& e) {
      seen = e.what();
    }
    seen += " " + std::to_string(value);
  });
  controller_->runScheduled();
  EXPECT_EQ(seen, "from main 42");
  EXPECT_EQ(manager_->runInMainContext([] { return 5; }), 5);  // off a fiber: direct
}

TEST_F(FiberManagerTest, RemoteTasksAndYield) {
  std::vector<int> order;
  manager_->addTask([&] {
    order.push_back(1);
    manager_->yield();
    order.push_back(3);
  });
  manager_->addTask([&] { order.push_back(2); });
  std::thread remote([&] { manager_->addTaskRemote([&] { order.push_back(4); }); });
  // Joining first ensures that the remote task is already waiting when the loop starts, which
  // fixes its place in the order.
  remote.join();
  controller_->runScheduled();
  // A yielding fiber queues behind everything ready, the remote task included.
  EXPECT_EQ(order, (std::vector<int>{1, 2, 4, 3}));
}

TEST_F(FiberManagerTest, FutureWaitSuspendsOnlyTheFiber) {
  Promise<int> promise;
  std::vector<std::string> events;
  manager_->addTask([&] {
    auto future = promise.getSemiFuture();
    events.push_back("waiting");
    // Here get waits on a baton inside the future. If it blocked the thread instead of the fiber,
    // the task that sets the value could never run.
    events.push_back("got " + std::to_string(std::move(future).get()));
  });
  manager_->addTask([&] {
    events.push_back("fulfilling");
    promise.setValue(8);
  });
  controller_->runScheduled();
  EXPECT_EQ(events, (std::vector<std::string>{"waiting", "fulfilling", "got 8"}));
}

TEST_F(FiberManagerTest, ManyFibersWaitAndArePostedFromAnotherThread) {
  constexpr int kFibers = 64;
  std::vector<Baton> batons(kFibers);
  std::atomic<int> resumed{0};
  for (int i = 0; i < kFibers; ++i) {
    // The index is captured by value because the fibers start only after this loop has ended.
    manager_->addTask([&, i] {
      batons[i].wait();
      ++resumed;
    });
  }
  controller_->runScheduled();
  std::thread poster([&] {
    for (auto& b : batons) {
      b.post();
    }
  });
  // One pass may resume several fibers, since requests made before it collapse into a single flag;
  // so count resumed fibers, not passes.
  while (resumed < kFibers) {
    controller_->waitAndRun();
  }
  poster.join();
  // Take up a pass that may have been requested after its fiber had already run.
  controller_->runScheduled();
}

TEST(ThreadBatonTest, PostAndWaitAcrossThreads) {
  // A new baton and thread each round let the post land before or during the wait.
  for (int round = 0; round < 100; ++round) {
    Baton baton;
    int payload = 0;
    std::thread poster([&] {
      payload = round;
      baton.post();
    });
    baton.wait();
    EXPECT_EQ(payload, round);  // the post publishes what came before it
    poster.join();
  }
}

TEST(ThreadBatonTest, TimedWaitOffAFiber) {
  Baton baton;
  EXPECT_FALSE(baton.try_wait_for(1ms));
  // Return the baton to its unposted state after the time-out so that it can be waited on again.
  baton.reset();
  std::thread poster([&] { baton.post(); });
  EXPECT_TRUE(baton.try_wait_for(std::chrono::seconds(30)));
  poster.join();
}

}  // namespace
}  // namespace corval::fibers
