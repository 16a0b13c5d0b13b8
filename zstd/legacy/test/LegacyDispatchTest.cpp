// The dispatch of older frames from the current decoder: recognition by
// magic, the size queries, one-shot decoding and ZSTD_decompressStream over
// inputs that mix every older format with current and skippable frames,
// the switch between older stream decoders, dictionaries, and the errors
// where the dispatch meets an unknown version or a context in caller memory.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "zstd/decompress/DecompressionContext.h"
#include "zstd/legacy/LegacyDispatch.h"
#include "zstd/legacy/test/LegacyFrameWriter.h"
#include "zstd/legacy/test/LegacyTestSupport.h"
#include "zstd/zstd.h"

namespace {

using legacy_test::Bytes;
using legacy_writer::Options;

// Takes the first argument by value and appends to that copy, so the caller's bytes stay as they
// were.
Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Writes one frame with blocks of 20000 bytes. Only format 7 gets a checksum and only format 6 a
// content size, in the eight-byte form (code 3); the size queries below depend on that difference.
Bytes olderFrame(unsigned format, const Bytes& data, unsigned windowLog = 17) {
  Options o;
  o.format = format;
  o.windowLog = windowLog;
  o.blockSizes = {20000};
  o.checksum = format == 7;
  o.contentSizeCode = format == 6 ? 3 : 0;
  return legacy_writer::FrameWriter(o, nullptr).write(data);
}

Bytes currentFrame(const Bytes& data) {
  // With ZSTD_compressBound as capacity the compression cannot run out of room, and the buffer is
  // then cut to the real size.
  Bytes out(ZSTD_compressBound(data.size()));
  const size_t n = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
  EXPECT_FALSE(ZSTD_isError(n)) << ZSTD_getErrorName(n);
  out.resize(n);
  return out;
}

Bytes skippableFrame(const std::string& userData) {
  // The length goes into the lowest of its four bytes only, so userData must stay below 256 bytes.
  Bytes f = {0x52, 0x2A, 0x4D, 0x18, static_cast<uint8_t>(userData.size()), 0, 0, 0};
  return cat(f, Bytes(userData.begin(), userData.end()));
}

// Streams src through zds, the whole remaining input offered each call and
// the output in pieces of outPiece bytes; the output, or an error.
legacy_test::Decoded stream(ZSTD_DStream* zds, const Bytes& src, size_t outPiece) {
  // The two middle sizes are the first input piece and the later ones; both are set to the whole
  // input here.
  return legacy_test::streamInPieces(zds, src, src.size(), src.size(), outPiece);
}

TEST(LegacyDispatch, RecognitionByMagic) {
  // Three bytes are one short of a magic, so neither query may name a format, although these three
  // match format 4.
  const Bytes three = {0x24, 0xB5, 0x2F};
  EXPECT_EQ(ZSTD_isFrame(three.data(), three.size()), 0u);
  EXPECT_EQ(ZSTD_legacyVersion(three.data(), three.size()), 0u);
  for (uint8_t low = 0x20; low <= 0x28; ++low) {
    // The version is the low byte less 0x20, so 0x24 to 0x27 give 4 to 7. 0x28 is the current
    // format: a frame, but with legacy version 0. The rest of the range is unknown to both
    // queries.
    const Bytes magic = {low, 0xB5, 0x2F, 0xFD};
    const bool older = low >= 0x24 && low <= 0x27;
    EXPECT_EQ(ZSTD_legacyVersion(magic.data(), 4), older ? low - 0x20u : 0u) << int(low);
    EXPECT_EQ(ZSTD_isFrame(magic.data(), 4), older || low == 0x28 ? 1u : 0u) << int(low);
  }
  // 0xFD2FB523 is no frame at all.
  const Bytes three23 = {0x23, 0xB5, 0x2F, 0xFD, 0x00, 0x40, 0, 3, 0x61, 0x62, 0x63, 0xC0, 0, 0, 0, 0};
  Bytes out(16);
  EXPECT_EQ(ZSTD_getErrorCode(ZSTD_decompress(out.data(), out.size(), three23.data(), three23.size())),
            ZSTD_error_prefix_unknown);
}

TEST(LegacyDispatch, ContentSizes) {
  const Bytes data = legacy_test::textFile(3000);
  EXPECT_EQ(ZSTD_getFrameContentSize(olderFrame(4, data).data(), olderFrame(4, data).size()),
            ZSTD_CONTENTSIZE_UNKNOWN);
  const Bytes f5 = olderFrame(5, data);
  EXPECT_EQ(ZSTD_getFrameContentSize(f5.data(), f5.size()), ZSTD_CONTENTSIZE_UNKNOWN);
  // Just the header is enough for the query. In format 6, descriptor 0x40 means a one-byte content
  // size, here 0x20 = 32, and 0x00 means none, which has to come back as unknown and not as a size
  // of 0.
  const Bytes f6 = {0x26, 0xB5, 0x2F, 0xFD, 0x40, 0x20};
  EXPECT_EQ(ZSTD_getFrameContentSize(f6.data(), f6.size()), 32u);
  const Bytes f6none = {0x26, 0xB5, 0x2F, 0xFD, 0x00};
  EXPECT_EQ(ZSTD_getFrameContentSize(f6none.data(), f6none.size()), ZSTD_CONTENTSIZE_UNKNOWN);
  const Bytes f7 = olderFrame(7, data);
  EXPECT_EQ(ZSTD_getFrameContentSize(f7.data(), f7.size()), ZSTD_CONTENTSIZE_UNKNOWN);
  const Bytes f6sized = olderFrame(6, data);
  EXPECT_EQ(ZSTD_getFrameContentSize(f6sized.data(), f6sized.size()), data.size());
}

TEST(LegacyDispatch, MixedInputsOneShotAndStreamed) {
  const Bytes text = legacy_test::textFile(200000);
  const Bytes bin = legacy_test::binaryFile(100000);
  std::vector<Bytes> parts = {Bytes(text.begin(), text.begin() + 50000),
                              Bytes(bin.begin(), bin.begin() + 40000),
                              Bytes(text.begin() + 50000, text.begin() + 110000),
                              Bytes(bin.begin() + 40000, bin.begin() + 100000),
                              Bytes(text.begin() + 110000, text.begin() + 200000),
                              Bytes(text.begin() + 1000, text.begin() + 9000)};
  // The order changes the decoder at each frame and ends with format 4 again, so one stream must
  // go back to a format it has left. The last frame also has a smaller window, 2^13, still above
  // its 8000 bytes.
  const std::vector<Bytes> frames = {olderFrame(4, parts[0]), currentFrame(parts[1]),
                                     olderFrame(5, parts[2]), olderFrame(6, parts[3]),
                                     olderFrame(7, parts[4]), olderFrame(4, parts[5], 13)};
  Bytes input, expected;
  for (size_t i = 0; i < frames.size(); ++i) {
    input = cat(input, frames[i]);
    // The skippable frame adds to the input but not to the expected output.
    if (i == 2) input = cat(input, skippableFrame("between the frames"));
    expected = cat(expected, parts[i]);
  }
  // Size queries, frame by frame.
  size_t pos = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    // The query gets the whole remaining input and must stop at the end of the first frame. The
    // sizes add up only if the skippable frame is stepped over separately.
    EXPECT_EQ(ZSTD_findFrameCompressedSize(input.data() + pos, input.size() - pos), frames[i].size()) << i;
    pos += frames[i].size();
    if (i == 2) pos += skippableFrame("between the frames").size();
  }
  // One frame without a stated size makes the total unknown, and the frames of formats 4, 5 and 7
  // have none. The bound can still be computed from the blocks, but it is only an upper limit.
  EXPECT_EQ(ZSTD_findDecompressedSize(input.data(), input.size()), ZSTD_CONTENTSIZE_UNKNOWN);
  const unsigned long long bound = ZSTD_decompressBound(input.data(), input.size());
  EXPECT_GE(bound, expected.size());
  EXPECT_NE(bound, ZSTD_CONTENTSIZE_ERROR);
  // One shot.
  Bytes out(expected.size());
  EXPECT_EQ(ZSTD_decompress(out.data(), out.size(), input.data(), input.size()), expected.size());
  EXPECT_EQ(out, expected);
  // One byte too few is noticed only in the last frame, after the frames before it have been
  // written to out.
  EXPECT_EQ(ZSTD_getErrorCode(ZSTD_decompress(out.data(), out.size() - 1, input.data(), input.size())),
            ZSTD_error_dstSize_tooSmall);
  // Streamed, the output in pieces of 1 and of 4097 bytes.
  ZSTD_DStream* zds = ZSTD_createDStream();
  for (size_t piece : {size_t{1}, size_t{4097}}) {
    ZSTD_initDStream(zds);
    const auto d = stream(zds, input, piece);
    ASSERT_TRUE(d.ok()) << ZSTD_getErrorName(d.result);
    EXPECT_EQ(d.out, expected);
  }
  ZSTD_freeDStream(zds);
}

