#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "zstd/common/test/CountingAllocator.h"
#include "zstd/decompress/DecompressionContext.h"
#include "zstd/decompress/StreamingDecompression.h"
#include "zstd/decompress/test/DictionaryTestCases.h"
#include "zstd/decompress/test/StreamingTestFrames.h"
#include "zstd/zstd.h"

namespace {

using stream_test::Bytes;

struct DCtxDeleter {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};
using DCtxPtr = std::unique_ptr<ZSTD_DCtx, DCtxDeleter>;

ZSTD_ErrorCode codeOf(size_t r) { return ZSTD_getErrorCode(r); }

// How the caller hands out input and output room on each call.
enum class Pieces { kOneByte, kRandomSmall, kWhole };

struct StreamResult {
  Bytes output;
  size_t lastResult = 0;
  size_t frameEnds = 0;  // calls that returned 0
};

// Streams `src` through zds, growing the input and output windows by the
// given piece sizes, until the input is consumed and a call returns 0, an
// error occurs, or the calls stop making progress.
StreamResult stream(ZSTD_DCtx* zds, const Bytes& src, size_t outCapacity, Pieces pieces,
                    uint32_t seed = 1) {
  std::mt19937 rng(seed);
  auto piece = [&]() -> size_t {
    switch (pieces) {
      case Pieces::kOneByte:
        return 1;
      case Pieces::kRandomSmall:
        return 1 + rng() % 9;
      case Pieces::kWhole:
        break;
    }
    return SIZE_MAX / 2;
  };
  StreamResult res;
  res.output.resize(outCapacity);
  ZSTD_inBuffer in = {src.data(), 0, 0};
  ZSTD_outBuffer out = {res.output.data(), 0, 0};
  for (int calls = 0; calls < 1000000; ++calls) {
    in.size = std::min(src.size(), in.pos + piece());
    out.size = std::min(outCapacity, out.pos + piece());
    const size_t r = ZSTD_decompressStream(zds, &out, &in);
    res.lastResult = r;
    if (ZSTD_isError(r)) break;
    if (r == 0) ++res.frameEnds;
    if (r == 0 && in.pos == src.size()) break;
    if (in.pos == src.size() && out.pos == outCapacity && r != 0 && calls > 100000) break;
  }
  res.output.resize(out.pos);
  return res;
}

TEST(StreamingTest, HandCheckedFramesInAnyPieces) {
  for (const auto& frame : stream_test::handCheckedFrames()) {
    for (Pieces pieces : {Pieces::kOneByte, Pieces::kRandomSmall, Pieces::kWhole}) {
      SCOPED_TRACE(frame.name);
      SCOPED_TRACE(static_cast<int>(pieces));
      DCtxPtr zds(ZSTD_createDStream());
      const StreamResult r = stream(zds.get(), frame.bytes, 64, pieces);
      EXPECT_EQ(r.lastResult, 0u) << ZSTD_getErrorName(r.lastResult);
      EXPECT_EQ(r.output, frame.content);
    }
  }
  // All of them back to back in one stream, twice, ending after each frame.
  Bytes all;
  Bytes content;
  size_t frames = 0;
  for (int i = 0; i < 2; ++i) {
    for (const auto& frame : stream_test::handCheckedFrames()) {
      stream_test::append(&all, frame.bytes);
      stream_test::append(&content, frame.content);
      ++frames;
    }
  }
  for (Pieces pieces : {Pieces::kOneByte, Pieces::kRandomSmall, Pieces::kWhole}) {
    DCtxPtr zds(ZSTD_createDStream());
    const StreamResult r = stream(zds.get(), all, 256, pieces, 7);
    EXPECT_EQ(r.lastResult, 0u);
    EXPECT_EQ(r.frameEnds, frames);
    EXPECT_EQ(r.output, content);
  }
  // The frame whose block exceeds its block maximum is refused in every form.
  for (Pieces pieces : {Pieces::kOneByte, Pieces::kRandomSmall, Pieces::kWhole}) {
    DCtxPtr zds(ZSTD_createDStream());
    const StreamResult r = stream(zds.get(), stream_test::oversizedBlockFrame(), 64, pieces);
    EXPECT_EQ(codeOf(r.lastResult), ZSTD_error_corruption_detected);
  }
}

TEST(StreamingTest, OneByteHintsAndCompletion) {
  // Frame 4: header (6 bytes), block header, 9 bytes of block content.
  const auto frames = stream_test::handCheckedFrames();
  const Bytes& f = frames[3].bytes;
  DCtxPtr zds(ZSTD_createDStream());
  Bytes out(16);
  ZSTD_inBuffer in = {f.data(), 0, 0};
  ZSTD_outBuffer o = {out.data(), out.size(), 0};
  std::vector<size_t> hints;
  for (size_t i = 0; i < f.size(); ++i) {
    in.size = i + 1;
    const size_t r = ZSTD_decompressStream(zds.get(), &o, &in);
    ASSERT_FALSE(ZSTD_isError(r));
    hints.push_back(r);
  }
  // Header hints ask for header + block header; then the block and the
  // end of the frame.
  EXPECT_EQ(hints[0], 6u - 1 + 3);
  EXPECT_EQ(hints[4], 6u - 5 + 3);
  EXPECT_EQ(hints.back(), 0u);
  EXPECT_EQ(hints[hints.size() - 2], 1u);  // one byte of the block still missing
  EXPECT_EQ(in.pos, f.size());
  EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(o.pos)), frames[3].content);
  EXPECT_EQ(ZSTD_initDStream(zds.get()), 5u);
  EXPECT_EQ(ZSTD_DStreamInSize(), 131075u);
  EXPECT_EQ(ZSTD_DStreamOutSize(), 131072u);
}

