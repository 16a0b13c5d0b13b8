#pragma once

// Checks that every block compressor with an older segment (extDict) or an
// attached dictionary (dictMatchState) must pass, whatever its tables. Each
// takes the finder's state type (see MatchFinderTestHarness.h), its block
// compressor for the mode and parameters of its strategy, and reports
// through GoogleTest in the calling test.

#include <stddef.h>
#include <stdint.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "zstd/compress/test/MatchFinderTestHarness.h"

// An older segment and a current one, and the window that reaches over them.
struct TwoSegmentCase {
  const char* name;
  std::string first, second;
  unsigned windowLog;
};

inline std::vector<TwoSegmentCase> twoSegmentCases() {
  const std::string& text = headerCorpus();
  const std::string& binary = sharedLibraryBytes();
  return {
      {"text", text.substr(0, 150000), text.substr(150000, 300000), 19},
      // The window reaches only some of the older segment.
      {"text, narrow window", text.substr(0, 150000), text.substr(150000, 100000), 17},
      {"binary", binary.substr(0, 200000), binary.substr(200000, 200000), 19},
      {"random after text", text.substr(0, 50000), randomBytes(100000, 4), 18},
      {"runs", longRuns().substr(0, 100000), longRuns(), 19},
  };
}

// A match that reaches the older segment's end goes on at the current
// segment's start.
template <class State>
void expectMatchRunsFromTheOlderSegmentIntoTheCurrentOne(ZSTD_blockCompressor extDict,
                                                         const ZSTD_compressionParameters& cp) {
  const std::string a = randomBytes(1000, 21);
  const std::string r = randomBytes(64, 22);
  // r, then the older segment's last 50 bytes followed by r.
  const std::string x = r + a.substr(950) + r + randomBytes(2000, 23);
  TwoSegmentsOf<State> seg(a, x, cp);
  BlockSequenceStore store(x.size());
  uint32_t rep[ZSTD_REP_NUM] = {1, 4, 8};
  const size_t last = extDict(&seg.state.ms, store.get(), rep, seg.current.begin(), x.size());
  const SequenceReplay replay = replaySequences(seg.state.ms, store.store(), kFrameStartReps,
                                                seg.current.begin(), x.size(), last);
  ASSERT_EQ(replay.error, "");
  ASSERT_GE(replay.sequences.size(), 1u);
  EXPECT_EQ(replay.sequences[0].litLength, 64u);
  EXPECT_EQ(replay.sequences[0].matchLength, 114u);
  // From x[64] back to the older segment's byte 950.
  EXPECT_EQ(replay.sequences[0].distance, 64u + 50u);
  EXPECT_EQ(rep[0], replay.rep[0]);
  EXPECT_EQ(rep[1], replay.rep[1]);
}

// With the older segment out of the window (cp.windowLog 10), the extDict
// compressor does what the one without dictionary does: same sequences,
// tables and repeat offsets.
template <class State>
void expectOlderSegmentOutOfTheWindowIsTheNoDictFinder(ZSTD_blockCompressor extDict,
                                                       ZSTD_blockCompressor noDict,
                                                       const ZSTD_compressionParameters& cp) {
  const std::string& text = headerCorpus();
  TwoSegmentsOf<State> seg(text.substr(0, 200), text.substr(4000, 3000), cp);
  State& s = seg.state;
  // The current segment's first 2000 bytes are in the tables already.
  s.ms.nextToUpdate = s.ms.window.dictLimit;
  s.fillTables(seg.current.begin() + 2000, ZSTD_fillFast);
  ASSERT_EQ(ZSTD_matchState_dictMode(&s.ms), ZSTD_extDict);

  State plain(s);
  const uint8_t* const src = seg.current.begin() + 2000;
  BlockSequenceStore storeExt(1000), storePlain(1000);
  uint32_t repExt[ZSTD_REP_NUM] = {1, 4, 8};
  uint32_t repPlain[ZSTD_REP_NUM] = {1, 4, 8};
  const size_t lastExt = extDict(&s.ms, storeExt.get(), repExt, src, 1000);
  const size_t lastPlain = noDict(&plain.ms, storePlain.get(), repPlain, src, 1000);
  EXPECT_EQ(lastExt, lastPlain);
  EXPECT_GT(storeExt.sequenceCount(), 0u);
  expectSameSequences(storeExt, storePlain);
  EXPECT_TRUE(s.tables() == plain.tables());
  EXPECT_TRUE(std::equal(repExt, repExt + ZSTD_REP_NUM, repPlain));
}

