#include "zstd/compress/FastMatchFinder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "zstd/compress/BlockCompressorSelector.h"
#include "zstd/compress/CompressionParameters.h"
#include "zstd/compress/HashTableFill.h"
#include "zstd/compress/Hashing.h"
#include "zstd/compress/test/GuardedBuffer.h"
#include "zstd/compress/test/MachineFiles.h"
#include "zstd/compress/test/SequenceReplay.h"

namespace {

constexpr size_t kBlockMax = 128 * 1024;
const uint32_t kFrameStartReps[ZSTD_REP_NUM] = {1, 4, 8};

std::string randomBytes(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// Several standard headers, as a text corpus of a few hundred KiB.
const std::string& headerCorpus() {
  static const std::string text = [] {
    std::string all;
    for (const char* name : {"bits/stl_algo.h", "bits/basic_string.h", "bits/stl_tree.h",
                             "bits/regex_compiler.tcc", "chrono", "variant"}) {
      all += readMachineFile(std::string("/usr/include/c++/12/") + name);
    }
    return all;
  }();
  return text;
}

// Runs of one byte and of short patterns, broken by a few other bytes.
std::string longRuns() {
  std::string s;
  s.append(70000, '\0');
  s += "break";
  for (int i = 0; i < 20000; ++i) s += "ab";
  s += randomBytes(300, 5);
  s.append(140000, 'z');
  return s;
}

// A match state of the fast strategy with its own hash table.
struct FastState {
  explicit FastState(const ZSTD_compressionParameters& cParams)
      : table(size_t{1} << cParams.hashLog) {
    ms.cParams = cParams;
    ms.hashTable = table.data();
    ZSTD_window_init(&ms.window);
  }
  FastState(const FastState& other) : table(other.table), ms(other.ms) {
    ms.hashTable = table.data();
  }
  FastState& operator=(const FastState&) = delete;
  // Adds an input to the window as a frame does.
  void add(const uint8_t* data, size_t size) {
    if (ZSTD_window_update(&ms.window, data, size) == 0) ms.nextToUpdate = ms.window.dictLimit;
  }
  const uint8_t* at(uint32_t index) const { return ZSTD_window_at(ms.window.base, index); }
  uint32_t indexOf(const uint8_t* p) const {
    return static_cast<uint32_t>(ZSTD_window_indexOf(ms.window.base, p));
  }

  std::vector<uint32_t> table;
  ZSTD_matchState_t ms{};
};

unsigned hashedLength(unsigned minMatch) { return minMatch >= 5 && minMatch <= 7 ? minMatch : 4; }

// What the tables must hold after a block [src, src + size) of the current
// segment: every entry the block changed names a position of the block that
// hashes to it and that a hash could read; the position 2 before the end of
// every match that ends early enough, and the start of every repeat of the
// second offset, were entered (a later position may have replaced them).
void expectTableAfterBlock(const FastState& s, const std::vector<uint32_t>& before,
                           const uint8_t* src, size_t size, const SequenceReplay& replay) {
  const unsigned hashLog = s.ms.cParams.hashLog;
  const unsigned length = hashedLength(s.ms.cParams.minMatch);
  const uint32_t first = s.indexOf(src);
  const uint32_t lastHashable = s.indexOf(src + size) - 8;
  size_t changed = 0;
  for (size_t slot = 0; slot < s.table.size(); ++slot) {
    const uint32_t e = s.table[slot];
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
    if (q.litLength == 0 && q.offsetValue == 1) {
      const uint32_t index = first + static_cast<uint32_t>(start);
      EXPECT_GE(s.table[ZSTD_hashPtr(src + start, hashLog, length)], index) << start;
    } else if (at + 8 <= size) {
      const uint32_t index = first + static_cast<uint32_t>(at) - 2;
      EXPECT_GE(s.table[ZSTD_hashPtr(src + at - 2, hashLog, length)], index) << at;
    }
  }
}

struct BlockRun {
  size_t sequences = 0;
  size_t literals = 0;  // stored and trailing
  std::set<int> longLengthKinds;
};

// Compresses [data, data + size), which the window already holds, as blocks
// of blockSize with `compressor`, replays every block and checks its table
// and repeat offsets. The decoder's and the finder's repeat offsets carry
// over in the arrays; the finder never touches its third one.
void compressAndReplay(FastState& s, ZSTD_blockCompressor compressor, const uint8_t* data,
                       size_t size, size_t blockSize, uint32_t finderRep[ZSTD_REP_NUM],
                       uint32_t decoderRep[ZSTD_REP_NUM], uint64_t maxDistance, BlockRun& run) {
  BlockSequenceStore store(blockSize, s.ms.cParams.minMatch);
  size_t done = 0;
  do {
    const size_t n = std::min(blockSize, size - done);
    const uint8_t* const src = data + done;
    const std::vector<uint32_t> before = s.table;
    const uint32_t third = finderRep[2];
    ZSTD_resetSeqStore(store.get());
    const size_t last = compressor(&s.ms, store.get(), finderRep, src, n);
    const SequenceReplay replay =
        replaySequences(s.ms, store.store(), decoderRep, src, n, last, maxDistance);
    ASSERT_EQ(replay.error, "") << "block at " << done;
    ASSERT_TRUE(std::equal(src, src + n, replay.output.begin())) << "block at " << done;
    EXPECT_EQ(finderRep[0], replay.rep[0]) << "block at " << done;
    EXPECT_EQ(finderRep[1], replay.rep[1]) << "block at " << done;
    EXPECT_EQ(finderRep[2], third);
    // The last literals are what follows the last match.
    size_t covered = 0;
    for (const ReplayedSequence& q : replay.sequences) covered += q.litLength + q.matchLength;
    EXPECT_EQ(last, n - covered);
    for (const ReplayedSequence& q : replay.sequences) EXPECT_GE(q.matchLength, 4u);
    expectTableAfterBlock(s, before, src, n, replay);
    std::copy(replay.rep, replay.rep + ZSTD_REP_NUM, decoderRep);
    run.sequences += replay.sequences.size();
    run.literals +=
        static_cast<size_t>(store.store().nextLiteral - store.store().literalsStart) + last;
    run.longLengthKinds.insert(static_cast<int>(store.store().longLengthKind));
    done += n;
  } while (done < size);
}

struct NamedInput {
  const char* name;
  std::string bytes;
};

const std::vector<NamedInput>& realInputs() {
  static const std::vector<NamedInput> inputs = {
      {"text", headerCorpus()},
      {"binary", sharedLibraryBytes().substr(0, 700000)},
      {"random", randomBytes(300000, 1)},
      {"runs", longRuns()},
      {"tiny", headerText().substr(5000, 37)},
      {"empty", ""},
  };
  return inputs;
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
    if (cp.strategy == ZSTD_fast) out.push_back(cp);
  }
  return out;
}

// A dictionary's match state, read only once built: its window over the
// content and a full table.
struct AttachedDictionary {
  AttachedDictionary(const std::string& content, const ZSTD_compressionParameters& cp)
      : bytes(content), state(cp) {
    state.add(bytes.begin(), content.size());
    ZSTD_fillHashTable(&state.ms, bytes.end(), ZSTD_fillFull);
  }
  GuardedBuffer bytes;
  FastState state;
};

// A context's window with the dictionary attached: its indices start where
// the dictionary's end, as the context arranges it.
void attach(FastState& s, const AttachedDictionary& dict, const uint8_t* input, size_t size) {
  const uint32_t start = dict.state.indexOf(dict.state.ms.window.nextSrc);
  // An origin before the input's memory, formed as an address.
  s.ms.window.base = reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(input) - start);
  s.ms.window.dictBase = s.ms.window.base;
  s.ms.window.dictLimit = s.ms.window.lowLimit = start;
  s.ms.window.nextSrc = input + size;
  s.ms.nextToUpdate = start;
  s.ms.loadedDictEnd = start;
  s.ms.dictMatchState = &dict.state.ms;
}

