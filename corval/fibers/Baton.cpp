/*
 * Carries out waits, posts and time-outs as compare-and-exchange steps on the baton's one word. A
 * wait puts the address of a waiter object on its own stack into the word; the post or time-out
 * that swaps it out is the one that wakes it, so a wait is woken once. Threads block on an inner
 * baton, while a fiber suspends and is handed back to its manager.
 */
#include "corval/fibers/Baton.h"

#include <glog/logging.h>

#include "corval/fibers/FiberManager.h"
#include "corval/synchronization/Baton.h"

namespace corval::fibers {

namespace {

// A thread blocked in a wait.
class ThreadWaiter final : public Baton::Waiter {
 public:
  void post() override { baton_.post(); }
  corval::Baton& baton() noexcept { return baton_; }

 private:
  corval::Baton baton_;
};

// A suspended fiber.
class FiberWaiter final : public Baton::Waiter {
 public:
  FiberWaiter(FiberManager& manager, Fiber& fiber) noexcept : manager_(manager), fiber_(fiber) {}

  // Touches nothing of this object after asking the manager to resume the
  // fiber: the fiber may run, end its wait and free this at once.
  void post() override { manager_.resumeFiber(fiber_); }

 private:
  FiberManager& manager_;
  Fiber& fiber_;
};

// A Waiter holds a virtual table pointer and is aligned for it, so its address cannot equal -1 or
// -2.
intptr_t asWord(Baton::Waiter* waiter) noexcept { return reinterpret_cast<intptr_t>(waiter); }

}  // namespace

void Baton::TimeoutHandler::scheduleTimeout(std::chrono::milliseconds timeout) {
  CHECK(fiberManager_ != nullptr) << "TimeoutHandler armed before a fiber wait prepared it";
  HHWheelTimer* timer = fiberManager_->loopController().timer();
  CHECK(timer != nullptr) << "the fiber manager's loop controller has no timer";
  timer->scheduleTimeout(this, timeout);
}

void Baton::TimeoutHandler::timeoutExpired() noexcept { timeoutFunc_(); }

// The waiter is called only after the exchange has succeeded, so of a post and a time-out that
// race, one wakes it and the other finds a final state and returns.
void Baton::postHelper(intptr_t value) {
  intptr_t current = waiter_.load(std::memory_order_acquire);
  do {
    if (current == POSTED || current == TIMEOUT) {
      return;
    }
  } while (!waiter_.compare_exchange_weak(current, value, std::memory_order_acq_rel,
                                          std::memory_order_acquire));
  if (current != NO_WAITER) {
    reinterpret_cast<Waiter*>(current)->post();
  }
}

void Baton::post() { postHelper(POSTED); }

void Baton::setWaiter(Waiter& waiter) {
  intptr_t expected = NO_WAITER;
  if (waiter_.compare_exchange_strong(expected, asWord(&waiter), std::memory_order_acq_rel,
                                      std::memory_order_acquire)) {
    return;
  }
  CHECK(expected == POSTED || expected == TIMEOUT) << "a baton takes one waiter at a time";
  // The word was already final, so nothing was registered and the waiter is called on this thread.
  waiter.post();
}

void Baton::waitImpl(Function<void()>& mainContextFunc) {
  FiberManager* manager = FiberManager::getFiberManagerUnsafe();
  if (manager != nullptr && manager->hasActiveFiber()) {
    waitFiber(*manager, mainContextFunc);
  } else {
    waitThread(mainContextFunc);
  }
}

void Baton::waitThread(Function<void()>& mainContextFunc) {
  // Runs before the waiter is registered, so if it posts the baton the exchange below fails and
  // the thread does not block.
  mainContextFunc();
  ThreadWaiter waiter;
  intptr_t expected = NO_WAITER;
  if (!waiter_.compare_exchange_strong(expected, asWord(&waiter), std::memory_order_acq_rel,
                                       std::memory_order_acquire)) {
    CHECK(expected == POSTED || expected == TIMEOUT) << "a baton takes one waiter at a time";
    return;
  }
  waiter.baton().wait();
}

void Baton::waitFiber(FiberManager& manager, Function<void()>& mainContextFunc) {
  FiberWaiter waiter(manager, *manager.activeFiber_);
  // The fiber is registered from the main context, once it has left its stack; registered earlier,
  // it could be queued by another thread's post while still running. The references stay valid
  // because that stack is kept until the fiber resumes.
  manager.awaitOnMainContext([this, &waiter, &mainContextFunc] {
    intptr_t expected = NO_WAITER;
    if (!waiter_.compare_exchange_strong(expected, asWord(&waiter), std::memory_order_acq_rel,
                                         std::memory_order_acquire)) {
      CHECK(expected == POSTED || expected == TIMEOUT) << "a baton takes one waiter at a time";
      waiter.post();
      return;
    }
    // Skipped when the baton was already final, so tryWaitFor then arms no timer.
    mainContextFunc();
  });
}

void Baton::wait(TimeoutHandler& handler) {
  handler.timeoutFunc_ = [this] { postHelper(TIMEOUT); };
  handler.fiberManager_ = FiberManager::getFiberManagerUnsafe();
  wait();
  handler.cancelTimeout();
}

bool Baton::tryWaitFor(std::chrono::milliseconds timeout,
                       std::chrono::steady_clock::time_point deadline) {
  FiberManager* manager = FiberManager::getFiberManagerUnsafe();
  if (manager != nullptr && manager->hasActiveFiber()) {
    TimeoutHandler handler;
    handler.timeoutFunc_ = [this] { postHelper(TIMEOUT); };
    handler.fiberManager_ = manager;
    Function<void()> arm([&handler, timeout] { handler.scheduleTimeout(timeout); });
    waitFiber(*manager, arm);
    // The handler lives on this fiber's stack and must be off the timer before it goes away.
    handler.cancelTimeout();
    return ready();
  }
  ThreadWaiter waiter;
  intptr_t expected = NO_WAITER;
  if (!waiter_.compare_exchange_strong(expected, asWord(&waiter), std::memory_order_acq_rel,
                                       std::memory_order_acquire)) {
    CHECK(expected == POSTED || expected == TIMEOUT) << "a baton takes one waiter at a time";
    return expected == POSTED;
  }
  if (!waiter.baton().try_wait_until(deadline)) {
    // Withdraw; a poster that got here first is about to post the waiter.
    expected = asWord(&waiter);
    if (waiter_.compare_exchange_strong(expected, TIMEOUT, std::memory_order_acq_rel,
                                        std::memory_order_acquire)) {
      return false;
    }
    // That poster already holds the address of `waiter`, so this stack frame must last until its
    // post arrives.
    waiter.baton().wait();
  }
  return ready();
}

}  // namespace corval::fibers
