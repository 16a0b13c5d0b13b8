#pragma once

// Executor is the interface through which work is handed to whatever runs
// it: an event loop, a thread, the calling thread. `add` takes a Function
// by move and runs it at some later point (or at once, for inline
// executors); an executor that cannot accept work throws from `add`.
//
// Keep-alive protocol: code that will hand work to an executor later holds
// an Executor::KeepAlive. Making one calls the executor's keepAliveAcquire;
// an executor that counts its holders answers true and must stay usable
// until the matching keepAliveRelease, which the handle calls when it is
// dropped. An executor that answers false (one that lives for the whole
// process, or does not count) gets a "dummy" handle that never releases.
// An "alias" handle borrows the executor from another handle that its
// maker guarantees to outlive it; it never releases either.
//
// A KeepAlive is a tagged pointer: bit 0 marks the dummy form, bit 1 the
// alias form. Handles are values for one thread at a time; the counting in
// the executor must be thread-safe.

#include <cstdint>
#include <type_traits>
#include <utility>

#include "corval/Function.h"

namespace corval {

using Func = Function<void()>;

class Executor {
 public:
  virtual ~Executor();

  // Queues `func` to run on this executor.
  virtual void add(Func func) = 0;

  template <typename ExecutorT = Executor>
  class KeepAlive {
   public:
    KeepAlive() noexcept = default;

    ~KeepAlive() { reset(); }

    KeepAlive(KeepAlive&& other) noexcept : storage_(std::exchange(other.storage_, 0)) {}

    template <typename OtherExecutor,
              std::enable_if_t<std::is_convertible_v<OtherExecutor*, ExecutorT*>, int> = 0>
    KeepAlive(KeepAlive<OtherExecutor>&& other) noexcept  // NOLINT: converts like a pointer
        : KeepAlive(other.get(), other.storage_ & kFlagMask) {
      other.storage_ = 0;
    }

    KeepAlive& operator=(KeepAlive&& other) noexcept {
      if (this != &other) {
        reset();
        storage_ = std::exchange(other.storage_, 0);
      }
      return *this;
    }

    // A copy acquires a keep-alive of its own.
    KeepAlive(const KeepAlive& other) noexcept : KeepAlive(other.copy()) {}
    KeepAlive& operator=(const KeepAlive& other) noexcept { return *this = other.copy(); }

    // Releases the held keep-alive (a counted one only) and becomes empty.
    void reset() noexcept {
      uintptr_t storage = std::exchange(storage_, 0);
      if (storage != 0 && (storage & kFlagMask) == 0) {
        static_cast<Executor*>(reinterpret_cast<ExecutorT*>(storage))->keepAliveRelease();
      }
    }

    explicit operator bool() const noexcept { return storage_ != 0; }

    ExecutorT* get() const noexcept {
      return reinterpret_cast<ExecutorT*>(storage_ & kExecutorMask);
    }
    ExecutorT& operator*() const noexcept { return *get(); }
    ExecutorT* operator->() const noexcept { return get(); }

    bool isDummy() const noexcept { return (storage_ & kDummyFlag) != 0; }
    bool isAlias() const noexcept { return (storage_ & kAliasFlag) != 0; }

    // A new handle on the same executor: a new counted keep-alive for a
    // counted handle, the same form for a dummy or alias handle.
    KeepAlive copy() const noexcept {
      if (storage_ == 0) {
        return KeepAlive();
      }
      if ((storage_ & kFlagMask) != 0) {
        return KeepAlive(get(), storage_ & kFlagMask);
      }
      return getKeepAliveToken(get());
    }

    // A handle that borrows this one's executor without counting; valid
    // while this handle (or another counted one) is held.
    KeepAlive get_alias() const noexcept {
      return storage_ == 0 ? KeepAlive() : KeepAlive(get(), kAliasFlag | (storage_ & kDummyFlag));
    }

    template <typename F>
    void add(F&& f) && {
      static_assert(std::is_invocable_v<F&, KeepAlive&&>);
      ExecutorT* executor = get();
      executor->add(
          [ka = std::move(*this), fn = std::forward<F>(f)]() mutable { fn(std::move(ka)); });
    }

   private:
    friend class Executor;
    template <typename OtherExecutor>
    friend class KeepAlive;

    static constexpr uintptr_t kDummyFlag = 1;
    static constexpr uintptr_t kAliasFlag = 2;
    static constexpr uintptr_t kFlagMask = kDummyFlag | kAliasFlag;
    static constexpr uintptr_t kExecutorMask = ~kFlagMask;

    KeepAlive(ExecutorT* executor, uintptr_t flags) noexcept
        : storage_(reinterpret_cast<uintptr_t>(executor) | flags) {}

    uintptr_t storage_ = 0;
  };

  // A keep-alive of `executor` (empty for null): counted when the executor
  // accepts one, the dummy form otherwise.
  template <typename ExecutorT>
  static KeepAlive<ExecutorT> getKeepAliveToken(ExecutorT* executor) noexcept {
    static_assert(std::is_base_of_v<Executor, ExecutorT>);
    if (executor == nullptr) {
      return KeepAlive<ExecutorT>();
    }
    Executor* base = executor;
    return KeepAlive<ExecutorT>(executor,
                                base->keepAliveAcquire() ? 0 : KeepAlive<ExecutorT>::kDummyFlag);
  }

  template <typename ExecutorT>
  static KeepAlive<ExecutorT> getKeepAliveToken(ExecutorT& executor) noexcept {
    return getKeepAliveToken(&executor);
  }

 protected:
  // Returns whether the executor counted a new holder. The default counts
  // nothing: the executor must outlive every handle on it.
  virtual bool keepAliveAcquire() noexcept;

  // Drops a holder counted by keepAliveAcquire.
  virtual void keepAliveRelease() noexcept;

  // Wraps a keep-alive that `executor` has already counted (a caller that
  // acquired it by other means hands it over).
  template <typename ExecutorT>
  static KeepAlive<ExecutorT> makeKeepAlive(ExecutorT* executor) noexcept {
    static_assert(std::is_base_of_v<Executor, ExecutorT>);
    return KeepAlive<ExecutorT>(executor, 0);
  }
};

template <typename ExecutorT>
Executor::KeepAlive<ExecutorT> getKeepAliveToken(ExecutorT* executor) noexcept {
  return Executor::getKeepAliveToken(executor);
}

template <typename ExecutorT>
Executor::KeepAlive<ExecutorT> getKeepAliveToken(ExecutorT& executor) noexcept {
  return Executor::getKeepAliveToken(&executor);
}

}  // namespace corval
