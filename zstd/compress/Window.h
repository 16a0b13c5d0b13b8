#pragma once

// The match finders' window: input positions as 32-bit indices over up to
// two memory segments.
//
// Indices from dictLimit up to the end of the latest input lie in the current
// segment, at base + index; indices from lowLimit to dictLimit - 1 lie in the
// older segment, at dictBase + index; lower indices are invalid, index 0
// always. When an input does not follow the previous one, the previous
// segment becomes the older one and the indices go on where they stopped, so
// table entries stay meaningful across inputs. The indices are rebased before
// they pass ZSTD_CURRENT_MAX.
//
// base and dictBase are origins of index spaces, not pointers into an object:
// they may lie before the memory they describe (or be null after an index
// reset), so the window forms them and measures against them as addresses
// (ZSTD_window_at, ZSTD_window_indexOf) and never dereferences them itself.
//
// Thread: a window belongs to one match state, one thread at a time. The
// memory of its segments belongs to the caller and must stay readable while
// the window refers to it.

#include <stddef.h>
#include <stdint.h>

struct ZSTD_window_t {
  const uint8_t* nextSrc;   // end of the latest input
  const uint8_t* base;      // origin of the current segment's indices
  const uint8_t* dictBase;  // origin of the older segment's indices
  uint32_t dictLimit;       // first index of the current segment
  uint32_t lowLimit;        // lowest valid index
};

// Indices are rebased before the end of an input passes this one (3.5 GiB).
inline constexpr uint32_t ZSTD_CURRENT_MAX = 0xE0000000u;

// An older segment shorter than this (the longest read of a hash) is dropped.
inline constexpr uint32_t ZSTD_WINDOW_MIN_OLDER_SEGMENT = 8;

// The address index bytes past origin.
inline const uint8_t* ZSTD_window_at(const uint8_t* origin, uint64_t index) {
  return reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(origin) + index);
}

// The distance of p from origin, as addresses (p at or after origin).
inline uint64_t ZSTD_window_indexOf(const uint8_t* origin, const void* p) {
  return reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(origin);
}

// How far back a match may reach: the one rule every match finder, every
// dictionary mode and the long-distance matcher follow. A decoder keeps the
// last Window_Size = 2^windowLog bytes of the frame's output, and its
// dictionary only while that output is at most Window_Size long.

// Whether a dictionary whose content ends at index dictEnd (0: none; the
// frame starts there) may be reached from the position `current`: while the
// frame's output before current is shorter than the window. (At exactly
// Window_Size the dictionary would still be readable, but the frame's first
// byte would not; stopping one byte short keeps the reach one range.)
inline bool ZSTD_window_dictionaryInReach(uint32_t dictEnd, unsigned windowLog, uint32_t current) {
  return dictEnd != 0 && uint64_t{current} < uint64_t{dictEnd} + (uint64_t{1} << windowLog);
}

// The lowest index a match starting at the position `current` (in the
// current segment) may reach: one past the window's start, current -
// 2^windowLog, so that every offset is smaller than Window_Size, and never
// below lowLimit; lowLimit while the dictionary ending at dictEnd is in reach.
inline uint32_t ZSTD_window_lowestInReach(const ZSTD_window_t& window, unsigned windowLog,
                                          uint32_t dictEnd, uint32_t current) {
  const uint32_t lowLimit = window.lowLimit;
  if (ZSTD_window_dictionaryInReach(dictEnd, windowLog, current)) return lowLimit;
  const uint32_t windowSize = uint32_t{1} << windowLog;
  return current - lowLimit >= windowSize ? current - windowSize + 1 : lowLimit;
}

// The same bound as the highest index out of reach, for finders that take
// candidates above it; never below lowLimit, so that they leave lowLimit
// itself unmatched.
inline uint32_t ZSTD_window_start(const ZSTD_window_t& window, unsigned windowLog, uint32_t dictEnd,
                                  uint32_t current) {
  const uint32_t lowest = ZSTD_window_lowestInReach(window, windowLog, dictEnd, current);
  return lowest > window.lowLimit ? lowest - 1 : window.lowLimit;
}

// Index reset: no segment; the first input will start at index 1.
void ZSTD_window_init(ZSTD_window_t* window);

// Invalidates every index so far: both limits move to the end of the latest
// input. Pointers are unchanged.
void ZSTD_window_clear(ZSTD_window_t* window);

// True when the window has an older segment.
inline bool ZSTD_window_hasExtDict(const ZSTD_window_t& window) {
  return window.lowLimit < window.dictLimit;
}

// Adds an input of srcSize bytes. Returns 1 when it directly follows the
// previous input, else 0 (the previous segment then becomes the older one;
// the caller restarts its table updates at dictLimit). Where the input
// overlaps the older segment's memory, lowLimit rises past the overwritten
// part.
uint32_t ZSTD_window_update(ZSTD_window_t* window, const void* src, size_t srcSize);

// True when the index of srcEnd (as 32 bits) passes indexLimit; the default is
// the library's limit, a smaller one lets a test reach a rebase cheaply (it
// must exceed 2^cycleLog + maxDist of the parameters in force).
inline bool ZSTD_window_needOverflowCorrection(const ZSTD_window_t& window, const void* srcEnd,
                                               uint32_t indexLimit = ZSTD_CURRENT_MAX) {
  return static_cast<uint32_t>(ZSTD_window_indexOf(window.base, srcEnd)) > indexLimit;
}

// Rebases the indices so that the position src gets the index
// (index mod 2^cycleLog) + maxDist, which keeps every position within maxDist
// of src valid and every chain slot of a live position where it was. Returns
// the amount subtracted from every index (0 when src's index is already that
// low); the caller reduces its tables by it. The limits never drop below 1.
uint32_t ZSTD_window_correctOverflow(ZSTD_window_t* window, uint32_t cycleLog, uint32_t maxDist,
                                     const void* src);
