// Whole frames through the public calls with a dictionary at the double-fast,
// lazy and optimal levels, in every way a context can take one: a prepared
// dictionary searched in place, copied into the context's tables or reloaded
// from its content, and a one-frame prefix. Each frame must decode with the
// same dictionary, be smaller than without it when the input follows it, and
// come out byte for byte the same from a fresh and from a reused context.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "zstd/compress/test/DictionaryModes.h"
#include "zstd/compress/test/MatchFinderChecks.h"
#include "zstd/zstd.h"

namespace {

using namespace dictionary_modes;

// Enough for two blocks of text, short enough for a sanitized build.
constexpr size_t kInputLimit = 140000;

void expectOk(size_t r) { EXPECT_FALSE(ZSTD_isError(r)) << ZSTD_getErrorName(r); }

// The optimal levels' rows for unknown sizes want tables of hundreds of MB:
// those levels run on shorter inputs, with the rows of that size.
constexpr size_t kOptimalInputLimit = 24000;

// A level's parameters for sources of unknown size, so that its strategy
// does not change with the smaller inputs used here; the optimal levels take
// the rows of their shorter inputs.
ZSTD_compressionParameters levelRow(int level) {
  return ZSTD_getCParams(level, level >= 16 ? kOptimalInputLimit : ZSTD_CONTENTSIZE_UNKNOWN, 0);
}

// One frame of input from cctx with the level's row, with the dictionary
// taken as the mode says; empty on failure.
std::string compressFrame(ZSTD_CCtx* cctx, const ModeCase& mode, const ZSTD_CDict* cdict,
                          const std::string& dictionary, const std::string& input, int level) {
  setExplicitParams(cctx, level, levelRow(level), mode);
  useDictionary(cctx, mode, cdict, dictionary);
  std::string frame(ZSTD_compressBound(input.size()), '\0');
  const size_t n = ZSTD_compress2(cctx, frame.data(), frame.size(), input.data(), input.size());
  expectOk(n);
  frame.resize(ZSTD_isError(n) ? 0 : n);
  return frame;
}

// The frame decoded with dictionary (none when empty); the error name on
// failure.
std::string decodeWith(const std::string& frame, const std::string& dictionary, size_t size,
                       std::string* out) {
  const std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> dctx(ZSTD_createDCtx(), ZSTD_freeDCtx);
  out->assign(size + 1, '\0');
  const size_t r = ZSTD_decompress_usingDict(dctx.get(), out->data(), out->size(), frame.data(),
                                             frame.size(), dictionary.data(), dictionary.size());
  if (ZSTD_isError(r)) return ZSTD_getErrorName(r);
  out->resize(r);
  return "";
}

// Every dictionary case of the match-finder tests, every level of the range,
// every mode. One context is reused across all of them.
void expectModesRoundTrip(int firstLevel, int lastLevel, ZSTD_strategy lowest,
                          ZSTD_strategy highest, size_t inputLimit = kInputLimit) {
  const CCtxPtr reused(ZSTD_createCCtx(), ZSTD_freeCCtx);
  for (DictionaryCase& c : dictionaryCases()) {
    c.input.resize(std::min(c.input.size(), inputLimit));
    const std::string name = c.name;
    // Inputs that continue their dictionary. The tiny one sits near the
    // start of its dictionary: a window sized for the input alone would lose it.
    const bool follows = name == "text" || name == "binary" || name == "tiny";
    for (int level = firstLevel; level <= lastLevel; ++level) {
      const ZSTD_compressionParameters cp = levelRow(level);
      ASSERT_GE(cp.strategy, lowest) << level;
      ASSERT_LE(cp.strategy, highest) << level;
      const CDictPtr cdict(
          ZSTD_createCDict_advanced(c.dictionary.data(), c.dictionary.size(), ZSTD_dlm_byCopy,
                                    ZSTD_dct_auto, cp, ZSTD_defaultCMem),
          ZSTD_freeCDict);
      ASSERT_NE(cdict, nullptr);
      const size_t plainSize =
          compressFrame(reused.get(), kWithout, nullptr, "", c.input, level).size();
      ASSERT_NE(plainSize, 0u) << name << " level " << level;
      for (const ModeCase& mode : kModes) {
        SCOPED_TRACE(name + " level " + std::to_string(level) + " " + mode.name);
        const CCtxPtr fresh(ZSTD_createCCtx(), ZSTD_freeCCtx);
        const std::string frame =
            compressFrame(fresh.get(), mode, cdict.get(), c.dictionary, c.input, level);
        ASSERT_FALSE(frame.empty());
        std::string back;
        ASSERT_EQ(decodeWith(frame, c.dictionary, c.input.size(), &back), "");
        ASSERT_TRUE(back == c.input);
        EXPECT_EQ(ZSTD_getFrameContentSize(frame.data(), frame.size()), c.input.size());
        EXPECT_TRUE(compressFrame(reused.get(), mode, cdict.get(), c.dictionary, c.input, level) ==
                    frame);
        EXPECT_TRUE(compressFrame(reused.get(), mode, cdict.get(), c.dictionary, c.input, level) ==
                    frame);
        if (follows) {
          EXPECT_LT(frame.size(), plainSize);
        }
      }
    }
  }
}

TEST(DictionaryFrameRoundTripTest, EveryModeAtTheDoubleFastLevels) {
  expectModesRoundTrip(3, 4, ZSTD_dfast, ZSTD_dfast);
}

TEST(DictionaryFrameRoundTripTest, EveryModeAtTheLazyLevels) {
  expectModesRoundTrip(5, 15, ZSTD_greedy, ZSTD_btlazy2);
}

TEST(DictionaryFrameRoundTripTest, EveryModeAtTheOptimalLevels) {
  expectModesRoundTrip(16, 22, ZSTD_btopt, ZSTD_btultra2, kOptimalInputLimit);
}

}  // namespace
