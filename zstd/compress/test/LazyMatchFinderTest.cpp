#include "zstd/compress/LazyMatchFinder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "zstd/compress/BlockCompressorSelector.h"
#include "zstd/compress/CompressionParameters.h"
#include "zstd/compress/DoubleFastMatchFinder.h"
#include "zstd/compress/test/BlockBodyFrame.h"
#include "zstd/compress/test/GuardedBuffer.h"
#include "zstd/compress/test/MachineFiles.h"
#include "zstd/compress/test/MatchFinderChecks.h"
#include "zstd/compress/test/MatchFinderTestHarness.h"
#include "zstd/compress/test/SequenceReplay.h"
#include "zstd/zstd.h"

namespace {

// A match state of a hash-chain strategy with its two tables. Its tables are
// not checked per block: HashChainSearchTest and BinaryTreeSearchTest check
// what the searches leave in them.
struct LazyState : TestMatchState {
  explicit LazyState(const ZSTD_compressionParameters& cParams)
      : TestMatchState(cParams),
        hashTable(size_t{1} << cParams.hashLog),
        chainTable(size_t{1} << cParams.chainLog) {
    ms.hashTable = hashTable.data();
    ms.chainTable = chainTable.data();
  }
  LazyState(const LazyState&) = delete;
  LazyState& operator=(const LazyState&) = delete;

  // A dictionary's tables, filled as its content is loaded (the mode is the
  // fast finders').
  void fillTables(const uint8_t* end, ZSTD_tableFillMode_e) { enterLoadedContent(*this, end); }

