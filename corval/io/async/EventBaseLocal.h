#pragma once

// EventBaseLocal<T>: a slot of per-event-base storage. Each EventBaseLocal
// object is one key; every event base may hold one T under it. The event
// base owns the stored values and destroys them with itself.
//
// Use on the event base's thread only. Destroying an EventBaseLocal leaves
// its values in the event bases until they go (keys are never reused).

#include <cstdint>
#include <memory>
#include <utility>

namespace corval {

class EventBase;

class EventBaseLocalBase {
 public:
  EventBaseLocalBase();
  EventBaseLocalBase(const EventBaseLocalBase&) = delete;
  EventBaseLocalBase& operator=(const EventBaseLocalBase&) = delete;

  // The value stored in `eventBase` under this key, or null.
  void* getVoid(EventBase& eventBase);
  // Stores `value`, replacing (and releasing) an earlier one.
  void setVoid(EventBase& eventBase, std::shared_ptr<void> value);
  // Releases the value stored under this key, if any.
  void erase(EventBase& eventBase);

 private:
  const uint64_t key_;
};

template <typename T>
class EventBaseLocal : public EventBaseLocalBase {
 public:
  T* get(EventBase& eventBase) { return static_cast<T*>(getVoid(eventBase)); }

  template <typename... Args>
  T& emplace(EventBase& eventBase, Args&&... args) {
    auto value = std::make_shared<T>(std::forward<Args>(args)...);
    T& ref = *value;
    setVoid(eventBase, std::move(value));
    return ref;
  }

  // The stored value, made from `args` when there is none.
  template <typename... Args>
  T& try_emplace(EventBase& eventBase, Args&&... args) {
    if (T* existing = get(eventBase)) {
      return *existing;
    }
    return emplace(eventBase, std::forward<Args>(args)...);
  }
};

}  // namespace corval
