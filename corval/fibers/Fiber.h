#pragma once

// One stackful task of a FiberManager: its function, its own stack (with a
// guard page below it, so an overflow faults instead of corrupting memory)
// and the saved context while it is suspended. Fibers are created, run and
// destroyed by their manager on the manager's thread only; other threads
// touch a fiber only by asking its manager to make it ready again.

#include <boost/context/fiber.hpp>

#include <cstddef>

#include "corval/Function.h"

namespace corval::fibers {

class FiberManager;

class Fiber {
 public:
  enum State {
    INVALID,             // finished
    NOT_STARTED,         // created, never run
    READY_TO_RUN,        // queued to run
    RUNNING,             // running now
    AWAITING,            // suspended until someone makes it ready
    AWAITING_IMMEDIATE,  // suspended while its manager runs a function for it
    YIELDED,             // suspended, to be queued again at once
  };

  Fiber(const Fiber&) = delete;
  Fiber& operator=(const Fiber&) = delete;

  State state() const noexcept { return state_; }

 private:
  friend class FiberManager;

  Fiber(FiberManager& manager, Function<void()> task, std::size_t stackSize);
  ~Fiber();

  // On the manager's thread, off the fiber: runs the fiber until it
  // suspends or finishes.
  void switchIn();

  // On the fiber: records `state` and returns to the manager; comes back
  // when the manager runs the fiber again.
  void preempt(State state);

  // On the fiber, after each switch onto it.
  void afterSwitchIn() noexcept;

  void runTask() noexcept;

  FiberManager& manager_;
  State state_ = NOT_STARTED;
  Function<void()> task_;
  boost::context::fiber context_;
  boost::context::fiber mainContext_;

  // Sanitizer bookkeeping of the two stacks (unused without sanitizers).
  void* stackBottom_ = nullptr;
  std::size_t stackSize_ = 0;
  const void* mainStackBottom_ = nullptr;
  std::size_t mainStackSize_ = 0;
  void* fakeStack_ = nullptr;
  void* tsanFiber_ = nullptr;
  void* tsanMain_ = nullptr;
};

}  // namespace corval::fibers
