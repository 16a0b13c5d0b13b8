#pragma once

// What the block compressors' tests share: real inputs, a match state whose
// window takes inputs as a frame adds them, dictionaries and older segments
// set up as the compression context sets them up, and a run that compresses
// an input block by block, replays every block as a decoder would and checks
// the finder's tables and repeat offsets.
//
// A finder's test supplies its state type State: derived from TestMatchState,
// owning the tables it points ms at. To have its tables checked after every
// block (and to use the dictionary and two-segment set-ups) it also has
//   Tables tables() const;                             // a copy of them
//   void fillTables(const uint8_t* end, ZSTD_tableFillMode_e mode);
// and, declared beside State so that it is found by its argument,
//   void expectTablesAfterBlock(const State&, const Tables& before,
//                               const uint8_t* src, size_t size,
//                               const SequenceReplay& replay);
// which checks what the block [src, src + size) left in the tables.
//
// Everything here is for one test thread; the inputs are built once and
// shared read-only.

#include <stddef.h>
#include <stdint.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "zstd/compress/BinaryTreeSearch.h"
#include "zstd/compress/BlockCompressorSelector.h"
#include "zstd/compress/HashChainSearch.h"
#include "zstd/compress/HashTableFill.h"
#include "zstd/compress/MatchState.h"
#include "zstd/compress/SequenceStore.h"
#include "zstd/compress/test/GuardedBuffer.h"
#include "zstd/compress/test/MachineFiles.h"
#include "zstd/compress/test/SequenceReplay.h"

inline constexpr size_t kBlockMax = 128 * 1024;
inline constexpr uint32_t kFrameStartReps[ZSTD_REP_NUM] = {1, 4, 8};

