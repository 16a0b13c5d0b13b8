/*
 * Checks the lookup of codecs by numeric id and the argument checks that the public Codec
 * operations make before a codec's own code runs. The table test takes each id from 0 to 12
 * through hasCodec, hasStreamCodec, getCodec and getStreamCodec; further tests cover ids outside
 * the table, compression levels, empty input and the sharing of buffers by the no-compression
 * codec. LimitedCodec counts the calls that reach its private functions, so a test can show that a
 * bad argument was stopped earlier.
 */
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>

#include "corval/io/IOBuf.h"
#include "corval/io/compression/Codec.h"
#include "corval/io/compression/NoCompressionCodec.h"
#include "corval/io/compression/StreamCodec.h"
#include "corval/io/test/CompressionTestUtil.h"

namespace corval::io {
namespace {

using test::chainOf;
using test::expectThrowWith;

// Lets the tests pass numbers for which no codec exists, such as 13 or -1.
CodecType id(int32_t n) { return static_cast<CodecType>(n); }

TEST(CodecTableTest, TableForEveryId) {
  // The two flags say which lookups must succeed. Id 1 has a codec but no streaming form, so the
  // two can differ. An id with neither, such as 2, is reported as not supported, which is a
  // different error from an id outside the table.
  const struct {
    int32_t id;
    bool codec;
    bool stream;
  } table[] = {
      {0, false, false},
      {1, true, false},
      {2, false, false},
      {3, false, false},
      {4, true, true},
      {5, false, false},
      {6, false, false},
      {7, false, false},
      {8, true, true},
      {9, true, true},
      {10, false, false},
      {11, false, false},
      {12, true, true},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.id);
    EXPECT_EQ(row.codec, hasCodec(id(row.id)));
    EXPECT_EQ(row.stream, hasStreamCodec(id(row.id)));
    const std::string notSupported =
        "Compression type " + std::to_string(row.id) + " not supported";
    if (row.codec) {
      // kLevelDefault has to work for every supported id, which a plain number need not: the
      // no-compression codec rejects 5.
      auto codec = getCodec(id(row.id), kLevelDefault);
      EXPECT_EQ(id(row.id), codec->type());
    } else {
      expectThrowWith<std::invalid_argument>([&] { getCodec(id(row.id), kLevelDefault); },
                                             notSupported);
    }
    if (row.stream) {
      EXPECT_EQ(id(row.id), getStreamCodec(id(row.id), kLevelDefault)->type());
    } else {
      expectThrowWith<std::invalid_argument>([&] { getStreamCodec(id(row.id), kLevelDefault); },
                                             notSupported);
    }
  }
}

TEST(CodecTableTest, IdsOutsideTheTableAreInvalid) {
  for (int32_t bad : {13, 1000, std::numeric_limits<int32_t>::max()}) {
    const std::string message = "Compression type " + std::to_string(bad) + " invalid";
    expectThrowWith<std::invalid_argument>([&] { getCodec(id(bad)); }, message);
    expectThrowWith<std::invalid_argument>([&] { getStreamCodec(id(bad)); }, message);
    // The has functions throw as well: the answer false is kept for ids inside the table.
    expectThrowWith<std::invalid_argument>([&] { hasCodec(id(bad)); }, message);
    expectThrowWith<std::invalid_argument>([&] { hasStreamCodec(id(bad)); }, message);
  }
  // A negative id appears in the message as an unsigned 64-bit number: -1 becomes 2^64 - 1, and -2
  // below becomes one less.
  expectThrowWith<std::invalid_argument>([] { getCodec(id(-1)); },
                                         "Compression type 18446744073709551615 invalid");
  expectThrowWith<std::invalid_argument>([] { hasCodec(id(-2)); },
                                         "Compression type 18446744073709551614 invalid");
}

TEST(CodecTableTest, NoCompressionLevels) {
  // The level must still be one of the accepted values, although this codec leaves the data
  // unchanged.
  for (int level : {0, kLevelFastest, kLevelDefault, kLevelBest}) {
    EXPECT_EQ(CodecType::noCompression, getCodec(CodecType::noCompression, level)->type());
  }
  expectThrowWith<std::invalid_argument>([] { getCodec(CodecType::noCompression, 5); },
                                         "NoCompressionCodec: invalid level 5");
  expectThrowWith<std::invalid_argument>([] { getCodec(CodecType::noCompression, -4); },
                                         "NoCompressionCodec: invalid level -4");
}

TEST(CodecTableTest, ZlibLevels) {
  for (CodecType type : {CodecType::zlib, CodecType::gzip}) {
    // 0 is zlib's level without compression and 9 its highest, so 10 below is the first number
    // past the range.
    for (int level : {0, 1, 9, kLevelFastest, kLevelDefault, kLevelBest}) {
      EXPECT_NO_THROW(getCodec(type, level));
    }
    expectThrowWith<std::invalid_argument>([&] { getCodec(type, 10); },
                                           "ZlibStreamCodec: invalid level: 10");
    // The streaming lookup checks the level too, with the same wording.
    expectThrowWith<std::invalid_argument>([&] { getStreamCodec(type, -4); },
                                           "ZlibStreamCodec: invalid level: -4");
  }
  // The constants select zlib's levels 1, 6 and 9: identical output.
  const std::string text = test::sampleText(20000);
  for (auto [constant, level] :
       {std::pair{kLevelFastest, 1}, std::pair{kLevelDefault, 6}, std::pair{kLevelBest, 9}}) {
    EXPECT_EQ(getCodec(CodecType::zlib, level)->compress(text),
              getCodec(CodecType::zlib, constant)->compress(text))
        << level;
  }
  // Guards the comparison above: if levels 1 and 9 gave the same bytes for this text, equal output
  // would not show which level a constant selects.
  EXPECT_NE(getCodec(CodecType::zlib, 1)->compress(text),
            getCodec(CodecType::zlib, 9)->compress(text));
}

// The checks of the public operations, seen through the no-compression codec
// and a codec with a small maximum.
class LimitedCodec final : public Codec {
 public:
  LimitedCodec() : Codec(CodecType::userDefined) {}
  // Counts entries into doCompress and doUncompress; it stays 0 while the base class stops the
  // operation first.
  int calls = 0;

