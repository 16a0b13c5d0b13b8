#pragma once

// What the object-based protocols share once they have read a length or a
// size: its checks, and the read of a string body.

#include <cstdint>
#include <string>

#include "thrift/lib/cpp/transport/TBufferBase.h"

namespace apache::thrift::protocol::detail {

// Reads `length` bytes into `out`. A negative length fails with
// throwNegativeSize, a length above a positive `stringLimit` with
// throwProtocolSizeLimit. The bytes are borrowed when the transport holds
// them all; otherwise they are read in pieces of at most 1 MiB, so a
// declared length never allocates much more than the input delivered.
void readLegacyString(transport::TBufferBase& transport, std::int32_t length,
                      std::int32_t stringLimit, std::string& out);

// The container size `size` as read; a negative size fails with
// throwNegativeSize, one above a non-zero `containerLimit` with
// throwExceededSizeLimit.
std::uint32_t checkLegacyContainerSize(std::int32_t size, std::int32_t containerLimit);

}  // namespace apache::thrift::protocol::detail
