// Format 4 frames: the byte examples of the format, each block type, the
// literals and sequence forms, the escape area of long lengths, the
// remembered offsets, the frame scan, and the bounds that keep one-shot and
// step-wise decoding to one answer.

#include <gtest/gtest.h>

#include <string>

#include "zstd/legacy/test/LegacyFrameWriter.h"
#include "zstd/legacy/test/LegacyTestSupport.h"
#include "zstd/legacy/test/WrittenFrameChecks.h"

namespace {

using legacy_test::Bytes;
using legacy_writer::Options;

Bytes frame4(uint8_t descriptor, const Bytes& blocks) {
  Bytes f = {0x24, 0xB5, 0x2F, 0xFD, descriptor};
  f.insert(f.end(), blocks.begin(), blocks.end());
  return f;
}

// A compressed block header and its payload, then the end block.
Bytes compressedThenEnd(const Bytes& payload) {
  Bytes b;
  legacy_writer::putBlockHeader(&b, 0, payload.size());
  b.insert(b.end(), payload.begin(), payload.end());
  b.insert(b.end(), {0xC0, 0, 0});
  return b;
}

// Raw literals: a 3-byte header with type 1 in the low bits.
Bytes rawLiterals(const std::string& text) {
  const size_t h = text.size() << 2 | 1;
  Bytes b = {static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(h >> 16)};
  b.insert(b.end(), text.begin(), text.end());
  return b;
}

// A sequences section: count, modes, escape area (9-bit length), tables and
// bit stream.
Bytes sequences(uint16_t count, uint8_t modes, const Bytes& escapes, const Bytes& tables,
                const Bytes& stream) {
  Bytes b = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
             static_cast<uint8_t>(modes | (escapes.size() >> 8)), static_cast<uint8_t>(escapes.size())};
  for (const Bytes* bytes : {&escapes, &tables, &stream}) b.insert(b.end(), bytes->begin(), bytes->end());
  return b;
}

// Raw tables for all three kinds, whose states are the symbols; and
// one-symbol tables that read no bits.
constexpr uint8_t kRawModes = 0x54;
constexpr uint8_t kRunLengthModes = 0xA8;
// The bit stream of three raw tables in their first states, nothing else.
const Bytes kNoSequenceStream = {0x00, 0x00, 0x04};

Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

legacy_test::Decoded both(const Bytes& frame, size_t capacity) {
  return legacy_test::oneShotAndStepwise(4, frame, capacity);
}

std::string text(const legacy_test::Decoded& d) { return std::string(d.out.begin(), d.out.end()); }

TEST(Legacy4Frame, SmallestFrameAndItsNeighbours) {
  const Bytes empty = frame4(0x00, {0xC0, 0x00, 0x00});
  ASSERT_EQ(empty.size(), 8u);
  EXPECT_EQ(both(empty, 0).result, 0u);
  EXPECT_EQ(legacy_test::oneShot(4, cat(empty, {0}), 0).code(), ZSTD_error_srcSize_wrong);
  EXPECT_EQ(legacy_test::oneShot(4, Bytes(empty.begin(), empty.end() - 1), 0).code(),
            ZSTD_error_srcSize_wrong);
}

TEST(Legacy4Frame, RawBlockExample) {
  const Bytes f = {0x24, 0xB5, 0x2F, 0xFD, 0x00, 0x40, 0x00, 0x03, 0x61, 0x62, 0x63, 0xC0, 0x00, 0x00};
  EXPECT_EQ(text(both(f, 3)), "abc");
  EXPECT_EQ(both(f, 2).code(), ZSTD_error_dstSize_tooSmall);
  size_t cSize = 0;
  unsigned long long bound = 0;
  ZSTD_legacy4_findFrameSizeInfo(f.data(), f.size(), &cSize, &bound);
  EXPECT_EQ(cSize, 14u);
  EXPECT_EQ(bound, 131072u);
}

