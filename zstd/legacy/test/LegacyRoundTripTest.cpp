// Real files written by the test writer in every block form decode back byte
// for byte, and one-shot, step-wise and buffered decoding agree.

#include <gtest/gtest.h>

#include "zstd/legacy/test/LegacyFrameSurvey.h"
#include "zstd/legacy/test/LegacyFrameWriter.h"
#include "zstd/legacy/test/LegacyTestSupport.h"

namespace {

using legacy_test::Bytes;
using legacy_writer::BlockKind;
using legacy_writer::Literals;
using legacy_writer::Options;
using legacy_writer::Table;

// One table row: the first fields tell the writer how to build a frame, and expectedForms says
// what must then be found in it. Rows are filled by position, so a field added or moved in the
// middle shifts the values in every row of kCases.
struct Case {
  const char* name;
  unsigned format;
  std::vector<Literals> literals;
  std::vector<Table> tables;
  std::vector<BlockKind> kinds;
  std::vector<size_t> blockSizes;
  unsigned windowLog;
  bool checksum;
  // Keys looked up in the survey of the written frame. The numbers depend on the format: rows with
  // only Raw literals expect "lit:1" in format 4 but "lit:2" in format 6.
  std::vector<const char*> expectedForms;
  // Stays last so that rows can omit it and get 4; only f7_repeat_literals overrides it, with 200.
  size_t minMatch = 4;
};

// Each block size fits within 1 << windowLog, for example 2048 with 11 or 60000 with 16 (65536).
// Repeat entries come second in their lists, because a repeat needs an earlier table to reuse.
const Case kCases[] = {
    {"f4_huffman4_described", 4, {Literals::Huffman4}, {Table::Described}, {BlockKind::Compressed}, {131072}, 17, false, {"huf:4", "mode:3", "mode:0"}},
    {"f4_raw_literals_raw_tables", 4, {Literals::Raw}, {Table::Predefined}, {BlockKind::Compressed}, {4096}, 12, false, {"lit:1", "mode:1"}},
    {"f4_mixed_blocks_small_window", 4, {Literals::Huffman4, Literals::Raw}, {Table::RunLength, Table::Described}, {BlockKind::Compressed, BlockKind::Raw}, {2048}, 11, false, {"block:0", "block:1", "lit:0", "lit:1"}},
    {"f5_huffman4_described", 5, {Literals::Huffman4}, {Table::Described}, {BlockKind::Compressed}, {131071}, 17, false, {"huf:4", "mode:3"}},
    {"f5_huffman1_raw_tables", 5, {Literals::Huffman1}, {Table::Predefined}, {BlockKind::Compressed}, {1000}, 17, false, {"huf:1", "mode:0"}},
    {"f5_mixed_blocks_small_window", 5, {Literals::Raw, Literals::Huffman4}, {Table::RunLength, Table::Described}, {BlockKind::Compressed, BlockKind::Raw}, {2048}, 11, false, {"block:1", "lit:2"}},
    {"f6_huffman4_described", 6, {Literals::Huffman4}, {Table::Described}, {BlockKind::Compressed}, {131072}, 17, false, {"huf:4", "mode:3"}},
    {"f6_huffman1_predefined", 6, {Literals::Huffman1}, {Table::Predefined}, {BlockKind::Compressed}, {1000}, 17, false, {"huf:1", "mode:0"}},
    {"f6_raw_literals_rle_tables", 6, {Literals::Raw}, {Table::RunLength, Table::Described}, {BlockKind::Compressed}, {4096}, 12, false, {"lit:2", "mode:3"}},
    {"f6_mixed_blocks", 6, {Literals::Huffman4, Literals::Raw, Literals::Huffman1}, {Table::Described, Table::Predefined}, {BlockKind::Compressed, BlockKind::Raw}, {20000, 3000}, 15, false, {"block:0", "block:1", "lit:0", "lit:2"}},
    {"f7_huffman4_described", 7, {Literals::Huffman4}, {Table::Described}, {BlockKind::Compressed}, {131072}, 17, true, {"huf:4", "mode:3"}},
    {"f7_huffman1_repeat_tables", 7, {Literals::Huffman1}, {Table::Described, Table::Repeat}, {BlockKind::Compressed}, {900}, 17, true, {"huf:1", "mode:2", "mode:3"}},
    {"f7_repeat_literals", 7, {Literals::Huffman4, Literals::Repeat}, {Table::Predefined, Table::Repeat}, {BlockKind::Compressed}, {60000, 600}, 16, false, {"lit:1", "huf:4"}, 200},
    {"f7_mixed_blocks_small_window", 7, {Literals::Raw, Literals::Huffman4}, {Table::RunLength, Table::Described}, {BlockKind::Compressed, BlockKind::Raw}, {1024}, 10, true, {"block:1", "lit:2"}},
};

class LegacyRoundTrip : public ::testing::TestWithParam<Case> {};

TEST_P(LegacyRoundTrip, AllDecodersReadTheWrittenFilesBack) {
  const Case& c = GetParam();
  for (const Bytes& data : {legacy_test::textFile(), legacy_test::binaryFile()}) {
    // Keeps the input far larger than the small windows: over 97 times the 1024 bytes of windowLog
    // 10. A failed ASSERT leaves the whole test body, so the binary file is not tried after a
    // fatal failure on the text file.
    ASSERT_GT(data.size(), 100000u);
    Options o;
    o.format = c.format;
    o.literals = c.literals;
    o.tables = c.tables;
    o.kinds = c.kinds;
    o.blockSizes = c.blockSizes;
    o.windowLog = c.windowLog;
    o.checksum = c.checksum;
    o.minMatch = c.minMatch;
    const Bytes frame = legacy_writer::FrameWriter(o, nullptr).write(data);
    // Raw blocks alone could not pass this, since headers would make the frame larger than its
    // input.
    EXPECT_LT(frame.size(), data.size());
    const auto forms = legacy_survey::survey(c.format, frame);
    // Guards against a row passing without exercising its forms. Only presence is checked, so
    // additional forms in the frame do not fail the test.
    for (const char* form : c.expectedForms) EXPECT_GT(forms.count(form), 0u) << form;
    const auto one = legacy_test::oneShot(c.format, frame, data.size());
    // The result is checked before the bytes, so a decoding failure reports its error name instead
    // of a large buffer mismatch.
    ASSERT_TRUE(one.ok()) << ERR_getErrorName(one.result);
    EXPECT_EQ(one.out, data);
    const auto step = legacy_test::stepwise(c.format, frame, data.size());
    ASSERT_TRUE(step.ok()) << ERR_getErrorName(step.result);
    EXPECT_EQ(step.out, data);
    // Unlike the two calls above, the buffered decoder is not given the decoded size. Steps of one
    // split every multi-byte field across calls.
    const auto bytewise = legacy_test::buffered(c.format, frame, legacy_test::fixed(1), legacy_test::fixed(1));
    ASSERT_TRUE(bytewise.ok()) << ERR_getErrorName(bytewise.result);
    EXPECT_EQ(bytewise.out, data);
    const auto random = legacy_test::buffered(c.format, frame, legacy_test::randomSizes(7, 5000),
                                              legacy_test::randomSizes(8, 7000));
    ASSERT_TRUE(random.ok()) << ERR_getErrorName(random.result);
    EXPECT_EQ(random.out, data);
  }
}

// The row name becomes the test name suffix, so it must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Forms, LegacyRoundTrip, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
