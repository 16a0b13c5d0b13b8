#pragma once

// The private executor of a blocking wait on a deferred future: the waiting
// thread names it to the future's deferred work and drives it until the
// result is there. It lives while anyone holds a keep-alive on it; once
// the wait is over it is detached, and work that still arrives (a
// keep-alive held by a core outliving the wait) is dropped unrun.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "corval/Executor.h"

namespace corval::futures::detail {

class WaitExecutor final : public Executor {
 public:
  static Executor::KeepAlive<WaitExecutor> create();

  void add(Func func) override;

  // Runs queued work on this thread until `done()` holds; `done` is
  // checked after each batch, so only work run here may make it true.
  template <typename Done>
  void drive(Done&& done) {
    while (true) {
      runQueued();
      if (done()) {
        return;
      }
      waitForWork();
    }
  }

  void detach();

 protected:
  bool keepAliveAcquire() noexcept override;
  void keepAliveRelease() noexcept override;

 private:
  WaitExecutor() = default;
  ~WaitExecutor() override = default;

  void runQueued();
  void waitForWork();

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Func> queue_;
  bool detached_ = false;
  std::atomic<uint32_t> keepAliveCount_{1};
};

}  // namespace corval::futures::detail
