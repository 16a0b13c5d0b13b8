/*
 * Checks the FSE encoder from symbol counts to finished bit streams. Byte or hand-built histograms
 * go through the calls in the order the encoder needs: choose a table log, normalize the counts to
 * that log, then write the description or build the coding table and code the bytes. The matching
 * decoder functions read the results back, so a round trip holds only if both sides derive the
 * same table from the same normalized counts. Buffers prefilled with a marker byte show stores
 * beyond the permitted size. Other tests pin exact return values for refused arguments,
 * single-symbol input and input too short to code.
 */
#include "zstd/compress/FseCompress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "zstd/common/EntropyCommon.h"
#include "zstd/common/FseDecompress.h"
#include "zstd/compress/Histogram.h"
#include "zstd/compress/test/EntropyInputs.h"

namespace {

using entropy_inputs::Bytes;

// Holds what the normalization takes as input. The count vector has 256 slots so that any byte
// value can index it, maxSymbol is the largest symbol with a non-zero count, and total is the sum
// of the counts. Empty input leaves all three at zero.
struct Histogram {
  std::vector<unsigned> count = std::vector<unsigned>(256, 0);
  unsigned maxSymbol = 0;
  size_t total = 0;
};

Histogram histogramOf(const Bytes& bytes) {
  Histogram h;
  for (uint8_t b : bytes) {
    ++h.count[b];
    if (b > h.maxSymbol) h.maxSymbol = b;
  }
  h.total = bytes.size();
  return h;
}

// Takes at most 256 counts, since they are copied into the fixed 256 slots. Symbols are visited in
// rising order, so the last non-zero one sets maxSymbol and trailing zeros are ignored: {0, 5, 0,
// 5} gives maxSymbol 3 and total 10.
Histogram histogramOfCounts(const std::vector<unsigned>& counts) {
  Histogram h;
  for (size_t s = 0; s < counts.size(); ++s) {
    h.count[s] = counts[s];
    h.total += counts[s];
    if (counts[s]) h.maxSymbol = static_cast<unsigned>(s);
  }
  return h;
}

std::vector<unsigned> repeated(unsigned symbols, unsigned each) {
  return std::vector<unsigned>(symbols, each);
}

// Distributions that reach each branch of the normalization.
std::vector<std::pair<std::string, Histogram>> distributions() {
  std::vector<std::pair<std::string, Histogram>> d;
  for (const auto& input : entropy_inputs::literalInputs()) {
    d.emplace_back(input.name, histogramOf(input.bytes));
  }
  // Rare symbols at or below total >> tableLog get the "below one" probability.
  std::vector<unsigned> rare(200, 1);
  // The total becomes 120198, so even at log 12 the threshold is 120198 >> 12 = 29 and the 198
  // symbols of count 1 stay below it.
  rare[7] = 100000;
  rare[150] = 20000;
  d.emplace_back("manyRare", histogramOfCounts(rare));
  // One symbol with nearly everything: the large skew.
  std::vector<unsigned> skew(40, 2);
  skew[0] = 1000000;
  d.emplace_back("largeSkew", histogramOfCounts(skew));
  // 100 symbols of 3 each round up past the table at log 8: the first method
  // overshoots and the near-uniform method takes over.
  d.emplace_back("overshoot", histogramOfCounts(repeated(100, 3)));
  d.emplace_back("flat256", histogramOfCounts(repeated(256, 17)));
  // The total is 58 * 5 + 400 + 1 = 691. At log 7 the threshold 691 >> 7 = 5 takes in the fives as
  // well, while at log 8 it is 2 and only the last symbol falls under it.
  std::vector<unsigned> lowOnes(60, 5);
  lowOnes[59] = 1;
  lowOnes[3] = 400;
  d.emplace_back("lowOnes", histogramOfCounts(lowOnes));
  // Symbols 0 and 2 are absent, which puts zero probabilities both before and between the present
  // symbols.
  d.emplace_back("twoEqual", histogramOfCounts({0, 5, 0, 5}));
  return d;
}

// The smallest log with a cell for every symbol: min(hb(total) + 1, hb(maxSymbol) + 2).
unsigned minTableLog(const Histogram& h) {
  // The cast drops the fraction, which turns log2 into the position of the highest set bit. The
  // total must not be zero, as its logarithm would be minus infinity. For 100 symbols of 3 each,
  // the total 300 gives 8 + 1 = 9 and symbol 99 gives 6 + 2 = 8, so the minimum is 8.
  const unsigned fromTotal = static_cast<unsigned>(std::log2(static_cast<double>(h.total))) + 1;
  const unsigned fromSymbols =
      (h.maxSymbol ? static_cast<unsigned>(std::log2(static_cast<double>(h.maxSymbol))) : 0) + 2;
  return std::min(fromTotal, fromSymbols);
}

// Adds up table cells, not raw values: the "below one" probability -1 still occupies one cell.
// {-1, 0, 0, 0, 0, 31} therefore sums to 32, a full table at log 5.
int64_t sumOf(const std::vector<short>& norm, unsigned maxSymbol) {
  int64_t sum = 0;
  for (unsigned s = 0; s <= maxSymbol; ++s) sum += norm[s] == -1 ? 1 : norm[s];
  return sum;
}

TEST(FseCompressTest, ChooseTableLog) {
  // The limit is first lowered to hb(srcSize - 1) - minus, then raised to the minimum for the
  // symbols, then clamped to 5..12. The first row goes from 5 down to hb(63) - 2 = 3 and up to
  // min(hb(64) + 1, hb(32) + 2) = 7.
  const struct {
    unsigned limit;
    size_t srcSize;
    unsigned maxSymbol;
    unsigned minus;
    unsigned expected;
  } cases[] = {
      {5, 64, 32, 2, 7},  // the minimum for 33 symbols raises the limit
      {5, 1000, 32, 2, 7},       {0, 100000, 255, 2, 11},  // 0 means 11
      {11, 100, 255, 2, 7},  // short input: hb(99) - 2 = 4, raised to min(hb(100)+1, 9)
      {12, 100000, 35, 2, 12},   {9, 3, 2, 2, 9},  // hb(2) - 2 is negative: the limit stays
      {6, 30, 12, 2, 5},  // Huffman weights: hb(29) - 2 = 2, minimum 4, clamp 5
      {11, 1 << 20, 255, 1, 11}, {20, 1 << 20, 255, 2, 12},  // clamped to 12
      {11, 1, 0, 2, 11},         {0, 40, 3, 2, 5},           // hb(39) - 2 = 3, clamped to 5
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FSE_chooseTableLog(c.limit, c.srcSize, c.maxSymbol, c.minus), c.expected)
        << c.limit << " " << c.srcSize << " " << c.maxSymbol;
  }
}

