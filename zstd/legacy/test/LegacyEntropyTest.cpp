// The entropy decoders of the older formats: count headers, the FSE table
// builder against the format's published table, weight headers with their
// run-length form and larger limits, table logs, the decoder choice and the
// stream decoders on real data.

#include <gtest/gtest.h>

#include <numeric>
#include <string>

#include "zstd/common/Errors.h"
#include "zstd/decompress/test/HuffmanTestEncoder.h"
#include "zstd/legacy/FseLegacy5.h"
#include "zstd/legacy/FseLegacy6.h"
#include "zstd/legacy/HufLegacy4.h"
#include "zstd/legacy/HufLegacy5.h"
#include "zstd/legacy/HufLegacy6.h"
#include "zstd/legacy/HufLegacy7.h"
#include "zstd/legacy/HuffmanLegacyCore.h"
#include "zstd/legacy/test/LegacyFrameWriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

ZSTD_ErrorCode code(size_t r) { return ERR_getErrorCode(r); }

TEST(LegacyFse, CountHeaderNeedsFourBytesAndMustClose) {
  short counts[256];
  unsigned max = 255, log = 0;
  const uint8_t three[3] = {0x30, 0x10, 0x00};
  EXPECT_EQ(code(FSE_legacy5_readNCount(counts, &max, &log, three, 3)), ZSTD_error_srcSize_wrong);
  // Log 5 (32 points), then counts 1 and 1: remaining never reaches 1.
  const Bytes open = legacy_writer::writeNCount({1, 1}, 5);
  Bytes padded = open;
  padded.resize(8, 0);
  max = 1;
  EXPECT_EQ(code(FSE_legacy6_readNCount(counts, &max, &log, padded.data(), padded.size())),
            ZSTD_error_GENERIC);
  // A header that closes: the predefined literal-length counts.
  Bytes ll = legacy_writer::writeNCount(legacy_writer::kLLDefault, 6);
  const size_t llSize = ll.size();
  ll.resize(llSize + 4, 0);
  max = 255;
  EXPECT_EQ(FSE_legacy6_readNCount(counts, &max, &log, ll.data(), ll.size()), llSize);
  EXPECT_EQ(max, 35u);
  EXPECT_EQ(log, 6u);
  EXPECT_EQ(std::vector<short>(counts, counts + 36), legacy_writer::kLLDefault);
  // Log nibble 11 (log 16) is refused.
  const uint8_t big[4] = {0x0B, 0, 0, 0};
  max = 255;
  EXPECT_EQ(code(FSE_legacy6_readNCount(counts, &max, &log, big, 4)), ZSTD_error_tableLog_tooLarge);
}

TEST(LegacyFse, PredefinedLiteralLengthTableMatchesThePublishedRows) {
  FSE_legacy6_DTable t[FSE_LEGACY6_DTABLE_SIZE_U32(6)];
  ASSERT_EQ(FSE_legacy6_buildDTable(t, legacy_writer::kLLDefault.data(), 35, 6), 0u);
  // State: symbol, bits, baseline.
  const unsigned rows[][4] = {{0, 0, 4, 0}, {1, 0, 4, 16}, {2, 1, 5, 32}, {3, 3, 5, 0},
                              {4, 4, 5, 0}, {5, 6, 5, 0},  {6, 7, 5, 0},  {7, 9, 5, 0}};
  for (const auto& r : rows) {
    const uint32_t cell = t[1 + r[0]];
    EXPECT_EQ(FSE_legacy6_cellSymbol(cell), r[1]) << r[0];
    EXPECT_EQ(FSE_legacy6_cellNbBits(cell), r[2]) << r[0];
    EXPECT_EQ(FSE_legacy6_cellNewState(cell), r[3]) << r[0];
  }
  EXPECT_EQ(code(FSE_legacy6_buildDTable(t, legacy_writer::kLLDefault.data(), 35, 13)),
            ZSTD_error_tableLog_tooLarge);
  EXPECT_EQ(code(FSE_legacy6_buildDTable_raw(t, 0)), ZSTD_error_GENERIC);
  EXPECT_EQ(code(FSE_legacy6_decompress(nullptr, 0, "x", 1)), ZSTD_error_srcSize_wrong);
}

