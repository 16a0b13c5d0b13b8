#pragma once

// The shared state of one promise and its future.
//
// A core is created by a promise with two owners (the promise side and the
// future side) and destroyed when the last owner lets go. It holds at most
// one result and at most one callback; whichever of the two arrives second
// runs the callback, on the core's executor. The state word moves through
//
//   Start --result--> OnlyResult --callback--> Done
//   Start --callback--> OnlyCallback[AllowInline] --result--> Done
//   Start/OnlyResult --proxy--> Proxy        (results forward to another core)
//   OnlyResult/Done --result taken--> Empty
//
// and every transition is one atomic exchange, so the promise side and the
// future side may act from different threads without a lock. Each side is
// used by one thread at a time.
//
// The executor slot holds either a keep-alive of a real executor or a
// DeferredExecutor: the latter parks the callback until someone names the
// executor it must run on (SemiFuture::via) or waits.

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "corval/ExceptionWrapper.h"
#include "corval/Executor.h"
#include "corval/Function.h"
#include "corval/Try.h"
#include "corval/futures/FutureException.h"
#include "corval/futures/detail/RequestContextHook.h"

namespace corval::futures::detail {

class CoreBase;
class DeferredExecutor;

// An owner's reference on a core: dropping it detaches that owner.
class CoreReference {
 public:
  CoreReference() noexcept = default;
  // Adopts one owner count that the caller has already added.
  explicit CoreReference(CoreBase* core) noexcept : core_(core) {}
  CoreReference(CoreReference&& other) noexcept : core_(std::exchange(other.core_, nullptr)) {}
  CoreReference& operator=(CoreReference&& other) noexcept;
  CoreReference(const CoreReference&) = delete;
  CoreReference& operator=(const CoreReference&) = delete;
  ~CoreReference();

  CoreBase* get() const noexcept { return core_; }
  // Hands the owner count to the caller.
  CoreBase* release() noexcept { return std::exchange(core_, nullptr); }
  CoreBase* operator->() const noexcept { return core_; }
  explicit operator bool() const noexcept { return core_ != nullptr; }

 private:
  CoreBase* core_ = nullptr;
};

struct DeferredExecutorReleaser {
  void operator()(DeferredExecutor* executor) const noexcept;
};

// A counted reference on a DeferredExecutor.
using DeferredWrapper = std::unique_ptr<DeferredExecutor, DeferredExecutorReleaser>;

// The executor slot of a core: empty, a keep-alive, or a deferred executor.
class KeepAliveOrDeferred {
 public:
  KeepAliveOrDeferred() noexcept = default;
  explicit KeepAliveOrDeferred(Executor::KeepAlive<> keepAlive) noexcept
      : keepAlive_(std::move(keepAlive)) {}
  explicit KeepAliveOrDeferred(DeferredWrapper deferred) noexcept
      : deferred_(std::move(deferred)) {}

  KeepAliveOrDeferred(KeepAliveOrDeferred&&) noexcept = default;
  KeepAliveOrDeferred& operator=(KeepAliveOrDeferred&&) noexcept = default;

  bool isDeferred() const noexcept { return deferred_ != nullptr; }
  DeferredExecutor* getDeferredExecutor() const noexcept { return deferred_.get(); }

  Executor::KeepAlive<> stealKeepAlive() && noexcept { return std::move(keepAlive_); }
  DeferredWrapper stealDeferred() && noexcept { return std::move(deferred_); }

  // A new counted reference of the same kind (a keep-alive the executor
  // refuses stays a dummy handle).
  KeepAliveOrDeferred copy() const noexcept;

 private:
  Executor::KeepAlive<> keepAlive_;
  DeferredWrapper deferred_;
};

// Holds a callback until an executor is named for it. Shared by reference
// count between the cores of one deferred chain; at most one callback is
// parked at a time, since a chain's cores complete one after another.
class DeferredExecutor {
 public:
  static DeferredWrapper create();

