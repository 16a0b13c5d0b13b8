/*
 * Keeps each value in the event base's own map under a process-wide unique key, so access needs no
 * lock but must stay on that base's thread.
 */
#include "corval/io/async/EventBaseLocal.h"

#include <glog/logging.h>

#include <atomic>

#include "corval/io/async/EventBase.h"

namespace corval {

namespace {
std::atomic<uint64_t> nextKey{1};
}  // namespace

EventBaseLocalBase::EventBaseLocalBase() : key_(nextKey.fetch_add(1, std::memory_order_relaxed)) {}

void* EventBaseLocalBase::getVoid(EventBase& eventBase) {
  DCHECK(eventBase.isInEventBaseThread());
  auto it = eventBase.locals_.find(key_);
  return it == eventBase.locals_.end() ? nullptr : it->second.get();
}

void EventBaseLocalBase::setVoid(EventBase& eventBase, std::shared_ptr<void> value) {
  DCHECK(eventBase.isInEventBaseThread());
  // The old value is held until return, so its destructor runs after the map is updated and may
  // itself use the map.
  std::shared_ptr<void> old = std::move(eventBase.locals_[key_]);
  eventBase.locals_[key_] = std::move(value);
}

void EventBaseLocalBase::erase(EventBase& eventBase) {
  DCHECK(eventBase.isInEventBaseThread());
  auto it = eventBase.locals_.find(key_);
  if (it == eventBase.locals_.end()) {
    return;
  }
  std::shared_ptr<void> old = std::move(it->second);
  eventBase.locals_.erase(it);
}

}  // namespace corval
