#pragma once

// The consuming ends of a shared core.
//
// SemiFuture<T> has no executor. Continuations attached with deferValue or
// deferTry are parked on a DeferredExecutor and run only when the caller
// names an executor with via (they then run there), or waits with get or
// wait (they then run on the waiting thread). Dropping a SemiFuture that
// was never given an executor drops its parked continuations unrun.
//
// Future<T> has an executor (the one given to via; inline for a promise's
// getFuture). thenTry and thenValue attach a continuation that runs on that
// executor when the result is there and returns a Future of the
// continuation's result on the same executor. A value continuation does not
// run for an exception: the exception passes on unchanged. A continuation
// that returns a future is unwrapped. An exception a continuation throws
// becomes the result of the returned future.
//
// Each handle is used by one thread at a time; the promise may complete on
// another. Attaching a continuation, via, get and wait consume the handle.
// An operation on a handle without a core throws FutureInvalid; a second
// continuation throws FutureAlreadyContinued.

#include <type_traits>
#include <utility>

#include "corval/ExceptionWrapper.h"
#include "corval/Executor.h"
#include "corval/Try.h"
#include "corval/Unit.h"
#include "corval/executors/InlineExecutor.h"
#include "corval/fibers/Baton.h"
#include "corval/futures/FutureException.h"
#include "corval/futures/Promise.h"
#include "corval/futures/detail/Core.h"
#include "corval/futures/detail/WaitExecutor.h"

namespace corval {

namespace futures::detail {

template <typename T>
struct FutureValue {
  static constexpr bool isFuture = false;
};
template <typename T>
struct FutureValue<SemiFuture<T>> {
  static constexpr bool isFuture = true;
  using type = T;
};
template <typename T>
struct FutureValue<Future<T>> {
  static constexpr bool isFuture = true;
  using type = T;
};

template <typename T>
struct TryValue {
  static constexpr bool isTry = false;
};
template <typename T>
struct TryValue<Try<T>> {
  static constexpr bool isTry = true;
  using type = T;
};

// Calls a value continuation with the value; one on a Unit result may also
// take no argument.
template <typename T, typename F>
decltype(auto) invokeWithValue(F& func, T&& value) {
  if constexpr (std::is_invocable_v<F&, T&&>) {
    return func(std::move(value));
  } else {
    static_assert(std::is_same_v<T, Unit> && std::is_invocable_v<F&>,
                  "the continuation cannot take the value");
    return func();
  }
}

template <typename T, typename F, bool kValueOnly>
struct ContinuationResult {
  using type = std::invoke_result_t<F&, Try<T>&&>;
};
template <typename T, typename F>
struct ContinuationResult<T, F, true> {
  using type = decltype(invokeWithValue(std::declval<F&>(), std::declval<T&&>()));
};

// The value type of the future a continuation returning R leads to.
template <typename R>
struct ChainedValue {
  using type = lift_unit_t<R>;
};
template <typename R>
requires FutureValue<R>::isFuture struct ChainedValue<R> {
  using type = typename FutureValue<R>::type;
};
template <typename R>
requires TryValue<R>::isTry struct ChainedValue<R> {
  using type = typename TryValue<R>::type;
};

// Runs `func` and returns its outcome as a Try<B>: a plain value, a Try
// passed on, or Unit for void, or the exception `func` threw.
template <typename B, typename F>
Try<B> runForTry(F&& func) noexcept {
  using R = std::invoke_result_t<F>;
  try {
    if constexpr (std::is_void_v<R>) {
      std::forward<F>(func)();
      return Try<B>(unit);
    } else if constexpr (TryValue<R>::isTry) {
      return std::forward<F>(func)();
    } else {
      return Try<B>(std::forward<F>(func)());
    }
  } catch (...) {
    return Try<B>(exception_wrapper(std::current_exception()));
  }
}

template <typename T>
struct PromiseAccess {
  static Core<T>& retrieveCore(Promise<T>& promise) { return promise.retrieveCore(); }
  static Core<T>* releaseCore(Promise<T>& promise) noexcept { return promise.releaseCore(); }
};

// The callback that a continuation becomes: runs `func` on the result of
// the source core and fulfils the promise of the next core.
template <typename T, typename B, bool kValueOnly, typename F>
struct ContinuationCallback {
  Promise<B> promise;
  F func;

