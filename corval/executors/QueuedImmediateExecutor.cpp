/*
 * Keeps one queue and one running flag per thread, so add needs no lock and can tell from the flag
 * that it is nested.
 */
#include "corval/executors/QueuedImmediateExecutor.h"

#include <deque>

#include "corval/ScopeGuard.h"
#include "corval/detail/StaticSingletonManager.h"

namespace corval {

namespace {

struct ThreadQueue {
  std::deque<Func> pending;
  bool running = false;
};

ThreadQueue& threadQueue() noexcept {
  thread_local ThreadQueue queue;
  return queue;
}

}  // namespace

QueuedImmediateExecutor& QueuedImmediateExecutor::instance() noexcept {
  return detail::StaticSingletonManagerWithRtti::createNoexcept<QueuedImmediateExecutor>();
}

void QueuedImmediateExecutor::add(Func func) {
  ThreadQueue& queue = threadQueue();
  queue.pending.push_back(std::move(func));
  if (queue.running) {
    return;
  }
  queue.running = true;
  auto guard = makeGuard([&queue]() noexcept { queue.running = false; });
  while (!queue.pending.empty()) {
    // Taken off the queue before it runs, so a function that throws is not run again by the
    // thread's next add.
    Func next = std::move(queue.pending.front());
    queue.pending.pop_front();
    next();
  }
}

}  // namespace corval
