/*
 * Runs cancellation on one atomic word, whose low bit is set once and whose second bit is a spin
 * lock over a linked list of callbacks. A request takes the lock, sets the flag, then pops
 * callbacks one at a time and runs each unlocked. A listed callback holds a token reference until
 * its destructor calls removeCallback, which unlinks it or, if it was already popped, settles with
 * the thread that runs it.
 */
#include "corval/CancellationToken.h"

#include <glog/logging.h>

#include "corval/detail/CpuPause.h"

namespace corval {

namespace detail {

CancellationState* CancellationState::create() { return new CancellationState(); }

void CancellationState::removeTokenReference() noexcept {
  if (tokenReferences_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    DCHECK(head_ == nullptr);
    delete this;
  }
}

void CancellationState::removeSourceReference() noexcept {
  uint64_t before = state_.fetch_sub(kSourceReferenceIncrement, std::memory_order_acq_rel);
  // The flags sit below the count, so one source reads as 4 to 7: 5 is the last source with
  // cancellation requested, while 9 leaves another source.
  if (before < 2 * kSourceReferenceIncrement) {
    // The last source: its collective token count goes too.
    removeTokenReference();
  }
}

void CancellationState::lock() noexcept {
  uint64_t state = state_.load(std::memory_order_relaxed);
  while (true) {
    if ((state & kLockedFlag) == 0 &&
        state_.compare_exchange_weak(state, state | kLockedFlag, std::memory_order_acquire,
                                     std::memory_order_relaxed)) {
      return;
    }
    corval::detail::cpuPause();
    state = state_.load(std::memory_order_relaxed);
  }
}

void CancellationState::unlock() noexcept {
  // Clears one bit atomically rather than storing a word, since the source count can change while
  // the lock is held.
  state_.fetch_and(~kLockedFlag, std::memory_order_release);
}

bool CancellationState::tryLockUnlessCancelled() noexcept {
  uint64_t state = state_.load(std::memory_order_acquire);
  while (true) {
    if ((state & kCancellationRequestedFlag) != 0) {
      return false;
    }
    // The exchange succeeds only if both flags are still clear, so no request can slip in between
    // the test and the lock.
    if ((state & kLockedFlag) == 0 &&
        state_.compare_exchange_weak(state, state | kLockedFlag, std::memory_order_acquire,
                                     std::memory_order_acquire)) {
      return true;
    }
    corval::detail::cpuPause();
    state = state_.load(std::memory_order_acquire);
  }
}

bool CancellationState::requestCancellation() noexcept {
  if (!tryLockUnlessCancelled()) {
    // Also returned while the first requester is still running callbacks; this call does not wait
    // for them.
    return true;
  }
  state_.fetch_or(kCancellationRequestedFlag, std::memory_order_acq_rel);
  signallingThread_ = std::this_thread::get_id();
  while (head_ != nullptr) {
    CancellationCallback* callback = head_;
    head_ = callback->next_;
    if (head_ != nullptr) {
      head_->prevNext_ = &head_;
    }
    // Null marks it as popped, so removeCallback looks at running_ instead of unlinking.
    callback->prevNext_ = nullptr;
    running_ = callback;
    unlock();

    bool destructorHasRunInsideCallback = false;
    callback->destructorHasRunInsideCallback_ = &destructorHasRunInsideCallback;
    callback->invokeCallback();
    if (!destructorHasRunInsideCallback) {
      callback->destructorHasRunInsideCallback_ = nullptr;
      // Must be the last access to callback: a destructor waiting on another thread may finish
      // once it reads true.
      callback->callbackCompleted_.store(true, std::memory_order_release);
    }

    lock();
    running_ = nullptr;
  }
  unlock();
  return false;
}

bool CancellationState::tryAddCallback(CancellationCallback& callback) noexcept {
  if (!tryLockUnlessCancelled()) {
    callback.invokeCallback();
    return false;
  }
  // The flag is known to be clear here, so this fails only when no source is left.
  if (!canBeCancelled()) {
    unlock();
    return false;
  }
  callback.next_ = head_;
  if (head_ != nullptr) {
    head_->prevNext_ = &callback.next_;
  }
  head_ = &callback;
  callback.prevNext_ = &head_;
  addTokenReference();
  unlock();
  return true;
}

void CancellationState::removeCallback(CancellationCallback& callback) noexcept {
  lock();
  if (callback.prevNext_ != nullptr) {
    *callback.prevNext_ = callback.next_;
    if (callback.next_ != nullptr) {
      callback.next_->prevNext_ = callback.prevNext_;
    }
    unlock();
    // Comes after unlock because it may delete this state.
    removeTokenReference();
    return;
  }
  bool running = running_ == &callback;
  unlock();
  if (running) {
    if (signallingThread_ == std::this_thread::get_id()) {
      // Destroyed from inside its own callback: tell the runner not to
      // touch it again.
      *callback.destructorHasRunInsideCallback_ = true;
    } else {
      while (!callback.callbackCompleted_.load(std::memory_order_acquire)) {
        std::this_thread::yield();
      }
    }
  }
  removeTokenReference();
}

}  // namespace detail

void CancellationCallback::registerOn(const CancellationToken& token) noexcept {
  if (token.state_ != nullptr && token.state_->tryAddCallback(*this)) {
    // Stays null when nothing was registered, so the destructor has nothing to remove.
    state_ = token.state_;
  }
}

void CancellationCallback::invokeCallback() noexcept {
  // A callback that throws ends the process, like any noexcept function.
  callback_();
}

CancellationCallback::~CancellationCallback() {
  if (state_ != nullptr) {
    state_->removeCallback(*this);
  }
}

}  // namespace corval
