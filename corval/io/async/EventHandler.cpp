/*
 * Ties one libevent event to a handler object and mirrors its pending state in registered_. That
 * flag keeps the event base's count of registered events balanced: arming adds one, and either
 * unregistering or a one-shot firing takes it back, with internal handlers left out. Binding
 * changes demand an unregistered handler, because libevent holds the old base and descriptor while
 * the event is pending.
 */
#include "corval/io/async/EventHandler.h"

#include <glog/logging.h>

#include "corval/io/async/EventBase.h"

namespace corval {

EventHandler::EventHandler(EventBase* eventBase, NetworkSocket fd)
    : eventBase_(eventBase), fd_(fd) {}

EventHandler::~EventHandler() { unregisterHandler(); }

bool EventHandler::registerHandler(uint16_t events) {
  CHECK(eventBase_ != nullptr) << "EventHandler registered without an event base";
  DCHECK(eventBase_->isInEventBaseThread());
  // event_assign must not be applied to a pending event, so an earlier registration is removed
  // first.
  unregisterHandler();
  short libeventFlags = static_cast<short>(events & (EV_READ | EV_WRITE | EV_PERSIST));
  event_assign(&event_, eventBase_->getLibeventBase(), fd_.data, libeventFlags,
               &EventHandler::libeventCallback, this);
  if (event_add(&event_, nullptr) != 0) {
    LOG(ERROR) << "EventBase: failed to register an event handler for fd " << fd_.data;
    return false;
  }
  events_ = events;
  registered_ = true;
  if (!internal_) {
    eventBase_->incrementRegisteredEvents();
  }
  return true;
}

void EventHandler::unregisterHandler() {
  if (!registered_) {
    return;
  }
  DCHECK(eventBase_->isInEventBaseThread());
  event_del(&event_);
  registered_ = false;
  if (!internal_) {
    eventBase_->decrementRegisteredEvents();
  }
}

void EventHandler::initHandler(EventBase* eventBase, NetworkSocket fd) {
  CHECK(!registered_) << "EventHandler re-initialised while registered";
  eventBase_ = eventBase;
  fd_ = fd;
}

void EventHandler::changeHandlerFD(NetworkSocket fd) {
  CHECK(!registered_) << "EventHandler descriptor changed while registered";
  fd_ = fd;
}

void EventHandler::attachEventBase(EventBase* eventBase) {
  CHECK(!registered_) << "EventHandler attached while registered";
  eventBase_ = eventBase;
}

void EventHandler::detachEventBase() {
  unregisterHandler();
  eventBase_ = nullptr;
}

void EventHandler::setInternal(bool internal) {
  // Switching the kind while registered would unbalance the count, with an increment never undone
  // or a decrement never matched.
  CHECK(!registered_) << "EventHandler kind changed while registered";
  internal_ = internal;
}

void EventHandler::libeventCallback(evutil_socket_t /*fd*/, short events, void* arg) {
  auto* handler = static_cast<EventHandler*>(arg);
  // A one-shot event is no longer pending once it has fired.
  if ((handler->events_ & PERSIST) == 0 && handler->registered_) {
    // Updated before handlerReady, which may register again or destroy the handler; clearing the
    // flag afterwards would lose the new registration or touch freed memory.
    handler->registered_ = false;
    if (!handler->internal_) {
      handler->eventBase_->decrementRegisteredEvents();
    }
  }
  handler->handlerReady(static_cast<uint16_t>(events & (EV_READ | EV_WRITE)));
}

}  // namespace corval