  std::vector<uint32_t> hashTable;
  std::vector<uint32_t> chainTable;
};

bool isLazyStrategy(ZSTD_strategy s) { return s >= ZSTD_greedy && s <= ZSTD_btlazy2; }

const ZSTD_strategy kLazyStrategies[] = {ZSTD_greedy, ZSTD_lazy, ZSTD_lazy2, ZSTD_btlazy2};

// The parameters of levels 5 to 15 whose row names a lazy strategy,
// for a source of srcSize bytes and for sources in each size class.
std::vector<ZSTD_compressionParameters> lazyLevelParameters(size_t srcSize) {
  std::vector<ZSTD_compressionParameters> out;
  for (unsigned long long hint :
       {static_cast<unsigned long long>(srcSize), 0ull, 200000ull, 100000ull, 10000ull}) {
    for (int level = 5; level <= 15; ++level) {
      const ZSTD_compressionParameters cp = ZSTD_getCParams(level, hint, 0);
      if (!isLazyStrategy(cp.strategy)) continue;
      const bool seen = std::any_of(out.begin(), out.end(), [&](const auto& o) {
        return o.windowLog == cp.windowLog && o.chainLog == cp.chainLog &&
               o.hashLog == cp.hashLog && o.searchLog == cp.searchLog &&
               o.minMatch == cp.minMatch && o.strategy == cp.strategy;
      });
      if (!seen) out.push_back(cp);
    }
  }
  return out;
}

std::string describe(const ZSTD_compressionParameters& cp) {
  return "strategy " + std::to_string(cp.strategy) + " w" + std::to_string(cp.windowLog) + " c" +
         std::to_string(cp.chainLog) + " h" + std::to_string(cp.hashLog) + " s" +
         std::to_string(cp.searchLog) + " m" + std::to_string(cp.minMatch);
}

TEST(LazyMatchFinderTest, RealInputsReplayAtEveryLazyLevel) {
  for (const NamedInput& input : realInputs()) {
    const std::vector<ZSTD_compressionParameters> levels = lazyLevelParameters(input.bytes.size());
    EXPECT_GE(levels.size(), 6u);
    for (const ZSTD_compressionParameters& cp : levels) {
      SCOPED_TRACE(std::string(input.name) + " " + describe(cp));
      const BlockRun run = compressInput<LazyState>(
          input.bytes, cp, ZSTD_selectBlockCompressor(cp.strategy, ZSTD_noDict));
      if (HasFatalFailure()) return;
      const std::string name = input.name;
      if (name == "text") {
        EXPECT_GT(run.covered * 3, input.bytes.size() * 2);
      } else if (name == "runs") {
        EXPECT_GT(run.covered, input.bytes.size() - input.bytes.size() / 100);
      } else if (name == "random") {
        EXPECT_EQ(run.sequences, 0u);
      }
    }
  }
}

TEST(LazyMatchFinderTest, EveryHashedLengthReplays) {
  const std::string text = headerCorpus().substr(0, 300000);
  for (ZSTD_strategy strategy : kLazyStrategies) {
    for (unsigned minMatch : {3u, 4u, 5u, 6u, 7u}) {
      SCOPED_TRACE(std::to_string(strategy) + " m" + std::to_string(minMatch));
      const BlockRun run =
          compressInput<LazyState>(text, {18, 13, 14, 3, minMatch, 0, strategy},
                                   ZSTD_selectBlockCompressor(strategy, ZSTD_noDict));
      EXPECT_GT(run.sequences, 1000u);
    }
  }
}

TEST(LazyMatchFinderTest, SameBytesAcrossRunsAndThreads) {
  const std::string& text = headerCorpus();
  const ZSTD_compressionParameters cp = ZSTD_getCParams(9, text.size(), 0);
  for (ZSTD_strategy strategy : kLazyStrategies) {
    ZSTD_compressionParameters p = cp;
    p.strategy = strategy;
    const ZSTD_blockCompressor c = ZSTD_selectBlockCompressor(strategy, ZSTD_noDict);
    const std::vector<uint8_t> first = compressInput<LazyState>(text, p, c).bytes;
    std::vector<uint8_t> others[2];
    std::thread a([&] { others[0] = compressInput<LazyState>(text, p, c).bytes; });
    std::thread b([&] { others[1] = compressInput<LazyState>(text, p, c).bytes; });
    a.join();
    b.join();
    EXPECT_EQ(first, others[0]) << strategy;
    EXPECT_EQ(first, others[1]) << strategy;
  }
}

TEST(LazyMatchFinderTest, BlocksTooShortToSearchStoreNothing) {
  const std::string text = headerText().substr(3000, 40);
  for (ZSTD_strategy strategy : kLazyStrategies) {
    for (size_t size = 0; size <= 10; ++size) {
      SCOPED_TRACE(std::to_string(strategy) + " size " + std::to_string(size));
      // The block ends at an unreadable page: no read may pass its end.
      const GuardedBuffer input(text.substr(0, size));
      LazyState s({18, 12, 12, 3, 4, 0, strategy});
      s.add(input.begin(), size);
      BlockSequenceStore store(64);
      uint32_t rep[ZSTD_REP_NUM] = {1, 4, 8};
      const size_t last = ZSTD_selectBlockCompressor(strategy, ZSTD_noDict)(&s.ms, store.get(), rep,
                                                                            input.begin(), size);
      EXPECT_EQ(last, size);
      EXPECT_EQ(store.sequenceCount(), 0u);
    }
  }
}

TEST(LazyMatchFinderTest, AllZeroFirstBlockIsOneRepeatMatch) {
  const std::string zeros(1000, '\0');
  const GuardedBuffer input(zeros);
  for (ZSTD_strategy strategy : kLazyStrategies) {
    SCOPED_TRACE(strategy);
    LazyState s({18, 12, 12, 3, 4, 0, strategy});
    s.add(input.begin(), zeros.size());
    BlockSequenceStore store(zeros.size());
    uint32_t rep[ZSTD_REP_NUM] = {1, 4, 8};
    EXPECT_EQ(ZSTD_selectBlockCompressor(strategy, ZSTD_noDict)(&s.ms, store.get(), rep,
                                                                input.begin(), zeros.size()),
              0u);
    // The first byte is never searched; the one after the second repeats
    // offset 1 up to the end.
    ASSERT_EQ(store.sequenceCount(), 1u);
    const seqEntry_t& seq = store.store().firstSequence[0];
    EXPECT_EQ(seq.litLength, 2u);
    EXPECT_EQ(seq.offset, 1u);
    EXPECT_EQ(seq.matchLength, 998u - 3);
    // Offset 4 reaches before the window and was set aside: it comes back.
    EXPECT_EQ(rep[0], 1u);
    EXPECT_EQ(rep[1], 4u);
    EXPECT_EQ(rep[2], 8u);
  }
}

TEST(LazyMatchFinderTest, SetAsideOffsetsComeBackAsTheDecoderHoldsThem) {
  // A first block: every offset above 1 reaches before the window.
  const std::string noise = randomBytes(200, 3);
  const std::string text = headerText().substr(8000, 3000);
  struct Case {
    const char* name;
    std::string block;
    uint32_t rep[ZSTD_REP_NUM];
  };
  const std::vector<Case> cases = {
      // Nothing stored, both set aside: both come back unchanged.
      {"noise, both far", noise, {300, 500, 8}},
      // Nothing stored, only the second set aside.
      {"noise, second far", noise, {1, 500, 8}},
      // New matches push the set-aside first offset to second place, then out.
      {"text, both far", text, {300, 500, 8}},
      {"text, first far", text, {300, 1, 8}},
  };
  for (const Case& c : cases) {
    for (ZSTD_strategy strategy : kLazyStrategies) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(strategy));
      const GuardedBuffer input(c.block);
      LazyState s({18, 12, 12, 3, 4, 0, strategy});
      s.add(input.begin(), c.block.size());
      BlockSequenceStore store(c.block.size());
      uint32_t rep[ZSTD_REP_NUM] = {c.rep[0], c.rep[1], c.rep[2]};
      const size_t last = ZSTD_selectBlockCompressor(strategy, ZSTD_noDict)(
          &s.ms, store.get(), rep, input.begin(), c.block.size());
      const SequenceReplay replay =
          replaySequences(s.ms, store.store(), c.rep, input.begin(), c.block.size(), last);
      ASSERT_EQ(replay.error, "");
      EXPECT_EQ(rep[0], replay.rep[0]);
      EXPECT_EQ(rep[1], replay.rep[1]);
      EXPECT_EQ(rep[2], c.rep[2]);
      if (c.block == noise) {
        EXPECT_EQ(store.sequenceCount(), 0u);
      } else {
        EXPECT_GT(store.sequenceCount(), 10u);
      }
    }
  }
  // With exactly one new match, the set-aside first offset is second.
  const std::string one = "0123456789abcdefghij" + std::string("_0123456789abcdefghij");
  const GuardedBuffer input(one);
  LazyState s({18, 12, 12, 3, 4, 0, ZSTD_lazy2});
  s.add(input.begin(), one.size());
  BlockSequenceStore store(one.size());
  uint32_t rep[ZSTD_REP_NUM] = {300, 500, 8};
  const size_t last = ZSTD_compressBlock_lazy2(&s.ms, store.get(), rep, input.begin(), one.size());
  EXPECT_EQ(last, 0u);
  ASSERT_EQ(store.sequenceCount(), 1u);
  EXPECT_EQ(rep[0], 21u);
  EXPECT_EQ(rep[1], 300u);
}

