/*
 * Drives EventBase through its ways of taking work (functions from other threads, loop callbacks,
 * timers and destruction callbacks) and checks what runs, in which order and on which thread. Most
 * single-threaded tests queue work first and then call loop() or loopOnce() themselves, so nothing
 * runs before that call. The ScopedEventBaseThread tests have a live loop elsewhere and need
 * runInEventBaseThreadAndWait, a Baton or a join before they read results. Teardown tests keep
 * their logs and tokens outside the scope of the EventBase, and use shared_ptr counts to prove
 * that dropped work also released its captures.
 */
#include "corval/io/async/EventBase.h"

#include <event2/event.h>
#include <glog/logging.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "corval/io/async/EventBaseLocal.h"
#include "corval/io/async/EventBaseManager.h"
#include "corval/io/async/Request.h"
#include "corval/io/async/ScopedEventBaseThread.h"
#include "corval/synchronization/Baton.h"
#include "corval/system/ThreadName.h"

namespace corval {
namespace {

using namespace std::chrono_literals;

// Collects the text of ERROR logs while it lives.
class ErrorLogCapture : public google::LogSink {
 public:
  // glog keeps the raw pointer, so the destructor has to remove the sink before the object's
  // memory goes away.
  ErrorLogCapture() { google::AddLogSink(this); }
  ~ErrorLogCapture() override { google::RemoveLogSink(this); }

  void send(google::LogSeverity severity, const char* /*fullFilename*/, const char* /*baseFilename*/,
            int /*line*/, const struct ::tm* /*tm*/, const char* message,
            size_t messageLen) override {
    if (severity == google::GLOG_ERROR) {
      std::lock_guard<std::mutex> lock(mutex_);
      // The text comes with a length and is valid only during the call, so it is copied here.
      messages_.emplace_back(message, messageLen);
    }
  }

  std::vector<std::string> messages() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> messages_;
};

TEST(EventBaseTest, UsesTheEpollBackEnd) {
  EventBase evb;
  EXPECT_STREQ("epoll", evb.getLibeventMethod());
}

TEST(EventBaseTest, LoopReturnsWhenNothingIsLeft) {
  EventBase evb;
  // With nothing registered, loop() returns true instead of blocking for events.
  EXPECT_TRUE(evb.loop());
  int ran = 0;
  evb.runInEventBaseThread([&] { ++ran; });
  evb.runInLoop([&] { ++ran; });
  EXPECT_TRUE(evb.loop());
  EXPECT_EQ(2, ran);
}

TEST(EventBaseTest, NullFunctionIsRefusedWithLog) {
  EventBase evb;
  ErrorLogCapture capture;
  // An empty Function and a plain nullptr go through different entry points; each must log one
  // error and leave the queue empty.
  evb.runInEventBaseThread(Function<void()>());
  evb.runInEventBaseThreadAlwaysEnqueue(nullptr);
  EXPECT_TRUE(evb.isNotificationQueueEmpty());
  auto messages = capture.messages();
  ASSERT_EQ(2u, messages.size());
  std::ostringstream expected;
  expected << "EventBase " << &evb << ": Scheduling nullptr callbacks is not allowed";
  EXPECT_EQ(expected.str(), messages[0]);
}

TEST(EventBaseTest, EnqueueFromTheLoopThreadRunsInALaterPass) {
  EventBase evb;
  std::vector<int> order;
  // Both nested functions wait for a later pass although they are scheduled from the loop thread.
  // The first pass gives 1, 2, because 2 was queued before the nested work existed; loop() then
  // adds 3 and 4 in the order they were scheduled.
  evb.runInEventBaseThread([&] {
    evb.runInEventBaseThreadAlwaysEnqueue([&] { order.push_back(3); });
    evb.runInEventBaseThread([&] { order.push_back(4); });
    order.push_back(1);
  });
  evb.runInEventBaseThread([&] { order.push_back(2); });
  evb.loopOnce(EVLOOP_NONBLOCK);
  EXPECT_EQ((std::vector<int>{1, 2}), order);
  evb.loop();
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), order);
}

