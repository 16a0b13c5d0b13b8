#pragma once

// What the Binary and Compact readers and writers share: protocol ids, the
// buffer-sharing modes of the writers, the nesting limit of `skip` and its
// pass over container entries, and the checks of lengths that writers must
// fit into their fields.

#include <cstddef>
#include <cstdint>
#include <limits>

#include "corval/io/Cursor.h"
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

// Passes over the `count` entries of a list, set or map whose header has
// been read. When every entry takes the same `entryWidth` bytes (non-zero)
// they go in one step; otherwise `skipEntry()` consumes one entry per call.
template <class SkipEntry>
void skipContainerEntries(corval::io::Cursor& cursor, std::uint32_t count, std::uint32_t entryWidth,
                          SkipEntry skipEntry) {
  if (entryWidth != 0) {
    cursor.skip(static_cast<std::size_t>(std::uint64_t{count} * entryWidth));
    return;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    skipEntry();
  }
}

// The width of one map entry when both key and value have fixed widths,
// else 0.
inline std::uint32_t mapEntryWidth(std::uint32_t keyWidth, std::uint32_t valueWidth) noexcept {
  return keyWidth != 0 && valueWidth != 0 ? keyWidth + valueWidth : 0;
}

}  // namespace detail

}  // namespace apache::thrift
