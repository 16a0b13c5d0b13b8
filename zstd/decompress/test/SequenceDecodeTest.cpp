#include "zstd/decompress/SequenceDecode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "zstd/common/Errors.h"
#include "zstd/decompress/DecompressionContext.h"
#include "zstd/decompress/SequenceTables.h"
#include "zstd/decompress/test/SequenceTestStream.h"

namespace {

using zstd_test::Sequence;

constexpr size_t kError20 = ZSTD_errorResult(ZSTD_error_corruption_detected);
constexpr size_t kError70 = ZSTD_errorResult(ZSTD_error_dstSize_tooSmall);

enum class Decoder { regular, prefetching };

size_t runDecoder(Decoder d, ZSTD_DCtx* dctx, void* dst, size_t cap,
                  const std::vector<uint8_t>& stream, int nbSeq, int frame = 0) {
  return d == Decoder::regular
             ? ZSTD_decompressSequences(dctx, dst, cap, stream.data(), stream.size(), nbSeq, frame)
             : ZSTD_decompressSequencesLong(dctx, dst, cap, stream.data(), stream.size(), nbSeq,
                                            frame);
}

std::vector<uint8_t> readFile(const std::string& path, size_t maxBytes) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (data.size() > maxBytes) data.resize(maxBytes);
  return data;
}

// The meaning of sequences, one byte at a time, as the format describes it.
struct Reference {
  std::vector<uint8_t> history;  // earlier output (reachable)
  uint32_t rep[3] = {1, 4, 8};
  bool failed = false;

  void run(const std::vector<Sequence>& seqs, const std::vector<uint8_t>& literals) {
    size_t lit = 0;
    for (const Sequence& s : seqs) {
      history.insert(history.end(), literals.begin() + lit, literals.begin() + lit + s.litLength);
      lit += s.litLength;
      uint32_t offset;
      const bool ll0 = s.litLength == 0;
      if (s.offsetValue > 3) {
        offset = s.offsetValue - 3;
        rep[2] = rep[1], rep[1] = rep[0], rep[0] = offset;
      } else {
        const uint32_t idx = s.offsetValue - 1 + ll0;
        offset = idx == 3 ? rep[0] - 1 : rep[idx];
        if (offset == 0) offset = 1;
        if (idx != 0) {
          if (idx != 1) rep[2] = rep[1];
          rep[1] = rep[0];
          rep[0] = offset;
        }
      }
      if (offset > history.size()) {
        failed = true;
        return;
      }
      for (uint32_t i = 0; i < s.matchLength; ++i)
        history.push_back(history[history.size() - offset]);
    }
    history.insert(history.end(), literals.begin() + lit, literals.end());
  }
};

// Sequences for data[begin, end) by a small greedy matcher (matches may reach
// back before begin); appends their literals and keeps the repeat offsets
// as an encoder would.
std::vector<Sequence> greedySequences(const std::vector<uint8_t>& data, size_t begin, size_t end,
                                      uint32_t rep[3], std::vector<uint8_t>* literals) {
  std::vector<Sequence> seqs;
  std::vector<int64_t> last(1 << 16, -1);
  for (size_t i = begin >= 4096 ? begin - 4096 : 0; i + 4 <= begin; ++i) {
    uint32_t word;
    std::memcpy(&word, &data[i], 4);
    last[(word * 2654435761u) >> 16] = static_cast<int64_t>(i);
  }
  size_t anchor = begin;
  for (size_t i = begin; i + 4 <= end;) {
    uint32_t word;
    std::memcpy(&word, &data[i], 4);
    const uint32_t h = (word * 2654435761u) >> 16;
    const int64_t cand = last[h];
    last[h] = static_cast<int64_t>(i);
    if (cand < 0 || std::memcmp(&data[cand], &data[i], 4) != 0) {
      ++i;
      continue;
    }
    size_t len = 4;
    while (i + len < end && data[cand + len] == data[i + len] && len < 70000) ++len;
    const uint32_t ll = static_cast<uint32_t>(i - anchor);
    literals->insert(literals->end(), data.begin() + anchor, data.begin() + i);
    const uint32_t ov = zstd_test::chooseOffsetValue(static_cast<uint32_t>(i - cand), ll, rep);
    seqs.push_back({ll, static_cast<uint32_t>(len), ov});
    i += len;
    anchor = i;
  }
  literals->insert(literals->end(), data.begin() + anchor, data.begin() + end);
  return seqs;
}

