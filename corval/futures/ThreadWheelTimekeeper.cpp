/*
 * Completes delayed promises from one thread that waits for the earliest entry in a map ordered by
 * deadline. A call to after() inserts its promise under the mutex, and run() takes out the due
 * entries and fulfils them with the mutex released. Destruction stops and joins the thread before
 * failing what is left in the map.
 */
#include "corval/futures/ThreadWheelTimekeeper.h"

#include <vector>

#include "corval/futures/detail/TimekeeperSingleton.h"
#include "corval/system/ThreadName.h"

namespace corval {

Timekeeper::~Timekeeper() = default;

// The thread is the last member declared, so the mutex, map and flag exist before run() uses them.
ThreadWheelTimekeeper::ThreadWheelTimekeeper() : thread_([this] { run(); }) {}

ThreadWheelTimekeeper::~ThreadWheelTimekeeper() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_one();
  thread_.join();
  for (auto& [deadline, promise] : pending_) {
    promise.setException(FutureNoTimekeeper());
  }
}

SemiFuture<Unit> ThreadWheelTimekeeper::after(std::chrono::microseconds duration) {
  Promise<Unit> promise;
  SemiFuture<Unit> future = promise.getSemiFuture();
  auto deadline = std::chrono::steady_clock::now() + duration;
  bool earliest;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = pending_.emplace(deadline, std::move(promise));
    // Equal deadlines queue behind existing ones, so this is true for a strictly earlier deadline
    // or an empty map.
    earliest = it == pending_.begin();
  }
  if (earliest) {
    cv_.notify_one();
  }
  return future;
}

void ThreadWheelTimekeeper::run() {
  setThreadName("FutureTimekeepr");
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    if (pending_.empty()) {
      cv_.wait(lock);
      continue;
    }
    auto now = std::chrono::steady_clock::now();
    if (pending_.begin()->first > now) {
      // A wake-up may be spurious, or mean a stop or an earlier entry, so the loop checks
      // everything again.
      cv_.wait_until(lock, pending_.begin()->first);
      continue;
    }
    std::vector<Promise<Unit>> due;
    while (!pending_.empty() && pending_.begin()->first <= now) {
      due.push_back(std::move(pending_.begin()->second));
      pending_.erase(pending_.begin());
    }
    // Continuations may call after() again: complete without the lock.
    lock.unlock();
    for (auto& promise : due) {
      promise.setValue();
    }
    due.clear();
    lock.lock();
  }
}

namespace futures {

SemiFuture<Unit> sleep(std::chrono::microseconds duration, Timekeeper* timekeeper) {
  std::shared_ptr<Timekeeper> holder;
  if (timekeeper == nullptr) {
    // Keeps the shared timekeeper alive until after() has returned.
    holder = detail::getTimekeeperSingleton();
    timekeeper = holder.get();
  }
  if (timekeeper == nullptr) {
    return makeSemiFuture<Unit>(make_exception_wrapper<FutureNoTimekeeper>());
  }
  return timekeeper->after(duration);
}

}  // namespace futures

}  // namespace corval
