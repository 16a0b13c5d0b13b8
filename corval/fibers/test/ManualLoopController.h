#pragma once

// A loop controller that a test drives by hand. Its wheel timer belongs to
// an event base that the test runs only when it wants time-outs to fire.

#include <condition_variable>
#include <mutex>

#include "corval/fibers/FiberManager.h"
#include "corval/fibers/LoopController.h"
#include "corval/io/async/EventBase.h"

namespace corval::fibers::test {

class ManualLoopController : public LoopController {
 public:
  void setFiberManager(FiberManager* manager) override { manager_ = manager; }

  void schedule() override { scheduled_ = true; }

  void scheduleThreadSafe() override {
    std::lock_guard<std::mutex> lock(mutex_);
    remoteScheduled_ = true;
    cv_.notify_all();
  }

  void runLoop() override {
    scheduled_ = false;
    manager_->loopUntilNoReady();
  }

  HHWheelTimer* timer() override { return &eventBase_.timer(); }

  // Runs the manager while it was asked to; returns how many passes ran.
  int runScheduled() {
    int passes = 0;
    while (scheduled_ || takeRemoteSchedule()) {
      runLoop();
      ++passes;
    }
    return passes;
  }

  // Blocks until another thread asks for a pass, then runs.
  void waitAndRun() {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      cv_.wait(lock, [this] { return remoteScheduled_; });
    }
    runScheduled();
  }

  // Runs the event base (so that due time-outs fire) and then the manager,
  // until `done()` holds.
  template <typename Done>
  void runTimersUntil(Done&& done) {
    while (!done()) {
      eventBase_.loopOnce();
      runScheduled();
    }
  }

 private:
  bool takeRemoteSchedule() {
    std::lock_guard<std::mutex> lock(mutex_);
    bool was = remoteScheduled_;
    remoteScheduled_ = false;
    return was;
  }

  EventBase eventBase_;
  FiberManager* manager_ = nullptr;
  bool scheduled_ = false;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool remoteScheduled_ = false;
};

}  // namespace corval::fibers::test