// The sequence count field.
std::vector<uint8_t> countField(size_t n) {
  if (n < 128) return {static_cast<uint8_t>(n)};
  if (n < 0x7F00) return {static_cast<uint8_t>(0x80 | (n >> 8)), static_cast<uint8_t>(n)};
  return {0xFF, static_cast<uint8_t>(n - 0x7F00), static_cast<uint8_t>((n - 0x7F00) >> 8)};
}

// A block under test: the literals (with their 32-byte margin) and the
// sequences' bitstream for the predefined tables.
class SequenceDecodeTest : public ::testing::TestWithParam<Decoder> {
 protected:
  void SetUp() override {
    dctx_ = ZSTD_createDCtx();
    ASSERT_NE(dctx_, nullptr);
    ZSTD_decompressBegin(dctx_);
    usePredefinedTables(dctx_);
  }
  void TearDown() override { ZSTD_freeDCtx(dctx_); }

  static void usePredefinedTables(ZSTD_DCtx* dctx) {
    dctx->LLTptr = LL_defaultDTable.data();
    dctx->OFTptr = OF_defaultDTable.data();
    dctx->MLTptr = ML_defaultDTable.data();
  }

  void setLiterals(const std::vector<uint8_t>& literals) {
    ASSERT_LE(literals.size(), ZSTD_BLOCKSIZE_MAX);
    if (!literals.empty()) std::memcpy(dctx_->litBuffer, literals.data(), literals.size());
    std::memset(dctx_->litBuffer + literals.size(), 0, WILDCOPY_OVERLENGTH);
    dctx_->litPtr = dctx_->litBuffer;
    dctx_->litSize = literals.size();
  }

  // Decodes `seqs` over `literals` into out (whose first `prefix` bytes are
  // history of the current segment); returns the decoder's result.
  size_t decode(const std::vector<Sequence>& seqs, const std::vector<uint8_t>& literals,
                std::vector<uint8_t>& out, size_t prefix = 0, size_t capacity = 0,
                unsigned spareBits = 0) {
    setLiterals(literals);
    if (capacity == 0) capacity = out.size() - prefix;
    ZSTD_checkContinuity(dctx_, out.data());
    dctx_->previousDstEnd = out.data() + prefix;
    const auto stream =
        zstd_test::encodeSequences(seqs, dctx_->LLTptr, dctx_->OFTptr, dctx_->MLTptr, spareBits);
    return runDecoder(GetParam(), dctx_, out.data() + prefix, capacity, stream,
                      static_cast<int>(seqs.size()));
  }

  ZSTD_DCtx* dctx_ = nullptr;
};

// The format description's hand-checked frame 4: literals "abc", one sequence (3, offset 3, 6) in
// the bitstream 0E 6E 08 with the predefined tables.
TEST_P(SequenceDecodeTest, HandCheckedSequence) {
  setLiterals({'a', 'b', 'c'});
  const std::vector<uint8_t> stream = {0x0E, 0x6E, 0x08};
  EXPECT_EQ(zstd_test::encodeSequences({{3, 6, 6}}, LL_defaultDTable.data(),
                                       OF_defaultDTable.data(), ML_defaultDTable.data()),
            stream);
  std::vector<uint8_t> out(64, 0xEE);
  ZSTD_checkContinuity(dctx_, out.data());
  ASSERT_EQ(runDecoder(GetParam(), dctx_, out.data(), out.size(), stream, 1), 9u);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 9), "abcabcabc");
  EXPECT_EQ(dctx_->fseEntropy, 1u);
  EXPECT_EQ(dctx_->entropy.rep[0], 3u);
  EXPECT_EQ(dctx_->entropy.rep[1], 1u);
  EXPECT_EQ(dctx_->entropy.rep[2], 4u);
}

// Offsets 1 to 15 with a match of 20 repeat their pattern exactly; also in
// the careful path (output ending right after the match).
TEST_P(SequenceDecodeTest, SmallOffsetsRepeatTheirPattern) {
  const std::string text = "Quick zephyrs blow, vexing daft Jim";
  for (uint32_t offset = 1; offset <= 16; ++offset) {
    for (const size_t slack : {size_t{0}, size_t{64}}) {
      std::vector<uint8_t> literals(text.begin(), text.begin() + 16);
      std::vector<uint8_t> out(16 + 20 + slack, 0);
      ASSERT_EQ(decode({{16, 20, offset + 3}}, literals, out), 36u) << offset;
      Reference ref;
      ref.run({{16, 20, offset + 3}}, literals);
      EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 36), ref.history)
          << offset << " " << slack;
    }
  }
}