  void operator()(CoreBase& base, Executor::KeepAlive<>&& keepAlive, exception_wrapper* refusal) {
    auto& core = static_cast<Core<T>&>(base);
    Try<T>& input = core.getTry();
    if (refusal != nullptr) {
      input = Try<T>(std::move(*refusal));
    }
    if constexpr (kValueOnly) {
      if (input.hasException()) {
        promise.setTry(std::move(keepAlive), Try<B>(std::move(input).exception()));
        return;
      }
      if (input.isEmpty()) {
        promise.setTry(std::move(keepAlive),
                       Try<B>(make_exception_wrapper<UsingUninitializedTry>()));
        return;
      }
    }
    auto call = [&]() -> decltype(auto) {
      if constexpr (kValueOnly) {
        return invokeWithValue(func, std::move(input).value());
      } else {
        return func(std::move(input));
      }
    };
    using R = std::invoke_result_t<decltype(call)&>;
    if constexpr (FutureValue<R>::isFuture) {
      Try<R> inner = runForTry<R>(call);
      if (inner.hasException()) {
        promise.setTry(std::move(keepAlive), Try<B>(std::move(inner).exception()));
        return;
      }
      forward(std::move(inner).value(), keepAlive);
    } else {
      promise.setTry(std::move(keepAlive), runForTry<B>(call));
    }
  }

  // The next core takes its result from `inner`: `inner`'s core becomes a
  // proxy of it. A deferred `inner` runs on the executor this callback has.
  template <typename Inner>
  void forward(Inner&& inner, Executor::KeepAlive<>& keepAlive) {
    if (!inner.valid()) {
      promise.setTry(Try<B>(make_exception_wrapper<FutureInvalid>()));
      return;
    }
    Future<B> chained = [&] {
      if constexpr (std::is_same_v<std::decay_t<Inner>, SemiFuture<B>>) {
        return std::move(inner).via(keepAlive ? keepAlive.copy()
                                              : getKeepAliveToken(InlineExecutor::instance()));
      } else {
        return std::move(inner);
      }
    }();
    Core<B>* next = promise.releaseCore();
    chained.getCore().setProxy(next);
  }
};

template <typename T>
class FutureBase {
 public:
  using value_type = T;

  FutureBase(const FutureBase&) = delete;
  FutureBase& operator=(const FutureBase&) = delete;

  bool valid() const noexcept { return core_ != nullptr; }

  bool isReady() const { return getCore().hasResult(); }
  bool hasValue() const { return result().hasValue(); }
  bool hasException() const { return result().hasException(); }

  // The result; FutureNotReady before there is one.
  Try<T>& result() & { return readyTry(); }
  const Try<T>& result() const& { return readyTry(); }

  // The value; rethrows a held exception; FutureNotReady before a result.
  T& value() & { return readyTry().value(); }
  const T& value() const& { return readyTry().value(); }

  // Interrupts the producer (its interrupt handler receives `e`).
  void raise(exception_wrapper e) { getCore().raise(std::move(e)); }
  void cancel() { raise(make_exception_wrapper<FutureCancellation>()); }

  Core<T>& getCore() const {
    if (core_ == nullptr) {
      throwFutureInvalid();
    }
    return *core_;
  }

 protected:
  FutureBase() noexcept = default;
  explicit FutureBase(Core<T>* core) noexcept : core_(core) {}
  FutureBase(FutureBase&& other) noexcept : core_(std::exchange(other.core_, nullptr)) {}
  ~FutureBase() { detach(); }

  void detach() noexcept {
    if (core_ != nullptr) {
      std::exchange(core_, nullptr)->detachOne();
    }
  }

  Try<T>& readyTry() const {
    Core<T>& core = getCore();
    if (!core.hasResult()) {
      throwFutureNotReady();
    }
    return core.getTry();
  }