TEST(LazyMatchFinderTest, GreedyStoresTheRepeatAheadWithoutSearching) {
  // At the block's first byte a 40-byte phrase of the prefix starts again;
  // one byte ahead, 4 bytes repeat the most recent offset. Greedy stores the
  // short repeat without searching; the lazy parsers search and keep the
  // long new match.
  const std::string t = headerText().substr(20000, 600);
  const std::string prefix = t + "@" + t.substr(101, 4) + "#" + "....";
  const std::string block = t.substr(100, 40) + "~~~~~~~~~~~~~~";
  ASSERT_NE(t[105], '#');
  const std::string all = prefix + block;
  const GuardedBuffer data(all);
  const size_t blockStart = prefix.size();
  const uint32_t repeatDistance = static_cast<uint32_t>(blockStart + 1 - (t.size() + 1));
  for (ZSTD_strategy strategy : kLazyStrategies) {
    SCOPED_TRACE(strategy);
    LazyState s({18, 12, 12, 3, 4, 0, strategy});
    s.add(data.begin(), all.size());
    uint32_t rep[ZSTD_REP_NUM] = {repeatDistance, 4, 8};
    const uint32_t decoderRep[ZSTD_REP_NUM] = {repeatDistance, 4, 8};
    BlockSequenceStore store(block.size());
    const uint8_t* const src = data.begin() + blockStart;
    const size_t last = ZSTD_selectBlockCompressor(strategy, ZSTD_noDict)(&s.ms, store.get(), rep,
                                                                          src, block.size());
    const SequenceReplay replay =
        replaySequences(s.ms, store.store(), decoderRep, src, block.size(), last);
    ASSERT_EQ(replay.error, "");
    ASSERT_GE(replay.sequences.size(), 1u);
    const ReplayedSequence& first = replay.sequences[0];
    if (strategy == ZSTD_greedy) {
      EXPECT_EQ(first.litLength, 1u);
      EXPECT_EQ(first.offsetValue, 1u);
      EXPECT_EQ(first.matchLength, 4u);
    } else {
      EXPECT_EQ(first.litLength, 0u);
      EXPECT_EQ(first.distance, blockStart - 100);
      EXPECT_GE(first.matchLength, 40u);
    }
  }
}

TEST(LazyMatchFinderTest, DeeperLookAheadCoversMoreOrCutsSequences) {
  const std::string& text = headerCorpus();
  // One parameter set for the lazy parsers (level 8's), and the
  // double-fast one at its own level 4.
  ZSTD_compressionParameters cp = ZSTD_getCParams(8, text.size(), 0);
  struct Row {
    const char* name;
    BlockRun run;
  };
  std::vector<Row> rows;
  {
    const ZSTD_compressionParameters df = ZSTD_getCParams(4, text.size(), 0);
    ASSERT_EQ(df.strategy, ZSTD_dfast);
    // The double-fast tables: hashLog bits long, chainLog bits short.
    LazyState s(df);
    const GuardedBuffer data(text);
    s.add(data.begin(), text.size());
    uint32_t finderRep[ZSTD_REP_NUM] = {1, 4, 8};
    uint32_t decoderRep[ZSTD_REP_NUM] = {1, 4, 8};
    BlockRun run;
    compressAndReplay(s, ZSTD_compressBlock_doubleFast, data.begin(), text.size(), kBlockMax,
                      finderRep, decoderRep, uint64_t{1} << df.windowLog, run);
    rows.push_back({"double-fast", run});
  }
  const char* const names[] = {"greedy", "lazy", "lazy2", "btlazy2"};
  for (ZSTD_strategy strategy : kLazyStrategies) {
    cp.strategy = strategy;
    rows.push_back(
        {names[strategy - ZSTD_greedy],
         compressInput<LazyState>(text, cp, ZSTD_selectBlockCompressor(strategy, ZSTD_noDict))});
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    RecordProperty(std::string(rows[i].name) + "_covered", std::to_string(rows[i].run.covered));
    RecordProperty(std::string(rows[i].name) + "_sequences", std::to_string(rows[i].run.sequences));
    // btlazy2 searches otherwise: only its replay is checked.
    if (i == 0 || std::string(rows[i].name) == "btlazy2") continue;
    EXPECT_TRUE(rows[i].run.covered >= rows[i - 1].run.covered ||
                rows[i].run.sequences <= rows[i - 1].run.sequences)
        << rows[i].name << " against " << rows[i - 1].name;
  }
}

// Two inputs that do not follow each other in memory, each ending at an
// unreadable page: the first is compressed as a frame's start, then becomes
// the window's older segment while the second is compressed.
struct TwoSegments {
  TwoSegments(const std::string& first, const std::string& second,
              const ZSTD_compressionParameters& cp)
      : older(first), current(second), currentSize(second.size()), state(cp) {
    state.add(older.begin(), first.size());
    if (!first.empty()) {
      compressAndReplay(state, ZSTD_selectBlockCompressor(cp.strategy, ZSTD_noDict), older.begin(),
                        first.size(), blockSize(), finderRep, decoderRep, maxDistance(), olderRun);
    }
    state.add(current.begin(), second.size());
  }
  size_t blockSize() const { return std::min(kBlockMax, size_t{1} << state.ms.cParams.windowLog); }
  uint64_t maxDistance() const { return uint64_t{1} << state.ms.cParams.windowLog; }
  // Compresses the second input with the older segment in the window.
  BlockRun compressCurrent() {
    BlockRun run;
    EXPECT_EQ(ZSTD_matchState_dictMode(&state.ms), ZSTD_extDict);
    compressAndReplay(state, ZSTD_selectBlockCompressor(state.ms.cParams.strategy, ZSTD_extDict),
                      current.begin(), currentSize, blockSize(), finderRep, decoderRep,
                      maxDistance(), run);
    return run;
  }

