#pragma once

// The backward bit reader of the entropy decoders.
//
// An entropy-coded stream is written forwards and read backwards: reading
// starts at the last byte, just below its highest set bit (the stop bit), and
// moves towards the first byte. The reader keeps the 8 bytes at `ptr` in a
// 64-bit container and counts, from the container's most significant end,
// the bits already used; BIT_reloadDStream moves the 8-byte window back by
// the whole bytes used up.
//
// Reads take at most 31 bits; the container holds at least 57 unused bits
// after a reload that returned `unfinished`, so a caller may read that many
// bits between reloads. The fast forms require nbBits >= 1. Reading past the
// stream's beginning leaves bitsConsumed above 64; the next reload then
// reports `overflow` and the bits read meanwhile have no meaning, but no
// byte outside the stream is ever read.
//
// Ownership and thread: the reader points into the caller's stream, which
// must outlive it; a reader is used by one thread at a time.

#include <stddef.h>
#include <stdint.h>

#include "zstd/common/Errors.h"
#include "zstd/common/MemoryAccess.h"

typedef struct {
  uint64_t bitContainer;  // the 8 input bytes at ptr, read little-endian
  unsigned bitsConsumed;  // bits used up, counted from the container's top
  const char* ptr;        // position of the 8-byte window
  const char* start;      // first byte of the stream
} BIT_DStream_t;

// Results of BIT_reloadDStream, in this order of value.
enum class BIT_DStream_status : unsigned {
  unfinished = 0,   // the container was refilled, more input is left
  endOfBuffer = 1,  // the window reached the first byte
  completed = 2,    // every bit of the stream has been read
  overflow = 3      // more bits were read than the stream holds
};

inline constexpr unsigned BIT_containerBits = 64;

// Starts reading the srcSize bytes at src; returns srcSize or an error: 72
// for an empty stream; for a last byte of 0 (no stop bit), 1 when the stream
// has 8 bytes or more, 20 when it is shorter.
inline size_t BIT_initDStream(BIT_DStream_t* bitD, const void* src, size_t srcSize) {
  // A failed start still leaves a defined (empty) reader behind.
  *bitD = BIT_DStream_t{};
  if (srcSize < 1) {
    return ZSTD_ERROR(srcSize_wrong);
  }
  const char* const s = static_cast<const char*>(src);
  const uint8_t lastByte = static_cast<uint8_t>(s[srcSize - 1]);
  bitD->start = s;
  if (srcSize >= sizeof(bitD->bitContainer)) {
    bitD->ptr = s + srcSize - sizeof(bitD->bitContainer);
    bitD->bitContainer = MEM_readLE64(bitD->ptr);
    ZSTD_RETURN_ERROR_IF(lastByte == 0, GENERIC);
    bitD->bitsConsumed = 8 - ZSTD_highbit32(lastByte);
  } else {
    bitD->ptr = s;
    uint64_t container = 0;
    for (size_t i = 0; i < srcSize; ++i) {
      container |= uint64_t{static_cast<uint8_t>(s[i])} << (8 * i);
    }
    bitD->bitContainer = container;
    ZSTD_RETURN_ERROR_IF(lastByte == 0, corruption_detected);
    bitD->bitsConsumed = 8 - ZSTD_highbit32(lastByte) + 8 * static_cast<unsigned>(8 - srcSize);
  }
  return srcSize;
}

// The nbBits (0..31) bits after the consumed ones, without consuming them.
inline size_t BIT_lookBits(const BIT_DStream_t* bitD, unsigned nbBits) {
  // Two shifts so that nbBits 0 needs no branch (a shift by 64 is undefined).
  return static_cast<size_t>(((bitD->bitContainer << (bitD->bitsConsumed & 63)) >> 1) >>
                             (63 - nbBits));
}

// As BIT_lookBits, for 1 <= nbBits <= 31.
inline size_t BIT_lookBitsFast(const BIT_DStream_t* bitD, unsigned nbBits) {
  return static_cast<size_t>((bitD->bitContainer << (bitD->bitsConsumed & 63)) >> (64 - nbBits));
}

inline void BIT_skipBits(BIT_DStream_t* bitD, unsigned nbBits) { bitD->bitsConsumed += nbBits; }

// Reads nbBits (0..31) bits, most significant first.
inline size_t BIT_readBits(BIT_DStream_t* bitD, unsigned nbBits) {
  const size_t value = BIT_lookBits(bitD, nbBits);
  BIT_skipBits(bitD, nbBits);
  return value;
}

// As BIT_readBits, for 1 <= nbBits <= 31.
inline size_t BIT_readBitsFast(BIT_DStream_t* bitD, unsigned nbBits) {
  const size_t value = BIT_lookBitsFast(bitD, nbBits);
  BIT_skipBits(bitD, nbBits);
  return value;
}

// Moves the window back over the bytes used up and refills the container.
inline BIT_DStream_status BIT_reloadDStream(BIT_DStream_t* bitD) {
  if (bitD->bitsConsumed > BIT_containerBits) {
    return BIT_DStream_status::overflow;
  }
  // A full reload needs a whole window at or above start + 8; measured as a
  // size, since start + 8 may lie past a short stream.
  if (static_cast<size_t>(bitD->ptr - bitD->start) >= sizeof(bitD->bitContainer)) {
    bitD->ptr -= bitD->bitsConsumed >> 3;
    bitD->bitsConsumed &= 7;
    bitD->bitContainer = MEM_readLE64(bitD->ptr);
    return BIT_DStream_status::unfinished;
  }
  if (bitD->ptr == bitD->start) {
    return bitD->bitsConsumed < BIT_containerBits ? BIT_DStream_status::endOfBuffer
                                                  : BIT_DStream_status::completed;
  }
  // Near the beginning: move back no further than the first byte.
  size_t nbBytes = bitD->bitsConsumed >> 3;
  BIT_DStream_status result = BIT_DStream_status::unfinished;
  const size_t available = static_cast<size_t>(bitD->ptr - bitD->start);
  if (nbBytes > available) {
    nbBytes = available;
    result = BIT_DStream_status::endOfBuffer;
  }
  bitD->ptr -= nbBytes;
  bitD->bitsConsumed -= static_cast<unsigned>(nbBytes * 8);
  bitD->bitContainer = MEM_readLE64(bitD->ptr);
  return result;
}

// 1 when the stream has been read fully and exactly.
inline unsigned BIT_endOfDStream(const BIT_DStream_t* bitD) {
  return (bitD->ptr == bitD->start && bitD->bitsConsumed == BIT_containerBits) ? 1u : 0u;
}
