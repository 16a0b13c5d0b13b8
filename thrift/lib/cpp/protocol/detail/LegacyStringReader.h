#pragma once

// The string body read shared by the object-based protocols, after the
// length has been read.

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

}  // namespace apache::thrift::protocol::detail