  GuardedBuffer older, current;
  size_t currentSize;
  LazyState state;
  uint32_t finderRep[ZSTD_REP_NUM] = {1, 4, 8};
  uint32_t decoderRep[ZSTD_REP_NUM] = {1, 4, 8};
  BlockRun olderRun;
};

TEST(LazyMatchFinderTest, OlderSegmentReplaysAtEveryLazyLevel) {
  const std::string& text = headerCorpus();
  const std::string binary = sharedLibraryBytes().substr(0, 600000);
  struct Split {
    const char* name;
    std::string first, second;
  };
  const std::vector<Split> splits = {
      {"text", text.substr(0, 200000), text.substr(200000, 200000)},
      {"binary", binary.substr(0, 300000), binary.substr(300000)},
      {"runs", longRuns().substr(0, 100000), longRuns().substr(100000)},
      {"random after text", text.substr(0, 50000), randomBytes(100000, 9)},
  };
  for (const Split& split : splits) {
    for (const ZSTD_compressionParameters& cp : lazyLevelParameters(split.second.size())) {
      SCOPED_TRACE(std::string(split.name) + " " + describe(cp));
      TwoSegments seg(split.first, split.second, cp);
      const BlockRun run = seg.compressCurrent();
      if (HasFatalFailure()) return;
      if (std::string(split.name) == "text") {
        // Much of the second half repeats the first (the headers share
        // their boilerplate) or itself.
        EXPECT_GT(run.covered * 2, split.second.size());
      }
    }
  }
}

TEST(LazyMatchFinderTest, MatchesReachIntoTheOlderSegment) {
  // The second input repeats the first's tail, then, after noise, a part of
  // the first from further back.
  const std::string first = headerText().substr(30000, 5000);
  const std::string second = first.substr(4000) + randomBytes(64, 4) + first.substr(1000, 3000);
  for (ZSTD_strategy strategy : kLazyStrategies) {
    SCOPED_TRACE(strategy);
    TwoSegments seg(first, second, {18, 12, 12, 3, 4, 0, strategy});
    BlockSequenceStore store(second.size());
    ZSTD_resetSeqStore(store.get());
    const uint32_t decoderRep[ZSTD_REP_NUM] = {seg.decoderRep[0], seg.decoderRep[1],
                                               seg.decoderRep[2]};
    const size_t last = ZSTD_selectBlockCompressor(strategy, ZSTD_extDict)(
        &seg.state.ms, store.get(), seg.finderRep, seg.current.begin(), second.size());
    const SequenceReplay replay = replaySequences(seg.state.ms, store.store(), decoderRep,
                                                  seg.current.begin(), second.size(), last);
    ASSERT_EQ(replay.error, "");
    ASSERT_EQ(std::string(replay.output.begin(), replay.output.end()), second);
    // The first match covers the repeated tail (the first byte is never
    // searched but is caught up) at the distance of the older segment.
    ASSERT_GE(replay.sequences.size(), 2u);
    EXPECT_LE(replay.sequences[0].litLength, 1u);
    EXPECT_EQ(replay.sequences[0].distance, 1000u);
    EXPECT_GE(replay.sequences[0].litLength + replay.sequences[0].matchLength, 1000u);
    size_t at = 0;
    bool intoOlder = false;
    for (const ReplayedSequence& q : replay.sequences) {
      at += q.litLength;
      if (q.distance > at) intoOlder = true;
      at += q.matchLength;
    }
    EXPECT_TRUE(intoOlder);
  }
}

TEST(LazyMatchFinderTest, RepeatOffsetsNearTheOlderSegmentsEnd) {
  // The older segment ends in "WXYZ"; the second input starts "ab" and then
  // repeats, at its third byte, what lies k bytes before the older
  // segment's end followed by its own start. The first search position is
  // its second byte, whose repeat check looks at the third with offset
  // k + 2. Indices k = 1..3 below the end are never used (a 4-byte read would
  // pass the end); k = 4 is, and the match runs on across the end.
  const std::string olderText = headerText().substr(40000, 3000) + "WXYZ";
  for (uint32_t k = 1; k <= 4; ++k) {
    SCOPED_TRACE(k);
    const std::string tail = olderText.substr(olderText.size() - k);
    std::string second = "ab" + tail;
    second += second.substr(0, 4 - k);
    while (second.size() < 600) second += second;
    for (ZSTD_strategy strategy : kLazyStrategies) {
      SCOPED_TRACE(strategy);
      TwoSegments seg(olderText, second, {18, 12, 12, 3, 4, 0, strategy});
      uint32_t rep[ZSTD_REP_NUM] = {k + 2, 1, 8};
      const uint32_t decoderRep[ZSTD_REP_NUM] = {k + 2, 1, 8};
      BlockSequenceStore store(second.size());
      const size_t last = ZSTD_selectBlockCompressor(strategy, ZSTD_extDict)(
          &seg.state.ms, store.get(), rep, seg.current.begin(), second.size());
      const SequenceReplay replay = replaySequences(seg.state.ms, store.store(), decoderRep,
                                                    seg.current.begin(), second.size(), last);
      ASSERT_EQ(replay.error, "");
      ASSERT_GE(replay.sequences.size(), 1u);
      const ReplayedSequence& q = replay.sequences[0];
      const bool repeatAtThird = q.litLength == 2 && q.offsetValue == 1;
      if (k == 4) {
        EXPECT_TRUE(repeatAtThird);
        EXPECT_EQ(q.matchLength, second.size() - 2);
      } else {
        EXPECT_FALSE(repeatAtThird);
      }
      EXPECT_EQ(rep[0], replay.rep[0]);
      EXPECT_EQ(rep[1], replay.rep[1]);
    }
  }
}