TEST(Legacy4Frame, WindowDescriptor) {
  ZSTD_legacy4_frameParams p{};
  ASSERT_EQ(ZSTD_legacy4_getFrameParams(&p, frame4(0x0F, {}).data(), 5), 0u);
  EXPECT_EQ(p.windowLog, 26u);
  EXPECT_EQ(p.frameContentSize, 0u);
  ASSERT_EQ(ZSTD_legacy4_getFrameParams(&p, frame4(0x00, {}).data(), 5), 0u);
  EXPECT_EQ(p.windowLog, 11u);
  EXPECT_EQ(ZSTD_legacy4_getFrameParams(&p, frame4(0x00, {}).data(), 4), 5u);
  EXPECT_EQ(ERR_getErrorCode(ZSTD_legacy4_getFrameParams(&p, frame4(0x10, {}).data(), 5)),
            ZSTD_error_frameParameter_unsupported);
  EXPECT_EQ(both(frame4(0x10, {0xC0, 0, 0}), 0).code(), ZSTD_error_frameParameter_unsupported);
  const Bytes format5 = {0x25, 0xB5, 0x2F, 0xFD, 0x00, 0xC0, 0, 0};
  EXPECT_EQ(both(format5, 0).code(), ZSTD_error_prefix_unknown);
}

TEST(Legacy4Frame, RunLengthBlocksAreRefusedButScanned) {
  const Bytes f = frame4(0x00, {0x80, 0x00, 0x05, 'z', 0xC0, 0, 0});
  EXPECT_EQ(both(f, 16).code(), ZSTD_error_GENERIC);
  size_t cSize = 0;
  unsigned long long bound = 0;
  ZSTD_legacy4_findFrameSizeInfo(f.data(), f.size(), &cSize, &bound);
  EXPECT_EQ(cSize, f.size());  // the run-length block takes 4 bytes
  EXPECT_EQ(bound, 131072u);
}

TEST(Legacy4Frame, CompressedBlockWithoutSequences) {
  // Raw literals, no sequences, three raw tables and their initial states.
  const Bytes payload = cat(rawLiterals("xyz"), sequences(0, kRawModes, {}, {}, kNoSequenceStream));
  EXPECT_EQ(text(both(frame4(0x00, compressedThenEnd(payload)), 3)), "xyz");
  // The stream must hold exactly the three states.
  const Bytes longer = cat(rawLiterals("xyz"), sequences(0, kRawModes, {}, {}, {0x00, 0x00, 0x00, 0x04}));
  EXPECT_EQ(both(frame4(0x00, compressedThenEnd(longer)), 3).code(), ZSTD_error_corruption_detected);
  // Too short to be a compressed block.
  EXPECT_EQ(both(frame4(0x00, compressedThenEnd(Bytes(payload.begin(), payload.begin() + 10))), 3).code(),
            ZSTD_error_corruption_detected);
  // Literals type 3 does not exist.
  Bytes badType = payload;
  badType[0] |= 3;
  EXPECT_EQ(both(frame4(0x00, compressedThenEnd(badType)), 3).code(), ZSTD_error_corruption_detected);
}

TEST(Legacy4Frame, CompressedBlockOfTheLargestSize) {
  const Bytes lits = legacy_test::textFile(131062);
  Bytes payload = {0, 0, 0};
  const size_t h = lits.size() << 2 | 1;
  payload = {static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(h >> 16)};
  payload.insert(payload.end(), lits.begin(), lits.end());
  payload = cat(payload, sequences(0, kRawModes, {}, {}, kNoSequenceStream));
  ASSERT_EQ(payload.size(), 131072u);
  const auto d = both(frame4(0x06, compressedThenEnd(payload)), lits.size());
  ASSERT_TRUE(d.ok()) << ERR_getErrorName(d.result);
  EXPECT_EQ(d.out, lits);
}

