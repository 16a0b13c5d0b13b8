#pragma once

// Small steps shared by the block match finders' scan loops: candidate
// prefix checks, 32-bit window indexes and bounded advances. All inline so
// that the loops stay as tight as when they were written out in place.
// Thread: pure functions.

#include <stddef.h>
#include <stdint.h>

#include "zstd/common/MemoryAccess.h"
#include "zstd/compress/Window.h"

// minMatch 5, 6 and 7 are hashed as such, anything else (3 among them) as 4.
constexpr unsigned ZSTD_hashedLength(unsigned minMatch) {
  return minMatch >= 5 && minMatch <= 7 ? minMatch : 4;
}

// Whether the 4 bytes at a and b agree.
inline bool ZSTD_equal4(const uint8_t* a, const uint8_t* b) {
  return MEM_readLE32(a) == MEM_readLE32(b);
}

// The index of p from the window's origin; match state indexes are 32 bits.
inline uint32_t ZSTD_index32(const uint8_t* origin, const uint8_t* p) {
  return static_cast<uint32_t>(ZSTD_window_indexOf(origin, p));
}

// Advances ip by step unless that reaches `limit`, compared as sizes so that
// no pointer past the block is formed. ip is below limit.
inline bool ZSTD_advanceBelow(const uint8_t*& ip, size_t step, const uint8_t* limit) {
  if (step >= static_cast<size_t>(limit - ip)) return false;
  ip += step;
  return true;
}