TEST(LegacyHuffman, RunLengthWeightHeaders) {
  uint8_t w[256];
  uint32_t ranks[17], n = 0, log = 0;
  const uint8_t h242 = 242, h255 = 255;
  EXPECT_EQ(HUF_legacy4_readStats(w, ranks, &n, &log, &h242, 1), 1u);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(log, 1u);
  EXPECT_EQ(w[1], 1u);
  EXPECT_EQ(HUF_legacy7_readStats(w, 256, ranks, &n, &log, &h255, 1), 1u);
  EXPECT_EQ(n, 129u);
  EXPECT_EQ(log, 8u);
  EXPECT_EQ(w[128], 8u);
  // 241 is the direct form: 114 weights in 57 bytes (64 of weight 1, the
  // implied last one of weight 6).
  Bytes direct(1 + 57, 0x00);
  direct[0] = 241;
  std::fill(direct.begin() + 1, direct.begin() + 33, 0x11);
  const size_t r = HUF_legacy6_readStats(w, ranks, &n, &log, direct.data(), direct.size());
  EXPECT_EQ(r, 58u);
  EXPECT_EQ(code(HUF_legacy6_readStats(w, ranks, &n, &log, direct.data(), 57)), ZSTD_error_srcSize_wrong);
}

TEST(LegacyHuffman, WeightFifteenGivesLogSixteen) {
  // Direct weights 15, 14, ..., 1, 1 add up to 2^15: table log 16, the
  // implied last weight 16.
  const uint8_t header[9] = {127 + 16, 0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x11};
  uint8_t w[256];
  uint32_t ranks[17], n = 0, log = 0;
  ASSERT_FALSE(ERR_isError(HUF_legacy6_readStats(w, ranks, &n, &log, header, 9)));
  EXPECT_EQ(log, 16u);
  uint16_t single[HUF_LEGACY6_SINGLE_DTABLE_SIZE] = {HUF_LEGACY6_MAX_TABLELOG};
  EXPECT_EQ(code(HUF_legacy6_readDTableSingle(single, header, 9)), ZSTD_error_tableLog_tooLarge);
}

TEST(LegacyHuffman, FormatSevenSingleTableTakesOneMoreBit) {
  // Weights giving table log 13: 13 then 1, 1 and the implied rest.
  std::array<uint8_t, 256> weights{};
  weights[0] = 13;
  for (int s = 1; s <= 12; ++s) weights[s] = static_cast<uint8_t>(13 - s);
  weights[13] = 1;
  const auto hc = huffman_fixture::codeFromWeights(weights);
  ASSERT_EQ(hc.tableLog, 13u);
  const Bytes desc = huffman_fixture::directDescription(hc);
  std::vector<uint32_t> t(HUF_LEGACY7_DTABLE_SIZE(12));
  HUF_legacy7_initDTable(t.data(), 12);
  EXPECT_EQ(HUF_legacy7_readDTableSingle(t.data(), desc.data(), desc.size()), desc.size());
  std::vector<uint32_t> d(HUF_LEGACY7_DTABLE_SIZE(12));
  HUF_legacy7_initDTable(d.data(), 12);
  EXPECT_EQ(code(HUF_legacy7_readDTableDouble(d.data(), desc.data(), desc.size())),
            ZSTD_error_tableLog_tooLarge);
  // The four-stream decoder that formats 4 to 6 use has room for log 12.
  Bytes withStreams = desc;
  withStreams.insert(withStreams.end(), {1, 0, 1, 0, 1, 0, 0x80, 0x80, 0x80, 0x80});
  uint8_t out[64];
  EXPECT_EQ(code(HUF_legacy4_decompress4X_single(out, sizeof out, withStreams.data(), withStreams.size())),
            ZSTD_error_tableLog_tooLarge);
}

TEST(LegacyHuffman, DecoderChoice) {
  // 2,000 bytes from 1,000: Q 8, single 1822 against double 2138 plus margin.
  EXPECT_EQ(HUF_legacyPrefersDouble(2000, 1000, 4), 0u);
  // 25,600 bytes from 4,000: Q 2, single 13038 against double 8713 plus 544.
  EXPECT_EQ(HUF_legacyPrefersDouble(25600, 4000, 4), 1u);
  EXPECT_EQ(HUF_legacy7_selectDecoder(25600, 4000), 1u);
  EXPECT_EQ(HUF_legacy7_selectDecoder(1000, 100), 0u);  // rows 0 and 1 never pick it
}

