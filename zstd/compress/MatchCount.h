#pragma once

// Forward match counting: how many bytes at an input position agree with a
// candidate, 8 bytes per comparison, the first difference found from the
// trailing zero bits of the words' exclusive-or.
//
// Lengths are measured as sizes between pointers of the same buffer, never
// by forming pointers beyond it. Thread: pure functions.

#include <stddef.h>
#include <stdint.h>

#include "zstd/common/MemoryAccess.h"

// The number of leading bytes at which ip and match agree, ip never counted
// at or past limit (nothing there is read through ip; a position at or past
// the limit gives 0). match must have as many readable bytes as are
// compared: it lies before ip in the same buffer, or in a segment that long.
inline size_t ZSTD_countMatch(const uint8_t* ip, const uint8_t* match, const uint8_t* limit) {
  size_t remaining = ip < limit ? static_cast<size_t>(limit - ip) : 0;
  const uint8_t* const start = ip;
  while (remaining >= 8) {
    const uint64_t difference = MEM_readLE64(match) ^ MEM_readLE64(ip);
    if (difference != 0) {
      return static_cast<size_t>(ip - start) + (ZSTD_countTrailingZeros64(difference) >> 3);
    }
    ip += 8;
    match += 8;
    remaining -= 8;
  }
  if (remaining >= 4 && MEM_readLE32(match) == MEM_readLE32(ip)) {
    ip += 4;
    match += 4;
    remaining -= 4;
  }
  if (remaining >= 2 && MEM_readLE16(match) == MEM_readLE16(ip)) {
    ip += 2;
    match += 2;
    remaining -= 2;
  }
  if (remaining >= 1 && *match == *ip) ++ip;
  return static_cast<size_t>(ip - start);
}

// The match length for a candidate in a segment that ends at matchEnd and
// whose logical continuation is prefixStart, the first byte of the current
// segment: a match that runs to the end of its segment goes on there. No
// byte at or past matchEnd is read through match, none at or past limit
// through ip.
inline size_t ZSTD_countMatch2Segments(const uint8_t* ip, const uint8_t* match,
                                       const uint8_t* limit, const uint8_t* matchEnd,
                                       const uint8_t* prefixStart) {
  const size_t matchRoom = static_cast<size_t>(matchEnd - match);
  const size_t inputRoom = ip < limit ? static_cast<size_t>(limit - ip) : 0;
  const size_t firstLength =
      ZSTD_countMatch(ip, match, ip + (matchRoom < inputRoom ? matchRoom : inputRoom));
  if (firstLength != matchRoom) return firstLength;
  return firstLength + ZSTD_countMatch(ip + firstLength, prefixStart, limit);
}