TEST(LegacyDispatch, FarMatchesDecodeAlikeOneShotAndStreamed) {
  const Bytes data = legacy_test::binaryFile(80000);
  // The expected bytes come from the data alone, without a format, so both formats must decode to
  // the same content, in one shot and through the stream.
  const Bytes expected = legacy_writer::farMatchContent(data);
  ZSTD_DStream* zds = ZSTD_createDStream();
  for (unsigned format : {4u, 5u}) {
    const Bytes f = legacy_writer::farMatchFrame(format, data);
    Bytes out(expected.size());
    EXPECT_EQ(ZSTD_decompress(out.data(), out.size(), f.data(), f.size()), expected.size());
    EXPECT_EQ(out, expected);
    for (size_t piece : {size_t{1}, size_t{5000}}) {
      // The same stream object serves both formats and both piece sizes, so each pass starts with
      // an init.
      ZSTD_initDStream(zds);
      EXPECT_EQ(stream(zds, f, piece).out, expected) << format << " " << piece;
    }
  }
  ZSTD_freeDStream(zds);
}

TEST(LegacyDispatch, StreamDecoderIsSwitchedAndReused) {
  const Bytes data = legacy_test::textFile(30000);
  ZSTD_DStream* zds = ZSTD_createDStream();
  ZSTD_initDStream(zds);
  ASSERT_EQ(stream(zds, olderFrame(5, data), 1000).out, data);
  // After the frame the active version is back at 0, while the format 5 decoder and its number
  // stay behind for a later frame. No init is needed before the next frame.
  EXPECT_EQ(zds->previousLegacyVersion, 5u);
  ASSERT_NE(zds->legacyContext, nullptr);
  EXPECT_EQ(zds->legacyVersion, 0u);
  ASSERT_EQ(stream(zds, olderFrame(6, data), 1000).out, data);
  EXPECT_EQ(zds->previousLegacyVersion, 6u);
  // Format 6 has replaced the format 5 decoder. The pointer is kept to show that a second frame of
  // the same version reuses the decoder instead of creating another.
  const void* const format6Decoder = zds->legacyContext;
  ASSERT_EQ(stream(zds, olderFrame(6, data), 1000).out, data);
  EXPECT_EQ(zds->legacyContext, format6Decoder);
  // A current frame in between keeps the older decoder for later.
  ASSERT_EQ(stream(zds, currentFrame(data), 1000).out, data);
  EXPECT_EQ(zds->legacyContext, format6Decoder);
  // The change of version now goes downwards, from 6 to 4, after a current frame in between.
  ASSERT_EQ(stream(zds, olderFrame(4, data), 1000).out, data);
  EXPECT_EQ(zds->previousLegacyVersion, 4u);
  ZSTD_freeDStream(zds);
}