TEST(LegacyHuffman, ShortcutsAndSizeRules) {
  uint8_t out[16];
  const uint8_t in[16] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p'};
  EXPECT_EQ(HUF_legacy6_decompress(out, 16, in, 16), 16u);
  EXPECT_EQ(0, memcmp(out, in, 16));
  EXPECT_EQ(HUF_legacy6_decompress(out, 16, in, 1), 16u);
  EXPECT_EQ(out[15], 'a');
  EXPECT_EQ(code(HUF_legacy6_decompress(out, 0, in, 1)), ZSTD_error_dstSize_tooSmall);
  EXPECT_EQ(code(HUF_legacy6_decompress(out, 4, in, 5)), ZSTD_error_corruption_detected);
  std::vector<uint32_t> t(HUF_LEGACY7_DTABLE_SIZE(12));
  HUF_legacy7_initDTable(t.data(), 12);
  EXPECT_EQ(code(HUF_legacy7_decompress4X_hufOnly(t.data(), out, 16, in, 16)), ZSTD_error_corruption_detected);
  EXPECT_EQ(code(HUF_legacy7_decompress4X_hufOnly(t.data(), out, 16, in, 1)), ZSTD_error_corruption_detected);
  // Four streams need 10 bytes, and a jump table that fits.
  uint16_t single[HUF_LEGACY6_SINGLE_DTABLE_SIZE] = {HUF_LEGACY6_MAX_TABLELOG};
  const uint8_t h242 = 242;
  ASSERT_EQ(HUF_legacy6_readDTableSingle(single, &h242, 1), 1u);
  const uint8_t nine[9] = {1, 0, 1, 0, 1, 0, 1, 1, 1};
  EXPECT_EQ(code(HUF_legacy6_decompress4X_single_usingDTable(out, 8, nine, 9, single)), ZSTD_error_corruption_detected);
  const uint8_t over[10] = {2, 0, 2, 0, 1, 0, 1, 1, 1, 1};
  EXPECT_EQ(code(HUF_legacy6_decompress4X_single_usingDTable(out, 8, over, 10, single)), ZSTD_error_corruption_detected);
  // A zero last byte is error 1 whatever the length.
  const uint8_t zero[2] = {1, 0};
  EXPECT_EQ(code(HUF_legacy6_decompress1X_single_usingDTable(out, 4, zero, 2, single)), ZSTD_error_GENERIC);
  // Format 5 never copies equal sizes; it fills for one byte.
  EXPECT_EQ(code(HUF_legacy5_decompress(out, 16, in, 16)), ZSTD_error_corruption_detected);
  EXPECT_EQ(HUF_legacy5_decompress(out, 16, in + 3, 1), 16u);
  EXPECT_EQ(out[0], 'd');
  EXPECT_EQ(out[15], 'd');
  EXPECT_EQ(code(HUF_legacy5_decompress(out, 0, in, 1)), ZSTD_error_dstSize_tooSmall);
  // Kind mismatch in format 7.
  EXPECT_EQ(code(HUF_legacy7_decompress1X_double_usingDTable(out, 4, in, 4, t.data())), ZSTD_error_GENERIC);
}

