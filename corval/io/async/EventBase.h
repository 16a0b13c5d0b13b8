#pragma once

// EventBase: an event loop over libevent (epoll), run by one thread at a time.
//
// What runs on the loop thread:
// - handlers and timeouts registered with it (EventHandler, AsyncTimeout, the
//   wheel timer from timer());
// - functions handed over by any thread (runInEventBaseThread, add): they go
//   through a notification queue that wakes the loop through an eventfd, and
//   run one at a time in the order handed over, in a later loop pass;
// - loop callbacks (runInLoop): run after the events of the current pass, in
//   the order scheduled; one scheduled "this iteration" while loop callbacks
//   run joins the running list.
//
// It is also an Executor: `add` queues like runInEventBaseThread, and
// keep-alives are counted.
//
// Destruction (on the loop thread, or any thread when no loop runs):
// 1. the destruction callbacks run, in registration order;
// 2. loop callbacks run until none remain;
// 3. queued functions are dropped unrun, and so is anything handed over
//    later (the queue is closed);
// 4. the wheel timer goes: functions scheduled on it are dropped unrun,
//    other timer callbacks are told through callbackCanceled;
// 5. the local storage (EventBaseLocal) is destroyed, then loop callbacks
//    run again until none remain;
// 6. the destructor waits until every keep-alive has been released. A
//    keep-alive that outlives the loop therefore never points at freed
//    memory; work added through it meanwhile is dropped. The thread that
//    destroys the event base must not itself hold one.
// Handlers and timeouts must be unregistered before the event base goes.

#include <boost/intrusive/list.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "corval/Executor.h"
#include "corval/Function.h"
#include "corval/io/async/HHWheelTimer.h"

struct event_base;

namespace corval {

class NotificationQueue;
class RequestContext;
class EventBaseLocalBase;

class EventBase : public Executor {
 public:
  using Func = Function<void()>;
  using AutoUnlinkHook =
      boost::intrusive::list_member_hook<boost::intrusive::link_mode<boost::intrusive::auto_unlink>>;

  // Work scheduled with runInLoop. Scheduled while linked into a list of the
  // event base; destroying it cancels it. Used on the loop thread only.
  class LoopCallback {
   public:
    LoopCallback() = default;
    virtual ~LoopCallback() = default;

    LoopCallback(const LoopCallback&) = delete;
    LoopCallback& operator=(const LoopCallback&) = delete;

    virtual void runLoopCallback() noexcept = 0;

    // Unlinks the callback and releases its stored request context.
    void cancelLoopCallback() noexcept {
      hook_.unlink();
      context_.reset();
    }
    bool isLoopCallbackScheduled() const noexcept { return hook_.is_linked(); }

   private:
    friend class EventBase;
    AutoUnlinkHook hook_;
    std::shared_ptr<RequestContext> context_;
  };

  // Run once when the event base is destroyed, unless cancelled first.
  class OnDestructionCallback {
   public:
    OnDestructionCallback() = default;
    // Requires that it is no longer registered.
    virtual ~OnDestructionCallback();

    OnDestructionCallback(const OnDestructionCallback&) = delete;
    OnDestructionCallback& operator=(const OnDestructionCallback&) = delete;

    // Unregisters the callback (under the event base's lock); returns whether
    // it was registered. The event base must still exist.
    bool cancel();

   protected:
    virtual void onEventBaseDestruction() noexcept = 0;

   private:
    friend class EventBase;
    AutoUnlinkHook hook_;
    std::atomic<EventBase*> eventBase_{nullptr};
  };

  // Options of the constructor.
  struct Options {
    // The wheel timer's tick interval.
    std::chrono::milliseconds timerTickInterval{1};
  };

  EventBase();
  explicit EventBase(const Options& options);
  ~EventBase() override;

  EventBase(const EventBase&) = delete;
  EventBase& operator=(const EventBase&) = delete;

  // ---- Running the loop (one thread at a time) ----

  // Runs until terminateLoopSoon, or until nothing is left to wait for: no
  // registered handler or timeout, no loop callback and no queued function.
  // Returns false when libevent failed.
  bool loop();
  // One pass: waits for events (unless `flags` holds EVLOOP_NONBLOCK), runs
  // what is ready, then the loop callbacks.
  bool loopOnce(int flags = 0);
  // Runs until terminateLoopSoon, blocking while idle.
  bool loopForever();
  // Makes the running (or next) loop return after its current pass; safe
  // from any thread.
  void terminateLoopSoon();
  // Blocks until a loop has started on some thread.
  void waitUntilRunning();
  bool isRunning() const noexcept { return running_.load(std::memory_order_acquire); }

