// Frame decoding: header parsing and the size queries, one-shot decoding of
// one or several frames, the buffer-less step-by-step decoder, checksums and
// the limits that untrusted frames run into.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "zstd/common/Errors.h"
#include "zstd/common/test/CountingAllocator.h"
#include "zstd/decompress/DecompressionContext.h"
#include "zstd/decompress/FrameDecode.h"
#include "zstd/decompress/test/FrameDecodeTestWriter.h"
#include "zstd/zstd.h"

namespace {

using frame_fixture::Bytes;
using frame_fixture::cat;
using frame_fixture::Header;

// Checks the decoder through its public C interface with frames that are either literal bytes or
// built by the frame writer, so each expected size or error code follows from the frame itself.
// Most tests push a frame through two paths, decodeOneShot for whole input and decodeStepwise for
// the buffer-less decoder, and compare content or error code. The hand-checked frames are shared
// by position across tests, so their order is part of the contract. A context reused over many
// frames also checks that a failed or finished frame leaves nothing behind for the next one.
constexpr const char* kText = "/usr/include/c++/12/bits/stl_algo.h";
// roundTrips takes the first 60000 bytes of this file by iterator, so it has to be at least that
// long; kText has to reach 131073 bytes for BlockSizeLimits.
constexpr const char* kBinary = "/usr/lib/x86_64-linux-gnu/libz.so.1";

Bytes textOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A result that is a size and not an error maps to the no-error code, so comparing with a specific
// error also fails when decoding succeeds.
ZSTD_ErrorCode codeOf(size_t result) { return ZSTD_getErrorCode(result); }

// Lets a context be released when an ASSERT leaves the test early.
struct DCtxDeleter {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};
using DCtxPtr = std::unique_ptr<ZSTD_DCtx, DCtxDeleter>;
DCtxPtr newDCtx() { return DCtxPtr(ZSTD_createDCtx()); }

// One-shot decoding into a buffer of `capacity` bytes (the content size when
// not given); the input lies in its own allocation of exactly its size, so
// that a read past it is caught by the address sanitizer.
struct Decoded {
  // Either the number of bytes written or an error code in the same size_t; test it with
  // ZSTD_isError before using it as a length.
  size_t result;
  Bytes out;
};
Decoded decodeOneShot(const Bytes& frame, size_t capacity, ZSTD_DCtx* dctx = nullptr) {
  // An empty frame still gets one byte of storage, and the copy below is skipped for it, because
  // data() of an empty vector may be null and memcpy must not be given a null pointer even for
  // zero bytes.
  const std::unique_ptr<uint8_t[]> src(new uint8_t[frame.size() + (frame.empty() ? 1 : 0)]);
  if (!frame.empty()) std::memcpy(src.get(), frame.data(), frame.size());
  Bytes out(capacity);
  // A caller's context brings its own settings, such as the magicless format or a window limit;
  // without one, ZSTD_decompress runs with default settings.
  const size_t r = dctx ? ZSTD_decompressDCtx(dctx, out.data(), out.size(), src.get(), frame.size())
                        : ZSTD_decompress(out.data(), out.size(), src.get(), frame.size());
  // On failure the buffer keeps its full capacity, so `out` is meaningful only when `result` is no
  // error.
  if (!ZSTD_isError(r)) out.resize(r);
  return {r, out};
}

// Step by step: every step's input is a separate allocation of the size the
// decoder asked for; blocks go to one contiguous output. Result: the output
// or the first error.
Decoded decodeStepwise(ZSTD_DCtx* dctx, const Bytes& frame, size_t capacity) {
  // Puts the context back at the start of a frame, which is what lets one context be reused after
  // a step that failed. Parameters such as the frame format survive this call;
  // FramesWithoutMagicNumber relies on that.
  ZSTD_decompressBegin(dctx);
  Bytes out(capacity);
  size_t pos = 0;
  size_t in = 0;
  // The decoder answers 0 once the frame is complete, checksum included, so the loop handles
  // exactly one frame.
  while (size_t n = ZSTD_nextSrcSizeToDecompress(dctx)) {
    // This error comes from the helper and not from the decoder: the frame ended before the bytes
    // the decoder asked for. `in` cannot exceed the frame size, so the subtraction does not wrap.
    if (n > frame.size() - in) return {ZSTD_errorResult(ZSTD_error_srcSize_wrong), out};
    const std::unique_ptr<uint8_t[]> step(new uint8_t[n]);
    std::memcpy(step.get(), frame.data() + in, n);
    in += n;
    // Header and checksum steps return 0, so `pos` moves only when a block has produced output.
    // Writing each block directly behind the last keeps the history contiguous for matches.
    const size_t r =
        ZSTD_decompressContinue(dctx, out.data() + pos, out.size() - pos, step.get(), n);
    if (ZSTD_isError(r)) return {r, out};
    pos += r;
  }
  out.resize(pos);
  // Bytes left behind the frame fail the test here even though decoding succeeded, so pass a
  // single frame without a tail.
  EXPECT_EQ(in, frame.size());
  return {pos, out};
}

// --- The hand-checked frames -------------------------------------------------

struct HandFrame {
  // Shown by SCOPED_TRACE to tell which table entry failed.
  const char* name;
  Bytes bytes;
  std::string content;
};

// Other tests pick entries by index (0 raw, 4 sequence, 5 checksum, 6 skippable, 7
// empty-checksum), and the size query test has a parallel table, so add new frames at the end and
// extend that table. The three bytes of a block header are little-endian: bit 0 marks the last
// block, bits 1-2 the type, the rest the size. 0x19 is 11001 in binary: last, raw, 3 bytes; 0x53
// is last, run-length, 10; 0x4D is last, compressed, 9.
std::vector<HandFrame> handCheckedFrames() {
  return {
      {"raw", {0x28, 0xB5, 0x2F, 0xFD, 0x20, 0x03, 0x19, 0x00, 0x00, 0x61, 0x62, 0x63}, "abc"},
      {"rle", {0x28, 0xB5, 0x2F, 0xFD, 0x20, 0x0A, 0x53, 0x00, 0x00, 0x41}, "AAAAAAAAAA"},
      {"compressed-window",
       {0x28, 0xB5, 0x2F, 0xFD, 0x00, 0x00, 0x2D, 0x00, 0x00, 0x18, 0x61, 0x62, 0x63, 0x00},
       "abc"},
      {"compressed-declared",
       {0x28, 0xB5, 0x2F, 0xFD, 0x80, 0x00, 0x03, 0x00, 0x00, 0x00, 0x2D, 0x00, 0x00, 0x18, 0x61,
        0x62, 0x63, 0x00},
       "abc"},
      {"sequence",
       {0x28, 0xB5, 0x2F, 0xFD, 0x20, 0x09, 0x4D, 0x00, 0x00, 0x18, 0x61, 0x62, 0x63, 0x01, 0x00,
        0x0E, 0x6E, 0x08},
       "abcabcabc"},
      {"checksum",
       {0x28, 0xB5, 0x2F, 0xFD, 0x24, 0x09, 0x4D, 0x00, 0x00, 0x18, 0x61,
        0x62, 0x63, 0x01, 0x00, 0x0E, 0x6E, 0x08, 0x57, 0x46, 0x52, 0x17},
       "abcabcabc"},
      {"skippable", {0x50, 0x2A, 0x4D, 0x18, 0x04, 0x00, 0x00, 0x00, 0xDE, 0xAD, 0xBE, 0xEF}, ""},
      {"empty-checksum",
       {0x28, 0xB5, 0x2F, 0xFD, 0x24, 0x00, 0x01, 0x00, 0x00, 0x99, 0xE9, 0xD8, 0x51},
       ""},
  };
}

TEST(FrameDecodeTest, HandCheckedFramesDecodeOneShotAndStepByStep) {
  // One context serves all the frames in turn, including the skippable and the empty one, so state
  // carried over from one frame would show in the next.
  auto dctx = newDCtx();
  for (const HandFrame& f : handCheckedFrames()) {
    SCOPED_TRACE(f.name);
    // The capacity is exactly the content size, which is 0 for the last two frames: the decoder
    // must not need spare room.
    const Decoded one = decodeOneShot(f.bytes, f.content.size());
    ASSERT_FALSE(ZSTD_isError(one.result)) << ZSTD_getErrorName(one.result);
    EXPECT_EQ(one.out, textOf(f.content));
    const Decoded steps = decodeStepwise(dctx.get(), f.bytes, f.content.size());
    ASSERT_FALSE(ZSTD_isError(steps.result)) << ZSTD_getErrorName(steps.result);
    EXPECT_EQ(steps.out, textOf(f.content));
  }
}

TEST(FrameDecodeTest, HandCheckedFramesAnswerTheSizeQueries) {
  struct Expected {
    unsigned long long contentSize;
    unsigned long long bound;
  };
  // Same order as handCheckedFrames(). The third frame declares no size, so its bound is its block
  // count times the block maximum: one block times its 1 KiB window gives 1024. A skippable frame
  // counts as 0 bytes of content.
  const Expected expected[] = {
      {3, 3}, {10, 10}, {ZSTD_CONTENTSIZE_UNKNOWN, 1024}, {3, 3}, {9, 9}, {9, 9}, {0, 0}, {0, 0}};
  const std::vector<HandFrame> frames = handCheckedFrames();
  for (size_t i = 0; i < frames.size(); ++i) {
    const HandFrame& f = frames[i];
    SCOPED_TRACE(f.name);
    EXPECT_EQ(ZSTD_getFrameContentSize(f.bytes.data(), f.bytes.size()), expected[i].contentSize);
    // Each entry is a single frame, so its compressed size is the whole array, with the checksum
    // or the skippable payload counted in.
    EXPECT_EQ(ZSTD_findFrameCompressedSize(f.bytes.data(), f.bytes.size()), f.bytes.size());
    EXPECT_EQ(ZSTD_decompressBound(f.bytes.data(), f.bytes.size()), expected[i].bound);
    EXPECT_EQ(ZSTD_findDecompressedSize(f.bytes.data(), f.bytes.size()), expected[i].contentSize);
    EXPECT_EQ(ZSTD_isFrame(f.bytes.data(), f.bytes.size()), 1u);
  }
}

TEST(FrameDecodeTest, CompressedBlockLargerThanASingleSegmentWindowIsRefused) {
  // Content size 3, so the block maximum is 3; the block carries 5 bytes.
  const Bytes frame = {0x28, 0xB5, 0x2F, 0xFD, 0x20, 0x03, 0x2D,
                       0x00, 0x00, 0x18, 0x61, 0x62, 0x63, 0x00};
  // The block would decode to the 3 declared bytes and 64 bytes of room are given, so the
  // compressed size of 5 against the maximum of 3 is the one thing left to refuse.
  EXPECT_EQ(codeOf(decodeOneShot(frame, 64).result), ZSTD_error_corruption_detected);
  auto dctx = newDCtx();
  EXPECT_EQ(codeOf(decodeStepwise(dctx.get(), frame, 64).result), ZSTD_error_corruption_detected);
}

TEST(FrameDecodeTest, NextInputTypeFollowsTheFrame) {
  auto dctx = newDCtx();
  const Bytes f = handCheckedFrames()[5].bytes;  // one compressed last block, checksum
  ZSTD_decompressBegin(dctx.get());
  std::vector<ZSTD_nextInputType_e> kinds;
  std::vector<size_t> sizes;
  Bytes out(16);
  size_t in = 0, pos = 0;
  while (size_t n = ZSTD_nextSrcSizeToDecompress(dctx.get())) {
    // The type must be read before the step is decoded, since ZSTD_decompressContinue moves the
    // decoder on to the next stage.
    kinds.push_back(ZSTD_nextInputType(dctx.get()));
    sizes.push_back(n);
    const size_t r =
        ZSTD_decompressContinue(dctx.get(), out.data() + pos, out.size() - pos, f.data() + in, n);
    ASSERT_FALSE(ZSTD_isError(r));
    in += n;
    pos += r;
  }
  // The header takes two steps because its length is known only after the descriptor has been
  // read. The single block is reported as the last block, and the flagged checksum follows it as a
  // step of its own.
  EXPECT_EQ(kinds, (std::vector<ZSTD_nextInputType_e>{ZSTDnit_frameHeader, ZSTDnit_frameHeader,
                                                      ZSTDnit_blockHeader, ZSTDnit_lastBlock,
                                                      ZSTDnit_checksum}));
  // 5 bytes for magic number and descriptor, 1 for the content size field, 3 for the block header,
  // 9 for the block and 4 for the checksum: 22 in all, the length of the frame.
  EXPECT_EQ(sizes, (std::vector<size_t>{5, 1, 3, 9, 4}));

  const Bytes skippable = handCheckedFrames()[6].bytes;
  ZSTD_decompressBegin(dctx.get());
  // The first step again takes 5 bytes, but a skippable header has 8, so the decoder next asks for
  // the 3 missing ones and then for the 4 payload bytes. Nothing is written, hence the null
  // destination.
  EXPECT_EQ(ZSTD_decompressContinue(dctx.get(), nullptr, 0, skippable.data(), 5), 0u);
  EXPECT_EQ(ZSTD_nextInputType(dctx.get()), ZSTDnit_skippableFrame);
  EXPECT_EQ(ZSTD_nextSrcSizeToDecompress(dctx.get()), 3u);
  EXPECT_EQ(ZSTD_decompressContinue(dctx.get(), nullptr, 0, skippable.data() + 5, 3), 0u);
  EXPECT_EQ(ZSTD_nextSrcSizeToDecompress(dctx.get()), 4u);
  EXPECT_EQ(ZSTD_decompressContinue(dctx.get(), nullptr, 0, skippable.data() + 8, 4), 0u);
  EXPECT_EQ(ZSTD_nextSrcSizeToDecompress(dctx.get()), 0u);

  // A step of another size than the one asked for is refused.
  ZSTD_decompressBegin(dctx.get());
  // A fresh frame asks for 5 bytes, so 4 are refused although they are a valid beginning.
  EXPECT_EQ(codeOf(ZSTD_decompressContinue(dctx.get(), out.data(), out.size(), f.data(), 4)),
            ZSTD_error_srcSize_wrong);
}

// --- Frame headers -------------------------------------------------------------

// A frame with the given descriptor whose fields take their widths from it:
// content of 300 bytes (200 with a one-byte size), dictionary id 0 in the
// id field, window 2 MiB, one raw block, a checksum when flagged.
Bytes frameForDescriptor(uint8_t descriptor, Bytes* content) {
  // Descriptor layout from the top: two bits for the content size width, single segment, unused,
  // reserved, checksum, two bits for the dictionary id width.
  Header h;
  h.contentSizeCode = descriptor >> 6;
  h.singleSegment = (descriptor >> 5) & 1;
  h.unusedBit = (descriptor >> 4) & 1;
  h.reservedBit = (descriptor >> 3) & 1;
  h.checksum = (descriptor >> 2) & 1;
  h.dictIdCode = descriptor & 3;
  // Code 0 with a single segment stores the size in one byte, which ends at 255, hence 200. The
  // 2-byte field cannot express less than 256, hence 300 otherwise; it is stored as 44.
  const size_t size = h.contentSizeCode == 0 && h.singleSegment ? 200 : 300;
  *content = huffman_fixture::readFile(kText, 1000, size);
  // Set even when the descriptor leaves out the field; the test then expects the size to be
  // reported as unknown.
  h.contentSize = size;
  Bytes frame = cat(frame_fixture::frameHeader(h), frame_fixture::rawBlock(true, *content));
  if (h.checksum) frame = cat(frame, frame_fixture::checksumOf(*content));
  return frame;
}

TEST(FrameDecodeTest, EveryDescriptorDecodesUnlessTheReservedBitIsSet) {
  auto dctx = newDCtx();
  // Goes through all 256 descriptor values. Bit 0x10 is unused and must make no difference, while
  // bit 0x08 is reserved and must make header parsing and both decoders refuse the frame.
  for (unsigned d = 0; d < 256; ++d) {
    SCOPED_TRACE(d);
    Bytes content;
    const Bytes frame = frameForDescriptor(static_cast<uint8_t>(d), &content);
    ZSTD_frameHeader zfh;
    const size_t parsed = ZSTD_getFrameHeader(&zfh, frame.data(), frame.size());
    const Decoded one = decodeOneShot(frame, content.size());
    const Decoded steps = decodeStepwise(dctx.get(), frame, content.size());
    if (d & 0x08) {
      EXPECT_EQ(codeOf(parsed), ZSTD_error_frameParameter_unsupported);
      EXPECT_EQ(codeOf(one.result), ZSTD_error_frameParameter_unsupported);
      EXPECT_EQ(codeOf(steps.result), ZSTD_error_frameParameter_unsupported);
      continue;
    }
    ASSERT_EQ(parsed, 0u);
    const bool singleSegment = d & 0x20;
    const unsigned fcsCode = d >> 6;
    // Code 0 means no size field at all, unless the frame is a single segment; then it means a
    // one-byte field.
    const bool declared = fcsCode != 0 || singleSegment;
    // Works back from the frame length by taking off the 3-byte block header, the content and the
    // optional checksum. For descriptor 0x24 that leaves 6: four magic bytes, the descriptor and
    // one size byte.
    EXPECT_EQ(zfh.headerSize, frame.size() - 3 - content.size() - (d & 4 ? 4 : 0));
    EXPECT_EQ(zfh.frameContentSize, declared ? content.size() : ZSTD_CONTENTSIZE_UNKNOWN);
    // A single-segment frame has no window byte, so its window is the content size.
    EXPECT_EQ(zfh.windowSize, singleSegment ? content.size() : 2u << 20);
    EXPECT_EQ(zfh.checksumFlag, (d >> 2) & 1u);
    // An id field that holds 0 means that no dictionary is named, so these frames decode without
    // one.
    EXPECT_EQ(zfh.dictID, 0u);
    ASSERT_FALSE(ZSTD_isError(one.result)) << ZSTD_getErrorName(one.result);
    EXPECT_EQ(one.out, content);
    ASSERT_FALSE(ZSTD_isError(steps.result)) << ZSTD_getErrorName(steps.result);
    EXPECT_EQ(steps.out, content);
    EXPECT_EQ(ZSTD_frameHeaderSize(frame.data(), frame.size()), zfh.headerSize);
  }
}

TEST(FrameDecodeTest, WindowDescriptors) {
  struct Case {
    uint8_t windowByte;
    unsigned long long windowSize;
  };
  // The upper five bits are an exponent e and the lower three a mantissa m; the size is 2^(10+e)
  // plus m eighths of it. 0x01 gives 1024 + 128 = 1152, 0x58 has e = 11 and gives 2 MiB, and 0xAF
  // has e = 21, m = 7 and gives 2^31 + 7 * 2^28.
  const Case cases[] = {{0x00, 1024},
                        {0x01, 1152},
                        {0x10, 4096},
                        {0x58, 2u << 20},
                        {0x68, 8u << 20},
                        {0xA8, 1ull << 31},
                        {0xAF, (1ull << 31) + 7 * (1ull << 28)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.windowByte));
    Header h;
    h.windowByte = c.windowByte;
    const Bytes frame = cat(frame_fixture::frameHeader(h), frame_fixture::rawBlock(true, {}));
    ZSTD_frameHeader zfh;
    ASSERT_EQ(ZSTD_getFrameHeader(&zfh, frame.data(), frame.size()), 0u);
    EXPECT_EQ(zfh.windowSize, c.windowSize);
    // A block is limited by the window and by 128 KiB, whichever is smaller: 1152 for the second
    // case, 128 KiB from the 2 MiB window on.
    EXPECT_EQ(zfh.blockSizeMax, std::min<unsigned long long>(c.windowSize, 128 * 1024));
    EXPECT_EQ(zfh.frameContentSize, ZSTD_CONTENTSIZE_UNKNOWN);
    // The frame holds one empty block, so even the largest window decodes into no room at all.
    EXPECT_EQ(decodeOneShot(frame, 0).result, 0u);
  }
  // Window log 32 and above cannot be addressed.
  for (unsigned w : {0xB0u, 0xFFu}) {
    // 0xB0 has exponent 22 and so window log 32, the first one refused; 0xFF has exponent 31, the
    // largest the byte can hold.
    Header h;
    h.windowByte = static_cast<uint8_t>(w);
    const Bytes frame = cat(frame_fixture::frameHeader(h), frame_fixture::rawBlock(true, {}));
    ZSTD_frameHeader zfh;
    EXPECT_EQ(codeOf(ZSTD_getFrameHeader(&zfh, frame.data(), frame.size())),
              ZSTD_error_frameParameter_windowTooLarge);
    EXPECT_EQ(codeOf(decodeOneShot(frame, 0).result), ZSTD_error_frameParameter_windowTooLarge);
  }
}