// The input repeats a stretch of a dictionary that matches nothing else: the
// match found reaches into the dictionary.
template <class State>
void expectMatchesFoundInTheDictionary(ZSTD_blockCompressor dictMatchState,
                                       const ZSTD_compressionParameters& cp) {
  const std::string dictionary = randomBytes(30000, 30);
  const std::string input = randomBytes(100, 31) + dictionary.substr(12000, 3000);
  const AttachedDictionaryOf<State> dict(dictionary, cp);
  const GuardedBuffer data(input);
  State s(cp);
  attach(s, dict, data.begin(), input.size());
  BlockSequenceStore store(input.size());
  uint32_t rep[ZSTD_REP_NUM] = {1, 4, 8};
  const size_t last = dictMatchState(&s.ms, store.get(), rep, data.begin(), input.size());
  const SequenceReplay replay =
      replaySequences(s.ms, store.store(), kFrameStartReps, data.begin(), input.size(), last);
  ASSERT_EQ(replay.error, "");
  ASSERT_GE(replay.sequences.size(), 1u);
  EXPECT_EQ(replay.sequences[0].litLength, 100u);
  EXPECT_EQ(replay.sequences[0].distance, 100u + 30000 - 12000);
  EXPECT_EQ(last + replay.sequences[0].litLength + replay.sequences[0].matchLength, input.size());
}

// The block starts at the prefix; the most recent offset k + 1 names index
// prefix start - k for the byte after the first. The dictionary ends at an
// unreadable page, so a 4-byte read across its end would fault: the three
// indices below the prefix are never tried.
template <class State>
void expectNoRepeatTriedAcrossThePrefixStart(ZSTD_blockCompressor dictMatchState,
                                             const ZSTD_compressionParameters& cp) {
  const std::string dictionary = headerText().substr(0, 4000);
  const AttachedDictionaryOf<State> dict(dictionary, cp);
  for (uint32_t k = 1; k <= 4; ++k) {
    SCOPED_TRACE(k);
    // One byte, the dictionary's last k bytes, then bytes found nowhere.
    const std::string input =
        std::string("#").append(dictionary.substr(dictionary.size() - k)) + randomBytes(200, k);
    const GuardedBuffer data(input);
    State s(cp);
    attach(s, dict, data.begin(), input.size());
    BlockSequenceStore store(input.size());
    uint32_t rep[ZSTD_REP_NUM] = {k + 1, 4, 8};
    const uint32_t decoderStart[ZSTD_REP_NUM] = {k + 1, 4, 8};
    const size_t last = dictMatchState(&s.ms, store.get(), rep, data.begin(), input.size());
    const SequenceReplay replay =
        replaySequences(s.ms, store.store(), decoderStart, data.begin(), input.size(), last);
    ASSERT_EQ(replay.error, "");
    const bool repeatAtSecondByte = !replay.sequences.empty() &&
                                    replay.sequences[0].litLength == 1 &&
                                    replay.sequences[0].offsetValue == 1;
    EXPECT_EQ(repeatAtSecondByte, k == 4);
  }
}

