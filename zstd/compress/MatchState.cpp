/*
 * Keeps stored match positions consistent when the window's indices are rebased, and drops
 * dictionaries that fall out of reach. The window is corrected first, and the amount it returns is
 * then subtracted from every table in use and from nextToUpdate, so all of them keep naming the
 * same bytes.
 */
#include "zstd/compress/MatchState.h"

namespace {

constexpr uint32_t kReduceRow = 16;

template <bool kPreserveUnsortedMark>
void reduceTable(uint32_t* table, uint32_t size, uint32_t reducer) {
  // Callers here pass powers of two, so from 16 entries up the division leaves no remainder.
  const uint32_t rows = size / kReduceRow;
  uint32_t* cell = table;
  for (uint32_t row = 0; row < rows; ++row, cell += kReduceRow) {
    for (uint32_t column = 0; column < kReduceRow; ++column) {
      uint32_t entry = cell[column];
      // Raising the mark first lets the subtraction below restore it: with reducer 1000, 1 becomes
      // 1001 and then 1 again, while 1500 becomes 500 and 999 becomes 0.
      if (kPreserveUnsortedMark && entry == ZSTD_DUBT_UNSORTED_MARK) entry += reducer;
      cell[column] = entry < reducer ? 0 : entry - reducer;
    }
  }
}

void reduceIndex(ZSTD_matchState_t* ms, uint32_t reducer) {
  const ZSTD_compressionParameters& cParams = ms->cParams;
  ZSTD_reduceTable(ms->hashTable, 1u << cParams.hashLog, reducer);
  if (cParams.strategy != ZSTD_fast) {
    const uint32_t chainSize = 1u << cParams.chainLog;
    // Only this strategy's chain table gets the mark-preserving pass; elsewhere a 1 is reduced
    // like any other index.
    if (cParams.strategy == ZSTD_btlazy2) {
      ZSTD_reduceTable_btlazy2(ms->chainTable, chainSize, reducer);
    } else {
      ZSTD_reduceTable(ms->chainTable, chainSize, reducer);
    }
  }
  if (ms->hashLog3 != 0) ZSTD_reduceTable(ms->hashTable3, 1u << ms->hashLog3, reducer);
}

}  // namespace

void ZSTD_reduceTable(uint32_t* table, uint32_t size, uint32_t reducer) {
  reduceTable<false>(table, size, reducer);
}

void ZSTD_reduceTable_btlazy2(uint32_t* table, uint32_t size, uint32_t reducer) {
  reduceTable<true>(table, size, reducer);
}

uint32_t ZSTD_overflowCorrectIfNeeded(ZSTD_matchState_t* ms, const void* blockStart,
                                      const void* blockEnd, uint32_t indexLimit) {
  if (!ZSTD_window_needOverflowCorrection(ms->window, blockEnd, indexLimit)) return 0;
  const ZSTD_compressionParameters& cParams = ms->cParams;
  // Reduction lowers values without moving cells, so the correction is told the chain table's
  // period.
  const uint32_t cycleLog = ZSTD_cycleLog(cParams.chainLog, cParams.strategy);
  const uint32_t maxDist = 1u << cParams.windowLog;
  const uint32_t correction =
      ZSTD_window_correctOverflow(&ms->window, cycleLog, maxDist, blockStart);
  if (correction == 0) return 0;
  reduceIndex(ms, correction);
  ms->nextToUpdate = ms->nextToUpdate < correction ? 0 : ms->nextToUpdate - correction;
  // A dictionary's indices do not survive the rebase.
  ms->loadedDictEnd = 0;
  // A dictionary mode read before this call may now be stale.
  ms->dictMatchState = nullptr;
  return 1;
}

void ZSTD_checkDictValidity(const ZSTD_window_t* window, const void* blockEnd, unsigned windowLog,
                            uint32_t* loadedDictEndPtr,
                            const ZSTD_matchState_t** dictMatchStatePtr) {
  const uint32_t blockEndIndex = static_cast<uint32_t>(ZSTD_window_indexOf(window->base, blockEnd));
  // The block's last position lies farthest from the dictionary, so it decides for the whole
  // block.
  if (!ZSTD_window_dictionaryInReach(*loadedDictEndPtr, windowLog, blockEndIndex - 1)) {
    *loadedDictEndPtr = 0;
    *dictMatchStatePtr = nullptr;
  }
}