TEST(FseCompressTest, NormalizedCountsFillTheTable) {
  for (const auto& [name, h] : distributions()) {
    for (unsigned tableLog = FSE_MIN_TABLELOG; tableLog <= FSE_MAX_TABLELOG; ++tableLog) {
      // The fill of 99 is no plausible leftover: a symbol that normalization fails to write upsets
      // the sum or the check for zero.
      std::vector<short> norm(256, 99);
      const size_t r =
          FSE_normalizeCount(norm.data(), tableLog, h.count.data(), h.total, h.maxSymbol);
      // Logs too small for the alphabet must be refused, not squeezed. For "flat256" that means 5
      // to 8 fail and 9 is the first to succeed.
      if (tableLog < minTableLog(h)) {
        EXPECT_EQ(r, ZSTD_ERROR(GENERIC)) << name << " log " << tableLog;
        continue;
      }
      // A distribution added to the list needs at least two present symbols, because a single one
      // makes the normalization return 0 instead of the log.
      ASSERT_EQ(r, tableLog) << name << " log " << tableLog;
      EXPECT_EQ(sumOf(norm, h.maxSymbol), int64_t{1} << tableLog) << name << " log " << tableLog;
      for (unsigned s = 0; s <= h.maxSymbol; ++s) {
        if (h.count[s] == 0) {
          EXPECT_EQ(norm[s], 0) << name << " symbol " << s;
        } else {
          // Present symbols stay codable: -1 or a positive share.
          EXPECT_TRUE(norm[s] == -1 || norm[s] > 0) << name << " symbol " << s;
          // When the shift gives 0 no present symbol qualifies, since its count is at least 1, and
          // this check is skipped.
          if (h.count[s] <= (h.total >> tableLog)) {
            EXPECT_EQ(norm[s], -1) << name << " " << s;
          }
        }
      }
    }
  }
}

