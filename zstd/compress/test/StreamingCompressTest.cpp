/*
 * Drives the streaming compressor through its public calls and checks what they return, what lands
 * in the output and whether the frame decodes to the input. Round trips in many step sizes go
 * through `streamFrame`, which feeds input and drains output piece by piece, and then `decode`.
 * While a frame is open its settings are locked; once the end call returns 0, the same context can
 * start another with its parameters kept. An end directive on the first call also lets the frame
 * header carry the content size.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "zstd/common/MemoryAccess.h"
#include "zstd/compress/CompressionContext.h"
#include "zstd/compress/test/MachineFiles.h"
#include "zstd/zstd.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes randomBytes(size_t n, uint32_t seed) {
  // Such bytes do not compress, so blocks made of them stay near full size; the seed makes them
  // repeatable.
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

Bytes prefixOf(const std::string& s, size_t n) {
  // Gives fewer than n bytes if the string is shorter, so a test that counts on n needs a long
  // enough source.
  return Bytes(s.begin(), s.begin() + static_cast<long>(std::min(n, s.size())));
}

std::string decode(const Bytes& frame, size_t expectedSize, Bytes* out) {
  // One spare byte lets a frame that decodes to one byte too many show up as a wrong size, and
  // keeps the buffer from being empty. An empty result string means only that the decoder reported
  // no error; the caller still compares `out`.
  out->assign(expectedSize + 1, 0);
  const size_t r = ZSTD_decompress(out->data(), out->size(), frame.data(), frame.size());
  if (ZSTD_isError(r)) return ZSTD_getErrorName(r);
  out->resize(r);
  return "";
}

// Streams src in pieces of inStep bytes into output pieces of outStep
// bytes, then ends the frame. Fails the test on an error or on a step that
// moves nothing while work remains.
Bytes streamFrame(ZSTD_CCtx* cctx, const Bytes& src, size_t inStep, size_t outStep) {
  Bytes frame;
  Bytes piece(outStep);
  ZSTD_inBuffer in = {src.data(), 0, 0};
  size_t stuck = 0;
  for (;;) {
    // Uncovers the next piece by raising in.size. With 2000 bytes in steps of 777 the sizes are
    // 777, 1554 and 2000 if each piece is taken in whole, and the last goes in with the end
    // directive. Empty input ends on the first pass.
    in.size = std::min(src.size(), in.pos + inStep);
    const ZSTD_EndDirective op = in.size == src.size() ? ZSTD_e_end : ZSTD_e_continue;
    ZSTD_outBuffer out = {piece.data(), piece.size(), 0};
    const size_t before = in.pos;
    const size_t r = ZSTD_compressStream2(cctx, &out, &in, op);
    if (ZSTD_isError(r)) {
      ADD_FAILURE() << ZSTD_getErrorName(r);
      return {};
    }
    frame.insert(frame.end(), piece.begin(), piece.begin() + static_cast<long>(out.pos));
    // Zero means a finished frame only together with the end directive; under continue the result
    // is a hint for the next input size.
    if (op == ZSTD_e_end && r == 0) return frame;
    // Counts idle steps in a row. The third fails the test, so a stalled stream cannot loop
    // forever.
    stuck = (out.pos == 0 && in.pos == before) ? stuck + 1 : 0;
    if (stuck > 2) {
      ADD_FAILURE() << "no progress";
      return {};
    }
  }
}

TEST(StreamingCompressTest, RecommendedSizes) {
  EXPECT_EQ(ZSTD_CStreamInSize(), 131072u);
  // The bound for a full block, 131072 + 512, plus 3 bytes of block header and 4 of checksum.
  EXPECT_EQ(ZSTD_CStreamOutSize(), 131591u);
}

TEST(StreamingCompressTest, EmptyFrameInOneCall) {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  uint8_t dst[64];
  ZSTD_outBuffer out = {dst, sizeof dst, 0};
  ZSTD_inBuffer in = {nullptr, 0, 0};
  EXPECT_EQ(ZSTD_compressStream2(cctx, &out, &in, ZSTD_e_end), 0u);
  const Bytes expected = {0x28, 0xB5, 0x2F, 0xFD, 0x20, 0x00, 0x01, 0x00, 0x00};
  EXPECT_EQ(Bytes(dst, dst + out.pos), expected);
  ZSTD_freeCCtx(cctx);
}

TEST(StreamingCompressTest, DirectivesAndTheirResults) {
  const Bytes src = prefixOf(headerText(), 100);
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  Bytes dst(1000);
  // Kept for the whole test, so out.pos adds up over the calls.
  ZSTD_outBuffer out = {dst.data(), dst.size(), 0};
  ZSTD_inBuffer in = {src.data(), src.size(), 0};
  // continue: everything is taken in, nothing comes out yet.
  EXPECT_EQ(ZSTD_compressStream(cctx, &out, &in), 131072u - 100);
  EXPECT_EQ(in.pos, 100u);
  EXPECT_EQ(out.pos, 0u);
  // A frame is in progress: frame settings are refused, the level is not.
  EXPECT_EQ(ZSTD_getErrorCode(ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1)),
            ZSTD_error_stage_wrong);
  EXPECT_EQ(ZSTD_getErrorCode(ZSTD_CCtx_setPledgedSrcSize(cctx, 5)), ZSTD_error_stage_wrong);
  EXPECT_EQ(ZSTD_getErrorCode(ZSTD_CCtx_reset(cctx, ZSTD_reset_parameters)),
            ZSTD_error_stage_wrong);
  EXPECT_EQ(ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 3), 3u);
  // flush: the header and one block of the 100 bytes.
  EXPECT_EQ(ZSTD_flushStream(cctx, &out), 0u);
  const size_t afterFlush = out.pos;
  EXPECT_GT(afterFlush, 6u);
  const uint32_t blockHeader = MEM_readLE24(dst.data() + 6);  // 4 magic, descriptor, window
  EXPECT_EQ(blockHeader & 1, 0u);                             // not the last block
  // A second flush with nothing new writes nothing.
  EXPECT_EQ(ZSTD_flushStream(cctx, &out), 0u);
  EXPECT_EQ(out.pos, afterFlush);
  // end: the empty last block.
  EXPECT_EQ(ZSTD_endStream(cctx, &out), 0u);
  // An empty block consists of its 3-byte header alone.
  EXPECT_EQ(out.pos, afterFlush + 3);
  dst.resize(out.pos);
  Bytes back;
  EXPECT_EQ(decode(dst, src.size(), &back), "");
  EXPECT_EQ(back, src);
  // The frame is over: settings may change again.
  EXPECT_EQ(ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1), 1u);
  ZSTD_freeCCtx(cctx);
}

TEST(StreamingCompressTest, EndThroughASmallOutputCountsDown) {
  const Bytes src = prefixOf(headerText(), 20000);
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ASSERT_EQ(ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1), 1u);
  Bytes frame;
  uint8_t piece[10];
  ZSTD_inBuffer in = {src.data(), src.size(), 0};
  // The largest value lets the first result pass. After that, each call has to leave fewer bytes
  // than the one before.
  size_t previous = SIZE_MAX;
  for (;;) {
    ZSTD_outBuffer out = {piece, sizeof piece, 0};
    const size_t r = ZSTD_compressStream2(cctx, &out, &in, ZSTD_e_end);
    ASSERT_FALSE(ZSTD_isError(r)) << ZSTD_getErrorName(r);
    frame.insert(frame.end(), piece, piece + out.pos);
    if (r == 0) break;
    EXPECT_LT(r, previous);
    previous = r;
  }
  EXPECT_EQ(in.pos, src.size());
  // The whole input was visible at the first end call, so its size is in the header even though
  // the output took many calls.
  EXPECT_EQ(ZSTD_getFrameContentSize(frame.data(), frame.size()), src.size());
  Bytes back;
  EXPECT_EQ(decode(frame, src.size(), &back), "");
  EXPECT_EQ(back, src);
  ZSTD_freeCCtx(cctx);
}

TEST(StreamingCompressTest, EndStreamCountsTheMissingEpilogue) {
  // Incompressible, so the flushed block far exceeds the 100 bytes of output and the rest has to
  // wait in the context.
  const Bytes src = randomBytes(5000, 2);
  for (const int checksum : {0, 1}) {
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    ASSERT_FALSE(ZSTD_isError(ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, checksum)));
    Bytes dst(100);
    ZSTD_outBuffer out = {dst.data(), dst.size(), 0};
    ZSTD_inBuffer in = {src.data(), src.size(), 0};
    // Through the output buffer: the block waits there.
    const size_t waiting = ZSTD_compressStream2(cctx, &out, &in, ZSTD_e_flush);
    ASSERT_FALSE(ZSTD_isError(waiting));
    EXPECT_GT(waiting, 0u);
    // Without output room nothing can leave, so the result is purely a count: the bytes already
    // waiting, 3 for an empty last block, and 4 more for the checksum if it is on.
    ZSTD_outBuffer none = {dst.data(), 0, 0};
    EXPECT_EQ(ZSTD_endStream(cctx, &none), waiting + (checksum ? 7 : 3));
    ZSTD_freeCCtx(cctx);
  }
}

TEST(StreamingCompressTest, ContentSizeFromTheFirstEndCall) {
  const Bytes src = prefixOf(headerText(), 50);
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  Bytes dst(200);
  ZSTD_outBuffer out = {dst.data(), dst.size(), 0};
  // Reading starts at position 10, so the frame holds 50 - 10 = 40 bytes.
  ZSTD_inBuffer in = {src.data(), src.size(), 10};
  EXPECT_EQ(ZSTD_compressStream2(cctx, &out, &in, ZSTD_e_end), 0u);
  EXPECT_EQ(ZSTD_getFrameContentSize(dst.data(), out.pos), 40u);
  // Positions beyond their sizes.
  ZSTD_inBuffer bad = {src.data(), 5, 6};
  EXPECT_EQ(ZSTD_getErrorCode(ZSTD_compressStream2(cctx, &out, &bad, ZSTD_e_end)),
            ZSTD_error_GENERIC);
  ZSTD_freeCCtx(cctx);
}

TEST(StreamingCompressTest, PledgedSizeIsEnforced) {
  const Bytes src = prefixOf(headerText(), 3000);
  Bytes dst(ZSTD_compressBound(src.size()) + 100);
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  // More input than pledged.
  ASSERT_EQ(ZSTD_initCStream_srcSize(cctx, 1, 1000), 0u);
  ZSTD_outBuffer out = {dst.data(), dst.size(), 0};
  ZSTD_inBuffer in = {src.data(), src.size(), 0};
  EXPECT_EQ(ZSTD_getErrorCode(ZSTD_compressStream2(cctx, &out, &in, ZSTD_e_flush)),
            ZSTD_error_srcSize_wrong);
  // Less input than pledged.
  ASSERT_EQ(ZSTD_initCStream_srcSize(cctx, 1, 5000), 0u);
  out = {dst.data(), dst.size(), 0};
  in = {src.data(), src.size(), 0};
  // A shortfall cannot be known before the end, so this call succeeds and the end call reports the
  // error.
  ASSERT_FALSE(ZSTD_isError(ZSTD_compressStream(cctx, &out, &in)));
  EXPECT_EQ(ZSTD_getErrorCode(ZSTD_endStream(cctx, &out)), ZSTD_error_srcSize_wrong);
  // Exactly the pledged size.
  ASSERT_EQ(ZSTD_resetCStream(cctx, src.size()), 0u);
  // The reset dropped the failed frame. The pledge puts the content size into the header although
  // the first call, with 700 of 3000 bytes, is only a continue.
  const Bytes frame = streamFrame(cctx, src, 700, 50);
  EXPECT_EQ(ZSTD_getFrameContentSize(frame.data(), frame.size()), src.size());
  Bytes back;
  EXPECT_EQ(decode(frame, src.size(), &back), "");
  EXPECT_EQ(back, src);
  ZSTD_freeCCtx(cctx);
}

TEST(StreamingCompressTest, OneByteSteps) {
  const Bytes src = prefixOf(headerText(), 140000);  // more than one block
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ASSERT_EQ(ZSTD_initCStream(cctx, 1), 0u);
  const Bytes tiny = streamFrame(cctx, src, 1, 1);
  Bytes back;
  ASSERT_EQ(decode(tiny, src.size(), &back), "");
  EXPECT_TRUE(back == src);
  EXPECT_EQ(ZSTD_getFrameContentSize(tiny.data(), tiny.size()), ZSTD_CONTENTSIZE_UNKNOWN);
  // The same blocks as in large steps.
  const Bytes large = streamFrame(cctx, src, 131072, 1 << 20);
  // Both frames began with a continue call, as 131072 is less than 140000, so neither header has a
  // content size and the bytes can be equal. The context was not initialised again in between; it
  // kept level 1.
  EXPECT_EQ(tiny, large);
  ZSTD_freeCCtx(cctx);
}

TEST(StreamingCompressTest, RoundTripsOverStepSizesAndLevels) {
  std::vector<Bytes> inputs;
  inputs.push_back({});
  inputs.push_back({7});
  // Exactly one full block; the next input has one byte more and so needs a second block.
  inputs.push_back(prefixOf(headerText(), 131072));
  inputs.push_back(prefixOf(headerText(), 131073));
  inputs.push_back(Bytes(400000, 'r'));
  inputs.push_back(randomBytes(200000, 9));
  inputs.push_back(prefixOf(sharedLibraryBytes(), 3 << 20));  // wraps the input buffer
  for (const int level : {-7, -1, 1, 2, 3, 4}) {
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    ASSERT_EQ(ZSTD_initCStream(cctx, level), 0u);
    // The level and this window of 1 MiB stay in force for all 42 frames made with the context.
    ASSERT_EQ(ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, 20), 20u);  // wrap sooner
    for (const Bytes& src : inputs) {
      // 4 MiB exceeds each input, so there the first call already carries the end directive, while
      // 777 does not line up with block borders.
      for (const size_t inStep : {size_t{777}, size_t{131072}, size_t{1} << 22}) {
        for (const size_t outStep : {size_t{333}, ZSTD_CStreamOutSize()}) {
          const Bytes frame = streamFrame(cctx, src, inStep, outStep);
          Bytes back;
          ASSERT_EQ(decode(frame, src.size(), &back), "")
              << level << " " << src.size() << " " << inStep << " " << outStep;
          ASSERT_TRUE(back == src) << level << " " << src.size() << " " << inStep;
        }
      }
    }
    ZSTD_freeCCtx(cctx);
  }
}

TEST(StreamingCompressTest, OneBlockFrameIsCompressedAsTheLastBlock) {
  const Bytes src = prefixOf(headerText(), 131072);
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ASSERT_EQ(ZSTD_initCStream_srcSize(cctx, 1, src.size()), 0u);
  ASSERT_EQ(ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, 17), 17u);
  Bytes dst(ZSTD_compressBound(src.size()));
  ZSTD_outBuffer out = {dst.data(), dst.size(), 0};
  ZSTD_inBuffer in = {src.data(), src.size(), 0};
  // The block is full but held back, since only the next call tells whether it is the last one.
  ASSERT_EQ(ZSTD_compressStream(cctx, &out, &in), 1u);  // waits for one more byte or the end
  EXPECT_EQ(out.pos, 0u);
  EXPECT_EQ(ZSTD_endStream(cctx, &out), 0u);
  dst.resize(out.pos);
  const size_t headerSize = ZSTD_frameHeaderSize(dst.data(), dst.size());
  const uint32_t blockHeader = MEM_readLE24(dst.data() + headerSize);
  EXPECT_EQ(blockHeader & 1, 1u);  // one block, the last
  // The frame header, 3 bytes of block header and the block itself account for the whole output,
  // so no empty block follows.
  EXPECT_EQ(headerSize + 3 + (blockHeader >> 3), dst.size());
  Bytes back;
  EXPECT_EQ(decode(dst, src.size(), &back), "");
  EXPECT_TRUE(back == src);
  ZSTD_freeCCtx(cctx);
}

TEST(StreamingCompressTest, StreamEstimateAndStaticStream) {
  // Level 3, no pledged size: window 2^21, block 2^17.
  const size_t cctxEstimate = ZSTD_estimateCCtxSize(3);
  // 2228224 is the input buffer, window plus block, 2097152 + 131072. 131585 is the output buffer,
  // the bound of 131584 for one block plus 1.
  EXPECT_EQ(ZSTD_estimateCStreamSize(3), cctxEstimate + 2228224 + 131585);
  const size_t size = ZSTD_estimateCStreamSize(1);
  // 64-bit elements give the memory 8-byte alignment, and the extra one makes up for the rounding
  // down in size / 8.
  std::vector<uint64_t> memory(size / 8 + 1);
  ZSTD_CStream* zcs = ZSTD_initStaticCStream(memory.data(), size);
  ASSERT_NE(zcs, nullptr);
  ZSTD_CStream* heap = ZSTD_createCStream();
  const Bytes src = prefixOf(sharedLibraryBytes(), 600000);
  ASSERT_EQ(ZSTD_initCStream(zcs, 1), 0u);
  ASSERT_EQ(ZSTD_initCStream(heap, 1), 0u);
  const Bytes a = streamFrame(zcs, src, 10000, 4096);
  const Bytes b = streamFrame(heap, src, 10000, 4096);
  EXPECT_EQ(a, b);
  EXPECT_FALSE(a.empty());
  EXPECT_EQ(ZSTD_sizeof_CStream(zcs), size);
  // A static context lives in the caller's memory, so the library refuses to free it; the vector
  // releases it.
  EXPECT_EQ(ZSTD_getErrorCode(ZSTD_freeCStream(zcs)), ZSTD_error_memory_allocation);
  EXPECT_EQ(ZSTD_freeCStream(heap), 0u);
}

}  // namespace
