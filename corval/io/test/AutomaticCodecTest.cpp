/*
 * Checks the codec built by createAutomaticCodec, which recognises compressed data and hands it to
 * a matching candidate codec. The tests compress sample text with a named codec and let the
 * automatic one decode it, then cover its refusal to compress, the terminal codec, the wrapping of
 * candidate errors, custom candidates and the output cap. CountingZlib wraps the real zlib codec
 * to show which candidate did the decoding.
 */
#include "corval/io/compression/AutomaticCodec.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <stdexcept>
#include <string>

#include "corval/io/IOBuf.h"
#include "corval/io/compression/CodecError.h"
#include "corval/io/compression/StreamCodec.h"
#include "corval/io/compression/Zlib.h"
#include "corval/io/test/CompressionTestUtil.h"

namespace corval::io {
namespace {

using test::chainOf;
using test::expectThrowWith;

// sampleText has a fixed default seed, so each run compresses the same 20000 bytes.
const std::string kText = test::sampleText(20000);

TEST(AutomaticCodecTest, DecodesEveryDefaultFormat) {
  auto automatic = createAutomaticCodec();
  EXPECT_EQ(CodecType::userDefined, automatic->type());
  for (CodecType type : {CodecType::zlib, CodecType::gzip, CodecType::zstd, CodecType::zstdFast}) {
    const std::string compressed = getCodec(type)->compress(kText);
    EXPECT_TRUE(automatic->canUncompress(compressed));
    EXPECT_EQ(kText, automatic->uncompress(compressed));
    // The prefix split across one-byte elements is still recognised.
    auto split = chainOf(compressed, 1);
    EXPECT_TRUE(automatic->canUncompress(split.get()));
    EXPECT_EQ(kText, automatic->uncompress(split.get())->toString());
  }
  // Without a terminal codec, unknown input is an error; the terminal codec test below passes the
  // same text through instead.
  EXPECT_FALSE(automatic->canUncompress(std::string_view("plain text")));
  expectThrowWith<std::runtime_error>(
      [&] { automatic->uncompress(std::string_view("plain text")); },
      "AutomaticCodec error: Unknown compressed data");
}

TEST(AutomaticCodecTest, Properties) {
  auto automatic = createAutomaticCodec();
  EXPECT_FALSE(automatic->needsUncompressedLength());
  // The output cap does not show here: the reported maximum is the largest uint64_t, yet the last
  // test sees 64 MiB plus one byte refused.
  EXPECT_EQ(std::numeric_limits<uint64_t>::max(), automatic->maxUncompressedLength());
  expectThrowWith<std::runtime_error>([&] { automatic->compress(std::string_view("x")); },
                                      "AutomaticCodec error: compress() not supported.");
  auto chain = chainOf("x");
  expectThrowWith<std::runtime_error>([&] { automatic->compress(chain.get()); },
                                      "AutomaticCodec error: compress() not supported.");
  expectThrowWith<std::runtime_error>([&] { automatic->maxCompressedLength(1); },
                                      "AutomaticCodec error: maxCompressedLength() not supported.");
  // The union of the candidates' prefixes, each once.
  const auto prefixes = automatic->validPrefixes();
  EXPECT_EQ(134u, prefixes.size());
  // A set drops duplicates, so equal sizes prove that no prefix is listed twice.
  EXPECT_EQ(prefixes.size(), std::set<std::string>(prefixes.begin(), prefixes.end()).size());
  // The gzip and Zstandard magic numbers must each be present exactly once.
  EXPECT_EQ(1, std::count(prefixes.begin(), prefixes.end(), std::string("\x1F\x8B")));
  EXPECT_EQ(1, std::count(prefixes.begin(), prefixes.end(), std::string("\x28\xB5\x2F\xFD")));
}

TEST(AutomaticCodecTest, TerminalCodecTakesWhatNobodyRecognises) {
  // The first argument is the list of custom candidates, empty here; the second is the fallback
  // for data that no candidate decodes.
  auto automatic = createAutomaticCodec({}, getCodec(CodecType::noCompression));
  EXPECT_EQ("plain text", automatic->uncompress(std::string_view("plain text")));
  // A zlib-looking header followed by garbage: the zlib candidate fails and
  // the terminal codec returns the bytes unchanged.
  const std::string fake = std::string("\x78\x9C", 2) + "garbage that is not deflate";
  // The header alone is enough for recognition: 0x789C is 30876, a multiple of 31 as zlib
  // requires, so the answer is yes although the rest cannot be inflated.
  EXPECT_TRUE(automatic->canUncompress(fake));
  EXPECT_EQ(fake, automatic->uncompress(fake));
  // Recognised data is still decoded.
  EXPECT_EQ(kText, automatic->uncompress(getCodec(CodecType::gzip)->compress(kText)));
  // The terminal codec takes no part in recognition.
  EXPECT_FALSE(automatic->canUncompress(std::string_view("plain text")));
}

TEST(AutomaticCodecTest, CandidateFailureKeepsTheMessageOnly) {
  auto automatic = createAutomaticCodec();
  std::string corrupt = getCodec(CodecType::zlib)->compress(kText);
  // The zlib header fills bytes 0 and 1, so the damage starts at the first deflate byte and the
  // data is still recognised. 0xFF sets the block type bits to the reserved value 3, which inflate
  // reports as Z_DATA_ERROR, -3.
  corrupt[2] = '\xFF';
  corrupt[3] = '\xFF';
  try {
    automatic->uncompress(corrupt);
    ADD_FAILURE() << "expected a failure";
  } catch (const std::runtime_error&) {
    // This handler comes first, so the test passes only while CodecError does not derive from
    // std::runtime_error.
    ADD_FAILURE() << "the candidate's class should not be kept";
  } catch (const CodecError& e) {
    EXPECT_STREQ("ZlibStreamCodec: error: -3", e.what());
  }
}

// A zlib codec that counts its decodes, to see who is asked.
class CountingZlib final : public Codec {
 public:
  // The type given to the base is what puts this codec in the place of the default zlib candidate.
  explicit CountingZlib(int* uses) : Codec(CodecType::zlib), uses_(uses) {}
  std::vector<std::string> validPrefixes() const override { return inner_->validPrefixes(); }
  using Codec::canUncompress;
  // Overriding this overload hides the base's other canUncompress forms, which the
  // using-declaration above brings back.
  bool canUncompress(const IOBuf* data, OptionalLength length) const override {
    return inner_->canUncompress(data, length);
  }