  // Attaches `func` to this core and returns the next core (its future
  // side owned by the caller), whose executor slot is a copy of this one's.
  // This handle gives up its core.
  template <bool kValueOnly, typename F>
  auto chain(F&& func, InlineContinuation allowInline) {
    using Fn = std::decay_t<F>;
    using R = typename ContinuationResult<T, Fn, kValueOnly>::type;
    using B = typename ChainedValue<R>::type;
    Core<T>& core = getCore();
    Promise<B> promise;
    Core<B>& next = PromiseAccess<B>::retrieveCore(promise);
    // The future side of `next`, released to the caller on success.
    CoreReference nextOwner(&next);
    next.setExecutor(core.copyExecutor());
    next.copyInterruptHandlerFrom(core);
    core.setCallback(
        ContinuationCallback<T, B, kValueOnly, Fn>{std::move(promise), std::forward<F>(func)},
        allowInline);
    detach();
    return static_cast<Core<B>*>(nextOwner.release());
  }

  // Blocks until the result is there, without running anything on this
  // core's executor; this handle then refers to a ready core with the same
  // executor.
  void waitForResult() {
    Core<T>& core = getCore();
    if (core.hasResult()) {
      return;
    }
    KeepAliveOrDeferred executor = core.stealExecutor();
    Promise<T> promise;
    Core<T>& next = PromiseAccess<T>::retrieveCore(promise);
    fibers::Baton baton;
    core.setCallback(
        [&baton, p = std::move(promise)](CoreBase& base, Executor::KeepAlive<>&& keepAlive,
                                         exception_wrapper* refusal) mutable {
          auto& source = static_cast<Core<T>&>(base);
          p.setTry(std::move(keepAlive),
                   refusal != nullptr ? Try<T>(std::move(*refusal)) : std::move(source.getTry()));
          baton.post();
        },
        InlineContinuation::permit);
    detach();
    baton.wait();
    next.setExecutor(std::move(executor));
    core_ = &next;
  }

  // Moves the result out of a ready core and gives the core up.
  Try<T> takeReadyResult() {
    Try<T> result = getCore().takeResult();
    detach();
    return result;
  }

  template <typename>
  friend class corval::SemiFuture;
  template <typename>
  friend class corval::Future;

  Core<T>* core_ = nullptr;
};

}  // namespace futures::detail

template <typename T>
class SemiFuture : public futures::detail::FutureBase<T> {
  using Base = futures::detail::FutureBase<T>;
  using Core = futures::detail::Core<T>;

 public:
  // Without a core: every operation throws FutureInvalid.
  SemiFuture() noexcept = default;

  // Adopts the future side of `core`.
  explicit SemiFuture(Core* core) noexcept : Base(core) {}

  // Drops the executor of `future`; continuations attached from here on
  // are deferred.
  SemiFuture(Future<T>&& future) noexcept;  // NOLINT: a Future is usable as a SemiFuture

  SemiFuture(SemiFuture&& other) noexcept = default;
  SemiFuture& operator=(SemiFuture&& other) noexcept {
    if (this != &other) {
      release();
      this->core_ = std::exchange(other.core_, nullptr);
    }
    return *this;
  }

  ~SemiFuture() { release(); }

  // A Future whose continuations run on `executor`; deferred work parked
  // so far is handed to it. FutureInvalid without a core, FutureNoExecutor
  // for a null executor.
  Future<T> via(Executor::KeepAlive<> executor) &&;
  Future<T> via(Executor* executor) && { return std::move(*this).via(getKeepAliveToken(executor)); }

  // Deferred continuations, run on the executor named later: deferTry
  // receives the result as a Try, deferValue only a value (an exception
  // passes on without calling it).
  template <typename F>
  auto deferTry(F&& func) && {
    return std::move(*this).template defer<false>(std::forward<F>(func));
  }

  template <typename F>
  auto deferValue(F&& func) && {
    return std::move(*this).template defer<true>(std::forward<F>(func));
  }

  // Blocks until the result is there, running deferred work on this thread.
  SemiFuture& wait() &;
  SemiFuture&& wait() && { return std::move(wait()); }