// The format description's worked example of repeat offsets, starting from (1, 4, 8).
TEST_P(SequenceDecodeTest, RepeatOffsetsFollowTheWorkedExample) {
  const std::vector<Sequence> seqs = {{5, 4, 103}, {2, 4, 1}, {0, 4, 1}, {7, 4, 3},
                                      {0, 4, 3},   {9, 4, 7}, {1, 4, 2}};
  const std::vector<uint8_t> prefix = readFile("/usr/share/common-licenses/GPL-3", 200);
  std::vector<uint8_t> literals(prefix.begin(), prefix.begin() + 24);
  std::vector<uint8_t> out(prefix);
  out.resize(400, 0);
  const size_t result = decode(seqs, literals, out, prefix.size());
  ASSERT_FALSE(ERR_isError(result)) << ERR_getErrorName(result);
  Reference ref;
  ref.history = prefix;
  ref.run(seqs, literals);
  ASSERT_FALSE(ref.failed);
  EXPECT_EQ(result, ref.history.size() - prefix.size());
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + ref.history.size()), ref.history);
  EXPECT_EQ(dctx_->entropy.rep[0], 3u);
  EXPECT_EQ(dctx_->entropy.rep[1], 4u);
  EXPECT_EQ(dctx_->entropy.rep[2], 4u);
}

// Literal length 0: code value 0 names R2; value 2 gives R1 - 1, and 1 when
// R1 is 1 (R1 - 1 would be 0).
TEST_P(SequenceDecodeTest, LiteralLengthZeroShiftsTheRepeatCodes) {
  struct Case {
    uint32_t rep[3];
    uint32_t offsetValue;
    uint32_t used;
    uint32_t after[3];
  };
  const Case cases[] = {
      {{6, 2, 9}, 1, 2, {2, 6, 9}},  // R2
      {{6, 2, 9}, 2, 9, {9, 6, 2}},  // R3
      {{6, 2, 9}, 3, 5, {5, 6, 2}},  // R1 - 1
      {{1, 2, 9}, 3, 1, {1, 1, 2}},  // R1 - 1 = 0 becomes 1
  };
  const std::vector<uint8_t> prefix = readFile("/usr/share/common-licenses/GPL-3", 32);
  for (const Case& c : cases) {
    std::memcpy(dctx_->entropy.rep, c.rep, sizeof c.rep);
    std::vector<uint8_t> out(prefix);
    out.resize(128, 0);
    ASSERT_EQ(decode({{0, 10, c.offsetValue}}, {}, out, prefix.size()), 10u);
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(out[32 + i], out[32 + i - c.used]) << c.offsetValue;
    EXPECT_EQ(out[32], prefix[32 - c.used]);
    EXPECT_EQ(std::vector<uint32_t>(dctx_->entropy.rep, dctx_->entropy.rep + 3),
              std::vector<uint32_t>(c.after, c.after + 3));
  }
}

// A match may begin anywhere in the previous segment (here a dictionary-like
// buffer elsewhere), even exactly at its first byte, and continue into the
// current one; one byte further is corrupt.
TEST_P(SequenceDecodeTest, MatchesReachTheStartOfThePreviousSegment) {
  const std::vector<uint8_t> dict = readFile("/usr/share/common-licenses/GPL-3", 300);
  ZSTD_insertBlock(dctx_, dict.data(), dict.size());
  const std::vector<uint8_t> literals = {'x', 'y', 'z', 'w'};
  for (const uint32_t extra : {0u, 1u}) {
    for (const uint32_t matchLength : {40u, 302u}) {
      std::vector<uint8_t> out(400, 0);
      setLiterals(literals);
      // A new segment after the dictionary.
      dctx_->prefixStart = dctx_->virtualStart = dctx_->dictEnd = nullptr;
      dctx_->previousDstEnd = nullptr;
      ZSTD_insertBlock(dctx_, dict.data(), dict.size());
      ZSTD_checkContinuity(dctx_, out.data());
      const uint32_t offset = 4 + 300 + extra;
      const auto stream = zstd_test::encodeSequences({{4, matchLength, offset + 3}}, dctx_->LLTptr,
                                                     dctx_->OFTptr, dctx_->MLTptr);
      const size_t result = runDecoder(GetParam(), dctx_, out.data(), out.size(), stream, 1);
      if (extra) {
        EXPECT_EQ(result, kError20);
        continue;
      }
      ASSERT_EQ(result, 4u + matchLength);
      std::vector<uint8_t> expect(literals);
      expect.insert(expect.end(), dict.begin(), dict.end());
      expect.insert(expect.end(), literals.begin(),
                    literals.end());  // the match runs on into "xyzw"
      expect.resize(4 + matchLength);
      EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 4 + matchLength), expect);
    }
  }
}

