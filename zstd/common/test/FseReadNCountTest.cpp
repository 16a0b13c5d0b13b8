#include <gtest/gtest.h>

#include <vector>

#include "zstd/common/EntropyCommon.h"
#include "zstd/common/test/EntropyTestWriters.h"
#include "zstd/common/test/PredefinedDistributions.h"

namespace {

using entropy_test::writeNCount;

constexpr size_t errorValue(unsigned code) { return static_cast<size_t>(0) - code; }

using entropy_test::kLiteralLengths;
using entropy_test::kMatchLengths;
using entropy_test::kOffsets;

struct Read {
  size_t result;
  std::vector<short> counts;  // 0..maxSymbolValue after the call
  unsigned maxSymbolValue;
  unsigned tableLog;
};

// Reads from an exactly sized copy, so that a sanitizer sees any byte read
// outside the input.
Read readNCount(const std::vector<uint8_t>& input, unsigned maxSymbolValue = 255) {
  std::vector<uint8_t> exact(input);
  std::vector<short> counts(maxSymbolValue + 1, 99);
  Read r;
  r.maxSymbolValue = maxSymbolValue;
  r.tableLog = 99;
  r.result = FSE_readNCount(counts.data(), &r.maxSymbolValue, &r.tableLog,
                            exact.empty() ? nullptr : exact.data(), exact.size());
  if (!FSE_isError(r.result)) {
    counts.resize(r.maxSymbolValue + 1);
  }
  r.counts = counts;
  return r;
}

TEST(FseReadNCountTest, HandWorkedHeaders) {
  // 10 3F: accuracy log 5, two symbols of 16; the second in the long form.
  Read r = readNCount({0x10, 0x3F});
  EXPECT_EQ(r.result, 2u);
  EXPECT_EQ(r.tableLog, 5u);
  EXPECT_EQ(r.maxSymbolValue, 1u);
  EXPECT_EQ(r.counts, (std::vector<short>{16, 16}));

  // 00 C2 FC: a "less than one" symbol, a zero run of 4, then 31.
  r = readNCount({0x00, 0xC2, 0xFC});
  EXPECT_EQ(r.result, 3u);
  EXPECT_EQ(r.tableLog, 5u);
  EXPECT_EQ(r.maxSymbolValue, 5u);
  EXPECT_EQ(r.counts, (std::vector<short>{-1, 0, 0, 0, 0, 31}));
}

TEST(FseReadNCountTest, TrailingBytesAreNotPartOfTheHeader) {
  Read r = readNCount({0x10, 0x3F, 0xAA, 0xBB, 0xCC, 0xDD});
  EXPECT_EQ(r.result, 2u);
  EXPECT_EQ(r.counts, (std::vector<short>{16, 16}));
  r = readNCount({0x00, 0xC2, 0xFC, 0x01});
  EXPECT_EQ(r.result, 3u);
}

TEST(FseReadNCountTest, HeaderRunningPastItsInput) {
  // Short inputs: the 3-byte header cut to 2 bytes, and to 1 and 0.
  EXPECT_EQ(readNCount({0x00, 0xC2}).result, errorValue(20));
  EXPECT_EQ(readNCount({0x00}).result, errorValue(20));
  EXPECT_EQ(readNCount({}).result, errorValue(20));
  // Long inputs: every cut of a header of many bytes fails, the full one reads.
  const std::vector<uint8_t> header = writeNCount(kMatchLengths, 6);
  ASSERT_GT(header.size(), 8u);
  for (size_t cut = 0; cut < header.size(); ++cut) {
    const std::vector<uint8_t> part(header.begin(), header.begin() + static_cast<long>(cut));
    EXPECT_TRUE(FSE_isError(readNCount(part).result)) << cut;
  }
  EXPECT_EQ(readNCount(header).result, header.size());
}

TEST(FseReadNCountTest, AccuracyLogBound) {
  // First nibble 11: log 16, refused before any count is read.
  EXPECT_EQ(readNCount({0x0B, 0x00, 0x00, 0x00}).result, errorValue(44));
  EXPECT_EQ(readNCount({0x0F}).result, errorValue(44));
  // First nibble 10: log 15 is read.
  const std::vector<short> halves = {16384, 16384};
  const std::vector<uint8_t> header = writeNCount(halves, 15);
  EXPECT_EQ(header[0] & 0x0F, 10);
  const Read r = readNCount(header);
  EXPECT_EQ(r.result, header.size());
  EXPECT_EQ(r.tableLog, 15u);
  EXPECT_EQ(r.counts, halves);
}

TEST(FseReadNCountTest, SingleSymbolOfAllCellsAtTheLargestLog) {
  // Log 15 with one symbol of 32768 cells: the count would wrap to a
  // negative short; refused as corrupt.
  entropy_test::ForwardBitWriter w;
  w.write(10, 4);
  w.write(32769 + 32766, 16);  // value 32769 in the long form
  EXPECT_EQ(readNCount(w.bytes()).result, errorValue(20));
  // At log 14 the same header shape is a count of 16384, which fits.
  entropy_test::ForwardBitWriter w14;
  w14.write(9, 4);
  w14.write(16385 + 16382, 15);
  const Read r = readNCount(w14.bytes());
  EXPECT_EQ(r.result, 3u);
  EXPECT_EQ(r.counts, (std::vector<short>{16384}));
}

TEST(FseReadNCountTest, PredefinedDistributionsRoundTrip) {
  struct Row {
    const std::vector<short>* counts;
    unsigned tableLog;
  };
  for (const Row& row : {Row{&kLiteralLengths, 6}, Row{&kMatchLengths, 6}, Row{&kOffsets, 5}}) {
    const std::vector<uint8_t> header = writeNCount(*row.counts, row.tableLog);
    const Read r = readNCount(header, 60);
    ASSERT_EQ(r.result, header.size());
    EXPECT_EQ(r.tableLog, row.tableLog);
    EXPECT_EQ(r.maxSymbolValue, row.counts->size() - 1);  // lowered to the last symbol
    EXPECT_EQ(r.counts, *row.counts);
  }
}

TEST(FseReadNCountTest, RepeatZeroFlags) {
  // A zero followed by runs of every length 0..60 of further zeros: the
  // 16-bit groups of 24, the fields of 3 and the final field.
  for (size_t run = 0; run <= 60; ++run) {
    SCOPED_TRACE(run);
    std::vector<short> counts(run + 3, 0);
    counts[0] = 16;
    counts[run + 2] = 16;  // symbol 1 is the zero that starts the run
    const std::vector<uint8_t> header = writeNCount(counts, 5);
    const Read r = readNCount(header);
    ASSERT_EQ(r.result, header.size());
    EXPECT_EQ(r.counts, counts);
  }
}

TEST(FseReadNCountTest, ZeroRunBeyondTheSymbolLimit) {
  std::vector<short> counts(40, 0);
  counts[0] = 16;
  counts[39] = 16;
  const std::vector<uint8_t> header = writeNCount(counts, 5);
  EXPECT_EQ(readNCount(header, 39).result, header.size());
  EXPECT_EQ(readNCount(header, 38).result, errorValue(48));
  EXPECT_EQ(readNCount(header, 20).result, errorValue(48));  // stopped in the 24-group
  // The same through the hand-worked header: the run ends at symbol 5.
  EXPECT_EQ(readNCount({0x00, 0xC2, 0xFC}, 4).result, errorValue(48));
}

TEST(FseReadNCountTest, CountsThatDoNotFillTheTable) {
  // The symbol limit stops the counts before the table is full.
  EXPECT_EQ(readNCount({0x10, 0x3F}, 0).result, errorValue(20));
  EXPECT_EQ(readNCount(writeNCount(kLiteralLengths, 6), 34).result, errorValue(20));
  EXPECT_EQ(readNCount(writeNCount(kLiteralLengths, 6), 35).result,
            writeNCount(kLiteralLengths, 6).size());
}

TEST(FseReadNCountTest, LessThanOneProbabilities) {
  // Every symbol "less than one": 32 cells of -1 with the shortest fields.
  std::vector<short> counts(32, -1);
  const std::vector<uint8_t> header = writeNCount(counts, 5);
  const Read r = readNCount(header);
  ASSERT_EQ(r.result, header.size());
  EXPECT_EQ(r.counts, counts);
  // All its fields are 0, so zero bytes read as this distribution, provided
  // that there are enough of them.
  EXPECT_EQ(header, std::vector<uint8_t>(header.size(), 0));
  EXPECT_EQ(readNCount(std::vector<uint8_t>(header.size() - 1, 0)).result, errorValue(20));
}

}  // namespace
