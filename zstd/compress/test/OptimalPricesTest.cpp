/*
 * Pins the optimal parser's price model to exact numbers, in units where 256 is one bit. Apart
 * from the check of the weights alone, a test builds a Stats, lets ZSTD_rescaleFreqs fill counts,
 * sums and base prices, and compares literal, length and match prices with values worked out by
 * hand. A dynamic symbol price is the base price of the sum minus the weight of the symbol's
 * count, with extra bits added on top. Level 0 weighs counts in whole bits, level 2 with a
 * fraction. Call order matters: a rescale on zeroed sums seeds the counts, a later one shrinks
 * them.
 */
#include "zstd/compress/OptimalPrices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zstd/compress/EntropyTables.h"
#include "zstd/compress/FseCompress.h"

namespace {

// The statistics of a match state with their own tables; no previous
// entropy tables to reuse unless a test fills them.
struct Stats {
  // opt keeps raw pointers into this object's own vectors and tables, so a Stats must be used in
  // place: a copy would still point at the original. The zeroed opt has litLengthSum 0, which
  // makes the next ZSTD_rescaleFreqs treat its input as a first block.
  Stats() {
    ZSTD_resetEntropyTables(&tables);
    opt.litFreq = lit.data();
    opt.litLengthFreq = ll.data();
    opt.matchLengthFreq = ml.data();
    opt.offCodeFreq = of.data();
    opt.symbolCosts = &tables;
    opt.literalCompressionMode = ZSTD_lcm_auto;
  }
  // The parentheses give a vector of that many zeros; a braced size would give a single element.
  std::vector<uint32_t> lit = std::vector<uint32_t>(MaxLit + 1);
  std::vector<uint32_t> ll = std::vector<uint32_t>(MaxLL + 1);
  std::vector<uint32_t> ml = std::vector<uint32_t>(MaxML + 1);
  std::vector<uint32_t> of = std::vector<uint32_t>(MaxOff + 1);
  ZSTD_entropyCTables_t tables{};
  optState_t opt{};
};

// 64 'a', 32 'b', 31 'c' and 898 'd': 1025 bytes, priced dynamically, with
// literal counts a 3, b 2, c 1, d 29 and 1 for the 252 other values (sum
// 287); every code count 1 (sums 36, 53, 32).
std::string firstBlock() {
  // One byte over the 1024 limit for fixed prices. The runs of 64, 32 and 31 sit on and just below
  // multiples of 32, the divisor for literal counts.
  return std::string(64, 'a') + std::string(32, 'b') + std::string(31, 'c') + std::string(898, 'd');
}

// The result points into s and is valid only while s lives. A call such as bytes("a") makes a
// temporary string that lasts to the end of the full expression, long enough for the call around
// it.
const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Both weights work on count + 1, so a count of 0 is legal. With h the highest set bit of count +
// 1, the bit weight is 256 * h and the fractional weight adds (count + 1) * 256 >> h. For count 2,
// h is 1: 256, and 256 + 384 = 640.
TEST(OptimalPrices, WeightsOfSmallCounts) {
  const uint32_t counts[] = {0, 1, 2, 3, 4, 7, 15, 16, 255};
  const uint32_t bit[] = {0, 256, 256, 512, 512, 768, 1024, 1024, 2048};
  const uint32_t frac[] = {256, 512, 640, 768, 832, 1024, 1280, 1296, 2304};
  for (size_t i = 0; i < std::size(counts); ++i) {
    EXPECT_EQ(ZSTD_bitWeight(counts[i]), bit[i]) << counts[i];
    EXPECT_EQ(ZSTD_fracWeight(counts[i]), frac[i]) << counts[i];
  }
}

TEST(OptimalPrices, FirstBlockOfAtMost1024BytesHasFixedPrices) {
  for (const size_t size : {size_t{100}, size_t{1024}, size_t{1025}}) {
    // A new Stats for each size, since a second rescale would count as a later block and be
    // dynamic even at 100 bytes.
    Stats s;
    const std::string block = firstBlock().substr(0, size);
    ZSTD_rescaleFreqs(&s.opt, bytes(block), size, 0);
    EXPECT_EQ(s.opt.priceType, size <= 1024 ? zop_predef : zop_dynamic) << size;
  }
}

TEST(OptimalPrices, FixedPricesAtBothLevels) {
  Stats s;
  const std::string block = firstBlock().substr(0, 500);
  ZSTD_rescaleFreqs(&s.opt, bytes(block), block.size(), 0);
  ASSERT_EQ(s.opt.priceType, zop_predef);
  const optState_t* o = &s.opt;
  // Level 0: W(0) = 0.
  EXPECT_EQ(ZSTD_getMatchPrice<0>(0, 3, o), 4096u);
  // A fixed match price is 16 bits, plus the offset symbol in bits, plus W(length - 3): 4096 + 0 +
  // W(1) = 4352.
  EXPECT_EQ(ZSTD_getMatchPrice<0>(0, 4, o), 4352u);
  EXPECT_EQ(ZSTD_getMatchPrice<0>(3, 3, o), 4608u);  // distance 1, symbol 2
  // A flat 6 bits for each literal, whatever the byte: 5 * 6 * 256 = 7680.
  EXPECT_EQ(ZSTD_rawLiteralsCost<0>(bytes(block), 5, o), 7680u);
  EXPECT_EQ(ZSTD_litLengthPrice<0>(5, o), 512u);
  EXPECT_EQ(ZSTD_litLengthPrice<0>(0, o), 0u);
  EXPECT_EQ(ZSTD_literalsContribution<0>(bytes(block), 0, o), 0);
  // Level 2: W(0) = 256.
  EXPECT_EQ(ZSTD_getMatchPrice<2>(0, 3, o), 4352u);
  EXPECT_EQ(ZSTD_litLengthPrice<2>(0, o), 256u);
  EXPECT_EQ(ZSTD_literalsContribution<2>(bytes(block), 0, o), 256);
  EXPECT_EQ(ZSTD_rawLiteralsCost<2>(bytes(block), 5, o), 7680u);
}

TEST(OptimalPrices, FirstBlockCountsComeFromItsBytes) {
  Stats s;
  const std::string block = firstBlock();
  ZSTD_rescaleFreqs(&s.opt, bytes(block), block.size(), 0);
  // A first-block count is (occurrences >> 5) + 1: 898 >> 5 = 28 gives 29 for 'd'. The added 1
  // keeps absent bytes above a zero count.
  EXPECT_EQ(s.lit['a'], 3u);  // 64 times
  EXPECT_EQ(s.lit['b'], 2u);  // 32 times
  EXPECT_EQ(s.lit['c'], 1u);  // 31 times
  EXPECT_EQ(s.lit['d'], 29u);
  EXPECT_EQ(s.lit['z'], 1u);  // absent
  EXPECT_EQ(s.opt.litSum, 287u);
  EXPECT_EQ(s.opt.litLengthSum, 36u);
  EXPECT_EQ(s.opt.matchLengthSum, 53u);
  EXPECT_EQ(s.opt.offCodeSum, 32u);
  for (uint32_t c : s.ml) EXPECT_EQ(c, 1u);
}

TEST(OptimalPrices, DynamicPricesAtLevel0) {
  Stats s;
  const std::string block = firstBlock();
  ZSTD_rescaleFreqs(&s.opt, bytes(block), block.size(), 0);
  const optState_t* o = &s.opt;
  // Base prices: highbit(288) = 8 bits for literals, highbit(37), (54), (33)
  // = 5 bits for the codes.
  EXPECT_EQ(o->litSumBasePrice, 2048u);
  EXPECT_EQ(o->litLengthSumBasePrice, 1280u);
  // 'a' has count 3, so its weight is highbit(4) = 2 bits; 'd' has 29, so highbit(30) = 4 bits.
  EXPECT_EQ(ZSTD_rawLiteralsCost<0>(bytes("a"), 1, o), 2048u - 512);
  EXPECT_EQ(ZSTD_rawLiteralsCost<0>(bytes("d"), 1, o), 2048u - 1024);
  EXPECT_EQ(ZSTD_rawLiteralsCost<0>(bytes("z"), 1, o), 2048u - 256);
  EXPECT_EQ(ZSTD_rawLiteralsCost<0>(bytes("adz"), 3, o), 1536u + 1024 + 1792);
  EXPECT_EQ(ZSTD_litLengthPrice<0>(0, o), 1024u);
  EXPECT_EQ(ZSTD_litLengthPrice<0>(20, o), 256u + 1024);  // code 18, 1 extra bit
  // In dynamic mode the contribution is measured against the price of length 0, so an empty run
  // adds exactly 0.
  EXPECT_EQ(ZSTD_litLengthContribution<0>(0, o), 0);
  EXPECT_EQ(ZSTD_literalsContribution<0>(bytes("a"), 0, o), 0);
  // Offset symbol 0, length code 0: 1024 + 1024 + 51.
  EXPECT_EQ(ZSTD_getMatchPrice<0>(0, 3, o), 2099u);
  // Symbols 19, 20 and 25 (offset codes 2^k - 1): 20 and 25 pay 512 and 3072.
  EXPECT_EQ(ZSTD_getMatchPrice<0>((1u << 19) - 1, 3, o), 19u * 256 + 1024 + 1024 + 51);
  EXPECT_EQ(ZSTD_getMatchPrice<0>((1u << 20) - 1, 3, o), 20u * 256 + 1024 + 512 + 1024 + 51);
  EXPECT_EQ(ZSTD_getMatchPrice<0>((1u << 25) - 1, 3, o), 25u * 256 + 1024 + 3072 + 1024 + 51);
  // Match length 131 is code 43 with 7 extra bits, 130 code 42 with 5;
  // literal lengths 63 and 64 are codes 24 (4 bits) and 25 (6 bits).
  EXPECT_EQ(ZSTD_getMatchPrice<0>(0, 131, o) - ZSTD_getMatchPrice<0>(0, 130, o), 512u);
  EXPECT_EQ(ZSTD_litLengthPrice<0>(64, o) - ZSTD_litLengthPrice<0>(63, o), 512u);
}

TEST(OptimalPrices, DynamicPricesAtLevel2) {
  Stats s;
  const std::string block = firstBlock();
  ZSTD_rescaleFreqs(&s.opt, bytes(block), block.size(), 2);
  const optState_t* o = &s.opt;
  // fracWeight(287) = 2048 + 288, (36) = 1280 + 296, (53) = 1280 + 432,
  // (32) = 1280 + 264; (1) = 512, (3) = 768, (29) = 1024 + 480.
  EXPECT_EQ(o->litSumBasePrice, 2336u);
  EXPECT_EQ(o->litLengthSumBasePrice, 1576u);
  EXPECT_EQ(o->matchLengthSumBasePrice, 1712u);
  EXPECT_EQ(o->offCodeSumBasePrice, 1544u);
  EXPECT_EQ(ZSTD_rawLiteralsCost<2>(bytes("a"), 1, o), 2336u - 768);
  EXPECT_EQ(ZSTD_rawLiteralsCost<2>(bytes("d"), 1, o), 2336u - 1504);
  EXPECT_EQ(ZSTD_litLengthPrice<2>(0, o), 1576u - 512);
  // The flat 51 belongs to dynamic match prices at both levels; the fixed ones have no such term.
  EXPECT_EQ(ZSTD_getMatchPrice<2>(0, 3, o), (1544u - 512) + (1712u - 512) + 51);
  // No far-offset penalty at level 2.
  EXPECT_EQ(ZSTD_getMatchPrice<2>((1u << 25) - 1, 3, o), 25u * 256 + 1032 + 1200 + 51);
}

TEST(OptimalPrices, UpdatesCountAndBasePricesWaitForTheStretch) {
  Stats s;
  const std::string block = firstBlock();
  ZSTD_rescaleFreqs(&s.opt, bytes(block), block.size(), 0);
  // Two literals, then a match of 4 at distance 1 (offset code 3).
  ZSTD_updateStats(&s.opt, 2, bytes("ad"), 3, 4);
  EXPECT_EQ(s.lit['a'], 5u);
  EXPECT_EQ(s.lit['d'], 31u);
  EXPECT_EQ(s.opt.litSum, 291u);
  EXPECT_EQ(s.ll[2], 2u);
  EXPECT_EQ(s.opt.litLengthSum, 37u);
  EXPECT_EQ(s.of[2], 2u);
  EXPECT_EQ(s.opt.offCodeSum, 33u);
  EXPECT_EQ(s.ml[1], 2u);
  EXPECT_EQ(s.opt.matchLengthSum, 54u);
  // A sequence without literals counts code 0.
  ZSTD_updateStats(&s.opt, 0, nullptr, 0, 3);
  EXPECT_EQ(s.ll[0], 2u);
  EXPECT_EQ(s.of[0], 2u);
  EXPECT_EQ(s.ml[0], 2u);
  EXPECT_EQ(s.opt.litLengthSumBasePrice, 1280u);
  ZSTD_setBasePrices<0>(&s.opt);
  EXPECT_EQ(s.opt.litLengthSumBasePrice, 1280u);  // highbit(39) is still 5
  EXPECT_EQ(s.opt.litSumBasePrice, 2048u);
  ZSTD_setBasePrices<2>(&s.opt);
  // Both updates are in the sum now: 36 + 2 = 38, so the price is 1280 + 312 = 1592. New sums
  // reach the prices only through this call.
  EXPECT_EQ(s.opt.litLengthSumBasePrice, 1280u + (39u * 256 >> 5));
}

TEST(OptimalPrices, LaterBlockScalesTheCountsDown) {
  Stats s;
  const std::string block = firstBlock();
  ZSTD_rescaleFreqs(&s.opt, bytes(block), block.size(), 0);
  // Codes shrink to (count >> 4) + 1 and literals to (count >> 5) + 1. The pairs 15 and 16, 31 and
  // 32 straddle a step: 15 gives 1, 16 gives 2.
  s.ll[3] = 15;
  s.ll[4] = 16;
  s.ll[5] = 33;
  s.lit['x'] = 31;
  s.lit['y'] = 32;
  s.lit['z'] = 64;
  // The second block is short but still priced dynamically.
  ZSTD_rescaleFreqs(&s.opt, bytes(block), 10, 0);
  EXPECT_EQ(s.opt.priceType, zop_dynamic);
  EXPECT_EQ(s.ll[3], 1u);
  EXPECT_EQ(s.ll[4], 2u);
  EXPECT_EQ(s.ll[5], 3u);
  EXPECT_EQ(s.lit['x'], 1u);
  EXPECT_EQ(s.lit['y'], 2u);
  EXPECT_EQ(s.lit['z'], 3u);
  EXPECT_EQ(s.lit['d'], 1u);  // 29 >> 5 = 0
  EXPECT_EQ(s.opt.litLengthSum, 36u + 0 + 1 + 2);
  EXPECT_EQ(s.opt.litSum, 256u + 1 + 2);  // 'a', 'y' 2, 'z' 3, every other 1
}

TEST(OptimalPrices, RawLiteralsCost8BitsAndKeepTheirCounts) {
  Stats s;
  s.opt.literalCompressionMode = ZSTD_lcm_uncompressed;
  // The values 7, 1234 and 99 are markers that must survive the calls below, as this mode leaves
  // literal statistics alone.
  s.lit.assign(MaxLit + 1, 7);
  s.opt.litSum = 1234;
  s.opt.litSumBasePrice = 99;
  const std::string block = firstBlock();
  for (const size_t size : {size_t{100}, block.size()}) {
    // Zero makes each pass a first block again, once at a fixed-price size and once at a dynamic
    // one.
    s.opt.litLengthSum = 0;
    ZSTD_rescaleFreqs(&s.opt, bytes(block), size, 2);
    EXPECT_EQ(ZSTD_rawLiteralsCost<2>(bytes(block), 3, &s.opt), 3u * 2048);
    EXPECT_EQ(ZSTD_rawLiteralsCost<0>(bytes(block), 3, &s.opt), 3u * 2048);
  }
  ZSTD_updateStats(&s.opt, 3, bytes("abc"), 5, 9);
  ZSTD_upscaleStats(&s.opt);
  EXPECT_EQ(s.lit['a'], 7u);
  EXPECT_EQ(s.opt.litSum, 1234u);
  EXPECT_EQ(s.opt.litSumBasePrice, 99u);
  // The update raises the sum from 36 to 37, then upscaling turns each of the 36 counts c into 16c
  // - 1: 592 - 36 = 556.
  EXPECT_EQ(s.opt.litLengthSum, 16u * 37 - 36);  // codes still counted and scaled
}

TEST(OptimalPrices, FirstBlockSeededFromReusableEntropyTables) {
  Stats s;
  // Without this mark a first block of 100 bytes would get fixed prices.
  s.tables.huf.repeatMode = HUF_repeat_valid;
  // Code lengths: 'a' 1 bit, 'b' 11 bits, 'c' 5 bits, the rest none.
  s.tables.huf.codeTable[unsigned{'a'}].nbBits = 1;
  s.tables.huf.codeTable[unsigned{'b'}].nbBits = 11;
  s.tables.huf.codeTable[unsigned{'c'}].nbBits = 5;
  // Every literal-length code 0..31 costs 5 bits, match-length codes 6 and
  // offset symbols 5; codes beyond a table's symbols count 1.
  ASSERT_EQ(FSE_buildCTable_raw(s.tables.fse.litLengthTable, 5), 0u);
  ASSERT_EQ(FSE_buildCTable_raw(s.tables.fse.matchLengthTable, 6), 0u);
  ASSERT_EQ(FSE_buildCTable_raw(s.tables.fse.offcodeTable, 5), 0u);
  const std::string block = firstBlock().substr(0, 100);
  ZSTD_rescaleFreqs(&s.opt, bytes(block), block.size(), 0);
  EXPECT_EQ(s.opt.priceType, zop_dynamic);
  // A literal code of n bits seeds 1 << (11 - n): 1 bit gives 1024, 5 bits 64, 11 bits 1. A byte
  // without a code gets 1 too.
  EXPECT_EQ(s.lit['a'], 1024u);
  EXPECT_EQ(s.lit['b'], 1u);
  EXPECT_EQ(s.lit['c'], 64u);
  EXPECT_EQ(s.lit['d'], 1u);
  EXPECT_EQ(s.opt.litSum, 1024u + 64 + 254);
  // Length and offset codes seed 1 << (10 - n): 5 bits give 32, 6 bits 16. Literal-length codes 32
  // to 35 lie outside the 32-symbol table and add the final 4 to the sum.
  EXPECT_EQ(s.ll[0], 32u);
  EXPECT_EQ(s.ll[35], 1u);
  EXPECT_EQ(s.opt.litLengthSum, 32u * 32 + 4);
  EXPECT_EQ(s.opt.matchLengthSum, 53u * 16);
  EXPECT_EQ(s.opt.offCodeSum, 32u * 32);
}

}  // namespace
