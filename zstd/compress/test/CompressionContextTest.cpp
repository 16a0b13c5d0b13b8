/*
 * Exercises the life of a compression context: its size estimate, creation on the heap or in
 * caller memory, reuse from frame to frame, copying, parameters and progress reports. Most tests
 * compare a context that has some history with compressFresh, which compresses the same input
 * without it, so state leaking between frames shows up as different bytes. CountingAllocator adds
 * the memory side, telling whether a workspace was kept, replaced or given back. A few tests reach
 * into context fields directly, and so depend on its layout as well as on the public calls.
 */
#include "zstd/compress/CompressionContext.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zstd/compress/FrameCompress.h"
#include "zstd/compress/test/MachineFiles.h"
#include "zstd/zstd.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The fixed cost beside the context itself: two block states, so that one block's entropy tables
// can be built while the previous ones are kept, and 6144 bytes more. It does not depend on the
// parameters, so it appears in each estimate below and sets the smallest static context.
constexpr size_t kObjects = 2 * sizeof(ZSTD_compressedBlockState_t) + 6144;

// Returns fewer than n bytes when the text is shorter; a caller that needs an exact length has to
// repeat it.
Bytes textBytes(size_t n) {
  const std::string& t = headerText();
  return Bytes(t.begin(), t.begin() + static_cast<long>(std::min(n, t.size())));
}

// A failure is reported and gives an empty result, so that an error code is not used as a length.
// The bound-sized output rules out failing for lack of space.
Bytes compressWith(ZSTD_CCtx* cctx, const Bytes& src, int level) {
  Bytes dst(ZSTD_compressBound(src.size()));
  const size_t r = ZSTD_compressCCtx(cctx, dst.data(), dst.size(), src.data(), src.size(), level);
  EXPECT_FALSE(ZSTD_isError(r)) << ZSTD_getErrorName(r);
  dst.resize(ZSTD_isError(r) ? 0 : r);
  return dst;
}

// The reference output: no context is passed in, so nothing from earlier frames can influence it.
Bytes compressFresh(const Bytes& src, int level) {
  Bytes dst(ZSTD_compressBound(src.size()));
  const size_t r = ZSTD_compress(dst.data(), dst.size(), src.data(), src.size(), level);
  EXPECT_FALSE(ZSTD_isError(r)) << ZSTD_getErrorName(r);
  dst.resize(ZSTD_isError(r) ? 0 : r);
  return dst;
}

// Counts the live allocations and their calls.
struct CountingAllocator {
  // Blocks handed out and not yet returned. An empty map after the contexts are freed means
  // nothing leaked.
  std::map<void*, size_t> live;
  // Only ever goes up, so an unchanged value proves that no allocation took place in between.
  size_t allocations = 0;
  static void* alloc(void* opaque, size_t size) {
    auto* self = static_cast<CountingAllocator*>(opaque);
    void* p = malloc(size);
    self->live[p] = size;
    ++self->allocations;
    return p;
  }
  static void release(void* opaque, void* p) {
    auto* self = static_cast<CountingAllocator*>(opaque);
    if (p == nullptr) return;
    // Erasing must find the pointer; a second release, or a block that came from another
    // allocator, fails here.
    EXPECT_EQ(self->live.erase(p), 1u);
    free(p);
  }
  // The record carries a pointer to this object, so the counter must outlive the contexts made
  // from it and stay at the same address.
  ZSTD_customMem mem() { return {alloc, release, this}; }
};

