/*
 * Queues work from other threads for the one thread that drives the wait; the mutex guards the
 * queue and the detached flag, while the atomic count decides deletion.
 */
#include "corval/futures/detail/WaitExecutor.h"

namespace corval::futures::detail {

Executor::KeepAlive<WaitExecutor> WaitExecutor::create() {
  return makeKeepAlive<WaitExecutor>(new WaitExecutor());
}

void WaitExecutor::add(Func func) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (detached_) {
    lock.unlock();
    return;  // `func` is destroyed outside the lock
  }
  queue_.push_back(std::move(func));
  cv_.notify_one();
}

void WaitExecutor::runQueued() {
  std::deque<Func> batch;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Functions run from the local batch without the mutex, so one may call add(); its work waits
    // for the next batch.
    batch.swap(queue_);
  }
  for (Func& func : batch) {
    func();
    func = nullptr;
  }
}

void WaitExecutor::waitForWork() {
  std::unique_lock<std::mutex> lock(mutex_);
  cv_.wait(lock, [this] { return !queue_.empty(); });
}

void WaitExecutor::detach() {
  // Declared before the lock, so the dropped functions are destroyed after the mutex is released.
  std::deque<Func> dropped;
  std::lock_guard<std::mutex> lock(mutex_);
  detached_ = true;
  dropped.swap(queue_);
}

bool WaitExecutor::keepAliveAcquire() noexcept {
  keepAliveCount_.fetch_add(1, std::memory_order_relaxed);
  return true;
}

void WaitExecutor::keepAliveRelease() noexcept {
  if (keepAliveCount_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    delete this;
  }
}

}  // namespace corval::futures::detail