// Without a previous segment, an offset one beyond the output so far is
// corrupt, as is an offset of 0 (a repeat offset of 0 from outside).
TEST_P(SequenceDecodeTest, OffsetsBeyondTheHistoryAreCorrupt) {
  std::vector<uint8_t> out(100, 0);
  EXPECT_EQ(decode({{5, 10, 5 + 3}}, {'a', 'b', 'c', 'd', 'e'}, out), 15u);
  EXPECT_EQ(decode({{5, 10, 6 + 3}}, {'a', 'b', 'c', 'd', 'e'}, out), kError20);
  dctx_->entropy.rep[0] = 0;
  EXPECT_EQ(decode({{5, 10, 1}}, {'a', 'b', 'c', 'd', 'e'}, out), kError20);
}

// The bounds of execution: the careful path near the end of the output, the
// output's end, the literals' end, and which error comes first.
TEST_P(SequenceDecodeTest, ExecutionBounds) {
  const std::vector<uint8_t> text = readFile("/usr/share/common-licenses/GPL-3", 64);
  struct Case {
    const char* what;
    uint32_t litLength;
    uint32_t matchLength;
    size_t literals;
    size_t capacity;
    size_t result;
  };
  const Case cases[] = {
      {"ends within the margin, fits", 20, 30, 20, 50, 50},
      {"fits with room to spare", 20, 30, 20, 200, 50},
      {"match one byte beyond the output", 20, 30, 20, 49, kError70},
      {"literal run one beyond the literals", 21, 30, 20, 200, kError20},
      {"both: the output check comes first", 21, 30, 20, 50, kError70},
      {"final literals do not fit", 20, 30, 30, 55, kError70},
      {"final literals fit exactly", 20, 30, 30, 60, 60},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> literals(text.begin(), text.begin() + c.literals);
    std::vector<uint8_t> out(c.capacity + 64, 0xEE);
    const size_t result =
        decode({{c.litLength, c.matchLength, 7 + 3}}, literals, out, 0, c.capacity);
    EXPECT_EQ(result, c.result) << c.what;
    for (size_t i = c.capacity; i < out.size(); ++i)
      ASSERT_EQ(out[i], 0xEE) << c.what << ": wrote past the end";
  }
}

// Without sequences the block is its literals.
TEST_P(SequenceDecodeTest, NoSequencesCopiesTheLiterals) {
  const std::vector<uint8_t> text = readFile("/usr/share/common-licenses/GPL-3", 100);
  setLiterals(text);
  std::vector<uint8_t> out(100);
  ZSTD_checkContinuity(dctx_, out.data());
  EXPECT_EQ(runDecoder(GetParam(), dctx_, out.data(), 99, {}, 0), kError70);
  EXPECT_EQ(runDecoder(GetParam(), dctx_, out.data(), 100, {}, 0), 100u);
  EXPECT_EQ(out, text);
  EXPECT_EQ(dctx_->fseEntropy, 0u);  // nothing to repeat yet
  EXPECT_EQ(dctx_->entropy.rep[0], 1u);
}

