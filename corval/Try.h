#pragma once

// Try<T> holds the outcome of a computation: a value (kind 0), an exception
// as an exception_wrapper (kind 1), or nothing yet (kind 2). It is the
// result a promise stores and a continuation receives, and it carries errors
// across threads without throwing them.
//
// Reading the value of a Try that holds an exception rethrows that
// exception; reading one that holds nothing throws UsingUninitializedTry.
// Try<void> holds success or an exception; it starts as success.
//
// A Try is a value: one thread at a time uses a given object.

#include <exception>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "corval/ExceptionWrapper.h"
#include "corval/Unit.h"

namespace corval {

class TryException : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

class UsingUninitializedTry : public TryException {
 public:
  UsingUninitializedTry() : TryException("Using uninitialized try") {}
};

// Throws UsingUninitializedTry.
[[noreturn]] void throwUsingUninitializedTry();

// Throws TryException with `message` (a NUL-terminated text).
[[noreturn]] void throwTryException(const char* message);

// The kind word tells which union member is live; the optimizer cannot
// always follow that through inlined moves and copies and would warn that
// the other member may be read uninitialized. Clang has no such warning.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

template <typename T>
class Try {
  static_assert(!std::is_reference_v<T>, "Try holds values, not references");

 public:
  using element_type = T;

  enum class Contains : int { VALUE = 0, EXCEPTION = 1, NOTHING = 2 };

  Try() noexcept {}

  explicit Try(const T& value) noexcept(std::is_nothrow_copy_constructible_v<T>)
      : contains_(Contains::VALUE), value_(value) {}
  explicit Try(T&& value) noexcept(std::is_nothrow_move_constructible_v<T>)
      : contains_(Contains::VALUE), value_(std::move(value)) {}

  template <typename... Args>
  explicit Try(std::in_place_t,
               Args&&... args) noexcept(std::is_nothrow_constructible_v<T, Args&&...>)
      : contains_(Contains::VALUE), value_(std::forward<Args>(args)...) {}

  explicit Try(exception_wrapper e) noexcept : contains_(Contains::EXCEPTION), e_(std::move(e)) {}

  // A Try<Unit> from a Try<void>: success becomes the unit value.
  template <typename U = T, std::enable_if_t<std::is_same_v<U, Unit>, int> = 0>
  explicit Try(const Try<void>& t) noexcept;

  Try(Try&& other) noexcept(std::is_nothrow_move_constructible_v<T>) { moveFrom(std::move(other)); }

  Try(const Try& other) noexcept(std::is_nothrow_copy_constructible_v<T>) { copyFrom(other); }

  // Replaces what this Try holds with what `other` holds (the source keeps
  // its kind, with a moved-from value).
  Try& operator=(Try&& other) noexcept(std::is_nothrow_move_constructible_v<T>) {
    if (this != &other) {
      destroy();
      moveFrom(std::move(other));
    }
    return *this;
  }

  Try& operator=(const Try& other) noexcept(std::is_nothrow_copy_constructible_v<T>) {
    if (this != &other) {
      destroy();
      copyFrom(other);
    }
    return *this;
  }

  ~Try() { destroy(); }

  template <typename... Args>
  T& emplace(Args&&... args) noexcept(std::is_nothrow_constructible_v<T, Args&&...>) {
    destroy();
    ::new (static_cast<void*>(&value_)) T(std::forward<Args>(args)...);
    contains_ = Contains::VALUE;
    return value_;
  }

  exception_wrapper& emplaceException(exception_wrapper e) noexcept {
    destroy();
    ::new (static_cast<void*>(&e_)) exception_wrapper(std::move(e));
    contains_ = Contains::EXCEPTION;
    return e_;
  }

  Contains kind() const noexcept { return contains_; }
  bool hasValue() const noexcept { return contains_ == Contains::VALUE; }
  bool hasException() const noexcept { return contains_ == Contains::EXCEPTION; }
  bool isEmpty() const noexcept { return contains_ == Contains::NOTHING; }

  template <typename Ex>
  bool hasException() const noexcept {
    return hasException() && e_.is_compatible_with<Ex>();
  }

  // The value; rethrows a held exception; UsingUninitializedTry when empty.
  T& value() & {
    throwUnlessValue();
    return value_;
  }
  const T& value() const& {
    throwUnlessValue();
    return value_;
  }
  T&& value() && {
    throwUnlessValue();
    return std::move(value_);
  }

  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // Throws the held exception, or UsingUninitializedTry when empty.
  void throwUnlessValue() const {
    if (contains_ == Contains::VALUE) {
      return;
    }
    if (contains_ == Contains::EXCEPTION) {
      e_.throw_exception();
    }
    throwUsingUninitializedTry();
  }

  // The held exception; a logic error (TryException) when there is none.
  exception_wrapper& exception() & {
    requireException();
    return e_;
  }
  const exception_wrapper& exception() const& {
    requireException();
    return e_;
  }
  exception_wrapper&& exception() && {
    requireException();
    return std::move(e_);
  }

  // The held exception object as Ex, or null.
  template <typename Ex>
  Ex* tryGetExceptionObject() noexcept {
    return hasException() ? e_.get_exception<Ex>() : nullptr;
  }