TEST(CompressionContextTest, EstimateOfLevelThreeFromItsParts) {
  // Level 3 for sources of unknown size: window 2^21, chain 2^16, hash 2^17,
  // minMatch 5, double fast.
  const ZSTD_compressionParameters cp = ZSTD_getCParams(3, ZSTD_CONTENTSIZE_UNKNOWN, 0);
  ASSERT_EQ(cp.windowLog, 21u);
  ASSERT_EQ(cp.strategy, ZSTD_dfast);
  // A block of 131072 bytes needs that much literal space and, at one sequence per 4 bytes, 32768
  // sequences of 11 bytes each.
  const size_t tokenSpace = 32 + 131072 + 11 * 32768;
  EXPECT_EQ(tokenSpace, 491552u);
  // Table entries take 4 bytes: 65536 chain and 131072 hash entries make 196608, or 786432 bytes.
  const size_t matchState = 4 * ((size_t{1} << 16) + (size_t{1} << 17));
  EXPECT_EQ(matchState, 786432u);
  const size_t expected = sizeof(ZSTD_CCtx) + kObjects + tokenSpace + matchState;
  EXPECT_EQ(ZSTD_estimateCCtxSize_usingCParams(cp), expected);
  EXPECT_EQ(ZSTD_estimateCCtxSize(3), expected);  // the largest of levels 1 to 3

  // minMatch 3 adds the 3-byte table and a third more sequences; the fast
  // strategy has no chain table; the optimal parsers add their tables.
  ZSTD_compressionParameters m3 = cp;
  m3.minMatch = 3;
  // Rounds down to 43690 sequences, against 32768 before.
  const size_t seq3 = 131072 / 3;
  EXPECT_EQ(
      ZSTD_estimateCCtxSize_usingCParams(m3),
      sizeof(ZSTD_CCtx) + kObjects + 32 + 131072 + 11 * seq3 + matchState + 4 * (size_t{1} << 17));
  ZSTD_compressionParameters fast = cp;
  fast.strategy = ZSTD_fast;
  // Dropping the chain table saves 4 * 65536 = 262144 bytes.
  EXPECT_EQ(ZSTD_estimateCCtxSize_usingCParams(fast), expected - 4 * (size_t{1} << 16));
  ZSTD_compressionParameters opt = cp;
  opt.strategy = ZSTD_btopt;
  EXPECT_EQ(ZSTD_estimateCCtxSize_usingCParams(opt), expected + 149000);
  // A small window shrinks the block, the token space and the hash table
  // (to one log above the window).
  ZSTD_compressionParameters small = fast;
  // A 1024-byte window caps the block at 1024 bytes, hence 256 sequences, and the hash table at
  // 2^11 entries. The copy starts from the fast set, so there is no chain table to count.
  small.windowLog = 10;
  EXPECT_EQ(ZSTD_estimateCCtxSize_usingCParams(small),
            sizeof(ZSTD_CCtx) + kObjects + 32 + 1024 + 11 * 256 + 4 * (size_t{1} << 11));

  // A real frame of unknown size allocates exactly the estimate.
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  // No source size is given here, which matches the unknown size used for the estimate.
  ASSERT_EQ(ZSTD_compressBegin(cctx, 3), 0u);
  EXPECT_EQ(ZSTD_sizeof_CCtx(cctx), expected);
  ZSTD_freeCCtx(cctx);
  EXPECT_EQ(ZSTD_sizeof_CCtx(nullptr), 0u);

  for (int level = 1; level <= 4; ++level) {
    // Estimates must not shrink as the level rises, since memory sized for one level has to serve
    // the lower ones. Level 1 is compared with itself.
    EXPECT_GE(ZSTD_estimateCCtxSize(level), ZSTD_estimateCCtxSize(level - 1 > 0 ? level - 1 : 1));
  }
  // Long-distance matching adds its table and sequences (and its window).
  ZSTD_CCtx_params* ldm = ZSTD_createCCtxParams();
  ZSTD_CCtx_params* plain = ZSTD_createCCtxParams();
  ZSTD_CCtxParams_setParameter(ldm, ZSTD_c_enableLongDistanceMatching, 1);
  // Matches the larger window that long-distance matching brings along, so the difference measured
  // below comes from its own table and sequences.
  ZSTD_CCtxParams_setParameter(plain, ZSTD_c_windowLog, 27);
  const size_t withLdm = ZSTD_estimateCCtxSize_usingCCtxParams(ldm);
  ASSERT_FALSE(ZSTD_isError(withLdm));
  EXPECT_GT(withLdm, ZSTD_estimateCCtxSize_usingCCtxParams(plain) + (size_t{8} << 20));
  ZSTD_freeCCtxParams(plain);
  ZSTD_freeCCtxParams(ldm);
}

TEST(CompressionContextTest, PledgedSizeZeroGivesOneByteBlocks) {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_CCtx_params params;
  ZSTD_CCtxParams_init(&params, 1);
  params.cParams = ZSTD_getCParams(1, 1, 0);
  // A pledge of 0 is a known empty source, not an unknown size. The block size is still kept at 1
  // or more, while the sequence count, a fraction of one byte, rounds down to 0.
  ASSERT_EQ(ZSTD_resetCCtx_internal(cctx, params, 0, ZSTDcrp_makeClean, ZSTDb_not_buffered), 0u);
  EXPECT_EQ(cctx->blockSize, 1u);
  EXPECT_EQ(ZSTD_getSeqStore(cctx)->maxSequences, 0u);
  ZSTD_freeCCtx(cctx);
}