TEST(FastMatchFinderTest, AllZeroFirstBlockIsOneRepeatMatch) {
  const std::string zeros(1000, '\0');
  const GuardedBuffer input(zeros);
  FastState s({17, 12, 12, 1, 4, 0, ZSTD_fast});
  s.add(input.begin(), zeros.size());
  BlockSequenceStore store(zeros.size());
  uint32_t rep[ZSTD_REP_NUM] = {1, 4, 8};
  EXPECT_EQ(ZSTD_compressBlock_fast(&s.ms, store.get(), rep, input.begin(), zeros.size()), 0u);
  ASSERT_EQ(store.sequenceCount(), 1u);
  const seqEntry_t& seq = store.store().firstSequence[0];
  EXPECT_EQ(seq.litLength, 2u);
  EXPECT_EQ(seq.offset, 1u);  // offset code 0: the most recent offset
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
      if (size <= 8) {
        EXPECT_EQ(last, size);
        EXPECT_EQ(store.sequenceCount(), 0u);
      }
      const SequenceReplay replay =
          replaySequences(s.ms, store.store(), kFrameStartReps, input.begin(), size, last);
      EXPECT_EQ(replay.error, "");
    }
    {
      const AttachedDictionary dict(text, cp);
      FastState s(cp);
      attach(s, dict, input.begin(), size);
      BlockSequenceStore store(64);
      uint32_t rep[ZSTD_REP_NUM] = {1, 4, 8};
      const size_t last =
          ZSTD_compressBlock_fast_dictMatchState(&s.ms, store.get(), rep, input.begin(), size);
      if (size <= 8) {
        EXPECT_EQ(last, size);
        EXPECT_EQ(store.sequenceCount(), 0u);
      }
      const SequenceReplay replay =
          replaySequences(s.ms, store.store(), kFrameStartReps, input.begin(), size, last);
      EXPECT_EQ(replay.error, "");
    }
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
      uint32_t decoderRep[ZSTD_REP_NUM] = {1, 4, 8};
      const size_t blockSize = std::min(kBlockMax, size_t{1} << cp.windowLog);
      BlockRun run;
      compressAndReplay(s, ZSTD_compressBlock_fast, data.begin(), input.bytes.size(), blockSize,
                        finderRep, decoderRep, size_t{1} << cp.windowLog, run);
      if (std::string(input.name) == "text" && cp.targetLength <= 1) {
        // Text repeats itself: most of it is covered by matches.
        EXPECT_LT(run.literals * 2, input.bytes.size());
      }
      if (std::string(input.name) == "runs" && cp.targetLength <= 1) {
        EXPECT_LT(run.literals * 100, input.bytes.size());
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
      std::fill(s.table.begin(), s.table.end(), 0);
      s.add(input.begin(), bytes.size());
      BlockSequenceStore store(bytes.size());
      uint32_t rep[ZSTD_REP_NUM] = {1, 4, 8};
      EXPECT_EQ(
          ZSTD_compressBlock_fast_extDict(&s.ms, store.get(), rep, input.begin(), bytes.size()),
          bytes.size());
      std::vector<const uint8_t*> probed;
      for (size_t p = 0; p < bytes.size() - 8; p += (p >> 8) + c.singleStep) {
        probed.push_back(input.begin() + p);
      }
      EXPECT_EQ(s.table, tableOf(s, probed));
    }
  }
}

