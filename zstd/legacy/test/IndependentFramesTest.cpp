// Older frames written by an independent encoder: every way of decoding them
// (one-shot and step by step in the format's own interface, its buffered
// decoder, and the current decoder's one-shot and streaming calls through the
// dispatch) gives the bytes they were made from.

#include <gtest/gtest.h>

#include <string>

#include "zstd/decompress/test/HuffmanTestEncoder.h"
#include "zstd/legacy/test/LegacyTestSupport.h"
#include "zstd/zstd.h"

namespace {

using legacy_test::Bytes;
using legacy_test::Decoded;

Bytes dataFile(const std::string& name) {
  const std::string path = std::string(NATIVE_SOURCE_DIR) + "/zstd/legacy/test/data/" + name;
  const Bytes bytes = huffman_fixture::readFile(path.c_str());
  EXPECT_FALSE(bytes.empty()) << path;
  return bytes;
}

// Every decoding path of `frame`, each of which must give `expected`.
void expectEveryPathGives(unsigned format, const Bytes& frame, const Bytes& expected) {
  const Decoded one = legacy_test::oneShotAndStepwise(format, frame, expected.size() + 1024);
  ASSERT_TRUE(one.ok()) << ERR_getErrorName(one.result);
  EXPECT_EQ(one.out, expected);

  for (size_t in : {size_t{1}, size_t{7}, size_t{4096}}) {
    const Decoded b = legacy_test::buffered(format, frame, legacy_test::fixed(in),
                                            legacy_test::fixed(13));
    ASSERT_TRUE(b.ok()) << "buffered, input pieces of " << in << ": " << ERR_getErrorName(b.result);
    EXPECT_EQ(b.out, expected) << "buffered, input pieces of " << in;
  }

  Bytes out(expected.size() + 1024);
  const size_t r = ZSTD_decompress(out.data(), out.size(), frame.data(), frame.size());
  ASSERT_EQ(r, expected.size()) << ZSTD_getErrorName(r);
  out.resize(r);
  EXPECT_EQ(out, expected);

  ZSTD_DStream* zds = ZSTD_createDStream();
  for (size_t in : {size_t{5}, size_t{333}}) {
    const Decoded s = legacy_test::streamInPieces(zds, frame, in, in, 17);
    ASSERT_TRUE(s.ok()) << "streamed, input pieces of " << in << ": "
                        << ZSTD_getErrorName(s.result);
    EXPECT_EQ(s.out, expected) << "streamed, input pieces of " << in;
  }
  ZSTD_freeDStream(zds);
}

// Literals whose Huffman streams end with up to three symbols after the
// decoder's last full refill.
TEST(IndependentFrames, HuffmanStreamTailsDecodeInEveryPath) {
  for (unsigned format = 4; format <= 7; ++format) {
    SCOPED_TRACE("format " + std::to_string(format));
    const std::string name = "older-format" + std::to_string(format) + "-huffman-tail";
    const Bytes frame = dataFile(name + ".v" + std::to_string(format));
    const Bytes expected = dataFile(name + ".bin");
    expectEveryPathGives(format, frame, expected);
  }
}

}  // namespace

namespace {

// Sequence bit streams that are read past their first bit while the last
// sequence of a block is decoded: the decoders go on, as older ones did.
TEST(IndependentFrames, LastSequenceMayReadPastItsStream) {
  const Bytes frame6 = dataFile("older-format6-last-sequence-overrun.v6");
  const Decoded six = legacy_test::oneShot(6, frame6, 1 << 16);
  ASSERT_TRUE(six.ok()) << ERR_getErrorName(six.result);
  expectEveryPathGives(6, frame6, six.out);

  // This frame's end block carries a checksum that its bytes do not match;
  // the decoders say so, not that the block is corrupt.
  Bytes frame7 = dataFile("older-format7-last-sequence-overrun.v7");
  ASSERT_EQ(frame7[4] & 0x04, 0x04);
  EXPECT_EQ(legacy_test::oneShotAndStepwise(7, frame7, 1 << 16).code(), ZSTD_error_checksum_wrong);
  // Without the checksum flag it decodes.
  frame7[4] &= ~0x04;
  const Decoded seven = legacy_test::oneShot(7, frame7, 1 << 16);
  ASSERT_TRUE(seven.ok()) << ERR_getErrorName(seven.result);
  expectEveryPathGives(7, frame7, seven.out);
}

}  // namespace

namespace {

// A structured dictionary of format 7 whose Huffman table is damaged, and a
// frame that names it: refused as a corrupted dictionary where it is read,
// and as a missing one where the frame then meets the context without it.
TEST(IndependentFrames, DamagedDictionaryIsRefusedAsCorrupted) {
  const Bytes frame = dataFile("older-format7-damaged-dictionary.v7");
  const Bytes dict = dataFile("older-format7-damaged-dictionary.dict");
  ZSTD_DStream* zds = ZSTD_createDStream();
  EXPECT_EQ(ZSTD_getErrorCode(ZSTD_DCtx_loadDictionary(zds, dict.data(), dict.size())),
            ZSTD_error_dictionary_corrupted);
  EXPECT_EQ(ZSTD_getErrorCode(ZSTD_initDStream_usingDict(zds, dict.data(), dict.size())),
            ZSTD_error_dictionary_corrupted);
  EXPECT_EQ(legacy_test::streamInPieces(zds, frame, 5, 5, 17).code(), ZSTD_error_dictionary_wrong);
  ZSTD_freeDStream(zds);

  ZSTD_legacy7_BufferedDCtx* buffered = ZSTD_legacy7_createBufferedDCtx();
  EXPECT_EQ(ERR_getErrorCode(ZSTD_legacy7_initBufferedDCtx(buffered, dict.data(), dict.size())),
            ZSTD_error_dictionary_corrupted);
  ZSTD_legacy7_freeBufferedDCtx(buffered);
}

}  // namespace