TEST(CompressionContextTest, StaticContextInCallerMemory) {
  const size_t minimum = sizeof(ZSTD_CCtx) + kObjects;
  // An array of 64-bit words gives the 8-byte alignment a static context requires; the extra word
  // makes up for the rounding in the division.
  std::unique_ptr<uint64_t[]> memory(new uint64_t[minimum / 8 + 1]);
  uint8_t* const mem = reinterpret_cast<uint8_t*>(memory.get());
  // Four refusals in turn: no memory, a misaligned start, room for the context but not its fixed
  // objects, and one byte too few.
  EXPECT_EQ(ZSTD_initStaticCCtx(nullptr, minimum), nullptr);
  EXPECT_EQ(ZSTD_initStaticCCtx(mem + 4, minimum), nullptr);
  EXPECT_EQ(ZSTD_initStaticCCtx(mem, sizeof(ZSTD_CCtx)), nullptr);
  EXPECT_EQ(ZSTD_initStaticCCtx(mem, minimum - 1), nullptr);
  ZSTD_CCtx* const tiny = ZSTD_initStaticCCtx(mem, minimum);
  ASSERT_NE(tiny, nullptr);
  EXPECT_EQ(static_cast<void*>(tiny), static_cast<void*>(mem));
  EXPECT_EQ(ZSTD_sizeof_CCtx(tiny), minimum);
  // No room for any frame's tables: refused, never grown.
  const Bytes src = textBytes(1000);
  Bytes dst(ZSTD_compressBound(src.size()));
  EXPECT_EQ(
      ZSTD_getErrorCode(ZSTD_compressCCtx(tiny, dst.data(), dst.size(), src.data(), src.size(), 1)),
      ZSTD_error_memory_allocation);
  // The memory belongs to the caller, so freeing a static context is an error and the unique_ptr
  // releases it instead.
  EXPECT_EQ(ZSTD_getErrorCode(ZSTD_freeCCtx(tiny)), ZSTD_error_memory_allocation);

  // Memory of the level's estimate serves every size at that level and
  // gives the bytes of an allocated context.
  for (const int level : {-3, 1, 2, 3}) {
    const size_t size = ZSTD_estimateCCtxSize(level);
    std::unique_ptr<uint64_t[]> big(new uint64_t[size / 8 + 1]);
    ZSTD_CCtx* const cctx = ZSTD_initStaticCCtx(big.get(), size);
    ASSERT_NE(cctx, nullptr);
    // Covers an empty source, a single byte, less than a block, one byte more than a 131072-byte
    // block, and several blocks. The same context runs through them in order, so this tests reuse
    // as well.
    for (const size_t n : {size_t{0}, size_t{1}, size_t{5000}, size_t{131073}, size_t{400000}}) {
      const Bytes text = textBytes(n);
      Bytes in;
      // Repeats the text up to exactly n bytes; for n = 0 the loop does not run and the input
      // stays empty.
      while (in.size() < n) {
        in.insert(in.end(), text.begin(),
                  text.begin() + static_cast<long>(std::min(text.size(), n - in.size())));
      }
      EXPECT_EQ(compressWith(cctx, in, level), compressFresh(in, level)) << level << " " << n;
    }
    EXPECT_EQ(ZSTD_sizeof_CCtx(cctx), size);
  }
}