TEST(FseCompressTest, NormalizeSpecialResults) {
  const Histogram single = histogramOfCounts({0, 0, 500});
  std::vector<short> norm(256);
  // One symbol holding the whole total yields 0, which is not an error code. Callers must test for
  // it separately before they build a table.
  EXPECT_EQ(FSE_normalizeCount(norm.data(), 8, single.count.data(), single.total, 2), 0u);

  const Histogram h = histogramOfCounts({10, 20, 30});
  // Three symbols would fit in 16 cells; log 4 is refused because it lies below the smallest
  // permitted log, 5.
  EXPECT_EQ(FSE_normalizeCount(norm.data(), 4, h.count.data(), h.total, 2), ZSTD_ERROR(GENERIC));
  EXPECT_EQ(FSE_normalizeCount(norm.data(), 13, h.count.data(), h.total, 2),
            ZSTD_ERROR(tableLog_tooLarge));
  // Log 0 selects the default, and the return value is how the caller learns that it is 11.
  EXPECT_EQ(FSE_normalizeCount(norm.data(), 0, h.count.data(), h.total, 2), 11u);
  EXPECT_EQ(FSE_normalizeCount(norm.data(), 8, h.count.data(), 0, 2), ZSTD_ERROR(GENERIC));
  // 256 symbols need at least log 9 (hb(255) + 2) over a large total.
  const Histogram wide = histogramOfCounts(repeated(256, 1000));
  EXPECT_EQ(FSE_normalizeCount(norm.data(), 8, wide.count.data(), wide.total, 255),
            ZSTD_ERROR(GENERIC));
  EXPECT_EQ(FSE_normalizeCount(norm.data(), 9, wide.count.data(), wide.total, 255), 9u);
}

TEST(FseCompressTest, DescriptionReadsBack) {
  for (const auto& [name, h] : distributions()) {
    // The chosen log already respects the minimum for this alphabet, so the normalization below
    // has no reason to refuse it.
    const unsigned tableLog = FSE_chooseTableLog(0, h.total, h.maxSymbol, 2);
    std::vector<short> norm(256);
    ASSERT_EQ(FSE_normalizeCount(norm.data(), tableLog, h.count.data(), h.total, h.maxSymbol),
              tableLog);
    const size_t bound = FSE_NCountWriteBound(h.maxSymbol, tableLog);
    // The writer is told only about the first `bound` bytes. The marker is checked from the
    // returned size on, so it catches stray stores inside the capacity as well as in the 8 bytes
    // after it.
    std::vector<uint8_t> out(bound + 8, 0xCD);
    const size_t size = FSE_writeNCount(out.data(), bound, norm.data(), h.maxSymbol, tableLog);
    ASSERT_FALSE(FSE_isError(size)) << name << ": " << FSE_getErrorName(size);
    for (size_t i = size; i < out.size(); ++i) ASSERT_EQ(out[i], 0xCD) << name;

    std::vector<short> read(256, 77);
    // Used in both directions: on entry it is the largest symbol the output array can take, on
    // return the last symbol described.
    unsigned maxSymbol = 255;
    unsigned readLog = 0;
    ASSERT_EQ(FSE_readNCount(read.data(), &maxSymbol, &readLog, out.data(), size), size) << name;
    EXPECT_EQ(readLog, tableLog) << name;
    EXPECT_EQ(maxSymbol, h.maxSymbol) << name;
    for (unsigned s = 0; s <= h.maxSymbol; ++s) EXPECT_EQ(read[s], norm[s]) << name << " " << s;

    // Any smaller capacity writes the same bytes or fails with 70, never past it.
    for (size_t capacity = 0; capacity < bound; ++capacity) {
      std::vector<uint8_t> small(capacity + 8, 0xCD);
      const size_t r = FSE_writeNCount(small.data(), capacity, norm.data(), h.maxSymbol, tableLog);
      // The marker check starts at the capacity here, not at the size, because a failed write may
      // leave partial output below the capacity.
      for (size_t i = capacity; i < small.size(); ++i) ASSERT_EQ(small[i], 0xCD) << name;
      // The bound is sufficient but not necessary: any capacity that holds the real size must
      // succeed with identical bytes.
      if (capacity >= size) {
        ASSERT_EQ(r, size) << name << " capacity " << capacity;
        ASSERT_TRUE(std::equal(out.begin(), out.begin() + static_cast<long>(size), small.begin()));
      } else {
        ASSERT_EQ(r, ZSTD_ERROR(dstSize_tooSmall)) << name << " capacity " << capacity;
      }
    }
  }
}