TEST(FastMatchFinderTest, OffsetsReachingBeforeTheWindowAreSetAsideAndComeBack) {
  // A block at the window's start: from its second byte only offset 1 reaches
  // inside the window. Random bytes hold no match; the tail repeats an
  // earlier stretch, so the second case finds exactly one new offset.
  const std::string random = randomBytes(30000, 11);
  const std::string withRepeat = random.substr(0, 20000) + random.substr(2000, 10000);
  struct Case {
    const std::string* bytes;
    uint32_t rep0, rep1;
  };
  const Case cases[] = {
      {&random, 1, 4},        // only the second is set aside
      {&random, 5000, 6000},  // both set aside, no new offset: both come back
      {&random, 9, 1},        // only the first is set aside
      {&withRepeat, 5000, 6000}, {&withRepeat, 9, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rep0) + "," + std::to_string(c.rep1) + " " +
                 std::to_string(c.bytes->size()));
    const GuardedBuffer input(*c.bytes);
    FastState s({17, 12, 16, 1, 4, 0, ZSTD_fast});
    s.add(input.begin(), c.bytes->size());
    uint32_t finderRep[ZSTD_REP_NUM] = {c.rep0, c.rep1, 77};
    uint32_t decoderRep[ZSTD_REP_NUM] = {c.rep0, c.rep1, 77};
    BlockRun run;
    compressAndReplay(s, ZSTD_compressBlock_fast, input.begin(), c.bytes->size(), kBlockMax,
                      finderRep, decoderRep, 0, run);
    if (c.bytes == &random) {
      EXPECT_EQ(run.sequences, 0u);
      EXPECT_EQ(finderRep[0], c.rep0);
      EXPECT_EQ(finderRep[1], c.rep1);
    } else {
      EXPECT_GE(run.sequences, 1u);
    }
  }
}

