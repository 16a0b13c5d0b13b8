/*
 * Builds and throws the protocol readers' errors, holding no state between calls. Text with
 * variable parts is formatted before the throw, so the exception carries a finished message.
 * Failures in the protocol namespace share one exception class and differ by its type code, while
 * the varint failure is a standard library exception.
 */
#include "thrift/lib/cpp2/protocol/ProtocolErrors.h"

#include <stdexcept>

#include <fmt/format.h>

#include "thrift/lib/cpp/protocol/TProtocolException.h"

namespace apache::thrift::protocol {

// Both numbers are unsigned, so a limit of -1 that the caller sign-extended prints as
// 18446744073709551615.
void throwProtocolSizeLimit(std::uint64_t size, std::uint64_t limit) {
  throw TProtocolException(
      TProtocolException::SIZE_LIMIT,
      fmt::format("TProtocolException: {} exceeds size limit {}", size, limit));
}

void throwNotEnoughBytes() {
  throw TProtocolException(
      TProtocolException::INVALID_DATA,
      "Not enough bytes to read the entire message, the data appears to be truncated");
}

// Both views are read while the message is formatted, so they need to stay valid only until the
// throw.
void throwMissingRequiredField(std::string_view field, std::string_view structName) {
  throw TProtocolException(
      TProtocolException::MISSING_REQUIRED_FIELD,
      fmt::format("Required field '{}' was not found in serialized data! Struct: {}", field,
                  structName));
}

void throwInvalidSkipType(std::uint8_t type) {
  throw TProtocolException(
      TProtocolException::INVALID_DATA,
      fmt::format("Encountered invalid field/element type ({}) during skipping",
                  static_cast<unsigned>(type)));
}

void throwSkipDepthExceeded(int limit) {
  throw TProtocolException(
      TProtocolException::INVALID_DATA,
      fmt::format("Encountered nesting deeper than {} levels during skipping", limit));
}

void throwUnknownType(std::uint8_t type) {
  throw TProtocolException(TProtocolException::UNKNOWN,
                           fmt::format("don't know what type: {}", static_cast<unsigned>(type)));
}

void throwBadProtocolIdentifier() {
  throw TProtocolException(TProtocolException::BAD_VERSION, "Bad protocol identifier");
}

void throwBadProtocolVersion() {
  throw TProtocolException(TProtocolException::BAD_VERSION, "Bad protocol version");
}

// The word prints as signed decimal: a header word of 0x80020000 appears as -2147352576.
void throwBadVersionIdentifier(std::int32_t word) {
  throw TProtocolException(TProtocolException::BAD_VERSION,
                           fmt::format("Bad version identifier, sz={}", word));
}

void throwMissingVersionIdentifier(std::int32_t word) {
  throw TProtocolException(
      TProtocolException::BAD_VERSION,
      fmt::format("No version identifier... old protocol client in strict mode? sz={}", word));
}

}  // namespace apache::thrift::protocol

namespace apache::thrift::util {

// A handler for TProtocolException does not catch this one; callers that decode varints must
// handle std::out_of_range as well.
void throwInvalidVarint() { throw std::out_of_range("invalid varint read"); }

}  // namespace apache::thrift::util
