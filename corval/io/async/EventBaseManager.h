#pragma once

// EventBaseManager: which EventBase belongs to which thread.
//
// Each thread has at most one registered event base. setEventBase registers
// one (owned by the manager or not); getEventBase returns the calling
// thread's, making and owning a new one when the thread has none. An owned
// event base is destroyed when its thread exits or when it is replaced or
// cleared. The registration is per thread, so every call affects the calling
// thread only; the process-wide manager is get().

namespace corval {

class EventBase;

class EventBaseManager {
 public:
  EventBaseManager() = default;
  EventBaseManager(const EventBaseManager&) = delete;
  EventBaseManager& operator=(const EventBaseManager&) = delete;

  // The process-wide manager (never destroyed).
  static EventBaseManager* get();

  // The calling thread's event base, made (and owned) on first use.
  EventBase* getEventBase() const;
  // The calling thread's event base, or null.
  EventBase* getExistingEventBase() const;

  // Registers `eventBase` for the calling thread, replacing (and, when
  // owned, destroying) an earlier one. With `takeOwnership` the manager
  // destroys it when the thread exits.
  void setEventBase(EventBase* eventBase, bool takeOwnership);
  // Forgets the calling thread's event base, destroying it when owned.
  void clearEventBase();
};

}  // namespace corval