  // wait, then the value (rethrowing a held exception).
  T get() && { return std::move(*this).getTry().value(); }
  Try<T> getTry() && {
    wait();
    return this->takeReadyResult();
  }

 private:
  template <bool kValueOnly, typename F>
  auto defer(F&& func) && {
    Core& core = this->getCore();
    if (core.getDeferredExecutor() == nullptr) {
      core.setExecutor(
          futures::detail::KeepAliveOrDeferred(futures::detail::DeferredExecutor::create()));
    }
    auto* next = this->template chain<kValueOnly>(std::forward<F>(func),
                                                  futures::detail::InlineContinuation::forbid);
    return SemiFuture<typename std::remove_pointer_t<decltype(next)>::value_type>(next);
  }

  // Drops parked deferred work that nobody will run, then the core.
  void release() noexcept {
    if (this->core_ != nullptr) {
      if (futures::detail::DeferredExecutor* deferred = this->core_->getDeferredExecutor()) {
        deferred->detach();
      }
      this->detach();
    }
  }
};

template <typename T>
class Future : public futures::detail::FutureBase<T> {
  using Base = futures::detail::FutureBase<T>;
  using Core = futures::detail::Core<T>;

 public:
  // Without a core: every operation throws FutureInvalid.
  Future() noexcept = default;

  // Adopts the future side of `core`.
  explicit Future(Core* core) noexcept : Base(core) {}

  Future(Future&& other) noexcept = default;
  Future& operator=(Future&& other) noexcept {
    if (this != &other) {
      this->detach();
      this->core_ = std::exchange(other.core_, nullptr);
    }
    return *this;
  }

  // The same future with its continuations on `executor` from here on.
  Future<T> via(Executor::KeepAlive<> executor) && {
    Core& core = this->getCore();
    if (!executor) {
      throwFutureNoExecutor();
    }
    core.setExecutor(futures::detail::KeepAliveOrDeferred(std::move(executor)));
    return Future<T>(std::exchange(this->core_, nullptr));
  }
  Future<T> via(Executor* executor) && { return std::move(*this).via(getKeepAliveToken(executor)); }

  // The continuation receives the result as a Try, whatever it holds.
  template <typename F>
  auto thenTry(F&& func) && {
    return then<false>(std::forward<F>(func), futures::detail::InlineContinuation::forbid);
  }

  // The continuation receives the value; an exception skips it and passes
  // on to the returned future.
  template <typename F>
  auto thenValue(F&& func) && {
    return then<true>(std::forward<F>(func), futures::detail::InlineContinuation::forbid);
  }

  // As thenTry and thenValue, but when the result comes from a task already
  // running on this future's executor the continuation runs at once, in
  // that task, instead of being queued behind it.
  template <typename F>
  auto thenTryInline(F&& func) && {
    return then<false>(std::forward<F>(func), futures::detail::InlineContinuation::permit);
  }
  template <typename F>
  auto thenValueInline(F&& func) && {
    return then<true>(std::forward<F>(func), futures::detail::InlineContinuation::permit);
  }

  // The same result without an executor.
  SemiFuture<T> semi() && { return SemiFuture<T>(std::move(*this)); }

  // Blocks until the result is there (suspends the fiber on a fiber). No
  // work runs on the future's executor for it.
  Future& wait() & {
    this->waitForResult();
    return *this;
  }
  Future&& wait() && { return std::move(wait()); }

  T get() && { return std::move(*this).getTry().value(); }
  Try<T> getTry() && {
    this->waitForResult();
    return this->takeReadyResult();
  }