TEST(FseCompressTest, DescriptionErrors) {
  std::vector<short> norm = {16, 16};
  uint8_t out[64];
  // The description takes 4 bits for the log minus 5, 5 bits for 16 + 1 = 17, then 5 bits for 17 +
  // 14 = 31, the second value being shifted because only 16 cells remain. That is 14 bits, hence 2
  // bytes.
  EXPECT_EQ(FSE_writeNCount(out, sizeof out, norm.data(), 1, 5), 2u);
  // The notes' example: AL 5, probabilities 16 and 16 are 10 3F.
  EXPECT_EQ(out[0], 0x10);
  EXPECT_EQ(out[1], 0x3F);
  EXPECT_EQ(FSE_writeNCount(out, sizeof out, norm.data(), 1, 13), ZSTD_ERROR(tableLog_tooLarge));
  EXPECT_EQ(FSE_writeNCount(out, sizeof out, norm.data(), 1, 4), ZSTD_ERROR(GENERIC));
  // The sum is 31, one cell short of the 32 that log 5 requires.
  norm = {16, 15};
  EXPECT_EQ(FSE_writeNCount(out, sizeof out, norm.data(), 1, 5), ZSTD_ERROR(GENERIC));
  norm = {16, 0, 0};  // short of the table, and a zero run past the last symbol
  EXPECT_EQ(FSE_writeNCount(out, sizeof out, norm.data(), 2, 5), ZSTD_ERROR(GENERIC));
  // The notes' second example: -1, 0, 0, 0, 0, 31 is 00 C2 FC.
  norm = {-1, 0, 0, 0, 0, 31};
  // After symbol 1's zero, a 2-bit 3 covers the three further zeros and a 2-bit 0 ends the run.
  // The fields take 4 + 5 + 5 + 2 + 2 + 6 = 24 bits.
  ASSERT_EQ(FSE_writeNCount(out, sizeof out, norm.data(), 5, 5), 3u);
  EXPECT_EQ(out[0], 0x00);
  EXPECT_EQ(out[1], 0xC2);
  EXPECT_EQ(out[2], 0xFC);
}

// Codes `bytes` with a table normalized from their counts and decodes the
// stream with the decoder's table built from the same counts.
void expectStreamRoundTrip(const std::string& name, const Bytes& bytes, unsigned tableLogLimit) {
  // The input needs at least three bytes and two distinct values. Otherwise the normalization
  // returns 0 or the encoder produces no stream, and the assertions below fail. A failed assertion
  // leaves only this helper, so the calling loop goes on.
  const Histogram h = histogramOf(bytes);
  const unsigned tableLog = FSE_chooseTableLog(tableLogLimit, h.total, h.maxSymbol, 2);
  std::vector<short> norm(256);
  ASSERT_EQ(FSE_normalizeCount(norm.data(), tableLog, h.count.data(), h.total, h.maxSymbol),
            tableLog)
      << name;
  std::vector<FSE_CTable> ct(FSE_CTABLE_SIZE_U32(tableLog, h.maxSymbol));
  ASSERT_EQ(FSE_buildCTable(ct.data(), norm.data(), h.maxSymbol, tableLog), 0u) << name;

  std::vector<uint8_t> stream(FSE_compressBound(bytes.size()));
  const size_t size =
      FSE_compress_usingCTable(stream.data(), stream.size(), bytes.data(), bytes.size(), ct.data());
  ASSERT_GT(size, 0u) << name;

  std::vector<FSE_DTable> dt(FSE_DTABLE_SIZE_U32(tableLog));
  // Built from the same normalized counts and log as the coding table. Encoder and decoder states
  // agree only if both spread the symbols over the cells identically.
  ASSERT_EQ(FSE_buildDTable(dt.data(), norm.data(), h.maxSymbol, tableLog), 0u) << name;
  Bytes decoded(bytes.size());
  ASSERT_EQ(
      FSE_decompress_usingDTable(decoded.data(), decoded.size(), stream.data(), size, dt.data()),
      bytes.size())
      << name;
  EXPECT_EQ(decoded, bytes) << name;

  // Too small a destination: 0, and nothing stored past it.
  if (size > 9) {
    std::vector<uint8_t> small(size - 1 + 16, 0xEE);
    EXPECT_EQ(
        FSE_compress_usingCTable(small.data(), size - 1, bytes.data(), bytes.size(), ct.data()), 0u)
        << name;
    for (size_t i = size - 1; i < small.size(); ++i) ASSERT_EQ(small[i], 0xEE) << name;
  }
}