// The bitstream must hold exactly the announced sequences.
TEST_P(SequenceDecodeTest, BitstreamMustEndExactly) {
  const std::vector<Sequence> seqs = {{3, 6, 6}, {2, 5, 1}, {1, 4, 9}};
  const std::vector<uint8_t> literals = {'a', 'b', 'c', 'd', 'e', 'f', 'g'};
  std::vector<uint8_t> out(64, 0);
  EXPECT_EQ(decode(seqs, literals, out), 22u);
  EXPECT_EQ(decode(seqs, literals, out, 0, 0, 1), kError20) << "one spare bit";
  EXPECT_EQ(decode(seqs, literals, out, 0, 0, 9), kError20) << "nine spare bits";
  // One sequence more than the stream holds, or one less.
  setLiterals(literals);
  const auto stream = zstd_test::encodeSequences(seqs, dctx_->LLTptr, dctx_->OFTptr, dctx_->MLTptr);
  ZSTD_checkContinuity(dctx_, out.data());
  EXPECT_EQ(runDecoder(GetParam(), dctx_, out.data(), out.size(), stream, 4), kError20);
  EXPECT_EQ(runDecoder(GetParam(), dctx_, out.data(), out.size(), stream, 2), kError20);
  // Streams that cannot start.
  EXPECT_EQ(runDecoder(GetParam(), dctx_, out.data(), out.size(), {}, 1), kError20);
  EXPECT_EQ(runDecoder(GetParam(), dctx_, out.data(), out.size(), {0x0E, 0x6E, 0x00}, 1), kError20);
  EXPECT_EQ(runDecoder(GetParam(), dctx_, out.data(), out.size(), std::vector<uint8_t>(9, 0), 1),
            kError20);
}

// Within a frame, an offset beyond the window is refused once the frame's
// output exceeds the window; before that, a dictionary may still be reached.
TEST_P(SequenceDecodeTest, FrameWindowBoundsOffsets) {
  const std::vector<uint8_t> dict = readFile("/usr/share/common-licenses/GPL-3", 2048);
  const std::vector<uint8_t> literals(dict.begin() + 100, dict.begin() + 1100);
  dctx_->fParams.windowSize = 1024;
  struct Case {
    uint64_t decodedBefore;
    uint32_t litLength;
    uint32_t offset;
    bool accepted;
  };
  const Case cases[] = {
      {0, 1000, 1000 + 2048, true},  // into the dictionary, frame output 1000 <= 1024
      {24, 1000, 1000, true},        // frame output 1024, offset within
      {25, 1000, 1025, false},       // frame output 1025 > window, offset 1025 > window
      {25, 1000, 1024, true},        // offset equal to the window
      {0, 1000, 1025, true},         // frame output 1000 still within the window
  };
  for (const Case& c : cases) {
    ZSTD_decompressBegin(dctx_);
    usePredefinedTables(dctx_);
    ZSTD_insertBlock(dctx_, dict.data(), dict.size());
    std::vector<uint8_t> out(1200, 0);
    ZSTD_checkContinuity(dctx_, out.data());
    dctx_->decodedSize = c.decodedBefore;
    setLiterals(literals);
    const auto stream = zstd_test::encodeSequences({{c.litLength, 8, c.offset + 3}}, dctx_->LLTptr,
                                                   dctx_->OFTptr, dctx_->MLTptr);
    const size_t framed = runDecoder(GetParam(), dctx_, out.data(), out.size(), stream, 1, 1);
    EXPECT_EQ(framed, c.accepted ? 1008u : kError20) << c.decodedBefore << " " << c.offset;
    // A block on its own has no window.
    ZSTD_decompressBegin(dctx_);
    usePredefinedTables(dctx_);
    ZSTD_insertBlock(dctx_, dict.data(), dict.size());
    ZSTD_checkContinuity(dctx_, out.data());
    EXPECT_EQ(runDecoder(GetParam(), dctx_, out.data(), out.size(), stream, 1, 0), 1008u);
  }
}

// Sequences of real files, found by a small greedy matcher, decode back to
// the files; the repeat offsets and literal-length-0 codes come from use.
TEST_P(SequenceDecodeTest, RealDataRoundTrip) {
  for (const char* path :
       {"/usr/include/c++/12/bits/stl_algo.h", "/usr/lib/x86_64-linux-gnu/libz.so.1"}) {
    const std::vector<uint8_t> data = readFile(path, 120000);
    ASSERT_GT(data.size(), 50000u) << path;
    std::vector<uint8_t> literals;
    uint32_t rep[3] = {1, 4, 8};
    const std::vector<Sequence> seqs = greedySequences(data, 0, data.size(), rep, &literals);
    ASSERT_GT(seqs.size(), 1000u);
    std::vector<uint8_t> out(data.size() + 64, 0);
    ZSTD_decompressBegin(dctx_);
    usePredefinedTables(dctx_);
    ASSERT_EQ(decode(seqs, literals, out, 0, data.size()), data.size()) << path;
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin())) << path;
    EXPECT_EQ(std::vector<uint32_t>(dctx_->entropy.rep, dctx_->entropy.rep + 3),
              std::vector<uint32_t>(rep, rep + 3));
  }
}

