#include "zstd/compress/HashTableFill.h"

#include "zstd/compress/Hashing.h"

namespace {

// The last position filled leaves 10 bytes: the in-between hashes at +1 and
// +2 load 8 bytes each.
constexpr ptrdiff_t kFillTail = 10;
constexpr uint32_t kFillStep = 3;

// Walks the positions from nextToUpdate to `end` in steps of kFillStep:
// `every(ip, index)` at each stepped position and, unless mode is
// ZSTD_fillFast, `between(ip, index)` at the positions in between.
template <class Every, class Between>
inline void fillSteps(const ZSTD_matchState_t* ms, const void* end, ZSTD_tableFillMode_e mode,
                      Every every, Between between) {
  const uint8_t* const iend = static_cast<const uint8_t*>(end);
  uint32_t current = ms->nextToUpdate;
  for (const uint8_t* ip = ZSTD_window_at(ms->window.base, current); iend - ip >= kFillTail;
       ip += kFillStep, current += kFillStep) {
    every(ip, current);
    if (mode == ZSTD_fillFast) continue;
    for (uint32_t p = 1; p < kFillStep; ++p) between(ip + p, current + p);
  }
}

}  // namespace

void ZSTD_fillHashTable(ZSTD_matchState_t* ms, const void* end, ZSTD_tableFillMode_e mode) {
  uint32_t* const hashTable = ms->hashTable;
  const unsigned hashLog = ms->cParams.hashLog;
  const unsigned length = ms->cParams.minMatch;
  fillSteps(
      ms, end, mode,
      [=](const uint8_t* ip, uint32_t index) {
        hashTable[ZSTD_hashPtr(ip, hashLog, length)] = index;
      },
      [=](const uint8_t* ip, uint32_t index) {
        const size_t h = ZSTD_hashPtr(ip, hashLog, length);
        if (hashTable[h] == 0) hashTable[h] = index;
      });
}

void ZSTD_fillDoubleHashTable(ZSTD_matchState_t* ms, const void* end, ZSTD_tableFillMode_e mode) {
  uint32_t* const longTable = ms->hashTable;
  uint32_t* const shortTable = ms->chainTable;
  const unsigned longLog = ms->cParams.hashLog;
  const unsigned shortLog = ms->cParams.chainLog;
  const unsigned length = ms->cParams.minMatch;
  fillSteps(
      ms, end, mode,
      [=](const uint8_t* ip, uint32_t index) {
        shortTable[ZSTD_hashPtr(ip, shortLog, length)] = index;
        longTable[ZSTD_hash8Ptr(ip, longLog)] = index;
      },
      [=](const uint8_t* ip, uint32_t index) {
        const size_t h = ZSTD_hash8Ptr(ip, longLog);
        if (longTable[h] == 0) longTable[h] = index;
      });
}
