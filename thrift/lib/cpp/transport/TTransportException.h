#pragma once

// The error of a transport (and of the Rocket client): a type code, a
// message, the system error number that caused it (0 for none) and an option
// word that is only carried along.
//
// Immutable after construction; safe to read from any thread.

#include <cstdint>
#include <string>
#include <utility>

#include "corval/ExceptionWrapper.h"
#include "thrift/lib/cpp/Thrift.h"

namespace apache::thrift::transport {

class TTransportException : public TLibraryException {
 public:
  enum TTransportExceptionType : std::int32_t {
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
    INVALID_FRAME_SIZE = 11,
    SSL_ERROR = 12,
    COULD_NOT_BIND = 13,
    NETWORK_ERROR = 15,
    EARLY_DATA_REJECTED = 16,
    STREAMING_CONTRACT_VIOLATION = 17,
  };

  // An empty message with a type code above the known ones (read unsigned)
  // is replaced by "TTransportException: (Invalid exception type '<type>')".
  TTransportException(TTransportExceptionType type, const std::string& message);
  // As above; a non-zero `errnoValue` is stored and its system text is
  // appended to the message after ": ".
  TTransportException(TTransportExceptionType type, const std::string& message, int errnoValue);
  ~TTransportException() override;

  TTransportExceptionType getType() const noexcept { return type_; }
  int getErrno() const noexcept { return errno_; }
  std::uint32_t getOptions() const noexcept { return options_; }

  // The message, or the fixed text of the type code when the message is empty.
  const char* what() const noexcept override;

 private:
  TTransportExceptionType type_;
  std::int32_t errno_ = 0;
  std::uint32_t options_ = 0;
};

// An exception_wrapper holding `ex`, typed TTransportException.
inline corval::exception_wrapper makeTransportExceptionWrapper(TTransportException ex) {
  return corval::make_exception_wrapper<TTransportException>(std::move(ex));
}

}  // namespace apache::thrift::transport
