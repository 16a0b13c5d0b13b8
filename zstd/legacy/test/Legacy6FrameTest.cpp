// Format 6 frames: the byte examples of the format, each block type, the
// header forms, dictionaries, the frame scan, and the bounds that keep
// one-shot and step-wise decoding to one answer.

#include <gtest/gtest.h>

#include "zstd/legacy/test/LegacyFrameSurvey.h"
#include "zstd/legacy/test/LegacyFrameWriter.h"
#include "zstd/legacy/test/LegacyTestSupport.h"
#include "zstd/legacy/test/WrittenFrameChecks.h"

namespace {

using legacy_test::Bytes;
using legacy_writer::Literals;
using legacy_writer::Options;
using legacy_writer::Table;

Bytes frame6(uint8_t descriptor, const Bytes& afterDescriptor) {
  Bytes f = {0x26, 0xB5, 0x2F, 0xFD, descriptor};
  f.insert(f.end(), afterDescriptor.begin(), afterDescriptor.end());
  return f;
}

// Results of one-shot and step-wise decoding, which must agree.
legacy_test::Decoded both(const Bytes& frame, size_t capacity, const Bytes& dict = {}) {
  return legacy_test::oneShotAndStepwise(6, frame, capacity, dict);
}

TEST(Legacy6Frame, SmallestFrameAndItsNeighbours) {
  const Bytes empty = frame6(0x00, {0xC0, 0x00, 0x00});
  EXPECT_EQ(both(empty, 0).result, 0u);
  Bytes longer = empty;
  longer.push_back(0);
  EXPECT_EQ(legacy_test::oneShot(6, longer, 0).code(), ZSTD_error_srcSize_wrong);
  const Bytes shorter(empty.begin(), empty.end() - 1);
  EXPECT_EQ(legacy_test::oneShot(6, shorter, 0).code(), ZSTD_error_srcSize_wrong);
  EXPECT_EQ(legacy_test::stepwise(6, shorter, 0).code(), ZSTD_error_srcSize_wrong);
}

TEST(Legacy6Frame, HeaderForms) {
  ZSTD_legacy6_frameParams p{};
  // Bit 4 is ignored; bit 5 is reserved.
  EXPECT_EQ(ZSTD_legacy6_getFrameParams(&p, frame6(0x10, {}).data(), 5), 0u);
  EXPECT_EQ(p.windowLog, 12u);
  EXPECT_EQ(both(frame6(0x10, {0xC0, 0, 0}), 0).result, 0u);
  EXPECT_EQ(ERR_getErrorCode(ZSTD_legacy6_getFrameParams(&p, frame6(0x20, {}).data(), 5)),
            ZSTD_error_frameParameter_unsupported);
  EXPECT_EQ(legacy_test::oneShot(6, frame6(0x20, {0xC0, 0, 0}), 0).code(), ZSTD_error_corruption_detected);
  // Content size codes.
  ASSERT_EQ(ZSTD_legacy6_getFrameParams(&p, frame6(0x8F, {0x00, 0x01}).data(), 7), 0u);
  EXPECT_EQ(p.frameContentSize, 512u);
  EXPECT_EQ(p.windowLog, 27u);
  ASSERT_EQ(ZSTD_legacy6_getFrameParams(&p, frame6(0x40, {0x20}).data(), 6), 0u);
  EXPECT_EQ(p.frameContentSize, 32u);
  ASSERT_EQ(ZSTD_legacy6_getFrameParams(&p, frame6(0xC0, {1, 2, 3, 4, 5, 6, 7, 8}).data(), 13), 0u);
  EXPECT_EQ(p.frameContentSize, 0x0807060504030201u);
  ASSERT_EQ(ZSTD_legacy6_getFrameParams(&p, frame6(0x00, {}).data(), 5), 0u);
  EXPECT_EQ(p.frameContentSize, 0u);
  // Sizes still needed, and a foreign magic.
  EXPECT_EQ(ZSTD_legacy6_getFrameParams(&p, frame6(0xC0, {}).data(), 4), 5u);
  EXPECT_EQ(ZSTD_legacy6_getFrameParams(&p, frame6(0xC0, {}).data(), 5), 13u);
  const Bytes current = {0x28, 0xB5, 0x2F, 0xFD, 0};
  EXPECT_EQ(ERR_getErrorCode(ZSTD_legacy6_getFrameParams(&p, current.data(), 5)), ZSTD_error_prefix_unknown);
}

TEST(Legacy6Frame, BlockTypes) {
  // Raw "abc", then a compressed block of raw literals "xyz" without
  // sequences, then the end block.
  const Bytes f = frame6(0x00, {0x40, 0x00, 0x03, 'a', 'b', 'c', 0x00, 0x00, 0x05, 0x83, 'x', 'y', 'z',
                                0x00, 0xC0, 0x00, 0x00});
  const auto d = both(f, 16);
  ASSERT_TRUE(d.ok()) << ERR_getErrorName(d.result);
  EXPECT_EQ(std::string(d.out.begin(), d.out.end()), "abcxyz");
  // A run-length literals section of 10 'q'.
  const auto r = both(frame6(0x00, {0x00, 0x00, 0x03, 0xCA, 'q', 0x00, 0xC0, 0, 0}), 16);
  EXPECT_EQ(std::string(r.out.begin(), r.out.end()), "qqqqqqqqqq");
  // The output must hold a raw block.
  EXPECT_EQ(legacy_test::oneShot(6, f, 5).code(), ZSTD_error_dstSize_tooSmall);
  // Run-length blocks were never supported by this format.
  EXPECT_EQ(both(frame6(0x00, {0x80, 0x00, 0x05, 'z', 0xC0, 0, 0}), 16).code(), ZSTD_error_GENERIC);
}

TEST(Legacy6Frame, EmptyBlocksDoNotEndTheFrame) {
  // A raw block of size 0 is skipped by both decoders (the frame goes on).
  const Bytes raw0 = frame6(0x00, {0x40, 0, 0, 0x40, 0, 2, 'h', 'i', 0xC0, 0, 0});
  const auto d = both(raw0, 8);
  EXPECT_EQ(std::string(d.out.begin(), d.out.end()), "hi");
  const auto streamed = legacy_test::buffered(6, raw0, legacy_test::fixed(1), legacy_test::fixed(1));
  EXPECT_EQ(streamed.out, d.out);
  // A compressed block of size 0 is corrupt both ways.
  EXPECT_EQ(both(frame6(0x00, {0x00, 0, 0, 0x40, 0, 2, 'h', 'i', 0xC0, 0, 0}), 8).code(),
            ZSTD_error_corruption_detected);
}

TEST(Legacy6Frame, CompressedPayloadLimit) {
  for (size_t payload : {131071u, 131072u}) {
    const size_t lits = payload - 4;  // 3-byte raw literals header and the sequence count
    Bytes body = {static_cast<uint8_t>(payload >> 16), static_cast<uint8_t>(payload >> 8),
                  static_cast<uint8_t>(payload), static_cast<uint8_t>(0xB0 | (lits >> 16)),
                  static_cast<uint8_t>(lits >> 8), static_cast<uint8_t>(lits)};
    const Bytes text = legacy_test::textFile(lits);
    body.insert(body.end(), text.begin(), text.end());
    body.push_back(0);
    body.insert(body.end(), {0xC0, 0, 0});
    const auto d = both(frame6(0x05, body), payload);
    if (payload == 131071u) {
      ASSERT_TRUE(d.ok()) << ERR_getErrorName(d.result);
      EXPECT_EQ(d.out, text);
    } else {
      EXPECT_EQ(d.code(), ZSTD_error_srcSize_wrong);
    }
  }
}

TEST(Legacy6Frame, BlocksAndOffsetsStayWithinTheWindow) {
  const Bytes data = legacy_test::expectOffsetsStayWithinTheWindow(6);
  // A raw block larger than the window's block size.
  Bytes raw = {0x40, 0x13, 0x88};  // 5000 bytes
  raw.insert(raw.end(), data.begin(), data.begin() + 5000);
  raw.insert(raw.end(), {0xC0, 0, 0});
  EXPECT_EQ(both(frame6(0x00, Bytes(raw.begin() + 0, raw.end())), 8000).code(),
            ZSTD_error_corruption_detected);
}

TEST(Legacy6Frame, FrameSizeScan) {
  const Bytes data = legacy_test::textFile(200000);
  Options o;
  o.format = 6;
  o.blockSizes = {100000};
  Bytes f = legacy_writer::FrameWriter(o, nullptr).write(data);
  ASSERT_EQ(legacy_survey::survey(6, f).at("block:0"), 2);
  const size_t frameSize = f.size();
  f.insert(f.end(), {1, 2, 3});  // whatever follows the frame
  size_t cSize = 0;
  unsigned long long bound = 0;
  ZSTD_legacy6_findFrameSizeInfo(f.data(), f.size(), &cSize, &bound);
  EXPECT_EQ(cSize, frameSize);
  EXPECT_EQ(bound, 262144u);
  // Raw blocks count their real size.
  const Bytes raw = frame6(0x00, {0x40, 0, 3, 'a', 'b', 'c', 0x40, 0, 0, 0xC0, 0, 0});
  ZSTD_legacy6_findFrameSizeInfo(raw.data(), raw.size(), &cSize, &bound);
  EXPECT_EQ(cSize, raw.size());
  EXPECT_EQ(bound, 3u);
  ZSTD_legacy6_findFrameSizeInfo(raw.data(), raw.size() - 1, &cSize, &bound);
  EXPECT_EQ(ERR_getErrorCode(cSize), ZSTD_error_srcSize_wrong);
  EXPECT_EQ(bound, ZSTD_CONTENTSIZE_ERROR);
}

TEST(Legacy6Frame, Dictionaries) {
  const Bytes all = legacy_test::textFile(120000);
  const Bytes content(all.begin(), all.begin() + 60000);
  const Bytes data(all.begin() + 60000, all.begin() + 63000);
  // Content only: matches reach into it.
  Options o;
  o.format = 6;
  o.blockSizes = {1500};
  legacy_writer::Dictionary raw;
  raw.content = content;
  const Bytes withRaw = legacy_writer::FrameWriter(o, &raw).write(data);
  EXPECT_EQ(both(withRaw, data.size(), content).out, data);
  EXPECT_EQ(legacy_test::buffered(6, withRaw, legacy_test::fixed(1), legacy_test::fixed(1), content).out, data);
  EXPECT_NE(legacy_test::oneShot(6, withRaw, data.size()).out, data);
  // Structured: the first compressed block repeats the dictionary's tables.
  const uint32_t reps[3] = {1, 4, 8};
  const auto dict = legacy_writer::makeDictionary(6, content, 0, reps);
  o.literals = {Literals::Repeat};
  o.tables = {Table::Repeat};
  const Bytes withTables = legacy_writer::FrameWriter(o, &dict).write(data);
  EXPECT_GT(legacy_survey::survey(6, withTables).count("lit:1"), 0u);
  EXPECT_GT(legacy_survey::survey(6, withTables).count("mode:2"), 0u);
  EXPECT_EQ(both(withTables, data.size(), dict.bytes).out, data);
  EXPECT_EQ(legacy_test::buffered(6, withTables, legacy_test::randomSizes(3, 300),
                                  legacy_test::randomSizes(4, 300), dict.bytes).out,
            data);
  // Every compressed block ends reuse: the first block again is refused.
  const size_t headerSize = 5;
  const size_t firstSize = (size_t{withTables[headerSize] & 7u} << 16) |
                           (size_t{withTables[headerSize + 1]} << 8) | withTables[headerSize + 2];
  Bytes twice(withTables.begin(), withTables.begin() + static_cast<long>(headerSize + 3 + firstSize));
  twice.insert(twice.end(), withTables.begin() + headerSize, withTables.begin() + static_cast<long>(headerSize + 3 + firstSize));
  twice.insert(twice.end(), {0xC0, 0, 0});
  EXPECT_EQ(both(twice, 2 * data.size(), dict.bytes).code(), ZSTD_error_dictionary_corrupted);
  // A damaged dictionary is refused; decoding goes on without it and fails
  // where the frame reaches into it.
  Bytes damaged = dict.bytes;
  damaged[4] = 0x7F;  // an FSE weight header longer than the rest
  ZSTD_legacy6_DCtx* dctx = ZSTD_legacy6_createDCtx();
  EXPECT_EQ(ERR_getErrorCode(ZSTD_legacy6_decompressBegin_usingDict(dctx, damaged.data(), 40)),
            ZSTD_error_dictionary_corrupted);
  // Shorter than the magic.
  EXPECT_EQ(ERR_getErrorCode(ZSTD_legacy6_decompressBegin_usingDict(dctx, dict.bytes.data(), 3)),
            ZSTD_error_dictionary_corrupted);
  ZSTD_legacy6_freeDCtx(dctx);
  EXPECT_EQ(both(withRaw, data.size(), Bytes(content.begin(), content.begin() + 3)).code(),
            ZSTD_error_corruption_detected);
  // A prepared context.
  ZSTD_legacy6_DCtx* prepared = ZSTD_legacy6_createDCtx();
  ZSTD_legacy6_DCtx* work = ZSTD_legacy6_createDCtx();
  ASSERT_EQ(ZSTD_legacy6_decompressBegin_usingDict(prepared, dict.bytes.data(), dict.bytes.size()), 0u);
  Bytes out(data.size());
  EXPECT_EQ(ZSTD_legacy6_decompress_usingPreparedDCtx(work, prepared, out.data(), out.size(),
                                                      withTables.data(), withTables.size()),
            data.size());
  EXPECT_EQ(out, data);
  ZSTD_legacy6_freeDCtx(prepared);
  ZSTD_legacy6_freeDCtx(work);
}

}  // namespace