 private:
  std::unique_ptr<IOBuf> doCompress(const IOBuf* data) override { return inner_->compress(data); }
  // The count rises before the inner codec runs, so a decode that throws is counted too.
  std::unique_ptr<IOBuf> doUncompress(const IOBuf* data, OptionalLength length) override {
    ++*uses_;
    return inner_->uncompress(data, length);
  }
  uint64_t doMaxCompressedLength(uint64_t n) const override {
    return inner_->maxCompressedLength(n);
  }

  std::unique_ptr<Codec> inner_ = getCodec(CodecType::zlib);
  // Borrowed from the test, which must keep the counter alive as long as the codec.
  int* uses_;
};

TEST(AutomaticCodecTest, CustomCodecReplacesTheDefaultOfItsType) {
  int uses = 0;
  std::vector<std::unique_ptr<Codec>> custom;
  custom.push_back(std::make_unique<CountingZlib>(&uses));
  auto automatic = createAutomaticCodec(std::move(custom));
  EXPECT_EQ(kText, automatic->uncompress(getCodec(CodecType::zlib)->compress(kText)));
  // Had the default zlib candidate done this decode, the count would still be 0.
  EXPECT_EQ(1, uses);
  // gzip still comes from the default candidate.
  EXPECT_EQ(kText, automatic->uncompress(getCodec(CodecType::gzip)->compress(kText)));
  EXPECT_EQ(1, uses);
}

TEST(AutomaticCodecTest, CustomCodecsMayRecogniseOtherFormats) {
  // A raw-deflate reader recognises nothing, so raw data stays unknown.
  std::vector<std::unique_ptr<Codec>> custom;
  custom.push_back(zlib::getZlibCodec({zlib::ZlibFormat::raw, 15, 8, 0}));
  auto automatic = createAutomaticCodec(std::move(custom));
  const std::string raw = zlib::getZlibCodec({zlib::ZlibFormat::raw, 15, 8, 0})->compress(kText);
  EXPECT_THROW(automatic->uncompress(raw), std::runtime_error);
  // The other formats still decode with the raw reader among the candidates.
  EXPECT_EQ(kText, automatic->uncompress(getCodec(CodecType::zlib)->compress(kText)));
}

TEST(AutomaticCodecTest, BombCapAppliesThroughTheCandidates) {
  auto automatic = createAutomaticCodec();
  // The cap plus one, 67108865 bytes, is the smallest output that must be refused.
  const std::string zeros(kDefaultMaxUncompressedLength + 1, '\0');
  const std::string bomb = getCodec(CodecType::gzip, 1)->compress(zeros);
  expectThrowWith<CodecError>([&] { automatic->uncompress(bomb); },
                              "Codec: uncompressed data larger than 67108864 bytes");
}

}  // namespace
}  // namespace corval::io
