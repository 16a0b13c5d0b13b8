/*
 * Checks the zstd codecs on real text and binary data and on frames assembled by hand. Codecs from
 * the factories are compared byte for byte with ones built from explicit ZstdOptions, then driven
 * through chains, small stream buffers and flushes. The frame builders (frameHeader, blockHeader,
 * rawBlock, rleBlock) produce input that a normal compressor would not, such as a false content
 * size, a reserved block type or a huge window. Further tests cover the output cap, the window
 * limit and the return of pooled contexts, which depends on running threads on one chosen
 * processor.
 */
#include "corval/io/compression/Zstd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "corval/io/IOBuf.h"
#include "corval/io/compression/ZstdContextPools.h"
#include "corval/io/test/CompressionTestUtil.h"
#include "corval/io/test/PinnedThread.h"
#include "zstd/zstd.h"

namespace corval::io::zstd {
namespace {

using test::chainOf;
using test::expectThrowWith;

// A missing file is recorded as a failure with its path but does not stop the caller, which then
// gets an empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Real data of this machine: C++ library text and a slice of a shared library.
const std::string& headerText() {
  // Read once, on first use; later calls return the same string, so callers may hold the reference
  // for the whole run.
  static const std::string text = readFile("/usr/include/c++/12/bits/stl_algo.h");
  return text;
}
const std::string& libraryBytes() {
  // substr throws std::out_of_range if the library has fewer than 200000 bytes, which includes a
  // file that could not be read.
  static const std::string bytes =
      readFile("/usr/lib/x86_64-linux-gnu/libstdc++.so.6").substr(200000, 300000);
  return bytes;
}

ByteRange range(const std::string& s) {
  return ByteRange(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// Frame headers and blocks written by hand from the format: a header without content
// size (window log `windowLog`) or with an 8-byte content size, and blocks.
std::string frameHeader(unsigned windowLog) {
  return std::string("\x28\xB5\x2F\xFD\x00", 5) + static_cast<char>((windowLog - 10) << 3);
}
// The top two bits of the descriptor 0xC0 announce an 8-byte content size, which follows the
// window byte with its lowest byte first. For 2^40 that is five zero bytes, a 1 and two more
// zeros. Nothing ties the value to the blocks that follow, so a test can declare a false size.
std::string frameHeaderDeclaring(uint64_t contentSize, unsigned windowLog) {
  std::string header = std::string("\x28\xB5\x2F\xFD\xC0", 5) + static_cast<char>((windowLog - 10) << 3);
  for (int i = 0; i < 8; ++i) {
    header += static_cast<char>(contentSize >> (8 * i));
  }
  return header;
}
// Three bytes, lowest first: bit 0 marks the last block, bits 1 and 2 hold the type, the rest the
// size. A last block of type 1 and size 1000 gives 8000 + 2 + 1 = 8003, the bytes 43 1F 00. Sizes
// must stay below 2^21 to fit.
std::string blockHeader(uint32_t type, uint32_t size, bool last) {
  const uint32_t v = size << 3 | type << 1 | (last ? 1 : 0);
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16)};
}
std::string rawBlock(const std::string& bytes, bool last) {
  return blockHeader(0, static_cast<uint32_t>(bytes.size()), last) + bytes;
}
// Here the size is the decoded length; only the one repeated byte follows the header, so four
// bytes can stand for 128 KiB.
std::string rleBlock(char byte, uint32_t size, bool last) {
  return blockHeader(1, size, last) + byte;
}

TEST(ZstdCodecTest, FactoryLevels) {
  const std::string& text = headerText();
  const struct {
    CodecType type;
    int level;
    int zstdLevel;
  } accepted[] = {
      {CodecType::zstd, kLevelFastest, 1}, {CodecType::zstd, kLevelDefault, 1},
      {CodecType::zstd, 1, 1},             {CodecType::zstd, 4, 4},
      {CodecType::zstd, 9, 9},             {CodecType::zstdFast, kLevelFastest, -5},
      {CodecType::zstdFast, kLevelDefault, -1}, {CodecType::zstdFast, kLevelBest, -1},
      {CodecType::zstdFast, 3, -3},        {CodecType::zstdFast, 30, -30},
      {CodecType::zstd, kLevelBest, 19},   {CodecType::zstd, 22, 22},
  };
  for (const auto& row : accepted) {
    SCOPED_TRACE(std::to_string(static_cast<int>(row.type)) + " " + std::to_string(row.level));
    auto codec = getCodec(row.type, row.level);
    EXPECT_EQ(row.type, codec->type());
    // The reference gets zstd's own level number, so identical output proves how the factory maps
    // levels. A zstdFast level n becomes -n, for example 30 becomes -30. ZstdOptions is given no
    // codec type, so the type has to follow from the level: negative rows report zstdFast,
    // positive ones zstd.
    auto reference = createZstdStreamCodec(ZstdOptions(row.zstdLevel));
    EXPECT_EQ(row.type, reference->type());
    const std::string compressed = codec->compress(text);
    EXPECT_EQ(reference->compress(text), compressed);
    EXPECT_EQ(text, codec->uncompress(compressed));
  }
  const struct {
    CodecType type;
    int level;
  } refused[] = {{CodecType::zstd, 0},      {CodecType::zstd, 23},     {CodecType::zstd, -4},
                 {CodecType::zstdFast, 0},  {CodecType::zstdFast, -4}, {CodecType::zstdFast, -100}};
  // Zero is refused for both types although zstd itself reads level 0 as its default. Both
  // factories must give the same message.
  for (const auto& row : refused) {
    const std::string message = "ZSTD: invalid level: " + std::to_string(row.level);
    expectThrowWith<std::invalid_argument>([&] { getCodec(row.type, row.level); }, message);
    expectThrowWith<std::invalid_argument>([&] { getStreamCodec(row.type, row.level); }, message);
  }
}

TEST(ZstdCodecTest, OneShotOverChainsOfManySmallElements) {
  const std::string inputs[] = {"", "x", headerText(), libraryBytes(),
                                test::sampleText(70000, 3)};
  for (int level : {1, 3, 4}) {
    auto codec = getCodec(CodecType::zstd, level);
    for (const auto& input : inputs) {
      SCOPED_TRACE(std::to_string(level) + " " + std::to_string(input.size()));
      const std::string compressed = codec->compress(input);
      EXPECT_LE(compressed.size(), codec->maxCompressedLength(input.size()));
      for (size_t element : {size_t{1}, size_t{7}, size_t{100}, size_t{4096}}) {
        // One-byte elements cost an allocation and a codec step per byte, so larger inputs start
        // at 7-byte elements.
        if (element == 1 && input.size() > 40000) {
          continue;
        }
        SCOPED_TRACE(element);
        // How the input is split must not show in the frame.
        EXPECT_EQ(compressed, codec->compress(chainOf(input, element).get())->toString());
        auto split = chainOf(compressed, element);
        EXPECT_TRUE(codec->canUncompress(split.get()));
        EXPECT_EQ(input, codec->uncompress(split.get())->toString());
        EXPECT_EQ(input, codec->uncompress(split.get(), input.size())->toString());
      }
    }
  }
}

// The C++ library headers, one after another, cut at `size` bytes: text
// larger than the window of levels 3 and 4 (2 MiB).
std::string headersOfAtLeast(size_t size) {
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/include/c++/12/bits")) {
    paths.push_back(entry.path());
  }
  // Directory order is unspecified; sorting keeps the text the same from run to run.
  std::sort(paths.begin(), paths.end());
  std::string all;
  for (const auto& path : paths) {
    if (all.size() >= size) {
      break;
    }
    all += readFile(path.string());
  }
  // Cuts the surplus of the last header read. If all headers together were shorter than `size`,
  // the rest would be filled with zero bytes.
  all.resize(size);
  return all;
}

TEST(ZstdCodecTest, DoubleFastLevelsRoundTripPastTheirWindow) {
  // Fed in 4 KiB elements, the stream passes the window several times over,
  // so matches are also found across the wrap of the context's buffer.
  const std::string text = headersOfAtLeast(size_t{6} << 20);
  // Machine code in the middle of the text changes the kind of data in mid-stream, with 3 MiB of
  // text, more than one window, on either side.
  const std::string mixed = text.substr(0, 3 << 20) + libraryBytes() + text.substr(3 << 20);
  for (int level : {3, 4}) {
    auto codec = getCodec(CodecType::zstd, level);
    for (const std::string* input : {&text, &mixed}) {
      SCOPED_TRACE(std::to_string(level) + " " + std::to_string(input->size()));
      auto compressed = codec->compress(chainOf(*input, 4096).get());
      // Demands better than 3 to 1, which for the 6 MiB text means less than 2 MiB. A round trip
      // alone would also pass if the encoder missed most matches.
      EXPECT_LT(compressed->computeChainDataLength() * 3, input->size());
      EXPECT_EQ(*input, codec->uncompress(compressed.get())->toString());
    }
  }
}

TEST(ZstdCodecTest, StreamingWithFlushesAndSmallOutputRanges) {
  const std::string& text = headerText();
  auto codec = getStreamCodec(CodecType::zstd, 3);
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    codec->resetStream();
    std::string compressed;
    uint8_t out[97];
    for (size_t pos = 0; pos < text.size(); pos += 5000) {
      ByteRange input = range(text).subpiece(pos, 5000);
      // Every other chunk ends with a flush, so that it decodes on its own.
      const FlushOp op = (pos / 5000) % 2 == 0 ? FlushOp::flush : FlushOp::none;
      bool done = false;
      // A flushing chunk goes on after its input is used up, until the codec reports that
      // everything is out. 97 bytes of output rarely hold a whole flush.
      while (!done && (!input.empty() || op == FlushOp::flush)) {
        MutableByteRange output(out, sizeof out);
        done = codec->compressStream(input, output, op);
        compressed.append(reinterpret_cast<char*>(out), sizeof out - output.size());
        if (op == FlushOp::none && input.empty()) {
          break;
        }
      }
    }
    // Closing the frame takes no input, only as many calls as the remaining output needs.
    for (bool done = false; !done;) {
      ByteRange input;
      MutableByteRange output(out, sizeof out);
      done = codec->compressStream(input, output, FlushOp::end);
      compressed.append(reinterpret_cast<char*>(out), sizeof out - output.size());
    }
    // No length was announced: the frame declares none.
    EXPECT_EQ(std::nullopt, codec->getUncompressedLength(compressed));
    // With no size in the frame, the caller's own figure is handed back; where the frame declares
    // one, a different figure is an error, as DeclaredLength shows.
    EXPECT_EQ(uint64_t{77}, codec->getUncompressedLength(compressed, 77));

    codec->resetStream();
    std::string decoded;
    ByteRange input = range(compressed);
    bool done = false;
    while (!done) {
      ByteRange chunk = input.subpiece(0, 11);
      const size_t before = chunk.size();
      MutableByteRange output(out, 13);
      done = codec->uncompressStream(chunk, output);
      // The codec advances only `chunk`, so `input` has to move by what was really taken. If 4 of
      // 11 bytes are used, 7 remain in `chunk`, `input` moves by 4 and the next chunk starts with
      // the 7 left over.
      input.advance(before - chunk.size());
      decoded.append(reinterpret_cast<char*>(out), 13 - output.size());
    }
    EXPECT_TRUE(input.empty());
    EXPECT_EQ(text, decoded);
  }
}

