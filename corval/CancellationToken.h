#pragma once

// Cooperative cancellation. A CancellationSource asks for cancellation
// once; the CancellationTokens taken from it let other code ask whether
// cancellation was requested, and a CancellationCallback registered on a
// token runs when it is (at once, on the registering thread, when it
// already was).
//
// Sources and tokens share one reference-counted CancellationState. Its
// state word holds bit 0 "cancellation requested", bit 1 the lock of the
// callback list, and in the bits above the number of sources; tokens are
// counted beside it (with one count standing for all sources). The state
// is destroyed when the last source or token lets go.
//
// Threads: all operations are thread-safe. Callbacks run on the thread
// that requests cancellation, one after another, without the lock held.
// Destroying a CancellationCallback removes it; if it is running on
// another thread at that moment, the destructor waits until it returns (a
// callback may destroy its own CancellationCallback).

#include <atomic>
#include <cstdint>
#include <thread>
#include <utility>

#include "corval/Function.h"

namespace corval {

class CancellationCallback;
class CancellationSource;
class CancellationToken;

namespace detail {

class CancellationState {
 public:
  // A new state with one source reference.
  static CancellationState* create();

  void addTokenReference() noexcept { tokenReferences_.fetch_add(1, std::memory_order_relaxed); }
  void removeTokenReference() noexcept;
  void addSourceReference() noexcept {
    state_.fetch_add(kSourceReferenceIncrement, std::memory_order_relaxed);
  }
  void removeSourceReference() noexcept;

  bool isCancellationRequested() const noexcept {
    return (state_.load(std::memory_order_acquire) & kCancellationRequestedFlag) != 0;
  }

  // Requested already, or a source still exists that could request it.
  bool canBeCancelled() const noexcept {
    uint64_t state = state_.load(std::memory_order_acquire);
    return (state & kCancellationRequestedFlag) != 0 || state >= kSourceReferenceIncrement;
  }

  // Sets the flag and runs the registered callbacks; returns whether
  // cancellation had been requested before.
  bool requestCancellation() noexcept;

  // Registers `callback`; returns false (and registers nothing) when
  // cancellation cannot happen any more or was requested already, in which
  // second case the callback has been run.
  bool tryAddCallback(CancellationCallback& callback) noexcept;

  void removeCallback(CancellationCallback& callback) noexcept;

 private:
  static constexpr uint64_t kCancellationRequestedFlag = 1;
  static constexpr uint64_t kLockedFlag = 2;
  static constexpr uint64_t kSourceReferenceIncrement = 4;

  CancellationState() noexcept = default;

  void lock() noexcept;
  void unlock() noexcept;
  // Locks unless cancellation was requested; returns whether it locked.
  bool tryLockUnlessCancelled() noexcept;

  std::atomic<uint64_t> state_{kSourceReferenceIncrement};
  // Tokens, plus one while any source exists.
  std::atomic<uint64_t> tokenReferences_{1};
  CancellationCallback* head_ = nullptr;
  CancellationCallback* running_ = nullptr;
  std::thread::id signallingThread_;
};

}  // namespace detail

class CancellationToken {
 public:
  // A token that is never cancelled.
  CancellationToken() noexcept = default;

  CancellationToken(const CancellationToken& other) noexcept : state_(other.state_) {
    if (state_ != nullptr) {
      state_->addTokenReference();
    }
  }
  CancellationToken(CancellationToken&& other) noexcept
      : state_(std::exchange(other.state_, nullptr)) {}
  CancellationToken& operator=(CancellationToken other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~CancellationToken() {
    if (state_ != nullptr) {
      state_->removeTokenReference();
    }
  }

  bool isCancellationRequested() const noexcept {
    return state_ != nullptr && state_->isCancellationRequested();
  }
  bool canBeCancelled() const noexcept { return state_ != nullptr && state_->canBeCancelled(); }

 private:
  friend class CancellationSource;
  friend class CancellationCallback;

  // Adopts a token reference.
  explicit CancellationToken(detail::CancellationState* state) noexcept : state_(state) {}

  detail::CancellationState* state_ = nullptr;
};

class CancellationSource {
 public:
  // A source with a new state.
  CancellationSource() : state_(detail::CancellationState::create()) {}

  // A source without a state: it can never request cancellation.
  static CancellationSource invalid() noexcept { return CancellationSource(nullptr); }

  CancellationSource(const CancellationSource& other) noexcept : state_(other.state_) {
    if (state_ != nullptr) {
      state_->addSourceReference();
    }
  }
  CancellationSource(CancellationSource&& other) noexcept
      : state_(std::exchange(other.state_, nullptr)) {}
  CancellationSource& operator=(CancellationSource other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~CancellationSource() {
    if (state_ != nullptr) {
      state_->removeSourceReference();
    }
  }

  // Requests cancellation and runs the registered callbacks; returns
  // whether it had been requested before. No effect without a state.
  bool requestCancellation() const noexcept {
    return state_ != nullptr && state_->requestCancellation();
  }

  bool isCancellationRequested() const noexcept {
    return state_ != nullptr && state_->isCancellationRequested();
  }
  bool canBeCancelled() const noexcept { return state_ != nullptr; }

  CancellationToken getToken() const noexcept {
    if (state_ == nullptr) {
      return CancellationToken();
    }
    state_->addTokenReference();
    return CancellationToken(state_);
  }

 private:
  explicit CancellationSource(detail::CancellationState* state) noexcept : state_(state) {}

  detail::CancellationState* state_;
};

class CancellationCallback {
 public:
  // Registers `callback` on `token`; runs it at once when cancellation was
  // requested already, never when it cannot happen.
  template <typename F>
  CancellationCallback(const CancellationToken& token, F&& callback)
      : callback_(std::forward<F>(callback)) {
    registerOn(token);
  }

  CancellationCallback(const CancellationCallback&) = delete;
  CancellationCallback& operator=(const CancellationCallback&) = delete;

  ~CancellationCallback();

 private:
  friend class detail::CancellationState;

  void registerOn(const CancellationToken& token) noexcept;
  void invokeCallback() noexcept;

  CancellationCallback* next_ = nullptr;
  CancellationCallback** prevNext_ = nullptr;
  detail::CancellationState* state_ = nullptr;
  Function<void()> callback_;
  bool* destructorHasRunInsideCallback_ = nullptr;
  std::atomic<bool> callbackCompleted_{false};
};

}  // namespace corval
