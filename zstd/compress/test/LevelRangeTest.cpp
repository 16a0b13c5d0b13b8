// Every compression level, now that every strategy has its match finder:
// frames round-trip through our decoder, come out the same on every run and
// thread, and a level is not markedly larger than the one below it.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "zstd/compress/test/MatchFinderTestHarness.h"
#include "zstd/zstd.h"

namespace {

std::string compressAt(const std::string& input, int level) {
  std::string frame(ZSTD_compressBound(input.size()), '\0');
  const size_t size =
      ZSTD_compress(frame.data(), frame.size(), input.data(), input.size(), level);
  if (ZSTD_isError(size)) return std::string("error: ") + ZSTD_getErrorName(size);
  frame.resize(size);
  return frame;
}

std::vector<int> allLevels() {
  std::vector<int> levels;
  for (int level = -5; level <= ZSTD_maxCLevel(); ++level) {
    if (level != 0) levels.push_back(level);  // 0 is the default level, 3
  }
  return levels;
}

TEST(LevelRangeTest, EveryLevelRoundTripsThroughTheDecoder) {
  EXPECT_EQ(ZSTD_maxCLevel(), 22);
  for (const NamedInput& whole : realInputs()) {
    // Two blocks of each input: every level's window and tables still vary.
    const NamedInput input{whole.name, whole.bytes.substr(0, 2 * kBlockMax)};
    size_t previous = 0;
    for (const int level : allLevels()) {
      SCOPED_TRACE(std::string(input.name) + " level " + std::to_string(level));
      const std::string frame = compressAt(input.bytes, level);
      ASSERT_NE(frame.rfind("error: ", 0), 0u) << frame;
      std::string back(input.bytes.size() + 1, '\0');
      const size_t n = ZSTD_decompress(back.data(), back.size(), frame.data(), frame.size());
      ASSERT_FALSE(ZSTD_isError(n)) << ZSTD_getErrorName(n);
      back.resize(n);
      ASSERT_EQ(back, input.bytes);
      // From level 1 on, a level is at most 1% larger than the one below it.
      if (level > 1 && previous != 0) {
        EXPECT_LE(frame.size() * 100, previous * 101);
      }
      previous = frame.size();
    }
  }
}

TEST(LevelRangeTest, SameFramesAcrossRunsAndThreads) {
  const std::string text = headerCorpus().substr(0, 100000);
  for (const int level : {-5, 3, 12, 16, 19, 22}) {
    const std::string first = compressAt(text, level);
    std::string others[2];
    std::thread a([&] { others[0] = compressAt(text, level); });
    std::thread b([&] { others[1] = compressAt(text, level); });
    a.join();
    b.join();
    EXPECT_EQ(first, compressAt(text, level)) << level;
    EXPECT_EQ(first, others[0]) << level;
    EXPECT_EQ(first, others[1]) << level;
  }
}

// Chunks from separate memory leave the earlier ones as the window's older
// segment: every optimal level compresses across it and round-trips.
TEST(LevelRangeTest, OptimalLevelsCompressAcrossAnOlderSegment) {
  const std::string& text = headerCorpus();
  const std::vector<std::string> chunks = {text.substr(0, 80000), text.substr(80000, 60000),
                                           text.substr(80000, 30000) + text.substr(300000, 50000)};
  std::string joined;
  for (const std::string& c : chunks) joined += c;
  ZSTD_CCtx* const cctx = ZSTD_createCCtx();
  for (const int level : {16, 18, 19, 22}) {  // btopt, btultra, btultra2
    SCOPED_TRACE(level);
    ASSERT_EQ(ZSTD_compressBegin(cctx, level), 0u);
    std::string frame(ZSTD_compressBound(joined.size()) + 1024, '\0');
    size_t pos = 0;
    for (size_t i = 0; i < chunks.size(); ++i) {
      const bool last = i + 1 == chunks.size();
      const size_t r = (last ? ZSTD_compressEnd : ZSTD_compressContinue)(
          cctx, frame.data() + pos, frame.size() - pos, chunks[i].data(), chunks[i].size());
      ASSERT_FALSE(ZSTD_isError(r)) << ZSTD_getErrorName(r);
      pos += r;
    }
    frame.resize(pos);
    // Matches reach the older segment, the chunk before (the third repeats
    // 30000 bytes of the second): close to the contiguous frame, well below
    // separate frames.
    size_t separate = 0;
    for (const std::string& c : chunks) separate += compressAt(c, level).size();
    EXPECT_LE(frame.size() * 100, compressAt(joined, level).size() * 105);
    EXPECT_LT(frame.size() * 10, separate * 9);
    std::string back(joined.size() + 1, '\0');
    const size_t n = ZSTD_decompress(back.data(), back.size(), frame.data(), frame.size());
    ASSERT_FALSE(ZSTD_isError(n)) << ZSTD_getErrorName(n);
    back.resize(n);
    ASSERT_EQ(back, joined);
  }
  ZSTD_freeCCtx(cctx);
}

}  // namespace
