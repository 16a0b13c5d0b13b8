/*
 * Passes a heap-allocated event base to a new thread, whose run takes ownership of it. The
 * constructor and destructor use it through a raw pointer, so stopSent_ orders the destructor's
 * last use before the thread deletes it.
 */
#include "corval/io/async/ScopedEventBaseThread.h"

#include <memory>

#include "corval/io/async/EventBase.h"
#include "corval/io/async/EventBaseManager.h"
#include "corval/system/ThreadName.h"

namespace corval {

ScopedEventBaseThread::ScopedEventBaseThread() : ScopedEventBaseThread(StringPiece("")) {}

ScopedEventBaseThread::ScopedEventBaseThread(StringPiece name)
    : ScopedEventBaseThread(EventBaseManager::get(), name) {}

ScopedEventBaseThread::ScopedEventBaseThread(EventBaseManager* manager, StringPiece name)
    : manager_(manager), eventBase_(new EventBase()) {
  try {
    thread_ = std::thread(&ScopedEventBaseThread::run, this, std::string(name.data(), name.size()));
  } catch (...) {
    // When std::thread throws, no run exists to take ownership, so the event base is freed here.
    delete eventBase_;
    throw;
  }
  eventBase_->waitUntilRunning();
}

ScopedEventBaseThread::~ScopedEventBaseThread() {
  stopRequested_.store(true);
  eventBase_->terminateLoopSoon();
  stopSent_.post();
  thread_.join();
}

void ScopedEventBaseThread::run(std::string name) {
  if (!name.empty()) {
    setThreadName(name);
  }
  std::unique_ptr<EventBase> eventBase(eventBase_);
  manager_->setEventBase(eventBase.get(), false);
  // The stop flag is set before the destructor's terminateLoopSoon, so a
  // loop that ends without the flag was ended by someone else.
  do {
    eventBase->loopForever();
  } while (!stopRequested_.load());
  // The loop can end while the destructor is still inside terminateLoopSoon, so the delete waits
  // for the post.
  stopSent_.wait();
  manager_->clearEventBase();
  eventBase.reset();
}

}  // namespace corval