TEST(StreamingTest, FramesWithoutMagicNumber) {
  // Frames 1 and 5 without their magic numbers, back to back.
  const auto frames = stream_test::handCheckedFrames();
  Bytes all(frames[0].bytes.begin() + 4, frames[0].bytes.end());
  all.insert(all.end(), frames[4].bytes.begin() + 4, frames[4].bytes.end());
  Bytes content = frames[0].content;
  stream_test::append(&content, frames[4].content);
  for (Pieces pieces : {Pieces::kOneByte, Pieces::kRandomSmall, Pieces::kWhole}) {
    DCtxPtr zds(ZSTD_createDStream());
    ASSERT_EQ(ZSTD_DCtx_setFormat(zds.get(), ZSTD_f_zstd1_magicless), 0u);
    EXPECT_EQ(ZSTD_resetDStream(zds.get()), 1u);
    const StreamResult r = stream(zds.get(), all, 64, pieces);
    EXPECT_EQ(r.lastResult, 0u) << ZSTD_getErrorName(r.lastResult);
    EXPECT_EQ(r.frameEnds, 2u);
    EXPECT_EQ(r.output, content);
  }
}

TEST(StreamingTest, WholeFrameWithRoomBypassesStreamBuffers) {
  const stream_test::RawCase c;
  const Bytes frame = stream_test::compressedFrame(
      {.singleSegment = true, .contentSize = c.content.size()}, {}, c.content, 1 << 17, 1 << 16);
  DCtxPtr zds(ZSTD_createDStream());
  Bytes out(c.content.size());
  ZSTD_inBuffer in = {frame.data(), frame.size(), 0};
  ZSTD_outBuffer o = {out.data(), out.size(), 0};
  EXPECT_EQ(ZSTD_decompressStream(zds.get(), &o, &in), 0u);
  EXPECT_EQ(in.pos, frame.size());
  EXPECT_EQ(out, c.content);
  EXPECT_EQ(zds->inBuffSize, 0u);
  EXPECT_EQ(zds->outBuffSize, 0u);
}

TEST(StreamingTest, FullOutputHoldsBackTheLastInputByte) {
  const auto frames = stream_test::handCheckedFrames();
  const Bytes& f = frames[1].bytes;  // 10 x 'A' from a run-length block
  DCtxPtr zds(ZSTD_createDStream());
  Bytes out(10);
  ZSTD_inBuffer in = {f.data(), f.size(), 0};
  ZSTD_outBuffer o = {out.data(), 4, 0};
  EXPECT_EQ(ZSTD_decompressStream(zds.get(), &o, &in), 1u);
  EXPECT_EQ(o.pos, 4u);
  EXPECT_EQ(in.pos, f.size() - 1);
  o.size = 10;
  EXPECT_EQ(ZSTD_decompressStream(zds.get(), &o, &in), 0u);
  EXPECT_EQ(in.pos, f.size());
  EXPECT_EQ(out, frames[1].content);

  // With pending output and no room, the sixteenth call fails.
  ASSERT_EQ(ZSTD_resetDStream(zds.get()), 5u);
  in = {f.data(), f.size(), 0};
  o = {out.data(), 4, 0};
  ASSERT_EQ(ZSTD_decompressStream(zds.get(), &o, &in), 1u);
  for (int call = 1; call < 16; ++call) ASSERT_EQ(ZSTD_decompressStream(zds.get(), &o, &in), 1u);
  EXPECT_EQ(codeOf(ZSTD_decompressStream(zds.get(), &o, &in)), ZSTD_error_dstSize_tooSmall);
  // Positions beyond their sizes.
  ZSTD_inBuffer badIn = {f.data(), 2, 3};
  EXPECT_EQ(codeOf(ZSTD_decompressStream(zds.get(), &o, &badIn)), ZSTD_error_srcSize_wrong);
  ZSTD_outBuffer badOut = {out.data(), 2, 3};
  EXPECT_EQ(codeOf(ZSTD_decompressStream(zds.get(), &badOut, &in)), ZSTD_error_dstSize_tooSmall);
}

