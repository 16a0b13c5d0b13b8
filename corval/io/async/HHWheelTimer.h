#pragma once

// HHWheelTimerBase: many one-shot timeouts on one event base, driven by a
// single AsyncTimeout armed for the earliest deadline.
//
// Deadlines have millisecond resolution. Callbacks whose deadlines have
// passed run in deadline order, and callbacks with the same deadline in the
// order they were scheduled. Scheduling a scheduled callback again moves it
// (the earlier schedule is cancelled silently); cancelling, or destroying
// the callback, unschedules it. When the timer itself goes away (or on
// cancelAll) every scheduled callback is told through callbackCanceled,
// which by default runs timeoutExpired.
//
// The timer and its callbacks are used on the event base's thread only. The
// timer must be destroyed before its event base (the event base's own timer
// is).

#include <boost/intrusive/set.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "corval/Function.h"
#include "corval/io/async/AsyncTimeout.h"

namespace corval {

class EventBase;

class HHWheelTimerBase {
 public:
  using Duration = std::chrono::milliseconds;
  using Clock = std::chrono::steady_clock;

  // INTERNAL timers do not keep EventBase::loop() running.
  enum class InternalEnum { INTERNAL, NORMAL };

  class Callback {
   public:
    Callback() = default;
    // Unschedules the callback.
    virtual ~Callback();

    Callback(const Callback&) = delete;
    Callback& operator=(const Callback&) = delete;

    // The deadline has passed. The callback is no longer scheduled and may
    // schedule itself again or be destroyed from here.
    virtual void timeoutExpired() noexcept = 0;
    // The timer dropped the callback (cancelAll or the timer's destruction).
    virtual void callbackCanceled() noexcept { timeoutExpired(); }

    // Unschedules the callback if it is scheduled; neither hook runs.
    void cancelTimeout() noexcept {
      if (isScheduled()) {
        cancelTimeoutImpl();
      }
    }
    // As cancelTimeout; requires the callback to be scheduled.
    void cancelTimeoutImpl() noexcept;

    // Scheduled means linked to a timer.
    bool isScheduled() const noexcept { return wheel_ != nullptr; }

    // Time left until the deadline, zero when due or not scheduled.
    Duration getTimeRemaining() const;

   private:
    friend class HHWheelTimerBase;
    using Hook = boost::intrusive::set_member_hook<
        boost::intrusive::link_mode<boost::intrusive::auto_unlink>>;

    Hook hook_;
    HHWheelTimerBase* wheel_ = nullptr;
    Clock::time_point expiration_{};
    uint64_t sequence_ = 0;
  };

  // `timeoutManager`: the event base whose loop drives the timer. The tick
  // interval is recorded for callers; deadlines are kept to the millisecond.
  // `defaultTimeout` serves scheduleTimeout without a time (-1: none).
  explicit HHWheelTimerBase(EventBase* timeoutManager, Duration intervalDuration = Duration(10),
                            InternalEnum internal = InternalEnum::NORMAL,
                            Duration defaultTimeout = Duration(-1));
  // Tells every scheduled callback through callbackCanceled.
  ~HHWheelTimerBase();

  HHWheelTimerBase(const HHWheelTimerBase&) = delete;
  HHWheelTimerBase& operator=(const HHWheelTimerBase&) = delete;

  // Runs `callback` once after `timeout` (negative counts as 0), cancelling
  // an earlier schedule of it. Ignored while the timer is being destroyed.
  void scheduleTimeout(Callback* callback, Duration timeout);
  // With the default timeout, which must have been set.
  void scheduleTimeout(Callback* callback);

  // Runs `fn` once after `timeout`. If the timer drops it unrun, `fn` is
  // destroyed without being called.
  void scheduleTimeoutFn(Function<void()> fn, Duration timeout);

  // Unschedules every callback, telling each through callbackCanceled;
  // returns how many there were.
  std::size_t cancelAll();

  std::size_t count() const noexcept { return count_; }
  Duration getTickInterval() const noexcept { return interval_; }
  Duration getDefaultTimeout() const noexcept { return defaultTimeout_; }
  void setDefaultTimeout(Duration timeout) noexcept { defaultTimeout_ = timeout; }
  EventBase* getEventBase() const noexcept { return eventBase_; }

 private:
  struct ByDeadline {
    bool operator()(const Callback& a, const Callback& b) const noexcept {
      return a.expiration_ != b.expiration_ ? a.expiration_ < b.expiration_
                                            : a.sequence_ < b.sequence_;
    }
  };
  using Schedule = boost::intrusive::set<
      Callback, boost::intrusive::member_hook<Callback, Callback::Hook, &Callback::hook_>,
      boost::intrusive::compare<ByDeadline>, boost::intrusive::constant_time_size<false>>;

  class Driver : public AsyncTimeout {
   public:
    Driver(HHWheelTimerBase& timer, EventBase* eventBase)
        : AsyncTimeout(eventBase), timer_(timer) {}
    void timeoutExpired() noexcept override { timer_.runDue(); }

   private:
    HHWheelTimerBase& timer_;
  };

  friend class Callback;
  void unlinked() noexcept;
  void runDue();
  void armDriver();

  EventBase* eventBase_;
  Duration interval_;
  Duration defaultTimeout_;
  Driver driver_;
  Schedule schedule_;
  std::size_t count_ = 0;
  uint64_t nextSequence_ = 0;
  Clock::time_point armedFor_{};
  bool destroying_ = false;
};

using HHWheelTimer = HHWheelTimerBase;

}  // namespace corval
