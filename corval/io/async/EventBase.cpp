/*
 * Runs a libevent loop one pass at a time: each pass lets libevent dispatch what is ready,
 * including wake-ups from the queue of functions handed over by other threads, and then runs the
 * loop callbacks collected so far. Loop callbacks, timers and the registered-event count are plain
 * loop-thread state, while the stop flag, keep-alive count and destruction list are shared through
 * atomics or mutexes. The destructor takes the parts down in a fixed order, because code run by
 * one step may still call into parts that later steps remove.
 */
#include "corval/io/async/EventBase.h"

#include <event2/event.h>
#include <glog/logging.h>

#include <exception>
#include <stdexcept>

#include "corval/io/async/NotificationQueue.h"
#include "corval/io/async/detail/RequestContextSeam.h"
#include "corval/synchronization/Baton.h"

namespace corval {

namespace {

// Both callers that own a wrapped function are noexcept, so an exception escaping from here would
// end the process; it is logged and swallowed instead.
void runLogged(Function<void()>& fn, const char* what) noexcept {
  try {
    fn();
  } catch (const std::exception& ex) {
    LOG(ERROR) << "EventBase: " << what << " threw: " << ex.what();
  } catch (...) {
    LOG(ERROR) << "EventBase: " << what << " threw a non-standard exception";
  }
}

// A loop callback that runs one function and deletes itself.
class FunctionLoopCallback final : public EventBase::LoopCallback {
 public:
  explicit FunctionLoopCallback(Function<void()> fn) : fn_(std::move(fn)) {}
  void runLoopCallback() noexcept override {
    runLogged(fn_, "loop callback");
    // The hook was already unlinked by runLoopCallbacks, which does not touch the callback again
    // after this call.
    delete this;
  }

 private:
  Function<void()> fn_;
};

// A destruction callback that runs one function and deletes itself.
class FunctionOnDestructionCallback final : public EventBase::OnDestructionCallback {
 public:
  explicit FunctionOnDestructionCallback(Function<void()> fn) : fn_(std::move(fn)) {}

 protected:
  void onEventBaseDestruction() noexcept override {
    runLogged(fn_, "destruction callback");
    delete this;
  }

