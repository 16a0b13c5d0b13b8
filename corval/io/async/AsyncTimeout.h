#pragma once

// AsyncTimeout: a one-shot timer on an event base. timeoutExpired runs on the
// loop thread once the time given to scheduleTimeout has passed, unless the
// timeout was cancelled or rescheduled first.
//
// Used on the event base's thread only. It must be cancelled (or destroyed,
// which cancels it) before its event base is destroyed.

#include <event2/event.h>
#include <event2/event_struct.h>

#include <chrono>
#include <cstdint>

namespace corval {

class EventBase;

class AsyncTimeout {
 public:
  explicit AsyncTimeout(EventBase* eventBase = nullptr);
  virtual ~AsyncTimeout();

  AsyncTimeout(const AsyncTimeout&) = delete;
  AsyncTimeout& operator=(const AsyncTimeout&) = delete;

  virtual void timeoutExpired() noexcept = 0;

  // Fires once after `timeout` (0: in the next loop pass), replacing an
  // earlier schedule. Returns false when the event base refused it.
  bool scheduleTimeout(std::chrono::milliseconds timeout);
  bool scheduleTimeout(uint32_t milliseconds) {
    return scheduleTimeout(std::chrono::milliseconds(milliseconds));
  }
  void cancelTimeout();
  bool isScheduled() const noexcept { return scheduled_; }

  // Moves an unscheduled timeout to another event base, or off any.
  void attachEventBase(EventBase* eventBase);
  void detachEventBase();
  EventBase* getEventBase() const noexcept { return eventBase_; }

  // An internal timeout does not keep EventBase::loop() running.
  void setInternal(bool internal);

 private:
  static void libeventCallback(evutil_socket_t fd, short events, void* arg);

  struct event event_ {};
  EventBase* eventBase_ = nullptr;
  bool scheduled_ = false;
  bool internal_ = false;
};

}  // namespace corval
