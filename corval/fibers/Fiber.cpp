/*
 * Switches between a manager's stack and a fiber's own stack with Boost.Context. switchIn enters
 * the fiber, and preempt or the end of the task leaves it; on both sides the resume call hands
 * back a new context for the side just left, which has to be stored for the next switch. Sanitizer
 * builds also announce the switches, since the sanitizers cannot follow them on their own.
 */
#include "corval/fibers/Fiber.h"

#include <glog/logging.h>

#include <boost/context/preallocated.hpp>
#include <boost/context/protected_fixedsize_stack.hpp>

#include "corval/ExceptionString.h"
#include "corval/fibers/FiberManager.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define CORVAL_FIBERS_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#define CORVAL_FIBERS_TSAN 1
#endif

namespace corval::fibers {

Fiber::Fiber(FiberManager& manager, Function<void()> task, std::size_t stackSize)
    : manager_(manager), task_(std::move(task)) {
  boost::context::protected_fixedsize_stack allocator(stackSize);
  boost::context::stack_context stack = allocator.allocate();
  // sp is the top of a stack that grows down, so the lowest address is sp minus the size.
  stackBottom_ = static_cast<char*>(stack.sp) - stack.size;
  stackSize_ = stack.size;
  context_ = boost::context::fiber(
      std::allocator_arg, boost::context::preallocated(stack.sp, stack.size, stack), allocator,
      [this](boost::context::fiber&& main) {
        mainContext_ = std::move(main);
        afterSwitchIn();
        runTask();
        // Set before leaving for good: the manager deletes the fiber when it reads INVALID.
        state_ = INVALID;
#ifdef CORVAL_FIBERS_ASAN
        // A null first argument tells AddressSanitizer that this stack is finished and its fake
        // stack can be freed.
        __sanitizer_start_switch_fiber(nullptr, mainStackBottom_, mainStackSize_);
#endif
#ifdef CORVAL_FIBERS_TSAN
        __tsan_switch_to_fiber(tsanMain_, 0);
#endif
        return std::move(mainContext_);
      });
#ifdef CORVAL_FIBERS_TSAN
  tsanFiber_ = __tsan_create_fiber(0);
#endif
}

Fiber::~Fiber() {
#ifdef CORVAL_FIBERS_TSAN
  __tsan_destroy_fiber(tsanFiber_);
#endif
}

void Fiber::runTask() noexcept {
  try {
    task_();
  } catch (const std::exception& e) {
    LOG(FATAL) << "Exception escaped a fiber task: " << exceptionStr(e);
  } catch (...) {
    LOG(FATAL) << "Exception escaped a fiber task";
  }
  // Destroys what the task captured while still on the fiber.
  task_ = nullptr;
}

void Fiber::switchIn() {
#ifdef CORVAL_FIBERS_ASAN
  void* mainFakeStack = nullptr;
  __sanitizer_start_switch_fiber(&mainFakeStack, stackBottom_, stackSize_);
#endif
#ifdef CORVAL_FIBERS_TSAN
  tsanMain_ = __tsan_get_current_fiber();
  __tsan_switch_to_fiber(tsanFiber_, 0);
#endif
  context_ = std::move(context_).resume();
#ifdef CORVAL_FIBERS_ASAN
  __sanitizer_finish_switch_fiber(mainFakeStack, nullptr, nullptr);
#endif
}

void Fiber::preempt(State state) {
  // The manager reads the state as soon as switchIn returns, so it is set before the switch.
  state_ = state;
#ifdef CORVAL_FIBERS_ASAN
  __sanitizer_start_switch_fiber(&fakeStack_, mainStackBottom_, mainStackSize_);
#endif
#ifdef CORVAL_FIBERS_TSAN
  __tsan_switch_to_fiber(tsanMain_, 0);
#endif
  mainContext_ = std::move(mainContext_).resume();
  afterSwitchIn();
}

void Fiber::afterSwitchIn() noexcept {
#ifdef CORVAL_FIBERS_ASAN
  __sanitizer_finish_switch_fiber(fakeStack_, &mainStackBottom_, &mainStackSize_);
#endif
}

}  // namespace corval::fibers