TEST(FastMatchFinderTest, LongLiteralRunIsStoredWhole) {
  // 70000 random bytes, then a run: one repeat match after a literal run
  // above 65535.
  const std::string bytes = randomBytes(70000, 3) + std::string(3000, '\0');
  const GuardedBuffer input(bytes);
  FastState s({17, 12, 17, 1, 4, 0, ZSTD_fast});
  s.add(input.begin(), bytes.size());
  uint32_t finderRep[ZSTD_REP_NUM] = {1, 4, 8};
  uint32_t decoderRep[ZSTD_REP_NUM] = {1, 4, 8};
  BlockRun run;
  compressAndReplay(s, ZSTD_compressBlock_fast, input.begin(), bytes.size(), kBlockMax, finderRep,
                    decoderRep, 0, run);
  EXPECT_TRUE(run.longLengthKinds.count(ZSTD_llk_literalLength));
  EXPECT_EQ(run.sequences, 1u);
  EXPECT_EQ(decoderRep[0], 1u);
}

// Two inputs that do not follow each other in memory: the first becomes the
// window's older segment while the second is compressed.
struct TwoSegments {
  TwoSegments(const std::string& first, const std::string& second,
              const ZSTD_compressionParameters& cp)
      : older(first), current(second), state(cp) {
    state.add(older.begin(), first.size());
    ZSTD_fillHashTable(&state.ms, older.end(), ZSTD_fillFast);
    state.add(current.begin(), second.size());
  }
  GuardedBuffer older, current;
  FastState state;
};

