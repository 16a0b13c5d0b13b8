// How far back a frame's matches reach. Every offset must be smaller than the
// Window_Size its header declares, and the dictionary may be reached only
// while the frame's output so far is at most Window_Size: a decoder that
// keeps exactly that much history must read every frame we write.
//
// Frames are streamed one block per flush, so that after each block the
// context's sequence store still holds what the finder chose: each block is
// replayed as a decoder would (SequenceReplay.h) over the window the finder
// searched, and every offset is checked against the frame's position. The
// whole frame is then decoded by our decoder, which must give the input back.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "zstd/compress/CompressionContext.h"
#include "zstd/compress/test/DictionaryModes.h"
#include "zstd/compress/test/MatchFinderTestHarness.h"
#include "zstd/compress/test/SequenceReplay.h"
#include "zstd/zstd.h"

namespace {

using namespace dictionary_modes;

using DCtxPtr = std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)>;

std::string readData(const char* name) {
  const std::string path = std::string(NATIVE_SOURCE_DIR "/zstd/compress/test/data/") + name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void expectOk(size_t r) { ASSERT_FALSE(ZSTD_isError(r)) << ZSTD_getErrorName(r); }

// What the replay of one frame found.
struct FrameReach {
  std::vector<uint8_t> frame;
  uint64_t windowSize = 0;
  size_t sequences = 0;
  size_t dictionaryReaches = 0;  // matches starting before the frame's first byte
  uint64_t farthest = 0;         // the largest offset within the frame's own output
  std::string violation;         // the first offset out of reach; empty when none
};

// The bytes the sequences and literals of the block in the store cover.
size_t coveredBySequences(const seqStore_t& store) {
  size_t covered = 0;
  const size_t count = static_cast<size_t>(store.nextSequence - store.firstSequence);
  for (size_t i = 0; i < count; ++i) {
    const seqEntry_t& s = store.firstSequence[i];
    covered += s.litLength + s.matchLength + ZSTD_MINMATCH;
    if (store.longLengthIndex == i && store.longLengthKind != ZSTD_llk_none) covered += 0x10000;
  }
  return covered;
}

// Replays the block the context just compressed (size n, the latest input of
// its window), starting from the decoder's repeat offsets rep, with the
// frame's output so far at framePos; records every offset into reach.
void replayBlock(const ZSTD_CCtx* cctx, size_t n, const uint32_t rep[ZSTD_REP_NUM],
                 uint64_t framePos, FrameReach* reach) {
  // Blocks this short are stored without a parse.
  if (n < 7) return;
  const ZSTD_matchState_t& ms = cctx->blockState.matchState;
  const uint8_t* const src = ms.window.nextSrc - n;
  seqStore_t store = cctx->seqStore;
  const size_t lastLiterals = n - coveredBySequences(store);
  store.nextLiteral -= lastLiterals;
  const SequenceReplay replay = replaySequences(ms, store, rep, src, n, lastLiterals);
  ASSERT_EQ(replay.error, "") << "block at " << framePos;
  ASSERT_TRUE(std::equal(src, src + n, replay.output.begin())) << "block at " << framePos;
  uint64_t pos = framePos;
  for (const ReplayedSequence& s : replay.sequences) {
    pos += s.litLength;
    ++reach->sequences;
    if (s.distance > pos) {
      ++reach->dictionaryReaches;
      if (pos > reach->windowSize && reach->violation.empty()) {
        reach->violation = "offset " + std::to_string(s.distance) + " into the dictionary at " +
                           std::to_string(pos);
      }
    } else {
      reach->farthest = std::max<uint64_t>(reach->farthest, s.distance);
      if (s.distance >= reach->windowSize && reach->violation.empty()) {
        reach->violation = "offset " + std::to_string(s.distance) + " at " + std::to_string(pos);
      }
    }
    pos += s.matchLength;
  }
}

// Streams input through cctx, set up by the caller, one block per flush, and
// replays every block.
FrameReach streamAndReplay(ZSTD_CCtx* cctx, const std::string& input) {
  FrameReach reach;
  std::vector<uint8_t>& frame = reach.frame;
  frame.resize(ZSTD_compressBound(input.size()) + 64);
  ZSTD_outBuffer out{frame.data(), frame.size(), 0};
  // The first step starts the frame and settles the block size.
  ZSTD_inBuffer nothing{input.data(), 0, 0};
  expectOk(ZSTD_compressStream2(cctx, &out, &nothing, ZSTD_e_flush));
  size_t done = 0;
  while (done < input.size()) {
    const size_t n = std::min(cctx->blockSize, input.size() - done);
    uint32_t rep[ZSTD_REP_NUM];
    std::copy(cctx->blockState.prevCBlock->rep, cctx->blockState.prevCBlock->rep + ZSTD_REP_NUM,
              rep);
    ZSTD_inBuffer in{input.data() + done, n, 0};
    expectOk(ZSTD_compressStream2(cctx, &out, &in, ZSTD_e_flush));
    EXPECT_EQ(in.pos, n);
    if (reach.windowSize == 0) {
      ZSTD_frameHeader header;
      EXPECT_EQ(ZSTD_getFrameHeader(&header, frame.data(), out.pos), 0u);
      reach.windowSize = header.windowSize;
    }
    replayBlock(cctx, n, rep, done, &reach);
    done += n;
  }
  ZSTD_inBuffer rest{input.data(), 0, 0};
  EXPECT_EQ(ZSTD_compressStream2(cctx, &out, &rest, ZSTD_e_end), 0u);
  frame.resize(out.pos);
  return reach;
}

// The frame decoded by our decoder, with the dictionary as the mode gives it.
std::string decode(const std::vector<uint8_t>& frame, Mode mode, const std::string& dictionary,
                   size_t size) {
  const DCtxPtr dctx(ZSTD_createDCtx(), ZSTD_freeDCtx);
  std::string out(size + 1, '\0');
  size_t r;
  if (mode == Mode::kPrefix) {
    r = ZSTD_DCtx_refPrefix(dctx.get(), dictionary.data(), dictionary.size());
    if (!ZSTD_isError(r)) {
      r = ZSTD_decompressDCtx(dctx.get(), out.data(), out.size(), frame.data(), frame.size());
    }
  } else {
    const std::string none;
    const std::string& dict = mode == Mode::kNone ? none : dictionary;
    r = ZSTD_decompress_usingDict(dctx.get(), out.data(), out.size(), frame.data(), frame.size(),
                                  dict.data(), dict.size());
  }
  if (ZSTD_isError(r)) return std::string("error: ") + ZSTD_getErrorName(r);
  out.resize(r);
  return out;
}

// Asserts what every frame must satisfy: offsets in reach, and our decoder
// gives the input back.
void expectInReachAndDecodes(const FrameReach& reach, Mode mode, const std::string& dictionary,
                             const std::string& input) {
  ASSERT_NE(reach.windowSize, 0u);
  EXPECT_EQ(reach.violation, "") << "Window_Size " << reach.windowSize;
  const std::string back = decode(reach.frame, mode, dictionary, input.size());
  ASSERT_EQ(back.size(), input.size()) << back.substr(0, 80);
  EXPECT_TRUE(back == input);
}

// --- The table: levels, window logs, dictionary modes ------------------------

// A level's parameters for sources of unknown size with the window log
// given, tables no larger than the window needs.
ZSTD_compressionParameters tableParams(int level, unsigned windowLog) {
  ZSTD_compressionParameters cp = ZSTD_getCParams(level, ZSTD_CONTENTSIZE_UNKNOWN, 0);
  cp.windowLog = windowLog;
  cp.hashLog = std::min(cp.hashLog, windowLog + 1);
  cp.chainLog = std::min(cp.chainLog, windowLog + 1);
  return cp;
}

// Raw text as the dictionary, 8 KiB: larger than the smallest windows.
const std::string& tableDictionary() {
  static const std::string d = headerCorpus().substr(300000, 8192);
  return d;
}

// Input that tempts every finder to the window's edge: a stretch of text as
// long as the window (at most 32 KiB beyond a window of 128 KiB) written
// twice, so that its best matches lie exactly one window back; then text
// the dictionary holds, past the window, and more text.
std::string tableInput(unsigned windowLog) {
  const std::string& text = headerCorpus();
  const size_t window = size_t{1} << windowLog;
  const size_t stretch = window <= (size_t{1} << 17) ? window : 32768;
  const std::string a = text.substr(100000, stretch);
  return a + a + tableDictionary().substr(1024, 4096) + text.substr(200000, 8192);
}

// Levels whose strategies cover fast to btultra2 for sources of unknown size
// (7 lazy and 18 btultra added to the list).
constexpr int kLevels[] = {1, 3, 5, 7, 9, 13, 16, 18, 19, 22};
constexpr unsigned kWindowLogs[] = {10, 12, 17, 20};

class WindowReachTableTest : public testing::TestWithParam<int> {};

TEST_P(WindowReachTableTest, EveryOffsetWithinTheWindowInEveryMode) {
  const int level = GetParam();
  const std::string& dictionary = tableDictionary();
  for (const unsigned windowLog : kWindowLogs) {
    const std::string input = tableInput(windowLog);
    const ZSTD_compressionParameters cp = tableParams(level, windowLog);
    const CDictPtr cdict(
        ZSTD_createCDict_advanced(dictionary.data(), dictionary.size(), ZSTD_dlm_byRef,
                                  ZSTD_dct_rawContent, cp, ZSTD_defaultCMem),
        ZSTD_freeCDict);
    ASSERT_NE(cdict, nullptr);
    std::vector<ModeCase> modes = {kWithout};
    modes.insert(modes.end(), std::begin(kModes), std::end(kModes));
    for (const ModeCase& mode : modes) {
      SCOPED_TRACE("level " + std::to_string(level) + " window log " + std::to_string(windowLog) +
                   " " + mode.name);
      const CCtxPtr cctx(ZSTD_createCCtx(), ZSTD_freeCCtx);
      setExplicitParams(cctx.get(), level, cp, mode);
      // A size hint keeps the window as set although a dictionary is given
      // and the size is not pledged.
      expectOk(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_srcSizeHint, 1 << 30));
      useDictionary(cctx.get(), mode, cdict.get(), dictionary);
      const FrameReach reach = streamAndReplay(cctx.get(), input);
      EXPECT_EQ(reach.windowSize, uint64_t{1} << windowLog);
      EXPECT_GT(reach.sequences, 0u);
      if (mode.mode != Mode::kNone) {
        EXPECT_GT(reach.dictionaryReaches, 0u);
      }
      expectInReachAndDecodes(reach, mode.mode, dictionary, input);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, WindowReachTableTest, testing::ValuesIn(kLevels),
                         [](const testing::TestParamInfo<int>& info) {
                           return "level" + std::to_string(info.param);
                         });

// --- Inputs found to give offsets out of reach --------------------------------

// 3048 bytes whose match at level 16 with window log 10 lies exactly 1024
// bytes back.
TEST(WindowReachTest, LevelSixteenAtTheSmallestWindow) {
  const std::string input = readData("window-edge.input");
  const CCtxPtr cctx(ZSTD_createCCtx(), ZSTD_freeCCtx);
  expectOk(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, 16));
  expectOk(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_windowLog, 10));
  const FrameReach reach = streamAndReplay(cctx.get(), input);
  EXPECT_EQ(reach.windowSize, 1024u);
  expectInReachAndDecodes(reach, Mode::kNone, "", input);
}

