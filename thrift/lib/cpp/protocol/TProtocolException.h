#pragma once

// The error of a protocol reader or writer: a type code and a message.
//
// The static throw functions raise the fixed-text errors in one call and keep
// the throwing code out of the readers' hot paths. Immutable after
// construction; safe to read from any thread.

#include <cstdint>
#include <string>

#include "thrift/lib/cpp/Thrift.h"

namespace apache::thrift::protocol {

class TProtocolException : public TLibraryException {
 public:
  enum TProtocolExceptionType : std::int32_t {
    UNKNOWN = 0,
    INVALID_DATA = 1,
    NEGATIVE_SIZE = 2,
    SIZE_LIMIT = 3,
    BAD_VERSION = 4,
    NOT_IMPLEMENTED = 5,
    MISSING_REQUIRED_FIELD = 6,
    CHECKSUM_MISMATCH = 7,
  };

  explicit TProtocolException(TProtocolExceptionType type) : type_(type) {}
  TProtocolException(TProtocolExceptionType type, const std::string& message)
      : TLibraryException(message), type_(type) {}
  ~TProtocolException() override;

  TProtocolExceptionType getType() const noexcept { return type_; }

  // The message, or the fixed text of the type code when the message is empty.
  const char* what() const noexcept override;

  // SIZE_LIMIT, no message.
  [[noreturn]] static void throwExceededSizeLimit();
  // NEGATIVE_SIZE, no message.
  [[noreturn]] static void throwNegativeSize();
  // INVALID_DATA, "missing stop marker to terminate a union".
  [[noreturn]] static void throwUnionMissingStop();
  // INVALID_DATA, the reported type of an element differs from the serialized one.
  [[noreturn]] static void throwReportedTypeMismatch();
  // INVALID_DATA, "The field stream contains corrupted data".
  [[noreturn]] static void throwCorruptedFieldStream();
  // INVALID_DATA, a byte other than 0 or 1 where a bool was expected.
  [[noreturn]] static void throwBoolValueOutOfRange(std::uint8_t value);

 private:
  TProtocolExceptionType type_;
};

}  // namespace apache::thrift::protocol
