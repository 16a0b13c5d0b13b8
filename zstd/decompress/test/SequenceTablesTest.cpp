#include "zstd/decompress/SequenceTables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "zstd/common/Errors.h"
#include "zstd/common/test/PredefinedDistributions.h"
#include "zstd/decompress/DecompressionContext.h"
#include "zstd/decompress/test/SequenceTestStream.h"

namespace {

constexpr size_t kError20 = ZSTD_errorResult(ZSTD_error_corruption_detected);
constexpr size_t kError72 = ZSTD_errorResult(ZSTD_error_srcSize_wrong);

using entropy_test::PredefinedCell;

void expectTableEquals(const ZSTD_seqSymbol* table, unsigned log,
                       const std::vector<PredefinedCell>& rows, const uint32_t* base,
                       const uint32_t* bits) {
  const size_t nbRows = rows.size();
  ASSERT_EQ(nbRows, size_t{1} << log);
  EXPECT_EQ(ZSTD_seqTableLog(table), log);
  for (size_t s = 0; s < nbRows; ++s) {
    const ZSTD_seqSymbol& cell = table[1 + s];
    EXPECT_EQ(cell.baseValue, base[rows[s].symbol]) << "state " << s;
    EXPECT_EQ(cell.nbAdditionalBits, bits[rows[s].symbol]) << "state " << s;
    EXPECT_EQ(cell.nbBits, rows[s].nbBits) << "state " << s;
    EXPECT_EQ(cell.nextState, rows[s].baseline) << "state " << s;
  }
}

TEST(PredefinedSequenceTables, EqualTheFormatTablesCellForCell) {
  expectTableEquals(LL_defaultDTable.data(), 6, entropy_test::kLiteralLengthCells, LL_base,
                    LL_bits);
  expectTableEquals(ML_defaultDTable.data(), 6, entropy_test::kMatchLengthCells, ML_base, ML_bits);
  expectTableEquals(OF_defaultDTable.data(), 5, entropy_test::kOffsetCells, OF_base, OF_bits);
}

TEST(SequenceCodeTables, OffsetBasesAddUpToTheOffsetMinusThree) {
  for (unsigned code = 2; code <= MaxOff; ++code) {
    EXPECT_EQ(OF_bits[code], code);
    EXPECT_EQ(OF_base[code], (uint32_t{1} << code) - 3);
  }
  EXPECT_EQ(OF_base[0], 0u);
  EXPECT_EQ(OF_base[1], 1u);
  // The last codes reach the format's largest lengths.
  EXPECT_EQ(LL_base[MaxLL] + (1u << LL_bits[MaxLL]) - 1, 131071u);
  EXPECT_EQ(ML_base[MaxML] + (1u << ML_bits[MaxML]) - 1, 131074u);
}

class SeqHeadersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dctx_ = ZSTD_createDCtx();
    ASSERT_NE(dctx_, nullptr);
    ZSTD_decompressBegin(dctx_);
  }
  void TearDown() override { ZSTD_freeDCtx(dctx_); }
  size_t decode(const std::vector<uint8_t>& section, int* nbSeq) {
    return ZSTD_decodeSeqHeaders(dctx_, nbSeq, section.data(), section.size());
  }
  ZSTD_DCtx* dctx_ = nullptr;
};

// Every form of the sequence count.
TEST_F(SeqHeadersTest, SequenceCountForms) {
  struct Case {
    std::vector<uint8_t> section;
    size_t result;
    int nbSeq;
  };
  const Case cases[] = {
      {{0x00}, 1, 0},
      {{0x01, 0x00}, 2, 1},
      {{0x7F, 0x00}, 2, 127},
      {{0x80, 0x80, 0x00}, 3, 128},
      {{0xFE, 0xFF, 0x00}, 3, 0x7EFF},
      {{0xFF, 0x00, 0x00, 0x00}, 4, 32512},
      {{0xFF, 0xFF, 0xFF, 0x00}, 4, 0x7F00 + 0xFFFF},
      {{0x05, 0x03}, 2, 5},  // the two low bits of the modes byte are not examined
  };
  for (const Case& c : cases) {
    int nbSeq = -1;
    EXPECT_EQ(decode(c.section, &nbSeq), c.result);
    EXPECT_EQ(nbSeq, c.nbSeq);
  }
}

