// Huffman stream decoding: both table forms over one and four streams of real
// data, the error cases, and the bounds of the four-stream decoder under
// crafted sizes and jump tables.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zstd/common/Errors.h"
#include "zstd/decompress/HuffmanDTable.h"
#include "zstd/decompress/HuffmanDecode.h"
#include "zstd/decompress/test/HuffmanTestEncoder.h"

namespace {

using huffman_fixture::Bytes;
using huffman_fixture::concat;

// The tests take their data from files installed on the host, so they need these two paths to
// exist; the samples are slices at fixed offsets, and a different library release changes the
// bytes being coded.
constexpr const char* kText = "/usr/include/c++/12/bits/stl_algo.h";
constexpr const char* kBinary = "/usr/lib/x86_64-linux-gnu/libz.so.1";

// Two symbols with 1-bit codes: 0 is "0", 2 is "1" (weights FSE-compressed).
const Bytes kTwoSymbolDescription = {0x04, 0x10, 0x3F, 0x60, 0x04};

// One input for the encoder; preferFse is handed to huffman_fixture::description to steer how the
// code's weights are written.
struct Sample {
  std::string name;
  Bytes data;
  bool preferFse;
};

std::vector<Sample> samples() {
  std::vector<Sample> out;
  // The small sizes sit around the four-stream split, where the first three segments take (n + 3)
  // / 4 bytes and the fourth takes the rest: 7 gives 2, 2, 2, 1 and 9 gives 3, 3, 3, 0. Size 5 is
  // left out because 3 * 2 already exceeds it; FourStreamsOfEverySmallSize covers such sizes.
  for (size_t size : {3, 4, 6, 7, 8, 9, 13, 64, 100, 1000, 4096, 65536})
    out.push_back(
        {"text" + std::to_string(size), huffman_fixture::readFile(kText, 20000, size), false});
  out.push_back({"text-fse", huffman_fixture::readFile(kText, 90000, 5000), true});
  out.push_back({"binary", huffman_fixture::readFile(kBinary, 8192, 3000), false});
  out.push_back({"binary-deep", huffman_fixture::readFile(kBinary, 0, 60000), false});
  return out;
}

// Both stream members start with the same description bytes, so they suit the calls that read the
// table themselves. Tests that fill a table first must cut off description.size() bytes to reach
// the bare streams.
struct Encoded {
  huffman_fixture::HuffmanCode code;
  Bytes description;
  Bytes oneStream;    // description included
  Bytes fourStreams;  // description included
};

// One code is built from the whole sample and shared by both layouts, so one filled table can
// decode either of them.
Encoded encode(const Sample& s) {
  Encoded e;
  e.code = huffman_fixture::buildCode(s.data);
  e.description = huffman_fixture::description(e.code, s.preferFse);
  e.oneStream =
      concat(e.description, huffman_fixture::encodeStream(e.code, s.data.data(), s.data.size()));
  e.fourStreams = concat(e.description, huffman_fixture::encodeFourStreams(e.code, s.data));
  return e;
}

// Owns the cells of a decoding table. The constructor records the capacity in the table before any
// reader fills it, and the pointer from get() is valid only while this object lives and the vector
// keeps its size.
struct Table {
  explicit Table(unsigned maxTableLog) : words(HUF_DTableWords(maxTableLog)) {
    HUF_initDTable(words.data(), maxTableLog);
  }
  HUF_DTable* get() { return words.data(); }
  std::vector<HUF_DTable> words;
};

// Scratch space shared by the calls that take a workspace. It is declared in 32-bit words for
// alignment, while its size is passed in bytes, hence the division by 4 here and sizeof at the
// calls. Sharing it means these calls must not run at the same time.
uint32_t workspace[HUF_DECOMPRESS_WKSP_SIZE / 4];

using Decoder = size_t (*)(const Bytes& input, Bytes& out);

// A decoder gets the description and streams in one input and learns the expected size from
// out.size(), so the caller must size the output first. It returns the decoded size or an error
// code.
struct NamedDecoder {
  const char* name;
  Decoder decode;
};

// Form 0 selects single-symbol cells (X1) and form 1 double-symbol cells (X2). A new table is made
// for each call, so no result can depend on cells left by an earlier one. The bmi2 flag reaches
// only the one-stream X1 call; the other three branches ignore it.
size_t withContextTable(const Bytes& in, Bytes& out, int form, bool four, int bmi2) {
  Table t(HUF_DTABLE_LOG_X2);
  if (four) {
    return form == 0 ? HUF_decompress4X1_DCtx_wksp(t.get(), out.data(), out.size(), in.data(),
                                                   in.size(), workspace, sizeof(workspace))
                     : HUF_decompress4X2_DCtx_wksp(t.get(), out.data(), out.size(), in.data(),
                                                   in.size(), workspace, sizeof(workspace));
  }
  return form == 0 ? HUF_decompress1X1_DCtx_wksp_bmi2(t.get(), out.data(), out.size(), in.data(),
                                                      in.size(), workspace, sizeof(workspace), bmi2)
                   : HUF_decompress1X2_DCtx_wksp(t.get(), out.data(), out.size(), in.data(),
                                                 in.size(), workspace, sizeof(workspace));
}

// The lambdas capture nothing, which is what lets them convert to the plain function pointer in
// NamedDecoder.
const NamedDecoder kOneStreamDecoders[] = {
    {"1X1 context table",
     [](const Bytes& in, Bytes& out) { return withContextTable(in, out, 0, false, 0); }},
    {"1X1 context table bmi2",
     [](const Bytes& in, Bytes& out) { return withContextTable(in, out, 0, false, 1); }},
    {"1X2 context table",
     [](const Bytes& in, Bytes& out) { return withContextTable(in, out, 1, false, 0); }},
    {"1X1 own table",
     [](const Bytes& in, Bytes& out) {
       // This entry point takes neither table nor workspace from the caller, so it covers the path
       // where the library supplies both.
       return HUF_decompress1X1(out.data(), out.size(), in.data(), in.size());
     }},
    {"1X2 own table",
     [](const Bytes& in, Bytes& out) {
       return HUF_decompress1X2(out.data(), out.size(), in.data(), in.size());
     }},
};

const NamedDecoder kFourStreamDecoders[] = {
    {"4X1 context table",
     [](const Bytes& in, Bytes& out) { return withContextTable(in, out, 0, true, 0); }},
    {"4X2 context table",
     [](const Bytes& in, Bytes& out) { return withContextTable(in, out, 1, true, 0); }},
    {"4X1 own table",
     [](const Bytes& in, Bytes& out) {
       return HUF_decompress4X1(out.data(), out.size(), in.data(), in.size());
     }},
    {"4X2 own table",
     [](const Bytes& in, Bytes& out) {
       return HUF_decompress4X2(out.data(), out.size(), in.data(), in.size());
     }},
    {"4X chosen, bmi2",
     [](const Bytes& in, Bytes& out) {
       // Here the library picks the form from the sizes, so the table must have room for either
       // one.
       Table t(HUF_DTABLE_LOG_X2);
       return HUF_decompress4X_hufOnly_wksp_bmi2(t.get(), out.data(), out.size(), in.data(),
                                                 in.size(), workspace, sizeof(workspace), 1);
     }},
};

TEST(HuffmanDecodeTest, BothFormsDecodeRealDataOverOneAndFourStreams) {
  for (const Sample& s : samples()) {
    ASSERT_FALSE(s.data.empty()) << s.name;
    const Encoded e = encode(s);
    for (const NamedDecoder& d : kOneStreamDecoders) {
      Bytes out(s.data.size());  // exact size: a sanitizer sees any overrun
      // Error codes are returned as very large size_t values, so comparing with the size also
      // catches a refused input.
      EXPECT_EQ(d.decode(e.oneStream, out), s.data.size()) << s.name << ", " << d.name;
      EXPECT_EQ(out, s.data) << s.name << ", " << d.name;
    }
    for (const NamedDecoder& d : kFourStreamDecoders) {
      Bytes out(s.data.size());
      EXPECT_EQ(d.decode(e.fourStreams, out), s.data.size()) << s.name << ", " << d.name;
      EXPECT_EQ(out, s.data) << s.name << ", " << d.name;
    }
  }
}

// Guards the sample list itself: if other files or offsets stopped producing one of these cases,
// the round-trip test would still pass while covering less.
TEST(HuffmanDecodeTest, SamplesCoverBothWeightFormsAndElevenBitCodes) {
  bool direct = false, compressed = false, deep = false;
  for (const Sample& s : samples()) {
    // The first byte of a description tells the two weight forms apart: 128 and above means
    // weights stored directly, below 128 means FSE-compressed weights.
    const Encoded e = encode(s);
    (e.description[0] >= 128 ? direct : compressed) = true;
    // tableLog is the length of the longest code, so equality means that at least one symbol uses
    // the maximum length.
    deep = deep || e.code.tableLog == HUF_CODE_LENGTH_MAX;
  }
  EXPECT_TRUE(direct);
  EXPECT_TRUE(compressed);
  EXPECT_TRUE(deep);
}

TEST(HuffmanDecodeTest, FilledTablesDecodeWithEitherEntryPoint) {
  const Sample s{"text", huffman_fixture::readFile(kText, 0, 30000), false};
  const Encoded e = encode(s);
  // The calls below take a table that is already filled and would read description bytes as stream
  // data, so the description is cut off here and for the single stream.
  const Bytes streams(e.fourStreams.begin() + static_cast<long>(e.description.size()),
                      e.fourStreams.end());
  const Bytes one(e.oneStream.begin() + static_cast<long>(e.description.size()), e.oneStream.end());
  // One filled table serves all the decodes of its form. The generic calls are not told the form
  // and must find it in the table, while the last call of each round names it.
  for (int form = 0; form < 2; ++form) {
    Table t(HUF_DTABLE_LOG_X2);
    const size_t read = form == 0
                            ? HUF_readDTableX1(t.get(), e.description.data(), e.description.size())
                            : HUF_readDTableX2(t.get(), e.description.data(), e.description.size());
    // The reader returns the number of bytes it consumed, which is where the streams begin in a
    // combined input.
    ASSERT_EQ(read, e.description.size());
    for (int bmi2 = 0; bmi2 < 2; ++bmi2) {
      Bytes out(s.data.size());
      EXPECT_EQ(HUF_decompress4X_usingDTable_bmi2(out.data(), out.size(), streams.data(),
                                                  streams.size(), t.get(), bmi2),
                out.size());
      EXPECT_EQ(out, s.data);
      Bytes out1(s.data.size());
      EXPECT_EQ(HUF_decompress1X_usingDTable_bmi2(out1.data(), out1.size(), one.data(), one.size(),
                                                  t.get(), bmi2),
                out1.size());
      EXPECT_EQ(out1, s.data);
    }
    Bytes out(s.data.size());
    EXPECT_EQ(form == 0 ? HUF_decompress4X1_usingDTable(out.data(), out.size(), streams.data(),
                                                        streams.size(), t.get())
                        : HUF_decompress4X2_usingDTable(out.data(), out.size(), streams.data(),
                                                        streams.size(), t.get()),
              out.size());
    EXPECT_EQ(out, s.data);
  }
}

// The highest set bit of the last byte marks the end of a stream, and codes are read downwards
// from just below it. 0x16 is 00010110, leaving 0110 for four 1-bit codes. 0x2C is 00101100,
// leaving 01100, one bit too many for four symbols. 0x0B is 00001011, leaving 011, one bit too
// few.
TEST(HuffmanDecodeTest, StreamMustEndExactly) {
  struct Case {
    uint8_t stream;
    size_t result;
  } cases[] = {
      {0x16, 4},                                // "0110": 0, 2, 2, 0
      {0x2C, ZSTD_ERROR(corruption_detected)},  // one bit left over
      {0x0B, ZSTD_ERROR(corruption_detected)},  // one bit short
  };
  for (int form = 0; form < 2; ++form) {
    Table t(HUF_DTABLE_LOG_X2);
    const size_t read =
        form == 0
            ? HUF_readDTableX1(t.get(), kTwoSymbolDescription.data(), kTwoSymbolDescription.size())
            : HUF_readDTableX2(t.get(), kTwoSymbolDescription.data(), kTwoSymbolDescription.size());
    ASSERT_EQ(read, kTwoSymbolDescription.size());
    for (const Case& c : cases) {
      Bytes out(4);
      EXPECT_EQ(HUF_decompress1X_usingDTable(out.data(), out.size(), &c.stream, 1, t.get()),
                c.result)
          << "form " << form << ", stream " << int{c.stream};
      // The contents are compared only on success; after an error this test expects nothing of the
      // output.
      if (c.result == 4) {
        EXPECT_EQ(out, (Bytes{0, 2, 2, 0}));
      }
    }
  }
}

TEST(HuffmanDecodeTest, MalformedStreamsAndJumpTables) {
  const Sample s{"text", huffman_fixture::readFile(kText, 0, 400), false};
  const Encoded e = encode(s);
  // Without the description the input starts with the 6-byte jump table: three little-endian
  // 16-bit sizes. The fourth size is not stored and is whatever remains of the input.
  const Bytes valid(e.fourStreams.begin() + static_cast<long>(e.description.size()),
                    e.fourStreams.end());
  // Bytes 4 and 5 hold the third size. Only the low byte is changed, which relies on this short
  // sample coding to fewer than 256 bytes.
  Bytes oversized = valid;
  oversized[4] = static_cast<uint8_t>(valid.size());  // third stream size runs past the input
  // The first stream's bytes are added to the second one's size, so the total still matches the
  // input and the empty stream is the only reason to refuse it. Adding low bytes alone relies on
  // the two sizes together staying below 256.
  Bytes emptyFirst = valid;
  emptyFirst[0] = emptyFirst[1] = 0;
  emptyFirst[2] = static_cast<uint8_t>(emptyFirst[2] + valid[0]);  // same streams, first one empty
  // The end mark lives in the last byte, so clearing that byte leaves a stream with no mark. Long
  // and short streams report this with different error codes, which the table below keeps apart.
  Bytes zeroLast(e.oneStream.begin() + static_cast<long>(e.description.size()), e.oneStream.end());
  zeroLast.back() = 0;

  // Nine bytes are too few because the jump table takes 6 and each stream needs at least 1, making
  // 10. With 399 asked for, segments are (399 + 3) / 4 = 100 bytes and the last is 99, but the
  // fourth stream holds 100 symbols, so one code is left over.
  struct Case {
    const char* name;
    bool four;
    Bytes input;
    size_t dstSize;
    size_t result;
  } cases[] = {
      {"four streams in 9 bytes", true, Bytes(valid.begin(), valid.begin() + 9), 400,
       ZSTD_ERROR(corruption_detected)},
      {"stream sizes beyond the input", true, oversized, 400, ZSTD_ERROR(corruption_detected)},
      {"empty first stream", true, emptyFirst, 400, ZSTD_ERROR(srcSize_wrong)},
      {"empty stream", false, {}, 400, ZSTD_ERROR(srcSize_wrong)},
      {"last byte 0, long stream", false, zeroLast, 400, ZSTD_ERROR(GENERIC)},
      {"last byte 0, short stream", false, {0x16, 0x00}, 400, ZSTD_ERROR(corruption_detected)},
      {"one symbol too few asked", true, valid, 399, ZSTD_ERROR(corruption_detected)},
  };
  for (int form = 0; form < 2; ++form) {
    Table t(HUF_DTABLE_LOG_X2);
    const size_t read = form == 0
                            ? HUF_readDTableX1(t.get(), e.description.data(), e.description.size())
                            : HUF_readDTableX2(t.get(), e.description.data(), e.description.size());
    ASSERT_EQ(read, e.description.size());
    for (const Case& c : cases) {
      Bytes out(c.dstSize);
      const size_t r = c.four ? HUF_decompress4X_usingDTable(out.data(), out.size(), c.input.data(),
                                                             c.input.size(), t.get())
                              : HUF_decompress1X_usingDTable(out.data(), out.size(), c.input.data(),
                                                             c.input.size(), t.get());
      EXPECT_EQ(r, c.result) << c.name << ", form " << form;
    }
  }
}

// A table filled for one form must be refused by the entry points of the other, since the cells
// have different layouts.
TEST(HuffmanDecodeTest, FormSpecificEntryPointsCheckTheTable) {
  Table x1(HUF_DTABLE_LOG_X2), x2(HUF_DTABLE_LOG_X2);
  ASSERT_FALSE(ERR_isError(
      HUF_readDTableX1(x1.get(), kTwoSymbolDescription.data(), kTwoSymbolDescription.size())));
  ASSERT_FALSE(ERR_isError(
      HUF_readDTableX2(x2.get(), kTwoSymbolDescription.data(), kTwoSymbolDescription.size())));
  const uint8_t stream = 0x16;
  uint8_t out[4];
  // One byte is also far too short for four streams, so getting GENERIC from the 4X calls shows
  // that the form is checked before the input size.
  EXPECT_EQ(HUF_decompress1X1_usingDTable(out, 4, &stream, 1, x2.get()), ZSTD_ERROR(GENERIC));
  EXPECT_EQ(HUF_decompress4X1_usingDTable(out, 4, &stream, 1, x2.get()), ZSTD_ERROR(GENERIC));
  EXPECT_EQ(HUF_decompress1X2_usingDTable(out, 4, &stream, 1, x1.get()), ZSTD_ERROR(GENERIC));
  EXPECT_EQ(HUF_decompress4X2_usingDTable(out, 4, &stream, 1, x1.get()), ZSTD_ERROR(GENERIC));
  // The same stream with the matching table decodes, so the refusals above come from the form
  // alone.
  EXPECT_EQ(HUF_decompress1X1_usingDTable(out, 4, &stream, 1, x1.get()), 4u);
  EXPECT_EQ(HUF_decompress1X2_usingDTable(out, 4, &stream, 1, x2.get()), 4u);
}

TEST(HuffmanDecodeTest, ReadAndDecodeSizeRules) {
  Table t(HUF_DTABLE_LOG_X2);
  uint8_t out[8];
  const Bytes& d = kTwoSymbolDescription;
  // A description that takes the whole input leaves no stream.
  EXPECT_EQ(HUF_decompress1X1_DCtx_wksp_bmi2(t.get(), out, 4, d.data(), d.size(), workspace,
                                             sizeof(workspace), 0),
            ZSTD_ERROR(srcSize_wrong));
  EXPECT_EQ(HUF_decompress4X_hufOnly_wksp_bmi2(t.get(), out, 8, d.data(), d.size(), workspace,
                                               sizeof(workspace), 0),
            ZSTD_ERROR(srcSize_wrong));
  // This input gave srcSize_wrong just above with room for 8 bytes; an output size of 0 is
  // therefore reported before the description is used up.
  EXPECT_EQ(HUF_decompress4X_hufOnly_wksp_bmi2(t.get(), out, 0, d.data(), d.size(), workspace,
                                               sizeof(workspace), 0),
            ZSTD_ERROR(dstSize_tooSmall));
  // An empty input has an error code of its own, distinct from an input that ends right after the
  // description.
  EXPECT_EQ(HUF_decompress4X_hufOnly_wksp_bmi2(t.get(), out, 8, d.data(), 0, workspace,
                                               sizeof(workspace), 0),
            ZSTD_ERROR(corruption_detected));
  // One stream byte after the description is enough: 0x16 holds exactly four 1-bit codes.
  const Bytes one = concat(d, {0x16});
  EXPECT_EQ(HUF_decompress1X1_DCtx(t.get(), out, 4, one.data(), one.size()), 4u);
  EXPECT_EQ(HUF_decompress1X2_DCtx(t.get(), out, 4, one.data(), one.size()), 4u);
}

// The one-call four-stream decoder reads the table in the form the cost
// table picks for the block's sizes.
TEST(HuffmanDecodeTest, ChosenFormFollowsTheCostTable) {
  // Counts how often each form was expected, so the test fails if the sizes and files stop
  // exercising both.
  unsigned seen[2] = {0, 0};
  for (size_t size : {700, 3000, 20000, 131072}) {
    for (const char* path : {kText, kBinary}) {
      const Sample s{path, huffman_fixture::readFile(path, 4096, size), false};
      const Encoded e = encode(s);
      Table t(HUF_DTABLE_LOG_X2);
      Bytes out(s.data.size());
      ASSERT_EQ(HUF_decompress4X_hufOnly(t.get(), out.data(), out.size(), e.fourStreams.data(),
                                         e.fourStreams.size()),
                out.size());
      EXPECT_EQ(out, s.data);
      // The compressed size includes the description, because that is the size the decoder was
      // given and chose by.
      const unsigned expected = HUF_selectDecoder(out.size(), e.fourStreams.size());
      // The form is read back from the table after decoding, so this checks the choice itself; the
      // output alone could not, as both forms give the same bytes.
      EXPECT_EQ(HUF_getDTableDesc(t.get()).tableType, expected) << path << ", " << size;
      ++seen[expected];
    }
  }
  EXPECT_GT(seen[0], 0u);
  EXPECT_GT(seen[1], 0u);
}

// The operations that also take stored and filled blocks.
TEST(HuffmanDecodeTest, StoredAndFilledBlocks) {
  using Op = size_t (*)(void*, size_t, const void*, size_t);
  // The first two operations take a table from the caller and are wrapped with a new one per call;
  // HUF_decompress already has the common signature.
  const Op ops[] = {
      [](void* dst, size_t n, const void* src, size_t m) {
        Table t(HUF_DTABLE_LOG_X2);
        return HUF_decompress4X_DCtx(t.get(), dst, n, src, m);
      },
      [](void* dst, size_t n, const void* src, size_t m) {
        Table t(HUF_DTABLE_LOG_X2);
        return HUF_decompress1X_DCtx(t.get(), dst, n, src, m);
      },
      HUF_decompress,
  };
  const Bytes text = huffman_fixture::readFile(kText, 0, 16);
  for (Op op : ops) {
    Bytes out(16);
    // An input as long as the output is a stored block and is copied.
    EXPECT_EQ(op(out.data(), 16, text.data(), 16), 16u);
    EXPECT_EQ(out, text);
    // An input of one byte is a filled block: that byte is repeated over the whole output.
    EXPECT_EQ(op(out.data(), 16, text.data(), 1), 16u);
    EXPECT_EQ(out, Bytes(16, text[0]));
    // Coded data is never accepted when it is longer than its output, so 16 bytes for 15 is
    // refused.
    EXPECT_EQ(op(out.data(), 15, text.data(), 16), ZSTD_ERROR(corruption_detected));
    // Here 16 bytes also exceed the output, so dstSize_tooSmall shows that the empty output is
    // tested first.
    EXPECT_EQ(op(out.data(), 0, text.data(), 16), ZSTD_ERROR(dstSize_tooSmall));
  }
  // Otherwise they read and decode: four streams or one.
  const Sample s{"text", huffman_fixture::readFile(kText, 50000, 3000), false};
  // The coded input must be shorter than the 3000-byte output and longer than one byte, or the
  // calls below would take one of the shortcuts above.
  const Encoded e = encode(s);
  Bytes out(s.data.size());
  // The same table is passed to both DCtx calls; each reads the description again and refills it.
  Table t(HUF_DTABLE_LOG_X2);
  EXPECT_EQ(HUF_decompress4X_DCtx(t.get(), out.data(), out.size(), e.fourStreams.data(),
                                  e.fourStreams.size()),
            out.size());
  EXPECT_EQ(out, s.data);
  EXPECT_EQ(HUF_decompress(out.data(), out.size(), e.fourStreams.data(), e.fourStreams.size()),
            out.size());
  EXPECT_EQ(out, s.data);
  EXPECT_EQ(HUF_decompress1X_DCtx(t.get(), out.data(), out.size(), e.oneStream.data(),
                                  e.oneStream.size()),
            out.size());
  EXPECT_EQ(out, s.data);
}

// --- Bounds of the four-stream decoder ---------------------------------------

constexpr uint8_t kCanary = 0xA5;
// Writes further out than this leave the vector altogether, where the canary check cannot see them
// but a sanitizer can.
constexpr size_t kSlack = 64;

// Decodes four streams into the first dstSize bytes of a larger buffer and
// checks that nothing after them changed.
size_t decodeGuarded(const Bytes& streams, size_t dstSize, const HUF_DTable* table,
                     Bytes* out = nullptr) {
  // The output part is filled with the canary too, so a caller can tell that a refused input wrote
  // nothing.
  Bytes buffer(dstSize + kSlack, kCanary);
  const size_t r =
      HUF_decompress4X_usingDTable(buffer.data(), dstSize, streams.data(), streams.size(), table);
  for (size_t i = dstSize; i < buffer.size(); ++i) {
    if (buffer[i] != kCanary) {
      // The failure is non-fatal and only the first changed byte is reported; the caller still
      // gets the decoder's result.
      ADD_FAILURE() << "byte " << i << " written past an output of " << dstSize;
      break;
    }
  }
  // The output bytes are handed over even after an error, which the refused sizes below rely on.
  if (out) out->assign(buffer.begin(), buffer.begin() + static_cast<long>(dstSize));
  return r;
}

TEST(HuffmanDecodeTest, FourStreamsOfEverySmallSize) {
  const Bytes text = huffman_fixture::readFile(kText, 7000, 200);
  // The code comes from all 200 bytes, so it covers each prefix and one filled table can serve
  // every size.
  const huffman_fixture::HuffmanCode code = huffman_fixture::buildCode(text);
  const Bytes description = huffman_fixture::description(code);
  for (int form = 0; form < 2; ++form) {
    Table t(HUF_DTABLE_LOG_X2);
    const size_t read = form == 0
                            ? HUF_readDTableX1(t.get(), description.data(), description.size())
                            : HUF_readDTableX2(t.get(), description.data(), description.size());
    ASSERT_EQ(read, description.size());
    for (size_t n = 1; n <= text.size(); ++n) {
      const Bytes data(text.begin(), text.begin() + static_cast<long>(n));
      const Bytes streams = huffman_fixture::encodeFourStreams(code, data);
      Bytes out;
      const size_t r = decodeGuarded(streams, n, t.get(), &out);
      // With segments of (n + 3) / 4 bytes, sizes 1 and 2 need 3 bytes for the first three
      // segments and size 5 needs 6. Sizes 3, 6 and 9 leave exactly 0 for the last segment and
      // must decode.
      if (n == 1 || n == 2 || n == 5) {
        // The last segment would be negative: refused before anything is written.
        EXPECT_EQ(r, ZSTD_ERROR(corruption_detected)) << n;
        EXPECT_EQ(out, Bytes(n, kCanary)) << n;
      } else {
        EXPECT_EQ(r, n) << "form " << form << ", size " << n;
        EXPECT_EQ(out, data) << "form " << form << ", size " << n;
      }
    }
  }
}

// Most of these splits are nonsense and their results are ignored on purpose; what counts is the
// canary check in decodeGuarded. Output sizes run from ones with a negative last segment to one
// byte either side of the true 600.
TEST(HuffmanDecodeTest, AnyJumpTableStaysInsideTheOutput) {
  const Bytes text = huffman_fixture::readFile(kText, 12000, 600);
  const huffman_fixture::HuffmanCode code = huffman_fixture::buildCode(text);
  const Bytes description = huffman_fixture::description(code);
  const Bytes valid = huffman_fixture::encodeFourStreams(code, text);
  // The stream bytes left once the 6-byte jump table is taken off, which is the sum the four sizes
  // should reach.
  const size_t total = valid.size() - 6;
  for (int form = 0; form < 2; ++form) {
    Table t(HUF_DTABLE_LOG_X2);
    const size_t read = form == 0
                            ? HUF_readDTableX1(t.get(), description.data(), description.size())
                            : HUF_readDTableX2(t.get(), description.data(), description.size());
    ASSERT_EQ(read, description.size());
    for (size_t dstSize :
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 17, 31, 33, 64, 100, 599, 600, 601}) {
      // Starting at 0 includes an empty first stream.
      for (size_t s1 = 0; s1 <= total; s1 += 37) {
        for (size_t s2 = 1; s1 + s2 <= total; s2 += 41) {
          // The bound goes 3 past the total, so some splits leave nothing for the fourth stream or
          // claim more bytes than the input has.
          for (size_t s3 = 1; s1 + s2 + s3 <= total + 3; s3 += 43) {
            Bytes streams = valid;
            const size_t sizes[3] = {s1, s2, s3};
            for (int k = 0; k < 3; ++k) {
              streams[2 * k] = static_cast<uint8_t>(sizes[k]);
              streams[2 * k + 1] = static_cast<uint8_t>(sizes[k] >> 8);
            }
            decodeGuarded(streams, dstSize, t.get());
          }
        }
      }
    }
  }
}

