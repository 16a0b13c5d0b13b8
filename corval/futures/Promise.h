#pragma once

// Promise<T> is the producing end of one shared core: it hands out the
// consuming end once (getSemiFuture or getFuture) and stores the result
// once (setValue, setException, setTry, setWith). A promise destroyed
// without a result stores BrokenPromise ("Broken promise for type name
// `T`"), so the consumer is never left waiting.
//
// Errors: operations on a promise without a core (moved from, or made with
// makeEmpty) throw PromiseInvalid; a second result throws
// PromiseAlreadySatisfied; a second retrieval FutureAlreadyRetrieved.
//
// A promise is used by one thread at a time; it may be a different thread
// from the one that holds the future.

#include <exception>
#include <type_traits>
#include <utility>

#include "corval/ExceptionWrapper.h"
#include "corval/Executor.h"
#include "corval/Try.h"
#include "corval/futures/FutureException.h"
#include "corval/futures/detail/Core.h"

namespace corval {

template <typename T>
class SemiFuture;
template <typename T>
class Future;

namespace futures::detail {
template <typename T>
class FutureBase;
template <typename T, typename B, bool kValueOnly, typename F>
struct ContinuationCallback;
template <typename T>
struct PromiseAccess;
}  // namespace futures::detail

template <typename T>
class Promise {
  static_assert(!std::is_void_v<T>, "use Promise<Unit> for a result without value");

 public:
  // A promise with a new core.
  Promise() : core_(futures::detail::Core<T>::make()) {}

  // A promise without a core; every operation on it throws PromiseInvalid.
  static Promise makeEmpty() noexcept { return Promise(nullptr); }

  Promise(Promise&& other) noexcept
      : retrieved_(std::exchange(other.retrieved_, false)),
        core_(std::exchange(other.core_, nullptr)) {}

  Promise& operator=(Promise&& other) noexcept {
    if (this != &other) {
      detach();
      retrieved_ = std::exchange(other.retrieved_, false);
      core_ = std::exchange(other.core_, nullptr);
    }
    return *this;
  }

  Promise(const Promise&) = delete;
  Promise& operator=(const Promise&) = delete;

  ~Promise() { detach(); }

  // The consuming end without an executor: continuations attached to it
  // wait for one (SemiFuture::via) or for a blocking wait.
  SemiFuture<T> getSemiFuture();

  // The consuming end whose continuations run inline, on the thread that
  // completes the promise (until via names another executor).
  Future<T> getFuture();

  template <typename U = T>
  void setValue(U&& value) {
    setTry(Try<T>(T(std::forward<U>(value))));
  }

  template <typename U = T, std::enable_if_t<std::is_same_v<U, Unit>, int> = 0>
  void setValue() {
    setTry(Try<T>(unit));
  }

  void setException(exception_wrapper e) { setTry(Try<T>(std::move(e))); }

  template <typename E, std::enable_if_t<std::is_base_of_v<std::exception, E>, int> = 0>
  void setException(const E& e) {
    setException(make_exception_wrapper<E>(e));
  }

  void setTry(Try<T>&& t) { setTry(Executor::KeepAlive<>(), std::move(t)); }

  // Stores `t`, telling the core which executor is completing it, so that
  // a continuation that may run inline there does so at once.
  void setTry(Executor::KeepAlive<>&& completingKA, Try<T>&& t) {
    if (core_ == nullptr) {
      throwPromiseInvalid();
    }
    if (core_->isResultSet()) {
      throwPromiseAlreadySatisfied();
    }
    core_->setResult(std::move(completingKA), std::move(t));
  }

  // Stores what `func` returns or throws.
  template <typename F>
  void setWith(F&& func) {
    setTry(makeTryWith([&]() -> decltype(auto) {
      if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
        std::forward<F>(func)();
        return Try<T>(unit);
      } else {
        return std::forward<F>(func)();
      }
    }));
  }

  // Called with the interrupt that the future side raises (once).
  template <typename F>
  void setInterruptHandler(F&& handler) {
    if (core_ == nullptr) {
      throwPromiseInvalid();
    }
    core_->setInterruptHandler(std::forward<F>(handler));
  }

  bool valid() const noexcept { return core_ != nullptr; }

  bool isFulfilled() const {
    if (core_ == nullptr) {
      throwPromiseInvalid();
    }
    return core_->isResultSet();
  }

 private:
  template <typename>
  friend struct futures::detail::PromiseAccess;
  template <typename, typename, bool, typename>
  friend struct futures::detail::ContinuationCallback;

  explicit Promise(futures::detail::Core<T>* core) noexcept : core_(core) {}

  futures::detail::Core<T>& retrieveCore() {
    if (core_ == nullptr) {
      throwPromiseInvalid();
    }
    if (retrieved_) {
      throwFutureAlreadyRetrieved();
    }
    retrieved_ = true;
    return *core_;
  }

  // Gives up the promise side without a result: the caller takes over its
  // owner count (a proxy core will deliver the result instead).
  futures::detail::Core<T>* releaseCore() noexcept {
    retrieved_ = false;
    return std::exchange(core_, nullptr);
  }

  void detach() noexcept {
    if (core_ != nullptr) {
      std::exchange(core_, nullptr)->detachPromise(retrieved_);
      retrieved_ = false;
    }
  }

  bool retrieved_ = false;
  futures::detail::Core<T>* core_;
};

}  // namespace corval

#include "corval/futures/Future.h"
