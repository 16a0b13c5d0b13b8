// The buffered stream decoders of formats 4 and 5: hints, pieces of one
// byte, empty output ranges, empty blocks ending the frame, dictionaries,
// and a window's worth of history kept behind the block being written.

#include <gtest/gtest.h>

#include <string>

#include "zstd/legacy/test/LegacyFrameWriter.h"
#include "zstd/legacy/test/LegacyTestSupport.h"

namespace {

using legacy_test::Bytes;

Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Five bytes: the magic number 0xFD2FB520 plus the format, lowest byte first, then the descriptor,
// where the frame writer puts the window log minus 11. The 0x00 used in these tests thus means a
// window of 2^11 = 2048 bytes.
Bytes header(unsigned format, uint8_t descriptor) {
  return {static_cast<uint8_t>(0x20 + format), 0xB5, 0x2F, 0xFD, descriptor};
}

Bytes rawBlock(const Bytes& content) {
  Bytes b;
  legacy_writer::putBlockHeader(&b, 1, content.size());
  return cat(b, content);
}

// One step of a format-4 record over the given ranges.
struct Step {
  // The result is the decoder's return value: 0 once the frame is done, an error code, or a hint
  // of how many input bytes to bring next.
  size_t result, written, consumed;
};
Step step4(ZSTD_legacy4_BufferedDCtx* ctx, uint8_t* dst, size_t dstCapacity, const uint8_t* src,
           size_t srcSize) {
  // The call takes both sizes as limits and overwrites them with the bytes written and read. They
  // are by-value parameters here, so the caller's own sizes stay as they were.
  const size_t r = ZSTD_legacy4_decompressBuffered(ctx, dst, &dstCapacity, src, &srcSize);
  return {r, dstCapacity, srcSize};
}

TEST(LegacyEscapeBuffered, RecommendedSizes) {
  // A block of 128 KiB plus a 3-byte block header: 131072 + 3. The output sizes below have no
  // header to hold.
  EXPECT_EQ(ZSTD_legacy4_recommendedDInSize(), 131075u);
  EXPECT_EQ(ZSTD_legacy5_recommendedDInSize(), 131075u);
  EXPECT_EQ(ZSTD_legacy4_recommendedDOutSize(), 131072u);
  EXPECT_EQ(ZSTD_legacy5_recommendedDOutSize(), 131072u);
}

TEST(LegacyEscapeBuffered, Format4OneBytePerCall) {
  // The frame takes 5 + 3 + 3 + 3 = 14 bytes. The closing 0xC0, 0, 0 is a block header of type 3,
  // which ends a frame.
  const Bytes f = cat(cat(header(4, 0x00), rawBlock({'a', 'b', 'c'})), {0xC0, 0, 0});
  std::vector<size_t> hints;
  const auto d = legacy_test::buffered(4, f, legacy_test::fixed(1), legacy_test::fixed(1), {}, &hints);
  ASSERT_TRUE(d.ok()) << ERR_getErrorName(d.result);
  EXPECT_EQ(d.out, Bytes({'a', 'b', 'c'}));
  // Header bytes still needed, then the next block header.
  EXPECT_EQ(std::vector<size_t>(hints.begin(), hints.begin() + 5), std::vector<size_t>({4, 3, 2, 1, 3}));
  EXPECT_EQ(hints.back(), 0u);
  // Done: a further step without init is refused, as before any init.
  ZSTD_legacy4_BufferedDCtx* ctx = ZSTD_legacy4_createBufferedDCtx();
  uint8_t o[1];
  EXPECT_EQ(ERR_getErrorCode(step4(ctx, o, 1, f.data(), 1).result), ZSTD_error_init_missing);
  ASSERT_EQ(ZSTD_legacy4_initBufferedDCtx(ctx), 0u);
  Bytes out(3);
  const Step whole = step4(ctx, out.data(), out.size(), f.data(), f.size());
  EXPECT_EQ(whole.result, 0u);
  EXPECT_EQ(whole.consumed, f.size());
  EXPECT_EQ(out, Bytes({'a', 'b', 'c'}));
  EXPECT_EQ(ERR_getErrorCode(step4(ctx, o, 1, f.data(), 1).result), ZSTD_error_init_missing);
  ZSTD_legacy4_freeBufferedDCtx(ctx);
}

TEST(LegacyEscapeBuffered, HintWhileGatheringABlock) {
  const Bytes text = legacy_test::textFile(1000);
  for (unsigned format : {4u, 5u}) {
    const Bytes f = cat(cat(header(format, 0x00), rawBlock(text)), {0xC0, 0, 0});
    std::vector<size_t> hints;
    const auto d = legacy_test::buffered(format, f, legacy_test::fixed(200), legacy_test::fixed(4096), {}, &hints);
    EXPECT_EQ(d.out, text);
    // 200 bytes: header, block header and 192 payload bytes; then 392, 592.
    ASSERT_GE(hints.size(), 3u);
    // 1003 is the payload of 1000 bytes plus the 3-byte header of the next block, which the hint
    // already asks for. With 192 payload bytes in, 811 are still wanted.
    EXPECT_EQ(std::vector<size_t>(hints.begin(), hints.begin() + 3),
              std::vector<size_t>({1003 - 192, 1003 - 392, 1003 - 592}));
  }
  // Exactly 400 of the 1000 payload bytes gathered.
  const Bytes f = cat(cat(header(4, 0x00), rawBlock(text)), {0xC0, 0, 0});
  ZSTD_legacy4_BufferedDCtx* ctx = ZSTD_legacy4_createBufferedDCtx();
  ZSTD_legacy4_initBufferedDCtx(ctx);
  Bytes out(2000);
  // The first 8 bytes are the two headers, so 600 payload bytes and the next 3-byte block header
  // are outstanding: 603.
  EXPECT_EQ(step4(ctx, out.data(), out.size(), f.data(), 8 + 400).result, 603u);
  ZSTD_legacy4_freeBufferedDCtx(ctx);
}

TEST(LegacyEscapeBuffered, EmptyOutputRangeStopsAtTheFirstBlock) {
  const Bytes f = cat(cat(cat(header(4, 0x00), rawBlock({'a', 'b'})), rawBlock({'c'})), {0xC0, 0, 0});
  ZSTD_legacy4_BufferedDCtx* ctx = ZSTD_legacy4_createBufferedDCtx();
  ZSTD_legacy4_initBufferedDCtx(ctx);
  // With no room for output the decoder still takes in the first block, but it cannot go on to the
  // second before those two bytes have been handed out.
  const Step s = step4(ctx, nullptr, 0, f.data(), f.size());
  EXPECT_EQ(s.result, 3u);
  EXPECT_EQ(s.consumed, 10u);  // header, first block header and payload
  EXPECT_EQ(s.written, 0u);
  ZSTD_legacy4_freeBufferedDCtx(ctx);
}

TEST(LegacyEscapeBuffered, EmptyBlockEndsTheFrame) {
  for (unsigned format : {4u, 5u}) {
    // After "hi" come an empty raw block, a raw block holding '!' and the end header. The '!' must
    // not reach the output.
    const Bytes f = cat(cat(header(format, 0x00), rawBlock({'h', 'i'})), {0x40, 0, 0, 0x40, 0, 1, '!', 0xC0, 0, 0});
    const auto d = legacy_test::buffered(format, f, legacy_test::fixed(f.size()), legacy_test::fixed(64));
    // Everything after the empty block's header is left unread.
    EXPECT_EQ(d.code(), ZSTD_error_srcSize_wrong);
    ZSTD_legacy4_BufferedDCtx* ctx = ZSTD_legacy4_createBufferedDCtx();
    ZSTD_legacy4_initBufferedDCtx(ctx);
    Bytes out(8);
    Bytes f4 = f;
    // The steps below use the format 4 decoder in both rounds, so the first magic byte is set to
    // 0x24. The raw blocks are laid out alike in the two formats.
    f4[0] = 0x24;
    const Step s = step4(ctx, out.data(), out.size(), f4.data(), f4.size());
    EXPECT_EQ(s.result, 0u);
    EXPECT_EQ(s.consumed, 5u + 5 + 3);
    EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<long>(s.written)), "hi");
    ZSTD_legacy4_freeBufferedDCtx(ctx);
  }
}