TEST(EventBaseTest, ManyThreadsHandOverWorkWithoutLossInOrder) {
  ScopedEventBaseThread thread("EvbManyThreads");
  EventBase* evb = thread.getEventBase();
  constexpr int kThreads = 8;
  constexpr int kPerThread = 5000;
  // Touched only on the loop thread: a race would show under TSan.
  std::vector<int> lastSeen(kThreads, -1);
  int total = 0;
  bool inOrder = true;
  std::atomic<bool> wrongThread{false};

  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        auto fn = [&, t, i] {
          if (!evb->inRunningEventBaseThread()) {
            wrongThread = true;
          }
          // Functions of one producer must arrive as 0, 1, 2 and so on. Starting lastSeen at -1
          // makes the first one fit the same test, as -1 == 0 - 1. Nothing is asserted about the
          // order between producers.
          inOrder = inOrder && lastSeen[t] == i - 1;
          lastSeen[t] = i;
          ++total;
        };
        // Alternating the two entry points checks that they keep their order relative to each
        // other, not just each on its own.
        if (i % 2 == 0) {
          evb->runInEventBaseThread(std::move(fn));
        } else {
          evb->add(std::move(fn));
        }
      }
    });
  }
  // Joining first means all 8 * 5000 = 40000 functions are queued before the final one below,
  // which therefore sees the complete total.
  for (auto& p : producers) {
    p.join();
  }
  int seen = 0;
  bool ordered = false;
  // The plain counters belong to the loop thread, so they are copied out there; waiting makes the
  // copies readable here without a lock.
  evb->runInEventBaseThreadAndWait([&] {
    seen = total;
    ordered = inOrder;
  });
  EXPECT_EQ(kThreads * kPerThread, seen);
  EXPECT_TRUE(ordered);
  EXPECT_FALSE(wrongThread.load());
}

TEST(EventBaseTest, LoopCallbacksRunInOrderAndThisIterationJoinsThePass) {
  EventBase evb;
  std::vector<std::string> order;
  evb.runInLoop([&] {
    order.push_back("a");
    evb.runInLoop([&] { order.push_back("next"); });
    // Passing true adds the callback to the pass in progress, behind "b", which was already
    // waiting. "next" was scheduled earlier but without the flag, so it comes one pass later.
    evb.runInLoop([&] { order.push_back("this"); }, true);
  });
  evb.runInLoop([&] { order.push_back("b"); });
  evb.loopOnce(EVLOOP_NONBLOCK);
  EXPECT_EQ((std::vector<std::string>{"a", "b", "this"}), order);
  evb.loopOnce(EVLOOP_NONBLOCK);
  EXPECT_EQ((std::vector<std::string>{"a", "b", "this", "next"}), order);
}

TEST(EventBaseTest, LoopCallbacksRunWithTheRequestContextOfTheirScheduling) {
  EventBase evb;
  auto scheduled = std::make_shared<RequestContext>();
  auto explicitContext = std::make_shared<RequestContext>();
  RequestContext* seenByFunction = nullptr;
  RequestContext* seenByCallback = nullptr;
  struct Recording : EventBase::LoopCallback {
    void runLoopCallback() noexcept override { *seen = RequestContext::tryGet(); }
    RequestContext** seen = nullptr;
  } callback;
  callback.seen = &seenByCallback;
  {
    RequestContextScopeGuard guard(scheduled);
    // The context current at scheduling is stored with the function. The guard has ended by the
    // time the loop runs, so seeing the scheduled context proves that it was stored and not looked
    // up late.
    evb.runInLoop([&] { seenByFunction = RequestContext::tryGet(); });
  }
  // No context is current here, so what the callback sees can only come from the explicit
  // argument.
  evb.runInLoop(&callback, false, explicitContext);
  EXPECT_EQ(nullptr, RequestContext::tryGet());
  evb.loop();
  EXPECT_EQ(scheduled.get(), seenByFunction);
  EXPECT_EQ(explicitContext.get(), seenByCallback);
  EXPECT_EQ(nullptr, RequestContext::tryGet());
  // Cancelling releases the stored context.
  evb.runInLoop(&callback, false, explicitContext);
  // One reference is the local variable and the other is stored with the scheduled callback;
  // cancelling must drop the second.
  EXPECT_EQ(2, explicitContext.use_count());
  callback.cancelLoopCallback();
  EXPECT_EQ(1, explicitContext.use_count());
}