TEST(LazyMatchFinderTest, ShortInputsAfterAnOlderSegmentStoreNothing) {
  const std::string first = headerText().substr(3000, 400);
  for (ZSTD_strategy strategy : kLazyStrategies) {
    for (size_t size = 8; size <= 9; ++size) {
      SCOPED_TRACE(std::to_string(strategy) + " size " + std::to_string(size));
      TwoSegments seg(first, first.substr(100, size), {18, 12, 12, 3, 4, 0, strategy});
      BlockSequenceStore store(64);
      uint32_t rep[ZSTD_REP_NUM] = {seg.finderRep[0], seg.finderRep[1], seg.finderRep[2]};
      const uint32_t before[ZSTD_REP_NUM] = {rep[0], rep[1], rep[2]};
      // The input starts the current segment: 9 bytes leave nothing to search.
      EXPECT_EQ(ZSTD_selectBlockCompressor(strategy, ZSTD_extDict)(&seg.state.ms, store.get(), rep,
                                                                   seg.current.begin(), size),
                size);
      EXPECT_EQ(store.sequenceCount(), 0u);
      EXPECT_TRUE(std::equal(rep, rep + ZSTD_REP_NUM, before));
    }
  }
}

using AttachedDictionary = AttachedDictionaryOf<LazyState>;

// A level's parameters with a dictionary attached: the dictionary's own (its
// tables filled for a source of unknown size) and the working ones, as the
// context sets them: the dictionary's search parameters over working tables
// fitted to the input, never larger than the dictionary's.
struct DictionaryLevel {
  int level;
  ZSTD_compressionParameters dict, working;
};

std::vector<DictionaryLevel> dictionaryLevels(size_t dictSize, size_t inputSize) {
  std::vector<DictionaryLevel> out;
  for (int level = 5; level <= 15; ++level) {
    const ZSTD_compressionParameters d = ZSTD_getCParams(level, 0, dictSize);
    if (!isLazyStrategy(d.strategy)) continue;
    ZSTD_compressionParameters w = ZSTD_getCParams(level, std::max<size_t>(inputSize, 1), dictSize);
    w.searchLog = d.searchLog;
    w.minMatch = d.minMatch;
    w.targetLength = d.targetLength;
    w.strategy = d.strategy;
    w.hashLog = std::min(w.hashLog, d.hashLog);
    w.chainLog = std::min(w.chainLog, d.chainLog);
    out.push_back({level, d, w});
  }
  return out;
}

// Compresses a whole input with the dictionary attached, block by block.
BlockRun compressAfterDictionary(const AttachedDictionary& dict, const std::string& input,
                                 const ZSTD_compressionParameters& cp) {
  const GuardedBuffer data(input);
  LazyState s(cp);
  attach(s, dict, data.begin(), input.size());
  EXPECT_EQ(ZSTD_matchState_dictMode(&s.ms), ZSTD_dictMatchState);
  uint32_t finderRep[ZSTD_REP_NUM] = {1, 4, 8};
  uint32_t decoderRep[ZSTD_REP_NUM] = {1, 4, 8};
  BlockRun run;
  compressAndReplay(s, ZSTD_selectBlockCompressor(cp.strategy, ZSTD_dictMatchState), data.begin(),
                    input.size(), kBlockMax, finderRep, decoderRep, 0, run);
  return run;
}

TEST(LazyMatchFinderTest, DictMatchStateReplaysAtEveryLazyLevel) {
  for (const DictionaryCase& c : dictionaryCases()) {
    const std::vector<DictionaryLevel> levels =
        dictionaryLevels(c.dictionary.size(), c.input.size());
    EXPECT_GE(levels.size(), 8u);
    for (const DictionaryLevel& l : levels) {
      SCOPED_TRACE(std::string(c.name) + " level " + std::to_string(l.level) + " " +
                   describe(l.working));
      const AttachedDictionary dict(c.dictionary, l.dict);
      const std::vector<uint32_t> hashBefore = dict.state.hashTable;
      const std::vector<uint32_t> chainBefore = dict.state.chainTable;
      const BlockRun run = compressAfterDictionary(dict, c.input, l.working);
      if (HasFatalFailure()) return;
      // The dictionary is only read.
      EXPECT_TRUE(dict.state.hashTable == hashBefore);
      EXPECT_TRUE(dict.state.chainTable == chainBefore);
      if (std::string(c.name) == "text") {
        EXPECT_GT(run.covered * 3, c.input.size() * 2);
      }
    }
  }
}

