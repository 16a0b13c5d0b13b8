#pragma once

// AsyncSocketException: the error that asynchronous sockets report to their
// callbacks. It carries a type, the message, and the errno that caused it (0
// for none).
//
// The type numbers are those of the transport exceptions of the RPC layer,
// which copies them across unchanged; keep the two lists in step.
//
// Immutable after construction; safe to read from any thread.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "corval/Range.h"

namespace corval {

class AsyncSocketException : public std::runtime_error {
 public:
  enum AsyncSocketExceptionType : int32_t {
    UNKNOWN = 0,
    NOT_OPEN = 1,
    ALREADY_OPEN = 2,
    TIMED_OUT = 3,
    END_OF_FILE = 4,
    INTERRUPTED = 5,
    BAD_ARGS = 6,
    CORRUPTED_DATA = 7,
    INTERNAL_ERROR = 8,
    NOT_SUPPORTED = 9,
    INVALID_STATE = 10,
    SSL_ERROR = 12,
    COULD_NOT_BIND = 13,
    NETWORK_ERROR = 15,
    EARLY_DATA_REJECTED = 16,
  };

  // what(): the message, then for a non-zero errno ": ", the system's text
  // and " (errno N)".
  AsyncSocketException(AsyncSocketExceptionType type, const std::string& message,
                       int errnoCopy = 0);

  AsyncSocketExceptionType getType() const noexcept { return type_; }
  int getErrno() const noexcept { return errno_; }

  // The name of a type ("Timed out", ...), for logs.
  static StringPiece getExceptionTypeString(AsyncSocketExceptionType type) noexcept;

 private:
  AsyncSocketExceptionType type_;
  int errno_;
};

}  // namespace corval