TEST(FseCompressTest, StreamsDecodeWithTheDecoder) {
  for (const auto& input : entropy_inputs::literalInputs()) {
    for (unsigned limit : {5u, 9u, 11u, 12u}) {
      expectStreamRoundTrip(input.name + " limit " + std::to_string(limit), input.bytes, limit);
    }
  }
  // Every length class of the interleaving: 3 bytes take two start states and
  // one coded symbol.
  const std::string& text = headerText();
  for (size_t n : {3, 4, 5, 6, 7, 8, 9, 10, 11, 33, 34}) {
    expectStreamRoundTrip("text" + std::to_string(n), entropy_inputs::slice(text, 200, n), 6);
  }
  // Three bytes with counts 2 and 1 are about the least that still gives a stream.
  expectStreamRoundTrip("ab", Bytes{'a', 'b', 'a'}, 5);
}

TEST(FseCompressTest, ShortInputsGiveNoStream) {
  const Bytes bytes = {1, 2};
  // The shares sum to 32, so the table is valid and the zeros below come from the input length and
  // the capacity alone.
  std::vector<short> norm = {16, 8, 8};
  std::vector<FSE_CTable> ct(FSE_CTABLE_SIZE_U32(5, 2));
  ASSERT_EQ(FSE_buildCTable(ct.data(), norm.data(), 2, 5), 0u);
  uint8_t out[64];
  EXPECT_EQ(FSE_compress_usingCTable(out, sizeof out, bytes.data(), 2, ct.data()), 0u);
  // Three bytes are enough to code, which leaves the 8-byte capacity as the reason for the 0.
  EXPECT_EQ(FSE_compress_usingCTable(out, 8, Bytes{0, 1, 2}.data(), 3, ct.data()), 0u);
}

TEST(FseCompressTest, BuildRefusesBadDistributions) {
  std::vector<FSE_CTable> ct(FSE_CTABLE_SIZE_U32(12, 255));
  std::vector<short> norm = {16, 15};
  EXPECT_EQ(FSE_buildCTable(ct.data(), norm.data(), 1, 5), ZSTD_ERROR(GENERIC));
  // Besides exceeding the table with 40, this has a negative value other than -1, the only one
  // with a meaning.
  norm = {40, -3};
  EXPECT_EQ(FSE_buildCTable(ct.data(), norm.data(), 1, 5), ZSTD_ERROR(GENERIC));
  norm = {16, 16};
  // The workspace needs one byte for each of the 1 << 5 = 32 cells, so 31 is one too few and is
  // reported as a table log that is too large.
  uint8_t wksp[32];
  EXPECT_EQ(FSE_buildCTable_wksp(ct.data(), norm.data(), 1, 5, wksp, sizeof wksp - 1),
            ZSTD_ERROR(tableLog_tooLarge));
  EXPECT_EQ(FSE_buildCTable_wksp(ct.data(), norm.data(), 1, 5, wksp, 32), 0u);
  EXPECT_EQ(FSE_buildCTable(ct.data(), norm.data(), 1, 13), ZSTD_ERROR(tableLog_tooLarge));
}