TEST(CompressionContextTest, ReuseAcrossFramesGivesTheSameBytesWithoutReallocating) {
  CountingAllocator counter;
  ZSTD_CCtx* cctx = ZSTD_createCCtx_advanced(counter.mem());
  ASSERT_NE(cctx, nullptr);
  const Bytes large = textBytes(200000);
  const Bytes small = textBytes(3000);
  const Bytes bin(sharedLibraryBytes().begin(), sharedLibraryBytes().begin() + 150000);
  // The largest input goes first, so the workspace it leaves behind is big enough for the frames
  // that follow.
  const Bytes first = compressWith(cctx, large, 1);
  const size_t allocations = counter.allocations;
  const size_t footprint = ZSTD_sizeof_CCtx(cctx);
  for (int round = 0; round < 3; ++round) {
    // Small, binary and large inputs alternate so that stale table entries from one would disturb
    // the next if they were not cleared or ruled out.
    EXPECT_EQ(compressWith(cctx, small, 1), compressFresh(small, 1));
    EXPECT_EQ(compressWith(cctx, bin, 1), compressFresh(bin, 1));
    EXPECT_EQ(compressWith(cctx, large, 1), first);
  }
  EXPECT_EQ(counter.allocations, allocations);
  EXPECT_EQ(ZSTD_sizeof_CCtx(cctx), footprint);
  EXPECT_EQ(first, compressFresh(large, 1));
  EXPECT_EQ(ZSTD_freeCCtx(cctx), 0u);
  EXPECT_TRUE(counter.live.empty());

  // Half an allocator record is refused.
  EXPECT_EQ(ZSTD_createCCtx_advanced({CountingAllocator::alloc, nullptr, &counter}), nullptr);
}

TEST(CompressionContextTest, OversizedWorkspaceIsReplacedAfter128FrameStarts) {
  CountingAllocator counter;
  ZSTD_CCtx* cctx = ZSTD_createCCtx_advanced(counter.mem());
  ASSERT_EQ(ZSTD_compressBegin(cctx, 3), 0u);  // unknown size: the largest tables
  const size_t bigFootprint = ZSTD_sizeof_CCtx(cctx);
  const size_t afterBig = counter.allocations;
  const Bytes small = textBytes(2000);
  // The oversized workspace is tolerated for 128 small frames in a row, which spares a context
  // that alternates between sizes from reallocating each time.
  for (int frame = 1; frame <= 128; ++frame) {
    compressWith(cctx, small, 1);
    ASSERT_EQ(ZSTD_sizeof_CCtx(cctx), bigFootprint) << frame;
  }
  EXPECT_EQ(counter.allocations, afterBig);
  const Bytes bytes = compressWith(cctx, small, 1);  // the 129th frame start
  // Exactly one allocation: the smaller workspace that takes the place of the big one.
  EXPECT_EQ(counter.allocations, afterBig + 1);
  EXPECT_LT(ZSTD_sizeof_CCtx(cctx), bigFootprint / 3);
  EXPECT_EQ(bytes, compressFresh(small, 1));
  ZSTD_freeCCtx(cctx);
  EXPECT_TRUE(counter.live.empty());
}

