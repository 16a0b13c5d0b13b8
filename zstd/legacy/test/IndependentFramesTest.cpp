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

// ZSTD_decompressStream with input and output offered in pieces of the
// given sizes; the output, or the first error.
Decoded streamInPieces(ZSTD_DStream* zds, const Bytes& src, size_t inPiece, size_t outPiece) {
  Decoded d;
  Bytes piece(outPiece);
  size_t offered = 0;
  ZSTD_inBuffer in = {src.data(), 0, 0};
  for (int guard = 0; guard < 10000000; ++guard) {
    offered = std::min(src.size(), offered + inPiece);
    in.size = offered;
    ZSTD_outBuffer out = {piece.data(), piece.size(), 0};
    const size_t r = ZSTD_decompressStream(zds, &out, &in);
    if (ZSTD_isError(r)) {
      d.result = r;
      d.out.clear();
      return d;
    }
    d.out.insert(d.out.end(), piece.begin(), piece.begin() + static_cast<long>(out.pos));
    if (r == 0 && in.pos == src.size()) break;
  }
  d.result = d.out.size();
  return d;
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
    const Decoded s = streamInPieces(zds, frame, in, 17);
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