struct CountingLoopCallback : EventBase::LoopCallback {
  void runLoopCallback() noexcept override { ++runs; }
  int runs = 0;
};

TEST(EventBaseTest, LoopCallbackCancelRescheduleAndDestruction) {
  EventBase evb;
  CountingLoopCallback once;
  evb.runInLoop(&once);
  evb.runInLoop(&once);  // rescheduling does not duplicate it
  EXPECT_TRUE(once.isLoopCallbackScheduled());

  CountingLoopCallback canceled;
  evb.runInLoop(&canceled);
  canceled.cancelLoopCallback();
  EXPECT_FALSE(canceled.isLoopCallbackScheduled());

  {
    CountingLoopCallback destroyed;
    // The callback dies while scheduled. Its destruction has to take it off the list, or loop()
    // below would reach a dead stack object.
    evb.runInLoop(&destroyed);
  }
  evb.loop();
  EXPECT_EQ(1, once.runs);
  EXPECT_EQ(0, canceled.runs);
  EXPECT_FALSE(once.isLoopCallbackScheduled());
}

// Overrides callbackCanceled so that the log tells a cancellation by the timer from an expiry; the
// default would end up in timeoutExpired.
struct RecordingTimeout : HHWheelTimer::Callback {
  RecordingTimeout(std::vector<std::string>& log, std::string name)
      : log_(log), name_(std::move(name)) {}
  void timeoutExpired() noexcept override { log_.push_back(name_); }
  void callbackCanceled() noexcept override { log_.push_back(name_ + " canceled"); }
  std::vector<std::string>& log_;
  std::string name_;
};

TEST(EventBaseTest, TimersFireInDeadlineOrderAndHonourCancelAndReschedule) {
  EventBase evb;
  std::vector<std::string> log;
  RecordingTimeout t30(log, "30"), t10a(log, "10a"), t10b(log, "10b"), t20(log, "20");
  RecordingTimeout moved(log, "moved"), canceled(log, "canceled");
  HHWheelTimer& timer = evb.timer();
  timer.scheduleTimeout(&t30, 30ms);
  timer.scheduleTimeout(&t10a, 10ms);
  timer.scheduleTimeout(&t10b, 10ms);
  timer.scheduleTimeout(&t20, 20ms);
  timer.scheduleTimeout(&moved, 5ms);
  // Rescheduling replaces the old deadline: "moved" counts once in the 6 below and fires at 25 ms,
  // between "20" and "30", not at 5 ms.
  timer.scheduleTimeout(&moved, 25ms);
  timer.scheduleTimeout(&canceled, 15ms);
  EXPECT_EQ(6u, timer.count());
  // An explicit cancelTimeout doesn't call callbackCanceled, which is why the final log has no
  // "canceled canceled" entry.
  canceled.cancelTimeout();
  EXPECT_FALSE(canceled.isScheduled());
  {
    RecordingTimeout destroyed(log, "destroyed");
    // This would be the first to fire, but leaving the scope unschedules it, and the count is back
    // to the 5 timers that remain.
    timer.scheduleTimeout(&destroyed, 1ms);
  }
  EXPECT_EQ(5u, timer.count());
  evb.loop();
  EXPECT_EQ((std::vector<std::string>{"10a", "10b", "20", "moved", "30"}), log);
  EXPECT_EQ(0u, timer.count());
}

TEST(EventBaseTest, ScheduledFunctionsRunInDeadlineOrder) {
  EventBase evb;
  std::vector<int> order;
  auto now = std::chrono::steady_clock::now();
  evb.scheduleAtTime([&] { order.push_back(3); }, now + 30ms);
  // A time already past is accepted; the function still waits for the loop and runs first.
  evb.scheduleAtTime([&] { order.push_back(1); }, now - 5ms);
  evb.runAfterDelay([&] { order.push_back(2); }, 10ms);
  evb.loop();
  EXPECT_EQ((std::vector<int>{1, 2, 3}), order);
}