TEST(LegacyDispatch, DictionariesOfFormats4And5OneShotAndStreamed) {
  const Bytes all = legacy_test::textFile(50000);
  // The first 1000 bytes of the text are the dictionary and the rest is the data, so early matches
  // point into the dictionary.
  const Bytes dict(all.begin(), all.begin() + 1000);
  const Bytes data(all.begin() + 1000, all.end());
  Options o;
  o.format = 4;
  o.blockSizes = {8000};
  legacy_writer::Dictionary d;
  d.content = dict;
  const Bytes f = legacy_writer::FrameWriter(o, &d).write(data);
  ZSTD_DCtx* dctx = ZSTD_createDCtx();
  Bytes out(data.size());
  EXPECT_EQ(ZSTD_decompress_usingDict(dctx, out.data(), out.size(), f.data(), f.size(), dict.data(),
                                      dict.size()),
            data.size());
  EXPECT_EQ(out, data);
  // A ZSTD_DStream is a ZSTD_DCtx, so the context just used for one-shot decoding can go on as a
  // stream. The init call sets the dictionary for the stream.
  ZSTD_initDStream_usingDict(dctx, dict.data(), dict.size());
  EXPECT_EQ(stream(dctx, f, 333).out, data);
  // Without the dictionary it reaches before the start of the output.
  EXPECT_EQ(ZSTD_getErrorCode(ZSTD_decompress(out.data(), out.size(), f.data(), f.size())),
            ZSTD_error_corruption_detected);
  // A plain init drops the dictionary set before, so the same frame now fails in the stream too.
  ZSTD_initDStream(dctx);
  EXPECT_EQ(ZSTD_getErrorCode(stream(dctx, f, 333).result), ZSTD_error_corruption_detected);
  // Format 5 as well.
  o.format = 5;
  // The options and the dictionary are taken over unchanged except for the format number.
  const Bytes f5 = legacy_writer::FrameWriter(o, &d).write(data);
  EXPECT_EQ(ZSTD_decompress_usingDict(dctx, out.data(), out.size(), f5.data(), f5.size(), dict.data(),
                                      dict.size()),
            data.size());
  EXPECT_EQ(out, data);
  ZSTD_initDStream_usingDict(dctx, dict.data(), dict.size());
  EXPECT_EQ(stream(dctx, f5, 333).out, data);
  ZSTD_freeDCtx(dctx);
}

