#include "zstd/compress/DoubleFastMatchFinder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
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
#include "zstd/zstd.h"

namespace {

// A match state of the double-fast strategy with its two tables.
struct DoubleFastState : TestMatchState {
  struct Tables {
    std::vector<uint32_t> longTable, shortTable;
    bool operator==(const Tables&) const = default;
  };

  explicit DoubleFastState(const ZSTD_compressionParameters& cParams)
      : TestMatchState(cParams),
        longTable(size_t{1} << cParams.hashLog),
        shortTable(size_t{1} << cParams.chainLog) {
    ms.hashTable = longTable.data();
    ms.chainTable = shortTable.data();
  }
  DoubleFastState(const DoubleFastState& other)
      : TestMatchState(other), longTable(other.longTable), shortTable(other.shortTable) {
    ms.hashTable = longTable.data();
    ms.chainTable = shortTable.data();
  }
  DoubleFastState& operator=(const DoubleFastState&) = delete;
  Tables tables() const { return {longTable, shortTable}; }
  void fillTables(const uint8_t* end, ZSTD_tableFillMode_e mode) {
    ZSTD_fillDoubleHashTable(&ms, end, mode);
  }
  size_t longSlot(const uint8_t* p) const { return ZSTD_hash8Ptr(p, ms.cParams.hashLog); }
  size_t shortSlot(const uint8_t* p) const {
    return ZSTD_hashPtr(p, ms.cParams.chainLog, hashedLength(ms.cParams.minMatch));
  }

