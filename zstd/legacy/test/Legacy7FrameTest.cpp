// Format 7 frames: header forms and limits, skippable frames, each block
// type (run-length blocks both ways, larger than 128 KiB too), the checksum,
// dictionary ids, raw, structured and prepared dictionaries, table and
// offset reuse across blocks, and the frame scan.

#include <gtest/gtest.h>

#include "zstd/common/Xxhash.h"
#include "zstd/common/test/CountingAllocator.h"
#include "zstd/legacy/test/LegacyFrameSurvey.h"
#include "zstd/legacy/test/LegacyFrameWriter.h"
#include "zstd/legacy/test/LegacyTestSupport.h"

namespace {

using legacy_test::Bytes;
using legacy_writer::Literals;
using legacy_writer::Options;
using legacy_writer::Table;

// Puts the magic, 0xFD2FB527 in little-endian order, in front of afterMagic, so a test spells out
// only the bytes from the frame descriptor on. Sizes passed or expected therefore count four bytes
// more than the list in the test.
Bytes frame7(const Bytes& afterMagic) {
  // Sized once and filled: g++ 12 at -O3 misreads an insert after a braced
  // initialisation as out of bounds.
  static constexpr uint8_t kMagic[] = {0x27, 0xB5, 0x2F, 0xFD};
  Bytes f(sizeof kMagic + afterMagic.size());
  std::copy(std::begin(kMagic), std::end(kMagic), f.begin());
  std::copy(afterMagic.begin(), afterMagic.end(), f.begin() + sizeof kMagic);
  return f;
}

// Yields one result for both ways of decoding, so it suits inputs whose output and error code
// agree in the two; where the codes differ, as for a dictionary id, the test calls oneShot and
// stepwise itself.
legacy_test::Decoded both(const Bytes& frame, size_t capacity, const Bytes& dict = {}) {
  return legacy_test::oneShotAndStepwise(7, frame, capacity, dict);
}

// In the descriptor byte, bits 0-1 give the width of the dictionary id, bit 2 announces a
// checksum, bit 3 must be zero, bit 5 drops the window byte and the top two bits give the width of
// the content size. A return of 0 means the header was parsed; another value that is not an error
// is the number of bytes needed.
TEST(Legacy7Frame, HeaderForms) {
  ZSTD_legacy7_frameParams p{};
  // The upper five bits of the window byte plus 10 are the log, the lower three add eighths: 0x88
  // is 17 + 10 = 27 with nothing added, the largest window taken. 0x89 adds an eighth to that, and
  // 0x90 has log 28.
  EXPECT_EQ(ZSTD_legacy7_getFrameParams(&p, frame7({0x00, 0x88}).data(), 6), 0u);
  EXPECT_EQ(p.windowSize, 1u << 27);
  EXPECT_EQ(ERR_getErrorCode(ZSTD_legacy7_getFrameParams(&p, frame7({0x00, 0x89}).data(), 6)),
            ZSTD_error_frameParameter_unsupported);
  EXPECT_EQ(ERR_getErrorCode(ZSTD_legacy7_getFrameParams(&p, frame7({0x00, 0x90}).data(), 6)),
            ZSTD_error_frameParameter_unsupported);
  EXPECT_EQ(ERR_getErrorCode(ZSTD_legacy7_getFrameParams(&p, frame7({0x08, 0x00}).data(), 6)),
            ZSTD_error_frameParameter_unsupported);
  // Single segment, 8-byte size 2^32 + 5: the window is its low 32 bits.
  ASSERT_EQ(ZSTD_legacy7_getFrameParams(&p, frame7({0xE0, 5, 0, 0, 0, 1, 0, 0, 0}).data(), 13), 0u);
  EXPECT_EQ(p.frameContentSize, (uint64_t{1} << 32) + 5);
  EXPECT_EQ(p.windowSize, 5u);
  // A two-byte content size is stored less 256, so 0x2C = 44 reads as 300. The window byte is
  // present here, and 0 means 2^10.
  ASSERT_EQ(ZSTD_legacy7_getFrameParams(&p, frame7({0x40, 0x00, 0x2C, 0x00}).data(), 8), 0u);
  EXPECT_EQ(p.frameContentSize, 300u);
  EXPECT_EQ(p.windowSize, 1024u);
  // 0x07 asks for a four-byte id and a checksum but no content size, which is then reported as 0.
  // The header takes 4 + 1 + 1 + 4 = 10 bytes, the same 10 that the five-byte call below asks for.
  ASSERT_EQ(ZSTD_legacy7_getFrameParams(&p, frame7({0x07, 0x00, 7, 0, 0, 0}).data(), 10), 0u);
  EXPECT_EQ(p.frameContentSize, 0u);
  EXPECT_EQ(p.dictID, 7u);
  EXPECT_EQ(p.checksumFlag, 1u);
  EXPECT_EQ(ZSTD_legacy7_getFrameParams(&p, frame7({0x07}).data(), 5), 10u);
  const Bytes skippable = {0x53, 0x2A, 0x4D, 0x18, 100, 0, 0, 0};
  // Five bytes show a skippable magic but not the whole length field, hence 8. Once parsed, a
  // window of 0 marks the frame as skippable and frameContentSize holds the length of its user
  // data.
  EXPECT_EQ(ZSTD_legacy7_getFrameParams(&p, skippable.data(), 5), 8u);
  ASSERT_EQ(ZSTD_legacy7_getFrameParams(&p, skippable.data(), 8), 0u);
  EXPECT_EQ(p.frameContentSize, 100u);
  EXPECT_EQ(p.windowSize, 0u);
  EXPECT_EQ(ZSTD_legacy7_getDecompressedSize(frame7({0x40, 0x00, 0x2C, 0x00}).data(), 8), 300u);
}

TEST(Legacy7Frame, RunLengthBlocksDecodeBothWays) {
  // A block header keeps the type in its top two bits and a 19-bit size in the low three bits and
  // the next two bytes. 0x80 0x03 0xE8 is a run (type 2) of 0x03E8 = 1000 copies of the one byte
  // that follows; 0xC0 ends the frame.
  const Bytes f = frame7({0x00, 0x00, 0x80, 0x03, 0xE8, 0x41, 0xC0, 0, 0});
  const auto d = both(f, 1000);
  ASSERT_TRUE(d.ok()) << ERR_getErrorName(d.result);
  EXPECT_EQ(d.out, Bytes(1000, 0x41));
  EXPECT_EQ(both(f, 999).code(), ZSTD_error_dstSize_tooSmall);
  // Larger than 128 KiB: 300000 bytes, also streamed.
  const Bytes big = frame7({0x00, 0x00, 0x84, 0x93, 0xE0, 0x5A, 0x40, 0, 2, 'o', 'k', 0xC0, 0, 0});
  Bytes expected(300000, 0x5A);
  expected.push_back('o');
  expected.push_back('k');
  EXPECT_EQ(both(big, expected.size()).out, expected);
  EXPECT_EQ(legacy_test::buffered(7, big, legacy_test::fixed(1), legacy_test::fixed(1)).out, expected);
  EXPECT_EQ(legacy_test::buffered(7, big, legacy_test::randomSizes(1, 9), legacy_test::randomSizes(2, 70000)).out,
            expected);
  // The frame scan counts the blocks' real sizes.
  size_t cSize = 0;
  unsigned long long bound = 0;
  // Counting 128 KiB for each of the two data blocks would give 262144, too little for a buffer
  // sized by this bound.
  ZSTD_legacy7_findFrameSizeInfo(big.data(), big.size(), &cSize, &bound);
  EXPECT_EQ(cSize, big.size());
  EXPECT_EQ(bound, 300002u);
}

TEST(Legacy7Frame, EmptyBlocks) {
  // The stepwise decoder reports a next size of 0 when a frame is done, so an empty raw block must
  // lead straight to the next block header instead of a step of zero bytes.
  const Bytes raw0 = frame7({0x00, 0x00, 0x40, 0, 0, 0x40, 0, 2, 'h', 'i', 0xC0, 0, 0});
  EXPECT_EQ(both(raw0, 8).out, Bytes({'h', 'i'}));
  EXPECT_EQ(legacy_test::buffered(7, raw0, legacy_test::fixed(1), legacy_test::fixed(1)).out, Bytes({'h', 'i'}));
  // A compressed block, unlike a raw one, cannot be empty: it has to hold at least its literals
  // and sequences headers.
  EXPECT_EQ(both(frame7({0x00, 0x00, 0x00, 0, 0, 0xC0, 0, 0}), 8).code(), ZSTD_error_corruption_detected);
}

TEST(Legacy7Frame, ChecksumIsComparedEveryWay) {
  const Bytes data = legacy_test::textFile(50000);
  Options o;
  o.checksum = true;
  o.blockSizes = {20000};
  const Bytes good = legacy_writer::FrameWriter(o, nullptr).write(data);
  EXPECT_EQ(both(good, data.size()).out, data);
  Bytes bad = good;
  // The checksum sits in the end block's header, below the two type bits. Flipping the last bit of
  // the frame thus leaves the data blocks intact, and only the comparison can fail.
  bad[bad.size() - 1] ^= 1;
  EXPECT_EQ(both(bad, data.size()).code(), ZSTD_error_checksum_wrong);
  EXPECT_EQ(legacy_test::buffered(7, bad, legacy_test::fixed(4096), legacy_test::fixed(4096)).code(),
            ZSTD_error_checksum_wrong);
  // Without the flag the bits are ignored.
  o.checksum = false;
  Bytes plain = legacy_writer::FrameWriter(o, nullptr).write(data);
  plain[plain.size() - 1] ^= 0x55;
  EXPECT_EQ(both(plain, data.size()).out, data);
}

TEST(Legacy7Frame, DictionaryIdMustMatch) {
  // The frame names id 7 in one byte and no dictionary is given. The two ways of decoding report
  // this with different codes, so each is called by itself.
  const Bytes f = frame7({0x01, 0x00, 7, 0xC0, 0, 0});
  EXPECT_EQ(legacy_test::oneShot(7, f, 8).code(), ZSTD_error_corruption_detected);
  EXPECT_EQ(legacy_test::stepwise(7, f, 8).code(), ZSTD_error_dictionary_wrong);
}

TEST(Legacy7Frame, TableReuseNeedsAnEarlierBlock) {
  // Literals "abcd", one sequence, all three tables repeated: nothing to
  // repeat in a first block.
  const Bytes f = frame7({0x00, 0x00, 0x00, 0x00, 0x0A, 0x84, 'a', 'b', 'c', 'd', 0x01, 0xA8, 0x00, 0x00, 0x01, 0xC0, 0, 0});
  EXPECT_EQ(both(f, 64).code(), ZSTD_error_corruption_detected);
  // Repeat offsets and tables carry over from block to block.
  const Bytes data = legacy_test::binaryFile(120000);
  Options o;
  o.blockSizes = {3000};
  o.tables = {Table::Described, Table::Repeat, Table::RunLength, Table::Predefined};
  const Bytes fr = legacy_writer::FrameWriter(o, nullptr).write(data);
  // Proves that the written frame really holds repeated tables; without that the round trip would
  // say nothing about reuse.
  EXPECT_GT(legacy_survey::survey(7, fr).count("mode:2"), 0u);
  EXPECT_EQ(both(fr, data.size()).out, data);
}

TEST(Legacy7Frame, SkippableFramesStepByStep) {
  Bytes skip = {0x50, 0x2A, 0x4D, 0x18, 100, 0, 0, 0};
  const Bytes text = legacy_test::textFile(100);
  skip.insert(skip.end(), text.begin(), text.end());
  ZSTD_legacy7_DCtx* dctx = ZSTD_legacy7_createDCtx();
  size_t pos = 0;
  // Five bytes hold the magic and one more, three complete the eight-byte header, and the user
  // data is taken in one step. The new context needs no begin call, and the final size of 0
  // signals the end.
  for (size_t n : {5u, 3u, 100u}) {
    ASSERT_EQ(ZSTD_legacy7_nextSrcSizeToDecompress(dctx), n);
    EXPECT_EQ(ZSTD_legacy7_isSkipFrame(dctx), n == 100 ? 1 : 0);
    EXPECT_EQ(ZSTD_legacy7_decompressContinue(dctx, nullptr, 0, skip.data() + pos, n), 0u);
    pos += n;
  }
  EXPECT_EQ(ZSTD_legacy7_nextSrcSizeToDecompress(dctx), 0u);
  ZSTD_legacy7_freeDCtx(dctx);
  // Given whole to the buffered decoder: consumed, no output, done.
  std::vector<size_t> hints;
  const auto d = legacy_test::buffered(7, skip, legacy_test::fixed(skip.size()), legacy_test::fixed(64), {}, &hints);
  EXPECT_TRUE(d.ok());
  EXPECT_TRUE(d.out.empty());
  EXPECT_EQ(hints.back(), 0u);
  // In pieces and larger than the input buffer (1 KiB for such a frame).
  Bytes large = {0x50, 0x2A, 0x4D, 0x18, 0xD0, 0x07, 0, 0};
  // The length 0x07D0 is 2000, so with pieces of 500 the user data would have to be gathered in a
  // buffer that cannot hold it.
  large.resize(8 + 2000, 'x');
  EXPECT_EQ(legacy_test::buffered(7, large, legacy_test::fixed(500), legacy_test::fixed(64)).code(),
            ZSTD_error_corruption_detected);
  // One-shot decoding takes only frames of this format.
  EXPECT_EQ(legacy_test::oneShot(7, skip, 64).code(), ZSTD_error_corruption_detected);
}

TEST(Legacy7Frame, Dictionaries) {
  const Bytes all = legacy_test::textFile(150000);
  const Bytes content(all.begin(), all.begin() + 80000);
  const Bytes data(all.begin() + 80000, all.begin() + 150000);
  Options o;
  o.blockSizes = {5000, 700};
  o.checksum = true;
  // Content only.
  legacy_writer::Dictionary raw;
  // The dictionary content directly precedes the data in the same text, so matches can reach back
  // into it. Without it decoding must fail, but the code is left open.
  raw.content = content;
  const Bytes withRaw = legacy_writer::FrameWriter(o, &raw).write(data);
  EXPECT_EQ(both(withRaw, data.size(), content).out, data);
  EXPECT_EQ(legacy_test::buffered(7, withRaw, legacy_test::fixed(1), legacy_test::fixed(1), content).out, data);
  EXPECT_NE(both(withRaw, data.size()).code(), ZSTD_error_no_error);
  // Structured, with an id, entropy tables and repeat offsets.
  const uint32_t reps[3] = {11, 5, 300};
  const auto dict = legacy_writer::makeDictionary(7, content, 0x1234, reps);
  o.dictID = 0x1234;
  o.dictIdCode = 2;
  o.literals = {Literals::Repeat, Literals::Huffman4};
  // Repeat is the only table mode offered, so the first block already depends on tables loaded
  // from the dictionary.
  o.tables = {Table::Repeat};
  const Bytes withTables = legacy_writer::FrameWriter(o, &dict).write(data);
  const auto forms = legacy_survey::survey(7, withTables);
  EXPECT_GT(forms.count("lit:1"), 0u);
  EXPECT_GT(forms.count("mode:2"), 0u);
  EXPECT_EQ(both(withTables, data.size(), dict.bytes).out, data);
  EXPECT_EQ(legacy_test::buffered(7, withTables, legacy_test::randomSizes(5, 3000),
                                  legacy_test::randomSizes(6, 3000), dict.bytes).out,
            data);
  // Prepared.
  ZSTD_legacy7_DDict* ddict = ZSTD_legacy7_createDDict(dict.bytes.data(), dict.bytes.size());
  ASSERT_NE(ddict, nullptr);
  ZSTD_legacy7_DCtx* dctx = ZSTD_legacy7_createDCtx();
  Bytes out(data.size());
  EXPECT_EQ(ZSTD_legacy7_decompress_usingDDict(dctx, out.data(), out.size(), withTables.data(),
                                               withTables.size(), ddict),
            data.size());
  EXPECT_EQ(out, data);
  // Dictionaries that are refused.
  EXPECT_EQ(ERR_getErrorCode(ZSTD_legacy7_decompressBegin_usingDict(dctx, dict.bytes.data(), 8)),
            ZSTD_error_dictionary_corrupted);
  EXPECT_EQ(ERR_getErrorCode(ZSTD_legacy7_decompressBegin_usingDict(dctx, dict.bytes.data(), 3)),
            ZSTD_error_dictionary_corrupted);
  EXPECT_EQ(ZSTD_legacy7_createDDict(dict.bytes.data(), 8), nullptr);
  Bytes badRep = dict.bytes;
  // The three repeat offsets take 12 bytes right before the content. The first is 11, stored
  // little-endian, so clearing its low bytes makes it 0, which is no valid offset.
  const size_t repAt = dict.bytes.size() - content.size() - 12;
  badRep[repAt] = 0;
  badRep[repAt + 1] = 0;
  EXPECT_EQ(ERR_getErrorCode(ZSTD_legacy7_decompressBegin_usingDict(dctx, badRep.data(), badRep.size())),
            ZSTD_error_dictionary_corrupted);
  ZSTD_legacy7_freeDCtx(dctx);
  ZSTD_legacy7_freeDDict(ddict);
}

TEST(Legacy7Frame, CustomAllocatorRecords) {
  CountingAllocator counter;
  ZSTD_legacy7_DCtx* dctx = ZSTD_legacy7_createDCtx_advanced(counter.customMem());
  ASSERT_NE(dctx, nullptr);
  EXPECT_EQ(counter.liveBlocks(), 1u);
  ZSTD_legacy7_freeDCtx(dctx);
  EXPECT_EQ(counter.liveBlocks(), 0u);
  ZSTD_customMem half = counter.customMem();
  half.customFree = nullptr;
  // An allocator must come with both functions or neither; with only the allocation side set,
  // creation returns null.
  EXPECT_EQ(ZSTD_legacy7_createDCtx_advanced(half), nullptr);
  EXPECT_EQ(ZSTD_legacy7_createBufferedDCtx_advanced(half), nullptr);
  EXPECT_EQ(counter.strayFrees(), 0u);
}

}  // namespace