TEST(LegacyDispatch, OlderFramesAreRecognisedWhereverTheInputIsSplit) {
  const Bytes data = legacy_test::textFile(5000);
  const Bytes current = currentFrame(data);
  const Bytes expected = cat(cat(data, data), data);
  ZSTD_DStream* zds = ZSTD_createDStream();
  for (unsigned format : {4u, 5u, 6u, 7u}) {
    const Bytes older = olderFrame(format, data);
    // The current frame in front means that an older magic is met in the middle of a stream. The
    // second older frame checks recognition right after an older frame has ended.
    const Bytes input = cat(cat(current, older), older);
    ZSTD_initDStream(zds);
    auto d = legacy_test::streamInPieces(zds, input, 1, 1);
    ASSERT_TRUE(d.ok()) << format << " " << ZSTD_getErrorName(d.result);
    EXPECT_EQ(d.out, expected) << format;
    // The first older frame's opening bytes split across two calls.
    for (size_t cut = 1; cut <= 6; ++cut) {
      ZSTD_initDStream(zds);
      d = legacy_test::streamInPieces(zds, input, current.size() + cut, input.size());
      ASSERT_TRUE(d.ok()) << format << " " << cut << " " << ZSTD_getErrorName(d.result);
      EXPECT_EQ(d.out, expected) << format << " " << cut;
    }
  }
  ZSTD_freeDStream(zds);
}

