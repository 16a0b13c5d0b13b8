#pragma once

// EventHandler: waits on the event base for a socket or descriptor to become
// readable or writable and then calls handlerReady.
//
// A handler is bound to one event base and one descriptor at a time
// (initHandler, changeHandlerFD, attachEventBase). registerHandler arms it
// for the given events; without PERSIST it disarms itself after firing once.
// Everything but construction happens on the event base's thread; the
// handler must be unregistered (or destroyed, which unregisters it) before
// its event base is destroyed.

#include <event2/event.h>
#include <event2/event_struct.h>

#include <cstdint>

#include "corval/net/NetworkSocket.h"

namespace corval {

class EventBase;

class EventHandler {
 public:
  enum EventFlags : uint16_t {
    NONE = 0,
    READ = EV_READ,
    WRITE = EV_WRITE,
    READ_WRITE = EV_READ | EV_WRITE,
    PERSIST = EV_PERSIST,
  };

  explicit EventHandler(EventBase* eventBase = nullptr, NetworkSocket fd = NetworkSocket());
  virtual ~EventHandler();

  EventHandler(const EventHandler&) = delete;
  EventHandler& operator=(const EventHandler&) = delete;

  // Called on the loop thread with the events that fired (READ and/or WRITE).
  // The handler may unregister, re-register or destroy itself from here.
  virtual void handlerReady(uint16_t events) noexcept = 0;

  // Arms the handler for `events` (READ, WRITE, with or without PERSIST),
  // replacing an earlier registration. Returns false when the event base
  // refused it.
  bool registerHandler(uint16_t events);
  void unregisterHandler();
  bool isHandlerRegistered() const noexcept { return registered_; }
  // The events of the current registration, NONE when not registered.
  uint16_t getRegisteredEvents() const noexcept { return registered_ ? events_ : uint16_t{NONE}; }

  // Binds the handler to an event base and descriptor; it must not be
  // registered.
  void initHandler(EventBase* eventBase, NetworkSocket fd);
  // Changes the descriptor; the handler must not be registered.
  void changeHandlerFD(NetworkSocket fd);
  // Moves an unregistered handler to another event base.
  void attachEventBase(EventBase* eventBase);
  void detachEventBase();

  EventBase* getEventBase() const noexcept { return eventBase_; }
  NetworkSocket getFd() const noexcept { return fd_; }

  // An internal handler does not keep EventBase::loop() running (the event
  // base's own notification handler is one).
  void setInternal(bool internal);

 private:
  static void libeventCallback(evutil_socket_t fd, short events, void* arg);

  struct event event_ {};
  EventBase* eventBase_ = nullptr;
  NetworkSocket fd_;
  uint16_t events_ = NONE;
  bool registered_ = false;
  bool internal_ = false;
};

}  // namespace corval