  // Runs the callback of `core` on the named executor: at once when that
  // executor is `completingKA`'s, else through its add. Parks it when no
  // executor is named yet; drops it when the deferred executor is detached.
  void addFrom(Executor::KeepAlive<>&& completingKA, CoreReference core);

  // Names the executor; runs a parked callback on it.
  void setExecutor(Executor::KeepAlive<> executor);

  // Nobody will name an executor (the future was dropped): a parked
  // callback, and any that arrives later, is dropped without running.
  void detach();

  DeferredWrapper copy() noexcept;

 private:
  friend struct DeferredExecutorReleaser;
  enum class State : uint8_t { EMPTY, HAS_CALLBACK, HAS_EXECUTOR, DETACHED };

  DeferredExecutor() noexcept = default;
  void release() noexcept;

  std::atomic<State> state_{State::EMPTY};
  std::atomic<uint32_t> references_{1};
  CoreReference parked_;
  Executor::KeepAlive<> executor_;
};

enum class State : uint8_t {
  Start = 1 << 0,
  OnlyResult = 1 << 1,
  OnlyCallback = 1 << 2,
  OnlyCallbackAllowInline = 1 << 3,
  Proxy = 1 << 4,
  Done = 1 << 5,
  Empty = 1 << 6,
};

constexpr bool stateIn(State state, std::initializer_list<State> states) noexcept {
  for (State s : states) {
    if (s == state) {
      return true;
    }
  }
  return false;
}

// Whether a continuation may run on the completing thread when the result
// comes from the executor it would be handed to anyway.
enum class InlineContinuation { permit, forbid };

class CoreBase {
 public:
  // Receives the core, a keep-alive of the executor it runs on, and, when
  // that executor refused the task, the refusal (it replaces the result).
  using Callback = Function<void(CoreBase&, Executor::KeepAlive<>&&, exception_wrapper*)>;
  using InterruptHandler = Function<void(const exception_wrapper&)>;
  // Allocated on the first interrupt operation only.
  struct InterruptState;

  CoreBase(const CoreBase&) = delete;
  CoreBase& operator=(const CoreBase&) = delete;

  State state() const noexcept { return state_.load(std::memory_order_acquire); }

  bool hasResult() const noexcept {
    return stateIn(state(), {State::OnlyResult, State::Done, State::Empty});
  }
  bool hasCallback() const noexcept {
    return stateIn(
        state(), {State::OnlyCallback, State::OnlyCallbackAllowInline, State::Done, State::Empty});
  }

  // Installs the continuation; throws FutureAlreadyContinued when one is
  // already there (or the result was taken). Runs it now when the result is
  // already present. Future side only.
  void setCallback(Callback&& callback, InlineContinuation allowInline);

  void setExecutor(KeepAliveOrDeferred executor) noexcept { executor_ = std::move(executor); }
  KeepAliveOrDeferred stealExecutor() noexcept { return std::move(executor_); }
  DeferredExecutor* getDeferredExecutor() const noexcept { return executor_.getDeferredExecutor(); }
  KeepAliveOrDeferred copyExecutor() const noexcept { return executor_.copy(); }

  // Future side: results of this core go to `proxy` from now on; this core
  // takes over one owner count of `proxy`. Requires no callback here.
  void setProxy(CoreBase* proxy);

  // Interrupts travel from the future side to the promise side: raise
  // delivers `e` to the handler once (or keeps it for a handler set later);
  // both are ignored once the result is there.
  void raise(exception_wrapper e);
  void setInterruptHandler(InterruptHandler handler);
  void copyInterruptHandlerFrom(const CoreBase& other);

  // Promise side: whether a result was stored (it may have moved on to a
  // proxy since).
  bool isResultSet() const noexcept { return resultSet_; }

  void attachOne() noexcept { attached_.fetch_add(1, std::memory_order_relaxed); }
  void detachOne() noexcept;