  std::vector<uint32_t> longTable;
  std::vector<uint32_t> shortTable;
};

using AttachedDictionary = AttachedDictionaryOf<DoubleFastState>;
using TwoSegments = TwoSegmentsOf<DoubleFastState>;

// Every entry a block [src, src + size) of the current segment changed names
// a position of the block that hashes to it and that a hash could read.
void expectEntriesOfTheBlock(const DoubleFastState& s, const std::vector<uint32_t>& table,
                             const std::vector<uint32_t>& before, const uint8_t* src, size_t size,
                             bool isLong) {
  const uint32_t first = s.indexOf(src);
  const uint32_t lastHashable = s.indexOf(src + size) - 8;
  for (size_t slot = 0; slot < table.size(); ++slot) {
    const uint32_t e = table[slot];
    if (e == before[slot]) continue;
    ASSERT_GE(e, first) << slot;
    ASSERT_LE(e, lastHashable) << slot;
    ASSERT_EQ(isLong ? s.longSlot(s.at(e)) : s.shortSlot(s.at(e)), slot) << e;
  }
}

// What the tables must hold after a block: only its own positions, and the
// positions entered around every match (a later position may have replaced
// them): 2 before the end of a match in the long table and 1 before it in
// the short table when the match ends early enough, and the start of every
// repeat of the second offset in both.
void expectTablesAfterBlock(const DoubleFastState& s, const DoubleFastState::Tables& before,
                            const uint8_t* src, size_t size, const SequenceReplay& replay) {
  expectEntriesOfTheBlock(s, s.longTable, before.longTable, src, size, true);
  expectEntriesOfTheBlock(s, s.shortTable, before.shortTable, src, size, false);
  const uint32_t first = s.indexOf(src);
  size_t at = 0;
  for (const ReplayedSequence& q : replay.sequences) {
    const size_t start = at + q.litLength;
    at = start + q.matchLength;
    if (q.litLength == 0 && q.offsetValue == 1) {
      const uint32_t index = first + static_cast<uint32_t>(start);
      EXPECT_GE(s.longTable[s.longSlot(src + start)], index) << start;
      EXPECT_GE(s.shortTable[s.shortSlot(src + start)], index) << start;
    } else if (at + 8 <= size) {
      const uint32_t end = first + static_cast<uint32_t>(at);
      EXPECT_GE(s.longTable[s.longSlot(src + at - 2)], end - 2) << at;
      EXPECT_GE(s.shortTable[s.shortSlot(src + at - 1)], end - 1) << at;
    }
  }
}

// The parameters of every level whose row names the double-fast strategy,
// for a source of srcSize bytes and for sources in each size class.
std::vector<ZSTD_compressionParameters> doubleFastLevelParameters(size_t srcSize) {
  std::vector<ZSTD_compressionParameters> out;
  for (unsigned long long hint :
       {static_cast<unsigned long long>(srcSize), 0ull, 200000ull, 100000ull, 10000ull}) {
    for (int level = 1; level <= ZSTD_maxCLevel(); ++level) {
      const ZSTD_compressionParameters cp = ZSTD_getCParams(level, hint, 0);
      if (cp.strategy != ZSTD_dfast) continue;
      const bool seen = std::any_of(out.begin(), out.end(), [&](const auto& o) {
        return o.windowLog == cp.windowLog && o.chainLog == cp.chainLog &&
               o.hashLog == cp.hashLog && o.minMatch == cp.minMatch;
      });
      if (!seen) out.push_back(cp);
    }
  }
  return out;
}

std::string describe(const ZSTD_compressionParameters& cp) {
  return std::string("w")
      .append(std::to_string(cp.windowLog))
      .append(" c")
      .append(std::to_string(cp.chainLog))
      .append(" h")
      .append(std::to_string(cp.hashLog))
      .append(" m")
      .append(std::to_string(cp.minMatch));
}

const ZSTD_compressionParameters kLevel3Large{21, 16, 17, 1, 5, 0, ZSTD_dfast};
const ZSTD_compressionParameters kLevel3Medium{18, 16, 16, 1, 4, 0, ZSTD_dfast};

TEST(DoubleFastMatchFinderTest, AllZeroFirstBlockIsOneRepeatMatch) {
  const std::string zeros(1000, '\0');
  const GuardedBuffer input(zeros);
  DoubleFastState s(kLevel3Medium);
  s.add(input.begin(), zeros.size());
  BlockSequenceStore store(zeros.size());
  uint32_t rep[ZSTD_REP_NUM] = {1, 4, 8};
  EXPECT_EQ(ZSTD_compressBlock_doubleFast(&s.ms, store.get(), rep, input.begin(), zeros.size()),
            0u);
  // The first byte is skipped; the byte after the second repeats offset 1.
  ASSERT_EQ(store.sequenceCount(), 1u);
  const seqEntry_t& seq = store.store().firstSequence[0];
  EXPECT_EQ(seq.litLength, 2u);
  EXPECT_EQ(seq.offset, 1u);  // offset code 0: the most recent offset
  EXPECT_EQ(seq.matchLength, 998u - 3);
  // Offset 4 reaches before the window and was set aside: it comes back.
  EXPECT_EQ(rep[0], 1u);
  EXPECT_EQ(rep[1], 4u);
  EXPECT_EQ(rep[2], 8u);
  // Only the examined position (index 2) is in the tables: the match reaches
  // the block end.
  for (const std::vector<uint32_t>* table : {&s.longTable, &s.shortTable}) {
    std::vector<uint32_t> nonZero;
    for (uint32_t e : *table) {
      if (e != 0) nonZero.push_back(e);
    }
    EXPECT_EQ(nonZero, std::vector<uint32_t>{2});
  }
}

TEST(DoubleFastMatchFinderTest, BlocksTooShortToHashStoreNothing) {
  const std::string text = headerText().substr(3000, 40);
  for (size_t size = 0; size <= 10; ++size) {
    SCOPED_TRACE(size);
    // The block ends at an unreadable page: no read may pass its end.
    const GuardedBuffer input(text.substr(0, size));
    {
      // Without dictionary: 9 bytes at the window's start (its first byte is
      // skipped).
      DoubleFastState s(kLevel3Medium);
      s.add(input.begin(), size);
      BlockSequenceStore store(64);
      uint32_t rep[ZSTD_REP_NUM] = {1, 4, 8};
      EXPECT_EQ(ZSTD_compressBlock_doubleFast(&s.ms, store.get(), rep, input.begin(), size), size);
      EXPECT_EQ(store.sequenceCount(), 0u);
    }
    {
      TwoSegments seg(text, text.substr(0, size), kLevel3Medium);
      BlockSequenceStore store(64);
      uint32_t rep[ZSTD_REP_NUM] = {1, 4, 8};
      const size_t last = ZSTD_compressBlock_doubleFast_extDict(&seg.state.ms, store.get(), rep,
                                                                seg.current.begin(), size);
      if (size <= 8) {
        EXPECT_EQ(last, size);
        EXPECT_EQ(store.sequenceCount(), 0u);
      }
      const SequenceReplay replay = replaySequences(seg.state.ms, store.store(), kFrameStartReps,
                                                    seg.current.begin(), size, last);
      EXPECT_EQ(replay.error, "");
    }
    expectTinyBlockAfterADictionaryReplays<DoubleFastState>(
        ZSTD_compressBlock_doubleFast_dictMatchState, kLevel3Medium, text, input.begin(), size);
  }
}

TEST(DoubleFastMatchFinderTest, RealInputsReplayAtEveryDoubleFastLevel) {
  for (const NamedInput& input : realInputs()) {
    const std::vector<ZSTD_compressionParameters> levels =
        doubleFastLevelParameters(input.bytes.size());
    EXPECT_GE(levels.size(), 4u);
    for (const ZSTD_compressionParameters& cp : levels) {
      SCOPED_TRACE(std::string(input.name) + " " + describe(cp));
      const GuardedBuffer data(input.bytes);
      DoubleFastState s(cp);
      s.add(data.begin(), input.bytes.size());
      uint32_t finderRep[ZSTD_REP_NUM] = {1, 4, 8};
      uint32_t decoderRep[ZSTD_REP_NUM] = {1, 4, 8};
      const size_t blockSize = std::min(kBlockMax, size_t{1} << cp.windowLog);
      BlockRun run;
      compressAndReplay(s, ZSTD_selectBlockCompressor(ZSTD_dfast, ZSTD_noDict), data.begin(),
                        input.bytes.size(), blockSize, finderRep, decoderRep,
                        size_t{1} << cp.windowLog, run);
      const std::string name = input.name;
      if (name == "text") {
        // Text repeats itself: most of it is covered by matches.
        EXPECT_LT(run.literals * 3, input.bytes.size());
      }
      if (name == "runs") {
        EXPECT_LT(run.literals * 100, input.bytes.size());
        if (blockSize > 70000) {
          EXPECT_TRUE(run.longLengthKinds.count(ZSTD_llk_matchLength)) << "a match above 65538";
        }
      }
      if (name == "random") {
        EXPECT_EQ(run.sequences, 0u);
      }
    }
  }
}

TEST(DoubleFastMatchFinderTest, EveryHashedLengthReplays) {
  const std::string& text = headerCorpus();
  const GuardedBuffer data(text);
  for (unsigned minMatch : {3u, 4u, 5u, 6u, 7u}) {
    SCOPED_TRACE(minMatch);
    DoubleFastState s({18, 13, 14, 1, minMatch, 0, ZSTD_dfast});
    s.add(data.begin(), text.size());
    uint32_t finderRep[ZSTD_REP_NUM] = {1, 4, 8};
    uint32_t decoderRep[ZSTD_REP_NUM] = {1, 4, 8};
    BlockRun run;
    compressAndReplay(s, ZSTD_compressBlock_doubleFast, data.begin(), text.size(), kBlockMax,
                      finderRep, decoderRep, size_t{1} << 18, run);
    EXPECT_GT(run.sequences, 0u);
  }
}

TEST(DoubleFastMatchFinderTest, MinMatchThreeIsSearchedAsFour) {
  const std::string text = headerCorpus().substr(0, 200000);
  std::vector<std::vector<uint32_t>> results;
  for (unsigned minMatch : {3u, 4u}) {
    DoubleFastState s({18, 14, 15, 1, minMatch, 0, ZSTD_dfast});
    s.add(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    BlockSequenceStore store(kBlockMax, 4);
    uint32_t rep[ZSTD_REP_NUM] = {1, 4, 8};
    ZSTD_compressBlock_doubleFast(&s.ms, store.get(), rep, text.data(), kBlockMax);
    std::vector<uint32_t> r(s.longTable);
    r.insert(r.end(), s.shortTable.begin(), s.shortTable.end());
    for (const seqEntry_t* q = store.store().firstSequence; q != store.store().nextSequence; ++q) {
      r.insert(r.end(), {q->offset, q->litLength, q->matchLength});
    }
    results.push_back(r);
  }
  EXPECT_EQ(results[0], results[1]);
}

// The tables after entering `positions` in order into empty ones.
std::pair<std::vector<uint32_t>, std::vector<uint32_t>> tablesOf(
    const DoubleFastState& s, const std::vector<const uint8_t*>& positions) {
  std::vector<uint32_t> longTable(s.longTable.size());
  std::vector<uint32_t> shortTable(s.shortTable.size());
  for (const uint8_t* p : positions) {
    longTable[s.longSlot(p)] = s.indexOf(p);
    shortTable[s.shortSlot(p)] = s.indexOf(p);
  }
  return {longTable, shortTable};
}

// Every position the search examines when nothing matches: one, then one
// more per 256 bytes since the block's first byte.
std::vector<const uint8_t*> probedPositions(const uint8_t* src, size_t size, size_t first) {
  std::vector<const uint8_t*> out;
  for (size_t p = first; p < size - 8; p += (p >> 8) + 1) out.push_back(src + p);
  return out;
}

TEST(DoubleFastMatchFinderTest, WithoutMatchesBothTablesHoldEveryProbedPosition) {
  // Random bytes match nowhere; the stride is independent of targetLength.
  const std::string bytes = randomBytes(20000, 7);
  const GuardedBuffer input(bytes);
  for (ZSTD_compressionParameters cp : {kLevel3Large, kLevel3Medium}) {
    cp.targetLength = 999;
    SCOPED_TRACE(describe(cp));
    {
      DoubleFastState s(cp);
      s.add(input.begin(), bytes.size());
      BlockSequenceStore store(bytes.size());
      uint32_t rep[ZSTD_REP_NUM] = {1, 4, 8};
      EXPECT_EQ(ZSTD_compressBlock_doubleFast(&s.ms, store.get(), rep, input.begin(), bytes.size()),
                bytes.size());
      // The window's first byte is skipped.
      const auto expected = tablesOf(s, probedPositions(input.begin(), bytes.size(), 1));
      EXPECT_EQ(s.longTable, expected.first);
      EXPECT_EQ(s.shortTable, expected.second);
    }
    {
      TwoSegments seg(randomBytes(4000, 8), bytes, cp);
      DoubleFastState& s = seg.state;
      std::fill(s.longTable.begin(), s.longTable.end(), 0);
      std::fill(s.shortTable.begin(), s.shortTable.end(), 0);
      BlockSequenceStore store(bytes.size());
      uint32_t rep[ZSTD_REP_NUM] = {1, 4, 8};
      EXPECT_EQ(ZSTD_compressBlock_doubleFast_extDict(&s.ms, store.get(), rep, seg.current.begin(),
                                                      bytes.size()),
                bytes.size());
      const auto expected = tablesOf(s, probedPositions(seg.current.begin(), bytes.size(), 0));
      EXPECT_EQ(s.longTable, expected.first);
      EXPECT_EQ(s.shortTable, expected.second);
    }
    {
      const AttachedDictionary dict(randomBytes(4000, 9), cp);
      DoubleFastState s(cp);
      attach(s, dict, input.begin(), bytes.size());
      BlockSequenceStore store(bytes.size());
      uint32_t rep[ZSTD_REP_NUM] = {1, 4, 8};
      EXPECT_EQ(ZSTD_compressBlock_doubleFast_dictMatchState(&s.ms, store.get(), rep, input.begin(),
                                                             bytes.size()),
                bytes.size());
      const auto expected = tablesOf(s, probedPositions(input.begin(), bytes.size(), 0));
      EXPECT_EQ(s.longTable, expected.first);
      EXPECT_EQ(s.shortTable, expected.second);
    }
  }
}

// Random bytes with a 40-byte word w placed at given offsets (a prefix of it
// where a length is given), for tables prepared by hand.
struct Placed {
  size_t at;
  size_t from;
  size_t length;
};
std::string withWord(const std::string& w, size_t size, const std::vector<Placed>& places) {
  std::string s = randomBytes(size, 60);
  for (const Placed& p : places) s.replace(p.at, p.length, w.substr(p.from, p.length));
  return s;
}

TEST(DoubleFastMatchFinderTest, LongCandidateIsTakenEvenWhenTheShortOneIsLonger) {
  // The short table names all 40 bytes of w at 100, the long table only its
  // first 8 at 200; the block starts with w at 300.
  const std::string w = randomBytes(40, 61);
  const std::string bytes = withWord(w, 540, {{100, 0, 40}, {200, 0, 8}, {300, 0, 40}});
  ASSERT_NE(bytes[208], w[8]);
  ASSERT_NE(bytes[140], bytes[340]);
  const GuardedBuffer input(bytes);
  for (bool withLongEntry : {true, false}) {
    SCOPED_TRACE(withLongEntry);
    DoubleFastState s(kLevel3Medium);
    s.add(input.begin(), bytes.size());
    const uint8_t* const src = input.begin() + 300;
    if (withLongEntry) s.longTable[s.longSlot(src)] = s.indexOf(input.begin() + 200);
    s.shortTable[s.shortSlot(src)] = s.indexOf(input.begin() + 100);
    BlockSequenceStore store(240);
    uint32_t rep[ZSTD_REP_NUM] = {1, 4, 8};
    const size_t last = ZSTD_compressBlock_doubleFast(&s.ms, store.get(), rep, src, 240);
    const SequenceReplay replay =
        replaySequences(s.ms, store.store(), kFrameStartReps, src, 240, last);
    ASSERT_EQ(replay.error, "");
    ASSERT_GE(replay.sequences.size(), 1u);
    EXPECT_EQ(replay.sequences[0].litLength, 0u);
    EXPECT_EQ(replay.sequences[0].distance, withLongEntry ? 100u : 200u);
    EXPECT_EQ(replay.sequences[0].matchLength, withLongEntry ? 8u : 40u);
  }
}

TEST(DoubleFastMatchFinderTest, ShortHitDefersToALongMatchOneByteFurther) {
  // At 100 only w's first 4 bytes; at 200 w from its second byte; the block
  // starts with w at 300.
  const std::string w = randomBytes(40, 62);
  const std::string bytes = withWord(w, 540, {{100, 0, 4}, {201, 1, 39}, {300, 0, 40}});
  ASSERT_NE(bytes[104], w[4]);
  ASSERT_NE(bytes[200], w[0]);
  ASSERT_NE(bytes[240], bytes[340]);
  const GuardedBuffer input(bytes);
  DoubleFastState s(kLevel3Medium);
  s.add(input.begin(), bytes.size());
  const uint8_t* const src = input.begin() + 300;
  s.shortTable[s.shortSlot(src)] = s.indexOf(input.begin() + 100);
  s.longTable[s.longSlot(src + 1)] = s.indexOf(input.begin() + 201);
  BlockSequenceStore store(240);
  uint32_t rep[ZSTD_REP_NUM] = {1, 4, 8};
  const size_t last = ZSTD_compressBlock_doubleFast(&s.ms, store.get(), rep, src, 240);
  const SequenceReplay replay =
      replaySequences(s.ms, store.store(), kFrameStartReps, src, 240, last);
  ASSERT_EQ(replay.error, "");
  ASSERT_GE(replay.sequences.size(), 1u);
  EXPECT_EQ(replay.sequences[0].litLength, 1u);
  EXPECT_EQ(replay.sequences[0].distance, 100u);
  EXPECT_EQ(replay.sequences[0].matchLength, 39u);
  EXPECT_EQ(s.longTable[s.longSlot(src + 1)], s.indexOf(src + 1));
}

TEST(DoubleFastMatchFinderTest, OffsetsReachingBeforeTheWindowComeBackAsTheDecoderHoldsThem) {
  expectOffsetsBeforeTheWindowComeBack<DoubleFastState>(ZSTD_compressBlock_doubleFast,
                                                        kLevel3Medium);
}

TEST(DoubleFastMatchFinderTest, ExtDictReplaysOverTwoSegments) {
  for (const TwoSegmentCase& c : twoSegmentCases()) {
    for (const ZSTD_compressionParameters& level : doubleFastLevelParameters(c.second.size())) {
      SCOPED_TRACE(std::string(c.name) + " " + describe(level));
      ZSTD_compressionParameters cp = level;
      cp.windowLog = c.windowLog;
      TwoSegments seg(c.first, c.second, cp);
      ASSERT_EQ(ZSTD_matchState_dictMode(&seg.state.ms), ZSTD_extDict);
      uint32_t finderRep[ZSTD_REP_NUM] = {1, 4, 8};
      uint32_t decoderRep[ZSTD_REP_NUM] = {1, 4, 8};
      BlockRun run;
      compressAndReplay(seg.state, ZSTD_selectBlockCompressor(ZSTD_dfast, ZSTD_extDict),
                        seg.current.begin(), c.second.size(), kBlockMax, finderRep, decoderRep,
                        size_t{1} << c.windowLog, run);
    }
  }
}

TEST(DoubleFastMatchFinderTest, ExtDictMatchRunsFromTheOlderSegmentIntoTheCurrentOne) {
  expectMatchRunsFromTheOlderSegmentIntoTheCurrentOne<DoubleFastState>(
      ZSTD_compressBlock_doubleFast_extDict, kLevel3Medium);
}

TEST(DoubleFastMatchFinderTest, ExtDictWithTheOlderSegmentOutOfTheWindowIsTheNoDictFinder) {
  ZSTD_compressionParameters cp = kLevel3Large;
  cp.windowLog = 10;
  expectOlderSegmentOutOfTheWindowIsTheNoDictFinder<DoubleFastState>(
      ZSTD_compressBlock_doubleFast_extDict, ZSTD_compressBlock_doubleFast, cp);
}

TEST(DoubleFastMatchFinderTest, DictMatchStateReplaysOverDictionaryAndPrefix) {
  for (const DictionaryCase& c : dictionaryCases()) {
    for (const ZSTD_compressionParameters& cp : doubleFastLevelParameters(c.input.size())) {
      SCOPED_TRACE(std::string(c.name) + " " + describe(cp));
      // The dictionary stays attached while the input fits in the window.
      expectReplaysOverDictionaryAndPrefix<DoubleFastState>(
          ZSTD_selectBlockCompressor(ZSTD_dfast, ZSTD_dictMatchState), cp, c.dictionary,
          c.input.substr(0, size_t{1} << cp.windowLog));
    }
  }
}

TEST(DoubleFastMatchFinderTest, DictMatchStateFindsMatchesInTheDictionary) {
  expectMatchesFoundInTheDictionary<DoubleFastState>(ZSTD_compressBlock_doubleFast_dictMatchState,
                                                     kLevel3Medium);
}

TEST(DoubleFastMatchFinderTest, DictMatchStateFailingLongCandidateDoesNotProbeTheDictionary) {
  // The block copies the dictionary from byte 1000, after a prefix of 500
  // other bytes. The dictionary's long table names that byte and its short
  // table has nothing for it. When the block's own long table names a
  // prefix position there instead, whose bytes differ, the dictionary's long
  // table is not probed at the block's first byte and the search goes on at
  // the second one.
  const std::string dictionary = randomBytes(4000, 50);
  const std::string bytes =
      randomBytes(500, 51) + dictionary.substr(1000, 100) + randomBytes(200, 52);
  AttachedDictionary dict(dictionary, kLevel3Medium);
  DoubleFastState& d = dict.state;
  const uint8_t* const copied = dict.bytes.begin() + 1000;
  d.longTable[d.longSlot(copied)] = d.indexOf(copied);
  d.shortTable[d.shortSlot(copied)] = 0;
  const GuardedBuffer input(bytes);
  const uint8_t* const src = input.begin() + 500;
  for (bool ownCandidate : {false, true}) {
    SCOPED_TRACE(ownCandidate);
    DoubleFastState s(kLevel3Medium);
    attach(s, dict, input.begin(), bytes.size());
    if (ownCandidate) s.longTable[s.longSlot(src)] = s.indexOf(input.begin() + 10);
    BlockSequenceStore store(300);
    uint32_t rep[ZSTD_REP_NUM] = {1, 4, 8};
    const size_t last =
        ZSTD_compressBlock_doubleFast_dictMatchState(&s.ms, store.get(), rep, src, 300);
    const SequenceReplay replay =
        replaySequences(s.ms, store.store(), kFrameStartReps, src, 300, last);
    ASSERT_EQ(replay.error, "");
    ASSERT_GE(replay.sequences.size(), 1u);
    // Either way the copy is found, extended back to the block's first byte.
    EXPECT_EQ(replay.sequences[0].litLength, 0u);
    EXPECT_EQ(replay.sequences[0].distance, 500u + 4000 - 1000);
    EXPECT_EQ(replay.sequences[0].matchLength, 100u);
    // The second byte was examined only when the first found nothing.
    EXPECT_EQ(s.shortTable[s.shortSlot(src + 1)] == s.indexOf(src + 1), ownCandidate);
  }
}

TEST(DoubleFastMatchFinderTest, DictMatchStateNeverTriesTheThreeIndicesBelowThePrefix) {
  expectNoRepeatTriedAcrossThePrefixStart<DoubleFastState>(
      ZSTD_compressBlock_doubleFast_dictMatchState, kLevel3Medium);
}

struct Coverage {
  size_t matched = 0;  // bytes covered by matches
  size_t sequences = 0;
};

// What `input` gives when compressed from the window's start in blocks with
// the block compressor of cp's strategy.
Coverage coverageOf(const std::string& input, const ZSTD_compressionParameters& cp) {
  const GuardedBuffer data(input);
  DoubleFastState s(cp);
  s.add(data.begin(), input.size());
  uint32_t finderRep[ZSTD_REP_NUM] = {1, 4, 8};
  uint32_t decoderRep[ZSTD_REP_NUM] = {1, 4, 8};
  const size_t blockSize = std::min(kBlockMax, size_t{1} << cp.windowLog);
  BlockSequenceStore store(blockSize, cp.minMatch);
  const ZSTD_blockCompressor compressor = ZSTD_selectBlockCompressor(cp.strategy, ZSTD_noDict);
  Coverage c;
  size_t literals = 0;
  for (size_t done = 0; done < input.size();) {
    const size_t n = std::min(blockSize, input.size() - done);
    ZSTD_resetSeqStore(store.get());
    const size_t last = compressor(&s.ms, store.get(), finderRep, data.begin() + done, n);
    const SequenceReplay replay =
        replaySequences(s.ms, store.store(), decoderRep, data.begin() + done, n, last);
    EXPECT_EQ(replay.error, "");
    std::copy(replay.rep, replay.rep + ZSTD_REP_NUM, decoderRep);
    literals += static_cast<size_t>(store.store().nextLiteral - store.store().literalsStart) + last;
    c.sequences += store.sequenceCount();
    done += n;
  }
  c.matched = input.size() - literals;
  return c;
}

std::string describe(const Coverage& c) {
  return std::to_string(c.matched) + " matched in " + std::to_string(c.sequences) + " sequences";
}

TEST(DoubleFastMatchFinderTest, FindsLongerMatchesThanTheFastFinder) {
  for (const NamedInput& input : realInputs()) {
    if (input.bytes.size() < 100000) continue;
    const std::string name = input.name;
    // The same parameters with either finder.
    for (const ZSTD_compressionParameters& cp : doubleFastLevelParameters(input.bytes.size())) {
      SCOPED_TRACE(name + " " + describe(cp));
      ZSTD_compressionParameters asFast = cp;
      asFast.strategy = ZSTD_fast;
      const Coverage fast = coverageOf(input.bytes, asFast);
      const Coverage doubleFast = coverageOf(input.bytes, cp);
      RecordProperty(name + " " + describe(cp), std::to_string(input.bytes.size()) +
                                                    " bytes; fast " + describe(fast) +
                                                    "; double-fast " + describe(doubleFast));
      if (name == "text" || name == "binary") {
        // As many bytes covered, give or take 0.2%, by fewer, longer matches.
        EXPECT_GE(doubleFast.matched * 1000, fast.matched * 998);
        EXPECT_LT(doubleFast.sequences, fast.sequences);
      }
    }
    // The levels as a caller gets them: 1 (fast) against 3 and 4.
    const size_t size = input.bytes.size();
    const Coverage level1 = coverageOf(input.bytes, ZSTD_getCParams(1, size, 0));
    for (int level : {3, 4}) {
      const ZSTD_compressionParameters cp = ZSTD_getCParams(level, size, 0);
      if (cp.strategy != ZSTD_dfast) continue;
      SCOPED_TRACE(name + " level " + std::to_string(level));
      const Coverage c = coverageOf(input.bytes, cp);
      RecordProperty(
          name + " level 1 against " + std::to_string(level),
          "level 1 " + describe(level1) + "; level " + std::to_string(level) + " " + describe(c));
      if (name == "text" || name == "binary") {
        EXPECT_GT(c.matched, level1.matched);
      }
    }
  }
}

}  // namespace