// Streamed at level 22 with a 100-byte raw dictionary and no pledged size:
// the parameters for a source that small give a window of 1 KiB.
TEST(WindowReachTest, LevelTwentyTwoStreamedWithASmallDictionary) {
  const std::string input = readData("window-edge-dict.input");
  const std::string dictionary = readData("window-edge-dict.dict");
  const CCtxPtr cctx(ZSTD_createCCtx(), ZSTD_freeCCtx);
  expectOk(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, 22));
  expectOk(ZSTD_CCtx_loadDictionary(cctx.get(), dictionary.data(), dictionary.size()));
  const FrameReach reach = streamAndReplay(cctx.get(), input);
  EXPECT_EQ(reach.windowSize, 1024u);
  expectInReachAndDecodes(reach, Mode::kAttach, dictionary, input);
}

// A frame set up by setUp (parameters and dictionary, the size not yet
// pledged), written by the one-shot call and decoded by our decoder, then
// the same frame streamed block by block with its size pledged as the
// one-shot call pledges it: offsets in reach, Window_Size as expected.
void expectOneShotAndStreamedInReach(ZSTD_CCtx* cctx, const std::function<void()>& setUp,
                                     const std::string& input, const std::string& dictionary,
                                     uint64_t windowSize) {
  setUp();
  std::vector<uint8_t> frame(ZSTD_compressBound(input.size()));
  const size_t n = ZSTD_compress2(cctx, frame.data(), frame.size(), input.data(), input.size());
  expectOk(n);
  frame.resize(ZSTD_isError(n) ? 0 : n);
  const std::string back = decode(frame, Mode::kCopy, dictionary, input.size());
  EXPECT_TRUE(back == input) << back.substr(0, 80);

  setUp();
  expectOk(ZSTD_CCtx_setPledgedSrcSize(cctx, input.size()));
  const FrameReach reach = streamAndReplay(cctx, input);
  EXPECT_EQ(reach.windowSize, windowSize);
  expectInReachAndDecodes(reach, Mode::kCopy, dictionary, input);
}