TEST(ZstdCodecTest, DeclaredLength) {
  auto codec = getCodec(CodecType::zstd);
  const std::string text = headerText().substr(0, 1000);
  const std::string compressed = codec->compress(text);
  EXPECT_EQ(uint64_t{1000}, ZSTD_getFrameContentSize(compressed.data(), compressed.size()));
  EXPECT_EQ(uint64_t{1000}, codec->getUncompressedLength(compressed));
  EXPECT_EQ(uint64_t{1000}, codec->getUncompressedLength(compressed, 1000));
  expectThrowWith<std::runtime_error>([&] { codec->getUncompressedLength(compressed, 999); },
                                      "ZSTD: invalid uncompressed length");
  expectThrowWith<std::runtime_error>([&] { codec->uncompress(compressed, 999); },
                                      "ZSTD: invalid uncompressed length");
  // Only the first element is asked.
  auto split = chainOf(compressed, 3);
  EXPECT_EQ(std::nullopt, codec->getUncompressedLength(split.get()));
  EXPECT_EQ(text, codec->uncompress(split.get())->toString());
}

TEST(ZstdCodecTest, RecognisesOnlyItsOwnFrames) {
  auto codec = getCodec(CodecType::zstd);
  EXPECT_EQ(std::vector<std::string>{std::string("\x28\xB5\x2F\xFD", 4)}, codec->validPrefixes());
  // The four magic bytes are enough to be recognised and three are not. Each case is also tried in
  // one-byte elements, so the check has to gather the magic number across the chain.
  const struct {
    std::string data;
    bool recognised;
  } cases[] = {
      {std::string("\x28\xB5\x2F\xFD", 4), true},
      {codec->compress(std::string("some words")), true},
      {std::string("\x28\xB5\x2F", 3), false},
      {std::string("\x27\xB5\x2F\xFD\x00\x00", 6), false},  // an older format
      {std::string("\x50\x2A\x4D\x18\x00\x00\x00\x00", 8), false},  // skippable frame
      {std::string("\x78\x9C\x01\x02", 4), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.recognised, codec->canUncompress(c.data));
    EXPECT_EQ(c.recognised, codec->canUncompress(chainOf(c.data, 1).get()));
  }
}