// A frame of real text in compressed blocks of 960 bytes with offsets
// reaching nearly across its 1 KiB window: streamed, the output buffer holds a window and a
// block and wraps many times.
TEST(StreamingTest, WindowSizedBufferWrapsAndKeepsHistory) {
  const Bytes text = stream_test::textFixture(0, 24000);
  for (bool declared : {false, true}) {
    SCOPED_TRACE(declared);
    stream_test::HeaderFields h{.singleSegment = false, .windowDescriptor = 0x00, .checksum = true};
    if (declared) h.contentSize = text.size();
    const Bytes frame = stream_test::compressedFrame(h, {}, text, 960, 1000);
    {
      DCtxPtr dctx(ZSTD_createDCtx());
      Bytes out(text.size());
      ASSERT_EQ(ZSTD_decompressDCtx(dctx.get(), out.data(), out.size(), frame.data(), frame.size()),
                text.size());
      ASSERT_EQ(out, text);
    }
    for (Pieces pieces : {Pieces::kOneByte, Pieces::kRandomSmall, Pieces::kWhole}) {
      DCtxPtr zds(ZSTD_createDStream());
      // Whole pieces with a small output: the shortcut does not apply.
      const StreamResult r = stream(zds.get(), frame, text.size(), pieces, 3);
      EXPECT_EQ(r.lastResult, 0u) << ZSTD_getErrorName(r.lastResult);
      EXPECT_EQ(r.output, text);
      EXPECT_LE(zds->outBuffSize, 1024u + 1024 + 64);
    }
  }
}

TEST(StreamingTest, DictionaryFramesInAnyPieces) {
  const stream_test::FormattedCase formatted;
  const stream_test::RawCase raw;
  for (Pieces pieces : {Pieces::kOneByte, Pieces::kRandomSmall, Pieces::kWhole}) {
    DCtxPtr zds(ZSTD_createDStream());
    ASSERT_EQ(ZSTD_initDStream_usingDict(zds.get(), formatted.dict.bytes.data(),
                                         formatted.dict.bytes.size()),
              5u);
    StreamResult r = stream(zds.get(), formatted.frame, formatted.content.size(), pieces);
    EXPECT_EQ(r.lastResult, 0u) << ZSTD_getErrorName(r.lastResult);
    EXPECT_EQ(r.output, formatted.content);

    ZSTD_DDict* ddict = ZSTD_createDDict_byReference(raw.dict.data(), raw.dict.size());
    ASSERT_EQ(ZSTD_initDStream_usingDDict(zds.get(), ddict), 5u);
    for (int frame = 0; frame < 2; ++frame) {
      r = stream(zds.get(), raw.frame, raw.content.size(), pieces, 11 + frame);
      EXPECT_EQ(r.lastResult, 0u) << ZSTD_getErrorName(r.lastResult);
      EXPECT_EQ(r.output, raw.content);
    }
    // A prefix serves one frame: the second one no longer reaches it.
    ASSERT_EQ(ZSTD_DCtx_refPrefix(zds.get(), raw.dict.data(), raw.dict.size()), 0u);
    r = stream(zds.get(), raw.frame, raw.content.size(), pieces);
    EXPECT_EQ(r.output, raw.content);
    r = stream(zds.get(), raw.frame, raw.content.size(), pieces);
    EXPECT_EQ(codeOf(r.lastResult), ZSTD_error_corruption_detected);
    ZSTD_freeDDict(ddict);
  }
}

