/*
 * Pins down which block compressor each pair of strategy and dictionary mode selects, by comparing
 * the returned function pointers with the expected functions. The first test walks the valid
 * strategies over the modes in kModes and then names the entries one by one. The second feeds in
 * values beyond either range and expects a null pointer, so a caller can tell a bad pair from a
 * valid one.
 */
#include "zstd/compress/BlockCompressorSelector.h"

#include <gtest/gtest.h>

#include "zstd/compress/DoubleFastMatchFinder.h"
#include "zstd/compress/FastMatchFinder.h"
#include "zstd/compress/LazyMatchFinder.h"
#include "zstd/compress/OptimalParser.h"

namespace {

// The modes the selector must serve; a new mode needs adding here to be covered by the non-null
// loop.
const ZSTD_dictMode_e kModes[] = {ZSTD_noDict, ZSTD_extDict, ZSTD_dictMatchState};

TEST(BlockCompressorSelectorTest, EveryStrategyAndModeHasItsEntry) {
  for (ZSTD_dictMode_e mode : kModes) {
    SCOPED_TRACE(mode);
    // Strategy 0 ("not set") runs the fast compressor.
    EXPECT_EQ(ZSTD_selectBlockCompressor(static_cast<ZSTD_strategy>(0), mode),
              ZSTD_selectBlockCompressor(ZSTD_fast, mode));
    // Every strategy has a compressor in every mode.
    for (int strategy = ZSTD_fast; strategy <= ZSTD_btultra2; ++strategy) {
      // Nine strategies in three modes make 27 pairs, and a hole in any of them would hand the
      // caller a null function to run.
      EXPECT_NE(ZSTD_selectBlockCompressor(static_cast<ZSTD_strategy>(strategy), mode), nullptr)
          << strategy;
    }
  }
  // The non-null loop cannot see two swapped entries, so the checks from here on compare
  // identities: 25 pairs by function name, and the remaining two, btultra2 with an older segment
  // or a dictionary, through btultra at the end.
  EXPECT_EQ(ZSTD_selectBlockCompressor(ZSTD_btopt, ZSTD_noDict), &ZSTD_compressBlock_btopt);
  EXPECT_EQ(ZSTD_selectBlockCompressor(ZSTD_btultra, ZSTD_noDict), &ZSTD_compressBlock_btultra);
  // This is the only mode in which btultra2 has a compressor of its own.
  EXPECT_EQ(ZSTD_selectBlockCompressor(ZSTD_btultra2, ZSTD_noDict), &ZSTD_compressBlock_btultra2);
  EXPECT_EQ(ZSTD_selectBlockCompressor(ZSTD_btopt, ZSTD_extDict),
            &ZSTD_compressBlock_btopt_extDict);
  EXPECT_EQ(ZSTD_selectBlockCompressor(ZSTD_btultra, ZSTD_extDict),
            &ZSTD_compressBlock_btultra_extDict);
  EXPECT_EQ(ZSTD_selectBlockCompressor(ZSTD_btopt, ZSTD_dictMatchState),
            &ZSTD_compressBlock_btopt_dictMatchState);
  EXPECT_EQ(ZSTD_selectBlockCompressor(ZSTD_btultra, ZSTD_dictMatchState),
            &ZSTD_compressBlock_btultra_dictMatchState);
  EXPECT_EQ(ZSTD_selectBlockCompressor(ZSTD_greedy, ZSTD_noDict), &ZSTD_compressBlock_greedy);
  EXPECT_EQ(ZSTD_selectBlockCompressor(ZSTD_lazy, ZSTD_noDict), &ZSTD_compressBlock_lazy);
  EXPECT_EQ(ZSTD_selectBlockCompressor(ZSTD_lazy2, ZSTD_noDict), &ZSTD_compressBlock_lazy2);
  EXPECT_EQ(ZSTD_selectBlockCompressor(ZSTD_greedy, ZSTD_extDict),
            &ZSTD_compressBlock_greedy_extDict);
  EXPECT_EQ(ZSTD_selectBlockCompressor(ZSTD_lazy, ZSTD_extDict), &ZSTD_compressBlock_lazy_extDict);
  EXPECT_EQ(ZSTD_selectBlockCompressor(ZSTD_lazy2, ZSTD_extDict),
            &ZSTD_compressBlock_lazy2_extDict);
  EXPECT_EQ(ZSTD_selectBlockCompressor(ZSTD_btlazy2, ZSTD_noDict), &ZSTD_compressBlock_btlazy2);
  EXPECT_EQ(ZSTD_selectBlockCompressor(ZSTD_btlazy2, ZSTD_extDict),
            &ZSTD_compressBlock_btlazy2_extDict);
  EXPECT_EQ(ZSTD_selectBlockCompressor(ZSTD_greedy, ZSTD_dictMatchState),
            &ZSTD_compressBlock_greedy_dictMatchState);
  EXPECT_EQ(ZSTD_selectBlockCompressor(ZSTD_lazy, ZSTD_dictMatchState),
            &ZSTD_compressBlock_lazy_dictMatchState);
  EXPECT_EQ(ZSTD_selectBlockCompressor(ZSTD_lazy2, ZSTD_dictMatchState),
            &ZSTD_compressBlock_lazy2_dictMatchState);
  EXPECT_EQ(ZSTD_selectBlockCompressor(ZSTD_btlazy2, ZSTD_dictMatchState),
            &ZSTD_compressBlock_btlazy2_dictMatchState);
  EXPECT_EQ(ZSTD_selectBlockCompressor(ZSTD_fast, ZSTD_noDict), &ZSTD_compressBlock_fast);
  EXPECT_EQ(ZSTD_selectBlockCompressor(ZSTD_fast, ZSTD_extDict), &ZSTD_compressBlock_fast_extDict);
  EXPECT_EQ(ZSTD_selectBlockCompressor(ZSTD_fast, ZSTD_dictMatchState),
            &ZSTD_compressBlock_fast_dictMatchState);
  EXPECT_EQ(ZSTD_selectBlockCompressor(ZSTD_dfast, ZSTD_noDict), &ZSTD_compressBlock_doubleFast);
  EXPECT_EQ(ZSTD_selectBlockCompressor(ZSTD_dfast, ZSTD_extDict),
            &ZSTD_compressBlock_doubleFast_extDict);
  EXPECT_EQ(ZSTD_selectBlockCompressor(ZSTD_dfast, ZSTD_dictMatchState),
            &ZSTD_compressBlock_doubleFast_dictMatchState);
  // With an older segment or an attached dictionary, btultra2 is btultra.
  for (ZSTD_dictMode_e mode : {ZSTD_extDict, ZSTD_dictMatchState}) {
    EXPECT_EQ(ZSTD_selectBlockCompressor(ZSTD_btultra2, mode),
              ZSTD_selectBlockCompressor(ZSTD_btultra, mode));
  }
}

TEST(BlockCompressorSelectorTest, ValuesOutsideTheTableSelectNothing) {
  // Values the enumeration can hold beyond the last strategy.
  for (int strategy : {10, 15}) {
    // The last strategy is 9, which takes four bits, so the enumeration can hold up to 15 and
    // these casts are well defined. 10 is the first value past the end and 15 the largest
    // possible.
    EXPECT_EQ(ZSTD_selectBlockCompressor(static_cast<ZSTD_strategy>(strategy), ZSTD_noDict),
              nullptr);
  }
  // The mode is range-checked as well: a valid strategy does not rescue a mode past the last one.
  EXPECT_EQ(ZSTD_selectBlockCompressor(ZSTD_fast, static_cast<ZSTD_dictMode_e>(3)), nullptr);
}

}  // namespace
