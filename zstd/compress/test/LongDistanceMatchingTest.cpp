#include "zstd/compress/LongDistanceMatching.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "zstd/compress/CompressionContext.h"
#include "zstd/compress/test/MachineFiles.h"
#include "zstd/zstd.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes randomBytes(size_t n, uint32_t seed) {
  std::mt19937_64 rng(seed);
  Bytes b(n);
  for (size_t i = 0; i + 8 <= n; i += 8) {
    const uint64_t v = rng();
    memcpy(b.data() + i, &v, 8);
  }
  return b;
}

ldmParams_t adjusted(ldmParams_t p, unsigned windowLog, ZSTD_strategy strategy,
                     unsigned targetLength) {
  ZSTD_compressionParameters c = ZSTD_getCParams(3, 0, 0);
  c.windowLog = windowLog;
  c.strategy = strategy;
  c.targetLength = targetLength;
  p.enableLdm = 1;
  ZSTD_ldm_adjustParameters(&p, &c);
  return p;
}

TEST(LongDistanceMatchingTest, ParametersAreCompletedForTheFrame) {
  const ldmParams_t d = adjusted(ldmParams_t{}, 27, ZSTD_dfast, 0);
  EXPECT_EQ(d.windowLog, 27u);
  EXPECT_EQ(d.hashLog, 20u);
  EXPECT_EQ(d.bucketSizeLog, 3u);
  EXPECT_EQ(d.minMatchLength, 64u);
  EXPECT_EQ(d.hashRateLog, 7u);
  EXPECT_EQ(adjusted(ldmParams_t{}, 27, ZSTD_btultra2, 999).minMatchLength, 999u);
  EXPECT_EQ(adjusted(ldmParams_t{}, 27, ZSTD_lazy2, 999).minMatchLength, 64u);
  // Small windows keep the table at 2^6 entries; the rate covers the rest.
  const ldmParams_t small = adjusted(ldmParams_t{}, 10, ZSTD_fast, 0);
  EXPECT_EQ(small.hashLog, 6u);
  EXPECT_EQ(small.hashRateLog, 4u);
  ldmParams_t given;
  given.hashLog = 8;
  given.bucketSizeLog = 8;
  given.hashRateLog = 30;
  const ldmParams_t g = adjusted(given, 20, ZSTD_fast, 0);
  EXPECT_EQ(g.bucketSizeLog, 8u);
  EXPECT_EQ(g.hashRateLog, 30u);  // kept as given
  given.bucketSizeLog = 0;
  given.hashLog = 6;
  EXPECT_EQ(adjusted(given, 20, ZSTD_fast, 0).bucketSizeLog, 3u);
  // Sizes: entries plus one cursor byte per bucket; sequences per block.
  EXPECT_EQ(ZSTD_ldm_getTableSize(d), 8u * (1u << 20) + (1u << 17));
  EXPECT_EQ(ZSTD_ldm_getMaxNbSeq(d, 131072), 131072u / 64);
  EXPECT_EQ(ZSTD_ldm_getTableSize(ldmParams_t{}), 0u);
  EXPECT_EQ(ZSTD_ldm_getMaxNbSeq(ldmParams_t{}, 131072), 0u);
}

// A long-distance state of its own, over one input.
struct Generator {
  explicit Generator(const ldmParams_t& p)
      : params(p),
        table(size_t{1} << p.hashLog),
        cursors(size_t{1} << (p.hashLog - p.bucketSizeLog)) {
    state.hashTable = table.data();
    state.bucketOffsets = cursors.data();
    state.hashPower = ZSTD_ldm_hashPower(p.minMatchLength);
    ZSTD_window_init(&state.window);
  }
  // The raw sequences of src as one block, or none on error.
  std::vector<rawSeq> run(const Bytes& src) {
    ZSTD_window_update(&state.window, src.data(), src.size());
    std::vector<rawSeq> seqs(src.size() / params.minMatchLength + 1);
    rawSeqStore_t store = {seqs.data(), 0, 0, seqs.size()};
    const size_t r = ZSTD_ldm_generateSequences(&state, &store, &params, src.data(), src.size());
    EXPECT_FALSE(ZSTD_isError(r)) << ZSTD_getErrorName(r);
    seqs.resize(store.size);
    return seqs;
  }
  ldmParams_t params;
  std::vector<ldmEntry_t> table;
  std::vector<uint8_t> cursors;
  ldmState_t state{};
};

