#pragma once

// Unaligned little-endian loads and stores, and the bit-scan helpers that the
// entropy coders build on.
//
// Every read and write goes through memcpy, so any address is allowed and
// the compiler turns each into one move. The library targets little-endian
// x86-64 only, which the static_assert below pins. The caller guarantees that
// every byte touched lies inside its buffer.
//
// Thread: pure functions on caller memory.

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <bit>

static_assert(std::endian::native == std::endian::little,
              "the library reads little-endian words directly");
static_assert(sizeof(size_t) == 8, "the library assumes a 64-bit size_t");

inline uint16_t MEM_readLE16(const void* p) {
  uint16_t v;
  memcpy(&v, p, sizeof v);
  return v;
}

// The three bytes at p as a little-endian number.
inline uint32_t MEM_readLE24(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return MEM_readLE16(b) | (uint32_t{b[2]} << 16);
}

inline uint32_t MEM_readLE32(const void* p) {
  uint32_t v;
  memcpy(&v, p, sizeof v);
  return v;
}

inline uint64_t MEM_readLE64(const void* p) {
  uint64_t v;
  memcpy(&v, p, sizeof v);
  return v;
}

inline void MEM_writeLE16(void* p, uint16_t v) { memcpy(p, &v, sizeof v); }

// Stores the low three bytes of v.
inline void MEM_writeLE24(void* p, uint32_t v) {
  uint8_t* b = static_cast<uint8_t*>(p);
  MEM_writeLE16(b, static_cast<uint16_t>(v));
  b[2] = static_cast<uint8_t>(v >> 16);
}

inline void MEM_writeLE32(void* p, uint32_t v) { memcpy(p, &v, sizeof v); }

inline void MEM_writeLE64(void* p, uint64_t v) { memcpy(p, &v, sizeof v); }

// Big-endian forms, for byte orders that a format fixes as most significant first.
inline uint32_t MEM_readBE32(const void* p) { return __builtin_bswap32(MEM_readLE32(p)); }
inline uint64_t MEM_readBE64(const void* p) { return __builtin_bswap64(MEM_readLE64(p)); }
inline void MEM_writeBE32(void* p, uint32_t v) { MEM_writeLE32(p, __builtin_bswap32(v)); }
inline void MEM_writeBE64(void* p, uint64_t v) { MEM_writeLE64(p, __builtin_bswap64(v)); }

// Index of the highest set bit of v (0..31); v must not be 0.
inline unsigned ZSTD_highbit32(uint32_t v) { return 31u - static_cast<unsigned>(__builtin_clz(v)); }

// Index of the highest set bit of v (0..63); v must not be 0.
inline unsigned ZSTD_highbit64(uint64_t v) {
  return 63u - static_cast<unsigned>(__builtin_clzll(v));
}

// Number of zero bits below the lowest set bit of v; v must not be 0.
inline unsigned ZSTD_countTrailingZeros64(uint64_t v) {
  return static_cast<unsigned>(__builtin_ctzll(v));
}
