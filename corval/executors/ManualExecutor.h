#pragma once

// ManualExecutor queues added functions until a thread drives it (run,
// drain, makeProgress). It counts its keep-alives, and its destructor does
// not return while any keep-alive is held: until the last one is released
// it keeps running the work that arrives, and then runs what is left. So
// work handed over through a keep-alive is never lost and never runs on a
// destroyed executor.
//
// Threads: add and the keep-alive operations may be called from any
// thread; functions run on the thread that drives the executor. Driving it
// from two threads at once is allowed; each function runs exactly once.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

#include "corval/Executor.h"

namespace corval {

class ManualExecutor : public Executor {
 public:
  ManualExecutor() = default;
  ManualExecutor(const ManualExecutor&) = delete;
  ManualExecutor& operator=(const ManualExecutor&) = delete;

  // Blocks until no keep-alive is held, running work meanwhile, then runs
  // what is still queued.
  ~ManualExecutor() override;

  void add(Func func) override;

  // Runs the functions that were queued when the call began (not the ones
  // they add); returns how many ran.
  std::size_t run();

  // Runs functions until the queue is empty, including ones added while it
  // runs; returns how many ran.
  std::size_t drain();

  // Blocks until at least one function is queued.
  void wait();

  // wait, then run.
  std::size_t makeProgress();

  bool empty() const;

  // Counted keep-alives currently held by others.
  std::size_t keepAliveCount() const noexcept {
    return static_cast<std::size_t>(keepAliveCount_.load(std::memory_order_acquire) - 1);
  }

 protected:
  bool keepAliveAcquire() noexcept override;
  void keepAliveRelease() noexcept override;

 private:
  std::size_t runBatch(std::deque<Func>& batch);

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Func> queue_;
  std::size_t sleepers_ = 0;
  // A wake-up was sent that no sleeper has taken yet: later adds need not
  // send another.
  bool wakePending_ = false;
  // Set, under the lock, by the release that drops the last keep-alive.
  bool lastReleased_ = false;
  // One count for the executor itself, dropped by the destructor. On a
  // line of its own: holders count from every thread, away from the lock.
  alignas(64) std::atomic<std::ptrdiff_t> keepAliveCount_{1};
};

}  // namespace corval
