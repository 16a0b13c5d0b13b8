/*
 * Keeps pending callbacks in an intrusive set sorted by deadline, then sequence number, and wakes
 * for the front entry through one driver timeout. scheduleTimeout links a callback and arms the
 * driver if the callback became the front; when the driver fires, runDue runs what is due and arms
 * it for the new front. Entries are unlinked before their hook runs, so a hook may reschedule or
 * delete its callback.
 */
#include "corval/io/async/HHWheelTimer.h"

#include <glog/logging.h>

#include <exception>

#include "corval/io/async/EventBase.h"

namespace corval {

namespace {

// Runs a Function once; deletes itself after running or when dropped.
class FunctionTimeout final : public HHWheelTimerBase::Callback {
 public:
  explicit FunctionTimeout(Function<void()> fn) : fn_(std::move(fn)) {}

  void timeoutExpired() noexcept override {
    try {
      fn_();
    } catch (const std::exception& ex) {
      LOG(ERROR) << "HHWheelTimer: timeout function threw: " << ex.what();
    } catch (...) {
      LOG(ERROR) << "HHWheelTimer: timeout function threw a non-standard exception";
    }
    delete this;
  }

  void callbackCanceled() noexcept override { delete this; }

 private:
  Function<void()> fn_;
};

}  // namespace

HHWheelTimerBase::Callback::~Callback() { cancelTimeout(); }

void HHWheelTimerBase::Callback::cancelTimeoutImpl() noexcept {
  HHWheelTimerBase* wheel = wheel_;
  // The hook unlinks itself without going through the set, so the set cannot track its size;
  // unlinked() adjusts count_ instead.
  hook_.unlink();
  wheel_ = nullptr;
  wheel->unlinked();
}

HHWheelTimerBase::Duration HHWheelTimerBase::Callback::getTimeRemaining() const {
  if (!isScheduled()) {
    return Duration(0);
  }
  auto left = expiration_ - Clock::now();
  if (left.count() <= 0) {
    return Duration(0);
  }
  // Rounded up so that a pending callback does not report zero: 0.2 ms left gives 1 ms.
  return std::chrono::ceil<Duration>(left);
}

HHWheelTimerBase::HHWheelTimerBase(EventBase* timeoutManager, Duration intervalDuration,
                                   InternalEnum internal, Duration defaultTimeout)
    : eventBase_(timeoutManager),
      interval_(intervalDuration),
      defaultTimeout_(defaultTimeout),
      driver_(*this, timeoutManager) {
  driver_.setInternal(internal == InternalEnum::INTERNAL);
}

HHWheelTimerBase::~HHWheelTimerBase() {
  // Set before cancelAll so that a hook which schedules again is ignored and leaves nothing linked
  // to a dead timer.
  destroying_ = true;
  cancelAll();
  driver_.cancelTimeout();
}

void HHWheelTimerBase::scheduleTimeout(Callback* callback, Duration timeout) {
  DCHECK(eventBase_->isInEventBaseThread());
  // Must come before the writes below: expiration_ and sequence_ are the set's sort keys and may
  // not change while the callback is linked.
  callback->cancelTimeout();
  if (destroying_) {
    return;
  }
  if (timeout.count() < 0) {
    timeout = Duration(0);
  }
  callback->expiration_ = Clock::now() + timeout;
  callback->sequence_ = nextSequence_++;
  callback->wheel_ = this;
  schedule_.insert(*callback);
  ++count_;
  if (&*schedule_.begin() == callback) {
    armDriver();
  }
}

void HHWheelTimerBase::scheduleTimeout(Callback* callback) {
  CHECK(defaultTimeout_.count() >= 0) << "HHWheelTimer has no default timeout";
  scheduleTimeout(callback, defaultTimeout_);
}

void HHWheelTimerBase::scheduleTimeoutFn(Function<void()> fn, Duration timeout) {
  if (destroying_) {
    return;
  }
  scheduleTimeout(new FunctionTimeout(std::move(fn)), timeout);
}

std::size_t HHWheelTimerBase::cancelAll() {
  // Callbacks scheduled by callbackCanceled hooks get a sequence number from
  // here on and are left alone.
  uint64_t endSequence = nextSequence_;
  std::size_t canceled = 0;
  auto it = schedule_.begin();
  while (it != schedule_.end()) {
    // Skip rather than stop: an entry added by a hook may have an earlier deadline than older ones
    // and sit in front of them.
    if (it->sequence_ >= endSequence) {
      ++it;
      continue;
    }
    Callback& callback = *it;
    callback.cancelTimeoutImpl();
    ++canceled;
    callback.callbackCanceled();
    // The hook may have changed the schedule in any way.
    it = schedule_.begin();
  }
  return canceled;
}

void HHWheelTimerBase::unlinked() noexcept {
  --count_;
  if (count_ == 0) {
    driver_.cancelTimeout();
  }
}

void HHWheelTimerBase::runDue() {
  const Clock::time_point now = Clock::now();
  // Fixed up front, so a callback that reschedules itself with zero delay waits for the next pass
  // instead of looping here.
  const uint64_t endSequence = nextSequence_;
  while (!schedule_.empty()) {
    Callback& callback = *schedule_.begin();
    // Ordered by (deadline, sequence): once the first one is not due, or was
    // scheduled during this pass, nothing behind it may run in this pass.
    if (callback.expiration_ > now || callback.sequence_ >= endSequence) {
      break;
    }
    callback.cancelTimeoutImpl();
    callback.timeoutExpired();
  }
  if (!schedule_.empty()) {
    armDriver();
  }
}

void HHWheelTimerBase::armDriver() {
  Clock::time_point deadline = schedule_.begin()->expiration_;
  // Waking too early costs one empty pass: if the entry armed for was cancelled, runDue finds
  // nothing due and arms again for the real front.
  if (driver_.isScheduled() && armedFor_ <= deadline) {
    return;
  }
  auto delay = std::chrono::ceil<Duration>(deadline - Clock::now());
  driver_.scheduleTimeout(delay.count() < 0 ? Duration(0) : delay);
  armedFor_ = deadline;
}

}  // namespace corval
