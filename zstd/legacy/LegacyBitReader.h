#pragma once

// The backward bit reader of the older frame formats' entropy decoders.
//
// A stream is read from its last byte towards its first, starting just below
// the stop bit (the highest set bit of the last byte). The reader keeps the 8
// bytes at `ptr` in a 64-bit container and counts the used bits from the
// container's top. It differs from the current format's reader only in one
// code: a last byte of 0 is error 1 whatever the stream's length.
//
// Reads take at most 31 bits. Reading past the stream's first byte pushes
// bitsConsumed above 64: the bits read then come from the container again
// (never from outside the stream), and the next reload reports overflow.
//
// Ownership and thread: the reader points into the caller's stream, which
// must outlive it; one thread at a time.

#include <stddef.h>
#include <stdint.h>

#include "zstd/common/Errors.h"
#include "zstd/common/MemoryAccess.h"

struct LEGACY_BitReader {
  uint64_t container;
  unsigned bitsConsumed;
  const uint8_t* ptr;
  const uint8_t* start;
};

enum LEGACY_BitStatus : unsigned {
  LEGACY_bitsUnfinished = 0,  // refilled, more input is left before ptr
  LEGACY_bitsEndOfBuffer = 1, // the window reached the first byte
  LEGACY_bitsCompleted = 2,   // every bit has been read
  LEGACY_bitsOverflow = 3     // more bits were read than the stream holds
};

// srcSize, or error 72 for an empty stream, error 1 for a last byte of 0.
inline size_t LEGACY_initBitReader(LEGACY_BitReader* r, const void* src, size_t srcSize) {
  *r = LEGACY_BitReader{};
  if (srcSize == 0) {
    return ZSTD_ERROR(srcSize_wrong);
  }
  const uint8_t* const s = static_cast<const uint8_t*>(src);
  const uint8_t last = s[srcSize - 1];
  if (last == 0) {
    return ZSTD_ERROR(GENERIC);
  }
  r->start = s;
  if (srcSize >= 8) {
    r->ptr = s + srcSize - 8;
    r->container = MEM_readLE64(r->ptr);
    r->bitsConsumed = 8 - ZSTD_highbit32(last);
  } else {
    r->ptr = s;
    uint64_t v = 0;
    for (size_t i = 0; i < srcSize; ++i) {
      v |= uint64_t{s[i]} << (8 * i);
    }
    r->container = v;
    r->bitsConsumed = 8 - ZSTD_highbit32(last) + 8 * static_cast<unsigned>(8 - srcSize);
  }
  return srcSize;
}

// The next n bits (1..31) without consuming them. Defined for any
// bitsConsumed, so that an overrun stream yields junk instead of undefined
// shifts.
inline size_t LEGACY_peekBits(const LEGACY_BitReader* r, unsigned n) {
  const unsigned used = r->bitsConsumed & 63;
  return static_cast<size_t>(((r->container << used) >> 1) >> (63 - n));
}

// The next n bits (0..31), consumed.
inline size_t LEGACY_readBits(LEGACY_BitReader* r, unsigned n) {
  if (n == 0) {
    return 0;
  }
  const size_t v = LEGACY_peekBits(r, n);
  r->bitsConsumed += n;
  return v;
}

inline void LEGACY_skipBits(LEGACY_BitReader* r, unsigned n) { r->bitsConsumed += n; }

inline LEGACY_BitStatus LEGACY_reloadBits(LEGACY_BitReader* r) {
  if (r->bitsConsumed > 64) {
    return LEGACY_bitsOverflow;
  }
  if (r->ptr >= r->start + 8) {
    r->ptr -= r->bitsConsumed >> 3;
    r->bitsConsumed &= 7;
    r->container = MEM_readLE64(r->ptr);
    return LEGACY_bitsUnfinished;
  }
  if (r->ptr == r->start) {
    return r->bitsConsumed < 64 ? LEGACY_bitsEndOfBuffer : LEGACY_bitsCompleted;
  }
  size_t nbBytes = r->bitsConsumed >> 3;
  LEGACY_BitStatus result = LEGACY_bitsUnfinished;
  const size_t room = static_cast<size_t>(r->ptr - r->start);
  if (nbBytes > room) {
    nbBytes = room;
    result = LEGACY_bitsEndOfBuffer;
  }
  r->ptr -= nbBytes;
  r->bitsConsumed -= static_cast<unsigned>(nbBytes * 8);
  r->container = MEM_readLE64(r->ptr);
  return result;
}

// True when the stream has been read exactly to its first bit.
inline bool LEGACY_bitsEnded(const LEGACY_BitReader* r) {
  return r->ptr == r->start && r->bitsConsumed == 64;
}
