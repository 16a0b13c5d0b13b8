// The buffered stream decoders: hints, pieces of one byte, empty output
// ranges, the stage errors, the window limit and the buffer sizes.

#include <gtest/gtest.h>

#include "zstd/common/test/CountingAllocator.h"
#include "zstd/legacy/test/LegacyFrameWriter.h"
#include "zstd/legacy/test/LegacyTestSupport.h"

namespace {

using legacy_test::Bytes;

TEST(LegacyBuffered, RecommendedSizes) {
  // One full block of 128 KiB plus a three-byte block header: 131072 + 3. Output needs room for
  // the block alone.
  EXPECT_EQ(ZSTD_legacy6_recommendedDInSize(), 131075u);
  EXPECT_EQ(ZSTD_legacy7_recommendedDInSize(), 131075u);
  EXPECT_EQ(ZSTD_legacy6_recommendedDOutSize(), 131072u);
  EXPECT_EQ(ZSTD_legacy7_recommendedDOutSize(), 131072u);
}

TEST(LegacyBuffered, Format6OneBytePerCall) {
  const Bytes f = {0x26, 0xB5, 0x2F, 0xFD, 0x00, 0x40, 0x00, 0x03, 'a', 'b', 'c', 0xC0, 0x00, 0x00};
  ZSTD_legacy6_BufferedDCtx* ctx = ZSTD_legacy6_createBufferedDCtx();
  ASSERT_EQ(ZSTD_legacy6_initBufferedDCtxNoDict(ctx), 0u);
  std::vector<size_t> hints;
  Bytes out;
  size_t pos = 0;
  // Both sizes go in as what is offered and come back as what was used, so they are set anew on
  // each turn. Once the input runs out the loop still calls with srcSize 0, because decoded bytes
  // may be waiting to leave through the one-byte output; a hint of 0 ends it.
  for (size_t r = 1; r != 0;) {
    uint8_t o[1];
    size_t dstCapacity = 1, srcSize = pos < f.size() ? 1 : 0;
    r = ZSTD_legacy6_decompressBuffered(ctx, o, &dstCapacity, f.data() + pos, &srcSize);
    ASSERT_FALSE(ZSTD_legacy6_bufferedIsError(r)) << ZSTD_legacy6_bufferedGetErrorName(r);
    pos += srcSize;
    out.insert(out.end(), o, o + dstCapacity);
    hints.push_back(r);
  }
  EXPECT_EQ(pos, f.size());
  // Header bytes still needed + 3, then the block header with the block.
  EXPECT_EQ(std::vector<size_t>(hints.begin(), hints.begin() + 5), std::vector<size_t>({7, 6, 5, 4, 3}));
  EXPECT_EQ(hints.back(), 0u);
  EXPECT_EQ(out, Bytes({'a', 'b', 'c'}));
  // Done: a further step without init is refused.
  uint8_t o[1];
  size_t dstCapacity = 1, srcSize = 0;
  // The missing init is reported even though no input is offered. A newly created context, as
  // below, gives the same error until an init call.
  EXPECT_EQ(ERR_getErrorCode(ZSTD_legacy6_decompressBuffered(ctx, o, &dstCapacity, f.data(), &srcSize)),
            ZSTD_error_init_missing);
  ZSTD_legacy6_freeBufferedDCtx(ctx);
  ZSTD_legacy7_BufferedDCtx* fresh = ZSTD_legacy7_createBufferedDCtx();
  EXPECT_EQ(ERR_getErrorCode(ZSTD_legacy7_decompressBuffered(fresh, o, &dstCapacity, f.data(), &srcSize)),
            ZSTD_error_init_missing);
  ZSTD_legacy7_freeBufferedDCtx(fresh);
}

TEST(LegacyBuffered, HintWhileGatheringABlock) {
  // A raw block of 1000 bytes offered 100 at a time.
  const Bytes text = legacy_test::textFile(1000);
  for (unsigned format : {6u, 7u}) {
    Bytes f = format == 6 ? Bytes{0x26, 0xB5, 0x2F, 0xFD, 0x00} : Bytes{0x27, 0xB5, 0x2F, 0xFD, 0x00, 0x00};
    f.insert(f.end(), {0x40, 0x03, 0xE8});
    f.insert(f.end(), text.begin(), text.end());
    f.insert(f.end(), {0xC0, 0, 0});
    std::vector<size_t> hints;
    // Covers the frame header and the block header, 5 + 3 = 8 bytes in format 6 and 6 + 3 = 9 in
    // format 7, so the first hint is taken just as the payload is due.
    size_t first = f.size() - 3 - 1000;  // header and block header in the first call
    size_t calls = 0;
    // The size callback runs before each call, and its counter makes only the first piece differ.
    // The output of 4096 bytes holds the whole block, so flushing does not disturb the hints.
    const auto d = legacy_test::buffered(format, f, [&] { return calls++ == 0 ? first : 100; },
                                         legacy_test::fixed(4096), {}, &hints);
    ASSERT_TRUE(d.ok()) << ERR_getErrorName(d.result);
    EXPECT_EQ(d.out, text);
    // Format 6 counts the next block header in its hint, 1000 + 3, while format 7 asks for the
    // payload alone. Each piece of 100 bytes then lowers the hint by 100.
    const size_t base = format == 6 ? 1003 : 1000;
    ASSERT_GE(hints.size(), 4u);
    EXPECT_EQ(hints[0], base);
    EXPECT_EQ(hints[1], base - 100);
    EXPECT_EQ(hints[2], base - 200);
  }
}

TEST(LegacyBuffered, EmptyOutputRangeStopsAtTheFirstBlock) {
  const Bytes data = legacy_test::textFile(40000);
  legacy_writer::Options o;
  o.format = 6;
  o.blockSizes = {10000};
  const Bytes f = legacy_writer::FrameWriter(o, nullptr).write(data);
  ZSTD_legacy6_BufferedDCtx* ctx = ZSTD_legacy6_createBufferedDCtx();
  ZSTD_legacy6_initBufferedDCtxNoDict(ctx);
  size_t dstCapacity = 0, srcSize = f.size();
  // The whole frame is on offer, so the lack of output room is what stops the call. The first
  // block is decoded inside the context and waits there.
  const size_t r = ZSTD_legacy6_decompressBuffered(ctx, nullptr, &dstCapacity, f.data(), &srcSize);
  ASSERT_FALSE(ERR_isError(r));
  EXPECT_EQ(dstCapacity, 0u);
  // Header, first block header and its payload consumed; the next step is a
  // block header (3 bytes, asked for as they are).
  const size_t first = (size_t{f[5] & 7u} << 16) | (size_t{f[6]} << 8) | f[7];
  EXPECT_EQ(srcSize, 5 + 3 + first);
  EXPECT_EQ(r, 3u);
  ZSTD_legacy6_freeBufferedDCtx(ctx);
}

TEST(LegacyBuffered, WindowLimitIsHonouredBeforeAllocating) {
  // 0x58 has 11 in its upper five bits, and 11 + 10 gives the log of 21. The single byte of
  // content shows that the declared window counts, not the data.
  const Bytes f7 = {0x27, 0xB5, 0x2F, 0xFD, 0x00, 0x58, 0x40, 0, 1, 'x', 0xC0, 0, 0};  // window 2^21
  CountingAllocator counter;
  ZSTD_legacy7_BufferedDCtx* ctx = ZSTD_legacy7_createBufferedDCtx_advanced(counter.customMem());
  ASSERT_NE(ctx, nullptr);
  ZSTD_legacy7_setBufferedWindowLimit(ctx, 1u << 20);
  ZSTD_legacy7_initBufferedDCtxNoDict(ctx);
  // Taken after init and before the first decoding call, this is the base for both checks: no
  // growth on refusal, and an exact growth once the window is accepted.
  const size_t before = counter.liveBytes();
  uint8_t out[8];
  size_t dstCapacity = sizeof out, srcSize = f7.size();
  EXPECT_EQ(ERR_getErrorCode(ZSTD_legacy7_decompressBuffered(ctx, out, &dstCapacity, f7.data(), &srcSize)),
            ZSTD_error_frameParameter_windowTooLarge);
  EXPECT_EQ(counter.liveBytes(), before);
  // Within the limit: one window plus room for the largest step.
  ZSTD_legacy7_setBufferedWindowLimit(ctx, 1u << 21);
  // The refused call ended the frame, so the context needs a new init. A limit equal to the window
  // is enough.
  ZSTD_legacy7_initBufferedDCtxNoDict(ctx);
  dstCapacity = sizeof out;
  srcSize = f7.size();
  EXPECT_EQ(ZSTD_legacy7_decompressBuffered(ctx, out, &dstCapacity, f7.data(), &srcSize), 0u);
  EXPECT_EQ(dstCapacity, 1u);
  // 128 KiB are for input. The output side holds the window of 2^21, the largest 19-bit block
  // size, 2^19 - 1 = 524287, since a run may be that long, and 16 bytes to spare.
  EXPECT_EQ(counter.liveBytes() - before, 131072u + (1u << 21) + 524287u + 16u);
  ZSTD_legacy7_freeBufferedDCtx(ctx);
  EXPECT_EQ(counter.liveBlocks(), 0u);

  // Format 6 keeps the window log less 12 in the low four bits of the descriptor: 15 + 12 = 27.
  const Bytes f6 = {0x26, 0xB5, 0x2F, 0xFD, 0x0F, 0x40, 0, 1, 'x', 0xC0, 0, 0};  // window 2^27
  ZSTD_legacy6_BufferedDCtx* c6 = ZSTD_legacy6_createBufferedDCtx();
  ZSTD_legacy6_setBufferedWindowLimit(c6, 1u << 26);
  ZSTD_legacy6_initBufferedDCtxNoDict(c6);
  dstCapacity = sizeof out;
  srcSize = f6.size();
  EXPECT_EQ(ERR_getErrorCode(ZSTD_legacy6_decompressBuffered(c6, out, &dstCapacity, f6.data(), &srcSize)),
            ZSTD_error_frameParameter_windowTooLarge);
  ZSTD_legacy6_freeBufferedDCtx(c6);
}

TEST(LegacyBuffered, SplitBlockLargerThanTheBlockSizeIsRefused) {
  // Window 4 KiB, a compressed block of 5000 payload bytes in two pieces.
  // Sized once and filled: g++ 12 at -O3 misreads growing a braced
  // initialisation as out of bounds.
  static constexpr uint8_t kHeader[] = {0x26, 0xB5, 0x2F, 0xFD, 0x00, 0x00, 0x13, 0x88};
  Bytes f(sizeof kHeader + 5000 + 3, 0x11);
  std::copy(std::begin(kHeader), std::end(kHeader), f.begin());
  f[f.size() - 3] = 0xC0;
  f[f.size() - 2] = 0x00;
  f[f.size() - 1] = 0x00;
  // The first piece brings the 8 header bytes and 2592 of the payload, so the block has to be
  // gathered. A 4 KiB window allows blocks of 4096 bytes at most, and 5000 would overrun the input
  // buffer.
  EXPECT_EQ(legacy_test::buffered(6, f, legacy_test::fixed(2600), legacy_test::fixed(4096)).code(),
            ZSTD_error_corruption_detected);
  // The room of 8192 bytes exceeds what the window allows for one block, so the error comes from
  // the block and not from the output size.
  EXPECT_EQ(legacy_test::oneShot(6, f, 8192).code(), ZSTD_error_corruption_detected);
}

TEST(LegacyBuffered, SeveralFramesThroughOneRecord) {
  const Bytes a = legacy_test::textFile(70000), b = legacy_test::binaryFile(90000);
  legacy_writer::Options o;
  o.windowLog = 16;
  o.blockSizes = {65536};
  const Bytes fa = legacy_writer::FrameWriter(o, nullptr).write(a);
  o.windowLog = 18;
  const Bytes fb = legacy_writer::FrameWriter(o, nullptr).write(b);
  ZSTD_legacy7_BufferedDCtx* ctx = ZSTD_legacy7_createBufferedDCtx();
  // The window goes from 2^16 to 2^18 and back, so the context has to cope with a larger frame and
  // then with a smaller one. Each frame needs its own init.
  for (const auto& [frame, data] : {std::pair{fa, a}, std::pair{fb, b}, std::pair{fa, a}}) {
    ZSTD_legacy7_initBufferedDCtxNoDict(ctx);
    // Ten bytes more than needed, so that the size reported back is tested and not just the
    // capacity.
    Bytes out(data.size() + 10);
    size_t dstCapacity = out.size(), srcSize = frame.size();
    EXPECT_EQ(ZSTD_legacy7_decompressBuffered(ctx, out.data(), &dstCapacity, frame.data(), &srcSize), 0u);
    EXPECT_EQ(srcSize, frame.size());
    out.resize(dstCapacity);
    EXPECT_EQ(out, data);
  }
  ZSTD_legacy7_freeBufferedDCtx(ctx);
}

}  // namespace