TEST(EventBaseTest, TimerCallbackCanRescheduleItself) {
  EventBase evb;
  struct Repeating : HHWheelTimer::Callback {
    void timeoutExpired() noexcept override {
      // Runs three times: once for the 0 ms timeout and twice for the 1 ms ones. The third run
      // schedules nothing, which lets loop() return.
      if (++fired < 3) {
        timer->scheduleTimeout(this, std::chrono::milliseconds(1));
      }
    }
    HHWheelTimer* timer = nullptr;
    int fired = 0;
  } repeating;
  repeating.timer = &evb.timer();
  evb.timer().scheduleTimeout(&repeating, 0ms);
  evb.loop();
  EXPECT_EQ(3, repeating.fired);
}

TEST(EventBaseTest, DestructionRunsCallbacksThenLoopCallbacksThenDropsQueuedWork) {
  std::vector<std::string> order;
  auto token = std::make_shared<int>(0);
  std::vector<std::string> timerLog;
  // Declared outside the EventBase scope, so that the cancellation made by the destruction can be
  // checked afterwards.
  RecordingTimeout pendingTimer(timerLog, "timer");
  {
    EventBase evb;
    evb.runOnDestruction([&] {
      order.push_back("destruction 1");
      evb.runInLoop([&] { order.push_back("loop callback from destruction"); });
      // Queued work is destroyed without running, even when a destruction callback adds it. The
      // copied token shows that its captures are released too.
      evb.runInEventBaseThread([&, token] { order.push_back("queued from destruction"); });
    });
    evb.runOnDestruction([&] { order.push_back("destruction 2"); });
    evb.runInLoop([&] { order.push_back("loop callback"); });
    evb.runInEventBaseThread([&, token] { order.push_back("queued"); });
    evb.scheduleAtTime([&, token] { order.push_back("scheduled"); },
                       std::chrono::steady_clock::now() + 1h);
    evb.timer().scheduleTimeout(&pendingTimer, 1h);
    EXPECT_GT(token.use_count(), 1);
  }
  // "loop callback" was scheduled before the destruction began, so it precedes the one that
  // "destruction 1" adds. Neither "queued" entry nor "scheduled" appears.
  EXPECT_EQ((std::vector<std::string>{"destruction 1", "destruction 2", "loop callback",
                                      "loop callback from destruction"}),
            order);
  EXPECT_EQ(1, token.use_count());
  EXPECT_EQ((std::vector<std::string>{"timer canceled"}), timerLog);
  EXPECT_FALSE(pendingTimer.isScheduled());
}

TEST(EventBaseTest, TimerHooksDuringDestructionCannotScheduleMore) {
  std::vector<std::string> order;
  struct Rescheduling : HHWheelTimer::Callback {
    void timeoutExpired() noexcept override {
      // The default callbackCanceled lands here during destruction.
      evb->timer().scheduleTimeout(this, std::chrono::milliseconds(1));
      // Both timer requests made at this stage have no effect, while the loop callback below is
      // still accepted and run; hence the single entry in the final log.
      evb->runAfterDelay([this] { order->push_back("delayed"); }, std::chrono::milliseconds(1));
      evb->runInLoop([this] { order->push_back("loop callback"); });
    }
    EventBase* evb = nullptr;
    std::vector<std::string>* order = nullptr;
  } rescheduling;
  {
    EventBase evb;
    rescheduling.evb = &evb;
    rescheduling.order = &order;
    evb.timer().scheduleTimeout(&rescheduling, std::chrono::hours(1));
  }
  EXPECT_FALSE(rescheduling.isScheduled());
  EXPECT_EQ((std::vector<std::string>{"loop callback"}), order);
}

struct RecordingDestructionCallback : EventBase::OnDestructionCallback {
  void onEventBaseDestruction() noexcept override { ++runs; }
  int runs = 0;
};