TEST(CompressionContextTest, ParametersAndReset) {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  int value = 0;
  ASSERT_EQ(ZSTD_CCtx_getParameter(cctx, ZSTD_c_compressionLevel, &value), 0u);
  EXPECT_EQ(value, 3);
  // A successful set returns the value stored, not 0, so callers must test for errors with
  // ZSTD_isError or ZSTD_getErrorCode.
  EXPECT_EQ(ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 7), 7u);
  EXPECT_EQ(ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, 20), 20u);
  // An on/off parameter is normalised: 5 is stored and returned as 1.
  EXPECT_EQ(ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 5), 1u);
  EXPECT_EQ(ZSTD_getErrorCode(ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, 40)),
            ZSTD_error_parameter_outOfBound);
  EXPECT_EQ(ZSTD_getErrorCode(ZSTD_CCtx_setParameter(cctx, static_cast<ZSTD_cParameter>(99), 1)),
            ZSTD_error_parameter_unsupported);
  EXPECT_EQ(ZSTD_getErrorCode(ZSTD_CCtx_setParameter(cctx, ZSTD_c_nbWorkers, 2)),
            ZSTD_error_parameter_unsupported);
  // Still 20: the rejected 40 left the earlier setting in place.
  ASSERT_EQ(ZSTD_CCtx_getParameter(cctx, ZSTD_c_windowLog, &value), 0u);
  EXPECT_EQ(value, 20);
  EXPECT_EQ(ZSTD_getErrorCode(ZSTD_CCtx_getParameter(cctx, ZSTD_c_jobSize, &value)),
            ZSTD_error_parameter_unsupported);

  // Session reset keeps the parameters; parameter reset restores defaults.
  EXPECT_EQ(ZSTD_CCtx_setPledgedSrcSize(cctx, 1000), 0u);
  EXPECT_EQ(ZSTD_CCtx_reset(cctx, ZSTD_reset_session_only), 0u);
  // The size is stored plus one, so 1000 is held as 1001 and 0 means that nothing was pledged.
  EXPECT_EQ(cctx->pledgedSrcSizePlusOne, 0u);
  ASSERT_EQ(ZSTD_CCtx_getParameter(cctx, ZSTD_c_compressionLevel, &value), 0u);
  EXPECT_EQ(value, 7);
  // Comes after the session reset, because parameters can only be reset while no frame is in
  // progress.
  EXPECT_EQ(ZSTD_CCtx_reset(cctx, ZSTD_reset_parameters), 0u);
  ASSERT_EQ(ZSTD_CCtx_getParameter(cctx, ZSTD_c_compressionLevel, &value), 0u);
  EXPECT_EQ(value, 3);
  ASSERT_EQ(ZSTD_CCtx_getParameter(cctx, ZSTD_c_checksumFlag, &value), 0u);
  EXPECT_EQ(value, 0);

  // A whole set replaces the requested parameters.
  ZSTD_CCtx_params* set = ZSTD_createCCtxParams();
  ZSTD_CCtxParams_setParameter(set, ZSTD_c_compressionLevel, -2);
  ZSTD_CCtxParams_setParameter(set, ZSTD_c_checksumFlag, 1);
  EXPECT_EQ(ZSTD_CCtx_setParametersUsingCCtxParams(cctx, set), 0u);
  ZSTD_freeCCtxParams(set);
  ASSERT_EQ(ZSTD_CCtx_getParameter(cctx, ZSTD_c_compressionLevel, &value), 0u);
  EXPECT_EQ(value, -2);

  // Long-distance matching is taken up when a frame starts.
  const Bytes src = textBytes(5000);
  Bytes dst(ZSTD_compressBound(src.size()));
  // Clears the level and checksum taken from the set above, so only long-distance matching differs
  // from the defaults.
  ZSTD_CCtx_reset(cctx, ZSTD_reset_parameters);
  ASSERT_FALSE(ZSTD_isError(ZSTD_CCtx_setParameter(cctx, ZSTD_c_enableLongDistanceMatching, 1)));
  const size_t n = ZSTD_compress2(cctx, dst.data(), dst.size(), src.data(), src.size());
  ASSERT_FALSE(ZSTD_isError(n)) << ZSTD_getErrorName(n);
  Bytes back(src.size());
  EXPECT_EQ(ZSTD_decompress(back.data(), back.size(), dst.data(), n), src.size());
  EXPECT_TRUE(back == src);
  ZSTD_freeCCtx(cctx);
  EXPECT_EQ(ZSTD_freeCCtx(nullptr), 0u);
}

// Begins a level 2 frame in `original`, copies it into `copy`, and expects
// both to finish it with the same bytes.
void expectCopyWritesTheSameFrame(ZSTD_CCtx* original, ZSTD_CCtx* copy, const Bytes& src) {
  ASSERT_EQ(ZSTD_compressBegin(original, 2), 0u);
  // The copy must follow ZSTD_compressBegin and precede any input. The final 0 stands for an
  // unknown size here, not for an empty source.
  ASSERT_EQ(ZSTD_copyCCtx(copy, original, 0), 0u);
  Bytes a(ZSTD_compressBound(src.size()));
  Bytes b(a.size());
  // The original finishes first, updating its own tables; a copy that still shared them would then
  // write different bytes.
  const size_t na = ZSTD_compressEnd(original, a.data(), a.size(), src.data(), src.size());
  const size_t nb = ZSTD_compressEnd(copy, b.data(), b.size(), src.data(), src.size());
  ASSERT_FALSE(ZSTD_isError(na));
  ASSERT_EQ(na, nb);
  a.resize(na);
  b.resize(nb);
  EXPECT_EQ(a, b);
}

TEST(CompressionContextTest, CopiedContextWritesTheSameFrame) {
  const Bytes src = textBytes(90000);
  ZSTD_CCtx* original = ZSTD_createCCtx();
  ZSTD_CCtx* copy = ZSTD_createCCtx();
  expectCopyWritesTheSameFrame(original, copy, src);
  // Only a frame that has not written anything can be copied.
  Bytes a(ZSTD_compressBound(src.size()));
  ASSERT_EQ(ZSTD_compressBegin(original, 2), 0u);
  // The first 1000 bytes move the frame past its starting stage, after which a copy is refused.
  ASSERT_FALSE(
      ZSTD_isError(ZSTD_compressContinue(original, a.data(), a.size(), src.data(), 1000)));
  EXPECT_EQ(ZSTD_getErrorCode(ZSTD_copyCCtx(copy, original, 0)), ZSTD_error_stage_wrong);
  ZSTD_freeCCtx(original);
  ZSTD_freeCCtx(copy);
}

