#include "thrift/lib/cpp2/transport/rocket/framing/FrameReaders.h"

#include <fmt/format.h>

#include <stdexcept>

#include "corval/io/IOBufQueue.h"

namespace apache::thrift::rocket {

StreamId readStreamId(corval::io::Cursor& cursor) { return cursor.readBE<uint32_t>(); }

std::size_t readFrameOrMetadataSize(corval::io::Cursor& cursor) {
  uint8_t bytes[3];
  cursor.pull(bytes, sizeof(bytes));
  return (std::size_t{bytes[0]} << 16) | (std::size_t{bytes[1]} << 8) | bytes[2];
}

std::pair<uint8_t, Flags> readFrameTypeAndFlagsUnchecked(corval::io::Cursor& cursor) {
  const uint16_t word = cursor.readBE<uint16_t>();
  const Flags flags = Flags::fromWire(static_cast<uint16_t>(word & Flags::kMask));
  return {static_cast<uint8_t>(word >> kFrameTypeShift), flags};
}

std::pair<FrameType, Flags> readFrameTypeAndFlags(corval::io::Cursor& cursor) {
  const auto [type, flags] = readFrameTypeAndFlagsUnchecked(cursor);
  if (!isKnownFrameType(type)) {
    throw std::runtime_error(fmt::format("Parsed unexpected frame type: {}", type));
  }
  return {static_cast<FrameType>(type), flags};
}

ExtFrameType readExtFrameType(corval::io::Cursor& cursor) {
  return extFrameTypeFromWire(cursor.readBE<uint32_t>());
}

Payload readPayload(bool hasMetadata, corval::io::Cursor& cursor,
                    std::unique_ptr<corval::IOBuf> frame) {
  const std::size_t metadataSize = hasMetadata ? readFrameOrMetadataSize(cursor) : 0;
  corval::IOBufQueue queue(corval::IOBufQueue::cacheChainLength());
  queue.append(std::move(frame));
  queue.trimStart(cursor.getCurrentPosition());
  if (metadataSize > queue.chainLength()) {
    throw std::out_of_range("metadata length exceeds frame");
  }
  return Payload::makeFromMetadataAndData(queue.move(), metadataSize);
}

bool isMaybeRocketFrame(const corval::IOBuf& buffer) noexcept {
  if (buffer.length() < 3) {
    return false;
  }
  try {
    corval::io::Cursor cursor(&buffer);
    const std::size_t length = readFrameOrMetadataSize(cursor);
    if (length < kMinFrameLength || length + 3 != buffer.length()) {
      return false;
    }
    const StreamId streamId = readStreamId(cursor);
    if (streamId != 0 && streamId % 2 == 0) {
      return false;
    }
    const uint16_t word = cursor.readBE<uint16_t>();
    const uint16_t flagBits = word & Flags::kMask;
    if (flagBits >= 1 && flagBits <= 31) {
      return false;
    }
    const uint8_t type = static_cast<uint8_t>(word >> kFrameTypeShift);
    if (type >= 4 && type <= 10) {
      return streamId != 0;
    }
    if (type == 1 || type == 3 || type == 12) {
      return streamId == 0;
    }
    return type == 11 || type == 63;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace apache::thrift::rocket
