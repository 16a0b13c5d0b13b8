#pragma once

// What the Binary and Compact readers and writers share: protocol ids, the
// buffer-sharing modes of the writers, the nesting limit of `skip`, and the
// checks of lengths that writers must fit into their fields.

#include <cstddef>
#include <cstdint>
#include <limits>

#include "thrift/lib/cpp/protocol/TType.h"
#include "thrift/lib/cpp2/protocol/ProtocolErrors.h"

namespace apache::thrift {

using protocol::TMessageType;
using protocol::TType;

enum ProtocolType : std::uint16_t {
  T_BINARY_PROTOCOL = 0,
  T_COMPACT_PROTOCOL = 2,
};

// How a writer treats binary data held in IOBufs: copy the bytes of
// unmanaged buffers and share managed ones, or share everything.
enum ExternalBufferSharing : std::uint32_t {
  COPY_EXTERNAL_BUFFER = 0,
  SHARE_EXTERNAL_BUFFER = 1,
};

namespace detail {

// Nested structs and containers that `skip` follows before it refuses the
// input; the peer is untrusted and skipping recurses.
inline constexpr int kMaxSkipDepth = 64;

// Growth size of a writer's output queue when its owner names none.
inline constexpr std::size_t kDefaultWriterGrowth = 16320;

// Largest list, set or map size a writer accepts: readers take sizes as
// signed 32-bit numbers.
inline constexpr std::uint64_t kMaxContainerSize = std::numeric_limits<std::int32_t>::max();

inline void checkContainerSize(std::uint64_t size) {
  if (size > kMaxContainerSize) [[unlikely]] {
    protocol::throwProtocolSizeLimit(size, kMaxContainerSize);
  }
}

inline void enterSkipLevel(int& depth) {
  if (++depth > kMaxSkipDepth) [[unlikely]] {
    protocol::throwSkipDepthExceeded(kMaxSkipDepth);
  }
}

}  // namespace detail

}  // namespace apache::thrift
