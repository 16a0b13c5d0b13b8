#pragma once

// Variable-length integers (LEB128: seven bits a byte, least significant
// group first, bit 7 set while more bytes follow) and the zigzag mapping of
// signed to unsigned values, as the Compact encoding and the header format
// use them.
//
// Writers emit the shortest form. Readers accept at most 5 bytes for a 32-bit
// value (the fifth contributes bits 28..31; its bits 4..6 are dropped) and 10
// for a 64-bit value (the tenth contributes bit 63 only); a longer varint
// fails with std::out_of_range "invalid varint read", and input that ends
// inside a varint fails in the cursor ("underflow").
//
// Reads and writes first use the contiguous room of the current input buffer
// or output tail and take a byte-by-byte slow path only when a varint could
// cross its end; both paths give the same values and bytes.

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "corval/io/Cursor.h"
#include "thrift/lib/cpp2/protocol/ProtocolErrors.h"

namespace apache::thrift::util {

constexpr std::uint32_t zigzagToUnsigned(std::int32_t n) noexcept {
  return (static_cast<std::uint32_t>(n) << 1) ^ static_cast<std::uint32_t>(n >> 31);
}
constexpr std::uint64_t zigzagToUnsigned(std::int64_t n) noexcept {
  return (static_cast<std::uint64_t>(n) << 1) ^ static_cast<std::uint64_t>(n >> 63);
}
constexpr std::int32_t zigzagToSigned(std::uint32_t u) noexcept {
  return static_cast<std::int32_t>((u >> 1) ^ (~(u & 1) + 1));
}
constexpr std::int64_t zigzagToSigned(std::uint64_t u) noexcept {
  return static_cast<std::int64_t>((u >> 1) ^ (~(u & 1) + 1));
}

namespace detail {

// Varint length (1..10) indexed by the number of leading zero bits of the
// 64-bit value (64 for zero).
constexpr std::array<std::uint8_t, 65> makeVarintLengths() {
  std::array<std::uint8_t, 65> lengths{};
  for (int clz = 0; clz <= 64; ++clz) {
    int bits = 64 - clz;
    lengths[static_cast<std::size_t>(clz)] =
        static_cast<std::uint8_t>(bits == 0 ? 1 : (bits + 6) / 7);
  }
  return lengths;
}
inline constexpr std::array<std::uint8_t, 65> kVarintLengths = makeVarintLengths();

inline std::size_t varintLength(std::uint64_t value) noexcept {
  return kVarintLengths[static_cast<std::size_t>(value == 0 ? 64 : __builtin_clzll(value))];
}

// Writes a varint of at least two bytes at `dest`, which has room for 10
// bytes, with one 8-byte store (plus up to two bytes for the longest forms).
// Returns the varint's length; only that many bytes are meaningful.
inline std::size_t writeVarintWide(std::uint64_t value, std::uint8_t* dest) noexcept {
  std::size_t length = varintLength(value);
  std::uint64_t groups = _pdep_u64(value, 0x7F7F7F7F7F7F7F7FULL);
  if (length <= 8) {
    groups |= 0x8080808080808080ULL >> (8 * (9 - length));
    std::memcpy(dest, &groups, 8);
  } else {
    groups |= 0x8080808080808080ULL;
    std::memcpy(dest, &groups, 8);
    dest[8] = static_cast<std::uint8_t>(value >> 56);
    dest[9] = 1;
  }
  return length;
}

[[gnu::noinline]] inline std::size_t writeVarintSlow(corval::io::QueueAppender& out,
                                                     std::uint64_t value) {
  std::size_t length = 1;
  while (value >= 0x80) {
    out.write(static_cast<std::uint8_t>(value | 0x80));
    value >>= 7;
    ++length;
  }
  out.write(static_cast<std::uint8_t>(value));
  return length;
}

// Decodes a varint of at most kMaxBytes from `p`; the caller guarantees that
// the varint ends before the readable bytes do. Sets `length`.
template <class T>
inline T decodeVarint(const std::uint8_t* p, std::size_t& length) {
  constexpr std::size_t kMaxBytes = sizeof(T) == 8 ? 10 : 5;
  std::uint64_t result = 0;
  for (std::size_t i = 0; i < kMaxBytes; ++i) {
    std::uint64_t byte = p[i];
    if (i + 1 == kMaxBytes && (byte & 0x80) != 0) {
      throwInvalidVarint();
    }
    result |= (byte & 0x7F) << (7 * i);
    if (byte < 0x80) {
      length = i + 1;
      return static_cast<T>(result);
    }
  }
  __builtin_unreachable();
}

// With at least 8 readable bytes at `p`: finds the varint's length without a
// loop when it ends within those bytes (or within the 10 a 64-bit varint may
// take, when `available` covers them). Fails with "invalid varint read" for
// an overlong varint; returns false when the bytes at hand cannot tell.
template <class T>
inline bool decodeVarintWord(const std::uint8_t* p, std::size_t available, std::size_t& length) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  std::uint64_t stops = ~word & 0x8080808080808080ULL;
  if (stops != 0) [[likely]] {
    length = static_cast<std::size_t>(__builtin_ctzll(stops)) / 8 + 1;
    if (sizeof(T) == 4 && length > 5) [[unlikely]] {
      throwInvalidVarint();
    }
    return true;
  }
  if constexpr (sizeof(T) == 4) {
    throwInvalidVarint();
  } else {
    if (available < 10) {
      return false;
    }
    if (p[8] < 0x80) {
      length = 9;
      return true;
    }
    if (p[9] >= 0x80) {
      throwInvalidVarint();
    }
    length = 10;
    return true;
  }
}

// The value of a varint of `length` bytes found by decodeVarintWord.
template <class T>
inline T decodeVarintWordValue(const std::uint8_t* p, std::size_t length) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  if (length < 8) {
    word &= (std::uint64_t{1} << (8 * length)) - 1;
  }
  std::uint64_t value = _pext_u64(word, 0x7F7F7F7F7F7F7F7FULL);
  if constexpr (sizeof(T) == 8) {
    if (length >= 9) {
      value |= static_cast<std::uint64_t>(p[8] & 0x7F) << 56;
      if (length == 10) {
        value |= std::uint64_t{p[9]} << 63;
      }
    }
  }
  return static_cast<T>(value);
}