// A block at the window's start: from its second byte only offset 1 reaches
// inside the window, so the others are set aside and come back as the
// decoder holds them. Random bytes hold no match; the tail repeats an
// earlier stretch, so the second input finds exactly one new offset.
template <class State>
void expectOffsetsBeforeTheWindowComeBack(ZSTD_blockCompressor noDict,
                                          const ZSTD_compressionParameters& cp) {
  const std::string random = randomBytes(30000, 11);
  const std::string withRepeat = random.substr(0, 20000) + random.substr(2000, 10000);
  struct Case {
    const std::string* bytes;
    uint32_t rep0, rep1;
  };
  const Case cases[] = {
      {&random, 1, 4},  // only the second is set aside
      // Both set aside and no new offset: both come back, the second one too.
      {&random, 5000, 6000},
      {&random, 9, 1},  // only the first is set aside
      {&withRepeat, 5000, 6000},
      {&withRepeat, 9, 1},
      {&withRepeat, 1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rep0) + "," + std::to_string(c.rep1) + " " +
                 std::to_string(c.bytes->size()));
    const GuardedBuffer input(*c.bytes);
    State s(cp);
    s.add(input.begin(), c.bytes->size());
    uint32_t finderRep[ZSTD_REP_NUM] = {c.rep0, c.rep1, 77};
    uint32_t decoderRep[ZSTD_REP_NUM] = {c.rep0, c.rep1, 77};
    BlockRun run;
    compressAndReplay(s, noDict, input.begin(), c.bytes->size(), kBlockMax, finderRep, decoderRep,
                      0, run);
    if (c.bytes == &random) {
      EXPECT_EQ(run.sequences, 0u);
      EXPECT_EQ(finderRep[0], c.rep0);
      EXPECT_EQ(finderRep[1], c.rep1);
    } else {
      EXPECT_GE(run.sequences, 1u);
    }
  }
}

// A block of size bytes at input (up to an unreadable page) after an
// attached dictionary: one of 8 bytes or fewer stores nothing, and whatever
// is stored replays.
template <class State>
void expectTinyBlockAfterADictionaryReplays(ZSTD_blockCompressor dictMatchState,
                                            const ZSTD_compressionParameters& cp,
                                            const std::string& dictionary, const uint8_t* input,
                                            size_t size) {
  const AttachedDictionaryOf<State> dict(dictionary, cp);
  State s(cp);
  attach(s, dict, input, size);
  BlockSequenceStore store(64);
  uint32_t rep[ZSTD_REP_NUM] = {1, 4, 8};
  const size_t last = dictMatchState(&s.ms, store.get(), rep, input, size);
  if (size <= 8) {
    EXPECT_EQ(last, size);
    EXPECT_EQ(store.sequenceCount(), 0u);
  }
  const SequenceReplay replay =
      replaySequences(s.ms, store.store(), kFrameStartReps, input, size, last);
  EXPECT_EQ(replay.error, "");
}

// A dictionary and an input that follows it.
struct DictionaryCase {
  const char* name;
  std::string dictionary, input;
};

inline std::vector<DictionaryCase> dictionaryCases() {
  const std::string& text = headerCorpus();
  const std::string& binary = sharedLibraryBytes();
  return {
      {"text", text.substr(0, 60000), text.substr(60000, 200000)},
      {"binary", binary.substr(100000, 30000), binary.substr(130000, 150000)},
      {"random", text.substr(0, 20000), randomBytes(50000, 9)},
      {"runs", longRuns().substr(60000, 20000), longRuns()},
      {"tiny", text.substr(0, 20000), text.substr(100, 20)},
  };
}

// The input compressed block by block with the dictionary attached
// replays, and the dictionary's tables are never written.
template <class State>
void expectReplaysOverDictionaryAndPrefix(ZSTD_blockCompressor dictMatchState,
                                          const ZSTD_compressionParameters& cp,
                                          const std::string& dictionary, const std::string& bytes) {
  const AttachedDictionaryOf<State> dict(dictionary, cp);
  const GuardedBuffer input(bytes);
  State s(cp);
  attach(s, dict, input.begin(), bytes.size());
  ASSERT_EQ(ZSTD_matchState_dictMode(&s.ms), ZSTD_dictMatchState);
  uint32_t finderRep[ZSTD_REP_NUM] = {1, 4, 8};
  uint32_t decoderRep[ZSTD_REP_NUM] = {1, 4, 8};
  BlockRun run;
  compressAndReplay(s, dictMatchState, input.begin(), bytes.size(), kBlockMax, finderRep,
                    decoderRep, 0, run);
  const AttachedDictionaryOf<State> fresh(dictionary, cp);
  EXPECT_TRUE(dict.state.tables() == fresh.state.tables());
}
