#pragma once

// The match finders' hash of the next 4 to 8 input bytes into a table index
// of `width` bits (6..30): one load, one multiplication, one shift. The 5-,
// 6- and 7-byte hashes load 8 bytes and use a multiplier shifted left by
// 24, 16 or 8 bits, which drops the bytes beyond the hashed length from the
// product without masking.
//
// The caller guarantees that the bytes loaded are readable: 4 for the 4-byte
// (and 3-byte) hashes, 8 for the others.
//
// Thread: pure functions.

#include <stddef.h>
#include <stdint.h>

#include "zstd/common/MemoryAccess.h"

inline constexpr uint32_t ZSTD_prime3bytes = 0x35A7BD00u;  // low byte 0: only 3 bytes count
inline constexpr uint32_t ZSTD_prime4bytes = 0x9E3779B1u;
inline constexpr uint64_t ZSTD_prime5bytes = 0xCF1BBCDCBBull << 24;
inline constexpr uint64_t ZSTD_prime6bytes = 0xCF1BBCDCBF9Bull << 16;
inline constexpr uint64_t ZSTD_prime7bytes = 0xCF1BBCDCBFA563ull << 8;
inline constexpr uint64_t ZSTD_prime8bytes = 0xCF1BBCDCB7A56463ull;

// (0 - width) mod 32 and mod 64: 32 - width and 64 - width for every width in use.
inline size_t ZSTD_hashWord32(uint32_t word, uint32_t multiplier, unsigned width) {
  return static_cast<size_t>((word * multiplier) >> ((0u - width) & 31));
}
inline size_t ZSTD_hashWord64(uint64_t word, uint64_t multiplier, unsigned width) {
  return static_cast<size_t>((word * multiplier) >> ((0u - width) & 63));
}

inline size_t ZSTD_hash3Ptr(const void* p, unsigned width) {
  return ZSTD_hashWord32(MEM_readLE32(p), ZSTD_prime3bytes, width);
}
inline size_t ZSTD_hash4Ptr(const void* p, unsigned width) {
  return ZSTD_hashWord32(MEM_readLE32(p), ZSTD_prime4bytes, width);
}
inline size_t ZSTD_hash5Ptr(const void* p, unsigned width) {
  return ZSTD_hashWord64(MEM_readLE64(p), ZSTD_prime5bytes, width);
}
inline size_t ZSTD_hash6Ptr(const void* p, unsigned width) {
  return ZSTD_hashWord64(MEM_readLE64(p), ZSTD_prime6bytes, width);
}
inline size_t ZSTD_hash7Ptr(const void* p, unsigned width) {
  return ZSTD_hashWord64(MEM_readLE64(p), ZSTD_prime7bytes, width);
}
inline size_t ZSTD_hash8Ptr(const void* p, unsigned width) {
  return ZSTD_hashWord64(MEM_readLE64(p), ZSTD_prime8bytes, width);
}

// The hash of `length` bytes (5..8; any other length, 3 among them, hashes 4).
// Inner loops call the fixed-length forms instead, chosen once per block.
inline size_t ZSTD_hashPtr(const void* p, unsigned width, unsigned length) {
  switch (length) {
    case 5:
      return ZSTD_hash5Ptr(p, width);
    case 6:
      return ZSTD_hash6Ptr(p, width);
    case 7:
      return ZSTD_hash7Ptr(p, width);
    case 8:
      return ZSTD_hash8Ptr(p, width);
    default:
      return ZSTD_hash4Ptr(p, width);
  }
}