 private:
  Function<void()> fn_;
};

// Posts the baton when the function holding it is destroyed, whether it ran
// or was dropped.
struct PostBaton {
  void operator()(Baton* baton) const noexcept { baton->post(); }
};

event_base* makeLibeventBase() {
  event_config* config = event_config_new();
  if (config == nullptr) {
    throw std::runtime_error("EventBase: event_config_new failed");
  }
  // epoll is the back end; the loop is driven by one thread at a time, so
  // libevent needs no locks of its own.
  event_config_avoid_method(config, "select");
  event_config_avoid_method(config, "poll");
  event_config_set_flag(config, EVENT_BASE_FLAG_NOLOCK);
  event_base* base = event_base_new_with_config(config);
  event_config_free(config);
  if (base == nullptr) {
    throw std::runtime_error("EventBase: event_base_new_with_config failed");
  }
  return base;
}

}  // namespace

EventBase::OnDestructionCallback::~OnDestructionCallback() {
  // The hook would unlink itself silently on destruction, but without holding onDestructionMutex_,
  // so a registered callback must be cancelled first.
  CHECK(!hook_.is_linked()) << "OnDestructionCallback destroyed while registered";
}

bool EventBase::OnDestructionCallback::cancel() {
  EventBase* eventBase = eventBase_.load(std::memory_order_acquire);
  if (eventBase == nullptr) {
    return false;
  }
  std::lock_guard<std::mutex> lock(eventBase->onDestructionMutex_);
  // Checked again under the lock, since another cancel or runDestructionCallbacks may have
  // unlinked the callback after the load above.
  if (!hook_.is_linked()) {
    return false;
  }
  hook_.unlink();
  eventBase_.store(nullptr, std::memory_order_release);
  return true;
}

EventBase::EventBase() : EventBase(Options()) {}

EventBase::EventBase(const Options& options) : base_(makeLibeventBase()), options_(options) {
  try {
    queue_ = std::make_unique<NotificationQueue>(this);
    queue_->startConsuming();
  } catch (...) {
    // A throwing constructor body does not run ~EventBase, and base_ is a raw pointer, so it is
    // freed by hand, after the queue whose handler is registered with it.
    queue_.reset();
    event_base_free(base_);
    throw;
  }
}

EventBase::~EventBase() {
  DCHECK(isInEventBaseThread()) << "EventBase destroyed on a foreign thread while its loop runs";
  runDestructionCallbacks();
  // Repeated because a callback may schedule another, which lands in loopCallbacks_ for the next
  // round.
  while (runLoopCallbacks()) {
  }
  queue_->close();
  if (wheelTimer_) {
    // Deleted in place, so that hooks running in its destruction still find
    // it (and have their new schedules ignored) instead of making another.
    delete wheelTimer_.get();
    // The timer is already deleted; release() only forgets the pointer so that it is not deleted
    // twice.
    wheelTimer_.release();
  }
  timerGone_ = true;
  {
    // The values are destroyed from a local map, so a destructor that looks up an EventBaseLocal
    // finds an empty locals_ rather than a map in the middle of being cleared.
    auto locals = std::move(locals_);
    locals_.clear();
  }
  while (runLoopCallbacks()) {
  }
  {
    std::unique_lock<std::mutex> lock(keepAliveMutex_);
    std::size_t held = keepAliveCount_.load(std::memory_order_acquire);
    if (held != 0) {
      LOG(WARNING) << "EventBase " << this << ": destruction waits for " << held
                   << " keep-alive(s) to be released";
    }
    keepAliveCv_.wait(lock, [this] { return keepAliveCount_.load(std::memory_order_acquire) == 0; });
  }
  // Kept until now because a keep-alive holder could still call add(), which uses the closed
  // queue. It must go before base_, which its handler is registered with.
  queue_.reset();
  event_base_free(base_);
}

bool EventBase::loop() { return loopBody(0, true); }

bool EventBase::loopOnce(int flags) { return loopBody(flags | EVLOOP_ONCE, false); }

bool EventBase::loopForever() { return loopBody(0, false); }

bool EventBase::loopBody(int flags, bool untilIdle) {
  CHECK(!running_.load(std::memory_order_acquire)) << "EventBase loop entered twice";
  // Stored before running_, so a thread that returns from waitUntilRunning also sees the loop's
  // thread id.
  loopThread_.store(std::this_thread::get_id(), std::memory_order_release);
  {
    // Setting the flag under the mutex keeps waitUntilRunning from testing it, missing the
    // notification and then sleeping.
    std::lock_guard<std::mutex> lock(runningMutex_);
    running_.store(true, std::memory_order_release);
  }
  runningCv_.notify_all();

  const bool once = (flags & EVLOOP_ONCE) != 0;
  bool ok = true;
  // A stop requested before the loop starts is seen here too, and then no pass runs at all.
  while (!stop_.load()) {
    if (untilIdle && nothingToWaitFor()) {
      break;
    }
    int libeventFlags = EVLOOP_ONCE | (flags & EVLOOP_NONBLOCK);
    // Waiting loop callbacks forbid blocking; otherwise they would sit until some unrelated event
    // woke libevent.
    if (!loopCallbacks_.empty()) {
      libeventFlags |= EVLOOP_NONBLOCK;
    }
    if (event_base_loop(base_, libeventFlags) < 0) {
      LOG(ERROR) << "EventBase " << this << ": event_base_loop failed";
      ok = false;
      break;
    }
    runLoopCallbacks();
    if (once) {
      break;
    }
  }

  // The stop request is used up here, so the next loop call starts normally.
  stop_.store(false);
  running_.store(false, std::memory_order_release);
  loopThread_.store(std::thread::id(), std::memory_order_release);
  return ok;
}

bool EventBase::nothingToWaitFor() const {
  // Internal handlers are not counted in registeredEvents_, so the queue's own handler does not
  // keep loop() alive; functions still waiting in the queue are covered by the separate empty()
  // test.
  return registeredEvents_ == 0 && loopCallbacks_.empty() && queue_->empty();
}

void EventBase::terminateLoopSoon() {
  // The flag is set before the wake, so the pass that the wake ends finds it at the loop
  // condition.
  stop_.store(true);
  queue_->wake();
}

void EventBase::waitUntilRunning() {
  std::unique_lock<std::mutex> lock(runningMutex_);
  runningCv_.wait(lock, [this] { return running_.load(std::memory_order_acquire); });
}

bool EventBase::isInEventBaseThread() const noexcept {
  std::thread::id tid = loopThread_.load(std::memory_order_acquire);
  return tid == std::thread::id() || tid == std::this_thread::get_id();
}

void EventBase::runInEventBaseThread(Func fn) { runInEventBaseThreadAlwaysEnqueue(std::move(fn)); }

void EventBase::runInEventBaseThreadAlwaysEnqueue(Func fn) {
  if (!fn) {
    LOG(ERROR) << "EventBase " << this << ": Scheduling nullptr callbacks is not allowed";
    return;
  }
  queue_->put(std::move(fn));
}

void EventBase::runInEventBaseThreadAndWait(Func fn) {
  if (!fn) {
    LOG(ERROR) << "EventBase " << this << ": Scheduling nullptr callbacks is not allowed";
    return;
  }
  // Queueing and waiting on the loop thread would deadlock, as that thread is the one that has to
  // run the function.
  if (isInEventBaseThread()) {
    runLogged(fn, "function");
    return;
  }
  Baton done;
  // The baton is posted by the deleter of `post` when the closure is destroyed, so the caller
  // wakes whether the function ran or was dropped. Moving the closure leaves a null pointer behind
  // and does not post early.
  queue_->put([fn = std::move(fn), post = std::unique_ptr<Baton, PostBaton>(&done)]() mutable {
    fn();
  });
  done.wait();
}

void EventBase::add(Func fn) { runInEventBaseThread(std::move(fn)); }

void EventBase::runInLoop(LoopCallback* callback, bool thisIteration,
                          std::shared_ptr<RequestContext> context) {
  DCHECK(isInEventBaseThread());
  // A linked hook must not be pushed again, so rescheduling moves the callback to its new place.
  // This also clears the old context, hence the new one is stored afterwards.
  callback->cancelLoopCallback();
  callback->context_ = std::move(context);
  // runOnceCallbacks_ is set only while runLoopCallbacks runs. With A and B listed, if A schedules
  // C for this iteration the running list becomes B, C; without the flag C waits in
  // loopCallbacks_.
  if (thisIteration && runOnceCallbacks_ != nullptr) {
    runOnceCallbacks_->push_back(*callback);
  } else {
    loopCallbacks_.push_back(*callback);
  }
}

void EventBase::runInLoop(LoopCallback* callback, bool thisIteration) {
  runInLoop(callback, thisIteration, detail::captureRequestContext());
}

void EventBase::runInLoop(Func fn, bool thisIteration) {
  runInLoop(new FunctionLoopCallback(std::move(fn)), thisIteration,
            detail::captureRequestContext());
}

bool EventBase::runLoopCallbacks() {
  if (loopCallbacks_.empty()) {
    return false;
  }
  LoopCallbackList current;
  // Taking the whole list bounds the round: a callback that reschedules itself goes to the fresh
  // list, so libevent is polled before it runs again.
  current.swap(loopCallbacks_);
  LoopCallbackList* outer = runOnceCallbacks_;
  runOnceCallbacks_ = &current;
  while (!current.empty()) {
    LoopCallback& callback = current.front();
    // Unlinked before running, since the callback may reschedule or delete itself; its context is
    // moved to a local for the same reason.
    current.pop_front();
    std::shared_ptr<RequestContext> context = std::move(callback.context_);
    detail::RequestContextScope scope(context);
    callback.runLoopCallback();
  }
  runOnceCallbacks_ = outer;
  return true;
}

void EventBase::runOnDestruction(OnDestructionCallback& callback) {
  std::lock_guard<std::mutex> lock(onDestructionMutex_);
  CHECK(!callback.hook_.is_linked()) << "OnDestructionCallback registered twice";
  onDestructionCallbacks_.push_back(callback);
  callback.eventBase_.store(this, std::memory_order_release);
}

void EventBase::runOnDestruction(Func fn) {
  runOnDestruction(*new FunctionOnDestructionCallback(std::move(fn)));
}

void EventBase::runDestructionCallbacks() {
  while (true) {
    OnDestructionCallback* callback;
    {
      std::lock_guard<std::mutex> lock(onDestructionMutex_);
      if (onDestructionCallbacks_.empty()) {
        return;
      }
      callback = &onDestructionCallbacks_.front();
      onDestructionCallbacks_.pop_front();
      callback->eventBase_.store(nullptr, std::memory_order_release);
    }
    // Called without the lock, so the callback may register or cancel others. Newly registered
    // ones are picked up by this same loop.
    callback->onEventBaseDestruction();
  }
}

HHWheelTimer& EventBase::timer() {
  DCHECK(isInEventBaseThread());
  CHECK(!timerGone_) << "EventBase " << this << ": timer() used after its destruction began";
  if (!wheelTimer_) {
    wheelTimer_ = std::make_unique<HHWheelTimer>(this, options_.timerTickInterval);
  }
  return *wheelTimer_;
}

void EventBase::runAfterDelay(Func fn, std::chrono::milliseconds delay) {
  // Tested first because timer() aborts once the wheel is gone.
  if (timerGone_) {
    return;  // the event base is going away: `fn` is dropped unrun
  }
  timer().scheduleTimeoutFn(std::move(fn), delay);
}

void EventBase::scheduleAtTime(Func fn, std::chrono::steady_clock::time_point when) {
  // The cast truncates toward zero: 1.9 ms ahead gives 1 ms, and a time 1.9 ms past gives -1 ms.
  auto delay =
      std::chrono::duration_cast<std::chrono::milliseconds>(when - std::chrono::steady_clock::now());
  runAfterDelay(std::move(fn), delay);
}

const char* EventBase::getLibeventMethod() const noexcept { return event_base_get_method(base_); }

bool EventBase::isNotificationQueueEmpty() const noexcept { return queue_->empty(); }

bool EventBase::keepAliveAcquire() noexcept {
  keepAliveCount_.fetch_add(1, std::memory_order_relaxed);
  return true;
}

void EventBase::keepAliveRelease() noexcept {
  // The last release must not touch the event base after the destructor
  // may have seen the count reach zero: both sides hold the mutex.
  std::lock_guard<std::mutex> lock(keepAliveMutex_);
  // fetch_sub returns the earlier value, so 1 means this was the last keep-alive.
  if (keepAliveCount_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    keepAliveCv_.notify_all();
  }
}

}  // namespace corval
