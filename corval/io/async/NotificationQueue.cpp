#include "corval/io/async/NotificationQueue.h"

#include <glog/logging.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <exception>
#include <system_error>

#include "corval/io/async/EventBase.h"

namespace corval {

NotificationQueue::NotificationQueue(EventBase* eventBase)
    : eventBase_(eventBase), eventFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (eventFd_ < 0) {
    throw std::system_error(errno, std::generic_category(), "eventfd failed");
  }
  initHandler(eventBase, NetworkSocket::fromFd(eventFd_));
  setInternal(true);
}

NotificationQueue::~NotificationQueue() {
  unregisterHandler();
  ::close(eventFd_);
}

void NotificationQueue::startConsuming() {
  if (!isHandlerRegistered()) {
    registerHandler(READ | PERSIST);
  }
}

bool NotificationQueue::put(Func fn) {
  bool needSignal = false;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (closed_) {
      lock.unlock();
      // Destroyed here, outside the lock: its captures may queue more work.
      Func dropped = std::move(fn);
      return false;
    }
    queue_.push_back(std::move(fn));
    if (eventBase_->inRunningEventBaseThread()) {
      queuedByLoopThread_ = true;
    }
    if (!signaled_) {
      signaled_ = true;
      needSignal = true;
    }
  }
  if (needSignal) {
    signal();
  }
  return true;
}

void NotificationQueue::wake() noexcept { signal(); }

void NotificationQueue::signal() noexcept {
  uint64_t one = 1;
  while (::write(eventFd_, &one, sizeof(one)) < 0) {
    // EAGAIN means the counter is saturated: the loop is already woken.
    if (errno != EINTR) {
      if (errno != EAGAIN) {
        PLOG(ERROR) << "EventBase: failed to write the notification eventfd";
      }
      return;
    }
  }
}

void NotificationQueue::clearWakeup() noexcept {
  uint64_t value;
  while (::read(eventFd_, &value, sizeof(value)) < 0 && errno == EINTR) {
  }
}

std::size_t NotificationQueue::drain() {
  std::size_t ran = 0;
  for (int round = 0;; ++round) {
    std::deque<Func> batch;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Later rounds pick up what other threads queued meanwhile, which
      // spares them a wake-up; work queued by the loop thread itself waits
      // for a later pass, and so does everything past the round limit.
      if (round > 0 && (queuedByLoopThread_ || round == kMaxRounds)) {
        queuedByLoopThread_ = false;
        if (queue_.empty()) {
          signaled_ = false;
          return ran;
        }
        // Still signaled: the wake-up below brings the loop back.
        signalLater_ = true;
      } else {
        batch.swap(queue_);
        queuedByLoopThread_ = false;
        if (batch.empty()) {
          signaled_ = false;
          return ran;
        }
      }
    }
    if (signalLater_) {
      signalLater_ = false;
      signal();
      return ran;
    }
    while (!batch.empty()) {
      Func fn = std::move(batch.front());
      batch.pop_front();
      try {
        fn();
      } catch (const std::exception& ex) {
        LOG(ERROR) << "EventBase: queued function threw: " << ex.what();
      } catch (...) {
        LOG(ERROR) << "EventBase: queued function threw a non-standard exception";
      }
      ++ran;
    }
  }
}

void NotificationQueue::close() {
  std::deque<Func> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    dropped.swap(queue_);
  }
  // Destroying a function may put more work (refused now) or release
  // keep-alives; no lock is held meanwhile.
  while (!dropped.empty()) {
    dropped.pop_front();
  }
}

bool NotificationQueue::empty() const noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.empty();
}

void NotificationQueue::handlerReady(uint16_t /*events*/) noexcept {
  clearWakeup();
  drain();
}

}  // namespace corval
