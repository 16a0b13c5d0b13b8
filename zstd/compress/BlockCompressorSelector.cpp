/*
 * Looks up the function that compresses one block in a constant table indexed by dictionary mode
 * and strategy. The lookup keeps no state, so a pair gives the same result on every call, and a
 * null result doubles as the answer that the pair is unsupported, which the context setup tests
 * before it starts a frame.
 */
#include "zstd/compress/BlockCompressorSelector.h"

#include "zstd/compress/DoubleFastMatchFinder.h"
#include "zstd/compress/FastMatchFinder.h"
#include "zstd/compress/LazyMatchFinder.h"
#include "zstd/compress/OptimalParser.h"

namespace {

// The strategy value is itself the column index; the highest, 9, therefore needs 10 columns.
constexpr int kStrategyColumns = ZSTD_btultra2 + 1;

// Rows: ZSTD_noDict, ZSTD_extDict, ZSTD_dictMatchState. Columns: strategy
// 0 to 9, column 0 repeating column 1. With an older segment or an attached
// dictionary, btultra2 uses btultra's compressor: its extra statistics pass
// exists only without dictionary.
constexpr ZSTD_blockCompressor kBlockCompressors[ZSTD_DICT_MODES][kStrategyColumns] = {
    {ZSTD_compressBlock_fast, ZSTD_compressBlock_fast, ZSTD_compressBlock_doubleFast,
     ZSTD_compressBlock_greedy, ZSTD_compressBlock_lazy, ZSTD_compressBlock_lazy2,
     ZSTD_compressBlock_btlazy2, ZSTD_compressBlock_btopt, ZSTD_compressBlock_btultra,
     ZSTD_compressBlock_btultra2},
    {ZSTD_compressBlock_fast_extDict, ZSTD_compressBlock_fast_extDict,
     ZSTD_compressBlock_doubleFast_extDict, ZSTD_compressBlock_greedy_extDict,
     ZSTD_compressBlock_lazy_extDict, ZSTD_compressBlock_lazy2_extDict,
     ZSTD_compressBlock_btlazy2_extDict, ZSTD_compressBlock_btopt_extDict,
     ZSTD_compressBlock_btultra_extDict, ZSTD_compressBlock_btultra_extDict},
    {ZSTD_compressBlock_fast_dictMatchState, ZSTD_compressBlock_fast_dictMatchState,
     ZSTD_compressBlock_doubleFast_dictMatchState, ZSTD_compressBlock_greedy_dictMatchState,
     ZSTD_compressBlock_lazy_dictMatchState, ZSTD_compressBlock_lazy2_dictMatchState,
     ZSTD_compressBlock_btlazy2_dictMatchState, ZSTD_compressBlock_btopt_dictMatchState,
     ZSTD_compressBlock_btultra_dictMatchState, ZSTD_compressBlock_btultra_dictMatchState},
};

}  // namespace

ZSTD_blockCompressor ZSTD_selectBlockCompressor(ZSTD_strategy strategy, ZSTD_dictMode_e dictMode) {
  // The unsigned casts turn a negative value into a very large one, so one upper bound per index
  // rejects both ends of the range before the table is read.
  const unsigned column = static_cast<unsigned>(strategy);
  const unsigned row = static_cast<unsigned>(dictMode);
  if (column >= kStrategyColumns || row >= ZSTD_DICT_MODES) return nullptr;
  return kBlockCompressors[row][column];
}
