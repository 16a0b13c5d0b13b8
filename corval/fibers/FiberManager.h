#pragma once

// FiberManager runs stackful tasks (fibers) on one thread. A task runs on
// its own stack until it finishes or suspends, typically in Baton::wait;
// the manager then runs its other ready fibers, and a suspended fiber runs
// again once something makes it ready (a baton post, from any thread).
//
// The manager is driven by its LoopController: whenever fibers become
// ready the controller is asked to call runLoop on the manager's thread,
// which runs loopUntilNoReady. The manager's thread is whichever thread
// drives it; addTask, loopUntilNoReady and the fiber operations must all
// run there, while addTaskRemote and the wake-up of a suspended fiber may
// come from any thread.
//
// runInMainContext runs a function on the thread's own stack while the
// calling fiber is suspended: for work too deep for a fiber stack, or that
// must not run on a fiber.
//
// Every fiber must have finished before the manager is destroyed.

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

#include "corval/Function.h"
#include "corval/Try.h"
#include "corval/fibers/Fiber.h"
#include "corval/fibers/LoopController.h"

namespace corval::fibers {

class Baton;

class FiberManager {
 public:
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // Sanitized frames are several times larger.
  static constexpr std::size_t kDefaultStackSize = 256 * 1024;
#else
  static constexpr std::size_t kDefaultStackSize = 64 * 1024;
#endif

  struct Options {
    // Usable stack of each fiber, in bytes (a guard page comes on top).
    std::size_t stackSize;
  };

  explicit FiberManager(std::unique_ptr<LoopController> loopController)
      : FiberManager(std::move(loopController), Options{kDefaultStackSize}) {}
  FiberManager(std::unique_ptr<LoopController> loopController, Options options);
  FiberManager(const FiberManager&) = delete;
  FiberManager& operator=(const FiberManager&) = delete;
  ~FiberManager();

  LoopController& loopController() noexcept { return *loopController_; }

  // Queues `task` to run on a new fiber. Manager's thread only.
  template <typename F>
  void addTask(F&& task) {
    addTaskImpl(Function<void()>(std::forward<F>(task)));
  }

  // As addTask, from any thread.
  template <typename F>
  void addTaskRemote(F&& task) {
    addTaskRemoteImpl(Function<void()>(std::forward<F>(task)));
  }

  // Runs ready fibers (and tasks added remotely) until none is ready.
  // Manager's thread only; not from a fiber.
  void loopUntilNoReady();

  // Whether any fiber exists or any remote task waits.
  bool hasTasks() const;

  // Whether a fiber is running now (false in runInMainContext's function).
  bool hasActiveFiber() const noexcept { return activeFiber_ != nullptr; }

  std::size_t fibersActive() const noexcept { return fibersActive_; }

  // The manager running loopUntilNoReady on the calling thread, or null.
  static FiberManager* getFiberManagerUnsafe() noexcept;

  // On a fiber: suspends it, runs `func` on the thread's own stack, resumes
  // the fiber and returns what `func` returned (or rethrows what it threw,
  // in the fiber). Off a fiber: calls `func` directly.
  template <typename F>
  std::invoke_result_t<F> runInMainContext(F&& func) {
    if (activeFiber_ == nullptr) {
      return std::forward<F>(func)();
    }
    using R = std::invoke_result_t<F>;
    Try<R> result;
    immediateFunc_ = [&]() noexcept { result = makeTryWith(std::forward<F>(func)); };
    activeFiber_->preempt(Fiber::AWAITING_IMMEDIATE);
    return std::move(result).value();
  }

  // On a fiber: lets the other ready fibers run first.
  void yield();

  // Queues a suspended `fiber` again; from any thread. The wake-up path of
  // batons.
  void resumeFiber(Fiber& fiber);

 private:
  friend class Fiber;
  friend class Baton;

  void addTaskImpl(Function<void()> task);
  void addTaskRemoteImpl(Function<void()> task);

  // On a fiber: suspends it; `onSuspended` runs on the main context right
  // after, and must arrange for the fiber to be resumed.
  void awaitOnMainContext(Function<void()> onSuspended);

  void runReadyFiber(Fiber* fiber);
  void takeRemoteWork();

  std::unique_ptr<LoopController> loopController_;
  Options options_;
  Fiber* activeFiber_ = nullptr;
  Function<void()> immediateFunc_;
  Function<void()> awaitFunc_;
  std::deque<Fiber*> readyFibers_;
  std::size_t fibersActive_ = 0;

  mutable std::mutex remoteMutex_;
  std::vector<Fiber*> remoteReady_;
  std::vector<Function<void()>> remoteTasks_;
};

// Whether the calling code runs on a fiber.
inline bool onFiber() noexcept {
  FiberManager* manager = FiberManager::getFiberManagerUnsafe();
  return manager != nullptr && manager->hasActiveFiber();
}

}  // namespace corval::fibers