TEST(EventBaseTest, DestructionCallbackCancel) {
  RecordingDestructionCallback kept, canceled;
  {
    EventBase evb;
    evb.runOnDestruction(kept);
    evb.runOnDestruction(canceled);
    // cancel() returns true only if it removed a registration. A second call returns false, and so
    // does a call after the callback has run, as checked for kept at the end.
    EXPECT_TRUE(canceled.cancel());
    EXPECT_FALSE(canceled.cancel());
  }
  EXPECT_EQ(1, kept.runs);
  EXPECT_EQ(0, canceled.runs);
  EXPECT_FALSE(kept.cancel());
}

TEST(EventBaseTest, LocalsAreOwnedByTheEventBase) {
  auto alive = std::make_shared<int>(7);
  EventBaseLocal<std::shared_ptr<int>> local;
  EventBaseLocal<int> other;
  {
    EventBase evb;
    EXPECT_EQ(nullptr, local.get(evb));
    local.emplace(evb, alive);
    EXPECT_EQ(7, **local.get(evb));
    EXPECT_EQ(nullptr, other.get(evb));
    EXPECT_EQ(5, other.try_emplace(evb, 5));
    // An existing value wins: the second call returns the stored 5 and ignores the 6.
    EXPECT_EQ(5, other.try_emplace(evb, 6));
    other.erase(evb);
    EXPECT_EQ(nullptr, other.get(evb));
    // One reference is the local variable, the other the copy stored for evb, which goes away when
    // evb is destroyed.
    EXPECT_EQ(2, alive.use_count());
  }
  EXPECT_EQ(1, alive.use_count());
}

TEST(EventBaseTest, ManagerRegistersPerThread) {
  EventBaseManager manager;
  EXPECT_EQ(nullptr, manager.getExistingEventBase());
  EventBase* mine = manager.getEventBase();
  EXPECT_EQ(mine, manager.getEventBase());
  EventBase* theirs = nullptr;
  std::thread([&] { theirs = manager.getEventBase(); }).join();
  EXPECT_NE(nullptr, theirs);
  // Only the pointer values are compared, since the thread that got theirs has already ended.
  EXPECT_NE(mine, theirs);

  EventBase external;
  manager.setEventBase(&external, false);
  EXPECT_EQ(&external, manager.getExistingEventBase());
  // The manager was declared first and outlives external, so its pointer is cleared before
  // external leaves scope.
  manager.clearEventBase();
  EXPECT_EQ(nullptr, manager.getExistingEventBase());
}

TEST(ScopedEventBaseThreadTest, RunsItsLoopOnANamedThread) {
  ScopedEventBaseThread thread("EvbNamed");
  EventBase* evb = thread.getEventBase();
  EXPECT_TRUE(evb->isRunning());
  EXPECT_FALSE(evb->isInEventBaseThread());
  EXPECT_EQ(thread.getThreadId(), evb->getLoopThreadId());
  std::string name;
  EventBase* registered = nullptr;
  // Waiting makes it fine to capture locals by reference and to read them right after the call.
  evb->runInEventBaseThreadAndWait([&] {
    name = getCurrentThreadName().value_or("");
    registered = EventBaseManager::get()->getExistingEventBase();
  });
  EXPECT_EQ("EvbNamed", name);
  EXPECT_EQ(evb, registered);
}

struct StepCounts {
  std::atomic<int> ran{0};
  std::atomic<int> dropped{0};
};

// Queues its successor each time it runs, so one step is always queued.
// A step destroyed without having run counts as dropped.
struct Step {
  Step(EventBase* evb, std::shared_ptr<StepCounts> counts) : evb(evb), counts(std::move(counts)) {}
  // Moving disarms the source, so however often a step is moved on its way through the queue, only
  // its last holder can count as dropped.
  Step(Step&& other) noexcept
      : evb(other.evb), counts(std::move(other.counts)), armed(std::exchange(other.armed, false)) {}
  Step& operator=(Step&&) = delete;
  ~Step() {
    if (armed && counts) {
      ++counts->dropped;
    }
  }
  void operator()() {
    // Disarmed before anything else, so that destroying the step after its run isn't counted as a
    // drop.
    armed = false;
    ++counts->ran;
    evb->runInEventBaseThread(Step(evb, counts));
  }
  EventBase* evb;
  std::shared_ptr<StepCounts> counts;
  bool armed = true;
};

