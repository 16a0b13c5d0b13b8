#pragma once

// The bit writer of the entropy coders: the forward side of BitReader.h.
//
// Fields are added from the least significant end of a 64-bit accumulator
// upwards and flushed to memory little-endian, so that the reader, which
// starts at the last byte, meets them in the reverse order. Closing appends
// the one stop bit the reader looks for.
//
// Capacity. A flush stores all 8 bytes of the accumulator at the write
// position and then advances by the whole bytes held, never beyond
// endPtr = start + capacity - 8; every store therefore lies inside the
// caller's buffer. A stream that does not fit stops advancing at endPtr and
// BIT_closeCStream reports it (result 0), so the usable room is capacity - 8
// bytes plus the final partial store.
//
// Between two flushes at most 56 bits may be added (the accumulator keeps up
// to 7 bits after a flush, and never holds more than 63). Single fields take
// at most 32 bits.
//
// Ownership and thread: the writer points into the caller's buffer, which
// must outlive it; a writer is used by one thread at a time.

#include <stddef.h>
#include <stdint.h>

#include "zstd/common/Errors.h"
#include "zstd/common/MemoryAccess.h"

typedef struct {
  uint64_t bitContainer;  // bits not yet stored, lowest first
  unsigned bitPos;        // number of bits in bitContainer
  char* startPtr;         // first byte of the stream
  char* ptr;              // where the next flush stores
  char* endPtr;           // startPtr + capacity - 8: the furthest ptr may advance
} BIT_CStream_t;

// Starts a stream in dst[0, dstCapacity). Returns 0, or error 70 when the
// capacity is 8 bytes or less (no room for one store).
inline size_t BIT_initCStream(BIT_CStream_t* bitC, void* dst, size_t dstCapacity) {
  bitC->bitContainer = 0;
  bitC->bitPos = 0;
  bitC->startPtr = static_cast<char*>(dst);
  bitC->ptr = bitC->startPtr;
  if (dstCapacity <= sizeof(bitC->bitContainer)) {
    bitC->endPtr = bitC->startPtr;
    return ZSTD_ERROR(dstSize_tooSmall);
  }
  bitC->endPtr = bitC->startPtr + dstCapacity - sizeof(bitC->bitContainer);
  return 0;
}

// Adds the low nbBits (0..32) bits of value.
inline void BIT_addBits(BIT_CStream_t* bitC, uint64_t value, unsigned nbBits) {
  const uint64_t mask = (uint64_t{1} << nbBits) - 1;
  bitC->bitContainer |= (value & mask) << bitC->bitPos;
  bitC->bitPos += nbBits;
}

// As BIT_addBits, for a value without bits at or above nbBits.
inline void BIT_addBitsFast(BIT_CStream_t* bitC, uint64_t value, unsigned nbBits) {
  bitC->bitContainer |= value << bitC->bitPos;
  bitC->bitPos += nbBits;
}

// Stores the whole bytes held and keeps the remaining 0..7 bits. The
// advance is clamped to endPtr, as a size comparison.
inline void BIT_flushBits(BIT_CStream_t* bitC) {
  MEM_writeLE64(bitC->ptr, bitC->bitContainer);
  const size_t nbBytes = bitC->bitPos >> 3;
  const size_t room = static_cast<size_t>(bitC->endPtr - bitC->ptr);
  bitC->ptr += nbBytes < room ? nbBytes : room;
  bitC->bitPos &= 7;
  bitC->bitContainer >>= nbBytes * 8;  // at most 56: the writer holds at most 63 bits
}

// Adds the stop bit and flushes. Returns the stream's size in bytes, or 0
// when it did not fit.
inline size_t BIT_closeCStream(BIT_CStream_t* bitC) {
  BIT_addBitsFast(bitC, 1, 1);
  BIT_flushBits(bitC);
  if (bitC->ptr >= bitC->endPtr) {
    return 0;
  }
  return static_cast<size_t>(bitC->ptr - bitC->startPtr) + (bitC->bitPos > 0 ? 1 : 0);
}