TEST(LazyMatchFinderTest, DictMatchStateEveryHashedLengthReplays) {
  // minMatch 7 enters the dictionary's chains under 7-byte hashes while the
  // searches look them up under 6-byte ones: its candidates come from
  // unrelated buckets and count only where 4 bytes agree.
  const std::string& text = headerCorpus();
  for (ZSTD_strategy strategy : kLazyStrategies) {
    for (unsigned minMatch : {3u, 4u, 5u, 6u, 7u}) {
      SCOPED_TRACE(std::to_string(strategy) + " m" + std::to_string(minMatch));
      const ZSTD_compressionParameters cp{18, 14, 15, 3, minMatch, 0, strategy};
      const AttachedDictionary dict(text.substr(0, 40000), cp);
      const BlockRun run = compressAfterDictionary(dict, text.substr(40000, 100000), cp);
      EXPECT_GT(run.sequences, 1000u);
    }
  }
}

TEST(LazyMatchFinderTest, DictMatchStateSameBytesAcrossRunsAndThreads) {
  const std::string& text = headerCorpus();
  const std::string input = text.substr(100000, 200000);
  for (ZSTD_strategy strategy : kLazyStrategies) {
    ZSTD_compressionParameters cp = ZSTD_getCParams(9, input.size(), 100000);
    cp.strategy = strategy;
    // One dictionary, read by three compressions at once.
    const AttachedDictionary dict(text.substr(0, 100000), cp);
    std::vector<uint8_t> runs[3];
    std::thread a([&] { runs[1] = compressAfterDictionary(dict, input, cp).bytes; });
    std::thread b([&] { runs[2] = compressAfterDictionary(dict, input, cp).bytes; });
    runs[0] = compressAfterDictionary(dict, input, cp).bytes;
    a.join();
    b.join();
    EXPECT_FALSE(runs[0].empty());
    EXPECT_EQ(runs[0], runs[1]) << strategy;
    EXPECT_EQ(runs[0], runs[2]) << strategy;
    EXPECT_EQ(runs[0], compressAfterDictionary(dict, input, cp).bytes) << strategy;
  }
}

TEST(LazyMatchFinderTest, DictMatchStateMatchesReachIntoTheDictionary) {
  // The match lies 18100 bytes back, beyond the 1 KiB window: a dictionary
  // stays valid while it is attached.
  for (ZSTD_strategy strategy : kLazyStrategies) {
    SCOPED_TRACE(strategy);
    expectMatchesFoundInTheDictionary<LazyState>(
        ZSTD_selectBlockCompressor(strategy, ZSTD_dictMatchState), {10, 16, 16, 4, 4, 0, strategy});
  }
}

TEST(LazyMatchFinderTest, DictMatchStateNeverTriesTheThreeIndicesBelowThePrefix) {
  for (ZSTD_strategy strategy : kLazyStrategies) {
    SCOPED_TRACE(strategy);
    expectNoRepeatTriedAcrossThePrefixStart<LazyState>(
        ZSTD_selectBlockCompressor(strategy, ZSTD_dictMatchState), {17, 12, 12, 3, 4, 0, strategy});
  }
}

TEST(LazyMatchFinderTest, DictMatchStateShortBlocksReplay) {
  const std::string text = headerText().substr(3000, 40);
  for (ZSTD_strategy strategy : kLazyStrategies) {
    for (size_t size = 0; size <= 12; ++size) {
      SCOPED_TRACE(std::to_string(strategy) + " size " + std::to_string(size));
      const GuardedBuffer input(text.substr(0, size));
      expectTinyBlockAfterADictionaryReplays<LazyState>(
          ZSTD_selectBlockCompressor(strategy, ZSTD_dictMatchState),
          {17, 12, 12, 3, 4, 0, strategy}, headerText().substr(2000, 3000), input.begin(), size);
    }
  }
}

// One block compressed right after a dictionary from the repeat offsets
// given: its replayed sequences and the offsets it leaves.
struct BlockAfterDictionary {
  std::vector<ReplayedSequence> sequences;
  uint32_t rep[ZSTD_REP_NUM] = {};
};

BlockAfterDictionary compressOneBlockAfter(const std::string& dictionary, const std::string& input,
                                           ZSTD_strategy strategy,
                                           const uint32_t rep[ZSTD_REP_NUM] = kFrameStartReps) {
  const ZSTD_compressionParameters cp{17, 14, 14, 4, 4, 0, strategy};
  const AttachedDictionary dict(dictionary, cp);
  const GuardedBuffer data(input);
  LazyState s(cp);
  attach(s, dict, data.begin(), input.size());
  BlockSequenceStore store(input.size());
  BlockAfterDictionary out;
  std::copy(rep, rep + ZSTD_REP_NUM, out.rep);
  const size_t last = ZSTD_selectBlockCompressor(strategy, ZSTD_dictMatchState)(
      &s.ms, store.get(), out.rep, data.begin(), input.size());
  const SequenceReplay replay =
      replaySequences(s.ms, store.store(), rep, data.begin(), input.size(), last);
  EXPECT_EQ(replay.error, "");
  EXPECT_EQ(out.rep[0], replay.rep[0]);
  EXPECT_EQ(out.rep[1], replay.rep[1]);
  out.sequences = replay.sequences;
  return out;
}

TEST(LazyMatchFinderTest, DictMatchStateMatchAtThePrefixStartRunsOnIntoThePrefix) {
  // The block's first byte is searched: it repeats the dictionary's last 20
  // bytes (offset code 22), which the block then repeats itself, so the one
  // match runs from the dictionary on into the block.
  const std::string dictionary = randomBytes(5000, 50);
  std::string input;
  for (int i = 0; i < 10; ++i) input += dictionary.substr(dictionary.size() - 20);
  input += randomBytes(50, 51);
  for (ZSTD_strategy strategy : kLazyStrategies) {
    SCOPED_TRACE(strategy);
    const BlockAfterDictionary r = compressOneBlockAfter(dictionary, input, strategy);
    ASSERT_EQ(r.sequences.size(), 1u);
    EXPECT_EQ(r.sequences[0].litLength, 0u);
    EXPECT_EQ(r.sequences[0].offsetValue, 20u + ZSTD_REP_NUM);
    EXPECT_EQ(r.sequences[0].matchLength, 200u);
    EXPECT_EQ(r.rep[0], 20u);
    EXPECT_EQ(r.rep[1], 1u);
  }
}

