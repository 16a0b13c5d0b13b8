#pragma once

// `Expected<Value, Error>` holds either a value or an error, for operations
// that report failure without throwing (the text readers, for example).
// `Unexpected<Error>` wraps an error so that it can be told apart from a
// value when an `Expected` is built from it.
//
// Requirements: `Error` is a small, trivially copyable, default-constructible
// type (an enumeration in practice); `Value` is movable. Reading the value of
// an `Expected` that holds none throws `BadExpectedAccess`, or, when an error
// is held, `Unexpected<Error>::BadExpectedAccess` carrying that error. Not
// synchronised: one thread at a time.

#include <cstdint>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace corval {

class BadExpectedAccess : public std::logic_error {
 public:
  BadExpectedAccess() : std::logic_error("bad Expected access") {}
};

template <class Error>
class Unexpected {
 public:
  // Thrown when the value of an `Expected` holding `error()` is read.
  class BadExpectedAccess : public corval::BadExpectedAccess {
   public:
    explicit BadExpectedAccess(Error error) : error_(error) {}
    Error error() const noexcept { return error_; }

   private:
    Error error_;
  };

  constexpr explicit Unexpected(Error error) : error_(error) {}
  constexpr Error error() const noexcept { return error_; }

 private:
  Error error_;
};

template <class Error>
constexpr Unexpected<std::decay_t<Error>> makeUnexpected(Error&& error) {
  return Unexpected<std::decay_t<Error>>(std::forward<Error>(error));
}

// Throws `BadExpectedAccess` with "bad Expected access".
[[noreturn]] void throwBadExpectedAccess();

// Throws `Unexpected<Error>::BadExpectedAccess` carrying `error`. Error types
// may provide an out-of-line overload to keep the throw out of line.
template <class Error>
[[noreturn]] void throwBadExpectedAccessUnexpected(Error error) {
  throw typename Unexpected<Error>::BadExpectedAccess(error);
}

template <class Value, class Error>
class Expected {
  static_assert(std::is_trivially_copyable_v<Error>, "Expected needs a trivially copyable error");

  static constexpr bool kTrivial = std::is_trivially_copyable_v<Value>;

 public:
  using value_type = Value;
  using error_type = Error;

  Expected() noexcept : state_(State::EMPTY), error_() {}
  Expected(const Value& value) : state_(State::VALUE), error_() {  // NOLINT: implicit by design
    new (&value_) Value(value);
  }
  Expected(Value&& value) : state_(State::VALUE), error_() {  // NOLINT: implicit by design
    new (&value_) Value(std::move(value));
  }
  Expected(Unexpected<Error> error) noexcept  // NOLINT: implicit by design
      : state_(State::ERROR), error_(error.error()) {}

  // Copies and moves are trivial for trivially copyable values, so that a
  // result is passed in registers.
  Expected(const Expected&) requires kTrivial = default;
  Expected(const Expected& other) requires(!kTrivial) : state_(other.state_), error_(other.error_) {
    if (state_ == State::VALUE) {
      new (&value_) Value(other.value_);
    }
  }
  Expected(Expected&&) requires kTrivial = default;
  Expected(Expected&& other) noexcept(std::is_nothrow_move_constructible_v<Value>) requires(
      !kTrivial)
      : state_(other.state_), error_(other.error_) {
    if (state_ == State::VALUE) {
      new (&value_) Value(std::move(other.value_));
    }
  }
  Expected& operator=(const Expected&) requires kTrivial = default;
  Expected& operator=(const Expected& other) requires(!kTrivial) {
    if (this != &other) {
      destroy();
      if (other.state_ == State::VALUE) {
        new (&value_) Value(other.value_);
      }
      state_ = other.state_;
      error_ = other.error_;
    }
    return *this;
  }
  Expected& operator=(Expected&&) requires kTrivial = default;
  Expected& operator=(Expected&& other) noexcept(
      std::is_nothrow_move_constructible_v<Value>) requires(!kTrivial) {
    if (this != &other) {
      destroy();
      if (other.state_ == State::VALUE) {
        new (&value_) Value(std::move(other.value_));
      }
      state_ = other.state_;
      error_ = other.error_;
    }
    return *this;
  }
  ~Expected() requires kTrivial = default;
  ~Expected() requires(!kTrivial) { destroy(); }

  bool hasValue() const noexcept { return state_ == State::VALUE; }
  bool hasError() const noexcept { return state_ == State::ERROR; }
  explicit operator bool() const noexcept { return hasValue(); }

  // The held error; requires hasError().
  Error error() const noexcept { return error_; }

  // The held value; throws as described above when there is none.
  Value& value() & {
    requireValue();
    return value_;
  }
  const Value& value() const& {
    requireValue();
    return value_;
  }
  Value&& value() && {
    requireValue();
    return std::move(value_);
  }
  Value& operator*() & { return value(); }
  const Value& operator*() const& { return value(); }
  Value* operator->() { return &value(); }
  const Value* operator->() const { return &value(); }

  template <class U>
  Value value_or(U&& fallback) const& {
    return hasValue() ? value_ : static_cast<Value>(std::forward<U>(fallback));
  }

 private:
  enum class State : std::uint8_t { EMPTY, VALUE, ERROR };

  void requireValue() const {
    if (state_ == State::VALUE) {
      return;
    }
    if (state_ == State::ERROR) {
      throwBadExpectedAccessUnexpected(error_);
    }
    throwBadExpectedAccess();
  }

  void destroy() noexcept {
    if constexpr (!kTrivial) {
      if (state_ == State::VALUE) {
        value_.~Value();
      }
    }
    state_ = State::EMPTY;
  }

  State state_;
  Error error_;
  union {
    Value value_;
  };
};

}  // namespace corval