TEST_F(SeqHeadersTest, TruncatedHeadersAreRefused) {
  const std::vector<std::vector<uint8_t>> truncated = {
      {}, {0x00, 0x00}, {0x05}, {0x80}, {0x80, 0x01}, {0xFF}, {0xFF, 0x00}, {0xFF, 0x00, 0x00}};
  for (const auto& section : truncated) {
    int nbSeq = 0;
    EXPECT_EQ(decode(section, &nbSeq), kError72) << section.size();
  }
}

TEST_F(SeqHeadersTest, PredefinedModePointsAtTheConstantTables) {
  int nbSeq = 0;
  ASSERT_EQ(decode({0x01, 0x00}, &nbSeq), 2u);
  EXPECT_EQ(dctx_->LLTptr, LL_defaultDTable.data());
  EXPECT_EQ(dctx_->OFTptr, OF_defaultDTable.data());
  EXPECT_EQ(dctx_->MLTptr, ML_defaultDTable.data());
}

TEST_F(SeqHeadersTest, OneSymbolMode) {
  int nbSeq = 0;
  // Literal lengths code 35, offsets code 31, match lengths code 52.
  ASSERT_EQ(decode({0x02, 0x54, 35, 31, 52}, &nbSeq), 5u);
  EXPECT_EQ(dctx_->LLTptr, dctx_->entropy.LLTable);
  EXPECT_EQ(ZSTD_seqTableLog(dctx_->LLTptr), 0u);
  EXPECT_EQ(dctx_->LLTptr[1].baseValue, 65536u);
  EXPECT_EQ(dctx_->LLTptr[1].nbAdditionalBits, 16u);
  EXPECT_EQ(dctx_->LLTptr[1].nbBits, 0u);
  EXPECT_EQ(dctx_->LLTptr[1].nextState, 0u);
  EXPECT_EQ(dctx_->OFTptr[1].baseValue, 0x7FFFFFFDu);
  EXPECT_EQ(dctx_->OFTptr[1].nbAdditionalBits, 31u);
  EXPECT_EQ(dctx_->MLTptr[1].baseValue, 65539u);
  // Codes beyond each kind's limit, and a missing code byte (error 72
  // inside, reported as 20).
  EXPECT_EQ(decode({0x02, 0x40, 36}, &nbSeq), kError20);
  EXPECT_EQ(decode({0x02, 0x10, 32}, &nbSeq), kError20);
  EXPECT_EQ(decode({0x02, 0x04, 53}, &nbSeq), kError20);
  EXPECT_EQ(decode({0x02, 0x40}, &nbSeq), kError20);
}