TEST(FseCompressTest, WholeBuffersDecode) {
  for (const auto& input : entropy_inputs::literalInputs()) {
    std::vector<uint8_t> out(FSE_compressBound(input.bytes.size()));
    const size_t size =
        FSE_compress(out.data(), out.size(), input.bytes.data(), input.bytes.size());
    ASSERT_FALSE(FSE_isError(size)) << input.name << ": " << FSE_getErrorName(size);
    // These inputs must really compress; without this check the skip below could let the test pass
    // with nothing decoded.
    if (input.name == "text128k" || input.name == "binary128k" || input.name == "skewed64k") {
      EXPECT_GT(size, 1u) << input.name;
    }
    // A result of 0 means no gain from compression and 1 means a single repeated byte value.
    // Neither leaves a stream to decode.
    if (size <= 1) {
      continue;  // stored raw by the caller
    }
    Bytes decoded(input.bytes.size());
    ASSERT_EQ(FSE_decompress(decoded.data(), decoded.size(), out.data(), size), input.bytes.size())
        << input.name;
    EXPECT_EQ(decoded, input.bytes) << input.name;
  }
  uint8_t out[64];
  const Bytes same(100, 'z');
  EXPECT_EQ(FSE_compress(out, sizeof out, same.data(), same.size()), 1u);
  EXPECT_EQ(FSE_compress(out, sizeof out, same.data(), 1), 0u);
  // The repeated byte would give 1, so the error shows that the log is checked before the input's
  // content decides the result. The small workspace below is caught in the same way.
  EXPECT_EQ(FSE_compress2(out, sizeof out, same.data(), same.size(), 255, 13),
            ZSTD_ERROR(tableLog_tooLarge));
  uint32_t wksp[100];
  EXPECT_EQ(
      FSE_compress_wksp(out, sizeof out, same.data(), same.size(), 255, 11, wksp, sizeof wksp),
      ZSTD_ERROR(tableLog_tooLarge));
  const Bytes text = entropy_inputs::slice(headerText(), 0, 1000);
  // The text contains bytes above the declared maximum of 100, the letter 'd'.
  EXPECT_EQ(FSE_compress2(out, sizeof out, text.data(), text.size(), 100, 11),
            ZSTD_ERROR(maxSymbolValue_tooSmall));
}

TEST(FseCompressTest, RawAndRleTables) {
  const Bytes bytes = entropy_inputs::uniformBytes(1000, 9);
  std::vector<FSE_CTable> ct(FSE_CTABLE_SIZE_U32(8, 255));
  ASSERT_EQ(FSE_buildCTable_raw(ct.data(), 8), 0u);
  std::vector<uint8_t> stream(2000);
  const size_t size =
      FSE_compress_usingCTable(stream.data(), stream.size(), bytes.data(), bytes.size(), ct.data());
  EXPECT_EQ(size, 1000u + 1);  // 8 bits per byte (as coded steps or final states), a stop byte
  std::vector<FSE_DTable> dt(FSE_DTABLE_SIZE_U32(8));
  ASSERT_EQ(FSE_buildDTable_raw(dt.data(), 8), 0u);
  Bytes decoded(bytes.size());
  ASSERT_EQ(
      FSE_decompress_usingDTable(decoded.data(), decoded.size(), stream.data(), size, dt.data()),
      bytes.size());
  EXPECT_EQ(decoded, bytes);
  EXPECT_EQ(FSE_buildCTable_raw(ct.data(), 0), ZSTD_ERROR(GENERIC));

  // Log 0 has a single cell, but the per-symbol part is indexed by symbol value, so the size must
  // still reach up to 'q'.
  std::vector<FSE_CTable> rle(FSE_CTABLE_SIZE_U32(0, 'q'));
  ASSERT_EQ(FSE_buildCTable_rle(rle.data(), 'q'), 0u);
  const Bytes same(500, 'q');
  EXPECT_EQ(
      FSE_compress_usingCTable(stream.data(), stream.size(), same.data(), same.size(), rle.data()),
      1u);  // no bits but the stop bit
  EXPECT_EQ(FSE_getMaxNbBits(rle.data(), 'q'), 0u);
}