// The 5-byte header of Huffman literals: regenerated and compressed sizes.
Bytes huffmanLiteralsHeader(uint64_t regenerated, uint64_t compressed) {
  const uint64_t h = regenerated << 2 | compressed << 21;
  Bytes b;
  for (int i = 0; i < 5; ++i) b.push_back(static_cast<uint8_t>(h >> (8 * i)));
  return b;
}

TEST(Legacy4Frame, LiteralsOfEqualSizesAreCopiedAndOfOneByteFilled) {
  const std::string s = "sixteen bytes ok";
  Bytes huff = huffmanLiteralsHeader(16, 16);
  huff.insert(huff.end(), s.begin(), s.end());
  EXPECT_EQ(text(both(frame4(0x00, compressedThenEnd(cat(huff, sequences(0, kRawModes, {}, {}, kNoSequenceStream)))), 16)),
            s);
  const Bytes fill = cat(huffmanLiteralsHeader(16, 1), {'w'});
  EXPECT_EQ(text(both(frame4(0x00, compressedThenEnd(cat(fill, sequences(0, kRawModes, {}, {}, kNoSequenceStream)))), 16)),
            std::string(16, 'w'));
  // A compressed size above the regenerated size.
  const Bytes over = cat(huffmanLiteralsHeader(2, 3), {'a', 'b', 'c'});
  EXPECT_EQ(both(frame4(0x00, compressedThenEnd(cat(over, sequences(0, kRawModes, {}, {}, kNoSequenceStream)))), 16).code(),
            ZSTD_error_corruption_detected);
  // Run-length literals.
  const Bytes rle = {static_cast<uint8_t>(2 | 9 << 2), 0, 0, 'r'};
  EXPECT_EQ(text(both(frame4(0x00, compressedThenEnd(cat(rle, sequences(0, kRawModes, {}, {}, kNoSequenceStream)))), 9)),
            std::string(9, 'r'));
}

// One sequence with one-symbol tables: literal-length symbol ll, offset
// code of, match-length symbol ml, the escape area, and the stream holding
// the offset's extra bits.
Bytes oneSequenceBlock(const std::string& lits, uint8_t ll, uint8_t of, uint8_t ml,
                       const Bytes& escapes, const Bytes& stream) {
  return compressedThenEnd(cat(rawLiterals(lits), sequences(1, kRunLengthModes, escapes, {ll, of, ml}, stream)));
}

TEST(Legacy4Frame, EscapedLengths) {
  const Bytes data = legacy_test::textFile(20000);
  const std::string lits263(data.begin(), data.begin() + 263);
  // Literal length 63 + 200; match length 127 + 0 + 4 from offset 1.
  const auto d = both(frame4(0x06, oneSequenceBlock(lits263, 63, 1, 127, {200, 0}, {0x01})), 1000);
  ASSERT_TRUE(d.ok()) << ERR_getErrorName(d.result);
  EXPECT_EQ(text(d), lits263 + std::string(131, lits263.back()));
  // 255 and a 24-bit literal length of 10000.
  const std::string lits10000(data.begin(), data.begin() + 10000);
  const auto e = both(frame4(0x06, oneSequenceBlock(lits10000, 63, 1, 0, {255, 0x10, 0x27, 0x00}, {0x01})), 20000);
  ASSERT_TRUE(e.ok()) << ERR_getErrorName(e.result);
  EXPECT_EQ(text(e), lits10000 + std::string(4, lits10000.back()));
  // Fewer than three bytes after 255: the length stays 63.
  const std::string lits63(data.begin(), data.begin() + 63);
  const auto f = both(frame4(0x06, oneSequenceBlock(lits63, 63, 1, 0, {255, 0x10}, {0x01})), 1000);
  EXPECT_EQ(text(f), lits63 + std::string(4, lits63.back()));
  // Offset code 27 with 26 extra bits of 0 is offset 1.
  const auto g = both(frame4(0x06, oneSequenceBlock("ab", 2, 27, 0, {}, {0x00, 0x00, 0x00, 0x04})), 100);
  EXPECT_EQ(text(g), "abbbbb");
}