TEST(LegacyEscapeBuffered, Format4StreamsReachIntoTheirDictionary) {
  const Bytes all = legacy_test::textFile(40000);
  const Bytes dict(all.begin(), all.begin() + 1000);
  // The data goes on where the dictionary's text stops, so matches into it are likely. Its 39000
  // bytes stay below the default window of 2^17, so the parse may use the dictionary up to the
  // last block.
  const Bytes data(all.begin() + 1000, all.begin() + 40000);
  legacy_writer::Options o;
  o.format = 4;
  o.blockSizes = {5000};
  legacy_writer::Dictionary d;
  d.content = dict;
  const Bytes f = legacy_writer::FrameWriter(o, &d).write(data);
  for (const auto& piece : {legacy_test::fixed(1), legacy_test::randomSizes(5, 3000)}) {
    const auto streamed = legacy_test::buffered(4, f, piece, piece, dict);
    ASSERT_TRUE(streamed.ok()) << ERR_getErrorName(streamed.result);
    EXPECT_EQ(streamed.out, data);
  }
  EXPECT_EQ(legacy_test::stepwise(4, f, data.size(), dict).out, data);
  // One-shot decoding of this format takes no dictionary.
  EXPECT_EQ(legacy_test::oneShot(4, f, data.size()).code(), ZSTD_error_corruption_detected);
}

