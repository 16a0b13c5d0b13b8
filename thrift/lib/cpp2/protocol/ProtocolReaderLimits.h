#pragma once

// The two process-wide limits of the protocol readers, set on the command
// line. Every reader copies both when it is constructed, so a change affects
// readers built afterwards only.
//
// - string limit: a length n is refused when limit >= 1 and n > limit; 0 or
//   below means no limit.
// - container limit: a size s is refused when limit != 0 and s > limit
//   (signed), so a negative limit refuses every container, even an empty one.

#include <cstdint>

#include <gflags/gflags_declare.h>

DECLARE_int32(thrift_cpp2_protocol_reader_string_limit);
DECLARE_int32(thrift_cpp2_protocol_reader_container_limit);

namespace apache::thrift::detail {

struct ProtocolReaderLimits {
  std::int32_t stringLimit;
  std::int32_t containerLimit;

  // The flags' values now.
  static ProtocolReaderLimits fromFlags() noexcept;

  // Throws TProtocolException SIZE_LIMIT when `length` is above the string limit.
  void checkString(std::int32_t length) const {
    if (stringLimit > 0 && length > stringLimit) [[unlikely]] {
      failString(length);
    }
  }
  // Throws TProtocolException SIZE_LIMIT when `size` is above the container limit.
  void checkContainer(std::int32_t size) const {
    if (containerLimit != 0 && size > containerLimit) [[unlikely]] {
      failContainer(size);
    }
  }

 private:
  [[noreturn]] void failString(std::int32_t length) const;
  [[noreturn]] void failContainer(std::int32_t size) const;
};

}  // namespace apache::thrift::detail
