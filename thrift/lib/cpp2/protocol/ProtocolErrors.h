#pragma once

// Throw functions for the protocol readers' errors. Each builds its exception
// with a fixed text and throws it; none returns. Kept out of line so that the
// readers' hot paths carry only a call.

#include <cstdint>
#include <string_view>

namespace apache::thrift::protocol {

// TProtocolException SIZE_LIMIT, "TProtocolException: <size> exceeds size
// limit <limit>", both printed as unsigned 64-bit numbers (so a negative
// 32-bit limit prints as its 64-bit two's complement).
[[noreturn]] void throwProtocolSizeLimit(std::uint64_t size, std::uint64_t limit);

// TProtocolException INVALID_DATA: a declared length runs past the input.
[[noreturn]] void throwNotEnoughBytes();

// TProtocolException MISSING_REQUIRED_FIELD naming the field and the struct.
[[noreturn]] void throwMissingRequiredField(std::string_view field, std::string_view structName);

// TProtocolException INVALID_DATA: `skip` was given a type it cannot pass over.
[[noreturn]] void throwInvalidSkipType(std::uint8_t type);

// TProtocolException INVALID_DATA: `skip` met more nested structs and
// containers than the reader follows (an untrusted peer could otherwise
// exhaust the stack).
[[noreturn]] void throwSkipDepthExceeded(int limit);

// TProtocolException UNKNOWN, "don't know what type: <type>".
[[noreturn]] void throwUnknownType(std::uint8_t type);

// TProtocolException BAD_VERSION, "Bad protocol identifier".
[[noreturn]] void throwBadProtocolIdentifier();

// TProtocolException BAD_VERSION, "Bad protocol version".
[[noreturn]] void throwBadProtocolVersion();

// TProtocolException BAD_VERSION, "Bad version identifier, sz=<word>".
[[noreturn]] void throwBadVersionIdentifier(std::int32_t word);

// TProtocolException BAD_VERSION for an old-form message header that a
// strict reader refuses.
[[noreturn]] void throwMissingVersionIdentifier(std::int32_t word);

}  // namespace apache::thrift::protocol

namespace apache::thrift::util {

// std::out_of_range, "invalid varint read".
[[noreturn]] void throwInvalidVarint();

}  // namespace apache::thrift::util
