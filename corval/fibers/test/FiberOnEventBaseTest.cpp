/*
 * Runs fibers on a real event-base thread instead of a hand-driven loop. The test thread hands
 * work to the loop and then blocks on batons, which also work off a fiber, until the fiber reports
 * back. Wake-ups and time-outs therefore pass through the event base's own queue and timer.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "corval/fibers/Baton.h"
#include "corval/fibers/FiberManager.h"
#include "corval/fibers/test/EventBaseLoopController.h"
#include "corval/io/async/EventBase.h"
#include "corval/io/async/ScopedEventBaseThread.h"

namespace corval::fibers {
namespace {

using namespace std::chrono_literals;

// A fiber manager driven by an event-base thread, made and destroyed there.
class FiberOnEventBaseTest : public ::testing::Test {
 protected:
  FiberOnEventBaseTest() {
    // Waits for the loop thread, so manager_ is set before the test body uses it.
    eventBase().runInEventBaseThreadAndWait([this] {
      manager_ = std::make_unique<FiberManager>(
          std::make_unique<test::EventBaseLoopController>(eventBase()));
    });
  }

  ~FiberOnEventBaseTest() override {
    // Queued behind the loop's current work, so a fiber that has just posted its last baton gets
    // to finish before the check.
    eventBase().runInEventBaseThreadAndWait([this] {
      EXPECT_FALSE(manager_->hasTasks());
      manager_.reset();
    });
  }

  EventBase& eventBase() { return *thread_.getEventBase(); }

  // Declared before manager_, because the constructor already needs the running loop.
  ScopedEventBaseThread thread_{"FiberLoop"};
  std::unique_ptr<FiberManager> manager_;
};

TEST_F(FiberOnEventBaseTest, FiberWaitingOnABatonResumesOnItsEventBase) {
  Baton baton;
  Baton waiting;  // posted once the fiber has suspended
  Baton finished;
  std::atomic<bool> resumedInLoopThread{false};
  std::atomic<bool> resumedOnAFiber{false};
  eventBase().runInEventBaseThread([&] {
    manager_->addTask([&] {
      // The function passed to wait runs after the fiber has suspended, so the later post must
      // wake it from another thread rather than find it not yet waiting.
      baton.wait([&] { waiting.post(); });
      resumedInLoopThread = eventBase().isInEventBaseThread();
      resumedOnAFiber = FiberManager::getFiberManagerUnsafe() == manager_.get();
      finished.post();
    });
  });
  waiting.wait();
  baton.post();  // from the test's thread, not the loop's
  finished.wait();
  EXPECT_TRUE(resumedInLoopThread);
  EXPECT_TRUE(resumedOnAFiber);
}

TEST_F(FiberOnEventBaseTest, TimedWaitEndsThroughTheEventBaseTimer) {
  Baton never;
  Baton finished;
  // Starts as true, so the final check passes only if the fiber stored a false result.
  std::atomic<bool> posted{true};
  eventBase().runInEventBaseThread([&] {
    manager_->addTask([&] {
      posted = never.try_wait_for(5ms);
      finished.post();
    });
  });
  finished.wait();
  EXPECT_FALSE(posted);
}

}  // namespace
}  // namespace corval::fibers
