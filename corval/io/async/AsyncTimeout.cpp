/*
 * Wraps a libevent timer and keeps the event base's count of registered events in step with it. A
 * successful schedule of a non-internal timeout adds one to the count; cancelling or firing takes
 * it away again, and scheduled_ keeps that from happening twice.
 */
#include "corval/io/async/AsyncTimeout.h"

#include <glog/logging.h>

#include "corval/io/async/EventBase.h"

namespace corval {

AsyncTimeout::AsyncTimeout(EventBase* eventBase) : eventBase_(eventBase) {}

AsyncTimeout::~AsyncTimeout() { cancelTimeout(); }

bool AsyncTimeout::scheduleTimeout(std::chrono::milliseconds timeout) {
  CHECK(eventBase_ != nullptr) << "AsyncTimeout scheduled without an event base";
  DCHECK(eventBase_->isInEventBaseThread());
  // libevent forbids evtimer_assign on a pending event, so an earlier schedule is removed first.
  cancelTimeout();
  if (timeout.count() < 0) {
    timeout = std::chrono::milliseconds(0);
  }
  evtimer_assign(&event_, eventBase_->getLibeventBase(), &AsyncTimeout::libeventCallback, this);
  timeval tv;
  // For example, 1500 ms becomes 1 s and 500000 us.
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  if (evtimer_add(&event_, &tv) != 0) {
    LOG(ERROR) << "EventBase: failed to schedule a timeout";
    return false;
  }
  scheduled_ = true;
  if (!internal_) {
    eventBase_->incrementRegisteredEvents();
  }
  return true;
}

void AsyncTimeout::cancelTimeout() {
  if (!scheduled_) {
    return;
  }
  DCHECK(eventBase_->isInEventBaseThread());
  evtimer_del(&event_);
  scheduled_ = false;
  if (!internal_) {
    eventBase_->decrementRegisteredEvents();
  }
}

void AsyncTimeout::attachEventBase(EventBase* eventBase) {
  CHECK(!scheduled_) << "AsyncTimeout attached while scheduled";
  eventBase_ = eventBase;
}

void AsyncTimeout::detachEventBase() {
  cancelTimeout();
  eventBase_ = nullptr;
}

void AsyncTimeout::setInternal(bool internal) {
  // Changing internal_ between schedule and cancel would leave the registered-event count
  // unbalanced.
  CHECK(!scheduled_) << "AsyncTimeout kind changed while scheduled";
  internal_ = internal;
}

void AsyncTimeout::libeventCallback(evutil_socket_t /*fd*/, short /*events*/, void* arg) {
  auto* timeout = static_cast<AsyncTimeout*>(arg);
  // Cleared before timeoutExpired so that the callback can schedule again; nothing here touches
  // the object after that call.
  timeout->scheduled_ = false;
  if (!timeout->internal_) {
    timeout->eventBase_->decrementRegisteredEvents();
  }
  timeout->timeoutExpired();
}

}  // namespace corval