// Level 5 with window log 14 and a 16 KiB raw dictionary copied or reloaded:
// a repeat offset once reached into the dictionary 17481 bytes into the frame.
TEST(WindowReachTest, RepeatOffsetsLeaveTheDictionaryWithTheWindow) {
  const std::string input = readData("dictionary-past-window.input");
  const std::string dictionary = readData("dictionary-past-window.dict");
  for (const ZSTD_dictAttachPref_e pref :
       {ZSTD_dictDefaultAttach, ZSTD_dictForceCopy, ZSTD_dictForceLoad}) {
    SCOPED_TRACE(static_cast<int>(pref));
    const CCtxPtr cctx(ZSTD_createCCtx(), ZSTD_freeCCtx);
    const auto setUp = [&] {
      expectOk(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, 5));
      expectOk(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_windowLog, 14));
      expectOk(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_forceAttachDict, pref));
      expectOk(ZSTD_CCtx_loadDictionary(cctx.get(), dictionary.data(), dictionary.size()));
    };
    expectOneShotAndStreamedInReach(cctx.get(), setUp, input, dictionary, 16384);
  }
}

// Double fast with a formatted dictionary copied into the context and a
// 4 KiB window: a match once reached the dictionary after 4137 bytes.
TEST(WindowReachTest, DoubleFastCopiedDictionaryPastTheWindow) {
  const std::string input = readData("copied-dictionary-window.input");
  const std::string dictionary = readData("copied-dictionary-window.dict");
  const CCtxPtr cctx(ZSTD_createCCtx(), ZSTD_freeCCtx);
  const auto setUp = [&] {
    const std::pair<ZSTD_cParameter, int> settings[] = {
        {ZSTD_c_strategy, ZSTD_dfast},
        {ZSTD_c_windowLog, 12},
        {ZSTD_c_hashLog, 14},
        {ZSTD_c_chainLog, 21},
        {ZSTD_c_searchLog, 5},
        {ZSTD_c_minMatch, 6},
        {ZSTD_c_targetLength, 572},
        {ZSTD_c_contentSizeFlag, 0},
        {ZSTD_c_checksumFlag, 0},
        {ZSTD_c_dictIDFlag, 1},
        {ZSTD_c_forceAttachDict, ZSTD_dictForceCopy},
        {ZSTD_c_targetCBlockSize, 90500},
    };
    for (const auto& [param, value] : settings) {
      expectOk(ZSTD_CCtx_setParameter(cctx.get(), param, value));
    }
    expectOk(ZSTD_CCtx_loadDictionary(cctx.get(), dictionary.data(), dictionary.size()));
  };
  expectOneShotAndStreamedInReach(cctx.get(), setUp, input, dictionary, 4096);
}

// 8 MiB made of one 4 MiB block of random bytes written twice, at level 16
// with the size pledged: the window is 4 MiB, and the second copy lies
// exactly that far back, one byte out of reach.
TEST(WindowReachTest, RandomBlockWrittenTwiceAtLevelSixteen) {
  std::mt19937 rng(34);
  std::string half(size_t{4} << 20, '\0');
  for (char& c : half) c = static_cast<char>(rng());
  const std::string input = half + half;
  const CCtxPtr cctx(ZSTD_createCCtx(), ZSTD_freeCCtx);
  expectOk(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, 16));
  expectOk(ZSTD_CCtx_setPledgedSrcSize(cctx.get(), input.size()));
  const FrameReach reach = streamAndReplay(cctx.get(), input);
  EXPECT_EQ(reach.windowSize, size_t{4} << 20);
  expectInReachAndDecodes(reach, Mode::kNone, "", input);
}

}  // namespace
