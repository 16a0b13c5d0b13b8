/*
 * Checks the zlib codecs against zlib itself and pins down their errors. Text goes through
 * getZlibCodec in one shot or through getZlibStreamCodec in tiny pieces, and inflateDirect reads
 * the result without the codec, so a mistake made alike in both directions of the codec still
 * shows. kFormats feeds the same option sets to both round-trip tests. The stream tests call
 * resetStream before the first call and again when a codec turns from compressing to
 * decompressing. The other tests cover option checks, header recognition, size bounds, exact
 * messages for bad input and the default output cap.
 */
#include "corval/io/compression/Zlib.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <set>
#include <stdexcept>
#include <string>

#include "corval/io/IOBuf.h"
#include "corval/io/test/CompressionTestUtil.h"

namespace corval::io::zlib {
namespace {

using test::chainOf;
using test::expectThrowWith;

// Borrows the bytes of the string and copies nothing, so the string must outlive the range.
// Callers therefore keep each piece in a named variable.
ByteRange range(const std::string& s) {
  return ByteRange(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// Decompresses with zlib directly, as an independent reader.
std::string inflateDirect(const std::string& data, int windowBits) {
  // Zero-initialising leaves the allocator hooks null, which makes zlib use its own, and gives
  // inflateInit2 an empty input to start from.
  z_stream s{};
  EXPECT_EQ(Z_OK, inflateInit2(&s, windowBits));
  std::string out;
  char buf[4096];
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.avail_in = static_cast<uInt>(data.size());
  int rc;
  // inflate returns Z_OK only while it makes progress. Truncated input ends in Z_BUF_ERROR instead
  // of an endless loop, and the check after the loop then reports it.
  do {
    s.next_out = reinterpret_cast<Bytef*>(buf);
    s.avail_out = sizeof buf;
    rc = inflate(&s, Z_NO_FLUSH);
    out.append(buf, sizeof buf - s.avail_out);
  } while (rc == Z_OK);
  EXPECT_EQ(Z_STREAM_END, rc);
  inflateEnd(&s);
  return out;
}

struct FormatCase {
  const char* name;
  ZlibOptions options;
  int directWindowBits;  // how zlib itself reads what the codec writes
};

// In zlib's convention 15 reads the zlib wrapper with a 32 KiB window, 31 = 15 + 16 reads gzip,
// and -15 reads bare deflate data. The auto row uses 15 because that format writes the zlib
// wrapper. The last row compresses with a 2^9 byte window yet is read with 2^15, since a reader's
// window may be larger than the writer's.
const FormatCase kFormats[] = {
    {"zlib", defaultZlibOptions(), 15},
    {"gzip", defaultGzipOptions(), 31},
    {"raw", {ZlibFormat::raw, 15, 8, 0}, -15},
    {"auto", {ZlibFormat::autoDetect, 15, 8, 0}, 15},
    {"gzip window 9 memLevel 1 strategy 3", {ZlibFormat::gzip, 9, 1, 3}, 31},
};

TEST(ZlibCodecTest, OneShotRoundTrips) {
  const std::string texts[] = {"", "a", test::sampleText(100000), test::randomBytes(70000)};
  for (const auto& format : kFormats) {
    SCOPED_TRACE(format.name);
    auto codec = getZlibCodec(format.options);
    for (const auto& text : texts) {
      // The temporary chain lives until the end of this statement, long enough for the codec to
      // read it through the raw pointer.
      auto compressed = codec->compress(chainOf(text).get());
      const std::string bytes = compressed->toString();
      EXPECT_EQ(text, inflateDirect(bytes, format.directWindowBits));
      EXPECT_LE(bytes.size(), codec->maxCompressedLength(text.size()));
      EXPECT_EQ(text, codec->uncompress(compressed.get())->toString());
      // With a length given, the result must have exactly that size; BadInput shows both
      // neighbouring values being refused.
      EXPECT_EQ(text, codec->uncompress(compressed.get(), text.size())->toString());
      // The same, over 1-byte elements.
      auto oneByte = chainOf(bytes, 1);
      EXPECT_EQ(text, codec->uncompress(oneByte.get())->toString());
      // Output must be byte for byte the same however the input is split. The size limit keeps out
      // long texts, which would need one chain element per byte.
      if (text.size() < 20000) {
        EXPECT_EQ(bytes, codec->compress(chainOf(text, 1).get())->toString());
      }
    }
  }
}

TEST(ZlibCodecTest, StreamedOverOneByteElementsWithReuse) {
  const std::string text = test::sampleText(30000);
  for (const auto& format : kFormats) {
    SCOPED_TRACE(format.name);
    auto codec = getZlibStreamCodec(format.options);
    // Three rounds on one codec show that resetStream clears what the previous round left, in both
    // directions.
    for (int round = 0; round < 3; ++round) {
      // Compress feeding one byte per call into a small output window.
      codec->resetStream();
      std::string compressed;
      uint8_t window[7];
      // Runs one step past the text: the extra step has an empty piece and FlushOp::end, which
      // closes the stream.
      for (size_t i = 0; i <= text.size(); ++i) {
        const bool last = i == text.size();
        const std::string piece = last ? std::string() : text.substr(i, 1);
        ByteRange in = range(piece);
        const FlushOp op = last ? FlushOp::end : FlushOp::none;
        bool done = false;
        // Without a flush the loop ends once the byte is taken. On the last step the input is
        // empty from the start, so only `done` ends it, and closing the stream may take many
        // 7-byte windows.
        while (!done && (!in.empty() || last)) {
          MutableByteRange out(window, sizeof window);
          done = codec->compressStream(in, out, op);
          // The codec advances `out` past what it wrote, so the bytes produced are the 7 of the
          // window minus what remains.
          compressed.append(reinterpret_cast<char*>(window), sizeof window - out.size());
          if (op == FlushOp::none && in.empty()) {
            break;
          }
        }
      }
      EXPECT_EQ(text, inflateDirect(compressed, format.directWindowBits));

      // Decompress the same way.
      codec->resetStream();
      std::string plain;
      bool done = false;
      for (size_t i = 0; i < compressed.size() && !done; ++i) {
        const std::string piece = compressed.substr(i, 1);
        ByteRange in = range(piece);
        // A full window may mean that more output is waiting, so the call is repeated even when
        // the input byte is already used up. One byte can complete a deflate match of 258 bytes,
        // which fills 36 windows and leaves 6 bytes for another.
        do {
          MutableByteRange out(window, sizeof window);
          done = codec->uncompressStream(in, out);
          plain.append(reinterpret_cast<char*>(window), sizeof window - out.size());
          if (out.size() != 0) {
            break;  // zlib had room left: it wants more input
          }
        } while (!done);
      }
      EXPECT_TRUE(done);
      EXPECT_EQ(text, plain);
    }
  }
}

TEST(ZlibCodecTest, SyncFlushMakesEverythingSoFarDecodable) {
  auto codec = getZlibStreamCodec(defaultZlibOptions());
  codec->resetStream();
  const std::string first = "first part, ";
  uint8_t out[256];
  ByteRange in = range(first);
  // All three compress calls share this range, which shrinks as they write. The length taken after
  // the flush therefore covers a prefix of the stream, and the one taken at the end covers the
  // whole of it.
  MutableByteRange o(out, sizeof out);
  EXPECT_FALSE(codec->compressStream(in, o, FlushOp::none));
  EXPECT_TRUE(codec->compressStream(in, o, FlushOp::flush));
  const std::string flushed(reinterpret_cast<char*>(out), sizeof out - o.size());
  // A separate reader decodes the first part from the flushed bytes alone.
  auto reader = getZlibStreamCodec(defaultZlibOptions());
  reader->resetStream();
  ByteRange rin = range(flushed);
  uint8_t plain[64];
  MutableByteRange ro(plain, sizeof plain);
  // False although all the flushed text comes out: a sync flush ends no stream, so the reader
  // still expects more.
  EXPECT_FALSE(reader->uncompressStream(rin, ro));
  EXPECT_EQ(first, std::string(reinterpret_cast<char*>(plain), sizeof plain - ro.size()));
  // The stream continues after the flush.
  const std::string second = "second part";
  in = range(second);
  EXPECT_TRUE(codec->compressStream(in, o, FlushOp::end));
  const std::string all(reinterpret_cast<char*>(out), sizeof out - o.size());
  EXPECT_EQ(first + second, inflateDirect(all, 15));
}

// The window sizes 8 and 16 lie just outside the range whose ends, 9 and 15, kFormats uses
// successfully. Level 10 likewise follows the highest level that other tests compress with, 9.
TEST(ZlibCodecTest, ConstructionErrors) {
  // windowSize is checked before memLevel and strategy.
  expectThrowWith<std::invalid_argument>(
      [] {
        getZlibCodec({ZlibFormat::zlib, 8, 0, 5});
      },
      "ZlibStreamCodec: invalid windowSize option: 8");
  expectThrowWith<std::invalid_argument>(
      [] {
        getZlibCodec({ZlibFormat::zlib, 16, 8, 0});
      },
      "ZlibStreamCodec: invalid windowSize option: 16");
  expectThrowWith<std::invalid_argument>(
      [] {
        // Strategy 5 is bad too, so a message naming memLevel proves that memLevel is checked
        // first.
        getZlibCodec({ZlibFormat::zlib, 15, 0, 5});
      },
      "ZlibStreamCodec: invalid memLevel option: 0");
  expectThrowWith<std::invalid_argument>(
      [] {
        getZlibCodec({ZlibFormat::zlib, 15, 8, 5});
      },
      "ZlibStreamCodec: invalid strategy: 5");
  expectThrowWith<std::invalid_argument>(
      [] {
        getZlibCodec({ZlibFormat::zlib, 15, 8, -1});
      },
      "ZlibStreamCodec: invalid strategy: -1");
  expectThrowWith<std::invalid_argument>([] { getZlibCodec(defaultZlibOptions(), 10); },
                                         "ZlibStreamCodec: invalid level: 10");
}

TEST(ZlibCodecTest, TypesFromOptions) {
  EXPECT_EQ(CodecType::zlib, getZlibCodec(defaultZlibOptions())->type());
  EXPECT_EQ(CodecType::gzip, getZlibCodec(defaultGzipOptions())->type());
  EXPECT_EQ(CodecType::userDefined, getZlibCodec({ZlibFormat::raw, 15, 8, 0})->type());
  EXPECT_EQ(CodecType::userDefined, getZlibCodec({ZlibFormat::autoDetect, 15, 8, 0})->type());
  // An unknown format value writes and reads the zlib wrapper but is no
  // table type.
  auto other = getZlibCodec({static_cast<ZlibFormat>(7), 15, 8, 0});
  EXPECT_EQ(CodecType::userDefined, other->type());
  EXPECT_TRUE(getCodec(CodecType::zlib)->canUncompress(other->compress(std::string_view("x"))));
  // gzip with a 16 KiB window: no table type, no recognition, still gzip.
  auto small = getZlibCodec({ZlibFormat::gzip, 14, 8, 0});
  EXPECT_EQ(CodecType::userDefined, small->type());
  EXPECT_TRUE(small->validPrefixes().empty());
  const std::string text = test::sampleText(50000);
  const std::string compressed = small->compress(text);
  // The data does carry a gzip header, as the next check confirms, but a codec of type userDefined
  // with no prefixes does not claim it.
  EXPECT_FALSE(small->canUncompress(compressed));
  EXPECT_EQ(text, inflateDirect(compressed, 31));
  EXPECT_EQ(text, small->uncompress(compressed));
}

TEST(ZlibCodecTest, Recognition) {
  auto zlibCodec = getCodec(CodecType::zlib);
  auto gzipCodec = getCodec(CodecType::gzip);
  // A zlib header needs method 8 in the low four bits of its first byte, and both bytes, read as a
  // big-endian number, must be a multiple of 31. 0x789C is 30876 = 31 * 996 and 0x081D is 2077 =
  // 31 * 67, while 0x789D leaves 1. 0x799C fails on the method as well as on the remainder.
  const struct {
    std::string bytes;
    bool zlib;
    bool gzip;
  } cases[] = {
      {"\x78\x9C", true, false},     {std::string("\x08\x1D", 2), true, false},
      {"\x78\x9D", false, false},    {"\x79\x9C", false, false},
      {"\x78", false, false},        {"", false, false},
      {"\x1F\x8B\x08", false, true}, {"\x1F\x8C", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.zlib, zlibCodec->canUncompress(c.bytes)) << c.bytes;
    EXPECT_EQ(c.gzip, gzipCodec->canUncompress(c.bytes)) << c.bytes;
  }
  // A header split over two one-byte elements.
  auto split = chainOf("\x78\x9C", 1);
  EXPECT_EQ(2u, split->countChainElements());
  EXPECT_TRUE(zlibCodec->canUncompress(split.get()));
  auto gzipSplit = chainOf("\x1F\x8B", 1);
  gzipSplit->appendChain(IOBuf::create(0));  // an empty element between the two bytes
  EXPECT_TRUE(gzipCodec->canUncompress(gzipSplit.get()));
}

TEST(ZlibCodecTest, ValidPrefixes) {
  auto zlibCodec = getCodec(CodecType::zlib);
  const auto prefixes = zlibCodec->validPrefixes();
  // Sixteen first bytes have 8 in their low four bits. Each has 8 or 9 second bytes that make the
  // pair a multiple of 31, and four of them (0x68, 0x78, 0xE8 and 0xF8) have 9, so there are 16 *
  // 8 + 4 = 132 headers.
  EXPECT_EQ(132u, prefixes.size());
  // A set drops duplicates, so an equal count means that every prefix is distinct.
  EXPECT_EQ(132u, std::set<std::string>(prefixes.begin(), prefixes.end()).size());
  for (const auto& p : prefixes) {
    ASSERT_EQ(2u, p.size());
    EXPECT_TRUE(zlibCodec->canUncompress(p));
  }
  EXPECT_EQ(std::vector<std::string>{std::string("\x1F\x8B")},
            getCodec(CodecType::gzip)->validPrefixes());
  // Every header zlib itself writes is among them.
  for (int level = 0; level <= 9; ++level) {
    const std::string out = getCodec(CodecType::zlib, level)->compress(std::string_view("x"));
    EXPECT_NE(prefixes.end(), std::find(prefixes.begin(), prefixes.end(), out.substr(0, 2)));
  }
}

TEST(ZlibCodecTest, MaxCompressedLengthFollowsInstalledZlib) {
  auto zlibCodec = getCodec(CodecType::zlib);
  auto gzipCodec = getCodec(CodecType::gzip);
  for (uLong n : {0ul, 1ul, 1000ul, 1ul << 20, 1ul << 40}) {
    EXPECT_EQ(deflateBound(nullptr, n), zlibCodec->maxCompressedLength(n));
    // The gzip wrapper takes 18 bytes, a 10-byte header and an 8-byte trailer. The zlib wrapper
    // takes 6, which deflateBound already includes for a null stream, hence 18 - 6 = 12 more.
    EXPECT_EQ(deflateBound(nullptr, n) + 12, gzipCodec->maxCompressedLength(n));
  }
  // The bound holds for incompressible data at every level and for the
  // smallest window and memory level.
  const std::string noise = test::randomBytes(100000);
  // Level 0 belongs here because it stores the data uncompressed, so block headers and wrapper
  // come on top of the full input size.
  for (int level = 0; level <= 9; ++level) {
    for (const ZlibOptions& options :
         {defaultZlibOptions(), defaultGzipOptions(), ZlibOptions{ZlibFormat::gzip, 9, 1, 0}}) {
      auto codec = getZlibCodec(options, level);
      EXPECT_LE(codec->compress(noise).size(), codec->maxCompressedLength(noise.size()));
    }
  }
}

TEST(ZlibCodecTest, BadInput) {
  auto codec = getCodec(CodecType::zlib);
  const std::string text = test::sampleText(10000);
  const std::string good = codec->compress(text);
  // Corrupt deflate data.
  std::string corrupt = good;
  // Bytes 2 and 3 are the first after the zlib header. The low three bits of 0xFF announce a final
  // block of type 3, which deflate reserves, so inflate returns Z_DATA_ERROR, the -3 in the
  // message.
  corrupt[2] = '\xFF';
  corrupt[3] = '\xFF';
  expectThrowWith<std::runtime_error>([&] { codec->uncompress(corrupt); },
                                      "ZlibStreamCodec: error: -3");
  // Truncated: zlib waits for more input that never comes.
  expectThrowWith<std::runtime_error>(
      [&] { codec->uncompress(std::string_view(good).substr(0, good.size() - 5)); },
      "Codec: no forward progress made");
  // Trailing bytes, in the same buffer and in a later element.
  expectThrowWith<std::runtime_error>([&] { codec->uncompress(good + "junk"); },
                                      "Codec: Junk after end of data");
  auto chain = chainOf(good);
  // Prepending to the head of a circular chain adds at its end. The codec must look past this
  // element, which has capacity but no data, to find the junk byte behind it.
  chain->prependChain(IOBuf::create(8));
  chain->prependChain(IOBuf::copyBuffer("J", 1));
  expectThrowWith<std::runtime_error>([&] { codec->uncompress(chain.get()); },
                                      "Codec: Junk after end of data");
  // A second gzip member is junk as well: one stream per payload.
  auto gzip = getCodec(CodecType::gzip);
  const std::string member = gzip->compress(text);
  expectThrowWith<std::runtime_error>([&] { gzip->uncompress(member + member); },
                                      "Codec: Junk after end of data");
  // A wrong length given.
  expectThrowWith<std::runtime_error>([&] { codec->uncompress(good, text.size() - 1); },
                                      "Codec: invalid uncompressed length");
  expectThrowWith<std::runtime_error>([&] { codec->uncompress(good, text.size() + 1); },
                                      "Codec: invalid uncompressed length");
  // The codec is usable after each failure.
  EXPECT_EQ(text, codec->uncompress(good));
}

TEST(ZlibCodecTest, DecompressionIsCappedWithoutALength) {
  auto codec = getCodec(CodecType::zlib, 1);
  // One byte over the cap of 67108864 bytes (64 MiB), the smallest size that has to fail. Dropping
  // that byte further down gives the largest that may pass.
  const std::string zeros(kDefaultMaxUncompressedLength + 1, '\0');
  const std::string bomb = codec->compress(zeros);
  ASSERT_LT(bomb.size(), 1000000u);  // a few hundred bytes per MiB
  expectThrowWith<std::runtime_error>([&] { codec->uncompress(bomb); },
                                      "Codec: uncompressed data larger than 67108864 bytes");
  // The caller who knows the length may go beyond the default cap.
  EXPECT_EQ(zeros.size(), codec->uncompress(bomb, zeros.size()).size());
  // Exactly the cap is allowed.
  const std::string atCap = codec->compress(std::string_view(zeros).substr(0, zeros.size() - 1));
  EXPECT_EQ(zeros.size() - 1, codec->uncompress(atCap).size());
}

TEST(ZlibCodecTest, AutoDetectReadsBothWrappers) {
  auto detect = getZlibCodec({ZlibFormat::autoDetect, 15, 8, 0});
  const std::string text = test::sampleText(5000);
  const std::string z = getCodec(CodecType::zlib)->compress(text);
  const std::string g = getCodec(CodecType::gzip)->compress(text);
  EXPECT_EQ(text, detect->uncompress(z));
  EXPECT_EQ(text, detect->uncompress(g));
  // It writes the zlib wrapper.
  EXPECT_TRUE(getCodec(CodecType::zlib)->canUncompress(detect->compress(text)));
}

TEST(ZlibCodecTest, InvalidFlushIsRejected) {
  auto codec = getZlibStreamCodec(defaultZlibOptions());
  codec->resetStream();
  const std::string text = "abc";
  ByteRange in = range(text);
  uint8_t out[64];
  MutableByteRange o(out, sizeof out);
  expectThrowWith<std::invalid_argument>(
      [&] { codec->compressStream(in, o, static_cast<FlushOp>(3)); },
      "ZlibStreamCodec: Invalid flush");
  // The flush value is checked before any input is taken, so all three bytes are still there after
  // the throw.
  EXPECT_EQ(3u, in.size());
}

}  // namespace
}  // namespace corval::io::zlib
