#pragma once

// The errors of promises and futures. Each has a fixed text; BrokenPromise
// names the result type of the promise that was destroyed unfulfilled.

#include <stdexcept>
#include <string>
#include <typeinfo>

namespace corval {

class FutureException : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// An operation on a future that has no shared state (moved from, consumed).
class FutureInvalid : public FutureException {
 public:
  FutureInvalid() : FutureException("Future invalid") {}
};

// A second continuation on the same future.
class FutureAlreadyContinued : public FutureException {
 public:
  FutureAlreadyContinued() : FutureException("Future already continued") {}
};

// Reading the result of a future that has none yet.
class FutureNotReady : public FutureException {
 public:
  FutureNotReady() : FutureException("Future not ready") {}
};

// The result of a future that was cancelled before it completed.
class FutureCancellation : public FutureException {
 public:
  FutureCancellation() : FutureException("Future was cancelled") {}
};

class FutureTimeout : public FutureException {
 public:
  FutureTimeout() : FutureException("Timed out") {}
};

// A time-out was asked for and no timekeeper exists (during shutdown).
class FutureNoTimekeeper : public FutureException {
 public:
  FutureNoTimekeeper() : FutureException("No timekeeper available") {}
};

// via with a null executor.
class FutureNoExecutor : public FutureException {
 public:
  FutureNoExecutor() : FutureException("No executor provided to via") {}
};

class PromiseException : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// An operation on a promise that has no shared state.
class PromiseInvalid : public PromiseException {
 public:
  PromiseInvalid() : PromiseException("Promise invalid") {}
};

// A second result for the same promise.
class PromiseAlreadySatisfied : public PromiseException {
 public:
  PromiseAlreadySatisfied() : PromiseException("Promise already satisfied") {}
};

// A second getFuture or getSemiFuture on the same promise.
class FutureAlreadyRetrieved : public PromiseException {
 public:
  FutureAlreadyRetrieved() : PromiseException("Future already retrieved") {}
};

// The result a promise leaves when it is destroyed without one.
class BrokenPromise : public PromiseException {
 public:
  // "Broken promise for type name `<typeName>`".
  explicit BrokenPromise(const std::string& typeName);
  explicit BrokenPromise(const char* typeName);
};

// The demangled name of `type`, as BrokenPromise shows it.
std::string brokenPromiseTypeName(const std::type_info& type);

[[noreturn]] void throwFutureInvalid();
[[noreturn]] void throwFutureAlreadyContinued();
[[noreturn]] void throwFutureNotReady();
[[noreturn]] void throwFutureNoExecutor();
[[noreturn]] void throwPromiseInvalid();
[[noreturn]] void throwPromiseAlreadySatisfied();
[[noreturn]] void throwFutureAlreadyRetrieved();

}  // namespace corval