TEST(FastMatchFinderTest, ExtDictReplaysOverTwoSegments) {
  const std::string& text = headerCorpus();
  const std::string& binary = sharedLibraryBytes();
  struct Case {
    const char* name;
    std::string first, second;
    unsigned windowLog;
  };
  const Case cases[] = {
      {"text", text.substr(0, 150000), text.substr(150000, 300000), 19},
      // The window reaches only some of the older segment.
      {"text, narrow window", text.substr(0, 150000), text.substr(150000, 100000), 17},
      {"binary", binary.substr(0, 200000), binary.substr(200000, 200000), 19},
      {"random after text", text.substr(0, 50000), randomBytes(100000, 4), 18},
      {"runs", longRuns().substr(0, 100000), longRuns(), 19},
  };
  for (const Case& c : cases) {
    for (int level : {-5, 1}) {
      SCOPED_TRACE(std::string(c.name) + " level " + std::to_string(level));
      ZSTD_compressionParameters cp = ZSTD_getCParams(level, 0, 0);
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
  const std::string a = randomBytes(1000, 21);
  const std::string r = randomBytes(64, 22);
  // r, then the older segment's last 50 bytes followed by r: a match that
  // reaches the older segment's end goes on at the current segment's start.
  const std::string x = r + a.substr(950) + r + randomBytes(2000, 23);
  TwoSegments seg(a, x, {17, 6, 16, 1, 4, 0, ZSTD_fast});
  BlockSequenceStore store(x.size());
  uint32_t rep[ZSTD_REP_NUM] = {1, 4, 8};
  const size_t last = ZSTD_compressBlock_fast_extDict(&seg.state.ms, store.get(), rep,
                                                      seg.current.begin(), x.size());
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

TEST(FastMatchFinderTest, ExtDictWithTheOlderSegmentOutOfTheWindowIsTheNoDictFinder) {
  const std::string& text = headerCorpus();
  for (int level : {-2, 1}) {
    SCOPED_TRACE(level);
    ZSTD_compressionParameters cp = ZSTD_getCParams(level, 0, 0);
    cp.windowLog = 10;
    TwoSegments seg(text.substr(0, 200), text.substr(4000, 3000), cp);
    FastState& s = seg.state;
    // The current segment's first 2000 bytes are in the table already.
    s.ms.nextToUpdate = s.ms.window.dictLimit;
    ZSTD_fillHashTable(&s.ms, seg.current.begin() + 2000, ZSTD_fillFast);
    ASSERT_EQ(ZSTD_matchState_dictMode(&s.ms), ZSTD_extDict);

    FastState plain(s);
    const uint8_t* const src = seg.current.begin() + 2000;
    BlockSequenceStore storeExt(1000), storePlain(1000);
    uint32_t repExt[ZSTD_REP_NUM] = {1, 4, 8};
    uint32_t repPlain[ZSTD_REP_NUM] = {1, 4, 8};
    const size_t lastExt =
        ZSTD_compressBlock_fast_extDict(&s.ms, storeExt.get(), repExt, src, 1000);
    const size_t lastPlain =
        ZSTD_compressBlock_fast(&plain.ms, storePlain.get(), repPlain, src, 1000);
    EXPECT_EQ(lastExt, lastPlain);
    ASSERT_EQ(storeExt.sequenceCount(), storePlain.sequenceCount());
    EXPECT_GT(storeExt.sequenceCount(), 0u);
    for (size_t i = 0; i < storeExt.sequenceCount(); ++i) {
      const seqEntry_t& e = storeExt.store().firstSequence[i];
      const seqEntry_t& p = storePlain.store().firstSequence[i];
      EXPECT_EQ(e.offset, p.offset);
      EXPECT_EQ(e.litLength, p.litLength);
      EXPECT_EQ(e.matchLength, p.matchLength);
    }
    EXPECT_EQ(s.table, plain.table);
    EXPECT_TRUE(std::equal(repExt, repExt + ZSTD_REP_NUM, repPlain));
  }
}

TEST(FastMatchFinderTest, DictMatchStateReplaysOverDictionaryAndPrefix) {
  const std::string& text = headerCorpus();
  const std::string& binary = sharedLibraryBytes();
  struct Case {
    const char* name;
    std::string dictionary, input;
  };
  const Case cases[] = {
      {"text", text.substr(0, 60000), text.substr(60000, 200000)},
      {"binary", binary.substr(100000, 30000), binary.substr(130000, 150000)},
      {"random", text.substr(0, 20000), randomBytes(50000, 9)},
      {"tiny", text.substr(0, 20000), text.substr(100, 20)},
  };
  for (const Case& c : cases) {
    for (int level : {-3, 1, 2}) {
      SCOPED_TRACE(std::string(c.name) + " level " + std::to_string(level));
      const ZSTD_compressionParameters cp = ZSTD_getCParams(level, c.input.size(), 0);
      if (cp.strategy != ZSTD_fast) continue;
      const AttachedDictionary dict(c.dictionary, cp);
      const GuardedBuffer input(c.input);
      FastState s(cp);
      attach(s, dict, input.begin(), c.input.size());
      ASSERT_EQ(ZSTD_matchState_dictMode(&s.ms), ZSTD_dictMatchState);
      uint32_t finderRep[ZSTD_REP_NUM] = {1, 4, 8};
      uint32_t decoderRep[ZSTD_REP_NUM] = {1, 4, 8};
      BlockRun run;
      compressAndReplay(s, ZSTD_selectBlockCompressor(ZSTD_fast, ZSTD_dictMatchState),
                        input.begin(), c.input.size(), kBlockMax, finderRep, decoderRep, 0, run);
      // The dictionary's table is never written.
      const AttachedDictionary fresh(c.dictionary, cp);
      EXPECT_EQ(dict.state.table, fresh.state.table);
    }
  }
}

TEST(FastMatchFinderTest, DictMatchStateFindsMatchesInTheDictionary) {
  // The input repeats a stretch of a dictionary that matches nothing else.
  const std::string dictionary = randomBytes(30000, 30);
  const std::string input = randomBytes(100, 31) + dictionary.substr(12000, 3000);
  const ZSTD_compressionParameters cp{17, 6, 16, 1, 4, 0, ZSTD_fast};
  const AttachedDictionary dict(dictionary, cp);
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
  ASSERT_GE(replay.sequences.size(), 1u);
  EXPECT_EQ(replay.sequences[0].litLength, 100u);
  EXPECT_EQ(replay.sequences[0].distance, 100u + 30000 - 12000);
  EXPECT_EQ(last + replay.sequences[0].litLength + replay.sequences[0].matchLength, input.size());
}

TEST(FastMatchFinderTest, DictMatchStateNeverTriesTheThreeIndicesBelowThePrefix) {
  // The block starts at the prefix; the most recent offset k + 1 names index
  // prefix start - k for the byte after the first. The dictionary ends at an
  // unreadable page, so a 4-byte read across its end would fault.
  const std::string dictionary = headerText().substr(0, 4000);
  const ZSTD_compressionParameters cp{17, 6, 16, 1, 4, 0, ZSTD_fast};
  const AttachedDictionary dict(dictionary, cp);
  for (uint32_t k = 1; k <= 4; ++k) {
    SCOPED_TRACE(k);
    // One byte, the dictionary's last k bytes, then bytes found nowhere.
    const std::string input = "#" + dictionary.substr(dictionary.size() - k) + randomBytes(200, k);
    const GuardedBuffer data(input);
    FastState s(cp);
    attach(s, dict, data.begin(), input.size());
    BlockSequenceStore store(input.size());
    uint32_t rep[ZSTD_REP_NUM] = {k + 1, 4, 8};
    const uint32_t decoderStart[ZSTD_REP_NUM] = {k + 1, 4, 8};
    const size_t last =
        ZSTD_compressBlock_fast_dictMatchState(&s.ms, store.get(), rep, data.begin(), input.size());
    const SequenceReplay replay =
        replaySequences(s.ms, store.store(), decoderStart, data.begin(), input.size(), last);
    ASSERT_EQ(replay.error, "");
    const bool repeatAtSecondByte = !replay.sequences.empty() &&
                                    replay.sequences[0].litLength == 1 &&
                                    replay.sequences[0].offsetValue == 1;
    EXPECT_EQ(repeatAtSecondByte, k == 4);
  }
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
      if (q.distance > at) intoDictionary += q.matchLength;
      at += q.matchLength;
    }
    if (hashLog == 6) {
      EXPECT_EQ(intoDictionary, 0u);
    } else {
      EXPECT_GT(intoDictionary, 400u);
    }
  }
}
