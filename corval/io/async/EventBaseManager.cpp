#include "corval/io/async/EventBaseManager.h"

#include <memory>

#include "corval/io/async/EventBase.h"

namespace corval {

namespace {

// The registration of one thread. Managers share it: a thread has one loop.
struct ThreadRegistration {
  EventBase* eventBase = nullptr;
  std::unique_ptr<EventBase> owned;

  void reset() {
    eventBase = nullptr;
    // Destroyed after the pointer is cleared, so that code running in its
    // destruction does not find it registered.
    std::unique_ptr<EventBase> old = std::move(owned);
  }

  ~ThreadRegistration() { reset(); }
};

ThreadRegistration& registration() {
  thread_local ThreadRegistration instance;
  return instance;
}

}  // namespace

EventBaseManager* EventBaseManager::get() {
  static EventBaseManager* manager = new EventBaseManager();
  return manager;
}

EventBase* EventBaseManager::getEventBase() const {
  ThreadRegistration& reg = registration();
  if (reg.eventBase == nullptr) {
    reg.owned = std::make_unique<EventBase>();
    reg.eventBase = reg.owned.get();
  }
  return reg.eventBase;
}

EventBase* EventBaseManager::getExistingEventBase() const { return registration().eventBase; }

void EventBaseManager::setEventBase(EventBase* eventBase, bool takeOwnership) {
  ThreadRegistration& reg = registration();
  if (reg.eventBase == eventBase) {
    if (takeOwnership && !reg.owned) {
      reg.owned.reset(eventBase);
    }
    return;
  }
  reg.reset();
  reg.eventBase = eventBase;
  if (takeOwnership) {
    reg.owned.reset(eventBase);
  }
}

void EventBaseManager::clearEventBase() { registration().reset(); }

}  // namespace corval
