#pragma once

// How a fiber manager is driven: its loop controller runs the manager's
// ready fibers (loopUntilNoReady) on the manager's thread whenever asked,
// and supplies the wheel timer for fiber time-outs.
//
// An event base drives a manager through a controller that schedules
// runLoop as a loop callback (schedule) or as queued work from another
// thread (scheduleThreadSafe), and whose timer is the event base's wheel
// timer.

#include "corval/io/async/HHWheelTimer.h"

namespace corval::fibers {

class FiberManager;

class LoopController {
 public:
  virtual ~LoopController();

  // Called once by the manager that takes ownership of the controller.
  virtual void setFiberManager(FiberManager* manager) = 0;

  // On the manager's thread: arrange for runLoop to be called soon.
  virtual void schedule() = 0;

  // From any thread: arrange for runLoop to be called soon on the manager's
  // thread.
  virtual void scheduleThreadSafe() = 0;

  // On the manager's thread: runs the manager's ready fibers.
  virtual void runLoop() = 0;

  // The wheel timer for fiber time-outs, on the manager's thread; lives as
  // long as the controller.
  virtual HHWheelTimer* timer() = 0;
};

}  // namespace corval::fibers
