/*
 * Takes a snapshot of the two limit flags and raises the size error once an inline check has
 * refused a length or size.
 */
#include "thrift/lib/cpp2/protocol/ProtocolReaderLimits.h"

#include <gflags/gflags.h>

#include "thrift/lib/cpp2/protocol/ProtocolErrors.h"

namespace apache::thrift::detail {

ProtocolReaderLimits ProtocolReaderLimits::fromFlags() noexcept {
  return {FLAGS_thrift_cpp2_protocol_reader_string_limit,
          FLAGS_thrift_cpp2_protocol_reader_container_limit};
}

void ProtocolReaderLimits::failString(std::int32_t length) const {
  protocol::throwProtocolSizeLimit(
      static_cast<std::uint64_t>(static_cast<std::int64_t>(length)),
      static_cast<std::uint64_t>(static_cast<std::int64_t>(stringLimit)));
}

// Widening through int64 keeps the sign: with a container limit of -1, size 0 is refused and the
// limit prints as 18446744073709551615.
void ProtocolReaderLimits::failContainer(std::int32_t size) const {
  protocol::throwProtocolSizeLimit(
      static_cast<std::uint64_t>(static_cast<std::int64_t>(size)),
      static_cast<std::uint64_t>(static_cast<std::int64_t>(containerLimit)));
}

}  // namespace apache::thrift::detail