TEST(Legacy4Frame, RememberedOffsets) {
  // Raw tables: each state is its symbol and each update reads the next.
  auto block = [](const std::string& lits, uint16_t count,
                  const std::vector<std::pair<uint32_t, unsigned>>& reads) {
    legacy_writer::BitWriter w;
    for (size_t i = reads.size(); i-- > 0;) w.add(reads[i].first, reads[i].second);
    return compressedThenEnd(cat(rawLiterals(lits), sequences(count, kRawModes, {}, {}, w.finish())));
  };
  // First sequence, offset code 0: offset 4 whatever the literal length.
  const auto first = both(frame4(0x00, block("abcdeXY", 1, {{5, 6}, {0, 5}, {0, 7}, {0, 6}, {0, 5}, {0, 7}})), 100);
  EXPECT_EQ(text(first), "abcdebcdeXY");
  // (8 literals, offset code 2 + bit 1 = 3), (0 literals, code 0: prev = 4),
  // (5 literals, code 0: last = 4). Reads: three initial states, then per
  // sequence the literal-length update, the offset update and extra bits,
  // the match-length update.
  const auto three = both(frame4(0x00, block("abcdefghijklmXYZ", 3,
                                             {{8, 6}, {2, 5}, {0, 7},
                                              {0, 6}, {0, 5}, {1, 1}, {0, 7},
                                              {5, 6}, {0, 5}, {0, 7},
                                              {0, 6}, {0, 5}, {0, 7}})),
                          100);
  ASSERT_TRUE(three.ok()) << ERR_getErrorName(three.result);
  EXPECT_EQ(text(three), "abcdefgh" "fghf" "fghf" "ijklm" "jklm" "XYZ");
}

TEST(Legacy4Frame, OutputBoundsAreExact) {
  const std::string lits = "abcdefghijklmnopqrstuvwx";
  const Bytes f = frame4(0x00, oneSequenceBlock(lits, 10, 1, 0, {}, {0x01}));
  const auto d = both(f, lits.size() + 4);
  ASSERT_TRUE(d.ok()) << ERR_getErrorName(d.result);
  EXPECT_EQ(text(d), lits.substr(0, 10) + "jjjj" + lits.substr(10));
  EXPECT_EQ(both(f, lits.size() + 3).code(), ZSTD_error_dstSize_tooSmall);
  // A sequence ending 7 bytes before the end of the output fits.
  const Bytes g = frame4(0x00, oneSequenceBlock("abcdefg", 3, 1, 0, {}, {0x01}));
  EXPECT_EQ(text(both(g, 11)), "abcccccdefg");
}

TEST(Legacy4Frame, NothingBeforeTheFrameCanBeReached) {
  // Offset code 4 with extra bits 0: offset 8, two bytes before the output.
  const Bytes f = frame4(0x00, oneSequenceBlock("abcdef", 6, 4, 0, {}, {0x08}));
  EXPECT_EQ(both(f, 100).code(), ZSTD_error_corruption_detected);
}

TEST(Legacy4Frame, EmptyBlocksEndTheFrame) {
  // A raw block of size 0 ends the frame; what follows is not read.
  for (uint8_t type : {0x00, 0x40}) {
    const Bytes f = frame4(0x00, {0x40, 0, 2, 'h', 'i', type, 0, 0, 0x40, 0, 1, '!', 0xC0, 0, 0});
    EXPECT_EQ(text(legacy_test::oneShot(4, f, 8)), "hi");
    size_t cSize = 0;
    unsigned long long bound = 0;
    ZSTD_legacy4_findFrameSizeInfo(f.data(), f.size(), &cSize, &bound);
    EXPECT_EQ(cSize, 5u + 5 + 3);
    EXPECT_EQ(bound, 131072u);
    // Step by step the frame ends at the same place.
    ZSTD_legacy4_DCtx* dctx = ZSTD_legacy4_createDCtx();
    Bytes out(8);
    size_t in = 0, written = 0;
    for (size_t n; (n = ZSTD_legacy4_nextSrcSizeToDecompress(dctx)) != 0; in += n) {
      const size_t r = ZSTD_legacy4_decompressContinue(dctx, out.data() + written, out.size() - written,
                                                       f.data() + in, n);
      ASSERT_FALSE(ERR_isError(r)) << ERR_getErrorName(r);
      written += r;
    }
    EXPECT_EQ(in, cSize);
    EXPECT_EQ(written, 2u);
    ZSTD_legacy4_freeDCtx(dctx);
  }
}

