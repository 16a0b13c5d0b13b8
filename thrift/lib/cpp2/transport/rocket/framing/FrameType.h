#pragma once
// Frame types and extension frame types of the Rocket wire format, and the
// numbers that identify a stream on a connection.
#include <cstdint>

namespace apache::thrift::rocket {

// Stream 0 is the connection itself; the client opens odd-numbered streams.
using StreamId = uint32_t;

// The top 6 bits of a frame's type word.
enum class FrameType : uint8_t {
  RESERVED = 0,
  SETUP = 1,
  LEASE = 2,
  KEEPALIVE = 3,
  REQUEST_RESPONSE = 4,
  REQUEST_FNF = 5,
  REQUEST_STREAM = 6,
  REQUEST_CHANNEL = 7,
  REQUEST_N = 8,
  CANCEL = 9,
  PAYLOAD = 10,
  ERROR = 11,
  METADATA_PUSH = 12,
  EXT = 63,
};

// The first field of an EXT frame. Values outside 0xFB0..0xFB3 read as UNKNOWN.
enum class ExtFrameType : uint32_t {
  UNKNOWN = 0,
  HEADERS_PUSH = 0xFB0,
  ALIGNED_PAGE = 0xFB1,
  INTERACTION_TERMINATE = 0xFB2,
  CUSTOM_ALLOC = 0xFB3,
};

inline constexpr uint32_t kFrameTypeShift = 10;

// The type word's upper bits for `type` (flags still to be OR-ed in).
constexpr uint16_t typeWord(FrameType type) noexcept {
  return static_cast<uint16_t>(static_cast<uint16_t>(type) << kFrameTypeShift);
}

// True for the frame types a checked read accepts: 1, 3 to 12 and 63.
constexpr bool isKnownFrameType(uint8_t type) noexcept {
  return type == 1 || (type >= 3 && type <= 12) || type == 63;
}

// Maps a received ext type word to its enumerator; unknown values give UNKNOWN.
constexpr ExtFrameType extFrameTypeFromWire(uint32_t value) noexcept {
  return (value & ~uint32_t{3}) == 0xFB0 ? static_cast<ExtFrameType>(value) : ExtFrameType::UNKNOWN;
}

// Largest metadata-plus-data of one frame; larger payloads are fragmented.
inline constexpr uint32_t kMaxFragmentSize = 0xFFFDFF;
// EXT frames are never fragmented and carry at most this much.
inline constexpr uint32_t kMaxExtPayloadSize = kMaxFragmentSize - 1;
// Bytes of the length field in front of every frame.
inline constexpr uint32_t kFrameLengthFieldSize = 3;
// Stream id plus type word: the least a valid frame holds after its length.
inline constexpr uint32_t kMinFrameLength = 6;
// Largest value of the 24-bit frame and metadata length fields.
inline constexpr uint32_t kMaxFrameLength = 0xFFFFFF;

}  // namespace apache::thrift::rocket