// Streams 1 to 3 hold twice their segment of the shortest code while stream
// 4 holds long codes: with double-symbol cells the first streams advance two
// bytes per lookup and stream 4 one. They run into the next segment, never
// past the output, and the input is refused.
TEST(HuffmanDecodeTest, StreamHoldingMoreThanItsSegment) {
  const Bytes text = huffman_fixture::readFile(kText, 30000, 8000);
  const huffman_fixture::HuffmanCode code = huffman_fixture::buildCode(text);
  unsigned shortest = 0, longest = 0;
  for (unsigned s = 0; s < 256; ++s) {
    // Weight 0 means the symbol has no code. Otherwise a larger weight means a shorter code, so
    // the largest weight gives the shortest code and the smallest gives the longest.
    if (code.weight[s] == 0) continue;
    // Both indexes start at symbol 0, which may have no code itself; the first test then replaces
    // it with the first symbol that has one.
    if (code.weight[shortest] == 0 || code.weight[s] > code.weight[shortest]) shortest = s;
    if (code.weight[longest] == 0 || code.weight[s] < code.weight[longest]) longest = s;
  }
  const Bytes description = huffman_fixture::description(code);
  for (size_t dstSize : {40, 41, 1000, 4000, 4003}) {
    // For 41 bytes the segment is 11, so each of the first three streams holds 22 symbols. The
    // third starts at byte 22 and would reach byte 44, 3 past the output, unless the decoder stops
    // it.
    const size_t seg = (dstSize + 3) / 4;
    Bytes streams[4];
    const Bytes run(2 * seg, static_cast<uint8_t>(shortest));
    for (int k = 0; k < 3; ++k)
      streams[k] = huffman_fixture::encodeStream(code, run.data(), run.size());
    // The fourth stream holds exactly its own segment, 8 symbols for a size of 41, so only the
    // first three carry too much.
    const Bytes tail(dstSize - 3 * seg, static_cast<uint8_t>(longest));
    streams[3] = huffman_fixture::encodeStream(code, tail.data(), tail.size());
    Bytes input;
    // Only three sizes are written; the decoder derives the fourth from the input's length.
    for (int k = 0; k < 3; ++k) {
      input.push_back(static_cast<uint8_t>(streams[k].size()));
      input.push_back(static_cast<uint8_t>(streams[k].size() >> 8));
    }
    for (const Bytes& st : streams) input = concat(input, st);
    for (int form = 0; form < 2; ++form) {
      Table t(HUF_DTABLE_LOG_X2);
      const size_t read = form == 0
                              ? HUF_readDTableX1(t.get(), description.data(), description.size())
                              : HUF_readDTableX2(t.get(), description.data(), description.size());
      ASSERT_EQ(read, description.size());
      EXPECT_EQ(decodeGuarded(input, dstSize, t.get()), ZSTD_ERROR(corruption_detected))
          << "form " << form << ", size " << dstSize;
    }
  }
}

}  // namespace
