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

namespace expected_detail {

enum class State : std::uint8_t { EMPTY, VALUE, ERROR };

// The members of an `Expected`. For a trivially copyable value the copies,
// moves and destructor are the implicit trivial ones, so that a result is
// passed in registers; otherwise they copy, move and destroy the held value.
template <class Value, class Error, bool = std::is_trivially_copyable_v<Value>>
struct Storage {
  Storage() noexcept : state(State::EMPTY), error() {}

  State state;
  Error error;
  union {
    Value value;
  };
};

template <class Value, class Error>
struct Storage<Value, Error, false> {
  Storage() noexcept : state(State::EMPTY), error() {}
  Storage(const Storage& other) : state(State::EMPTY), error(other.error) {
    if (other.state == State::VALUE) {
      new (&value) Value(other.value);
    }
    state = other.state;
  }
  Storage(Storage&& other) noexcept(std::is_nothrow_move_constructible_v<Value>)
      : state(State::EMPTY), error(other.error) {
    if (other.state == State::VALUE) {
      new (&value) Value(std::move(other.value));
    }
    state = other.state;
  }
  Storage& operator=(const Storage& other) {
    if (this != &other) {
      destroy();
      if (other.state == State::VALUE) {
        new (&value) Value(other.value);
      }
      state = other.state;
      error = other.error;
    }
    return *this;
  }
  Storage& operator=(Storage&& other) noexcept(std::is_nothrow_move_constructible_v<Value>) {
    if (this != &other) {
      destroy();
      if (other.state == State::VALUE) {
        new (&value) Value(std::move(other.value));
      }
      state = other.state;
      error = other.error;
    }
    return *this;
  }
  ~Storage() { destroy(); }

  void destroy() noexcept {
    if (state == State::VALUE) {
      value.~Value();
    }
    state = State::EMPTY;
  }

  State state;
  Error error;
  union {
    Value value;
  };
};

}  // namespace expected_detail

template <class Value, class Error>
class Expected {
  static_assert(std::is_trivially_copyable_v<Error>, "Expected needs a trivially copyable error");

  using State = expected_detail::State;

 public:
  using value_type = Value;
  using error_type = Error;

  Expected() noexcept = default;
  Expected(const Value& value) {  // NOLINT: implicit by design
    new (&s_.value) Value(value);
    s_.state = State::VALUE;
  }
  Expected(Value&& value) {  // NOLINT: implicit by design
    new (&s_.value) Value(std::move(value));
    s_.state = State::VALUE;
  }
  Expected(Unexpected<Error> error) noexcept {  // NOLINT: implicit by design
    s_.state = State::ERROR;
    s_.error = error.error();
  }

  bool hasValue() const noexcept { return s_.state == State::VALUE; }
  bool hasError() const noexcept { return s_.state == State::ERROR; }
  explicit operator bool() const noexcept { return hasValue(); }

  // The held error; requires hasError().
  Error error() const noexcept { return s_.error; }

  // The held value; throws as described above when there is none.
  Value& value() & {
    requireValue();
    return s_.value;
  }
  const Value& value() const& {
    requireValue();
    return s_.value;
  }
  Value&& value() && {
    requireValue();
    return std::move(s_.value);
  }
  Value& operator*() & { return value(); }
  const Value& operator*() const& { return value(); }
  Value* operator->() { return &value(); }
  const Value* operator->() const { return &value(); }

  template <class U>
  Value value_or(U&& fallback) const& {
    return hasValue() ? s_.value : static_cast<Value>(std::forward<U>(fallback));
  }

 private:
  void requireValue() const {
    if (s_.state == State::VALUE) {
      return;
    }
    if (s_.state == State::ERROR) {
      throwBadExpectedAccessUnexpected(s_.error);
    }
    throwBadExpectedAccess();
  }

  expected_detail::Storage<Value, Error> s_;
};

}  // namespace corval
