#pragma once

// A loop controller that lets an event base drive a fiber manager: ready
// fibers run in a loop callback, wake-ups from other threads come through
// the event base's queue, and fiber time-outs use its wheel timer. The
// manager and this controller live on the event base's thread.

#include "corval/fibers/FiberManager.h"
#include "corval/fibers/LoopController.h"
#include "corval/io/async/EventBase.h"

namespace corval::fibers::test {

class EventBaseLoopController : public LoopController {
 public:
  explicit EventBaseLoopController(EventBase& eventBase) : eventBase_(eventBase) {}

  void setFiberManager(FiberManager* manager) override { manager_ = manager; }
  void schedule() override {
    eventBase_.runInLoop([this] { runLoop(); });
  }
  void scheduleThreadSafe() override {
    eventBase_.runInEventBaseThread([this] { runLoop(); });
  }
  void runLoop() override { manager_->loopUntilNoReady(); }
  HHWheelTimer* timer() override { return &eventBase_.timer(); }

 private:
  EventBase& eventBase_;
  FiberManager* manager_ = nullptr;
};

}  // namespace corval::fibers::test