TEST(LongDistanceMatchingTest, FarRepeatsBecomeRawSequencesWithinTheWindowOnly) {
  // Two copies of 1 MiB of a shared library, 6 MiB of random bytes apart.
  const std::string& lib = sharedLibraryBytes();
  ASSERT_GT(lib.size(), size_t{1} << 20);
  const Bytes region(lib.begin(), lib.begin() + (1 << 20));
  const size_t gap = size_t{6} << 20;
  Bytes src = region;
  const Bytes filler = randomBytes(gap, 3);
  src.insert(src.end(), filler.begin(), filler.end());
  src.insert(src.end(), region.begin(), region.end());
  const size_t distance = region.size() + gap;

  for (const unsigned windowLog : {23u, 20u}) {
    SCOPED_TRACE(windowLog);
    Generator g(adjusted(ldmParams_t{}, windowLog, ZSTD_dfast, 0));
    size_t covered = 0;
    for (const rawSeq& s : g.run(src)) {
      EXPECT_GE(s.matchLength, 64u);
      if (s.offset == distance) covered += s.matchLength;
    }
    if (windowLog == 23) {
      EXPECT_GT(covered, region.size() * 9 / 10);
    } else {
      EXPECT_EQ(covered, 0u);
    }
  }
}

TEST(LongDistanceMatchingTest, ShortBlockGivesNoSequence) {
  const Bytes text(headerText().begin(), headerText().begin() + 63);
  Generator g(adjusted(ldmParams_t{}, 20, ZSTD_fast, 0));
  g.params.hashRateLog = 0;  // every position is entered
  EXPECT_TRUE(g.run(text).empty());
  // 64 bytes repeated is found once the block is long enough (after one
  // byte: the lowest index of the window is never a candidate).
  const std::string longer = headerText().substr(0, 64);
  const std::string text2 = "\n" + longer + longer + std::string(8, ' ');
  const Bytes repeated(text2.begin(), text2.end());
  Generator h(adjusted(ldmParams_t{}, 20, ZSTD_fast, 0));
  h.params.hashRateLog = 0;
  const std::vector<rawSeq> seqs = h.run(repeated);
  ASSERT_EQ(seqs.size(), 1u);
  EXPECT_EQ(seqs[0].offset, 64u);
  EXPECT_EQ(seqs[0].litLength, 65u);
  EXPECT_GE(seqs[0].matchLength, 64u);
}

TEST(LongDistanceMatchingTest, SkippingCutsAndDropsSequences) {
  struct Case {
    size_t skip;
    std::vector<rawSeq> before;
    size_t pos;
    std::vector<rawSeq> after;  // from pos on
  };
  const Case cases[] = {
      {10, {{100, 20, 50}}, 0, {{100, 10, 50}}},         // inside the literals
      {20, {{100, 20, 50}}, 0, {{100, 0, 50}}},          // to the end of the literals
      {40, {{100, 20, 50}}, 0, {{100, 0, 30}}},          // inside the match
      {68, {{100, 20, 50}, {7, 5, 9}}, 1, {{7, 7, 9}}},  // match cut below 3: dropped
      {70, {{100, 20, 50}, {7, 5, 9}}, 1, {{7, 5, 9}}},  // a whole sequence
      {90, {{100, 20, 50}, {7, 5, 9}}, 2, {}},           // everything
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.skip);
    std::vector<rawSeq> seqs = c.before;
    rawSeqStore_t store = {seqs.data(), 0, seqs.size(), seqs.size()};
    ZSTD_ldm_skipSequences(&store, c.skip, 3);
    ASSERT_EQ(store.pos, c.pos);
    ASSERT_EQ(store.size - store.pos, c.after.size());
    for (size_t i = 0; i < c.after.size(); ++i) {
      EXPECT_EQ(seqs[c.pos + i].offset, c.after[i].offset);
      EXPECT_EQ(seqs[c.pos + i].litLength, c.after[i].litLength);
      EXPECT_EQ(seqs[c.pos + i].matchLength, c.after[i].matchLength);
    }
  }
}

size_t compressFar(const Bytes& src, int level, bool ldm, unsigned windowLog, bool streamed,
                   Bytes* frame) {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, level);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, static_cast<int>(windowLog));
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_enableLongDistanceMatching, ldm ? 1 : 0);
  frame->assign(ZSTD_compressBound(src.size()), 0);
  size_t n = 0;
  if (!streamed) {
    n = ZSTD_compress2(cctx, frame->data(), frame->size(), src.data(), src.size());
  } else {
    ZSTD_outBuffer out = {frame->data(), frame->size(), 0};
    ZSTD_inBuffer in = {src.data(), 0, 0};
    size_t r = 1;
    while (r != 0 && !ZSTD_isError(r)) {
      in.size = std::min(src.size(), in.size + (size_t{1} << 20));
      r = ZSTD_compressStream2(cctx, &out, &in,
                               in.size == src.size() ? ZSTD_e_end : ZSTD_e_continue);
      if (in.size != src.size() && !ZSTD_isError(r)) r = 1;
    }
    n = ZSTD_isError(r) ? r : out.pos;
  }
  ZSTD_freeCCtx(cctx);
  EXPECT_FALSE(ZSTD_isError(n)) << ZSTD_getErrorName(n);
  frame->resize(ZSTD_isError(n) ? 0 : n);
  return frame->size();
}

