/*
 * Drives the block compressors of the fast strategy directly, without a frame around them: the
 * plain one, the one with an older segment outside the prefix, and the one with an attached
 * dictionary. A test puts its segments into a FastState, runs a compressor on the newest one and
 * has the stored sequences replayed against the input. The finder and the replay keep separate
 * repeat offsets, so a disagreement between them shows. Other tests read the hash table
 * afterwards, where 0 marks a slot no position was entered in, to learn which positions the finder
 * visited.
 */
#include "zstd/compress/FastMatchFinder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "zstd/compress/BlockCompressorSelector.h"
#include "zstd/compress/CompressionParameters.h"
#include "zstd/compress/HashTableFill.h"
#include "zstd/compress/Hashing.h"
#include "zstd/compress/test/GuardedBuffer.h"
#include "zstd/compress/test/MachineFiles.h"
#include "zstd/compress/test/MatchFinderChecks.h"
#include "zstd/compress/test/MatchFinderTestHarness.h"
#include "zstd/compress/test/SequenceReplay.h"

namespace {

// A match state of the fast strategy with its own hash table.
struct FastState : TestMatchState {
  using Tables = std::vector<uint32_t>;

  // The match state holds only a raw pointer into the vector, so the vector must keep its size for
  // as long as the state lives: 2^hashLog slots, all zero at first.
  explicit FastState(const ZSTD_compressionParameters& cParams)
      : TestMatchState(cParams), table(size_t{1} << cParams.hashLog) {
    ms.hashTable = table.data();
  }
  // The pointer has to name this object's own vector. Left on the table of the copied state, the
  // two states would write into each other's entries, and the copy would dangle once the other is
  // gone.
  FastState(const FastState& other) : TestMatchState(other), table(other.table) {
    ms.hashTable = table.data();
  }
  FastState& operator=(const FastState&) = delete;
  Tables tables() const { return table; }
  void fillTables(const uint8_t* end, ZSTD_tableFillMode_e mode) {
    ZSTD_fillHashTable(&ms, end, mode);
  }

