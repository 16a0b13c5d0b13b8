#pragma once
// Hands out the odd stream ids of one connection in rising order: 1, 3, 5,
// ... up to 0x7FFFFFFF (ids never exceed 31 bits), then from 1 again. Once
// the space has wrapped, an id that is still in use is skipped.
#include <cstdint>

#include "thrift/lib/cpp2/transport/rocket/framing/FrameType.h"

namespace apache::thrift::rocket {

class StreamIdAllocator {
 public:
  static constexpr StreamId kMaxStreamId = 0x7FFFFFFF;

  // `first` must be odd; tests start near the end of the space.
  explicit StreamIdAllocator(StreamId first = 1) noexcept : next_(first) {}

  // `inUse(id)` tells whether a live request or stream holds `id`. Requires
  // that fewer than 2^30 ids are in use.
  template <class InUse>
  StreamId allocate(InUse&& inUse) {
    for (;;) {
      const StreamId id = next_;
      if (id >= kMaxStreamId) {
        next_ = 1;
        wrapped_ = true;
      } else {
        next_ = id + 2;
      }
      if (!wrapped_ || !inUse(id)) {
        return id;
      }
    }
  }

  bool wrapped() const noexcept { return wrapped_; }

 private:
  StreamId next_;
  bool wrapped_{false};
};

}  // namespace apache::thrift::rocket