// Both constructions, one and four streams, on real bytes of many sizes
// (including the small ones whose four segments reach past the output).
TEST(LegacyHuffman, StreamsOfRealDataDecodeInEveryForm) {
  const Bytes file = huffman_fixture::readFile("/usr/include/c++/12/bits/stl_algo.h", 5000, 40000);
  ASSERT_EQ(file.size(), 40000u);
  for (size_t size : {1u, 2u, 3u, 5u, 8u, 9u, 17u, 100u, 1023u, 4096u, 40000u}) {
    const Bytes data(file.begin(), file.begin() + static_cast<long>(size));
    const auto hc = huffman_fixture::buildCode(data, 11);
    const Bytes desc = legacy_writer::huffmanDescription(hc);
    Bytes one = desc, four = desc;
    const Bytes s1 = huffman_fixture::encodeStream(hc, data.data(), data.size());
    const Bytes s4 = huffman_fixture::encodeFourStreams(hc, data);
    one.insert(one.end(), s1.begin(), s1.end());
    four.insert(four.end(), s4.begin(), s4.end());
    Bytes out(size);
    using Fn = size_t (*)(void*, size_t, const void*, size_t);
    for (Fn f : {HUF_legacy6_decompress1X_single, HUF_legacy6_decompress1X_double,
                 HUF_legacy7_decompress1X_single, HUF_legacy7_decompress1X_double}) {
      std::fill(out.begin(), out.end(), 0);
      ASSERT_EQ(f(out.data(), size, one.data(), one.size()), size) << size;
      EXPECT_EQ(out, data) << size;
    }
    for (Fn f : {HUF_legacy6_decompress4X_single, HUF_legacy6_decompress4X_double,
                 HUF_legacy7_decompress4X_single, HUF_legacy7_decompress4X_double}) {
      // Below 9 bytes the later segments lie past the output; the writer
      // leaves those streams empty, which this format does not mean.
      if (size < 9) continue;
      std::fill(out.begin(), out.end(), 0);
      const size_t r = f(out.data(), size, four.data(), four.size());
      ASSERT_EQ(r, size) << size << " " << ERR_getErrorName(r);
      EXPECT_EQ(out, data) << size;
    }
    // A stream cut by one byte is refused.
    EXPECT_TRUE(ERR_isError(HUF_legacy7_decompress1X_single(out.data(), size, one.data(), one.size() - 1)) ||
                size < 3);
  }
}

}  // namespace

namespace {

// Text that ends in a line of typographic marks: their bytes are rare, so
// the last symbols of the streams have the longest codes. Over these lengths
// the final refill of a stream falls at every point of those symbols; the
// last ones must still come from bits the decoder has loaded.
TEST(LegacyHuffman, StreamsEndingInLongCodesDecodeAtEveryLength) {
  const Bytes text = huffman_fixture::readFile("/usr/include/c++/12/bits/stl_algo.h", 9000, 30064);
  ASSERT_EQ(text.size(), 30064u);
  const std::string marks = "\n// \u2192\u2713\u2026\u2014\u20ac";
  using Fn = size_t (*)(void*, size_t, const void*, size_t);
  struct Form {
    const char* name;
    Fn decode;
    bool fourStreams;
  };
  const Form forms[] = {{"6 1X single", HUF_legacy6_decompress1X_single, false},
                        {"6 1X double", HUF_legacy6_decompress1X_double, false},
                        {"6 4X single", HUF_legacy6_decompress4X_single, true},
                        {"6 4X double", HUF_legacy6_decompress4X_double, true},
                        {"7 1X single", HUF_legacy7_decompress1X_single, false},
                        {"7 1X double", HUF_legacy7_decompress1X_double, false},
                        {"7 4X single", HUF_legacy7_decompress4X_single, true},
                        {"7 4X double", HUF_legacy7_decompress4X_double, true}};
  for (size_t length = 30000; length <= text.size(); ++length) {
    Bytes data(text.begin(), text.begin() + static_cast<long>(length));
    data.insert(data.end(), marks.begin(), marks.end());
    const auto hc = huffman_fixture::buildCode(data, 11);
    const Bytes desc = legacy_writer::huffmanDescription(hc);
    const Bytes s1 = huffman_fixture::encodeStream(hc, data.data(), data.size());
    const Bytes s4 = huffman_fixture::encodeFourStreams(hc, data);
    Bytes one = desc, four = desc;
    one.insert(one.end(), s1.begin(), s1.end());
    four.insert(four.end(), s4.begin(), s4.end());
    for (const Form& form : forms) {
      const Bytes& in = form.fourStreams ? four : one;
      Bytes out(data.size());
      const size_t r = form.decode(out.data(), out.size(), in.data(), in.size());
      EXPECT_EQ(r, data.size()) << form.name << ", " << data.size() << " bytes: "
                                << ERR_getErrorName(r);
      EXPECT_EQ(out, data) << form.name << ", " << data.size() << " bytes";
    }
  }
}

}  // namespace