TEST(ZstdCodecTest, RefusesWhatIsNotOneWholeFrame) {
  auto codec = getCodec(CodecType::zstd);
  const std::string frame = codec->compress(headerText().substr(0, 3000));
  // One case for each way to fail: a second frame, although zstd's format allows frames in a row;
  // no magic number; a frame that lacks its last byte, so the decoder waits for input; and block
  // type 3, which the format reserves.
  const struct {
    std::string data;
    const char* message;
  } cases[] = {
      {frame + frame, "Codec: Junk after end of data"},
      {"plain words, not a frame", "ZSTD returned an error: Unknown frame descriptor"},
      {frame.substr(0, frame.size() - 1), "Codec: no forward progress made"},
      {frameHeader(17) + blockHeader(3, 10, true) + std::string(10, 'a'),
       "ZSTD returned an error: Corrupted block detected"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    expectThrowWith<std::runtime_error>([&] { codec->uncompress(c.data); }, c.message);
  }
}

TEST(ZstdCodecTest, OutputStopsAtTheCap) {
  auto codec = getCodec(CodecType::zstd);
  // About 2 KiB that expand to 64 MiB + 128 KiB.
  constexpr uint32_t kBlock = 128 << 10;
  std::string bomb = frameHeader(17);
  // 67108864 / 131072 = 512 blocks reach the cap exactly and one more passes it. The 513 blocks
  // take 4 bytes each, which with the 6-byte header makes 2058 bytes.
  const uint32_t blocks = kDefaultMaxUncompressedLength / kBlock + 1;
  for (uint32_t i = 0; i < blocks; ++i) {
    bomb += rleBlock('z', kBlock, i + 1 == blocks);
  }
  expectThrowWith<std::runtime_error>([&] { codec->uncompress(bomb); },
                                      "Codec: uncompressed data larger than 67108864 bytes");
  // A caller who knows the length may take more.
  EXPECT_EQ(uint64_t{blocks} * kBlock, codec->uncompress(bomb, uint64_t{blocks} * kBlock).size());

  // A declared size far beyond the cap sizes nothing: the frame fails on its
  // short content instead of on an allocation.
  const std::string liar =
      frameHeaderDeclaring(uint64_t{1} << 40, 17) + rleBlock('z', 1000, true);
  EXPECT_EQ(uint64_t{1} << 40, codec->getUncompressedLength(liar));
  EXPECT_THROW(codec->uncompress(liar), std::runtime_error);
}

TEST(ZstdCodecTest, WindowBeyondTheLimitIsRefused) {
  const std::string body = rawBlock(headerText().substr(0, 2000), true);
  const std::string tooLarge = "ZSTD returned an error: Frame requires too much memory for decoding";
  auto codec = getCodec(CodecType::zstd);
  // The decoder's own limit, 2^27 bytes, holds by default.
  EXPECT_EQ(2000u, codec->uncompress(frameHeader(27) + body).size());
  expectThrowWith<std::runtime_error>([&] { codec->uncompress(frameHeader(28) + body); },
                                      tooLarge);

  ZstdOptions options(1);
  // The limit is inclusive: a window of exactly 2^20 bytes is still accepted below, and 2^21 is
  // refused.
  options.setMaxWindowSize(1 << 20);
  auto limited = createZstdStreamCodec(std::move(options));
  EXPECT_EQ(2000u, limited->uncompress(frameHeader(20) + body).size());
  expectThrowWith<std::runtime_error>([&] { limited->uncompress(frameHeader(21) + body); },
                                      tooLarge);
}

TEST(ZstdCodecTest, OneShotOperationsGiveTheirContextsBack) {
  const std::string& text = headerText();
  const int cpu = test::allowedCpus()[0];
  ZSTD_CCtx* cctx = nullptr;
  ZSTD_DCtx* dctx = nullptr;
  // Park one context of each kind in this processor's slot.
  test::runOnCpu(cpu, [&] {
    // The pool's handle is a temporary, so the context goes back at the end of the statement. The
    // raw pointer is kept only to compare addresses later and must not be used to reach the
    // context.
    cctx = zstdCCtxPool().get().get();
    dctx = zstdDCtxPool().get().get();
  });
  auto codec = getCodec(CodecType::zstd);
  std::string compressed;
  test::runOnCpu(cpu, [&] {
    compressed = codec->compress(text);
    EXPECT_EQ(text, codec->uncompress(compressed));
  });
  // Another thread on the same processor takes the very same contexts.
  test::runOnCpu(cpu, [&] {
    auto c = zstdCCtxPool().get();
    auto d = zstdDCtxPool().get();
    // Equal addresses show that the codec returned what it borrowed. Had it kept a context, the
    // pool would have to hand out a different one here.
    EXPECT_EQ(cctx, c.get());
    EXPECT_EQ(dctx, d.get());
  });
}

TEST(ZstdCodecTest, OptionsAndFlush) {
  ZstdOptions options(3);
  EXPECT_EQ(3, options.level());
  options.set(ZSTD_c_compressionLevel, 4);
  EXPECT_EQ(4, options.level());
  options.set(ZSTD_c_checksumFlag, 1);
  // A rejected parameter throws at once, and the size comparison below shows that the options
  // still work as set before.
  expectThrowWith<std::runtime_error>([&] { options.set(ZSTD_c_windowLog, 100); },
                                      "ZSTD returned an error: Parameter is out of bound");
  auto codec = createZstdStreamCodec(std::move(options));
  const std::string& text = headerText();
  const std::string compressed = codec->compress(text);
  // The checksum flag adds a 4-byte checksum at the end of the frame and changes nothing else in
  // its size.
  EXPECT_EQ(getCodec(CodecType::zstd, 4)->compress(text).size() + 4, compressed.size());
  EXPECT_EQ(text, codec->uncompress(compressed));

  codec->resetStream();
  ByteRange input = range(text);
  uint8_t out[100];
  MutableByteRange output(out, sizeof out);
  expectThrowWith<std::invalid_argument>(
      [&] { codec->compressStream(input, output, static_cast<FlushOp>(3)); },
      "ZSTDStreamCodec: Invalid flush");
}

}  // namespace
}  // namespace corval::io::zstd