TEST(LazyMatchFinderTest, DictMatchStateCatchUpStaysInTheMatchesSpace) {
  const std::string dictionary = randomBytes(3000, 52);
  const std::string block = randomBytes(100, 53);
  struct Case {
    const char* name;
    std::string input;
    size_t litLength, matchLength, distance;
  };
  const Case cases[] = {
      // The dictionary's first 300 bytes after one byte: the match is found
      // at its second byte (its first is no candidate) and caught up to the
      // dictionary's first byte, no further.
      {"dictionary start",
       std::string("#") + dictionary.substr(0, 300) + static_cast<char>(~dictionary[300]) +
           randomBytes(40, 54),
       1, 300, 3001},
      // The block's first 100 bytes again, after the dictionary's last byte:
      // the match is found from their second byte (the block's first is no
      // candidate) and its catch-up stops at the block's first byte.
      {"prefix start",
       block + randomBytes(200, 55) + dictionary.back() + block + randomBytes(40, 56), 301, 100,
       301},
  };
  for (const Case& c : cases) {
    for (ZSTD_strategy strategy : kLazyStrategies) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(strategy));
      const BlockAfterDictionary r = compressOneBlockAfter(dictionary, c.input, strategy);
      ASSERT_EQ(r.sequences.size(), 1u);
      EXPECT_EQ(r.sequences[0].litLength, c.litLength);
      EXPECT_EQ(r.sequences[0].matchLength, c.matchLength);
      EXPECT_EQ(r.sequences[0].distance, c.distance);
    }
  }
}

TEST(LazyMatchFinderTest, DictMatchStateRepeatOffsetsReachIntoTheDictionary) {
  // From the block's second byte on, the bytes 1000 back (in the
  // dictionary) come again: the most recent offset 1000 is used as it comes,
  // although it reaches before the block's own start.
  const std::string dictionary = randomBytes(4000, 57);
  const std::string input =
      std::string("#") + dictionary.substr(dictionary.size() - 999, 200) + randomBytes(60, 58);
  const uint32_t rep[ZSTD_REP_NUM] = {1000, 3000, 8};
  for (ZSTD_strategy strategy : kLazyStrategies) {
    SCOPED_TRACE(strategy);
    const BlockAfterDictionary r = compressOneBlockAfter(dictionary, input, strategy, rep);
    ASSERT_EQ(r.sequences.size(), 1u);
    EXPECT_EQ(r.sequences[0].litLength, 1u);
    EXPECT_EQ(r.sequences[0].offsetValue, 1u);
    EXPECT_EQ(r.sequences[0].matchLength, 200u);
    EXPECT_EQ(r.rep[0], 1000u);
    EXPECT_EQ(r.rep[1], 3000u);
  }
  // Nothing to store: both come back as they came.
  for (ZSTD_strategy strategy : kLazyStrategies) {
    const BlockAfterDictionary r =
        compressOneBlockAfter(dictionary, randomBytes(300, 59), strategy, rep);
    EXPECT_EQ(r.sequences.size(), 0u);
    EXPECT_EQ(r.rep[0], 1000u);
    EXPECT_EQ(r.rep[1], 3000u);
  }
}

TEST(LazyMatchFinderTest, DictMatchStatePrefixCandidateWinsATie) {
  // 40 bytes of the dictionary follow the block's first byte and come again
  // 140 bytes on, each time followed by other bytes: the second time the
  // block's own copy and the dictionary's are equally long, and the nearer,
  // the block's, is taken.
  const std::string dictionary = randomBytes(6000, 60);
  const std::string phrase = dictionary.substr(2000, 40);
  const std::string input = "#" + phrase + randomBytes(100, 61) + phrase + randomBytes(50, 62);
  ASSERT_NE(input[41], dictionary[2040]);
  ASSERT_NE(input[181], dictionary[2040]);
  ASSERT_NE(input[181], input[41]);
  for (ZSTD_strategy strategy : kLazyStrategies) {
    SCOPED_TRACE(strategy);
    const BlockAfterDictionary r = compressOneBlockAfter(dictionary, input, strategy);
    ASSERT_EQ(r.sequences.size(), 2u);
    EXPECT_EQ(r.sequences[0].distance, 6000u - 2000 + 1);
    EXPECT_EQ(r.sequences[1].litLength, 100u);
    EXPECT_EQ(r.sequences[1].matchLength, 40u);
    EXPECT_EQ(r.sequences[1].distance, 140u);
  }
}

