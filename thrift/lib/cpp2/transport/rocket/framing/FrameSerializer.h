#pragma once
// Appends frame fields to an IOBuf queue. One serializer collects one frame
// or a run of frames (the fragments of a large payload) back to back.
#include <cstdint>
#include <memory>
#include <string_view>

#include "corval/io/Cursor.h"
#include "corval/io/IOBufQueue.h"
#include "thrift/lib/cpp2/transport/rocket/framing/Payload.h"

namespace apache::thrift::rocket {

class FrameSerializer {
 public:
  // Buffers added when the tail runs out of room have this much room.
  static constexpr std::size_t kGrowth = 512;

  // Starts with one buffer of kGrowth bytes in the queue.
  FrameSerializer();
  FrameSerializer(const FrameSerializer&) = delete;
  FrameSerializer& operator=(const FrameSerializer&) = delete;

  // Each writer returns the number of bytes it appended.
  // The low 24 bits of `size`, big-endian.
  std::size_t writeFrameOrMetadataSize(uint64_t size);
  std::size_t writeBE16(uint16_t value);
  std::size_t writeBE32(uint32_t value);
  std::size_t writeBE64(uint64_t value);
  std::size_t writeBytes(std::string_view bytes);
  // Appends the chain (small buffers are copied into the tail's room).
  std::size_t writeChain(std::unique_ptr<corval::IOBuf> chain);
  // The 24-bit metadata length when there is metadata, then the chain.
  std::size_t writePayloadTo(Payload&& payload);

  // Moves out everything written; the serializer is left empty.
  std::unique_ptr<corval::IOBuf> move();

 private:
  corval::IOBufQueue queue_{corval::IOBufQueue::cacheChainLength()};
  corval::io::QueueAppender appender_{&queue_, kGrowth};
};

}  // namespace apache::thrift::rocket
