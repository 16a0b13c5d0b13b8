#include "zstd/compress/HashTableFill.h"

#include "zstd/compress/Hashing.h"

namespace {

// The last position filled leaves 10 bytes: the in-between hashes at +1 and
// +2 load 8 bytes each.
constexpr ptrdiff_t kFillTail = 10;
constexpr uint32_t kFillStep = 3;

}  // namespace

void ZSTD_fillHashTable(ZSTD_matchState_t* ms, const void* end, ZSTD_tableFillMode_e mode) {
  uint32_t* const hashTable = ms->hashTable;
  const unsigned hashLog = ms->cParams.hashLog;
  const unsigned length = ms->cParams.minMatch;
  const uint8_t* const base = ms->window.base;
  const uint8_t* const iend = static_cast<const uint8_t*>(end);
  uint32_t current = ms->nextToUpdate;
  for (const uint8_t* ip = ZSTD_window_at(base, current); iend - ip >= kFillTail;
       ip += kFillStep, current += kFillStep) {
    hashTable[ZSTD_hashPtr(ip, hashLog, length)] = current;
    if (mode == ZSTD_fillFast) continue;
    for (uint32_t p = 1; p < kFillStep; ++p) {
      const size_t h = ZSTD_hashPtr(ip + p, hashLog, length);
      if (hashTable[h] == 0) hashTable[h] = current + p;
    }
  }
}

void ZSTD_fillDoubleHashTable(ZSTD_matchState_t* ms, const void* end, ZSTD_tableFillMode_e mode) {
  uint32_t* const longTable = ms->hashTable;
  uint32_t* const shortTable = ms->chainTable;
  const unsigned longLog = ms->cParams.hashLog;
  const unsigned shortLog = ms->cParams.chainLog;
  const unsigned length = ms->cParams.minMatch;
  const uint8_t* const base = ms->window.base;
  const uint8_t* const iend = static_cast<const uint8_t*>(end);
  uint32_t current = ms->nextToUpdate;
  for (const uint8_t* ip = ZSTD_window_at(base, current); iend - ip >= kFillTail;
       ip += kFillStep, current += kFillStep) {
    shortTable[ZSTD_hashPtr(ip, shortLog, length)] = current;
    longTable[ZSTD_hash8Ptr(ip, longLog)] = current;
    if (mode == ZSTD_fillFast) continue;
    for (uint32_t p = 1; p < kFillStep; ++p) {
      const size_t h = ZSTD_hash8Ptr(ip + p, longLog);
      if (longTable[h] == 0) longTable[h] = current + p;
    }
  }
}