template <class T, class CursorType>
[[gnu::noinline]] T readVarintSlow(CursorType& cursor) {
  constexpr std::size_t kMaxBytes = sizeof(T) == 8 ? 10 : 5;
  std::uint64_t result = 0;
  for (std::size_t i = 0; i < kMaxBytes; ++i) {
    std::uint64_t byte = cursor.template read<std::uint8_t>();
    if (i + 1 == kMaxBytes && (byte & 0x80) != 0) {
      throwInvalidVarint();
    }
    result |= (byte & 0x7F) << (7 * i);
    if (byte < 0x80) {
      break;
    }
  }
  return static_cast<T>(result);
}

}  // namespace detail

// Appends `value` as a varint; returns the bytes written (1..5 or 1..10).
template <class T>
inline std::uint32_t writeVarint(corval::io::QueueAppender& out, T value) {
  static_assert(std::is_unsigned_v<T> && (sizeof(T) == 4 || sizeof(T) == 8),
                "varints are written from 32- or 64-bit unsigned values");
  std::uint64_t v = value;
  if (v < 0x80) {
    out.write(static_cast<std::uint8_t>(v));
    return 1;
  }
  constexpr std::size_t kRoom = sizeof(T) == 8 ? 10 : 8;
  if (out.length() >= kRoom) [[likely]] {
    std::size_t length = detail::writeVarintWide(v, out.writableData());
    out.append(length);
    return static_cast<std::uint32_t>(length);
  }
  return static_cast<std::uint32_t>(detail::writeVarintSlow(out, v));
}

// Writes a 32-bit value as a varint into a raw area with room for 5 bytes;
// returns the bytes written (1..5).
inline std::uint8_t writeVarint(std::uint32_t value, std::uint8_t* dest) noexcept {
  std::uint8_t length = 1;
  while (value >= 0x80) {
    *dest++ = static_cast<std::uint8_t>(value | 0x80);
    value >>= 7;
    ++length;
  }
  *dest = static_cast<std::uint8_t>(value);
  return length;
}

// Reads a 32- or 64-bit varint through a cursor (decoding straight from the
// current buffer when the varint cannot cross its end).
template <class T, class CursorType>
inline T readVarint(CursorType& cursor) {
  static_assert(std::is_unsigned_v<T> && (sizeof(T) == 4 || sizeof(T) == 8),
                "varints are read into 32- or 64-bit unsigned values");
  const std::uint8_t* p = cursor.data();
  std::size_t available = cursor.length();
  if (available > 0 && p[0] < 0x80) {
    cursor.skip(1);
    return p[0];
  }
  if (available >= 8) [[likely]] {
    std::size_t length = 0;
    if (detail::decodeVarintWord<T>(p, available, length)) [[likely]] {
      T value = detail::decodeVarintWordValue<T>(p, length);
      cursor.skip(length);
      return value;
    }
  } else if (available > 0 && p[available - 1] < 0x80) {
    std::size_t length = 0;
    T value = detail::decodeVarint<T>(p, length);
    cursor.skip(length);
    return value;
  }
  return detail::readVarintSlow<T>(cursor);
}

// Byte-by-byte varint read of a 32-bit value (at most 5 bytes).
template <class CursorType>
std::uint32_t readVarintFromCursor32(CursorType& cursor) {
  return detail::readVarintSlow<std::uint32_t>(cursor);
}

// Byte-by-byte varint read of a 16-bit value: at most 3 bytes, a third byte
// with bit 7 set fails with "invalid varint read"; the result is cut to 16
// bits.
template <class CursorType>
std::uint16_t readVarintFromCursor16(CursorType& cursor) {
  std::uint32_t result = 0;
  for (std::uint32_t i = 0; i < 3; ++i) {
    std::uint32_t byte = cursor.template read<std::uint8_t>();
    if (i == 2 && (byte & 0x80) != 0) {
      throwInvalidVarint();
    }
    result |= (byte & 0x7F) << (7 * i);
    if (byte < 0x80) {
      break;
    }
  }
  return static_cast<std::uint16_t>(result);
}

// Reads a varint from [begin, end), advancing `begin`. Reaching `end` before
// the final byte fails with TApplicationException INVALID_MESSAGE_TYPE
// "Trying to read past header boundary"; more than 10 bytes fail with
// "invalid varint read". Bits beyond 64 are malformed input, hence refused.
std::uint64_t readVarintBounded(const std::uint8_t*& begin, const std::uint8_t* end);

}  // namespace apache::thrift::util