  // Runs the callback of `core` on `executor` (inline when there is no
  // executor, or when inline running is allowed and `completingKA` is the
  // same executor). The caller keeps `core` alive for the call.
  static void runCallbackOn(CoreBase& core, Executor::KeepAlive<> executor,
                            Executor::KeepAlive<>&& completingKA, bool allowInline);

 protected:
  CoreBase(State state, uint8_t attached) noexcept : state_(state), attached_(attached) {}
  virtual ~CoreBase() noexcept;

  // Moves the result forward to a proxy (the concrete core knows the type).
  virtual void forwardResultToProxy(Executor::KeepAlive<>&& completingKA) = 0;

  // The promise side after the result was stored.
  void afterResultStored(Executor::KeepAlive<>&& completingKA);

  // The task that runs the callback on an executor; if the executor drops
  // it unrun, the callback is destroyed with it (breaking its promise).
  class CallbackTask;

  void doCallback(Executor::KeepAlive<>&& completingKA, State priorState);
  void invokeCallback(Executor::KeepAlive<>&& keepAlive, exception_wrapper* refusal);

  Callback callback_;
  std::atomic<State> state_;
  std::atomic<uint8_t> attached_;
  std::atomic<InterruptState*> interrupt_{nullptr};
  // Whether a task is being handed to an executor (kInAdd), and whether it
  // was dropped unrun meanwhile (kDroppedInAdd).
  std::atomic<uint8_t> dispatch_{0};
  CoreBase* proxy_ = nullptr;
  bool resultSet_ = false;  // promise side only
  KeepAliveOrDeferred executor_;
  CapturedContext context_;
};

template <typename T>
class Core final : public CoreBase {
 public:
  using value_type = T;

  // A core for a promise: no result, a promise side and a future side.
  static Core* make() { return new Core(); }

  // A core that already holds `result`, for a future alone.
  static Core* make(Try<T>&& result) { return new Core(std::move(result)); }

  // Promise side: stores the result and runs the callback if there is one.
  // The caller guarantees no result is there yet.
  void setResult(Executor::KeepAlive<>&& completingKA, Try<T>&& result) {
    resultSet_ = true;
    ::new (static_cast<void*>(&result_)) Try<T>(std::move(result));
    afterResultStored(std::move(completingKA));
  }

  // Requires hasResult() and a state other than Empty.
  Try<T>& getTry() noexcept { return result_; }

  // Moves the result out; the core becomes Empty. Requires hasResult().
  Try<T> takeResult() noexcept {
    Try<T> taken(std::move(result_));
    result_.~Try<T>();
    state_.store(State::Empty, std::memory_order_release);
    return taken;
  }

  // Promise side, when the promise is destroyed: a missing result becomes
  // BrokenPromise, then the promise's owner count is dropped.
  void detachPromise(bool futureRetrieved) noexcept {
    if (!resultSet_) {
      setResult(Executor::KeepAlive<>(),
                Try<T>(make_exception_wrapper<BrokenPromise>(brokenPromiseTypeName(typeid(T)))));
    }
    if (!futureRetrieved) {
      detachOne();
    }
    detachOne();
  }

 private:
  Core() noexcept : CoreBase(State::Start, 2) {}
  explicit Core(Try<T>&& result) noexcept
      : CoreBase(State::OnlyResult, 1), result_(std::move(result)) {
    resultSet_ = true;
  }

  ~Core() noexcept override {
    if (stateIn(state(), {State::OnlyResult, State::Done})) {
      result_.~Try<T>();
    }
  }

  void forwardResultToProxy(Executor::KeepAlive<>&& completingKA) override {
    Try<T> result(std::move(result_));
    result_.~Try<T>();
    static_cast<Core*>(proxy_)->setResult(std::move(completingKA), std::move(result));
  }

  union {
    Try<T> result_;
  };
};

}  // namespace corval::futures::detail