TEST(LongDistanceMatchingTest, FarCopyOfRandomDataCompressesToHalf) {
  // 8 MiB of random bytes followed by their copy, in a 2^24 window: the
  // shape of 64 MiB in 2^27, at a size for every build. Without
  // long-distance matching the level's own window is far too short.
  Bytes src = randomBytes(size_t{8} << 20, 11);
  src.insert(src.end(), src.begin(), src.end());
  struct Case {
    int level;
    bool streamed;
  };
  for (const Case c : {Case{1, false}, Case{3, false}, Case{5, true}}) {
    SCOPED_TRACE(testing::Message() << c.level << (c.streamed ? " streamed" : ""));
    Bytes with, without;
    compressFar(src, c.level, true, 24, c.streamed, &with);
    compressFar(src, c.level, false, 0, c.streamed, &without);
    EXPECT_LT(with.size(), src.size() * 51 / 100);
    EXPECT_GT(without.size(), src.size() * 99 / 100);
    Bytes back(src.size());
    EXPECT_EQ(ZSTD_decompress(back.data(), back.size(), with.data(), with.size()), src.size());
    EXPECT_TRUE(back == src);
  }
}

TEST(LongDistanceMatchingTest, RealDataRoundTripsWithTheParserBetweenMatches) {
  // Text with a far repeat of its own: the parser codes the text, the
  // long-distance matches the repeat.
  const std::string& text = headerText();
  Bytes src(text.begin(), text.end());
  const Bytes lib(sharedLibraryBytes().begin(), sharedLibraryBytes().begin() + (2 << 20));
  src.insert(src.end(), lib.begin(), lib.end());
  src.insert(src.end(), text.begin(), text.end());
  for (const int level : {1, 2, 3, 5, 7}) {
    SCOPED_TRACE(level);
    Bytes with;
    compressFar(src, level, true, 23, false, &with);
    Bytes back(src.size());
    EXPECT_EQ(ZSTD_decompress(back.data(), back.size(), with.data(), with.size()), src.size());
    EXPECT_TRUE(back == src);
    if (level == 1) {
      // Beyond the level's own window the text is found again only by
      // long-distance matching.
      Bytes without;
      compressFar(src, level, false, 0, false, &without);
      EXPECT_LT(with.size() + text.size() / 8, without.size());
    }
  }
}

TEST(LongDistanceMatchingTest, CallerSequencesReplaceTheSearch) {
  // 100 KiB of random bytes and their copy; the caller names the copy.
  Bytes src = randomBytes(100000, 5);
  src.insert(src.end(), src.begin(), src.end());
  std::vector<rawSeq> seqs = {{100000, 100000, 100000}};
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_parameters params = ZSTD_getParams(1, src.size(), 0);
  params.cParams.windowLog = 18;
  ASSERT_EQ(ZSTD_compressBegin_advanced(cctx, nullptr, 0, params, src.size()), 0u);
  ASSERT_EQ(ZSTD_referenceExternalSequences(cctx, seqs.data(), seqs.size()), 0u);
  Bytes frame(ZSTD_compressBound(src.size()));
  const size_t n = ZSTD_compressEnd(cctx, frame.data(), frame.size(), src.data(), src.size());
  ASSERT_FALSE(ZSTD_isError(n)) << ZSTD_getErrorName(n);
  // The match crosses the first block's end: split, the rest skipped from
  // the store for the second block.
  EXPECT_LT(n, src.size() * 51 / 100);
  Bytes back(src.size());
  EXPECT_EQ(ZSTD_decompress(back.data(), back.size(), frame.data(), n), src.size());
  EXPECT_TRUE(back == src);
  // Only right after a begin, and never with long-distance matching.
  EXPECT_EQ(ZSTD_getErrorCode(ZSTD_referenceExternalSequences(cctx, seqs.data(), 1)),
            ZSTD_error_stage_wrong);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_enableLongDistanceMatching, 1);
  ASSERT_EQ(ZSTD_compressBegin(cctx, 1), 0u);
  EXPECT_EQ(ZSTD_getErrorCode(ZSTD_referenceExternalSequences(cctx, seqs.data(), 1)),
            ZSTD_error_parameter_unsupported);
  ZSTD_freeCCtx(cctx);
}

}  // namespace
