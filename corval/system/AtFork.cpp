/*
 * Keeps one process-wide list of fork handlers and hooks it into pthread_atfork once, on first
 * use. The list mutex is taken in the prepare step and stays locked across fork(), then is
 * released separately in the parent and in the child. Callables run with that mutex held, so they
 * must not register or remove handlers themselves.
 */
#include "corval/system/AtFork.h"

#include <pthread.h>
#include <sched.h>

#include <list>
#include <mutex>
#include <system_error>

namespace corval {

namespace {

struct Handler {
  const void* handle;
  std::function<bool()> prepare;
  std::function<void()> parent;
  std::function<void()> child;
};

class AtForkList {
 public:
  static AtForkList& instance() {
    // Leaked: forks may happen while static objects are being destroyed.
    static AtForkList* const list = new AtForkList();
    return *list;
  }

  void add(Handler handler) {
    std::lock_guard<std::mutex> lg(mutex_);
    handlers_.push_back(std::move(handler));
  }

  void remove(const void* handle) {
    std::lock_guard<std::mutex> lg(mutex_);
    handlers_.remove_if([&](const Handler& h) { return h.handle == handle; });
  }

 private:
  AtForkList() {
    int rv = ::pthread_atfork(&prepareAll, &parentAll, &childAll);
    if (rv != 0) {
      throw std::system_error(rv, std::generic_category(), "pthread_atfork failed");
    }
  }

  static void prepareAll() {
    auto& self = instance();
    while (true) {
      self.mutex_.lock();
      auto it = self.handlers_.rbegin();
      for (; it != self.handlers_.rend(); ++it) {
        if (it->prepare && !it->prepare()) {
          break;
        }
      }
      if (it == self.handlers_.rend()) {
        return;  // keeps the list locked across the fork
      }
      // Undoes only the handlers before the one that declined, which is itself left out. With A, B
      // and C registered in that order, a refusal by A undoes C and then B.
      for (auto undo = self.handlers_.rbegin(); undo != it; ++undo) {
        if (undo->parent) {
          undo->parent();
        }
      }
      // Lets a thread blocked in add() or remove() finish. The next round starts again from the
      // newest entry, so it sees the changed list.
      self.mutex_.unlock();
      ::sched_yield();
    }
  }

  static void parentAll() {
    auto& self = instance();
    for (auto& h : self.handlers_) {
      if (h.parent) {
        h.parent();
      }
    }
    self.mutex_.unlock();
  }

  static void childAll() {
    auto& self = instance();
    for (auto& h : self.handlers_) {
      if (h.child) {
        h.child();
      }
    }
    // The child has only the forking thread, which locked this mutex in prepareAll, so its copy
    // can be unlocked here.
    self.mutex_.unlock();
  }

  std::mutex mutex_;
  std::list<Handler> handlers_;
};

}  // namespace

void AtFork::registerHandler(const void* handle, std::function<bool()> prepare,
                             std::function<void()> parent, std::function<void()> child) {
  AtForkList::instance().add(
      Handler{handle, std::move(prepare), std::move(parent), std::move(child)});
}

void AtFork::unregisterHandler(const void* handle) {
  if (handle != nullptr) {
    AtForkList::instance().remove(handle);
  }
}

}  // namespace corval

