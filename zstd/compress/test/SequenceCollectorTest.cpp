#include "zstd/compress/SequenceCollector.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "zstd/compress/test/MachineFiles.h"
#include "zstd/compress/test/SequenceReplay.h"
#include "zstd/zstd.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(SequenceCollectorTest, RepeatCodesNameTheRecordsTheyReferTo) {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  BlockSequenceStore store(1024);
  seqStore_t* s = store.get();
  const uint8_t literals[64] = {};
  const uint8_t* end = literals + sizeof literals;
  ZSTD_storeSequence(s, 5, literals, end, 100 + ZSTD_REP_MOVE, 1);  // new offset 100, length 4
  ZSTD_storeSequence(s, 0, literals, end, 0, 2);                    // repeat code 1, no literals
  ZSTD_storeSequence(s, 3, literals, end, 1, 0);                    // repeat code 2 with literals
  ZSTD_storeSequence(s, 0, literals, end, 2, 0);                    // repeat code 3, no literals
  cctx->seqStore = *s;
  // The block starts from the frame's repeat offsets 1, 4, 8.
  ZSTD_compressedBlockState_t blockStart;
  ZSTD_reset_compressedBlockState(&blockStart);
  ZSTD_compressedBlockState_t* const contextBlockState = cctx->blockState.prevCBlock;
  cctx->blockState.prevCBlock = &blockStart;
  std::vector<ZSTD_Sequence> out(8);
  cctx->seqCollector.seqStart = out.data();
  cctx->seqCollector.maxCollected = out.size();
  ZSTD_copyBlockSequences(cctx);
  ASSERT_EQ(cctx->seqCollector.seqIndex, 4u);
  EXPECT_EQ(out[0].offset, 100u);
  EXPECT_EQ(out[0].rep, 0u);
  EXPECT_EQ(out[0].matchPos, 5u);
  EXPECT_EQ(out[0].matchLength, 4u);
  // No literals: rep 2, the second repeat offset (1, 100, 4 after it).
  EXPECT_EQ(out[1].rep, 2u);
  EXPECT_EQ(out[1].offset, 1u);
  EXPECT_EQ(out[1].matchPos, 9u);
  EXPECT_EQ(out[1].matchLength, 5u);
  // With literals: rep 2, the second repeat offset again (100, 1, 4).
  EXPECT_EQ(out[2].rep, 2u);
  EXPECT_EQ(out[2].offset, 100u);
  EXPECT_EQ(out[2].matchPos, 17u);
  // Code 3 without literals: rep 4, the first repeat offset minus 1.
  EXPECT_EQ(out[3].rep, 4u);
  EXPECT_EQ(out[3].offset, 99u);

  // The collector never writes past its capacity.
  std::vector<ZSTD_Sequence> two(2);
  cctx->seqCollector.seqStart = two.data();
  cctx->seqCollector.seqIndex = 0;
  cctx->seqCollector.maxCollected = two.size();
  ZSTD_copyBlockSequences(cctx);
  EXPECT_EQ(cctx->seqCollector.seqIndex, 2u);
  cctx->seqCollector.seqStart = nullptr;
  cctx->blockState.prevCBlock = contextBlockState;
  ZSTD_freeCCtx(cctx);
}

TEST(SequenceCollectorTest, GetSequencesOfText) {
  const std::string& text = headerText();
  const Bytes src(text.begin(), text.begin() + 100000);  // one block
  // Every parser: the lazy and optimal ones use repeat codes without
  // literals, and code 4 (the first offset minus one).
  for (int level : {1, 3, 9, 19}) {
    SCOPED_TRACE(level);
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    ASSERT_EQ(ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, level),
              static_cast<size_t>(level));
    std::vector<ZSTD_Sequence> seqs(src.size() / 3 + 1);
    const size_t n = ZSTD_getSequences(cctx, seqs.data(), seqs.size(), src.data(), src.size());
    ASSERT_GT(n, 1000u);
    // Replays the parse: every offset, new or repeated, points at equal bytes.
    size_t pos = 0;
    size_t repeats = 0;
    for (size_t i = 0; i < n; ++i) {
      const ZSTD_Sequence& q = seqs[i];
      EXPECT_EQ(q.matchPos, pos + q.litLength);
      EXPECT_LE(q.rep, 4u);
      pos += q.litLength;
      ASSERT_LE(pos + q.matchLength, src.size());
      ASSERT_GE(pos, q.offset);
      ASSERT_GT(q.offset, 0u);
      for (size_t k = 0; k < q.matchLength; ++k)
        ASSERT_EQ(src[pos + k], src[pos - q.offset + k]) << i << " rep " << q.rep;
      if (q.rep != 0) ++repeats;
      pos += q.matchLength;
    }
    EXPECT_GT(repeats, 0u);
    // The context writes frames again afterwards.
    Bytes frame(ZSTD_compressBound(src.size()));
    const size_t c = ZSTD_compress2(cctx, frame.data(), frame.size(), src.data(), src.size());
    ASSERT_FALSE(ZSTD_isError(c));
    EXPECT_LT(c, src.size() / 2);
    ZSTD_freeCCtx(cctx);
  }
}

}  // namespace