TEST(ScopedEventBaseThreadTest, TeardownDropsQueuedWorkAndReleasesCaptures) {
  auto counts = std::make_shared<StepCounts>();
  auto token = std::make_shared<int>(0);
  std::thread::id destructionThread;
  std::thread::id loopThread;
  {
    ScopedEventBaseThread thread("EvbTeardown");
    EventBase* evb = thread.getEventBase();
    loopThread = thread.getThreadId();
    evb->runOnDestruction([&] { destructionThread = std::this_thread::get_id(); });
    evb->runInEventBaseThreadAndWait([evb, token] {
      // A function an hour away can't run in this test, so its token is released only if teardown
      // destroys scheduled functions as well.
      evb->runAfterDelay([token] {}, std::chrono::hours(1));
    });
    evb->runInEventBaseThread(Step(evb, counts));
    // Waits until the chain is well under way, so that teardown meets a busy loop. Each step
    // queues one successor, so exactly one is left to drop.
    while (counts->ran.load() < 100) {
      std::this_thread::yield();
    }
  }
  EXPECT_EQ(1, counts->dropped.load());
  EXPECT_EQ(1, counts.use_count());
  EXPECT_EQ(1, token.use_count());
  // Shows that the EventBase is destroyed on the loop's own thread, not on the one that destroys
  // the ScopedEventBaseThread.
  EXPECT_EQ(loopThread, destructionThread);
}

TEST(ScopedEventBaseThreadTest, LoopEndedByOthersKeepsRunningUntilTeardown) {
  ScopedEventBaseThread thread("EvbRestart");
  EventBase* evb = thread.getEventBase();
  // Ends the loop from inside. The next call would wait forever if the thread didn't start its
  // loop again.
  evb->runInEventBaseThreadAndWait([evb] { evb->terminateLoopSoon(); });
  int ran = 0;
  evb->runInEventBaseThreadAndWait([&] { ++ran; });
  EXPECT_EQ(1, ran);
}

TEST(ScopedEventBaseThreadTest, KeepAliveOutlivingTheLoopIsWaitedForAndItsWorkDropped) {
  auto token = std::make_shared<int>(0);
  std::atomic<bool> ran{false};
  auto thread = std::make_unique<ScopedEventBaseThread>("EvbKeepAlive");
  EventBase* evb = thread->getEventBase();
  Executor::KeepAlive<EventBase> keepAlive = getKeepAliveToken(evb);
  EXPECT_EQ(1u, evb->getKeepAliveCount());
  Baton destructionStarted;
  evb->runOnDestruction([&] { destructionStarted.post(); });

  // Keeps the EventBase alive into its destruction: the thread adds work only once destruction has
  // started, then gives up the token. Destruction has to wait for that reset, or the add would use
  // a dead object.
  std::thread holder([&, ka = std::move(keepAlive)]() mutable {
    destructionStarted.wait();
    ka->add([&ran, token] { ran = true; });
    ka.reset();
  });
  // Must come before the join, because holder waits for the Baton that only this destruction
  // posts.
  thread.reset();
  holder.join();
  EXPECT_FALSE(ran.load());
  EXPECT_EQ(1, token.use_count());
}

TEST(ScopedEventBaseThreadTest, KeepAliveWorkRunsWhileTheLoopLives) {
  ScopedEventBaseThread thread("EvbKeepAliveRun");
  Baton done;
  auto ka = getKeepAliveToken(thread.getEventBase());
  // The token is used up by the call and handed on to the function. Waiting on done keeps the
  // Baton and the loop alive until the function has run.
  std::move(ka).add([&](Executor::KeepAlive<EventBase>&&) { done.post(); });
  done.wait();
}

}  // namespace
}  // namespace corval