 private:
  // Makes the nine-byte input of the test exactly one byte too long.
  uint64_t doMaxUncompressedLength() const override { return 8; }
  // Turns an uncompress call without a length into an error.
  bool doNeedsUncompressedLength() const override { return true; }
  std::unique_ptr<IOBuf> doCompress(const IOBuf* data) override {
    ++calls;
    return data->clone();
  }
  std::unique_ptr<IOBuf> doUncompress(const IOBuf* data, OptionalLength) override {
    ++calls;
    return data->clone();
  }
  uint64_t doMaxCompressedLength(uint64_t n) const override { return n; }
};

TEST(CodecTest, ArgumentChecksRunBeforeAnyWork) {
  LimitedCodec codec;
  expectThrowWith<std::invalid_argument>(
      [&] { codec.compress(static_cast<const IOBuf*>(nullptr)); },
      "Codec: data must not be nullptr");
  expectThrowWith<std::invalid_argument>(
      [&] { codec.uncompress(static_cast<const IOBuf*>(nullptr)); },
      "Codec: data must not be nullptr");
  // The elements hold 4, 4 and 1 bytes. Each is within the maximum of 8, so the check has to add
  // up the whole chain.
  auto nine = chainOf("123456789", 4);
  expectThrowWith<std::runtime_error>([&] { codec.compress(nine.get()); },
                                      "Codec: uncompressed length too large");
  expectThrowWith<std::runtime_error>([&] { codec.compress(std::string_view("123456789")); },
                                      "Codec: uncompressed length too large");
  // A length over the maximum is a runtime_error, while a missing length, tested next, is an
  // invalid_argument.
  expectThrowWith<std::runtime_error>([&] { codec.uncompress(nine.get(), 9); },
                                      "Codec: uncompressed length too large");
  expectThrowWith<std::invalid_argument>([&] { codec.uncompress(nine.get()); },
                                         "Codec: uncompressed length required");
  expectThrowWith<std::invalid_argument>([&] { codec.uncompress(std::string_view("x")); },
                                         "Codec: uncompressed length required");
  // No call above got as far as the codec's own functions.
  EXPECT_EQ(0, codec.calls);
}

TEST(CodecTest, EmptyInput) {
  auto codec = getCodec(CodecType::noCompression);
  // Two elements without data, one of them with room for 10 bytes: input counts as empty by its
  // data, not by its elements or capacity.
  auto empty = IOBuf::create(0);
  empty->prependChain(IOBuf::create(10));
  EXPECT_TRUE(codec->uncompress(empty.get())->empty());
  EXPECT_TRUE(codec->uncompress(empty.get(), 0)->empty());
  // Empty input stands for empty output, so an expected length of 0 passes and 5 contradicts it.
  expectThrowWith<std::runtime_error>([&] { codec->uncompress(empty.get(), 5); },
                                      "Codec: invalid uncompressed length");
  EXPECT_EQ("", codec->uncompress(std::string_view()));
  expectThrowWith<std::runtime_error>([&] { codec->uncompress(std::string_view(), 5); },
                                      "Codec: invalid uncompressed length");
  // For empty input the length is known to be 0 even when the caller gives none.
  EXPECT_EQ(OptionalLength(0), codec->getUncompressedLength(empty.get()));
  expectThrowWith<std::runtime_error>([&] { codec->getUncompressedLength(empty.get(), 3); },
                                      "Invalid uncompressed length");
  // For other data this codec adds no knowledge of its own: it returns the caller's 4, or nullopt
  // when no length was given.
  EXPECT_EQ(OptionalLength(4), codec->getUncompressedLength(std::string_view("abcd"), 4));
  EXPECT_EQ(std::nullopt, codec->getUncompressedLength(std::string_view("abcd")));
}

TEST(NoCompressionCodecTest, PassesDataThroughSharingBuffers) {
  auto codec = getCodec(CodecType::noCompression);
  // Ten bytes in elements of 3 make a chain of 3, 3, 3 and 1.
  auto ten = chainOf("0123456789", 3);
  auto out = codec->uncompress(ten.get(), 10);
  EXPECT_EQ("0123456789", out->toString());
  EXPECT_EQ(ten->data(), out->data());  // same buffer, no copy
  // The data passes unchanged, so a given length has to equal the 10 bytes of the chain.
  expectThrowWith<std::runtime_error>([&] { codec->uncompress(ten.get(), 9); },
                                      "NoCompressionCodec: invalid uncompressed length");
  auto compressed = codec->compress(ten.get());
  EXPECT_EQ(ten->data(), compressed->data());
  // The four elements stay separate; they are not merged into one buffer.
  EXPECT_EQ(4u, compressed->countChainElements());
  auto empty = IOBuf::create(0);
  EXPECT_TRUE(codec->compress(empty.get())->empty());
  // Nothing is added to the data, so the bound for 123 bytes is 123.
  EXPECT_EQ(123u, codec->maxCompressedLength(123));
  // Plain bytes carry no mark, so this codec offers no prefix and does not claim the input as its
  // own.
  EXPECT_TRUE(codec->validPrefixes().empty());
  EXPECT_FALSE(codec->canUncompress(std::string_view("abc")));
}

TEST(CodecTest, StringFormsMatchChainForms) {
  const std::string text = test::sampleText(5000);
  for (CodecType type : {CodecType::noCompression, CodecType::zlib, CodecType::gzip}) {
    auto codec = getCodec(type);
    // 5000 bytes in elements of 700 make seven full ones and a last one of 100, so compression has
    // to carry on across element borders.
    auto chain = chainOf(text, 700);
    const std::string fromChain = codec->compress(chain.get())->toString();
    // Even the compressed bytes must match: how the input is split into elements may not show in
    // the output.
    EXPECT_EQ(fromChain, codec->compress(text));
    EXPECT_EQ(text, codec->uncompress(fromChain));
    // Giving the correct length must not change the result.
    EXPECT_EQ(text, codec->uncompress(fromChain, text.size()));
  }
}

}  // namespace
}  // namespace corval::io
