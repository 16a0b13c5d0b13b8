#pragma once

// Process-wide fork handlers. Each registration adds three callables: the
// prepare callable runs in the forking thread before fork() and returns
// whether the fork may proceed now; the parent and child callables run after
// it, in the parent and in the child. Prepare callables run newest first,
// parent and child callables oldest first.
//
// When a prepare callable declines (typically it could not take a lock
// without blocking), the handlers already prepared get their parent callable
// to undo the preparation, the list lock is released for a moment, and the
// whole round is retried, so a lock held by another thread that is itself
// registering a handler cannot deadlock the fork.
//
// Registration and removal are thread-safe. The callables must not throw;
// an empty callable counts as one that does nothing (and allows the fork).

#include <functional>

namespace corval {

struct AtFork {
  // `handle` identifies the registration for unregisterHandler; it may be
  // null for handlers that are never removed.
  static void registerHandler(const void* handle, std::function<bool()> prepare,
                              std::function<void()> parent, std::function<void()> child);

  // Removes every registration made with `handle` (non-null).
  static void unregisterHandler(const void* handle);
};

}  // namespace corval