 private:
  template <bool kValueOnly, typename F>
  auto then(F&& func, futures::detail::InlineContinuation allowInline) {
    auto* next = this->template chain<kValueOnly>(std::forward<F>(func), allowInline);
    return Future<typename std::remove_pointer_t<decltype(next)>::value_type>(next);
  }
};

template <typename T>
SemiFuture<T>::SemiFuture(Future<T>&& future) noexcept
    : Base(std::exchange(future.core_, nullptr)) {
  if (this->core_ != nullptr) {
    this->core_->stealExecutor();
  }
}

template <typename T>
Future<T> SemiFuture<T>::via(Executor::KeepAlive<> executor) && {
  Core& core = this->getCore();
  if (!executor) {
    throwFutureNoExecutor();
  }
  if (futures::detail::DeferredExecutor* deferred = core.getDeferredExecutor()) {
    deferred->setExecutor(executor.copy());
  }
  core.setExecutor(futures::detail::KeepAliveOrDeferred(std::move(executor)));
  return Future<T>(std::exchange(this->core_, nullptr));
}

template <typename T>
SemiFuture<T>& SemiFuture<T>::wait() & {
  Core& core = this->getCore();
  if (core.hasResult()) {
    return *this;
  }
  if (core.getDeferredExecutor() == nullptr) {
    this->waitForResult();
    return *this;
  }
  // Run the deferred work here: name a private executor that this thread
  // drives until the last core of the chain has its result.
  auto executor = futures::detail::WaitExecutor::create();
  Future<T> viaWaiter = std::move(*this).via(executor.copy());
  Promise<T> promise;
  Core& next = futures::detail::PromiseAccess<T>::retrieveCore(promise);
  viaWaiter.getCore().setCallback(
      [p = std::move(promise)](futures::detail::CoreBase& base, Executor::KeepAlive<>&& keepAlive,
                               exception_wrapper* refusal) mutable {
        auto& source = static_cast<Core&>(base);
        p.setTry(std::move(keepAlive),
                 refusal != nullptr ? Try<T>(std::move(*refusal)) : std::move(source.getTry()));
      },
      futures::detail::InlineContinuation::permit);
  viaWaiter = Future<T>();
  executor->drive([&next] { return next.hasResult(); });
  executor->detach();
  this->core_ = &next;
  return *this;
}

template <typename T>
SemiFuture<T> Promise<T>::getSemiFuture() {
  return SemiFuture<T>(&retrieveCore());
}

template <typename T>
Future<T> Promise<T>::getFuture() {
  return Future<T>(&retrieveCore());
}

// Ready futures.
template <typename T>
SemiFuture<T> makeSemiFuture(Try<T> result) {
  return SemiFuture<T>(futures::detail::Core<T>::make(std::move(result)));
}

template <typename T>
SemiFuture<T> makeSemiFuture(exception_wrapper e) {
  return makeSemiFuture(Try<T>(std::move(e)));
}

template <typename T>
requires(!std::is_same_v<std::decay_t<T>, exception_wrapper> &&
         !isTry_v<T>) SemiFuture<std::decay_t<T>> makeSemiFuture(T&& value) {
  return makeSemiFuture(Try<std::decay_t<T>>(std::forward<T>(value)));
}

inline SemiFuture<Unit> makeSemiFuture() { return makeSemiFuture(Try<Unit>(unit)); }

// Ready futures without an executor: continuations run inline.
template <typename T>
Future<T> makeFuture(Try<T> result) {
  return Future<T>(futures::detail::Core<T>::make(std::move(result)));
}

template <typename T>
Future<T> makeFuture(exception_wrapper e) {
  return makeFuture(Try<T>(std::move(e)));
}

template <typename T>
requires(!std::is_same_v<std::decay_t<T>, exception_wrapper> &&
         !isTry_v<T>) Future<std::decay_t<T>> makeFuture(T&& value) {
  return makeFuture(Try<std::decay_t<T>>(std::forward<T>(value)));
}

inline Future<Unit> makeFuture() { return makeFuture(Try<Unit>(unit)); }

// The outcome of `func` as a ready future (a future it returns is passed on).
template <typename F>
auto makeFutureWith(F&& func) {
  using R = std::invoke_result_t<F>;
  using B = typename futures::detail::ChainedValue<R>::type;
  if constexpr (futures::detail::FutureValue<R>::isFuture) {
    try {
      return Future<B>(std::forward<F>(func)().via(&InlineExecutor::instance()));
    } catch (...) {
      return makeFuture<B>(exception_wrapper(std::current_exception()));
    }
  } else {
    return makeFuture(futures::detail::runForTry<B>(std::forward<F>(func)));
  }
}

}  // namespace corval
