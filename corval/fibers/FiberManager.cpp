/*
 * Runs fibers in first-in, first-out order on the thread that calls loopUntilNoReady. Work made on
 * that thread goes straight to readyFibers_; work from elsewhere waits in queues under
 * remoteMutex_ until takeRemoteWork moves it over, so the ready queue and the fiber states need no
 * lock. Adding a task or resuming a fiber also asks the loop controller to schedule a run. A fiber
 * suspends by leaving a state behind, and runReadyFiber decides from it what happens next.
 */
#include "corval/fibers/FiberManager.h"

#include <glog/logging.h>

namespace corval::fibers {

namespace {

// Non-null only while a loopUntilNoReady call is running on this thread.
thread_local FiberManager* currentManager = nullptr;

}  // namespace

FiberManager::FiberManager(std::unique_ptr<LoopController> loopController, Options options)
    : loopController_(std::move(loopController)), options_(options) {
  loopController_->setFiberManager(this);
}

FiberManager::~FiberManager() {
  CHECK_EQ(fibersActive_, 0u) << "FiberManager destroyed with fibers still alive";
  // remoteReady_ needs no check: a fiber listed there still counts in fibersActive_.
  std::lock_guard<std::mutex> lock(remoteMutex_);
  CHECK(remoteTasks_.empty()) << "FiberManager destroyed with remote tasks queued";
}

FiberManager* FiberManager::getFiberManagerUnsafe() noexcept { return currentManager; }

void FiberManager::addTaskImpl(Function<void()> task) {
  auto* fiber = new Fiber(*this, std::move(task), options_.stackSize);
  ++fibersActive_;
  fiber->state_ = Fiber::READY_TO_RUN;
  readyFibers_.push_back(fiber);
  loopController_->schedule();
}

void FiberManager::addTaskRemoteImpl(Function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(remoteMutex_);
    remoteTasks_.push_back(std::move(task));
  }
  loopController_->scheduleThreadSafe();
}

bool FiberManager::hasTasks() const {
  if (fibersActive_ != 0) {
    return true;
  }
  std::lock_guard<std::mutex> lock(remoteMutex_);
  return !remoteTasks_.empty();
}

void FiberManager::resumeFiber(Fiber& fiber) {
  // Between loops currentManager is not this manager, so even a call on its own thread takes the
  // locked path.
  if (currentManager == this) {
    fiber.state_ = Fiber::READY_TO_RUN;
    readyFibers_.push_back(&fiber);
    loopController_->schedule();
    return;
  }
  {
    std::lock_guard<std::mutex> lock(remoteMutex_);
    remoteReady_.push_back(&fiber);
  }
  loopController_->scheduleThreadSafe();
}

void FiberManager::takeRemoteWork() {
  std::vector<Fiber*> ready;
  std::vector<Function<void()>> tasks;
  {
    // Swapping empties both queues in one short hold of the lock; fibers are created after it is
    // released.
    std::lock_guard<std::mutex> lock(remoteMutex_);
    ready.swap(remoteReady_);
    tasks.swap(remoteTasks_);
  }
  for (Fiber* fiber : ready) {
    fiber->state_ = Fiber::READY_TO_RUN;
    readyFibers_.push_back(fiber);
  }
  for (auto& task : tasks) {
    auto* fiber = new Fiber(*this, std::move(task), options_.stackSize);
    ++fibersActive_;
    fiber->state_ = Fiber::READY_TO_RUN;
    readyFibers_.push_back(fiber);
  }
}

void FiberManager::loopUntilNoReady() {
  CHECK(activeFiber_ == nullptr) << "loopUntilNoReady called from a fiber";
  // The old value is put back at the end, so one manager's loop can run inside another's.
  FiberManager* previous = std::exchange(currentManager, this);
  while (true) {
    takeRemoteWork();
    if (readyFibers_.empty()) {
      break;
    }
    while (!readyFibers_.empty()) {
      Fiber* fiber = readyFibers_.front();
      readyFibers_.pop_front();
      runReadyFiber(fiber);
    }
  }
  currentManager = previous;
}

void FiberManager::runReadyFiber(Fiber* fiber) {
  while (true) {
    activeFiber_ = fiber;
    fiber->state_ = Fiber::RUNNING;
    fiber->switchIn();
    activeFiber_ = nullptr;
    switch (fiber->state_) {
      case Fiber::AWAITING: {
        // Moved to a local because the member holds one function at a time. The call may already
        // queue the fiber again, so the fiber is not touched after it.
        Function<void()> onSuspended = std::move(awaitFunc_);
        onSuspended();
        return;
      }
      case Fiber::AWAITING_IMMEDIATE: {
        Function<void()> immediate = std::move(immediateFunc_);
        immediate();
        // Switches back into the same fiber at once, ahead of those queued.
        continue;
      }
      case Fiber::YIELDED:
        fiber->state_ = Fiber::READY_TO_RUN;
        readyFibers_.push_back(fiber);
        return;
      case Fiber::INVALID:
        // The last switch back is over, so nothing running on the fiber still uses the object.
        delete fiber;
        --fibersActive_;
        return;
      default:
        LOG(FATAL) << "fiber returned to its manager in state " << fiber->state_;
    }
  }
}

void FiberManager::awaitOnMainContext(Function<void()> onSuspended) {
  CHECK(activeFiber_ != nullptr) << "awaitOnMainContext called off a fiber";
  awaitFunc_ = std::move(onSuspended);
  activeFiber_->preempt(Fiber::AWAITING);
}

void FiberManager::yield() {
  CHECK(activeFiber_ != nullptr) << "yield called off a fiber";
  activeFiber_->preempt(Fiber::YIELDED);
}

}  // namespace corval::fibers