TEST(CompressionContextTest, CopyBetweenContextsOfDifferentAllocators) {
  const Bytes src = textBytes(90000);
  CountingAllocator first, second;
  ZSTD_CCtx* original = ZSTD_createCCtx_advanced(first.mem());
  ZSTD_CCtx* copy = ZSTD_createCCtx_advanced(second.mem());
  ASSERT_NE(original, nullptr);
  ASSERT_NE(copy, nullptr);
  // Gives the target a workspace before the copy, so that the copy has to reuse or replace memory
  // owned by the second allocator.
  compressWith(copy, textBytes(5000), 3);  // a workspace of the second allocator
  expectCopyWritesTheSameFrame(original, copy, src);
  // Every block goes back to the allocator that gave it.
  ZSTD_freeCCtx(original);
  ZSTD_freeCCtx(copy);
  EXPECT_TRUE(first.live.empty());
  EXPECT_TRUE(second.live.empty());

  // A context in caller memory takes the copy in its own memory.
  std::vector<uint64_t> memory(ZSTD_estimateCCtxSize(2) / 8 + 1);
  // Sized for level 2, the level at which the helper begins its frame. This context is not freed,
  // as the vector owns its memory.
  ZSTD_CCtx* fixed = ZSTD_initStaticCCtx(memory.data(), memory.size() * 8);
  ZSTD_CCtx* other = ZSTD_createCCtx_advanced(first.mem());
  expectCopyWritesTheSameFrame(other, fixed, src);
  ZSTD_freeCCtx(other);
  EXPECT_TRUE(first.live.empty());
}

TEST(CompressionContextTest, FrameProgression) {
  const Bytes src = textBytes(50000);
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  Bytes dst(ZSTD_compressBound(src.size()));
  ZSTD_outBuffer out = {dst.data(), dst.size(), 0};
  // Offers 30000 of the 50000 bytes, less than a full block, so the stream can only buffer them:
  // they count as ingested, not yet as consumed.
  ZSTD_inBuffer in = {src.data(), 30000, 0};
  ASSERT_FALSE(ZSTD_isError(ZSTD_compressStream2(cctx, &out, &in, ZSTD_e_continue)));
  ZSTD_frameProgression p = ZSTD_getFrameProgression(cctx);
  EXPECT_EQ(p.ingested, 30000u);
  EXPECT_EQ(p.consumed, 0u);
  EXPECT_EQ(p.produced, 0u);
  // A result of 0 means the flush is complete: the partial block was compressed and its output
  // fully written to dst.
  ASSERT_EQ(ZSTD_compressStream2(cctx, &out, &in, ZSTD_e_flush), 0u);
  p = ZSTD_getFrameProgression(cctx);
  EXPECT_EQ(p.ingested, 30000u);
  EXPECT_EQ(p.consumed, 30000u);
  EXPECT_EQ(p.produced, out.pos);
  EXPECT_EQ(p.flushed, out.pos);
  EXPECT_EQ(ZSTD_toFlushNow(cctx), 0u);
  ZSTD_freeCCtx(cctx);
}

TEST(CompressionContextTest, InvalidatedRepeatOffsetsStillRoundTrip) {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  const Bytes src = textBytes(60000);
  ASSERT_EQ(ZSTD_compressBegin(cctx, 1), 0u);
  // Has to come after ZSTD_compressBegin, which sets the starting offsets and would overwrite the
  // zeros.
  ZSTD_invalidateRepCodes(cctx);
  EXPECT_EQ(cctx->blockState.prevCBlock->rep[0], 0u);
  Bytes frame(ZSTD_compressBound(src.size()));
  const size_t n = ZSTD_compressEnd(cctx, frame.data(), frame.size(), src.data(), src.size());
  ASSERT_FALSE(ZSTD_isError(n));
  Bytes out(src.size());
  // Zero is no usable match distance, so the compressor must find its first matches without the
  // repeat offsets, and the decoder, which is not told, must still restore the input.
  EXPECT_EQ(ZSTD_decompress(out.data(), out.size(), frame.data(), n), src.size());
  EXPECT_TRUE(out == src);
  ZSTD_freeCCtx(cctx);
}

}  // namespace