TEST(LegacyDispatch, ContextsInCallerMemoryAreRefused) {
  const Bytes data = legacy_test::textFile(2000);
  // The context lives inside this vector, so it is not freed by itself and must not outlive it.
  // The extra megabyte leaves ample room for its creation.
  std::vector<uint8_t> workspace(ZSTD_estimateDCtxSize() + (1 << 20));
  ZSTD_DCtx* dctx = ZSTD_initStaticDCtx(workspace.data(), workspace.size());
  ASSERT_NE(dctx, nullptr);
  Bytes out(data.size());
  for (unsigned format : {4u, 5u, 6u, 7u}) {
    const Bytes f = olderFrame(format, data);
    // Older decoders need memory of their own, which a context in caller memory may not allocate.
    // One-shot and streamed decoding report this with the same code.
    EXPECT_EQ(ZSTD_getErrorCode(ZSTD_decompressDCtx(dctx, out.data(), out.size(), f.data(), f.size())),
              ZSTD_error_memory_allocation);
    // Starts the stream afresh after the failed one-shot call, and after the stream error of the
    // previous format.
    ZSTD_initDStream(dctx);
    EXPECT_EQ(stream(dctx, f, 100).code(), ZSTD_error_memory_allocation);
  }
}

TEST(LegacyDispatch, ErrorsOfTheDispatch) {
  Bytes out(16);
  ZSTD_inBuffer in = {out.data(), 0, 0};
  ZSTD_outBuffer o = {out.data(), out.size(), 0};
  // The context is null on purpose: versions 3 and 8, just outside the range 4 to 7, must be
  // turned down before it is used.
  EXPECT_EQ(ZSTD_getErrorCode(ZSTD_decompressLegacyStream(nullptr, 3, &o, &in)), ZSTD_error_version_unsupported);
  EXPECT_EQ(ZSTD_getErrorCode(ZSTD_decompressLegacyStream(nullptr, 8, &o, &in)), ZSTD_error_version_unsupported);
  const Bytes current = {0x28, 0xB5, 0x2F, 0xFD, 0, 0, 0, 0};
  // The legacy entry points do not take the current format, even though its magic is valid
  // elsewhere. Three bytes, too few for a magic, get the same code.
  EXPECT_EQ(ZSTD_getErrorCode(ZSTD_legacyDecompressFrame(out.data(), out.size(), current.data(), current.size(), nullptr, 0)),
            ZSTD_error_prefix_unknown);
  EXPECT_EQ(ZSTD_getErrorCode(ZSTD_legacyDecompressFrame(out.data(), out.size(), current.data(), 3, nullptr, 0)),
            ZSTD_error_prefix_unknown);
  EXPECT_EQ(ZSTD_getErrorCode(ZSTD_legacyFrameSizeInfo(current.data(), current.size()).compressedSize),
            ZSTD_error_prefix_unknown);
  const Bytes f = olderFrame(4, legacy_test::textFile(3000));
  // With the last byte missing the scan runs out of input. The result then carries an error code
  // as its size and the error value as its bound, and the public queries below must pass both on.
  const ZSTD_legacyFrameSize cut = ZSTD_legacyFrameSizeInfo(f.data(), f.size() - 1);
  EXPECT_EQ(ZSTD_getErrorCode(cut.compressedSize), ZSTD_error_srcSize_wrong);
  EXPECT_EQ(cut.decompressedBound, ZSTD_CONTENTSIZE_ERROR);
  EXPECT_EQ(ZSTD_getErrorCode(ZSTD_findFrameCompressedSize(f.data(), f.size() - 1)), ZSTD_error_srcSize_wrong);
  EXPECT_EQ(ZSTD_decompressBound(f.data(), f.size() - 1), ZSTD_CONTENTSIZE_ERROR);
  // Windows above the stream's limit are refused before allocating.
  const Bytes big = olderFrame(4, legacy_test::textFile(3000), 26);
  ZSTD_DStream* zds = ZSTD_createDStream();
  ZSTD_DCtx_setParameter(zds, ZSTD_d_windowLogMax, 20);
  EXPECT_EQ(stream(zds, big, 100).code(), ZSTD_error_frameParameter_windowTooLarge);
  ZSTD_freeDStream(zds);
}

}  // namespace