  std::vector<uint32_t> table;
};

using AttachedDictionary = AttachedDictionaryOf<FastState>;
using TwoSegments = TwoSegmentsOf<FastState>;

// What the tables must hold after a block [src, src + size) of the current
// segment: every entry the block changed names a position of the block that
// hashes to it and that a hash could read; the position 2 before the end of
// every match that ends early enough, and the start of every repeat of the
// second offset, were entered (a later position may have replaced them).
void expectTablesAfterBlock(const FastState& s, const std::vector<uint32_t>& before,
                            const uint8_t* src, size_t size, const SequenceReplay& replay) {
  const unsigned hashLog = s.ms.cParams.hashLog;
  const unsigned length = hashedLength(s.ms.cParams.minMatch);
  const uint32_t first = s.indexOf(src);
  // A hash may read 8 bytes, so the last position that can be entered lies 8 before the block's
  // end: offset 92 in a block of 100.
  const uint32_t lastHashable = s.indexOf(src + size) - 8;
  size_t changed = 0;
  for (size_t slot = 0; slot < s.table.size(); ++slot) {
    const uint32_t e = s.table[slot];
    // Entries equal to the snapshot may name older segments or be 0, and the range checks below
    // hold only for what this block wrote.
    if (e == before[slot]) continue;
    ++changed;
    ASSERT_GE(e, first) << slot;
    ASSERT_LE(e, lastHashable) << slot;
    ASSERT_EQ(ZSTD_hashPtr(s.at(e), hashLog, length), slot) << e;
  }
  if (size > 9 && !replay.sequences.empty()) {
    EXPECT_GT(changed, 0u);
  }
  size_t at = 0;
  for (const ReplayedSequence& q : replay.sequences) {
    const size_t start = at + q.litLength;
    at = start + q.matchLength;
    // Without literals, offset value 1 means the second most recent offset rather than the first.
    // The finder takes such a match right behind the previous one and enters its start; its end is
    // not checked here.
    if (q.litLength == 0 && q.offsetValue == 1) {
      const uint32_t index = first + static_cast<uint32_t>(start);
      EXPECT_GE(s.table[ZSTD_hashPtr(src + start, hashLog, length)], index) << start;
    } else if (at + 8 <= size) {
      // The position 2 before the match's end is entered when 8 bytes follow the end. A match
      // ending at 20 in a block of 28 just qualifies, and position 18 must be in the table or have
      // given way to a larger index.
      const uint32_t index = first + static_cast<uint32_t>(at) - 2;
      EXPECT_GE(s.table[ZSTD_hashPtr(src + at - 2, hashLog, length)], index) << at;
    }
  }
}

// The levels of the fast strategy: the negative ones, with their
// acceleration, and 1 and 2 where their row names it.
std::vector<ZSTD_compressionParameters> fastLevelParameters(size_t srcSize) {
  std::vector<ZSTD_compressionParameters> out;
  for (int level : {-1, -3, -17, -500, ZSTD_minCLevel(), 1, 2}) {
    const ZSTD_compressionParameters cp = ZSTD_getCParams(level, srcSize, 0);
    if (level < 0) {
      EXPECT_EQ(cp.targetLength, static_cast<unsigned>(-level));
    }
    // Which strategy a positive level gets depends on the source size, so the result may lack
    // level 1 or 2.
    if (cp.strategy == ZSTD_fast) out.push_back(cp);
  }
  return out;
}

TEST(FastMatchFinderTest, AllZeroFirstBlockIsOneRepeatMatch) {
  const std::string zeros(1000, '\0');
  const GuardedBuffer input(zeros);
  FastState s({17, 12, 12, 1, 4, 0, ZSTD_fast});
  s.add(input.begin(), zeros.size());
  BlockSequenceStore store(zeros.size());
  uint32_t rep[ZSTD_REP_NUM] = {1, 4, 8};
  // The return value counts the literals left behind the last match; 0 says the match runs to the
  // end of the block.
  EXPECT_EQ(ZSTD_compressBlock_fast(&s.ms, store.get(), rep, input.begin(), zeros.size()), 0u);
  ASSERT_EQ(store.sequenceCount(), 1u);
  const seqEntry_t& seq = store.store().firstSequence[0];
  EXPECT_EQ(seq.litLength, 2u);
  EXPECT_EQ(seq.offset, 1u);  // offset code 0: the most recent offset
  // Two literals and a match of 998 make up the 1000 bytes. The store keeps match lengths less 3,
  // so 995 is what the field holds.
  EXPECT_EQ(seq.matchLength, 998u - 3);
  EXPECT_EQ(rep[0], 1u);
  EXPECT_EQ(rep[1], 4u);
  EXPECT_EQ(rep[2], 8u);
  // Positions 2 and 3 share their hash; the second one stays. Nothing else
  // was entered: the match reaches the block end.
  std::vector<uint32_t> nonZero;
  for (uint32_t e : s.table) {
    if (e != 0) nonZero.push_back(e);
  }
  EXPECT_EQ(nonZero, std::vector<uint32_t>{3});
}

TEST(FastMatchFinderTest, BlocksTooShortToHashStoreNothing) {
  const std::string text = headerText().substr(3000, 40);
  const ZSTD_compressionParameters cp{17, 12, 14, 1, 4, 0, ZSTD_fast};
  for (size_t size = 0; size <= 10; ++size) {
    SCOPED_TRACE(size);
    // The block ends at an unreadable page: no read may pass its end.
    const GuardedBuffer older(text);
    const GuardedBuffer input(text.substr(0, size));
    {
      // Without dictionary: 9 bytes at most, and 10 when the first position
      // is skipped at the window's start.
      FastState s(cp);
      s.add(input.begin(), size);
      BlockSequenceStore store(64);
      uint32_t rep[ZSTD_REP_NUM] = {1, 4, 8};
      EXPECT_EQ(ZSTD_compressBlock_fast(&s.ms, store.get(), rep, input.begin(), size), size);
      EXPECT_EQ(store.sequenceCount(), 0u);
    }
    {
      FastState s(cp);
      s.add(older.begin(), text.size());
      s.add(input.begin(), size);
      BlockSequenceStore store(64);
      uint32_t rep[ZSTD_REP_NUM] = {1, 4, 8};
      const size_t last =
          ZSTD_compressBlock_fast_extDict(&s.ms, store.get(), rep, input.begin(), size);
      // With an older segment the first position is not skipped, so a block of 9 bytes has one
      // position to probe. From there on a match into the older copy of the text is allowed, and
      // only the replay judges the result.
      if (size <= 8) {
        EXPECT_EQ(last, size);
        EXPECT_EQ(store.sequenceCount(), 0u);
      }
      const SequenceReplay replay =
          replaySequences(s.ms, store.store(), kFrameStartReps, input.begin(), size, last);
      EXPECT_EQ(replay.error, "");
    }
    expectTinyBlockAfterADictionaryReplays<FastState>(ZSTD_compressBlock_fast_dictMatchState, cp,
                                                      text, input.begin(), size);
  }
}

TEST(FastMatchFinderTest, RealInputsReplayAtEveryFastLevel) {
  for (const NamedInput& input : realInputs()) {
    for (const ZSTD_compressionParameters& cp : fastLevelParameters(input.bytes.size())) {
      SCOPED_TRACE(std::string(input.name) + " targetLength " + std::to_string(cp.targetLength) +
                   " minMatch " + std::to_string(cp.minMatch));
      const GuardedBuffer data(input.bytes);
      FastState s(cp);
      s.add(data.begin(), input.bytes.size());
      uint32_t finderRep[ZSTD_REP_NUM] = {1, 4, 8};
      // The finder updates the first array and the replay the second. Both start from the values a
      // frame begins with; a shared array would hide a finder that stores one offset and remembers
      // another.
      uint32_t decoderRep[ZSTD_REP_NUM] = {1, 4, 8};
      // A block may not exceed the window: at windowLog 10 it has at most 1024 bytes.
      const size_t blockSize = std::min(kBlockMax, size_t{1} << cp.windowLog);
      BlockRun run;
      compressAndReplay(s, ZSTD_compressBlock_fast, data.begin(), input.bytes.size(), blockSize,
                        finderRep, decoderRep, size_t{1} << cp.windowLog, run);
      // Target lengths 0 and 1 give the same, smallest step. Larger ones skip over more of the
      // input, so no coverage is demanded of them.
      if (std::string(input.name) == "text" && cp.targetLength <= 1) {
        // Text repeats itself: most of it is covered by matches.
        EXPECT_LT(run.literals * 2, input.bytes.size());
      }
      if (std::string(input.name) == "runs" && cp.targetLength <= 1) {
        EXPECT_LT(run.literals * 100, input.bytes.size());
        // The length field has 16 bits and stores the length less 3, so 65535 + 3 = 65538 is the
        // longest match it can hold; a longer one sets the long-length mark.
        EXPECT_TRUE(run.longLengthKinds.count(ZSTD_llk_matchLength)) << "a match above 65538";
      }
    }
  }
}

TEST(FastMatchFinderTest, EveryHashedLengthAndStepReplays) {
  const std::string& text = headerCorpus();
  for (unsigned minMatch : {3u, 4u, 5u, 6u, 7u}) {
    for (unsigned targetLength : {0u, 1u, 7u, 1000u}) {
      SCOPED_TRACE(minMatch * 10000 + targetLength);
      const ZSTD_compressionParameters cp{18, 12, 13, 1, minMatch, targetLength, ZSTD_fast};
      FastState s(cp);
      const GuardedBuffer data(text);
      s.add(data.begin(), text.size());
      uint32_t finderRep[ZSTD_REP_NUM] = {1, 4, 8};
      uint32_t decoderRep[ZSTD_REP_NUM] = {1, 4, 8};
      BlockRun run;
      compressAndReplay(s, ZSTD_compressBlock_fast, data.begin(), text.size(), kBlockMax, finderRep,
                        decoderRep, size_t{1} << cp.windowLog, run);
      EXPECT_GT(run.sequences, 0u);
    }
  }
}

TEST(FastMatchFinderTest, MinMatchThreeIsSearchedAsFour) {
  const std::string text = headerCorpus().substr(0, 200000);
  std::vector<std::vector<uint32_t>> tables;
  std::vector<std::vector<uint8_t>> literalBuffers;
  std::vector<std::vector<uint32_t>> sequences;
  for (unsigned minMatch : {3u, 4u}) {
    FastState s({18, 12, 14, 1, minMatch, 0, ZSTD_fast});
    s.add(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    BlockSequenceStore store(kBlockMax, 4);
    uint32_t rep[ZSTD_REP_NUM] = {1, 4, 8};
    ZSTD_compressBlock_fast(&s.ms, store.get(), rep, text.data(), kBlockMax);
    std::vector<uint32_t> seqs;
    for (const seqEntry_t* q = store.store().firstSequence; q != store.store().nextSequence; ++q) {
      seqs.insert(seqs.end(), {q->offset, q->litLength, q->matchLength});
    }
    sequences.push_back(seqs);
    tables.push_back(s.table);
  }
  EXPECT_EQ(sequences[0], sequences[1]);
  EXPECT_EQ(tables[0], tables[1]);
}

// The table after entering `positions` in order into an empty one.
std::vector<uint32_t> tableOf(const FastState& s, const std::vector<const uint8_t*>& positions) {
  // Order matters when two positions hash to the same slot: the later one stays. Comparing with
  // the finder's table thus checks which positions were visited and, at collisions, in what order.
  std::vector<uint32_t> table(s.table.size());
  for (const uint8_t* p : positions) {
    table[ZSTD_hashPtr(p, s.ms.cParams.hashLog, hashedLength(s.ms.cParams.minMatch))] =
        s.indexOf(p);
  }
  return table;
}

TEST(FastMatchFinderTest, StrideGrowsWithTheDistanceFromTheLastMatch) {
  // Random bytes match nowhere, so the table shows every probed position.
  const std::string bytes = randomBytes(20000, 7);
  const GuardedBuffer older(randomBytes(4000, 8));
  const GuardedBuffer input(bytes);
  struct Case {
    uint32_t targetLength;
    size_t pairStep;    // without dictionary, two positions per probe
    size_t singleStep;  // with an older segment
  };
  const Case cases[] = {
      {0, 2, 1},
      {1, 2, 1},
      {7, 8, 7},
      {1000, 1001, 1000},
      // Beyond any valid value: clamped to the largest, one probe here.
      {0xFFFFFFFFu, ZSTD_TARGETLENGTH_MAX + 1, ZSTD_TARGETLENGTH_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.targetLength);
    const ZSTD_compressionParameters cp{17, 6, 16, 1, 4, c.targetLength, ZSTD_fast};
    {
      FastState s(cp);
      s.add(input.begin(), bytes.size());
      BlockSequenceStore store(bytes.size());
      uint32_t rep[ZSTD_REP_NUM] = {1, 4, 8};
      EXPECT_EQ(ZSTD_compressBlock_fast(&s.ms, store.get(), rep, input.begin(), bytes.size()),
                bytes.size());
      // The step grows by one for every 128 bytes since the last match, counted here from the
      // block's start as none is found. With target length 0 the pairs begin at 1, 3, 5 and so on
      // up to 129, where 129 >> 7 adds 1 and the next pair begins at 132.
      std::vector<const uint8_t*> probed;
      // The window's first byte is skipped.
      for (size_t p = 1; p + 1 < bytes.size() - 8; p += (p >> 7) + c.pairStep) {
        probed.push_back(input.begin() + p);
        probed.push_back(input.begin() + p + 1);
      }
      EXPECT_EQ(s.table, tableOf(s, probed));
    }
    {
      FastState s(cp);
      s.add(older.begin(), 4000);
      // tableOf starts from an empty table, so anything entered while adding the older segment is
      // cleared before the current one is searched.
      std::fill(s.table.begin(), s.table.end(), 0);
      s.add(input.begin(), bytes.size());
      BlockSequenceStore store(bytes.size());
      uint32_t rep[ZSTD_REP_NUM] = {1, 4, 8};
      EXPECT_EQ(
          ZSTD_compressBlock_fast_extDict(&s.ms, store.get(), rep, input.begin(), bytes.size()),
          bytes.size());
      std::vector<const uint8_t*> probed;
      // One position per probe, and the step grows only every 256 bytes. With target length 1000
      // the probes fall at 0, 1000 and 2003, since 1000 >> 8 adds 3. Position 0 is included here,
      // as older data precedes it.
      for (size_t p = 0; p < bytes.size() - 8; p += (p >> 8) + c.singleStep) {
        probed.push_back(input.begin() + p);
      }
      EXPECT_EQ(s.table, tableOf(s, probed));
    }
  }
}

TEST(FastMatchFinderTest, OffsetsReachingBeforeTheWindowAreSetAsideAndComeBack) {
  expectOffsetsBeforeTheWindowComeBack<FastState>(ZSTD_compressBlock_fast,
                                                  {17, 12, 16, 1, 4, 0, ZSTD_fast});
}

TEST(FastMatchFinderTest, LongLiteralRunIsStoredWhole) {
  // 70000 random bytes, then a run: one repeat match after a literal run
  // above 65535.
  const std::string bytes = randomBytes(70000, 3) + std::string(3000, '\0');
  const GuardedBuffer input(bytes);
  // By offset 70000 the step has grown to (70000 >> 7) + 2 = 548, far below the 3000 bytes of the
  // run, so the finder cannot jump over it.
  FastState s({17, 12, 17, 1, 4, 0, ZSTD_fast});
  s.add(input.begin(), bytes.size());
  uint32_t finderRep[ZSTD_REP_NUM] = {1, 4, 8};
  uint32_t decoderRep[ZSTD_REP_NUM] = {1, 4, 8};
  BlockRun run;
  compressAndReplay(s, ZSTD_compressBlock_fast, input.begin(), bytes.size(), kBlockMax, finderRep,
                    decoderRep, 0, run);
  EXPECT_TRUE(run.longLengthKinds.count(ZSTD_llk_literalLength));
  EXPECT_EQ(run.sequences, 1u);
  // The run repeats its own previous byte, which the initial offset of 1 already covers, so the
  // most recent offset stays as it was.
  EXPECT_EQ(decoderRep[0], 1u);
}

TEST(FastMatchFinderTest, ExtDictReplaysOverTwoSegments) {
  for (const TwoSegmentCase& c : twoSegmentCases()) {
    for (int level : {-5, 1}) {
      SCOPED_TRACE(std::string(c.name) + " level " + std::to_string(level));
      ZSTD_compressionParameters cp = ZSTD_getCParams(level, 0, 0);
      // The case dictates the window after the level has set the rest, because the distance still
      // reachable in the older segment depends on it.
      cp.windowLog = c.windowLog;
      TwoSegments seg(c.first, c.second, cp);
      ASSERT_EQ(ZSTD_matchState_dictMode(&seg.state.ms), ZSTD_extDict);
      EXPECT_EQ(ZSTD_selectBlockCompressor(ZSTD_fast, ZSTD_extDict),
                &ZSTD_compressBlock_fast_extDict);
      uint32_t finderRep[ZSTD_REP_NUM] = {1, 4, 8};
      uint32_t decoderRep[ZSTD_REP_NUM] = {1, 4, 8};
      BlockRun run;
      compressAndReplay(seg.state, ZSTD_compressBlock_fast_extDict, seg.current.begin(),
                        c.second.size(), kBlockMax, finderRep, decoderRep, size_t{1} << c.windowLog,
                        run);
    }
  }
}

TEST(FastMatchFinderTest, ExtDictMatchRunsFromTheOlderSegmentIntoTheCurrentOne) {
  expectMatchRunsFromTheOlderSegmentIntoTheCurrentOne<FastState>(ZSTD_compressBlock_fast_extDict,
                                                                 {17, 6, 16, 1, 4, 0, ZSTD_fast});
}

TEST(FastMatchFinderTest, ExtDictWithTheOlderSegmentOutOfTheWindowIsTheNoDictFinder) {
  for (int level : {-2, 1}) {
    SCOPED_TRACE(level);
    ZSTD_compressionParameters cp = ZSTD_getCParams(level, 0, 0);
    // Shrinks the window to 1024 bytes so that the older segment falls outside it; the result is
    // then compared with that of the plain finder.
    cp.windowLog = 10;
    expectOlderSegmentOutOfTheWindowIsTheNoDictFinder<FastState>(ZSTD_compressBlock_fast_extDict,
                                                                 ZSTD_compressBlock_fast, cp);
  }
}

TEST(FastMatchFinderTest, DictMatchStateReplaysOverDictionaryAndPrefix) {
  for (const DictionaryCase& c : dictionaryCases()) {
    for (int level : {-3, 1, 2}) {
      SCOPED_TRACE(std::string(c.name) + " level " + std::to_string(level));
      const ZSTD_compressionParameters cp = ZSTD_getCParams(level, c.input.size(), 0);
      if (cp.strategy != ZSTD_fast) continue;
      expectReplaysOverDictionaryAndPrefix<FastState>(
          ZSTD_selectBlockCompressor(ZSTD_fast, ZSTD_dictMatchState), cp, c.dictionary, c.input);
    }
  }
}

TEST(FastMatchFinderTest, DictMatchStateFindsMatchesInTheDictionary) {
  expectMatchesFoundInTheDictionary<FastState>(ZSTD_compressBlock_fast_dictMatchState,
                                               {17, 6, 16, 1, 4, 0, ZSTD_fast});
}

TEST(FastMatchFinderTest, DictMatchStateNeverTriesTheThreeIndicesBelowThePrefix) {
  expectNoRepeatTriedAcrossThePrefixStart<FastState>(ZSTD_compressBlock_fast_dictMatchState,
                                                     {17, 6, 16, 1, 4, 0, ZSTD_fast});
}

}  // namespace

TEST(FastMatchFinderTest, DictMatchStateProbesTheDictionaryOnlyWhereTheBlockHasNoCandidate) {
  // The input copies 500 bytes of a random dictionary after 2000 random
  // bytes. With 64 slots in the block's table, its own positions fill every
  // slot before the copy: each candidate there is the block's own and fails,
  // so the dictionary is never probed. With a large table the copy is found
  // in the dictionary.
  const std::string dictionary = randomBytes(4000, 40);
  const std::string input = randomBytes(2000, 41) + dictionary.substr(1000, 500);
  for (unsigned hashLog : {6u, 16u}) {
    SCOPED_TRACE(hashLog);
    const ZSTD_compressionParameters cp{17, 6, hashLog, 1, 4, 0, ZSTD_fast};
    // The dictionary keeps a large table of its own.
    const AttachedDictionary dict(dictionary, {17, 6, 16, 1, 4, 0, ZSTD_fast});
    const GuardedBuffer data(input);
    FastState s(cp);
    attach(s, dict, data.begin(), input.size());
    BlockSequenceStore store(input.size());
    uint32_t rep[ZSTD_REP_NUM] = {1, 4, 8};
    const size_t last =
        ZSTD_compressBlock_fast_dictMatchState(&s.ms, store.get(), rep, data.begin(), input.size());
    const SequenceReplay replay =
        replaySequences(s.ms, store.store(), kFrameStartReps, data.begin(), input.size(), last);
    ASSERT_EQ(replay.error, "");
    size_t intoDictionary = 0;
    size_t at = 0;
    for (const ReplayedSequence& q : replay.sequences) {
      at += q.litLength;
      // A distance larger than the match's start reaches behind the block's first byte, into the
      // dictionary. The copy at 2000 stems from offset 1000 of the 4000 dictionary bytes, so its
      // distance is 2000 + 3000 = 5000.
      if (q.distance > at) intoDictionary += q.matchLength;
      at += q.matchLength;
    }
    if (hashLog == 6) {
      EXPECT_EQ(intoDictionary, 0u);
    } else {
      // The copy has 500 bytes; the limit of 400 leaves room for some at its edges to stay
      // literals.
      EXPECT_GT(intoDictionary, 400u);
    }
  }
}
