// A slot holding the current session of some kind, shared between the thread
// that replaces it and the threads that use it.
//
// A user takes its own reference with `get` and works on that, so a
// replacement or clear made meanwhile on another thread never frees the
// session under it: the old session goes when its last user lets go, on that
// user's thread. All members are thread-safe.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace veskar {

template <typename Session>
class SessionSlot {
 public:
  std::shared_ptr<Session> get() const {
    std::lock_guard lock(mutex_);
    return session_;
  }

  // Puts `next` (or nothing) in the slot. The old session is released after
  // the lock, so its destructor may take as long as it needs.
  void reset(std::shared_ptr<Session> next = nullptr) {
    std::shared_ptr<Session> old;
    {
      std::lock_guard lock(mutex_);
      old = std::exchange(session_, std::move(next));
    }
  }

  explicit operator bool() const { return get() != nullptr; }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<Session> session_;
};

}  // namespace veskar
