// Huffman table readers: tables built by hand from small descriptions, the
// code-length limit, work area sizes, and both weight forms on real data.

#include <gtest/gtest.h>

#include <vector>

#include "zstd/common/Errors.h"
#include "zstd/decompress/HuffmanDTable.h"
#include "zstd/decompress/HuffmanDecode.h"
#include "zstd/decompress/test/HuffmanTestEncoder.h"

namespace {

using huffman_fixture::Bytes;

// Weights 4, 3, 2, 0, 1 for symbols 0 to 4, given directly; symbol 5 gets
// the implied weight 1. Codes: 0 "1", 1 "01", 2 "001", 4 "0000", 5 "0001".
const Bytes kExampleDescription = {0x84, 0x43, 0x20, 0x10};

// Weights 10, 9, ..., 1, 1 for symbols 0 to 10: total 1024, so table log 11
// and the implied weight of symbol 11 is 11 (codes of 1 to 11 bits).
const Bytes kLog11Description = {0x8A, 0xA9, 0x87, 0x65, 0x43, 0x21, 0x10};
// Weights 11, 10, ..., 1, 1: total 2048, table log 12 (a 12-bit code).
const Bytes kLog12Description = {0x8B, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x11};

// FSE-compressed weights: 4 bytes, normalized counts "10 3F" (accuracy log
// 5, weight values 0 and 1 at 16 cells each) and the bit stream "60 04"
// (initial states 3 and 0, i.e. weights 1 then 0). Symbol 2 gets the implied
// weight 1: symbols 0 and 2 have 1-bit codes "0" and "1".
const Bytes kFseDescription = {0x04, 0x10, 0x3F, 0x60, 0x04};

struct Table {
  explicit Table(unsigned maxTableLog) : words(HUF_DTableWords(maxTableLog)) {
    HUF_initDTable(words.data(), maxTableLog);
  }
  HUF_DTable* get() { return words.data(); }
  HUF_DTableDesc desc() const { return HUF_getDTableDesc(words.data()); }
  std::vector<HUF_DTable> words;
};

struct CellX1 {
  unsigned symbol, nbBits;
};

std::vector<CellX1> cellsX1(const Table& t) {
  std::vector<CellX1> out;
  const uint8_t* c = HUF_cellsX1(t.words.data());
  for (size_t i = 0; i < (size_t{1} << t.desc().tableLog); ++i)
    out.push_back({c[2 * i], c[2 * i + 1]});
  return out;
}

uint32_t workspace[HUF_DECOMPRESS_WKSP_SIZE / 4];

TEST(HuffmanTableTest, SingleSymbolTableOfExampleWeights) {
  Table t(HUF_DTABLE_LOG_X1);
  ASSERT_EQ(HUF_readDTableX1_wksp(t.get(), kExampleDescription.data(), kExampleDescription.size(),
                                  workspace, sizeof(workspace)),
            4u);
  EXPECT_EQ(t.desc().maxTableLog, 11);
  EXPECT_EQ(t.desc().tableType, 0);
  EXPECT_EQ(t.desc().tableLog, 4);
  EXPECT_EQ(t.desc().reserved, 11);
  const std::vector<CellX1> cells = cellsX1(t);
  const CellX1 expected[16] = {{4, 4}, {5, 4}, {2, 3}, {2, 3}, {1, 2}, {1, 2}, {1, 2}, {1, 2},
                               {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}};
  for (size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(cells[i].symbol, expected[i].symbol) << "cell " << i;
    EXPECT_EQ(cells[i].nbBits, expected[i].nbBits) << "cell " << i;
  }
}

TEST(HuffmanTableTest, DoubleSymbolTableOfExampleWeights) {
  // Capacity 4, so every cell is one lookup of the 4-bit code space.
  Table t(4);
  ASSERT_EQ(HUF_readDTableX2_wksp(t.get(), kExampleDescription.data(), kExampleDescription.size(),
                                  workspace, sizeof(workspace)),
            4u);
  EXPECT_EQ(t.desc().tableType, 1);
  EXPECT_EQ(t.desc().tableLog, 4);
  const uint32_t expected[16] = {
      HUF_cellX2(4, 4, 1),          HUF_cellX2(5, 4, 1),           // 0000, 0001
      HUF_cellX2(2, 3, 1),          HUF_cellX2(2 | 0 << 8, 4, 2),  // 001+(0: no code yet), 001+1
      HUF_cellX2(1, 2, 1),          HUF_cellX2(1 | 1 << 8, 4, 2),  // 01+00.., 01+01
      HUF_cellX2(1 | 0 << 8, 3, 2), HUF_cellX2(1 | 0 << 8, 3, 2),  // 01+1
      HUF_cellX2(0, 1, 1),          HUF_cellX2(0 | 2 << 8, 4, 2),  // 1+000.., 1+001
      HUF_cellX2(0 | 1 << 8, 3, 2), HUF_cellX2(0 | 1 << 8, 3, 2),  // 1+01
      HUF_cellX2(0 | 0 << 8, 2, 2), HUF_cellX2(0 | 0 << 8, 2, 2),  // 1+1
      HUF_cellX2(0 | 0 << 8, 2, 2), HUF_cellX2(0 | 0 << 8, 2, 2),
  };
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(t.words[1 + i], expected[i]) << "cell " << i;
}

TEST(HuffmanTableTest, DoubleSymbolTableFillsItsWholeCapacity) {
  Table t(HUF_DTABLE_LOG_X2);
  ASSERT_EQ(HUF_readDTableX2(t.get(), kExampleDescription.data(), kExampleDescription.size()), 4u);
  EXPECT_EQ(t.desc().tableLog, 12);
  // Cell 0x9xx: code "1" then "001" of symbol 2, whatever the 4 bits after.
  for (uint32_t low = 0; low < 256; ++low)
    EXPECT_EQ(t.words[1 + (0x900 | low)], HUF_cellX2(0 | 2 << 8, 4, 2));
}

TEST(HuffmanTableTest, FseCompressedWeightsWithImpliedLastWeight) {
  Table t1(HUF_DTABLE_LOG_X1);
  ASSERT_EQ(HUF_readDTableX1(t1.get(), kFseDescription.data(), kFseDescription.size()), 5u);
  EXPECT_EQ(t1.desc().tableLog, 1);
  const std::vector<CellX1> cells = cellsX1(t1);
  EXPECT_EQ(cells[0].symbol, 0u);
  EXPECT_EQ(cells[0].nbBits, 1u);
  EXPECT_EQ(cells[1].symbol, 2u);
  EXPECT_EQ(cells[1].nbBits, 1u);

  Table t2(HUF_DTABLE_LOG_X2);
  ASSERT_EQ(HUF_readDTableX2(t2.get(), kFseDescription.data(), kFseDescription.size()), 5u);
  // "10" then anything: symbol 2 then symbol 0.
  EXPECT_EQ(t2.words[1 + 0x800], HUF_cellX2(2 | 0 << 8, 2, 2));
}

TEST(HuffmanTableTest, CodeLengthLimitFollowsTheTableCapacity) {
  for (unsigned capacity : {11u, 12u}) {
    Table t1(capacity);
    EXPECT_EQ(HUF_readDTableX1(t1.get(), kLog11Description.data(), kLog11Description.size()), 7u);
    EXPECT_EQ(t1.desc().tableLog, 11);
    Table t2(capacity);
    EXPECT_EQ(HUF_readDTableX2(t2.get(), kLog11Description.data(), kLog11Description.size()), 7u);
    EXPECT_EQ(t2.desc().tableLog, capacity);

    // A 12-bit code: the single-symbol form takes one bit beyond its
    // capacity, the double-symbol form only what its table holds.
    Table r1(capacity);
    EXPECT_EQ(HUF_readDTableX1(r1.get(), kLog12Description.data(), kLog12Description.size()), 7u);
    EXPECT_EQ(r1.desc().tableLog, 12);
    Table r2(capacity);
    EXPECT_EQ(HUF_readDTableX2(r2.get(), kLog12Description.data(), kLog12Description.size()),
              capacity == 12 ? 7u : ZSTD_ERROR(tableLog_tooLarge));
  }
}

TEST(HuffmanTableTest, TableLogBeyondCapacity) {
  // Single-symbol cells take half a word: capacity 10 holds table log 11.
  Table fits(10);
  EXPECT_EQ(HUF_readDTableX1(fits.get(), kLog11Description.data(), kLog11Description.size()), 7u);
  Table tooSmall(9);
  EXPECT_EQ(HUF_readDTableX1(tooSmall.get(), kLog11Description.data(), kLog11Description.size()),
            ZSTD_ERROR(tableLog_tooLarge));
  Table dual(10);
  EXPECT_EQ(HUF_readDTableX2(dual.get(), kLog11Description.data(), kLog11Description.size()),
            ZSTD_ERROR(tableLog_tooLarge));
  // The double-symbol reader serves capacities up to 12 only.
  std::vector<HUF_DTable> big(HUF_DTableWords(13));
  HUF_initDTable(big.data(), 13);
  EXPECT_EQ(HUF_readDTableX2(big.data(), kExampleDescription.data(), kExampleDescription.size()),
            ZSTD_ERROR(tableLog_tooLarge));
}

TEST(HuffmanTableTest, WorkAreaSizes) {
  Table t(HUF_DTABLE_LOG_X2);
  const Bytes& d = kExampleDescription;
  EXPECT_EQ(HUF_readDTableX1_wksp(t.get(), d.data(), d.size(), workspace, 319),
            ZSTD_ERROR(tableLog_tooLarge));
  EXPECT_EQ(HUF_readDTableX1_wksp(t.get(), d.data(), d.size(), workspace, 320), 4u);
  EXPECT_EQ(HUF_readDTableX2_wksp(t.get(), d.data(), d.size(), workspace, 1499),
            ZSTD_ERROR(tableLog_tooLarge));
  EXPECT_EQ(HUF_readDTableX2_wksp(t.get(), d.data(), d.size(), workspace, 1500), 4u);
}

TEST(HuffmanTableTest, WeightErrorsPassThrough) {
  struct Case {
    Bytes description;
    size_t error;
  } cases[] = {
      {{}, ZSTD_ERROR(srcSize_wrong)},
      {{0x84, 0x43, 0x20}, ZSTD_ERROR(srcSize_wrong)},        // one weight byte short
      {{0x80, 0x20}, ZSTD_ERROR(corruption_detected)},        // weight 2 alone: no weight-1 pair
      {{0x81, 0x31}, ZSTD_ERROR(corruption_detected)},        // remainder 3: no power of two
      {{0x04, 0x10, 0x3F, 0x60}, ZSTD_ERROR(srcSize_wrong)},  // compressed weights cut short
  };
  for (const Case& c : cases) {
    Table t1(HUF_DTABLE_LOG_X2);
    EXPECT_EQ(HUF_readDTableX1(t1.get(), c.description.data(), c.description.size()), c.error);
    Table t2(HUF_DTABLE_LOG_X2);
    EXPECT_EQ(HUF_readDTableX2(t2.get(), c.description.data(), c.description.size()), c.error);
  }
}

// Descriptions of real data in both forms read into tables that decode the
// data's own stream.
TEST(HuffmanTableTest, DirectAndCompressedWeightsOfRealData) {
  const Bytes text = huffman_fixture::readFile("/usr/include/c++/12/bits/stl_algo.h", 0, 4000);
  const Bytes binary = huffman_fixture::readFile("/usr/lib/x86_64-linux-gnu/libz.so.1", 4096, 4000);
  ASSERT_EQ(text.size(), 4000u);
  ASSERT_EQ(binary.size(), 4000u);
  struct Case {
    const Bytes* data;
    bool preferFse;
    uint8_t firstByte;  // below 128: compressed weights
  } cases[] = {{&text, false, 0x80}, {&text, true, 0x00}, {&binary, false, 0x00}};
  for (const Case& c : cases) {
    const huffman_fixture::HuffmanCode code = huffman_fixture::buildCode(*c.data);
    const Bytes description = huffman_fixture::description(code, c.preferFse);
    EXPECT_EQ(description[0] >= 128, c.firstByte >= 128);
    const Bytes stream = huffman_fixture::encodeStream(code, c.data->data(), c.data->size());
    const Bytes input = huffman_fixture::concat(description, stream);
    for (int form = 0; form < 2; ++form) {
      Table t(HUF_DTABLE_LOG_X2);
      const size_t read = form == 0 ? HUF_readDTableX1(t.get(), input.data(), input.size())
                                    : HUF_readDTableX2(t.get(), input.data(), input.size());
      ASSERT_EQ(read, description.size()) << "form " << form;
      Bytes out(c.data->size());
      EXPECT_EQ(HUF_decompress1X_usingDTable(out.data(), out.size(), stream.data(), stream.size(),
                                             t.get()),
                out.size());
      EXPECT_EQ(out, *c.data) << "form " << form;
    }
  }
}

}  // namespace
