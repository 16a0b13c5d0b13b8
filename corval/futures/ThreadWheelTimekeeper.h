#pragma once

// The process-wide Timekeeper: one thread that completes the futures of
// after() at their deadlines, in deadline order. Destroying it stops the
// thread; futures still pending then complete with FutureNoTimekeeper.
//
// It is created on first use through futures::detail::getTimekeeperSingleton
// (default construction) and destroyed at process exit (deleting it).

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "corval/futures/Timekeeper.h"

namespace corval {

class ThreadWheelTimekeeper : public Timekeeper {
 public:
  ThreadWheelTimekeeper();
  ThreadWheelTimekeeper(const ThreadWheelTimekeeper&) = delete;
  ThreadWheelTimekeeper& operator=(const ThreadWheelTimekeeper&) = delete;
  ~ThreadWheelTimekeeper() override;

  SemiFuture<Unit> after(std::chrono::microseconds duration) override;

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable cv_;
  std::multimap<std::chrono::steady_clock::time_point, Promise<Unit>> pending_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace corval