TEST(FseCompressTest, BitCostFollowsTheProbability) {
  const unsigned tableLog = 8;
  // The shares add up to 256, and powers of two make the exact costs whole numbers: 128 costs 1
  // bit and 1 costs 8. Symbol 9 is absent.
  std::vector<short> norm = {128, 64, 32, 16, 8, 4, 2, 1, 1, 0};
  std::vector<FSE_CTable> ct(FSE_CTABLE_SIZE_U32(tableLog, 9));
  ASSERT_EQ(FSE_buildCTable(ct.data(), norm.data(), 9, tableLog), 0u);
  for (unsigned s = 0; s <= 8; ++s) {
    const double bits = std::log2(256.0 / norm[s]);
    // The cost is in 1/256 of a bit, hence the division.
    EXPECT_NEAR(FSE_bitCost(ct.data(), s) / 256.0, bits, 1.0) << s;
    // An upper bound: one bit above the exact cost for a power-of-two share.
    EXPECT_GE(FSE_getMaxNbBits(ct.data(), s), static_cast<unsigned>(std::ceil(bits))) << s;
    EXPECT_LE(FSE_getMaxNbBits(ct.data(), s), static_cast<unsigned>(bits) + 1) << s;
  }
  // An absent symbol is priced at 9 * 256 = 2304 or more, above the 8 bits of a one-cell symbol,
  // so comparing costs steers away from it.
  EXPECT_GE(FSE_bitCost(ct.data(), 9), (tableLog + 1) * 256);
}

}  // namespace

namespace {

// Random alphabets and skews through normalization, description, table and
// stream, decoded by the decoder's whole-buffer entry.
TEST(FseCompressTest, RandomDistributionsRoundTrip) {
  // The fixed seed repeats the same generator sequence on each run, so a failing round can be
  // found again by its number.
  std::mt19937 rng(77);
  for (int round = 0; round < 300; ++round) {
    const unsigned alphabet = 2 + rng() % 255;
    // Ranges from 0 to 4.99. At 0 all weights are equal; at 4.99 symbol 1 is already about 32
    // times rarer than symbol 0.
    const double steepness = (rng() % 500) / 100.0;
    std::vector<double> weights(alphabet);
    for (unsigned s = 0; s < alphabet; ++s) weights[s] = 1.0 / std::pow(s + 1.0, steepness);
    std::discrete_distribution<int> dist(weights.begin(), weights.end());
    const size_t size = 2 + rng() % 8000;
    Bytes bytes(size);
    for (auto& b : bytes) b = static_cast<uint8_t>(dist(rng));
    const std::string name = "round " + std::to_string(round);

    const Histogram h = histogramOf(bytes);
    const unsigned tableLog = FSE_chooseTableLog(5 + rng() % 8, h.total, h.maxSymbol, 2);
    std::vector<short> norm(256);
    const size_t r =
        FSE_normalizeCount(norm.data(), tableLog, h.count.data(), h.total, h.maxSymbol);
    ASSERT_FALSE(FSE_isError(r)) << name << ": " << FSE_getErrorName(r);
    // Short or steep rounds can draw one value throughout, which gives 0 and no table to test.
    if (r != 0) {
      EXPECT_EQ(sumOf(norm, h.maxSymbol), int64_t{1} << tableLog) << name;
      // The encoder gives no stream for two bytes, which the round-trip helper would count as a
      // failure.
      if (size > 2) {
        expectStreamRoundTrip(name, bytes, tableLog);
      }
    }

    // Runs for the single-valued rounds too, since the whole-buffer entry must cope with them
    // without an error.
    std::vector<uint8_t> out(FSE_compressBound(size));
    const size_t cSize = FSE_compress(out.data(), out.size(), bytes.data(), size);
    ASSERT_FALSE(FSE_isError(cSize)) << name << ": " << FSE_getErrorName(cSize);
    if (cSize > 1) {
      Bytes decoded(size);
      ASSERT_EQ(FSE_decompress(decoded.data(), size, out.data(), cSize), size) << name;
      ASSERT_EQ(decoded, bytes) << name;
    }
  }
}

}  // namespace