 private:
  void requireException() const {
    if (!hasException()) {
      throwTryException("Try does not contain an exception");
    }
  }

  void destroy() noexcept {
    if (contains_ == Contains::VALUE) {
      value_.~T();
    } else if (contains_ == Contains::EXCEPTION) {
      e_.~exception_wrapper();
    }
    contains_ = Contains::NOTHING;
  }

  void moveFrom(Try&& other) noexcept(std::is_nothrow_move_constructible_v<T>) {
    if (other.contains_ == Contains::VALUE) {
      ::new (static_cast<void*>(&value_)) T(std::move(other.value_));
    } else if (other.contains_ == Contains::EXCEPTION) {
      ::new (static_cast<void*>(&e_)) exception_wrapper(std::move(other.e_));
    }
    contains_ = other.contains_;
  }

  void copyFrom(const Try& other) noexcept(std::is_nothrow_copy_constructible_v<T>) {
    if (other.contains_ == Contains::VALUE) {
      ::new (static_cast<void*>(&value_)) T(other.value_);
    } else if (other.contains_ == Contains::EXCEPTION) {
      ::new (static_cast<void*>(&e_)) exception_wrapper(other.e_);
    }
    contains_ = other.contains_;
  }

  Contains contains_ = Contains::NOTHING;
  union {
    T value_;
    exception_wrapper e_;
  };
};

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

template <>
class Try<void> {
 public:
  using element_type = void;

  // Success.
  Try() noexcept = default;

  explicit Try(exception_wrapper e) noexcept : hasValue_(false), e_(std::move(e)) {}

  // The success or the exception of a Try<Unit>; empty counts as failure to
  // read, so it throws UsingUninitializedTry.
  explicit Try(const Try<Unit>& t) : hasValue_(!t.hasException()) {
    if (t.hasException()) {
      e_ = t.exception();
    } else {
      t.throwUnlessValue();
    }
  }

  Try(Try&& other) noexcept : hasValue_(other.hasValue_), e_(std::move(other.e_)) {}
  Try(const Try&) noexcept = default;
  Try& operator=(Try&& other) noexcept {
    hasValue_ = other.hasValue_;
    e_ = std::move(other.e_);
    return *this;
  }
  Try& operator=(const Try&) noexcept = default;

  void emplace() noexcept {
    hasValue_ = true;
    e_ = exception_wrapper();
  }

  exception_wrapper& emplaceException(exception_wrapper e) noexcept {
    hasValue_ = false;
    e_ = std::move(e);
    return e_;
  }

  bool hasValue() const noexcept { return hasValue_; }
  bool hasException() const noexcept { return !hasValue_; }

  template <typename Ex>
  bool hasException() const noexcept {
    return hasException() && e_.is_compatible_with<Ex>();
  }

  // Rethrows a held exception; does nothing on success.
  void value() const { throwUnlessValue(); }
  void operator*() const { value(); }

  void throwUnlessValue() const {
    if (!hasValue_) {
      e_.throw_exception();
    }
  }

  exception_wrapper& exception() & {
    requireException();
    return e_;
  }
  const exception_wrapper& exception() const& {
    requireException();
    return e_;
  }
  exception_wrapper&& exception() && {
    requireException();
    return std::move(e_);
  }

  template <typename Ex>
  Ex* tryGetExceptionObject() noexcept {
    return hasException() ? e_.get_exception<Ex>() : nullptr;
  }

 private:
  void requireException() const {
    if (!hasException()) {
      throwTryException("Try does not contain an exception");
    }
  }

  bool hasValue_ = true;
  exception_wrapper e_;
};

template <typename T>
template <typename U, std::enable_if_t<std::is_same_v<U, Unit>, int>>
Try<T>::Try(const Try<void>& t) noexcept {
  if (t.hasException()) {
    ::new (static_cast<void*>(&e_)) exception_wrapper(t.exception());
    contains_ = Contains::EXCEPTION;
  } else {
    ::new (static_cast<void*>(&value_)) T();
    contains_ = Contains::VALUE;
  }
}

namespace detail {
template <typename T>
struct IsTry : std::false_type {};
template <typename T>
struct IsTry<Try<T>> : std::true_type {};
}  // namespace detail

template <typename T>
inline constexpr bool isTry_v = detail::IsTry<std::decay_t<T>>::value;

// Calls `f` and returns its outcome as a Try: the returned value (Unit for
// a void `f`; a Try that `f` returns is passed on as it is) or the exception
// it threw.
template <typename F>
auto makeTryWith(F&& f) noexcept {
  using R = std::invoke_result_t<F>;
  if constexpr (isTry_v<R>) {
    try {
      return std::forward<F>(f)();
    } catch (...) {
      return R(exception_wrapper(std::current_exception()));
    }
  } else if constexpr (std::is_void_v<R>) {
    try {
      std::forward<F>(f)();
      return Try<void>();
    } catch (...) {
      return Try<void>(exception_wrapper(std::current_exception()));
    }
  } else {
    try {
      return Try<R>(std::forward<F>(f)());
    } catch (...) {
      return Try<R>(exception_wrapper(std::current_exception()));
    }
  }
}

}  // namespace corval
