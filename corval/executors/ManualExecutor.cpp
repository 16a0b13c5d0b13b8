#include "corval/executors/ManualExecutor.h"

#include <glog/logging.h>

namespace corval {

ManualExecutor::~ManualExecutor() {
  keepAliveRelease();
  while (true) {
    drain();
    std::unique_lock<std::mutex> lock(mutex_);
    if (queue_.empty() && lastReleased_) {
      return;
    }
    ++sleepers_;
    cv_.wait(lock, [this] { return !queue_.empty() || lastReleased_; });
    --sleepers_;
    wakePending_ = false;
  }
}

void ManualExecutor::add(Func func) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(func));
    if (sleepers_ != 0 && !wakePending_) {
      wakePending_ = true;
      wake = true;
    }
  }
  // Outside the lock, so the woken thread does not block on it at once. The
  // executor is alive: whoever adds holds it or a keep-alive on it.
  if (wake) {
    cv_.notify_all();
  }
}

std::size_t ManualExecutor::run() {
  std::deque<Func> batch;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    batch.swap(queue_);
  }
  return runBatch(batch);
}

std::size_t ManualExecutor::runBatch(std::deque<Func>& batch) {
  for (Func& func : batch) {
    func();
    func = nullptr;
  }
  return batch.size();
}

std::size_t ManualExecutor::drain() {
  std::size_t count = 0;
  while (std::size_t ran = run()) {
    count += ran;
  }
  return count;
}

void ManualExecutor::wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  ++sleepers_;
  cv_.wait(lock, [this] { return !queue_.empty(); });
  --sleepers_;
  wakePending_ = false;
}

std::size_t ManualExecutor::makeProgress() {
  // The wait and the taking of the batch under one lock.
  std::deque<Func> batch;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    ++sleepers_;
    cv_.wait(lock, [this] { return !queue_.empty(); });
    --sleepers_;
    wakePending_ = false;
    batch.swap(queue_);
  }
  return runBatch(batch);
}

bool ManualExecutor::empty() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.empty();
}

bool ManualExecutor::keepAliveAcquire() noexcept {
  auto before = keepAliveCount_.fetch_add(1, std::memory_order_relaxed);
  DCHECK_GT(before, 0) << "keep-alive acquired on a ManualExecutor being destroyed";
  return true;
}

void ManualExecutor::keepAliveRelease() noexcept {
  if (keepAliveCount_.fetch_sub(1, std::memory_order_acq_rel) != 1) {
    return;
  }
  // The destructor waits for this flag under the lock, so it cannot free
  // the lock or the condition variable before this notification is done.
  std::lock_guard<std::mutex> lock(mutex_);
  lastReleased_ = true;
  cv_.notify_all();
}

}  // namespace corval