// Tables from descriptions, then the same tables repeated by the next block
// (whose matches reach into the first), then one-symbol tables.
TEST_P(SequenceDecodeTest, TableModesAcrossBlocks) {
  const std::vector<uint8_t> data = readFile("/usr/include/c++/12/bits/stl_algo.h", 60000);
  ASSERT_EQ(data.size(), 60000u);
  uint32_t rep[3] = {1, 4, 8};
  std::vector<uint8_t> lit1, lit2;
  const std::vector<Sequence> seq1 = greedySequences(data, 0, 30000, rep, &lit1);
  const std::vector<Sequence> seq2 = greedySequences(data, 30000, 60000, rep, &lit2);
  std::vector<uint8_t> out(60000 + 200, 0);

  // Literal and match lengths from descriptions (every code present), offsets predefined.
  std::vector<int> llNorm(MaxLL + 1, 1), mlNorm(MaxML + 1, 1);
  for (int i = 0; i < 28; ++i) ++llNorm[i];
  for (int i = 0; i < 11; ++i) ++mlNorm[i];
  std::vector<uint8_t> section = countField(seq1.size());
  section.push_back(0x88);
  for (const auto& desc : {zstd_test::writeNCount(6, llNorm), zstd_test::writeNCount(6, mlNorm)})
    section.insert(section.end(), desc.begin(), desc.end());
  int nbSeq = 0;
  ASSERT_EQ(ZSTD_decodeSeqHeaders(dctx_, &nbSeq, section.data(), section.size()), section.size());
  ASSERT_EQ(nbSeq, static_cast<int>(seq1.size()));
  ASSERT_EQ(dctx_->LLTptr, dctx_->entropy.LLTable);
  ASSERT_EQ(dctx_->OFTptr, OF_defaultDTable.data());
  ASSERT_EQ(dctx_->MLTptr, dctx_->entropy.MLTable);
  setLiterals(lit1);
  ZSTD_checkContinuity(dctx_, out.data());
  auto stream = zstd_test::encodeSequences(seq1, dctx_->LLTptr, dctx_->OFTptr, dctx_->MLTptr);
  ASSERT_EQ(runDecoder(GetParam(), dctx_, out.data(), 30000, stream, nbSeq), 30000u);
  dctx_->previousDstEnd = out.data() + 30000;

  // All three repeated.
  section = countField(seq2.size());
  section.push_back(0xFC);
  ASSERT_EQ(ZSTD_decodeSeqHeaders(dctx_, &nbSeq, section.data(), section.size()), section.size());
  EXPECT_EQ(dctx_->LLTptr, dctx_->entropy.LLTable);
  EXPECT_EQ(dctx_->OFTptr, OF_defaultDTable.data());
  setLiterals(lit2);
  ZSTD_checkContinuity(dctx_, out.data() + 30000);
  stream = zstd_test::encodeSequences(seq2, dctx_->LLTptr, dctx_->OFTptr, dctx_->MLTptr);
  ASSERT_EQ(runDecoder(GetParam(), dctx_, out.data() + 30000, 30200, stream, nbSeq), 30000u);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
  dctx_->previousDstEnd = out.data() + 60000;

  // One symbol each: 4 literals, offset code 5 (offsets 29 to 60), match length 13.
  std::vector<Sequence> seq3;
  for (uint32_t i = 0; i < 10; ++i) seq3.push_back({4, 13, 32 + (i * 7) % 32});
  const std::vector<uint8_t> lit3(data.begin() + 500, data.begin() + 540);
  section = {10, 0x54, 4, 5, 10};
  ASSERT_EQ(ZSTD_decodeSeqHeaders(dctx_, &nbSeq, section.data(), section.size()), 5u);
  setLiterals(lit3);
  ZSTD_checkContinuity(dctx_, out.data() + 60000);
  stream = zstd_test::encodeSequences(seq3, dctx_->LLTptr, dctx_->OFTptr, dctx_->MLTptr);
  ASSERT_EQ(runDecoder(GetParam(), dctx_, out.data() + 60000, 200, stream, nbSeq), 10u * 17);
  Reference ref;
  ref.history = data;
  ref.run(seq3, lit3);
  EXPECT_TRUE(std::equal(ref.history.begin(), ref.history.end(), out.begin()));
}