TEST(LegacyEscapeBuffered, Format5DamagedDictionaryStartsWithout) {
  const Bytes data = legacy_test::textFile(30000);
  const Bytes f = legacy_writer::FrameWriter(legacy_writer::Options{5, 16}, nullptr).write(data);
  const uint32_t reps[3] = {1, 1, 1};
  // Format 5 dictionaries store neither an ID nor repeat offsets, so the 0 and reps passed here
  // leave no trace in the bytes.
  Bytes damaged = legacy_writer::makeDictionary(5, legacy_test::binaryFile(5000), 0, reps).bytes;
  // Byte 4 is the first one after the magic number, where the Huffman description begins in this
  // format.
  damaged[4] = 0x7F;
  ZSTD_legacy5_BufferedDCtx* ctx = ZSTD_legacy5_createBufferedDCtx();
  EXPECT_EQ(ERR_getErrorCode(ZSTD_legacy5_initBufferedDCtx(ctx, damaged.data(), damaged.size())),
            ZSTD_error_dictionary_corrupted);
  Bytes out(data.size());
  size_t dstCapacity = out.size(), srcSize = f.size();
  // The failed init must still leave a context that can decode a frame written without a
  // dictionary.
  EXPECT_EQ(ZSTD_legacy5_decompressBuffered(ctx, out.data(), &dstCapacity, f.data(), &srcSize), 0u);
  EXPECT_EQ(out, data);
  ZSTD_legacy5_freeBufferedDCtx(ctx);
}

TEST(LegacyEscapeBuffered, MatchesBelowThePreviousSegmentReadTheWholeWindow) {
  // The frame builder reads its data up to byte 75636, so 80000 bytes are enough.
  const Bytes data = legacy_test::binaryFile(80000);
  const Bytes expected = legacy_writer::farMatchContent(data);
  for (unsigned format : {4u, 5u}) {
    const Bytes f = legacy_writer::farMatchFrame(format, data);
    const auto one = legacy_test::oneShot(format, f, expected.size());
    ASSERT_TRUE(one.ok()) << format << " " << ERR_getErrorName(one.result);
    EXPECT_EQ(one.out, expected);
    // A piece of 65536 + 8 bytes brings the frame header, the first block header and the whole
    // first block in one call. The one-byte pieces make the far match cross many calls instead.
    for (const auto& piece : {legacy_test::fixed(1), legacy_test::fixed(65536 + 8),
                              legacy_test::randomSizes(9, 40000)}) {
      const auto streamed = legacy_test::buffered(format, f, piece, piece);
      ASSERT_TRUE(streamed.ok()) << format << " " << ERR_getErrorName(streamed.result);
      EXPECT_EQ(streamed.out, expected) << format;
    }
  }
}

}  // namespace