inline std::string randomBytes(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// Several standard headers, as a text corpus of a few hundred KiB.
inline const std::string& headerCorpus() {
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
inline std::string longRuns() {
  std::string s;
  s.append(70000, '\0');
  s += "break";
  for (int i = 0; i < 20000; ++i) s += "ab";
  s += randomBytes(300, 5);
  s.append(140000, 'z');
  return s;
}

struct NamedInput {
  const char* name;
  std::string bytes;
};

inline const std::vector<NamedInput>& realInputs() {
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

// How many bytes a hash of the short tables reads for a minimum match.
inline unsigned hashedLength(unsigned minMatch) {
  return minMatch >= 5 && minMatch <= 7 ? minMatch : 4;
}

// The window and parameters of a match state; the derived state owns the
// tables and points ms at them.
struct TestMatchState {
  explicit TestMatchState(const ZSTD_compressionParameters& cParams) {
    ms.cParams = cParams;
    ZSTD_window_init(&ms.window);
  }
  // Adds an input to the window as a frame does.
  void add(const uint8_t* data, size_t size) {
    if (ZSTD_window_update(&ms.window, data, size) == 0) ms.nextToUpdate = ms.window.dictLimit;
  }
  const uint8_t* at(uint32_t index) const { return ZSTD_window_at(ms.window.base, index); }
  // The bytes of an index in whichever segment holds it.
  const uint8_t* atInSegment(uint32_t index) const {
    return ZSTD_window_at(index < ms.window.dictLimit ? ms.window.dictBase : ms.window.base, index);
  }
  uint32_t indexOf(const uint8_t* p) const {
    return static_cast<uint32_t>(ZSTD_window_indexOf(ms.window.base, p));
  }

  ZSTD_matchState_t ms{};
};

// Enters the window's content up to end into the hash chains of greedy,
// lazy and lazy2 (hashed over minMatch bytes) or the sorted trees of the
// tree strategies, as dictionary content is loaded: every position from
// nextToUpdate up to 8 bytes before end; nextToUpdate is then end's index.
inline void enterLoadedContent(TestMatchState& s, const uint8_t* end) {
  const uint8_t* const last = end - 8;
  if (s.at(s.ms.nextToUpdate) < last) {
    if (s.ms.cParams.strategy >= ZSTD_btlazy2) {
      ZSTD_updateTree(&s.ms, last, end);
    } else {
      ZSTD_insertAndFindFirstIndex(&s.ms, last);
    }
  }
  s.ms.nextToUpdate = s.indexOf(end);
}

struct BlockRun {
  size_t sequences = 0;
  size_t literals = 0;         // stored and trailing
  size_t covered = 0;          // bytes inside matches
  std::vector<uint8_t> bytes;  // every block's sequences and literals, for determinism
  std::set<int> longLengthKinds;
};

// Whether a state's tables are checked after each block (see above).
template <class State>
concept ChecksTablesPerBlock = requires(const State& s) {
  s.tables();
};

// Compresses [data, data + size), which the window already holds, as blocks
// of blockSize with `compressor`, replays every block and checks its repeat
// offsets and, where State has them, its tables. The decoder's and the
// finder's repeat offsets carry over in the arrays; the optimal parsers keep
// all three as the decoder does, the others never touch the third one, and
// only the optimal parsers store 3-byte matches (with minMatch 3).
template <class State>
void compressAndReplay(State& s, ZSTD_blockCompressor compressor, const uint8_t* data, size_t size,
                       size_t blockSize, uint32_t finderRep[ZSTD_REP_NUM],
                       uint32_t decoderRep[ZSTD_REP_NUM], uint64_t maxDistance, BlockRun& run) {
  BlockSequenceStore store(blockSize, s.ms.cParams.minMatch);
  const bool optimal = s.ms.cParams.strategy >= ZSTD_btopt;
  const size_t shortestMatch = optimal && s.ms.cParams.minMatch == 3 ? 3 : 4;
  size_t done = 0;
  do {
    const size_t n = std::min(blockSize, size - done);
    const uint8_t* const src = data + done;
    [[maybe_unused]] const auto before = [&] {
      if constexpr (ChecksTablesPerBlock<State>) {
        return s.tables();
      } else {
        return 0;
      }
    }();
    const uint32_t third = finderRep[2];
    ZSTD_resetSeqStore(store.get());
    const size_t last = compressor(&s.ms, store.get(), finderRep, src, n);
    const SequenceReplay replay =
        replaySequences(s.ms, store.store(), decoderRep, src, n, last, maxDistance);
    ASSERT_EQ(replay.error, "") << "block at " << done;
    ASSERT_TRUE(std::equal(src, src + n, replay.output.begin())) << "block at " << done;
    EXPECT_EQ(finderRep[0], replay.rep[0]) << "block at " << done;
    EXPECT_EQ(finderRep[1], replay.rep[1]) << "block at " << done;
    EXPECT_EQ(finderRep[2], optimal ? replay.rep[2] : third);
    // The last literals are what follows the last match.
    size_t covered = 0;
    size_t matched = 0;
    for (const ReplayedSequence& q : replay.sequences) {
      covered += q.litLength + q.matchLength;
      matched += q.matchLength;
      EXPECT_GE(q.matchLength, shortestMatch);
    }
    EXPECT_EQ(last, n - covered);
    if constexpr (ChecksTablesPerBlock<State>) expectTablesAfterBlock(s, before, src, n, replay);
    std::copy(replay.rep, replay.rep + ZSTD_REP_NUM, decoderRep);
    const seqStore_t& st = store.store();
    run.sequences += replay.sequences.size();
    run.literals += static_cast<size_t>(st.nextLiteral - st.literalsStart) + last;
    run.covered += matched;
    const auto* seqBytes = reinterpret_cast<const uint8_t*>(st.firstSequence);
    run.bytes.insert(run.bytes.end(), seqBytes,
                     seqBytes + (st.nextSequence - st.firstSequence) * sizeof(seqEntry_t));
    run.bytes.insert(run.bytes.end(), st.literalsStart, st.nextLiteral);
    run.longLengthKinds.insert(static_cast<int>(st.longLengthKind));
    done += n;
  } while (done < size);
}

// Compresses a whole input held in one guarded buffer from a fresh State,
// in blocks no larger than the window, starting from the first repeat offsets.
template <class State>
BlockRun compressInput(const std::string& input, const ZSTD_compressionParameters& cp,
                       ZSTD_blockCompressor compressor) {
  const GuardedBuffer data(input);
  State s(cp);
  s.add(data.begin(), input.size());
  uint32_t finderRep[ZSTD_REP_NUM] = {1, 4, 8};
  uint32_t decoderRep[ZSTD_REP_NUM] = {1, 4, 8};
  BlockRun run;
  compressAndReplay(s, compressor, data.begin(), input.size(),
                    std::min(kBlockMax, size_t{1} << cp.windowLog), finderRep, decoderRep,
                    uint64_t{1} << cp.windowLog, run);
  return run;
}

// Two blocks' stored sequences are the same.
inline void expectSameSequences(const BlockSequenceStore& a, const BlockSequenceStore& b) {
  ASSERT_EQ(a.sequenceCount(), b.sequenceCount());
  for (size_t i = 0; i < a.sequenceCount(); ++i) {
    const seqEntry_t& x = a.store().firstSequence[i];
    const seqEntry_t& y = b.store().firstSequence[i];
    EXPECT_EQ(x.offset, y.offset);
    EXPECT_EQ(x.litLength, y.litLength);
    EXPECT_EQ(x.matchLength, y.matchLength);
  }
}

// A dictionary's match state, read only once built: its window over the
// content and full tables.
template <class State>
struct AttachedDictionaryOf {
  AttachedDictionaryOf(const std::string& content, const ZSTD_compressionParameters& cp)
      : bytes(content), state(cp) {
    state.add(bytes.begin(), content.size());
    state.fillTables(bytes.end(), ZSTD_fillFull);
  }
  GuardedBuffer bytes;
  State state;
};

// A context's window over [input, input + size) with the dictionary's match
// state attached: its indices start where the dictionary's end, as the
// context arranges it.
inline void attach(TestMatchState& s, const ZSTD_matchState_t& dms, const uint8_t* input,
                   size_t size) {
  const uint32_t start =
      static_cast<uint32_t>(ZSTD_window_indexOf(dms.window.base, dms.window.nextSrc));
  // An origin before the input's memory, formed as an address.
  s.ms.window.base = reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(input) - start);
  s.ms.window.dictBase = s.ms.window.base;
  s.ms.window.dictLimit = s.ms.window.lowLimit = start;
  s.ms.window.nextSrc = input + size;
  s.ms.nextToUpdate = start;
  s.ms.loadedDictEnd = start;
  s.ms.dictMatchState = &dms;
}

template <class State>
void attach(TestMatchState& s, const AttachedDictionaryOf<State>& dict, const uint8_t* input,
            size_t size) {
  attach(s, dict.state.ms, input, size);
}

// Two inputs that do not follow each other in memory: the first becomes the
// window's older segment while the second is compressed.
template <class State>
struct TwoSegmentsOf {
  TwoSegmentsOf(const std::string& first, const std::string& second,
                const ZSTD_compressionParameters& cp)
      : older(first), current(second), state(cp) {
    state.add(older.begin(), first.size());
    state.fillTables(older.end(), ZSTD_fillFast);
    state.add(current.begin(), second.size());
  }
  GuardedBuffer older, current;
  State state;
};