// Windows above the limit are refused at the header, before any buffer is
// allocated, whatever the output room; the limit is the caller's when set.
TEST(StreamingTest, WindowAboveTheLimitIsRefusedWithoutAllocating) {
  struct Case {
    const char* what;
    stream_test::HeaderFields header;
    int windowLogMax;  // 0: the default limit
    bool accepted;
  };
  const Case cases[] = {
      {"log 27", {.singleSegment = false, .windowDescriptor = 17 << 3}, 0, true},
      {"log 27 + 1/8", {.singleSegment = false, .windowDescriptor = 17 << 3 | 1}, 0, false},
      {"single segment 2^27 + 1", {.contentSize = (1u << 27) + 1}, 0, true},
      {"single segment 2^27 + 2", {.contentSize = (1u << 27) + 2}, 0, false},
      {"single segment 2^40", {.contentSize = uint64_t{1} << 40}, 0, false},
      {"log 31", {.singleSegment = false, .windowDescriptor = 21 << 3}, 0, false},
      {"log 20 under limit 20", {.singleSegment = false, .windowDescriptor = 10 << 3}, 20, true},
      {"log 21 under limit 20", {.singleSegment = false, .windowDescriptor = 11 << 3}, 20, false},
      {"2^20 + 1 under limit 20", {.contentSize = (1u << 20) + 1}, 20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CountingAllocator counter;
    DCtxPtr zds(ZSTD_createDStream_advanced(counter.customMem()));
    if (c.windowLogMax != 0) {
      ASSERT_EQ(ZSTD_DCtx_setParameter(zds.get(), ZSTD_d_windowLogMax, c.windowLogMax), 0u);
    }
    // The header and an empty last block; output room for any content.
    Bytes frame = stream_test::frameHeader(c.header);
    stream_test::append(&frame, stream_test::rawBlock({}, true));
    ZSTD_inBuffer in = {frame.data(), frame.size(), 0};
    Bytes out(16);
    ZSTD_outBuffer o = {out.data(), out.size(), 0};
    const size_t r = ZSTD_decompressStream(zds.get(), &o, &in);
    if (c.accepted) {
      // Accepted: the header passes; an empty block cannot make up a
      // declared size, so the frame ends with a size error or completes.
      EXPECT_NE(codeOf(r), ZSTD_error_frameParameter_windowTooLarge);
    } else {
      EXPECT_EQ(codeOf(r), ZSTD_error_frameParameter_windowTooLarge);
      EXPECT_EQ(counter.liveBlocks(), 1u);  // the context alone
      EXPECT_EQ(zds->outBuffSize, 0u);
    }
  }
  // setMaxWindowSize names the limit in bytes.
  DCtxPtr zds(ZSTD_createDStream());
  ASSERT_EQ(ZSTD_DCtx_setMaxWindowSize(zds.get(), 5000), 0u);
  Bytes frame = stream_test::frameHeader({.singleSegment = false, .windowDescriptor = 2 << 3 | 2});
  stream_test::append(&frame, stream_test::rawBlock({}, true));
  ZSTD_inBuffer in = {frame.data(), frame.size(), 0};
  ZSTD_outBuffer o = {nullptr, 0, 0};
  EXPECT_EQ(codeOf(ZSTD_decompressStream(zds.get(), &o, &in)),
            ZSTD_error_frameParameter_windowTooLarge);
}

// A small frame of a long run (1 GiB in 8192 run-length blocks of 128 KiB,
// 32 KiB of input) stops with an error at the caller's output cap, holding
// no more than one window and one block.
TEST(StreamingTest, DecompressionBombStopsAtTheOutputCap) {
  for (bool declared : {false, true}) {
    SCOPED_TRACE(declared);
    stream_test::HeaderFields h{.singleSegment = false, .windowDescriptor = 10 << 3};  // 1 MiB
    if (declared) h.contentSize = uint64_t{1} << 30;
    Bytes frame = stream_test::frameHeader(h);
    for (int b = 0; b < 8192; ++b)
      stream_test::append(&frame, stream_test::rleBlock('z', 1 << 17, b == 8191));
    ASSERT_LT(frame.size(), 40000u);

    DCtxPtr zds(ZSTD_createDStream());
    constexpr size_t kCap = 4 << 20;
    Bytes out(kCap);
    ZSTD_inBuffer in = {frame.data(), frame.size(), 0};
    ZSTD_outBuffer o = {out.data(), out.size(), 0};
    size_t r = 0;
    int calls = 0;
    do {
      r = ZSTD_decompressStream(zds.get(), &o, &in);
    } while (!ZSTD_isError(r) && ++calls < 100);
    EXPECT_EQ(codeOf(r), ZSTD_error_dstSize_tooSmall);
    EXPECT_EQ(o.pos, kCap);
    EXPECT_LE(ZSTD_sizeof_DStream(zds.get()),
              ZSTD_estimateDCtxSize() + (1u << 20) + 2 * (1u << 17) + 64);
    // Against a one-shot cap the same frame fails the same way.
    EXPECT_EQ(
        codeOf(ZSTD_decompressDCtx(zds.get(), out.data(), out.size(), frame.data(), frame.size())),
        ZSTD_error_dstSize_tooSmall);
  }
}

TEST(StreamingTest, TruncatedFramesNeverComplete) {
  const Bytes text = stream_test::textFixture(9000, 5000);
  const Bytes frame = stream_test::compressedFrame({.singleSegment = false,
                                                    .windowDescriptor = 0x00,
                                                    .contentSize = text.size(),
                                                    .checksum = true},
                                                   {}, text, 960, 1000);
  const struct { Bytes frame, content; } c{frame, text};
  for (size_t cut = 0; cut < c.frame.size(); ++cut) {
    // The prefix in an allocation of its own size, so reads past it show.
    std::unique_ptr<uint8_t[]> prefix(new uint8_t[cut + 1]);
    std::copy(c.frame.begin(), c.frame.begin() + static_cast<long>(cut), prefix.get());
    DCtxPtr zds(ZSTD_createDStream());
    Bytes out(c.content.size());
    ZSTD_inBuffer in = {prefix.get(), cut, 0};
    ZSTD_outBuffer o = {out.data(), out.size(), 0};
    const size_t r = ZSTD_decompressStream(zds.get(), &o, &in);
    ASSERT_FALSE(ZSTD_isError(r)) << cut << " of " << c.frame.size() << ": "
                                  << ZSTD_getErrorName(r);
    ASSERT_NE(r, 0u) << cut;
    ASSERT_EQ(in.pos, cut);
    ASSERT_TRUE(std::equal(out.begin(), out.begin() + static_cast<long>(o.pos), c.content.begin()));
  }
}

TEST(StreamingTest, SkippableFrameNeedsNoOutputRoom) {
  const Bytes skippable = stream_test::handCheckedFrames()[5].bytes;
  for (Pieces pieces : {Pieces::kOneByte, Pieces::kWhole}) {
    DCtxPtr zds(ZSTD_createDStream());
    ZSTD_inBuffer in = {skippable.data(), 0, 0};
    ZSTD_outBuffer o = {nullptr, 0, 0};
    size_t r = 1;
    while (r != 0 && !ZSTD_isError(r)) {
      in.size = pieces == Pieces::kWhole ? skippable.size() : in.pos + 1;
      r = ZSTD_decompressStream(zds.get(), &o, &in);
    }
    EXPECT_EQ(r, 0u);
    EXPECT_EQ(in.pos, skippable.size());
    EXPECT_EQ(zds->outBuffSize, 0u);
  }
}

// Empty blocks at the smallest block maximums, behind a skippable frame:
// streamed in any pieces, each input gives what one-shot decoding gives.
TEST(StreamingTest, EmptyBlocksDecodeAsInOneShot) {
  using stream_test::compressedBlock;
  using stream_test::rawBlock;
  using stream_test::rleBlock;
  const Bytes skippable = stream_test::handCheckedFrames()[5].bytes;
  const Bytes noContent = stream_test::frameHeader({.contentSize = 0});  // block maximum 0
  const Bytes window1k = stream_test::frameHeader({.singleSegment = false});
  // The header, two empty stored blocks, then the given blocks.
  auto frame = [&](const Bytes& header, std::initializer_list<Bytes> blocks) {
    Bytes out = skippable;
    for (const Bytes& part : {header, rawBlock({}, false), rawBlock({}, false)})
      stream_test::append(&out, part);
    for (const Bytes& block : blocks) stream_test::append(&out, block);
    return out;
  };
  struct Case {
    const char* name;
    Bytes frames;
    ZSTD_ErrorCode error;  // ZSTD_error_no_error: decodes to nothing
  };
  const Case cases[] = {
      {"empty run, no content", frame(noContent, {rleBlock('q', 0, true)}), ZSTD_error_no_error},
      {"empty run, 1 KiB window", frame(window1k, {rleBlock('q', 0, true)}), ZSTD_error_no_error},
      {"empty stored, no content", frame(noContent, {rawBlock({}, true)}), ZSTD_error_no_error},
      {"run of 1, no content", frame(noContent, {rleBlock('q', 1, true)}),
       ZSTD_error_corruption_detected},
      {"empty compressed, 1 KiB window",
       frame(window1k, {compressedBlock({}, false), rleBlock('q', 0, true)}),
       ZSTD_error_corruption_detected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes whole(16);
    const size_t oneShot =
        ZSTD_decompress(whole.data(), whole.size(), c.frames.data(), c.frames.size());
    EXPECT_EQ(codeOf(oneShot), c.error);
    for (Pieces pieces : {Pieces::kOneByte, Pieces::kRandomSmall, Pieces::kWhole}) {
      SCOPED_TRACE(static_cast<int>(pieces));
      DCtxPtr zds(ZSTD_createDStream());
      const StreamResult r = stream(zds.get(), c.frames, 16, pieces);
      EXPECT_EQ(codeOf(r.lastResult), c.error);
      if (c.error == ZSTD_error_no_error) {
        EXPECT_EQ(r.lastResult, 0u);
        EXPECT_EQ(oneShot, 0u);
        EXPECT_TRUE(r.output.empty());
      }
    }
  }
}

TEST(StreamingTest, BuffersInCallerMemoryAndFailedAllocations) {
  const Bytes text = stream_test::textFixture(30000, 5000);
  const Bytes frame = stream_test::compressedFrame(
      {.singleSegment = false, .windowDescriptor = 0x00}, {}, text, 960, 1000);
  // Enough memory for a 1 KiB window, and one byte less.
  const size_t needed = ZSTD_estimateDStreamSize(1024);
  EXPECT_EQ(needed, ZSTD_estimateDCtxSize() + 1024 + 1024 + 1024 + 64);
  EXPECT_EQ(ZSTD_estimateDStreamSize_fromFrame(frame.data(), frame.size()), needed);
  std::vector<uint64_t> memory(needed / 8 + 1);
  for (size_t size : {needed, needed - 1}) {
    ZSTD_DStream* zds = ZSTD_initStaticDStream(memory.data(), size);
    ASSERT_NE(zds, nullptr);
    const StreamResult r = stream(zds, frame, text.size(), Pieces::kRandomSmall);
    if (size == needed) {
      EXPECT_EQ(r.lastResult, 0u);
      EXPECT_EQ(r.output, text);
    } else {
      EXPECT_EQ(codeOf(r.lastResult), ZSTD_error_memory_allocation);
    }
  }
  CountingAllocator counter;
  DCtxPtr zds(ZSTD_createDStream_advanced(counter.customMem()));
  counter.failAfter(0);
  StreamResult r = stream(zds.get(), frame, text.size(), Pieces::kWhole);
  EXPECT_EQ(codeOf(r.lastResult), ZSTD_error_memory_allocation);
  EXPECT_EQ(zds->inBuffSize, 0u);
  EXPECT_EQ(zds->outBuffSize, 0u);
  counter.failAfter(1);
  ASSERT_EQ(ZSTD_resetDStream(zds.get()), 5u);
  r = stream(zds.get(), frame, text.size(), Pieces::kWhole);
  EXPECT_EQ(r.output, text);
  EXPECT_EQ(ZSTD_sizeof_DStream(zds.get()), ZSTD_estimateDStreamSize(1024));

  // Size queries.
  EXPECT_EQ(ZSTD_decodingBufferSize_min(1024, 100), 100u);
  EXPECT_EQ(ZSTD_decodingBufferSize_min(1 << 20, ZSTD_CONTENTSIZE_UNKNOWN),
            (1u << 20) + (1u << 17) + 64);
  EXPECT_EQ(codeOf(ZSTD_estimateDStreamSize_fromFrame(frame.data(), 5)), ZSTD_error_srcSize_wrong);
  const Bytes huge = stream_test::frameHeader({.contentSize = (uint64_t{1} << 31) + 1});
  EXPECT_EQ(codeOf(ZSTD_estimateDStreamSize_fromFrame(huge.data(), huge.size())),
            ZSTD_error_frameParameter_windowTooLarge);
}

}  // namespace