INSTANTIATE_TEST_SUITE_P(BothDecoders, SequenceDecodeTest,
                         ::testing::Values(Decoder::regular, Decoder::prefetching),
                         [](const auto& info) {
                           return info.param == Decoder::regular ? "Regular" : "Prefetching";
                         });

// The two decoders give the same result and the same output bytes for valid
// streams and for every single-bit corruption of them.
TEST(SequenceDecodersAgree, OnValidAndCorruptStreams) {
  const std::vector<uint8_t> data = readFile("/usr/include/c++/12/bits/stl_algo.h", 4000);
  // Sequences over the text: matches at assorted distances, repeat codes.
  std::vector<Sequence> seqs;
  std::vector<uint8_t> literals;
  std::mt19937 rng(7);
  uint32_t rep[3] = {1, 4, 8};
  size_t produced = 0;
  while (produced < 3000) {
    const uint32_t ll = rng() % 24;
    const uint32_t ml = 3 + rng() % 40;
    const size_t avail = produced + ll;
    if (avail == 0) continue;
    const uint32_t offset = rng() % 4 == 0 ? rep[0] : 1 + static_cast<uint32_t>(rng() % avail);
    if (offset > avail) continue;
    literals.insert(literals.end(), data.begin() + produced % 1000,
                    data.begin() + produced % 1000 + ll);
    seqs.push_back({ll, ml, zstd_test::chooseOffsetValue(offset, ll, rep)});
    produced += ll + ml;
  }
  const auto stream = zstd_test::encodeSequences(seqs, LL_defaultDTable.data(),
                                                 OF_defaultDTable.data(), ML_defaultDTable.data());
  ZSTD_DCtx* base = ZSTD_createDCtx();
  ZSTD_decompressBegin(base);
  std::memcpy(base->litBuffer, literals.data(), literals.size());
  std::memset(base->litBuffer + literals.size(), 0, WILDCOPY_OVERLENGTH);
  base->litPtr = base->litBuffer;
  base->litSize = literals.size();
  base->LLTptr = LL_defaultDTable.data();
  base->OFTptr = OF_defaultDTable.data();
  base->MLTptr = ML_defaultDTable.data();
  ZSTD_DCtx* a = ZSTD_createDCtx();
  ZSTD_DCtx* b = ZSTD_createDCtx();
  size_t successes = 0;
  for (size_t bit = 0; bit <= stream.size() * 8; ++bit) {
    std::vector<uint8_t> corrupt = stream;
    if (bit < stream.size() * 8) corrupt[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    for (const size_t capacity : {produced + literals.size(), size_t{1500}}) {
      std::vector<uint8_t> outA(capacity + 64, 0), outB(capacity + 64, 0);
      for (ZSTD_DCtx* c : {a, b}) {
        ZSTD_copyDCtx(c, base);
        c->litPtr = c->litBuffer;
        std::memcpy(c->litBuffer, base->litBuffer, literals.size() + WILDCOPY_OVERLENGTH);
      }
      ZSTD_checkContinuity(a, outA.data());
      ZSTD_checkContinuity(b, outB.data());
      const int nbSeq = static_cast<int>(seqs.size());
      const size_t ra = runDecoder(Decoder::regular, a, outA.data(), capacity, corrupt, nbSeq);
      const size_t rb = runDecoder(Decoder::prefetching, b, outB.data(), capacity, corrupt, nbSeq);
      ASSERT_EQ(ra, rb) << "bit " << bit << " capacity " << capacity;
      ASSERT_EQ(outA, outB) << "bit " << bit;
      if (!ERR_isError(ra)) {
        ++successes;
        ASSERT_EQ(std::memcmp(a->entropy.rep, b->entropy.rep, sizeof a->entropy.rep), 0);
      }
    }
  }
  EXPECT_GT(successes, 0u);
  ZSTD_freeDCtx(a);
  ZSTD_freeDCtx(b);
  ZSTD_freeDCtx(base);
}

}  // namespace