TEST(LazyMatchFinderTest, FramesRoundTripThroughTheDecoderAtTheLazyLevels) {
  for (const NamedInput& input : realInputs()) {
    size_t previous = 0;
    for (int level = 5; level <= 15; ++level) {
      // The frame knows the size: an empty input takes the smallest class.
      const ZSTD_compressionParameters cp =
          ZSTD_getCParams(level, std::max<size_t>(input.bytes.size(), 1), 0);
      if (!isLazyStrategy(cp.strategy)) continue;
      SCOPED_TRACE(std::string(input.name) + " level " + std::to_string(level));
      std::vector<char> frame(ZSTD_compressBound(input.bytes.size()));
      const size_t size =
          ZSTD_compress(frame.data(), frame.size(), input.bytes.data(), input.bytes.size(), level);
      ASSERT_FALSE(ZSTD_isError(size)) << ZSTD_getErrorName(size);
      std::string back(input.bytes.size() + 1, '\0');
      const size_t n = ZSTD_decompress(back.data(), back.size(), frame.data(), size);
      ASSERT_FALSE(ZSTD_isError(n)) << ZSTD_getErrorName(n);
      back.resize(n);
      ASSERT_EQ(back, input.bytes);
      // A higher level is not more than 1% larger than the one below.
      if (previous != 0) {
        EXPECT_LE(size * 100, previous * 101);
      }
      previous = size;
    }
  }
}

// The input as one frame from a lazy parse with the dictionary attached (or,
// without one, from the plain parse), decoded by our decoder after the
// dictionary's content; the frame's size.
size_t frameRoundTrip(const AttachedDictionary* dict, const std::string& dictionary,
                      const std::string& input, const ZSTD_compressionParameters& cp) {
  const GuardedBuffer data(input);
  LazyState s(cp);
  if (dict != nullptr) {
    attach(s, *dict, data.begin(), input.size());
  } else {
    s.add(data.begin(), input.size());
  }
  BlockBodyFrame writer(&s.ms,
                        ZSTD_selectBlockCompressor(cp.strategy, ZSTD_matchState_dictMode(&s.ms)));
  const std::vector<uint8_t>& frame = writer.compress(data.begin(), input.size());
  std::vector<uint8_t> back;
  EXPECT_EQ(decodeFrame(frame, input.size(), &back, dict != nullptr ? dictionary : ""), "");
  EXPECT_TRUE(std::string(back.begin(), back.end()) == input);
  return frame.size();
}

TEST(LazyMatchFinderTest, FramesAfterADictionaryRoundTripThroughTheDecoder) {
  for (const DictionaryCase& c : dictionaryCases()) {
    for (const DictionaryLevel& l : dictionaryLevels(c.dictionary.size(), c.input.size())) {
      SCOPED_TRACE(std::string(c.name) + " level " + std::to_string(l.level));
      const AttachedDictionary dict(c.dictionary, l.dict);
      const size_t withDictionary = frameRoundTrip(&dict, c.dictionary, c.input, l.working);
      if (HasFailure()) return;
      const std::string name = c.name;
      if (name == "text" || name == "binary") {
        // The input continues the dictionary: it pays.
        EXPECT_LT(withDictionary, frameRoundTrip(nullptr, "", c.input, l.working));
      }
    }
  }
}

// A frame begun at a level and given as two chunks in separate buffers:
// the second is compressed with the first as the window's older segment.
std::vector<char> frameOverTwoBuffers(const std::string& first, const std::string& second,
                                      int level) {
  const std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx*)> cctx(ZSTD_createCCtx(), ZSTD_freeCCtx);
  std::vector<char> frame(ZSTD_compressBound(first.size()) + ZSTD_compressBound(second.size()));
  const size_t begun = ZSTD_compressBegin(cctx.get(), level);
  EXPECT_FALSE(ZSTD_isError(begun)) << ZSTD_getErrorName(begun);
  const size_t size =
      ZSTD_compressContinue(cctx.get(), frame.data(), frame.size(), first.data(), first.size());
  EXPECT_FALSE(ZSTD_isError(size)) << ZSTD_getErrorName(size);
  if (ZSTD_isError(begun) || ZSTD_isError(size)) return {};
  const size_t end = ZSTD_compressEnd(cctx.get(), frame.data() + size, frame.size() - size,
                                      second.data(), second.size());
  EXPECT_FALSE(ZSTD_isError(end)) << ZSTD_getErrorName(end);
  frame.resize(ZSTD_isError(end) ? 0 : size + end);
  return frame;
}

TEST(LazyMatchFinderTest, FramesOverTwoBuffersRoundTripThroughTheDecoder) {
  for (const NamedInput& input : realInputs()) {
    const size_t half = input.bytes.size() / 2;
    // Separate allocations: the second does not follow the first.
    const std::string first = input.bytes.substr(0, half);
    const std::string second = input.bytes.substr(half);
    for (int level = 5; level <= 15; ++level) {
      if (!isLazyStrategy(ZSTD_getCParams(level, 0, 0).strategy)) continue;
      SCOPED_TRACE(std::string(input.name) + " level " + std::to_string(level));
      const std::vector<char> frame = frameOverTwoBuffers(first, second, level);
      ASSERT_FALSE(frame.empty());
      std::string back(input.bytes.size() + 1, '\0');
      const size_t n = ZSTD_decompress(back.data(), back.size(), frame.data(), frame.size());
      ASSERT_FALSE(ZSTD_isError(n)) << ZSTD_getErrorName(n);
      back.resize(n);
      ASSERT_EQ(back, input.bytes);
      if (std::string(input.name) == "text") {
        // The second half finds matches in the first.
        std::vector<char> alone(ZSTD_compressBound(second.size()));
        const size_t secondAlone =
            ZSTD_compress(alone.data(), alone.size(), second.data(), second.size(), level);
        EXPECT_LT(frame.size(), half + secondAlone);
        const size_t firstAlone =
            ZSTD_compress(alone.data(), alone.size(), first.data(), first.size(), level);
        EXPECT_LT(frame.size(), firstAlone + secondAlone);
      }
    }
  }
}

}  // namespace
