#pragma once

// ScopedEventBaseThread: a thread that runs one EventBase's loop for the
// lifetime of this object.
//
// The constructor makes the event base, starts a thread with the given name
// that registers the event base with the manager and runs loopForever, and
// returns once the loop is running. The destructor ends the loop and joins
// the thread; the thread destroys the event base itself, after its loop has
// ended, so destruction callbacks run there and work still queued is dropped
// (releasing what it captured) before the destructor returns.
//
// Only the destructor ends the thread: if something else ends the loop
// (terminateLoopSoon on the event base), the thread starts it again.
//
// getEventBase may be called from any thread; construct and destroy the
// object on threads other than its own.

#include <atomic>
#include <string>
#include <thread>

#include "corval/Range.h"
#include "corval/synchronization/Baton.h"

namespace corval {

class EventBase;
class EventBaseManager;

class ScopedEventBaseThread {
 public:
  ScopedEventBaseThread();
  explicit ScopedEventBaseThread(StringPiece name);
  ScopedEventBaseThread(EventBaseManager* manager, StringPiece name);
  ~ScopedEventBaseThread();

  ScopedEventBaseThread(const ScopedEventBaseThread&) = delete;
  ScopedEventBaseThread& operator=(const ScopedEventBaseThread&) = delete;

  EventBase* getEventBase() const noexcept { return eventBase_; }
  std::thread::id getThreadId() const noexcept { return thread_.get_id(); }

 private:
  void run(std::string name);

  EventBaseManager* manager_;
  EventBase* eventBase_;
  std::atomic<bool> stopRequested_{false};
  // Posted once the destructor no longer touches the event base, which the
  // thread may then destroy.
  Baton stopSent_;
  std::thread thread_;
};

}  // namespace corval
