#include "zstd/compress/OptimalParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "zstd/compress/BinaryTreeMatches.h"
#include "zstd/compress/BinaryTreeSearch.h"
#include "zstd/compress/BlockCompressorSelector.h"
#include "zstd/compress/CompressionParameters.h"
#include "zstd/compress/EntropyTables.h"
#include "zstd/compress/OptimalPrices.h"
#include "zstd/compress/test/GuardedBuffer.h"
#include "zstd/compress/test/MachineFiles.h"
#include "zstd/compress/test/MatchFinderChecks.h"
#include "zstd/compress/test/MatchFinderTestHarness.h"
#include "zstd/compress/test/SequenceReplay.h"

namespace {

constexpr unsigned kHashLog3 = 12;

// A match state of an optimal strategy with every table it needs, and no
// previous entropy tables to seed the statistics from.
struct OptState : TestMatchState {
  explicit OptState(const ZSTD_compressionParameters& cp)
      : TestMatchState(cp),
        hashTable(size_t{1} << cp.hashLog),
        chainTable(size_t{1} << cp.chainLog),
        hashTable3(cp.minMatch == 3 ? size_t{1} << kHashLog3 : 0),
        lit(MaxLit + 1),
        ll(MaxLL + 1),
        ml(MaxML + 1),
        of(MaxOff + 1),
        matchTable(ZSTD_OPT_NUM + 1),
        priceTable(ZSTD_OPT_NUM + 1) {
    ZSTD_resetEntropyTables(&entropy);
    point();
  }
  OptState(const OptState& o) : TestMatchState(o), hashTable(o.hashTable), chainTable(o.chainTable),
        hashTable3(o.hashTable3), lit(o.lit), ll(o.ll), ml(o.ml), of(o.of),
        matchTable(ZSTD_OPT_NUM + 1), priceTable(ZSTD_OPT_NUM + 1), entropy(o.entropy) {
    point();
  }
  OptState& operator=(const OptState&) = delete;

  void point() {
    ms.hashTable = hashTable.data();
    ms.chainTable = chainTable.data();
    ms.hashTable3 = hashTable3.empty() ? nullptr : hashTable3.data();
    ms.hashLog3 = hashTable3.empty() ? 0 : kHashLog3;
    ms.opt.litFreq = lit.data();
    ms.opt.litLengthFreq = ll.data();
    ms.opt.matchLengthFreq = ml.data();
    ms.opt.offCodeFreq = of.data();
    ms.opt.matchTable = matchTable.data();
    ms.opt.priceTable = priceTable.data();
    ms.opt.symbolCosts = &entropy;
    ms.opt.literalCompressionMode = ZSTD_lcm_auto;
  }

  using Tables = std::tuple<std::vector<uint32_t>, std::vector<uint32_t>, std::vector<uint32_t>>;
  Tables tables() const { return {hashTable, chainTable, hashTable3}; }
  // Dictionary content is entered into the trees as the context loads it.
  void fillTables(const uint8_t* end, ZSTD_tableFillMode_e) {
    if (end - at(ms.nextToUpdate) >= 8) ZSTD_updateTree(&ms, end - 8, end);
  }