TEST_F(SeqHeadersTest, FseCompressedMode) {
  int nbSeq = 0;
  // The format description's example 10 3F: accuracy log 5, codes 0 and 1 at 16 each,
  // as the offset table.
  ASSERT_EQ(decode({0x03, 0x20, 0x10, 0x3F}, &nbSeq), 4u);
  const ZSTD_seqSymbol* of = dctx_->OFTptr;
  ASSERT_EQ(of, dctx_->entropy.OFTable);
  EXPECT_EQ(ZSTD_seqTableLog(of), 5u);
  // Worked by hand: step 23 spreads code 0 to cells 0, 23, 14, 5, 28, 19,
  // 10, 1, 24, 15, 6, 29, 20, 11, 2, 25 and code 1 to the rest; each cell
  // reads 1 bit and the bases run 0, 2, 4, ... in cell order.
  const int code0Cells[16] = {0, 1, 2, 5, 6, 10, 11, 14, 15, 19, 20, 23, 24, 25, 28, 29};
  int next0 = 0, next1 = 0;
  for (int cell = 0; cell < 32; ++cell) {
    const bool isCode0 =
        std::find(std::begin(code0Cells), std::end(code0Cells), cell) != std::end(code0Cells);
    const ZSTD_seqSymbol& c = of[1 + cell];
    EXPECT_EQ(c.baseValue, isCode0 ? 0u : 1u) << cell;
    EXPECT_EQ(c.nbAdditionalBits, isCode0 ? 0u : 1u) << cell;
    EXPECT_EQ(c.nbBits, 1u) << cell;
    EXPECT_EQ(c.nextState, isCode0 ? next0 : next1) << cell;
    (isCode0 ? next0 : next1) += 2;
  }

  // Table logs at and beyond each kind's limit.
  const std::vector<uint8_t> log8 = zstd_test::writeNCount(8, {128, 128});
  const std::vector<uint8_t> log9 = zstd_test::writeNCount(9, {256, 256});
  std::vector<uint8_t> section = {0x01, 0x20};
  section.insert(section.end(), log8.begin(), log8.end());
  EXPECT_EQ(decode(section, &nbSeq), 2 + log8.size());
  EXPECT_EQ(ZSTD_seqTableLog(dctx_->OFTptr), 8u);
  section = {0x01, 0x20};
  section.insert(section.end(), log9.begin(), log9.end());
  EXPECT_EQ(decode(section, &nbSeq), kError20);
  section = {0x01, 0x80};
  section.insert(section.end(), log9.begin(), log9.end());
  EXPECT_EQ(decode(section, &nbSeq), 2 + log9.size());
  EXPECT_EQ(ZSTD_seqTableLog(dctx_->LLTptr), 9u);
  // A literal-length description with a code beyond 35, and a broken one.
  std::vector<int> wide(37, 0);
  wide[0] = 31;
  wide[36] = 1;
  const std::vector<uint8_t> tooWide = zstd_test::writeNCount(5, wide);
  section = {0x01, 0x80};
  section.insert(section.end(), tooWide.begin(), tooWide.end());
  EXPECT_EQ(decode(section, &nbSeq), kError20);
  EXPECT_EQ(decode({0x01, 0x80, 0x10}, &nbSeq), kError20);
}

TEST_F(SeqHeadersTest, RepeatMode) {
  int nbSeq = 0;
  // No tables from earlier in the frame: refused.
  EXPECT_EQ(decode({0x01, 0xFC}, &nbSeq), kError20);
  // Tables of a block with sequences stay in force for the next.
  ASSERT_EQ(decode({0x01, 0x44, 7, 3}, &nbSeq),
            4u);          // one-symbol literal lengths and match lengths
  dctx_->fseEntropy = 1;  // as the sequence decoder leaves it
  const ZSTD_seqSymbol* ll = dctx_->LLTptr;
  ASSERT_EQ(decode({0x30, 0xFC}, &nbSeq), 2u);
  EXPECT_EQ(nbSeq, 0x30);
  EXPECT_EQ(dctx_->LLTptr, ll);
  EXPECT_EQ(dctx_->OFTptr, OF_defaultDTable.data());
  EXPECT_EQ(dctx_->LLTptr[1].baseValue, 7u);
  // A cold dictionary's tables are prefetched (no visible effect).
  dctx_->ddictIsCold = 1;
  EXPECT_EQ(decode({0x30, 0xFC}, &nbSeq), 2u);
}

// A failing later kind leaves the earlier kinds' tables as built.
TEST_F(SeqHeadersTest, EarlierTablesStayWhenALaterOneFails) {
  int nbSeq = 0;
  EXPECT_EQ(decode({0x01, 0x5C, 9, 40}, &nbSeq), kError20);  // match lengths: repeat without tables
  EXPECT_EQ(dctx_->LLTptr, dctx_->entropy.LLTable);
  EXPECT_EQ(dctx_->LLTptr[1].baseValue, 9u);
  EXPECT_EQ(dctx_->OFTptr, dctx_->entropy.OFTable);
}

}  // namespace
