#pragma once

// NotificationQueue: the queue through which any thread hands functions to
// an event base's loop thread.
//
// Producers append under a mutex; only a put that finds the queue
// unsignaled writes the eventfd that the loop waits on, and the queue stays
// signaled while the loop drains it, so busy producers make no system calls.
// The loop runs everything queued, in order, in rounds: a round also takes
// what other threads queued during the previous one, up to a limit, but
// functions queued by the loop thread itself always wait for a later loop
// pass. After close() the queue refuses work: put() destroys the function
// unrun.
//
// put(), wake() and close() are safe from any thread; the handler side
// (registration, draining) belongs to the loop thread.

#include <cstddef>
#include <deque>
#include <mutex>

#include "corval/Function.h"
#include "corval/io/async/EventHandler.h"

namespace corval {

class EventBase;

class NotificationQueue : private EventHandler {
 public:
  using Func = Function<void()>;

  // Makes the eventfd; throws std::system_error when the system refuses.
  explicit NotificationQueue(EventBase* eventBase);
  ~NotificationQueue() override;

  NotificationQueue(const NotificationQueue&) = delete;
  NotificationQueue& operator=(const NotificationQueue&) = delete;

  // Arms the queue's handler on the loop (once, before the first loop pass).
  void startConsuming();

  // Queues `fn`; returns false (and destroys `fn` at once) after close().
  bool put(Func fn);

  // Makes the loop's wait return without queueing anything.
  void wake() noexcept;

  // Runs every function queued now, in order; returns how many ran.
  std::size_t drain();

  // Refuses further work and destroys what is queued, unrun.
  void close();

  bool empty() const noexcept;

 private:
  void handlerReady(uint16_t events) noexcept override;
  void clearWakeup() noexcept;
  void signal() noexcept;

  static constexpr int kMaxRounds = 16;

  EventBase* eventBase_;
  int eventFd_;
  mutable std::mutex mutex_;
  std::deque<Func> queue_;
  bool signaled_ = false;
  bool queuedByLoopThread_ = false;
  bool closed_ = false;
  // Loop thread only: the drain ended with work left and must wake the loop.
  bool signalLater_ = false;
};

}  // namespace corval
