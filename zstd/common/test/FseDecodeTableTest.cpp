/*
 * Builds FSE decoding tables through the library and compares every cell with published or
 * hand-worked values. The tests share cellsOf, which turns a table's packed words into plain
 * records, and some use build, which sizes a table, fills it and hands back the return code. A
 * cell holds a symbol, a bit count and a baseline: the next state is the baseline plus that many
 * bits from the stream. Later cases cover the limits on symbols, log and counts, then the
 * run-length, raw and heap-allocated tables.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "zstd/common/FseDecompress.h"
#include "zstd/common/test/EntropyTestWriters.h"
#include "zstd/common/test/PredefinedDistributions.h"

namespace {

// Failures come back as the negated code in a size_t, so they sit at the very top of the range:
// code 1 is the largest size_t.
constexpr size_t errorValue(unsigned code) { return static_cast<size_t>(0) - code; }

using Cell = entropy_test::PredefinedCell;

// The number of cells is taken from the table's own header, so the table must have been built
// first. A header log of 0 still gives one cell, which the run-length test relies on.
std::vector<Cell> cellsOf(const FSE_DTable* dt) {
  std::vector<Cell> cells;
  for (size_t u = 0; u < (size_t{1} << FSE_getDTableHeader(dt).tableLog); ++u) {
    const FSE_decode_t c = FSE_getCell(dt, u);
    cells.push_back({c.symbol, c.nbBits, c.newState});
  }
  return cells;
}

using entropy_test::kLiteralLengths;
using entropy_test::kMatchLengths;
using entropy_test::kOffsets;

// The last symbol is taken as counts.size() - 1, so counts must not be empty. The table is
// returned even when the build is refused, so callers look at result before they read any cell.
std::vector<FSE_DTable> build(const std::vector<short>& counts, unsigned tableLog, size_t* result) {
  std::vector<FSE_DTable> dt(FSE_DTABLE_SIZE_U32(tableLog));
  *result =
      FSE_buildDTable(dt.data(), counts.data(), static_cast<unsigned>(counts.size() - 1), tableLog);
  return dt;
}

TEST(FseDecodeTableTest, PredefinedDistributionsGiveThePublishedTables) {
  struct Row {
    const char* name;
    const std::vector<short>* counts;
    unsigned tableLog;
    const std::vector<Cell>* expected;
  };
  const Row rows[] = {{"literal lengths", &kLiteralLengths, 6, &entropy_test::kLiteralLengthCells},
                      {"match lengths", &kMatchLengths, 6, &entropy_test::kMatchLengthCells},
                      {"offsets", &kOffsets, 5, &entropy_test::kOffsetCells}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The counts as a header would give them, then the table.
    const std::vector<uint8_t> header = entropy_test::writeNCount(*row.counts, row.tableLog);
    // 256 counts and a limit of 255 are the capacity offered to the reader. It lowers
    // maxSymbolValue to the last symbol present, and that lowered value goes on to the table
    // builder.
    std::vector<short> counts(256);
    unsigned maxSymbolValue = 255;
    unsigned tableLog = 0;
    ASSERT_EQ(
        FSE_readNCount(counts.data(), &maxSymbolValue, &tableLog, header.data(), header.size()),
        header.size());
    std::vector<FSE_DTable> dt(FSE_DTABLE_SIZE_U32(tableLog));
    ASSERT_EQ(FSE_buildDTable(dt.data(), counts.data(), maxSymbolValue, tableLog), 0u);
    EXPECT_EQ(FSE_getDTableHeader(dt.data()).tableLog, row.tableLog);
    // Fast mode is set when each count is below half the table. A symbol of count c uses counters
    // c to 2c - 1, so below half no counter reaches the table size and each cell reads at least
    // one bit.
    EXPECT_EQ(FSE_getDTableHeader(dt.data()).fastMode, 1u);
    const std::vector<Cell> cells = cellsOf(dt.data());
    // The sizes must agree before the loop, which indexes the expected cells by the actual size.
    ASSERT_EQ(cells.size(), row.expected->size());
    for (size_t u = 0; u < cells.size(); ++u) {
      EXPECT_EQ(cells[u], (*row.expected)[u]) << "state " << u;
    }
  }
}

TEST(FseDecodeTableTest, SmallTablesWorkedByHand) {
  // Log 2, counts 2, 1, -1: symbol 2 takes the top cell; step 5 puts 0, 0, 1
  // in cells 0, 1, 2 (skipping cell 3). Symbol 0's counters 2 and 3 read one
  // bit to bases 0 and 2; the single cells read both bits from base 0.
  size_t result;
  std::vector<FSE_DTable> dt = build({2, 1, -1}, 2, &result);
  ASSERT_EQ(result, 0u);
  // Bits are the log minus the counter's highest bit, and the base is (counter << bits) - 4.
  // Counter 3 gives 2 - 1 = 1 bit and base 6 - 4 = 2; counter 1 gives 2 bits and base 4 - 4 = 0.
  EXPECT_EQ(cellsOf(dt.data()), (std::vector<Cell>{{0, 1, 0}, {0, 1, 2}, {1, 2, 0}, {2, 2, 0}}));
  EXPECT_EQ(FSE_getDTableHeader(dt.data()).fastMode, 0u);  // 2 >= 2^(2-1)

  // Log 5, two halves: step 23 gives symbol 0 cells 0, 23, 14, 5, 28, 19, 10,
  // 1, 24, 15, 6, 29, 20, 11, 2, 25 and symbol 1 the others; counters 16..31
  // read one bit each, bases 0, 2, 4, ... in state order.
  dt = build({16, 16}, 5, &result);
  ASSERT_EQ(result, 0u);
  const std::vector<unsigned> zeroCells = {0,  1,  2,  5,  6,  10, 11, 14,
                                           15, 19, 20, 23, 24, 25, 28, 29};
  std::vector<Cell> expected;
  unsigned next[2] = {0, 0};
  for (unsigned u = 0; u < 32; ++u) {
    const unsigned s = std::find(zeroCells.begin(), zeroCells.end(), u) != zeroCells.end() ? 0 : 1;
    // The n-th cell of a symbol, in state order, has counter 16 + n, hence base 2 * (16 + n) - 32
    // = 2n. States 0, 1, 2 belong to symbol 0 and get 0, 2, 4; state 3 is the first of symbol 1
    // and starts again at 0.
    expected.push_back({s, 1, 2 * next[s]++});
  }
  EXPECT_EQ(cellsOf(dt.data()), expected);
  EXPECT_EQ(FSE_getDTableHeader(dt.data()).fastMode, 0u);

  // Log 5 with counts 15, 16, 1: every count below 16, every cell reads a bit.
  dt = build({15, 16, 1}, 5, &result);
  ASSERT_EQ(result, 0u);
  EXPECT_EQ(FSE_getDTableHeader(dt.data()).fastMode, 0u);  // 16 is not below 16
  // With 15 as the largest count, counters stop at 29, below 32, so the flag is set and no cell
  // may read zero bits.
  dt = build({15, 15, 2}, 5, &result);
  ASSERT_EQ(result, 0u);
  EXPECT_EQ(FSE_getDTableHeader(dt.data()).fastMode, 1u);
  for (const Cell& c : cellsOf(dt.data())) {
    EXPECT_GE(c.nbBits, 1u);
  }
}

TEST(FseDecodeTableTest, EverySymbolsCellsTileTheStates) {
  // For each symbol, [baseline, baseline + 2^nbBits) over its cells covers
  // 0..2^log - 1 exactly once: the property an encoder relies on.
  for (const auto* counts : {&kLiteralLengths, &kMatchLengths, &kOffsets}) {
    // The loop variable points at the named vectors themselves, so comparing addresses is enough
    // to pick the log.
    const unsigned tableLog = counts == &kOffsets ? 5 : 6;
    size_t result;
    std::vector<FSE_DTable> dt = build(*counts, tableLog, &result);
    ASSERT_EQ(result, 0u);
    for (size_t s = 0; s < counts->size(); ++s) {
      std::vector<int> covered(size_t{1} << tableLog, 0);
      for (const Cell& c : cellsOf(dt.data())) {
        if (c.symbol == s) {
          // A count of 3 at log 6 has counters 3, 4, 5 with 5, 4, 4 bits and bases 32, 0, 16. The
          // ranges 32..63, 0..15 and 16..31 cover all 64 states once. A symbol without a cell
          // would leave covered at zero, so no count may be 0 here.
          for (unsigned k = 0; k < (1u << c.nbBits); ++k) {
            ++covered[c.baseline + k];
          }
        }
      }
      EXPECT_EQ(covered, std::vector<int>(covered.size(), 1)) << s;
    }
  }
}

TEST(FseDecodeTableTest, Limits) {
  size_t result;
  std::vector<short> many(257, 0);
  // One symbol fills all 32 cells of log 5, so the counts are valid and only the symbol limit
  // decides between the next two results.
  many[0] = 32;
  std::vector<FSE_DTable> dt(FSE_DTABLE_SIZE_U32(12));
  EXPECT_EQ(FSE_buildDTable(dt.data(), many.data(), 256, 5), errorValue(46));
  EXPECT_EQ(FSE_buildDTable(dt.data(), many.data(), 255, 5), 0u);
  // These add up to 8192 = 2^13, so the log alone causes the refusal. The buffer is sized for log
  // 12.
  std::vector<short> big = {4096, 4096};
  EXPECT_EQ(FSE_buildDTable(dt.data(), big.data(), 1, 13), errorValue(44));
  std::vector<short> twelve = {2048, 2048};
  EXPECT_EQ(FSE_buildDTable(dt.data(), twelve.data(), 1, 12), 0u);

  // Counts that do not add up to the table size, or below -1, are refused
  // before the table is written.
  build({16, 15}, 5, &result);
  EXPECT_EQ(result, errorValue(1));
  build({16, 17}, 5, &result);
  EXPECT_EQ(result, errorValue(1));
  // Each -1 takes one cell, so nine of them and 24 make 33 for 32 cells.
  build({-1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 24}, 5, &result);
  EXPECT_EQ(result, errorValue(1));
  // The plain sum is 32, so this case reaches the check for values below -1.
  build({34, -2}, 5, &result);
  EXPECT_EQ(result, errorValue(1));
  // Logs 1 and 3 have an even spreading step that would leave cells empty.
  build({1, 1}, 1, &result);
  EXPECT_EQ(result, errorValue(1));
  // The step is size/2 + size/8 + 3: 8 for size 8 and 4 for size 2, which both return to the same
  // cell. Size 4 steps by 5, which moves on by one and visits each cell.
  build({4, 3, 1}, 3, &result);
  EXPECT_EQ(result, errorValue(1));
  build({3, 1}, 2, &result);
  EXPECT_EQ(result, 0u);
}

TEST(FseDecodeTableTest, RleAndRawTables) {
  // One word for the header and one for the single cell.
  FSE_DTable rle[2];
  EXPECT_EQ(FSE_buildDTable_rle(rle, 0x7A), 0u);
  EXPECT_EQ(FSE_getDTableHeader(rle).tableLog, 0u);
  EXPECT_EQ(FSE_getDTableHeader(rle).fastMode, 0u);
  // Zero bits and base 0 keep the state at 0, so the same symbol repeats without using input.
  EXPECT_EQ(cellsOf(rle), (std::vector<Cell>{{0x7A, 0, 0}}));

  std::vector<FSE_DTable> raw(FSE_DTABLE_SIZE_U32(3));
  EXPECT_EQ(FSE_buildDTable_raw(raw.data(), 3), 0u);
  EXPECT_EQ(FSE_getDTableHeader(raw.data()).tableLog, 3u);
  EXPECT_EQ(FSE_getDTableHeader(raw.data()).fastMode, 1u);
  std::vector<Cell> expected;
  for (unsigned s = 0; s < 8; ++s) {
    expected.push_back({s, 3, 0});
  }
  EXPECT_EQ(cellsOf(raw.data()), expected);
  // Logs 1 to 8 are the accepted range, since a symbol is one byte. The buffer has room for 8
  // cells only, so log 9 must be refused before cells are written.
  EXPECT_EQ(FSE_buildDTable_raw(raw.data(), 0), errorValue(1));
  EXPECT_EQ(FSE_buildDTable_raw(raw.data(), 9), errorValue(1));
}

TEST(FseDecodeTableTest, HeapTables) {
  FSE_DTable* dt = FSE_createDTable(12);
  ASSERT_NE(dt, nullptr);
  std::vector<short> counts = {2048, 1024, 1024};
  EXPECT_EQ(FSE_buildDTable(dt, counts.data(), 2, 12), 0u);
  // Tables from FSE_createDTable belong to the caller and go back through FSE_freeDTable, here
  // before the pointer is reused.
  FSE_freeDTable(dt);
  dt = FSE_createDTable(40);  // sized for log 15
  ASSERT_NE(dt, nullptr);
  // Touches the last word of a log 15 table, so a memory checker would report a smaller
  // allocation.
  dt[FSE_DTABLE_SIZE_U32(15) - 1] = 0;
  FSE_freeDTable(dt);
}

}  // namespace