  std::vector<uint32_t> hashTable, chainTable, hashTable3;
  std::vector<uint32_t> lit, ll, ml, of;
  std::vector<ZSTD_match_t> matchTable;
  std::vector<ZSTD_optimal_t> priceTable;
  ZSTD_entropyCTables_t entropy{};
};

uint32_t sum(const std::vector<uint32_t>& v) { return std::accumulate(v.begin(), v.end(), 0u); }

// After every block each sum is that of its table, every count is at least
// 1, and the sequences stored were counted.
void expectTablesAfterBlock(const OptState& s, const OptState::Tables&, const uint8_t*, size_t,
                            const SequenceReplay& replay) {
  const optState_t& o = s.ms.opt;
  EXPECT_EQ(o.litSum, sum(s.lit));
  EXPECT_EQ(o.litLengthSum, sum(s.ll));
  EXPECT_EQ(o.matchLengthSum, sum(s.ml));
  EXPECT_EQ(o.offCodeSum, sum(s.of));
  for (const auto* t : {&s.lit, &s.ll, &s.ml, &s.of}) {
    EXPECT_GE(*std::min_element(t->begin(), t->end()), 1u);
  }
  EXPECT_GE(o.litLengthSum, 36u + replay.sequences.size());
}

std::string describe(int level, const ZSTD_compressionParameters& cp) {
  return "level " + std::to_string(level) + " strategy " + std::to_string(cp.strategy) + " w" +
         std::to_string(cp.windowLog) + " c" + std::to_string(cp.chainLog) + " s" +
         std::to_string(cp.searchLog) + " m" + std::to_string(cp.minMatch) + " t" +
         std::to_string(cp.targetLength);
}

TEST(OptimalParserTest, RealInputsReplayAtLevels16To22) {
  for (const NamedInput& whole : realInputs()) {
    // Two blocks: the second is priced from the statistics the first left.
    const NamedInput input{whole.name, whole.bytes.substr(0, 2 * kBlockMax)};
    for (int level = 16; level <= 22; ++level) {
      const ZSTD_compressionParameters cp =
          ZSTD_getCParams(level, std::max<size_t>(input.bytes.size(), 1), 0);
      ASSERT_GE(cp.strategy, ZSTD_btopt);
      SCOPED_TRACE(std::string(input.name) + " " + describe(level, cp));
      const BlockRun run = compressInput<OptState>(
          input.bytes, cp, ZSTD_selectBlockCompressor(cp.strategy, ZSTD_noDict));
      if (HasFatalFailure()) return;
      const std::string name = input.name;
      if (name == "text") {
        EXPECT_GT(run.covered * 4, input.bytes.size() * 3);
      } else if (name == "runs") {
        EXPECT_GT(run.covered, input.bytes.size() - input.bytes.size() / 100);
      } else if (name == "random") {
        EXPECT_LT(run.covered, input.bytes.size() / 1000);
      }
    }
  }
}

TEST(OptimalParserTest, EveryStrategyAndHashedLengthReplays) {
  const std::string text = headerCorpus().substr(0, 80000);
  for (ZSTD_strategy strategy : {ZSTD_btopt, ZSTD_btultra, ZSTD_btultra2}) {
    for (unsigned minMatch : {3u, 4u, 5u, 6u, 7u}) {
      for (unsigned targetLength : {16u, 999u}) {
        SCOPED_TRACE(std::to_string(strategy) + " m" + std::to_string(minMatch) + " t" +
                     std::to_string(targetLength));
        const BlockRun run =
            compressInput<OptState>(text, {18, 17, 16, 3, minMatch, targetLength, strategy},
                                    ZSTD_selectBlockCompressor(strategy, ZSTD_noDict));
        EXPECT_GT(run.covered * 4, text.size() * 3);
      }
    }
  }
}

TEST(OptimalParserTest, SameBytesAcrossRunsAndThreads) {
  const std::string text = headerCorpus().substr(0, 2 * kBlockMax);
  for (int level : {16, 19, 22}) {
    const ZSTD_compressionParameters cp = ZSTD_getCParams(level, text.size(), 0);
    const ZSTD_blockCompressor c = ZSTD_selectBlockCompressor(cp.strategy, ZSTD_noDict);
    const std::vector<uint8_t> first = compressInput<OptState>(text, cp, c).bytes;
    std::vector<uint8_t> others[2];
    std::thread a([&] { others[0] = compressInput<OptState>(text, cp, c).bytes; });
    std::thread b([&] { others[1] = compressInput<OptState>(text, cp, c).bytes; });
    a.join();
    b.join();
    EXPECT_EQ(first, others[0]) << level;
    EXPECT_EQ(first, others[1]) << level;
  }
}

ZSTD_compressionParameters smallParams(ZSTD_strategy strategy, unsigned minMatch = 4) {
  return {17, 16, 15, 4, minMatch, 256, strategy};
}

// Parses the whole input as one block from a fresh state with the strategy
// of cp and replays it; the finder's repeat offsets start at {1, 4, 8} and
// end in rep.
SequenceReplay parseOneBlock(const std::string& input, const ZSTD_compressionParameters& cp,
                             uint32_t rep[ZSTD_REP_NUM]) {
  const GuardedBuffer data(input);
  OptState s(cp);
  s.add(data.begin(), input.size());
  BlockSequenceStore store(input.size());
  std::copy(kFrameStartReps, kFrameStartReps + ZSTD_REP_NUM, rep);
  const size_t last = ZSTD_selectBlockCompressor(cp.strategy, ZSTD_noDict)(
      &s.ms, store.get(), rep, data.begin(), input.size());
  return replaySequences(s.ms, store.store(), kFrameStartReps, data.begin(), input.size(), last);
}

TEST(OptimalParserTest, BlocksTooShortToParseStoreNothingButSetUpStatistics) {
  const std::string text = headerText().substr(3000, 40);
  for (ZSTD_strategy strategy : {ZSTD_btopt, ZSTD_btultra, ZSTD_btultra2}) {
    // 9 bytes at the prefix start (its first byte is never searched), 8 later.
    for (const size_t offset : {size_t{0}, size_t{20}}) {
      const size_t size = offset == 0 ? 9 : 8;
      const GuardedBuffer data(text);
      OptState s(smallParams(strategy));
      s.add(data.begin(), text.size());
      if (offset != 0) s.fillTables(data.begin() + offset, ZSTD_fillFull);
      BlockSequenceStore store(64);
      uint32_t rep[ZSTD_REP_NUM] = {1, 4, 8};
      const size_t last = ZSTD_selectBlockCompressor(strategy, ZSTD_noDict)(
          &s.ms, store.get(), rep, data.begin() + offset, size);
      EXPECT_EQ(last, size);
      EXPECT_EQ(store.sequenceCount(), 0u);
      EXPECT_EQ(s.ms.opt.litLengthSum, 36u);
      EXPECT_EQ(s.ms.opt.priceType, zop_predef);
    }
  }
}

TEST(OptimalParserTest, RepeatWithoutLiteralsNamesTheFirstOffsetMinusOne) {
  // x[0..20) comes back at distance d, and right after it x[21..40) at
  // distance d - 1: a match without literals at the first offset minus one.
  const std::string x = randomBytes(40, 51);
  std::string input = x + randomBytes(300, 53);
  const uint32_t d = static_cast<uint32_t>(input.size());
  input += x.substr(0, 20) + x.substr(21) + randomBytes(64, 54);
  for (ZSTD_strategy strategy : {ZSTD_btopt, ZSTD_btultra}) {
    uint32_t rep[ZSTD_REP_NUM];
    const SequenceReplay replay = parseOneBlock(input, smallParams(strategy), rep);
    ASSERT_EQ(replay.error, "");
    ASSERT_EQ(replay.sequences.size(), 2u);
    EXPECT_EQ(replay.sequences[0].distance, d);
    EXPECT_EQ(replay.sequences[0].matchLength, 20u);
    EXPECT_EQ(replay.sequences[1].litLength, 0u);
    EXPECT_EQ(replay.sequences[1].offsetValue, 3u);
    EXPECT_EQ(replay.sequences[1].distance, d - 1);
    EXPECT_EQ(rep[0], d - 1);
    EXPECT_EQ(rep[1], d);
    EXPECT_EQ(rep[2], 1u);
  }
}

// With targetLength 4095 a stretch may run up to its table's end: a match
// longer than 4095 bytes, found at a stretch's start or inside it, is taken
// at once, and one that would reach past the table ends the stretch.
TEST(OptimalParserTest, LongMatchesEndAStretchWithinItsTable) {
  const std::string x = randomBytes(6000, 71);
  const std::string y = randomBytes(30, 72);
  // The long repeat at once; after a short match; and after a run of
  // 3000 bytes that is repeated too, so that the 6000 bytes are met deep
  // inside a stretch.
  const std::string z = randomBytes(3000, 73);
  const std::string w = randomBytes(3000, 80);
  struct Case {
    std::string input;
    size_t longest;
  };
  const Case cases[] = {
      {x + randomBytes(200, 74) + x + randomBytes(100, 75), 6000},
      {y + x + randomBytes(200, 76) + y + x + randomBytes(100, 77), 6000},
      {z + x + randomBytes(200, 78) + z.substr(0, 2000) + x + randomBytes(100, 79), 6000},
      // 2000 bytes, then 3000 found at cell 2000: cell 5000 lies past the
      // table, so the 3000 are taken at once.
      {z + w + randomBytes(200, 81) + z.substr(0, 2000) + w + randomBytes(100, 82), 3000},
  };
  for (ZSTD_strategy strategy : {ZSTD_btopt, ZSTD_btultra}) {
    for (const Case& c : cases) {
      const std::string& input = c.input;
      ZSTD_compressionParameters cp = smallParams(strategy);
      cp.targetLength = 5000;  // sufficient_len is 4095
      uint32_t rep[ZSTD_REP_NUM];
      const SequenceReplay replay = parseOneBlock(input, cp, rep);
      ASSERT_EQ(replay.error, "");
      size_t longest = 0;
      for (const ReplayedSequence& q : replay.sequences) longest = std::max(longest, q.matchLength);
      EXPECT_GE(longest, c.longest);
    }
  }
}

TEST(OptimalParserTest, Btultra2ParsesAQualifyingFirstBlockTwice) {
  const std::string text = headerCorpus().substr(10000, 6000);
  struct Case {
    size_t size;
    bool storeHoldsASequence;
    bool firstPass;
  };
  const Case cases[] = {{1024, false, false}, {1025, false, true}, {6000, true, false}, {6000, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + (c.storeHoldsASequence ? " store not empty" : ""));
    const GuardedBuffer data(text);
    const ZSTD_compressionParameters cp = smallParams(ZSTD_btultra2, 3);
    OptState s(cp);
    s.add(data.begin(), text.size());
    const ZSTD_window_t before = s.ms.window;
    BlockSequenceStore store(8192, 3);
    if (c.storeHoldsASequence) ZSTD_storeSequence(store.get(), 0, data.begin(), data.end(), 5, 1);
    uint32_t rep[ZSTD_REP_NUM] = {1, 4, 8};
    const size_t last = ZSTD_compressBlock_btultra2(&s.ms, store.get(), rep, data.begin(), c.size);
    const ZSTD_window_t& w = s.ms.window;
    if (c.firstPass) {
      EXPECT_EQ(ZSTD_window_indexOf(w.base, before.base), c.size);
      EXPECT_EQ(w.dictLimit, before.dictLimit + c.size);
      EXPECT_EQ(w.lowLimit, w.dictLimit);
    } else {
      EXPECT_EQ(w.base, before.base);
      EXPECT_EQ(w.dictLimit, before.dictLimit);
    }
    // Whatever the passes, the block replays from the caller's offsets.
    const SequenceReplay replay = replaySequences(s.ms, store.store(), kFrameStartReps,
                                                  data.begin(), c.size, last);
    if (!c.storeHoldsASequence) {
      ASSERT_EQ(replay.error, "");
      EXPECT_TRUE(std::equal(rep, rep + ZSTD_REP_NUM, replay.rep));
    }

    // Scaled up by 16 and down again, the first pass's counts are back as
    // they were: 36 for the set-up, one per sequence of each pass.
    const size_t stored = store.sequenceCount() - (c.storeHoldsASequence ? 1 : 0);
    if (c.firstPass) {
      EXPECT_GT(s.ms.opt.litLengthSum, 36u + 2 * stored - stored / 4);
    } else {
      EXPECT_EQ(s.ms.opt.litLengthSum, 36u + stored);
    }
  }
}

TEST(OptimalParserTest, Btultra2IsBtultraWithoutTheFirstPass) {
  // A later block (statistics exist) parses exactly as btultra does.
  const std::string text = headerCorpus().substr(0, 100000);
  const GuardedBuffer data(text);
  const ZSTD_compressionParameters cp = smallParams(ZSTD_btultra2, 3);
  OptState s(cp);
  s.add(data.begin(), text.size());
  BlockSequenceStore store(50000, 3);
  uint32_t rep[ZSTD_REP_NUM] = {1, 4, 8};
  ZSTD_compressBlock_btultra2(&s.ms, store.get(), rep, data.begin(), 50000);
  OptState copy(s);
  uint32_t repCopy[ZSTD_REP_NUM] = {rep[0], rep[1], rep[2]};
  BlockSequenceStore a(50000, 3), b(50000, 3);
  const size_t lastA = ZSTD_compressBlock_btultra2(&s.ms, a.get(), rep, data.begin() + 50000, 50000);
  const size_t lastB =
      ZSTD_compressBlock_btultra(&copy.ms, b.get(), repCopy, data.begin() + 50000, 50000);
  EXPECT_EQ(lastA, lastB);
  expectSameSequences(a, b);
  EXPECT_TRUE(std::equal(rep, rep + ZSTD_REP_NUM, repCopy));
  EXPECT_GT(a.sequenceCount(), 1000u);
}

// The dictionary modes, through the checks every finder passes.
const ZSTD_strategy kOptimalStrategies[] = {ZSTD_btopt, ZSTD_btultra, ZSTD_btultra2};

TEST(OptimalParserTest, OlderSegmentModes) {
  for (ZSTD_strategy strategy : kOptimalStrategies) {
    SCOPED_TRACE(strategy);
    const ZSTD_blockCompressor ext = ZSTD_selectBlockCompressor(strategy, ZSTD_extDict);
    const ZSTD_blockCompressor plain = ZSTD_selectBlockCompressor(strategy == ZSTD_btultra2 ? ZSTD_btultra : strategy, ZSTD_noDict);
    expectMatchRunsFromTheOlderSegmentIntoTheCurrentOne<OptState>(ext, smallParams(strategy));
    ZSTD_compressionParameters narrow = smallParams(strategy);
    narrow.windowLog = 10;
    expectOlderSegmentOutOfTheWindowIsTheNoDictFinder<OptState>(ext, plain, narrow);
    for (const TwoSegmentCase& c : twoSegmentCases()) {
      SCOPED_TRACE(c.name);
      ZSTD_compressionParameters cp = ZSTD_getCParams(19, c.first.size() + c.second.size(), 0);
      cp.strategy = strategy;
      cp.windowLog = c.windowLog;
      TwoSegmentsOf<OptState> seg(c.first, c.second, cp);
      uint32_t finderRep[ZSTD_REP_NUM] = {1, 4, 8};
      uint32_t decoderRep[ZSTD_REP_NUM] = {1, 4, 8};
      BlockRun run;
      compressAndReplay(seg.state, ext, seg.current.begin(), c.second.size(), kBlockMax, finderRep,
                        decoderRep, uint64_t{1} << c.windowLog, run);
      if (HasFatalFailure()) return;
    }
  }
}

TEST(OptimalParserTest, AttachedDictionaryModes) {
  for (ZSTD_strategy strategy : kOptimalStrategies) {
    SCOPED_TRACE(strategy);
    const ZSTD_blockCompressor dms = ZSTD_selectBlockCompressor(strategy, ZSTD_dictMatchState);
    ASSERT_NE(dms, nullptr);
    const ZSTD_compressionParameters cp = smallParams(strategy);
    expectMatchesFoundInTheDictionary<OptState>(dms, cp);
    expectNoRepeatTriedAcrossThePrefixStart<OptState>(dms, cp);
    const std::string tiny = headerText().substr(100, 9);
    const GuardedBuffer input(tiny);
    for (size_t size = 1; size <= tiny.size(); ++size) {
      expectTinyBlockAfterADictionaryReplays<OptState>(dms, cp, headerText().substr(0, 3000),
                                                       input.end() - size, size);
    }
    for (const DictionaryCase& c : dictionaryCases()) {
      SCOPED_TRACE(c.name);
      ZSTD_compressionParameters p = ZSTD_getCParams(19, c.input.size(), c.dictionary.size());
      p.strategy = strategy;
      expectReplaysOverDictionaryAndPrefix<OptState>(dms, p, c.dictionary, c.input);
    }
  }
}

}  // namespace
