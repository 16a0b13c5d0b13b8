#pragma once

// The error a server reports for a call (and the error a client makes up in
// its place): a type code and a message.
//
// Immutable once built apart from the setters, which readers use to fill a
// default-constructed object. Safe to read from any thread.

#include <cstdint>
#include <string>

#include "thrift/lib/cpp/Thrift.h"

namespace apache::thrift {

class BinaryProtocolReader;
class BinaryProtocolWriter;
class CompactProtocolReader;
class CompactProtocolWriter;

class TApplicationException : public TException {
 public:
  enum TApplicationExceptionType : std::int32_t {
    UNKNOWN = 0,
    UNKNOWN_METHOD = 1,
    INVALID_MESSAGE_TYPE = 2,
    WRONG_METHOD_NAME = 3,
    BAD_SEQUENCE_ID = 4,
    MISSING_RESULT = 5,
    INTERNAL_ERROR = 6,
    PROTOCOL_ERROR = 7,
    INVALID_TRANSFORM = 8,
    INVALID_PROTOCOL = 9,
    UNSUPPORTED_CLIENT_TYPE = 10,
    LOADSHEDDING = 11,
    TIMEOUT = 12,
    INJECTED_FAILURE = 13,
    CHECKSUM_MISMATCH = 14,
    INTERRUPTION = 15,
  };

  // Type UNKNOWN, empty message.
  TApplicationException() = default;
  // Type UNKNOWN.
  explicit TApplicationException(const std::string& message) : message_(message) {}
  TApplicationException(TApplicationExceptionType type, const std::string& message)
      : message_(message), type_(type) {}
  ~TApplicationException() override;

  TApplicationExceptionType getType() const noexcept { return type_; }
  const std::string& getMessage() const noexcept { return message_; }
  void setType(TApplicationExceptionType type) noexcept { type_ = type; }
  void setMessage(std::string message) { message_ = std::move(message); }

  // The message, or the fixed text of the type code when the message is empty.
  const char* what() const noexcept override;

  // The record form {1: string message, 2: i32 type}. Writers return the
  // bytes appended; readers fill this object (fields absent from the input
  // keep their values) and return the bytes consumed. Readers throw the
  // protocol's errors on malformed input.
  std::uint32_t writeBinary(BinaryProtocolWriter& writer) const;
  std::uint32_t writeCompact(CompactProtocolWriter& writer) const;
  std::uint32_t readBinary(BinaryProtocolReader& reader);
  std::uint32_t readCompact(CompactProtocolReader& reader);

 private:
  std::string message_;
  TApplicationExceptionType type_ = UNKNOWN;
};

}  // namespace apache::thrift