TEST(FrameDecodeTest, ContentSizeFieldWidths) {
  struct Case {
    bool singleSegment;
    unsigned code;
    Bytes field;
    unsigned long long size;
  };
  // Fields are little-endian. The bytes 0x2C 0x01 read as 300, and the 2-byte field adds 256,
  // which gives 556. The wider fields are taken as they stand, so 18 in four bytes stays 18.
  const Case cases[] = {
      {true, 0, {0x00}, 0},
      {true, 0, {0xFF}, 255},
      {false, 1, {0x00, 0x00}, 256},  // the 2-byte field counts from 256
      {false, 1, {0xFF, 0xFF}, 65791},
      {true, 1, {0x2C, 0x01}, 556},
      {false, 2, {0x12, 0x00, 0x00, 0x00}, 18},
      {false, 2, {0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFFull},
      {false, 3, {1, 2, 3, 4, 5, 6, 7, 8}, 0x0807060504030201ull},
      {true, 3, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFFFFFFFFFFull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // The header is put together by hand so that the raw field bytes, not the frame writer's
    // encoding, are what the parser sees.
    Bytes frame = {0x28, 0xB5, 0x2F, 0xFD,
                   static_cast<uint8_t>(c.code << 6 | (c.singleSegment ? 0x20 : 0))};
    // The window byte comes between descriptor and size field, and is present only without the
    // single-segment flag.
    if (!c.singleSegment) frame.push_back(0x58);
    frame = cat(frame, c.field);
    // Taken before the block is appended, so it counts the header alone.
    const size_t headerSize = frame.size();
    frame = cat(frame, frame_fixture::rawBlock(true, {}));
    ZSTD_frameHeader zfh;
    ASSERT_EQ(ZSTD_getFrameHeader(&zfh, frame.data(), frame.size()), 0u);
    EXPECT_EQ(zfh.frameContentSize, c.size);
    EXPECT_EQ(zfh.headerSize, headerSize);
    if (c.singleSegment) {
      EXPECT_EQ(zfh.windowSize, c.size);
    }
    EXPECT_EQ(ZSTD_getFrameContentSize(frame.data(), frame.size()), c.size);
    // This older query has no error value and answers 0 for both special results. They are the two
    // largest 64-bit values, so the all-ones field of the last case reads as unknown and gives 0
    // here.
    EXPECT_EQ(ZSTD_getDecompressedSize(frame.data(), frame.size()),
              c.size >= ZSTD_CONTENTSIZE_ERROR ? 0 : c.size);
  }
  // A frame of exactly 256 bytes written with the 2-byte field (stored 0).
  const Bytes content = huffman_fixture::readFile(kText, 5000, 256);
  Header h;
  h.contentSizeCode = 1;
  h.contentSize = 256;
  const Bytes frame = cat(frame_fixture::frameHeader(h), frame_fixture::rawBlock(true, content));
  // Bytes 0-3 are the magic number, 4 the descriptor and 5 the window, so the size field lies at 6
  // and 7.
  EXPECT_EQ(frame[6], 0x00);
  EXPECT_EQ(frame[7], 0x00);
  EXPECT_EQ(decodeOneShot(frame, 256).out, content);
}

TEST(FrameDecodeTest, DictionaryIdsOfEveryWidth) {
  struct Case {
    unsigned code;
    uint32_t id;
  };
  // Codes 1, 2 and 3 stand for fields of 1, 2 and 4 bytes. The last case puts a small id into the
  // wide field: the value counts, not the width.
  const Case cases[] = {{1, 0x7F}, {1, 0xFF}, {2, 0x1234}, {2, 0xFFFF}, {3, 0x89ABCDEF}, {3, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Header h;
    h.dictIdCode = c.code;
    h.dictId = c.id;
    const Bytes frame = cat(frame_fixture::frameHeader(h), frame_fixture::rawBlock(true, {}));
    ZSTD_frameHeader zfh;
    ASSERT_EQ(ZSTD_getFrameHeader(&zfh, frame.data(), frame.size()), 0u);
    EXPECT_EQ(zfh.dictID, c.id);
    EXPECT_EQ(ZSTD_getDictID_fromFrame(frame.data(), frame.size()), c.id);
    // No dictionary is installed: a frame that names one is refused.
    EXPECT_EQ(codeOf(decodeOneShot(frame, 0).result), ZSTD_error_dictionary_wrong);
    auto dctx = newDCtx();
    EXPECT_EQ(codeOf(decodeStepwise(dctx.get(), frame, 0).result), ZSTD_error_dictionary_wrong);
  }
  // Queries that find no id.
  const Bytes skippable = handCheckedFrames()[6].bytes;
  EXPECT_EQ(ZSTD_getDictID_fromFrame(skippable.data(), skippable.size()), 0u);
  // Descriptor 0x03 announces a 4-byte id, but only two of its bytes are present behind the window
  // byte, so the header is incomplete and the query answers 0 instead of a partial id.
  const Bytes partial = {0x28, 0xB5, 0x2F, 0xFD, 0x03, 0x58, 0x07, 0x00};
  EXPECT_EQ(ZSTD_getDictID_fromFrame(partial.data(), partial.size()), 0u);
}

TEST(FrameDecodeTest, HeaderQueriesOnShortAndForeignInput) {
  const Bytes frame = handCheckedFrames()[0].bytes;
  ZSTD_frameHeader zfh;
  for (size_t n = 0; n < 6; ++n) {
    SCOPED_TRACE(n);
    const size_t r = ZSTD_getFrameHeader(&zfh, frame.data(), n);
    // A positive result that is no error tells how many bytes are wanted. Below 5 bytes the
    // descriptor is not there yet; with it, the parser knows that this header has 6.
    EXPECT_EQ(r, n < 5 ? 5u : 6u);
    // The size lies in the sixth byte, so every prefix up to 5 bytes is too short to answer.
    EXPECT_EQ(ZSTD_getFrameContentSize(frame.data(), n), ZSTD_CONTENTSIZE_ERROR);
    // The four magic bytes are enough to recognise a frame.
    EXPECT_EQ(ZSTD_isFrame(frame.data(), n), n >= 4 ? 1u : 0u);
  }
  EXPECT_EQ(codeOf(ZSTD_frameHeaderSize(frame.data(), 4)), ZSTD_error_srcSize_wrong);
  // The header size can be told from the descriptor alone, before the fields themselves have
  // arrived.
  EXPECT_EQ(ZSTD_frameHeaderSize(frame.data(), 5), 6u);
  const Bytes foreign = textOf("not a frame at all");
  EXPECT_EQ(codeOf(ZSTD_getFrameHeader(&zfh, foreign.data(), foreign.size())),
            ZSTD_error_prefix_unknown);
  EXPECT_EQ(ZSTD_isFrame(foreign.data(), foreign.size()), 0u);
  EXPECT_EQ(ZSTD_getFrameContentSize(foreign.data(), foreign.size()), ZSTD_CONTENTSIZE_ERROR);
  // A skippable header needs all 8 bytes.
  const Bytes skippable = handCheckedFrames()[6].bytes;
  EXPECT_EQ(ZSTD_getFrameHeader(&zfh, skippable.data(), 7), 8u);
  ASSERT_EQ(ZSTD_getFrameHeader(&zfh, skippable.data(), 8), 0u);
  EXPECT_EQ(zfh.frameType, ZSTD_skippableFrame);
  // For a skippable frame the parsed header carries the payload length here, while
  // ZSTD_getFrameContentSize below answers 0, because such a frame decodes to nothing.
  EXPECT_EQ(zfh.frameContentSize, 4u);
  EXPECT_EQ(zfh.headerSize, 0u);
  EXPECT_EQ(ZSTD_getFrameContentSize(skippable.data(), skippable.size()), 0u);
  // Every one of the 16 skippable magic numbers.
  for (uint8_t low = 0; low < 16; ++low) {
    Bytes s = skippable;
    // The magic number is little-endian, so its low four bits, which tell the 16 variants apart,
    // are in the first byte.
    s[0] = static_cast<uint8_t>(0x50 | low);
    EXPECT_EQ(ZSTD_isFrame(s.data(), s.size()), 1u);
    EXPECT_EQ(ZSTD_findFrameCompressedSize(s.data(), s.size()), s.size());
    EXPECT_EQ(decodeOneShot(s, 0).result, 0u);
  }
}

TEST(FrameDecodeTest, FramesWithoutMagicNumber) {
  auto dctx = newDCtx();
  ASSERT_EQ(ZSTD_DCtx_setFormat(dctx.get(), ZSTD_f_zstd1_magicless), 0u);
  const Bytes withMagic = handCheckedFrames()[4].bytes;
  // Drops the four magic bytes; the frame now starts with its descriptor.
  const Bytes frame(withMagic.begin() + 4, withMagic.end());
  ZSTD_frameHeader zfh;
  // Without a magic number the descriptor alone starts the frame, so 1 byte is asked for instead
  // of 5.
  EXPECT_EQ(ZSTD_getFrameHeader_advanced(&zfh, frame.data(), 0, ZSTD_f_zstd1_magicless), 1u);
  ASSERT_EQ(ZSTD_getFrameHeader_advanced(&zfh, frame.data(), frame.size(), ZSTD_f_zstd1_magicless),
            0u);
  EXPECT_EQ(zfh.headerSize, 2u);
  EXPECT_EQ(zfh.frameContentSize, 9u);
  // The format is a setting of the context, so it has to be passed in; the default context would
  // look for a magic number.
  EXPECT_EQ(decodeOneShot(frame, 9, dctx.get()).out, textOf("abcabcabc"));
  EXPECT_EQ(decodeStepwise(dctx.get(), frame, 9).out, textOf("abcabcabc"));
  // Twice in a row.
  EXPECT_EQ(decodeOneShot(cat(frame, frame), 18, dctx.get()).out, textOf("abcabcabcabcabcabc"));
}

// --- Content size, checksum, several frames -------------------------------------

TEST(FrameDecodeTest, DeclaredContentSizeMustMatchTheBlocks) {
  const Bytes content = textOf("abc");
  auto dctx = newDCtx();
  // One byte too few, one too many and far too many. The window is 2 MiB, so the block limit
  // cannot be the reason for refusal.
  for (uint64_t declared : {2u, 4u, 300u}) {
    SCOPED_TRACE(declared);
    Header h;
    // The 4-byte field is needed for 2 and 4, since the 2-byte field starts at 256.
    h.contentSizeCode = 2;
    h.contentSize = declared;
    const Bytes frame = cat(frame_fixture::frameHeader(h), frame_fixture::rawBlock(true, content));
    // 400 bytes of room exceed each declared size, so the error cannot come from the destination.
    EXPECT_EQ(codeOf(decodeOneShot(frame, 400).result), ZSTD_error_corruption_detected);
    EXPECT_EQ(codeOf(decodeStepwise(dctx.get(), frame, 400).result),
              ZSTD_error_corruption_detected);
    // The same with an empty last block behind the content.
    const Bytes split =
        cat(cat(frame_fixture::frameHeader(h), frame_fixture::rawBlock(false, content)),
            frame_fixture::rawBlock(true, {}));
    EXPECT_EQ(codeOf(decodeOneShot(split, 400).result), ZSTD_error_corruption_detected);
    EXPECT_EQ(codeOf(decodeStepwise(dctx.get(), split, 400).result),
              ZSTD_error_corruption_detected);
  }
}

TEST(FrameDecodeTest, ChecksumIsVerified) {
  const Bytes content = huffman_fixture::readFile(kText, 0, 70000);
  frame_fixture::FrameOptions options;
  options.checksum = true;
  const Bytes good = frame_fixture::compressFrame(content, options);
  auto dctx = newDCtx();
  EXPECT_EQ(decodeOneShot(good, content.size()).out, content);
  EXPECT_EQ(decodeStepwise(dctx.get(), good, content.size()).out, content);
  for (size_t k = 1; k <= 4; ++k) {
    Bytes bad = good;
    // Flips one bit in each of the four stored checksum bytes in turn, counting back from the end,
    // so a comparison that skipped a byte would be noticed.
    bad[bad.size() - k] ^= 0x40;
    EXPECT_EQ(codeOf(decodeOneShot(bad, content.size()).result), ZSTD_error_checksum_wrong);
    EXPECT_EQ(codeOf(decodeStepwise(dctx.get(), bad, content.size()).result),
              ZSTD_error_checksum_wrong);
  }
  // Flagged but missing: the one-shot decoder finds the data ended.
  for (size_t cut = 1; cut <= 4; ++cut) {
    // Takes 1 to 4 bytes off the checksum while the blocks stay whole. Even a partial checksum is
    // reported as a wrong one and not as short input.
    const Bytes missing(good.begin(), good.end() - static_cast<long>(cut));
    EXPECT_EQ(codeOf(decodeOneShot(missing, content.size()).result), ZSTD_error_checksum_wrong);
  }
}

TEST(FrameDecodeTest, SeveralFramesAndSkippableFrames) {
  const Bytes a = huffman_fixture::readFile(kText, 3000, 40000);
  const Bytes b = huffman_fixture::readFile(kBinary, 0, 30000);
  frame_fixture::FrameOptions options;
  // The options are changed after this frame is made: `fa` declares its size and has no checksum,
  // `fb` has a checksum and no declared size.
  const Bytes fa = frame_fixture::compressFrame(a, options);
  options.checksum = true;
  options.declareSize = false;
  const Bytes fb = frame_fixture::compressFrame(b, options);
  const Bytes skip = handCheckedFrames()[6].bytes;
  const Bytes emptySkip = {0x5F, 0x2A, 0x4D, 0x18, 0x00, 0x00, 0x00, 0x00};
  const Bytes all = cat(cat(cat(cat(cat(skip, fa), emptySkip), fb), skip), fa);
  const Bytes expected = cat(cat(a, b), a);

  const Decoded one = decodeOneShot(all, expected.size());
  ASSERT_FALSE(ZSTD_isError(one.result)) << ZSTD_getErrorName(one.result);
  EXPECT_EQ(one.out, expected);
  // One frame without a declared size makes the total unknown, even though the others declare
  // theirs.
  EXPECT_EQ(ZSTD_findDecompressedSize(all.data(), all.size()), ZSTD_CONTENTSIZE_UNKNOWN);
  const Bytes declaredOnly = cat(cat(cat(skip, fa), emptySkip), fa);
  EXPECT_EQ(ZSTD_findDecompressedSize(declaredOnly.data(), declaredOnly.size()), 2 * a.size());
  // For the frame without a size the bound counts its blocks at their maximum, so it may lie above
  // the real total.
  EXPECT_GE(ZSTD_decompressBound(all.data(), all.size()), expected.size());
  // This query measures the first frame alone, here the skippable one; advancing by its result
  // finds the next frame.
  EXPECT_EQ(ZSTD_findFrameCompressedSize(all.data(), all.size()), skip.size());
  EXPECT_EQ(ZSTD_findFrameCompressedSize(all.data() + skip.size(), all.size() - skip.size()),
            fa.size());

  // Too little room for all of it.
  EXPECT_EQ(codeOf(decodeOneShot(all, expected.size() - 1).result), ZSTD_error_dstSize_tooSmall);
}

TEST(FrameDecodeTest, BytesAroundFrames) {
  const Bytes frame = handCheckedFrames()[0].bytes;
  // No input means no frames, which is a valid result of 0 bytes.
  EXPECT_EQ(decodeOneShot({}, 0).result, 0u);
  // Even a correct beginning is too short until the 5 bytes of magic number and descriptor are
  // there.
  for (size_t n = 1; n <= 4; ++n)
    EXPECT_EQ(codeOf(decodeOneShot(Bytes(frame.begin(), frame.begin() + n), 8).result),
              ZSTD_error_srcSize_wrong);
  const Bytes junk = textOf("0123456789abcdef");
  // Alone, the junk is judged by its first bytes only from 9 on: the shortest frame has a 6-byte
  // header and a 3-byte block header. Up to 8 bytes the length is the error. Behind a valid frame
  // every length gives the same size error.
  for (size_t n = 1; n <= junk.size(); ++n) {
    SCOPED_TRACE(n);
    const Bytes tail(junk.begin(), junk.begin() + n);
    // Behind a frame: the input is longer than its frames.
    EXPECT_EQ(codeOf(decodeOneShot(cat(frame, tail), 64).result), ZSTD_error_srcSize_wrong);
    // Alone: no frame at all once there is room for a frame.
    EXPECT_EQ(codeOf(decodeOneShot(tail, 64).result),
              n >= 9 ? ZSTD_error_prefix_unknown : ZSTD_error_srcSize_wrong);
  }
  // Skippable frames whose size field runs past the input or the 32-bit limit.
  Bytes longSkip = {0x50, 0x2A, 0x4D, 0x18, 0x05, 0x00, 0x00, 0x00, 1, 2, 3, 4};
  // The size field promises 5 payload bytes and 4 follow.
  EXPECT_EQ(codeOf(decodeOneShot(longSkip, 0).result), ZSTD_error_srcSize_wrong);
  EXPECT_EQ(codeOf(ZSTD_findFrameCompressedSize(longSkip.data(), longSkip.size())),
            ZSTD_error_srcSize_wrong);
  // 0xFFFFFFF8 plus the 8 header bytes is exactly 2^32, which would wrap to 0 in 32 bits. It must
  // be refused as unsupported and not be taken for a frame of no length.
  const Bytes hugeSkip = {0x50, 0x2A, 0x4D, 0x18, 0xF8, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(codeOf(decodeOneShot(hugeSkip, 0).result), ZSTD_error_frameParameter_unsupported);
  EXPECT_EQ(ZSTD_findDecompressedSize(hugeSkip.data(), hugeSkip.size()), ZSTD_CONTENTSIZE_ERROR);
  EXPECT_EQ(ZSTD_decompressBound(hugeSkip.data(), hugeSkip.size()), ZSTD_CONTENTSIZE_ERROR);
  // Leftover bytes after the frames in the size queries.
  const Bytes withTail = cat(frame, Bytes{1, 2});
  // The size queries do not return the total of the frames before the tail: any leftover spoils
  // the whole answer.
  EXPECT_EQ(ZSTD_findDecompressedSize(withTail.data(), withTail.size()), ZSTD_CONTENTSIZE_ERROR);
  EXPECT_EQ(ZSTD_decompressBound(withTail.data(), withTail.size()), ZSTD_CONTENTSIZE_ERROR);
}

// --- Real data through compressed blocks -------------------------------------------

struct RoundTrip {
  const char* name;
  Bytes content;
  frame_fixture::FrameOptions options;
};

std::vector<RoundTrip> roundTrips() {
  using frame_fixture::LiteralsMode;
  const Bytes text = huffman_fixture::readFile(kText);
  const Bytes binary = huffman_fixture::readFile(kBinary);
  std::vector<RoundTrip> out;
  // The options carry over from one entry to the next until they are reset, so the order of the
  // assignments below matters.
  frame_fixture::FrameOptions o;
  out.push_back({"text-huffman", text, o});
  o.literals = LiteralsMode::kRaw;
  out.push_back({"text-raw-literals", text, o});
  o.literals = LiteralsMode::kTreelessWhenPossible;
  // Treeless literals reuse the Huffman table of an earlier block, so the text has to be cut into
  // several blocks.
  o.blockSize = 16 * 1024;
  o.checksum = true;
  out.push_back({"text-treeless-checksum", text, o});
  o = {};
  o.literals = LiteralsMode::kHuffmanOneStream;
  // One Huffman stream can hold at most 1023 literals, and a block of 700 bytes stays below that
  // even when nothing matches.
  o.blockSize = 700;
  out.push_back({"binary-one-stream", Bytes(binary.begin(), binary.begin() + 60000), o});
  o = {};
  out.push_back({"binary", binary, o});
  o.windowByte = 0x00;  // 1 KiB window: every block at the limit, matches near
  o.declareSize = false;
  out.push_back({"text-small-window", Bytes(text.begin(), text.begin() + 50000), o});
  o = {};
  // The window now equals the content size of 100000, so matches may reach back to the first byte.
  o.singleSegment = true;
  out.push_back({"text-single-segment", Bytes(text.begin(), text.begin() + 100000), o});
  return out;
}

TEST(FrameDecodeTest, RealDataRoundTripsOneShotAndStepByStep) {
  auto dctx = newDCtx();
  for (const RoundTrip& t : roundTrips()) {
    SCOPED_TRACE(t.name);
    ASSERT_FALSE(t.content.empty());
    const Bytes frame = frame_fixture::compressFrame(t.content, t.options);
    // Shows that the writer really compressed, so the decoder is not merely copying stored blocks.
    EXPECT_LT(frame.size(), t.content.size());
    const Decoded one = decodeOneShot(frame, t.content.size());
    ASSERT_FALSE(ZSTD_isError(one.result)) << ZSTD_getErrorName(one.result);
    EXPECT_TRUE(one.out == t.content);
    // Runs with spare room in a reused context; the helper trims the output to the returned
    // length, so the extra 100 bytes must not be counted.
    const Decoded viaContext = decodeOneShot(frame, t.content.size() + 100, dctx.get());
    EXPECT_TRUE(viaContext.out == t.content);
    const Decoded steps = decodeStepwise(dctx.get(), frame, t.content.size());
    ASSERT_FALSE(ZSTD_isError(steps.result)) << ZSTD_getErrorName(steps.result);
    EXPECT_TRUE(steps.out == t.content);
    EXPECT_EQ(ZSTD_findFrameCompressedSize(frame.data(), frame.size()), frame.size());
    EXPECT_GE(ZSTD_decompressBound(frame.data(), frame.size()), t.content.size());
    // One byte short of room.
    EXPECT_EQ(codeOf(decodeOneShot(frame, t.content.size() - 1).result),
              ZSTD_error_dstSize_tooSmall);
  }
}

TEST(FrameDecodeTest, StepByStepBlocksMayLandApartWhenTheWindowStaysInPlace) {
  // Each block goes to the next free place of a buffer, one block apart, so
  // matches reach across the gaps through the previous segment.
  const Bytes content = huffman_fixture::readFile(kText, 0, 9000);
  frame_fixture::FrameOptions options;
  options.windowByte = 0x00;  // 1 KiB: at most one block back is ever needed
  options.blockSize = 1024;
  const Bytes frame = frame_fixture::compressFrame(content, options);
  auto dctx = newDCtx();
  ZSTD_decompressBegin(dctx.get());
  // 9000 bytes in blocks of 1024 make 9 blocks; with a gap of 1500 behind each they take 22500
  // bytes, within the 36000 here. Nothing is overwritten, so earlier blocks stay readable for
  // matches.
  Bytes out(4 * content.size());
  Bytes joined;
  size_t in = 0, pos = 0;
  while (size_t n = ZSTD_nextSrcSizeToDecompress(dctx.get())) {
    const size_t r = ZSTD_decompressContinue(dctx.get(), out.data() + pos, out.size() - pos,
                                             frame.data() + in, n);
    ASSERT_FALSE(ZSTD_isError(r)) << ZSTD_getErrorName(r);
    in += n;
    // The output is scattered, so the pieces are gathered here for the comparison at the end.
    joined.insert(joined.end(), out.begin() + pos, out.begin() + pos + r);
    // Header steps return 0 and must not open a gap. After a block the next destination does not
    // continue the last one, so the decoder has to treat the old output as a separate segment.
    if (r != 0) pos += r + 1500;
  }
  EXPECT_TRUE(joined == content);
}

// --- Limits on untrusted frames ---------------------------------------------------

TEST(FrameDecodeTest, TruncatedFramesFailAtEveryLength) {
  std::vector<Bytes> frames;
  for (const HandFrame& f : handCheckedFrames()) frames.push_back(f.bytes);
  frame_fixture::FrameOptions options;
  options.checksum = true;
  // 6000 bytes become three blocks, so the cuts fall into headers, into block bodies and between
  // blocks.
  options.blockSize = 2000;
  frames.push_back(
      frame_fixture::compressFrame(huffman_fixture::readFile(kText, 0, 6000), options));
  // The checksum stays on for this second frame, which also leaves out its size and keeps its
  // literals raw.
  options.literals = frame_fixture::LiteralsMode::kRaw;
  options.declareSize = false;
  frames.push_back(
      frame_fixture::compressFrame(huffman_fixture::readFile(kBinary, 0, 5000), options));
  auto dctx = newDCtx();
  for (const Bytes& frame : frames) {
    for (size_t n = 0; n < frame.size(); ++n) {
      SCOPED_TRACE(n);
      const Bytes cut(frame.begin(), frame.begin() + static_cast<long>(n));
      // 8000 bytes of room exceed the content of all the frames, so an error can only come from
      // the cut. The context has just failed on the previous length and must start afresh.
      const Decoded one = decodeOneShot(cut, 8000, dctx.get());
      // Only the empty input is no error: it holds no frame at all.
      if (n == 0) {
        EXPECT_EQ(one.result, 0u);
        continue;
      }
      // The code is left open because it depends on the place of the cut: inside the checksum it
      // is a wrong checksum, elsewhere mostly a size error.
      EXPECT_TRUE(ZSTD_isError(one.result)) << n;
      EXPECT_TRUE(ZSTD_isError(ZSTD_findFrameCompressedSize(cut.data(), cut.size())));
      EXPECT_EQ(ZSTD_decompressBound(cut.data(), cut.size()), ZSTD_CONTENTSIZE_ERROR);
      // The stepwise error is the helper's own: the decoder asks for more than is left before it
      // has seen anything invalid.
      EXPECT_EQ(codeOf(decodeStepwise(dctx.get(), cut, 8000).result), ZSTD_error_srcSize_wrong);
    }
  }
}

TEST(FrameDecodeTest, BlockSizeLimits) {
  const Bytes big = huffman_fixture::readFile(kText, 0, 131073);
  // The cases need the full 128 KiB plus one byte, so a shorter input file has to stop the test
  // here.
  ASSERT_EQ(big.size(), 131073u);
  const Bytes max(big.begin(), big.end() - 1);
  Header h;  // window 2 MiB: block maximum 128 KiB
  const Bytes head = frame_fixture::frameHeader(h);
  auto dctx = newDCtx();
  struct Case {
    const char* name;
    Bytes frame;
    size_t contentSize;  // 0: refused
  };
  using frame_fixture::compressedBlock;
  using frame_fixture::rawLiterals;
  // The compressed cases count what lies inside the block: 131068 literals, their 3-byte header
  // and 1 byte for zero sequences make exactly 131072, and one more literal makes 131073. In the
  // last case the content is tiny, but 131072 literals and a match of 100 bytes would produce
  // 131172 bytes of output.
  const Case cases[] = {
      {"raw-max", cat(head, frame_fixture::rawBlock(true, max)), max.size()},
      {"raw-over", cat(head, frame_fixture::rawBlock(true, big)), 0},
      {"rle-max", cat(head, frame_fixture::rleBlock(true, 'x', 131072)), 131072},
      {"rle-over", cat(head, frame_fixture::rleBlock(true, 'x', 131073)), 0},
      // No room even for the headers of its two sections.
      {"compressed-empty", cat(head, compressedBlock(true, {})), 0},
      // Content of the largest block size, and one byte more.
      {"compressed-max",
       cat(head,
           compressedBlock(true, cat(rawLiterals(Bytes(max.begin(), max.end() - 4), 3), {0}))),
       131068},
      {"compressed-over",
       cat(head,
           compressedBlock(true, cat(rawLiterals(Bytes(max.begin(), max.end() - 3), 3), {0}))),
       0},
      // Output beyond the block maximum from a few bytes of content.
      {"compressed-output-over",
       cat(head,
           compressedBlock(true, cat(frame_fixture::rleLiterals('y', 131072, 3),
                                     frame_fixture::predefinedSequences({{100000, 100, 4}})))),
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The room exceeds what any case would produce, so a refusal must come from the block limit
    // and not from the destination.
    const Decoded one = decodeOneShot(c.frame, 300000);
    const Decoded steps = decodeStepwise(dctx.get(), c.frame, 300000);
    if (c.contentSize == 0) {
      EXPECT_EQ(codeOf(one.result), ZSTD_error_corruption_detected);
      EXPECT_EQ(codeOf(steps.result), ZSTD_error_corruption_detected);
    } else {
      EXPECT_EQ(one.result, c.contentSize);
      EXPECT_EQ(steps.result, c.contentSize);
    }
  }
  // A single-segment frame's block maximum is its content size.
  Header ss;
  ss.singleSegment = true;
  ss.contentSize = 3;
  const Bytes over =
      cat(frame_fixture::frameHeader(ss), frame_fixture::rawBlock(true, textOf("abcd")));
  // Four bytes against a maximum of 3, with room for 10.
  EXPECT_EQ(codeOf(decodeOneShot(over, 10).result), ZSTD_error_corruption_detected);
  const Bytes rleOver = cat(frame_fixture::frameHeader(ss), frame_fixture::rleBlock(true, 'a', 4));
  EXPECT_EQ(codeOf(decodeOneShot(rleOver, 10).result), ZSTD_error_corruption_detected);
  // Content size 0 makes the maximum 0, which an empty run still keeps to.
  ss.contentSize = 0;
  // The run-length block still carries its byte, repeated zero times.
  const Bytes rleEmpty = cat(frame_fixture::frameHeader(ss), frame_fixture::rleBlock(true, 'a', 0));
  EXPECT_EQ(decodeOneShot(rleEmpty, 10).result, 0u);
  EXPECT_EQ(decodeStepwise(dctx.get(), rleEmpty, 10).result, 0u);
  // The reserved block type.
  const Bytes reserved = cat(head, frame_fixture::blockHeader(true, frame_fixture::kReserved, 1));
  // One byte follows the header to match its size of 1, so the type is what is refused and not
  // missing input.
  EXPECT_EQ(codeOf(decodeOneShot(cat(reserved, {0}), 10).result), ZSTD_error_corruption_detected);
}

TEST(FrameDecodeTest, OffsetsBeyondTheWindowAreRefused) {
  // Window 1 KiB; 1500 bytes stored, then one match of 8 bytes from `offset`
  // back. Past the window's length of output, only offsets up to the window
  // size are in reach.
  const Bytes stored = huffman_fixture::readFile(kText, 0, 1500);
  auto dctx = newDCtx();
  // The last offset inside the window, the first one outside, and one well outside. All three
  // point into the 1500 bytes already written, so those bytes exist and the window rule alone
  // decides.
  for (uint32_t offset : {1024u, 1025u, 1400u}) {
    SCOPED_TRACE(offset);
    Header h;
    h.windowByte = 0x00;
    // Offset values 1 to 3 are repeat codes, so a real offset is stored with 3 added: 1024 becomes
    // 1027. The sequence has no literals and copies 8 bytes.
    const Bytes seqBlock = frame_fixture::compressedBlock(
        true, cat(frame_fixture::rawLiterals({}, 0),
                  frame_fixture::predefinedSequences({{0, 8, offset + 3}})));
    // The 1500 bytes are split into 1000 and 500 because a 1 KiB window also limits a block to
    // 1024 bytes.
    const Bytes frame = cat(
        cat(frame_fixture::frameHeader(h),
            frame_fixture::rawBlock(false, Bytes(stored.begin(), stored.begin() + 1000))),
        cat(frame_fixture::rawBlock(false, Bytes(stored.begin() + 1000, stored.end())), seqBlock));
    const Decoded one = decodeOneShot(frame, 2000);
    const Decoded steps = decodeStepwise(dctx.get(), frame, 2000);
    if (offset <= 1024) {
      ASSERT_EQ(one.result, 1508u);
      // The match starts at 1500 - 1024 = 476, so the last 8 bytes of the output must equal the
      // stored bytes from there on.
      EXPECT_TRUE(
          std::equal(one.out.begin() + 1500, one.out.end(), stored.begin() + 1500 - offset));
      EXPECT_EQ(steps.result, 1508u);
    } else {
      EXPECT_EQ(codeOf(one.result), ZSTD_error_corruption_detected);
      EXPECT_EQ(codeOf(steps.result), ZSTD_error_corruption_detected);
    }
  }
}

TEST(FrameDecodeTest, DecompressionBombStopsAtTheOutputCapacity) {
  // 1000 run-length blocks of 128 KiB: 4 KB of input that would make 125 MiB.
  Header h;
  Bytes frame = frame_fixture::frameHeader(h);
  // Each block is a 3-byte header and the byte to repeat. Only the thousandth is marked last, so
  // the frame is complete and valid.
  for (int i = 0; i < 1000; ++i) frame = cat(frame, frame_fixture::rleBlock(i == 999, 'z', 131072));
  constexpr size_t kCap = 1 << 20;
  // The decoder is told of kCap bytes; the 64 behind them hold a pattern that shows any write past
  // the end. Eight blocks fill the 1 MiB and the ninth no longer fits.
  Bytes out(kCap + 64, 0xA5);
  const size_t r = ZSTD_decompress(out.data(), kCap, frame.data(), frame.size());
  EXPECT_EQ(codeOf(r), ZSTD_error_dstSize_tooSmall);
  for (size_t i = kCap; i < out.size(); ++i) ASSERT_EQ(out[i], 0xA5) << i;
  // The bound comes from walking the block headers, with nothing decoded, so it is cheap even for
  // a frame like this.
  EXPECT_EQ(ZSTD_decompressBound(frame.data(), frame.size()), 1000ull * 131072);

  // A frame that declares a huge content size gets no memory for it.
  CountingAllocator counter;
  ZSTD_DCtx* dctx = ZSTD_createDCtx_advanced(counter.customMem());
  // Counted after the context exists, so that its own memory does not enter the comparison below.
  const size_t blocksBefore = counter.liveBlocks();
  Header huge;
  huge.contentSizeCode = 3;
  // 2^40 bytes, and as the frame is a single segment this is its window as well.
  huge.contentSize = 1ull << 40;
  huge.singleSegment = true;
  Bytes hugeFrame = frame_fixture::frameHeader(huge);
  for (int i = 0; i < 20; ++i)
    hugeFrame = cat(hugeFrame, frame_fixture::rleBlock(false, 'q', 131072));
  // 64 KiB is less than the first block of 128 KiB, so decoding stops there and the absence of a
  // last block does not matter.
  Bytes small(1 << 16);
  EXPECT_EQ(codeOf(ZSTD_decompressDCtx(dctx, small.data(), small.size(), hugeFrame.data(),
                                       hugeFrame.size())),
            ZSTD_error_dstSize_tooSmall);
  // The same number of live blocks after the failure means that nothing sized by the declared
  // content was kept.
  EXPECT_EQ(counter.liveBlocks(), blocksBefore);
  // Freed by hand because the memory came from `counter`, which must still exist at this point.
  ZSTD_freeDCtx(dctx);
}

TEST(FrameDecodeTest, NullDestinationTakesOnlyEmptyBlocks) {
  const Bytes frame = handCheckedFrames()[0].bytes;
  // The frame has 3 bytes to write, and the missing buffer is reported as such and not as one that
  // is too small.
  EXPECT_EQ(codeOf(ZSTD_decompress(nullptr, 0, frame.data(), frame.size())),
            ZSTD_error_dstBuffer_null);
  // This frame has one raw block of size 0 and a checksum over no content, so it completes without
  // writing.
  const Bytes empty = handCheckedFrames()[7].bytes;
  EXPECT_EQ(ZSTD_decompress(nullptr, 0, empty.data(), empty.size()), 0u);
}

TEST(FrameDecodeTest, OneShotIgnoresTheStreamingWindowLimit) {
  // The limit bounds the buffers that streaming allocates; one-shot decoding
  // allocates nothing by the window and decodes into the caller's memory.
  const Bytes content = huffman_fixture::readFile(kText, 0, 20000);
  frame_fixture::FrameOptions options;
  // Exponent 13 gives 2^23, far above the 1024-byte limit set below, so the limit would matter if
  // one-shot decoding looked at it.
  options.windowByte = 0x68;  // 8 MiB
  const Bytes frame = frame_fixture::compressFrame(content, options);
  auto dctx = newDCtx();
  ASSERT_EQ(ZSTD_DCtx_setMaxWindowSize(dctx.get(), 1024), 0u);
  EXPECT_TRUE(decodeOneShot(frame, content.size(), dctx.get()).out == content);
}

}  // namespace