TEST(Legacy4Frame, StepSizesAreExact) {
  ZSTD_legacy4_DCtx* dctx = ZSTD_legacy4_createDCtx();
  const Bytes f = frame4(0x00, {0xC0, 0, 0});
  EXPECT_EQ(ZSTD_legacy4_nextSrcSizeToDecompress(dctx), 5u);
  EXPECT_EQ(ERR_getErrorCode(ZSTD_legacy4_decompressContinue(dctx, nullptr, 0, f.data(), 4)),
            ZSTD_error_srcSize_wrong);
  Bytes wrongMagic = f;
  wrongMagic[0] = 0x28;
  EXPECT_EQ(ERR_getErrorCode(ZSTD_legacy4_decompressContinue(dctx, nullptr, 0, wrongMagic.data(), 5)),
            ZSTD_error_prefix_unknown);
  ZSTD_legacy4_decompressBegin(dctx);
  EXPECT_EQ(ZSTD_legacy4_decompressContinue(dctx, nullptr, 0, f.data(), 5), 0u);
  EXPECT_EQ(ZSTD_legacy4_nextSrcSizeToDecompress(dctx), 3u);
  EXPECT_EQ(ZSTD_legacy4_decompressContinue(dctx, nullptr, 0, f.data() + 5, 3), 0u);
  EXPECT_EQ(ZSTD_legacy4_nextSrcSizeToDecompress(dctx), 0u);
  ZSTD_legacy4_freeDCtx(dctx);
}

TEST(Legacy4Frame, BlocksAndOffsetsStayWithinTheWindow) {
  const Bytes data = legacy_test::expectOffsetsStayWithinTheWindow(4);
  // A raw block larger than the window.
  Bytes raw = {0x40, 0x13, 0x88};  // 5000 bytes
  raw.insert(raw.end(), data.begin(), data.begin() + 5000);
  raw.insert(raw.end(), {0xC0, 0, 0});
  EXPECT_EQ(both(frame4(0x01, raw), 8000).code(), ZSTD_error_corruption_detected);
}

TEST(Legacy4Frame, FrameSizeScan) {
  legacy_test::TrailedFrame t =
      legacy_test::expectTwoBlockFrameScan(4, ZSTD_legacy4_findFrameSizeInfo);
  Bytes& f = t.bytes;
  const size_t frameSize = t.frameSize;
  size_t cSize = 0;
  unsigned long long bound = 0;
  ZSTD_legacy4_findFrameSizeInfo(f.data(), frameSize - 1, &cSize, &bound);
  EXPECT_EQ(ERR_getErrorCode(cSize), ZSTD_error_srcSize_wrong);
  EXPECT_EQ(bound, ZSTD_CONTENTSIZE_ERROR);
  ZSTD_legacy4_findFrameSizeInfo(f.data(), 4, &cSize, &bound);
  EXPECT_EQ(ERR_getErrorCode(cSize), ZSTD_error_srcSize_wrong);
  f[0] = 0x26;
  ZSTD_legacy4_findFrameSizeInfo(f.data(), f.size(), &cSize, &bound);
  EXPECT_EQ(ERR_getErrorCode(cSize), ZSTD_error_prefix_unknown);
}

}  // namespace