  // The id of the thread running the loop; a default id when none does.
  std::thread::id getLoopThreadId() const noexcept {
    return loopThread_.load(std::memory_order_acquire);
  }
  // True on the loop thread, and on any thread while no loop runs.
  bool isInEventBaseThread() const noexcept;
  // True on the thread running the loop only.
  bool inRunningEventBaseThread() const noexcept {
    return loopThread_.load(std::memory_order_acquire) == std::this_thread::get_id();
  }

  // ---- Work from other threads ----

  // Queues `fn` to run on the loop thread in a later pass, also when called
  // on the loop thread. An empty `fn` is refused with an ERROR log.
  void runInEventBaseThread(Func fn);
  void runInEventBaseThreadAlwaysEnqueue(Func fn);
  // Runs `fn` at once when called on the loop thread (or while no loop
  // runs), else queues it and blocks until it has run or was dropped
  // because the event base went away.
  void runInEventBaseThreadAndWait(Func fn);

  // Executor: as runInEventBaseThread.
  void add(Func fn) override;
  // DrivableExecutor-style step: one blocking loop pass on the calling thread.
  void drive() { loopOnce(); }

  // ---- Loop callbacks (loop thread only) ----

  // Cancels `callback` if scheduled, stores `context` in it, and appends it
  // to the loop callbacks of the running pass (when `thisIteration` and loop
  // callbacks are running now) or of the next one.
  void runInLoop(LoopCallback* callback, bool thisIteration,
                 std::shared_ptr<RequestContext> context);
  void runInLoop(LoopCallback* callback, bool thisIteration = false);
  // Wraps `fn` in a loop callback carrying the current request context.
  void runInLoop(Func fn, bool thisIteration = false);

  // ---- Destruction callbacks (any thread) ----

  void runOnDestruction(OnDestructionCallback& callback);
  void runOnDestruction(Func fn);

  // ---- Timers (loop thread only) ----

  // The wheel timer, made on first use.
  HHWheelTimer& timer();
  // Runs `fn` once after `delay` on the loop thread (dropped unrun once the
  // event base's destruction has passed its timer).
  void runAfterDelay(Func fn, std::chrono::milliseconds delay);
  // Runs `fn` once `when` has passed: the delay in whole milliseconds,
  // truncated, from now.
  void scheduleAtTime(Func fn, std::chrono::steady_clock::time_point when);

  // ---- Internals for handlers, timeouts and locals ----

  event_base* getLibeventBase() const noexcept { return base_; }
  // libevent's name for its back end ("epoll").
  const char* getLibeventMethod() const noexcept;

  void incrementRegisteredEvents() noexcept { ++registeredEvents_; }
  void decrementRegisteredEvents() noexcept { --registeredEvents_; }
  // Whether no handed-over function waits (loop thread only).
  bool isNotificationQueueEmpty() const noexcept;
  // The number of keep-alives held now.
  std::size_t getKeepAliveCount() const noexcept {
    return keepAliveCount_.load(std::memory_order_acquire);
  }

 protected:
  bool keepAliveAcquire() noexcept override;
  void keepAliveRelease() noexcept override;

 private:
  friend class EventBaseLocalBase;
  using LoopCallbackList = boost::intrusive::list<
      LoopCallback,
      boost::intrusive::member_hook<LoopCallback, AutoUnlinkHook, &LoopCallback::hook_>,
      boost::intrusive::constant_time_size<false>>;
  using OnDestructionList = boost::intrusive::list<
      OnDestructionCallback,
      boost::intrusive::member_hook<OnDestructionCallback, AutoUnlinkHook,
                                    &OnDestructionCallback::hook_>,
      boost::intrusive::constant_time_size<false>>;

  bool loopBody(int flags, bool untilIdle);
  bool runLoopCallbacks();
  void runDestructionCallbacks();
  bool nothingToWaitFor() const;

  event_base* base_ = nullptr;
  Options options_;
  std::unique_ptr<NotificationQueue> queue_;
  std::unique_ptr<HHWheelTimer> wheelTimer_;

  LoopCallbackList loopCallbacks_;
  LoopCallbackList* runOnceCallbacks_ = nullptr;

  std::mutex onDestructionMutex_;
  OnDestructionList onDestructionCallbacks_;

  std::atomic<std::thread::id> loopThread_{};
  std::atomic<bool> stop_{false};
  std::atomic<bool> running_{false};
  std::mutex runningMutex_;
  std::condition_variable runningCv_;

  std::size_t registeredEvents_ = 0;
  // Set once destruction has destroyed the wheel timer.
  bool timerGone_ = false;

  std::atomic<std::size_t> keepAliveCount_{0};
  std::mutex keepAliveMutex_;
  std::condition_variable keepAliveCv_;

  std::unordered_map<uint64_t, std::shared_ptr<void>> locals_;
};

}  // namespace corval
