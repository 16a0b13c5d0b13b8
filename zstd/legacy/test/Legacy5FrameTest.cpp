// Format 5 frames: the byte examples of the format, its literals and
// sequence forms, escaped lengths, remembered offsets, dictionaries with
// entropy tables, the frame scan, and the bounds that keep one-shot and
// step-wise decoding to one answer.

#include <gtest/gtest.h>

#include <string>

#include "zstd/legacy/test/LegacyFrameSurvey.h"
#include "zstd/legacy/test/LegacyFrameWriter.h"
#include "zstd/legacy/test/LegacyTestSupport.h"
#include "zstd/legacy/test/WrittenFrameChecks.h"

namespace {

using legacy_test::Bytes;
using legacy_writer::Literals;
using legacy_writer::Options;
using legacy_writer::Table;

Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes frame5(uint8_t descriptor, const Bytes& blocks) {
  return cat({0x25, 0xB5, 0x2F, 0xFD, descriptor}, blocks);
}

Bytes compressedThenEnd(const Bytes& payload) {
  Bytes b;
  legacy_writer::putBlockHeader(&b, 0, payload.size());
  return cat(cat(b, payload), {0xC0, 0, 0});
}

// Raw literals with the smallest header that holds their size.
Bytes rawLiterals(const Bytes& lits) {
  const size_t n = lits.size();
  Bytes b;
  if (n <= 31) {
    b = {static_cast<uint8_t>(0x80 | n)};
  } else if (n <= 4095) {
    b = {static_cast<uint8_t>(0xA0 | n >> 8), static_cast<uint8_t>(n)};
  } else {
    b = {static_cast<uint8_t>(0xB0 | n >> 16), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
  }
  return cat(b, lits);
}
Bytes rawLiterals(const std::string& s) { return rawLiterals(Bytes(s.begin(), s.end())); }

// One-symbol tables for all three kinds (no bits read for states).
constexpr uint8_t kRunLengthModes = 0x54;

// Sequences with one-symbol tables: the count as given, the modes, a 9-bit
// escape-area length, the area, the three symbols and the stream.
Bytes runLengthSequences(const Bytes& count, const Bytes& escapes, uint8_t ll, uint8_t of,
                         uint8_t ml, const Bytes& stream) {
  Bytes b = cat(count, {static_cast<uint8_t>(kRunLengthModes | (escapes.size() >> 8)),
                        static_cast<uint8_t>(escapes.size())});
  return cat(cat(cat(b, escapes), {ll, of, ml}), stream);
}

legacy_test::Decoded both(const Bytes& frame, size_t capacity, const Bytes& dict = {}) {
  return legacy_test::oneShotAndStepwise(5, frame, capacity, dict);
}

std::string text(const legacy_test::Decoded& d) { return std::string(d.out.begin(), d.out.end()); }

TEST(Legacy5Frame, HeaderAndSmallestFrame) {
  ZSTD_legacy5_frameParams p{};
  const Bytes empty = frame5(0x00, {0xC0, 0, 0});
  ASSERT_EQ(ZSTD_legacy5_getFrameParams(&p, empty.data(), 5), 0u);
  EXPECT_EQ(p.windowLog, 11u);
  EXPECT_EQ(p.frameContentSize, 0u);
  EXPECT_EQ(ZSTD_legacy5_getFrameParams(&p, empty.data(), 4), 5u);
  EXPECT_EQ(ERR_getErrorCode(ZSTD_legacy5_getFrameParams(&p, frame5(0x10, {}).data(), 5)),
            ZSTD_error_frameParameter_unsupported);
  const Bytes format4 = {0x24, 0xB5, 0x2F, 0xFD, 0};
  EXPECT_EQ(ERR_getErrorCode(ZSTD_legacy5_getFrameParams(&p, format4.data(), 5)), ZSTD_error_prefix_unknown);
  EXPECT_EQ(both(empty, 0).result, 0u);
  EXPECT_EQ(both(cat(empty, {0}), 0).code(), ZSTD_error_srcSize_wrong);
  // Run-length blocks are refused.
  EXPECT_EQ(both(frame5(0x00, {0x80, 0, 5, 'z', 0xC0, 0, 0}), 8).code(), ZSTD_error_GENERIC);
}

TEST(Legacy5Frame, CompressedPayloadLimit) {
  for (size_t payload : {131071u, 131072u}) {
    const Bytes lits = legacy_test::textFile(payload - 4);
    const auto d = both(frame5(0x06, compressedThenEnd(cat(rawLiterals(lits), {0}))), payload);
    if (payload == 131071u) {
      ASSERT_TRUE(d.ok()) << ERR_getErrorName(d.result);
      EXPECT_EQ(d.out, lits);
    } else {
      EXPECT_EQ(d.code(), ZSTD_error_srcSize_wrong);
    }
  }
  EXPECT_EQ(both(frame5(0x00, compressedThenEnd({0x81, 'a'})), 8).code(), ZSTD_error_corruption_detected);
}

TEST(Legacy5Frame, LiteralsHeaders) {
  const Bytes data = legacy_test::textFile(256);
  // 0x9F: raw, 31 literals; 0xA1 0x00: raw, 256 literals. Count 0 ends the
  // block; whatever follows it is ignored.
  const Bytes lits31(data.begin(), data.begin() + 31);
  EXPECT_EQ(both(frame5(0x00, compressedThenEnd(cat(cat({0x9F}, lits31), {0, 0xEE, 0xEE}))), 64).out, lits31);
  EXPECT_EQ(both(frame5(0x00, compressedThenEnd(cat(cat({0xA1, 0x00}, data), {0}))), 256).out, data);
  // Run-length literals: 0xC5 repeats the next byte 5 times.
  EXPECT_EQ(text(both(frame5(0x00, compressedThenEnd({0xC5, 'q', 0})), 8)), "qqqqq");
  // Four-stream literals of equal sizes are not copied (format 4 copies them).
  const Bytes equal = cat({0x00, 16 << 2, 16}, Bytes(data.begin(), data.begin() + 16));
  EXPECT_EQ(both(frame5(0x00, compressedThenEnd(cat(equal, {0}))), 16).code(), ZSTD_error_corruption_detected);
  // One compressed byte fills.
  EXPECT_EQ(text(both(frame5(0x00, compressedThenEnd({0x00, 16 << 2, 1, 'f', 0})), 16)), std::string(16, 'f'));
  // Repeat literals need a dictionary's table; only one stream is allowed.
  EXPECT_EQ(both(frame5(0x00, compressedThenEnd({0x50, 4 << 2, 1, 0x01, 0})), 16).code(),
            ZSTD_error_dictionary_corrupted);
  EXPECT_EQ(both(frame5(0x00, compressedThenEnd({0x40, 4 << 2, 1, 0x01, 0})), 16).code(),
            ZSTD_error_corruption_detected);
}

TEST(Legacy5Frame, SequenceCounts) {
  // Every sequence: no literals, offset 1 into the dictionary's last byte,
  // match length 4; the stream holds no bits.
  const Bytes dict = {'w', 'i', 'n', 'd', 'o', 'w', '!'};
  const std::pair<Bytes, size_t> counts[] = {{{0x7F}, 127}, {{0x80, 0x80}, 128}, {{0xFF, 0xFF}, 32767}};
  for (const auto& [count, n] : counts) {
    const Bytes f = frame5(0x06, compressedThenEnd(cat(rawLiterals(""), runLengthSequences(count, {}, 0, 1, 0, {0x01}))));
    const auto d = both(f, 4 * n, dict);
    ASSERT_TRUE(d.ok()) << n << " " << ERR_getErrorName(d.result);
    EXPECT_EQ(text(d), std::string(4 * n, '!'));
  }
  // A two-byte count cut short, and a count with nothing after it.
  EXPECT_EQ(both(frame5(0x00, compressedThenEnd({0x81, 'a', 0x80})), 16).code(), ZSTD_error_srcSize_wrong);
  EXPECT_EQ(both(frame5(0x00, compressedThenEnd({0x81, 'a', 0x01})), 16).code(), ZSTD_error_srcSize_wrong);
}

TEST(Legacy5Frame, EscapedLengths) {
  const Bytes data = legacy_test::textFile(50000);
  const auto run = [&](size_t litLength, const Bytes& escapes) {
    const Bytes lits(data.begin(), data.begin() + static_cast<long>(litLength));
    const Bytes f = frame5(0x06, compressedThenEnd(cat(rawLiterals(lits), runLengthSequences({1}, escapes, 63, 1, 0, {0x01}))));
    return both(f, litLength + 4);
  };
  // 255, then 0x4E20 >> 1 = 10000; 255, then 0x014E21 >> 1 = 42768.
  for (const auto& [length, escapes] : {std::pair<size_t, Bytes>{10000, {255, 0x20, 0x4E}},
                                        std::pair<size_t, Bytes>{42768, {255, 0x21, 0x4E, 0x01}},
                                        std::pair<size_t, Bytes>{63 + 17, {17}},
                                        std::pair<size_t, Bytes>{63, {255, 0x20}}}) {
    const auto d = run(length, escapes);
    ASSERT_TRUE(d.ok()) << length << " " << ERR_getErrorName(d.result);
    EXPECT_EQ(Bytes(d.out.begin(), d.out.end() - 4), Bytes(data.begin(), data.begin() + static_cast<long>(length)));
    EXPECT_EQ(Bytes(d.out.end() - 4, d.out.end()), Bytes(4, data[length - 1]));
  }
}

TEST(Legacy5Frame, RememberedOffsetsStartAtOne) {
  // Offset code 0 in the first sequence: offset 1.
  const Bytes f = frame5(0x00, compressedThenEnd(cat(rawLiterals("abcXY"), runLengthSequences({1}, {}, 3, 0, 0, {0x01}))));
  EXPECT_EQ(text(both(f, 16)), "abcccccXY");
  // Bits left unread after the last sequence are no error.
  const Bytes g = frame5(0x00, compressedThenEnd(cat(rawLiterals("abcXY"), runLengthSequences({1}, {}, 3, 0, 0, {0xAB, 0x01}))));
  EXPECT_EQ(text(both(g, 16)), "abcccccXY");
}

TEST(Legacy5Frame, TablesRepeatOnlyAfterAStructuredDictionary) {
  const Bytes repeatModes = cat(rawLiterals("abcd"), {1, 0xA8, 0, 0x55, 0x55, 0x01});
  EXPECT_EQ(both(frame5(0x00, compressedThenEnd(repeatModes)), 16).code(), ZSTD_error_corruption_detected);
}

TEST(Legacy5Frame, Dictionaries) {
  const Bytes all = legacy_test::textFile(120000);
  const Bytes content(all.begin(), all.begin() + 60000);
  const Bytes data(all.begin() + 60000, all.begin() + 66000);
  Options o;
  o.format = 5;
  o.blockSizes = {1500};
  // Content only: matches reach into it.
  legacy_writer::Dictionary raw;
  raw.content = content;
  const Bytes withRaw = legacy_writer::FrameWriter(o, &raw).write(data);
  EXPECT_EQ(both(withRaw, data.size(), content).out, data);
  EXPECT_EQ(legacy_test::buffered(5, withRaw, legacy_test::fixed(1), legacy_test::fixed(1), content).out, data);
  EXPECT_EQ(both(withRaw, data.size()).code(), ZSTD_error_corruption_detected);
  // Structured: every block of the frame may repeat the dictionary's
  // Huffman table and sequence tables.
  const uint32_t reps[3] = {1, 1, 1};
  const auto dict = legacy_writer::makeDictionary(5, content, 0, reps);
  o.literals = {Literals::Repeat};
  o.tables = {Table::Repeat, Table::Described, Table::Repeat};
  const Bytes withTables = legacy_writer::FrameWriter(o, &dict).write(data);
  const auto forms = legacy_survey::survey(5, withTables);
  EXPECT_GE(forms.count("lit:1") ? forms.at("lit:1") : 0, 3);
  EXPECT_GE(forms.count("mode:2") ? forms.at("mode:2") : 0, 3);
  EXPECT_EQ(both(withTables, data.size(), dict.bytes).out, data);
  EXPECT_EQ(legacy_test::buffered(5, withTables, legacy_test::randomSizes(3, 300),
                                  legacy_test::randomSizes(4, 300), dict.bytes).out,
            data);
  // A damaged dictionary is refused; decoding goes on without it.
  Bytes damaged = dict.bytes;
  damaged[4] = 0x7F;  // an FSE weight header longer than the rest
  ZSTD_legacy5_DCtx* dctx = ZSTD_legacy5_createDCtx();
  EXPECT_EQ(ERR_getErrorCode(ZSTD_legacy5_decompressBegin_usingDict(dctx, damaged.data(), 40)),
            ZSTD_error_dictionary_corrupted);
  EXPECT_EQ(ERR_getErrorCode(ZSTD_legacy5_decompressBegin_usingDict(dctx, dict.bytes.data(), 3)),
            ZSTD_error_dictionary_corrupted);
  ZSTD_legacy5_freeDCtx(dctx);
  EXPECT_EQ(both(withTables, data.size(), Bytes(damaged.begin(), damaged.begin() + 40)).code(),
            ZSTD_error_dictionary_corrupted);
  const Bytes plain = legacy_writer::FrameWriter(Options{5, 17}, nullptr).write(data);
  EXPECT_EQ(both(plain, data.size(), damaged).out, data);
  // A prepared context.
  ZSTD_legacy5_DCtx* prepared = ZSTD_legacy5_createDCtx();
  ZSTD_legacy5_DCtx* work = ZSTD_legacy5_createDCtx();
  ASSERT_EQ(ZSTD_legacy5_decompressBegin_usingDict(prepared, dict.bytes.data(), dict.bytes.size()), 0u);
  Bytes out(data.size());
  EXPECT_EQ(ZSTD_legacy5_decompress_usingPreparedDCtx(work, prepared, out.data(), out.size(),
                                                      withTables.data(), withTables.size()),
            data.size());
  EXPECT_EQ(out, data);
  ZSTD_legacy5_freeDCtx(prepared);
  ZSTD_legacy5_freeDCtx(work);
}

TEST(Legacy5Frame, FrameSizeScan) {
  const Bytes data = legacy_test::textFile(200000);
  const legacy_test::TrailedFrame t =
      legacy_test::expectTwoBlockFrameScan(5, ZSTD_legacy5_findFrameSizeInfo);
  const Bytes frame(t.bytes.begin(), t.bytes.begin() + static_cast<long>(t.frameSize));
  EXPECT_EQ(legacy_test::oneShot(5, frame, data.size()).out, data);
}

}  // namespace
