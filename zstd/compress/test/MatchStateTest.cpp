#include "zstd/compress/MatchState.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "zstd/compress/HashTableFill.h"
#include "zstd/compress/Hashing.h"
#include "zstd/compress/MatchCount.h"
#include "zstd/compress/test/MachineFiles.h"

namespace {

ZSTD_compressionParameters params(unsigned windowLog, unsigned chainLog, unsigned hashLog,
                                  unsigned minMatch, ZSTD_strategy strategy) {
  return {windowLog, chainLog, hashLog, 1, minMatch, 0, strategy};
}

// A match state with its own tables.
class OwnedMatchState {
 public:
  explicit OwnedMatchState(const ZSTD_compressionParameters& cParams, unsigned hashLog3 = 0)
      : hash_(size_t{1} << cParams.hashLog),
        chain_(cParams.strategy == ZSTD_fast ? 0 : size_t{1} << cParams.chainLog),
        hash3_(hashLog3 ? size_t{1} << hashLog3 : 0) {
    ms_.cParams = cParams;
    ms_.hashTable = hash_.data();
    ms_.chainTable = chain_.data();
    ms_.hashLog3 = hashLog3;
    ms_.hashTable3 = hash3_.data();
    ZSTD_window_init(&ms_.window);
    ms_.nextToUpdate = 1;
  }
  ZSTD_matchState_t* get() { return &ms_; }
  std::vector<uint32_t>& hash() { return hash_; }
  std::vector<uint32_t>& chain() { return chain_; }
  std::vector<uint32_t>& hash3() { return hash3_; }

 private:
  std::vector<uint32_t> hash_, chain_, hash3_;
  ZSTD_matchState_t ms_{};
};

TEST(MatchStateTest, ReduceTableEmptiesOldEntriesAndShiftsTheRest) {
  const uint32_t reducer = 1000;
  std::vector<uint32_t> table(64), bt(64);
  for (uint32_t i = 0; i < 64; ++i) table[i] = bt[i] = i * 37;  // 0 .. 2331
  table[5] = bt[5] = ZSTD_DUBT_UNSORTED_MARK;
  table[6] = bt[6] = reducer;
  table[7] = bt[7] = reducer - 1;
  ZSTD_reduceTable(table.data(), 64, reducer);
  ZSTD_reduceTable_btlazy2(bt.data(), 64, reducer);
  for (uint32_t i = 0; i < 64; ++i) {
    const uint32_t original = i == 5 ? 1 : i == 6 ? reducer : i == 7 ? reducer - 1 : i * 37;
    const uint32_t expected = original < reducer ? 0 : original - reducer;
    EXPECT_EQ(table[i], expected) << i;
    EXPECT_EQ(bt[i], original == ZSTD_DUBT_UNSORTED_MARK ? 1 : expected) << i;
  }
  // Fewer than one row: left alone.
  std::vector<uint32_t> tiny = {5000, 1, 2, 3000, 4, 5, 6, 7};
  const std::vector<uint32_t> tinyBefore = tiny;
  ZSTD_reduceTable(tiny.data(), 8, reducer);
  EXPECT_EQ(tiny, tinyBefore);
}

TEST(MatchStateTest, DictModeFollowsTheWindowAndTheAttachedDictionary) {
  const std::string& text = headerText();
  OwnedMatchState owned(params(17, 16, 16, 5, ZSTD_dfast));
  OwnedMatchState dictionary(params(17, 16, 16, 5, ZSTD_dfast));
  ZSTD_matchState_t* ms = owned.get();
  ZSTD_window_update(&ms->window, text.data(), 4000);
  EXPECT_EQ(ZSTD_matchState_dictMode(ms), ZSTD_noDict);
  ms->dictMatchState = dictionary.get();
  EXPECT_EQ(ZSTD_matchState_dictMode(ms), ZSTD_dictMatchState);
  ZSTD_window_update(&ms->window, text.data() + 10000, 4000);
  EXPECT_EQ(ZSTD_matchState_dictMode(ms), ZSTD_extDict);  // wins over the attached dictionary
  ms->dictMatchState = nullptr;
  EXPECT_EQ(ZSTD_matchState_dictMode(ms), ZSTD_extDict);
}

TEST(MatchStateTest, ReachEndsOneWindowBackUnlessTheDictionaryIsInReach) {
  OwnedMatchState owned(params(17, 16, 16, 5, ZSTD_dfast));
  ZSTD_matchState_t* ms = owned.get();
  const uint32_t window = 1u << 17;
  ms->window.lowLimit = 100;
  EXPECT_EQ(ZSTD_matchState_lowestInReach(ms, 99 + window), 100u);
  EXPECT_EQ(ZSTD_matchState_windowStart(ms, 99 + window), 100u);
  // An offset of exactly the window is out of reach.
  EXPECT_EQ(ZSTD_matchState_lowestInReach(ms, 100 + window), 101u);
  EXPECT_EQ(ZSTD_matchState_windowStart(ms, 100 + window), 100u);
  EXPECT_EQ(ZSTD_matchState_lowestInReach(ms, 5000 + window), 5001u);
  EXPECT_EQ(ZSTD_matchState_windowStart(ms, 5000 + window), 5000u);
  EXPECT_EQ(ZSTD_matchState_blockLowestInReach(ms, 5000 + window), 5000u);
  // A dictionary ending at 5000 is in reach while the output after it is
  // shorter than the window, and then no more.
  ms->loadedDictEnd = 5000;
  EXPECT_EQ(ZSTD_matchState_lowestInReach(ms, 4999 + window), 100u);
  EXPECT_EQ(ZSTD_matchState_lowestInReach(ms, 5000 + window), 5001u);
  // A block reaches it while its last position does.
  EXPECT_EQ(ZSTD_matchState_blockLowestInReach(ms, 5000 + window), 100u);
  EXPECT_EQ(ZSTD_matchState_blockLowestInReach(ms, 5001 + window), 5001u);
}

TEST(MatchStateTest, DictionaryIsDroppedOnceTheWindowReachesPastIt) {
  static const uint8_t anchor = 0;
  OwnedMatchState dictionary(params(17, 16, 16, 5, ZSTD_dfast));
  ZSTD_window_t w{};
  w.base = &anchor;
  const uint32_t maxDist = 1u << 17;
  uint32_t loadedDictEnd = 5000;
  const ZSTD_matchState_t* dms = dictionary.get();
  ZSTD_checkDictValidity(&w, ZSTD_window_at(w.base, 5000 + maxDist), 17, &loadedDictEnd, &dms);
  EXPECT_EQ(loadedDictEnd, 5000u);
  EXPECT_EQ(dms, dictionary.get());
  ZSTD_checkDictValidity(&w, ZSTD_window_at(w.base, 5001 + maxDist), 17, &loadedDictEnd, &dms);
  EXPECT_EQ(loadedDictEnd, 0u);
  EXPECT_EQ(dms, nullptr);

  // A dictionary ending near the index limit, with the largest window: the
  // sum of the two passes 2^32 and must not wrap into an early drop.
  loadedDictEnd = 0xD0000000u;
  dms = dictionary.get();
  ZSTD_checkDictValidity(&w, ZSTD_window_at(w.base, 0xE0000000u), 31, &loadedDictEnd, &dms);
  EXPECT_EQ(loadedDictEnd, 0xD0000000u);
  EXPECT_EQ(dms, dictionary.get());
}

TEST(MatchStateTest, CorrectionOfABinaryTreeWindowKeepsUnsortedMarks) {
  // chainLog 24 (strategy btlazy2) and windowLog 27; only addresses are used.
  static const uint8_t anchor = 0;
  OwnedMatchState owned(params(27, 24, 20, 5, ZSTD_btlazy2), 16);
  ZSTD_matchState_t* ms = owned.get();
  OwnedMatchState dictionary(params(17, 16, 16, 5, ZSTD_dfast));
  ms->window.base = &anchor;
  ms->window.dictBase = &anchor;
  ms->window.lowLimit = ms->window.dictLimit = 0xD0000000u;
  ms->loadedDictEnd = 0xD0000000u;
  ms->dictMatchState = dictionary.get();
  const uint32_t current = 0xE0000000u - 5000;
  ms->nextToUpdate = current - 300;

  std::mt19937 rng(7);
  std::vector<uint32_t>& chain = owned.chain();
  for (size_t i = 0; i < chain.size(); ++i) {
    chain[i] = (i % 11 == 0) ? ZSTD_DUBT_UNSORTED_MARK : 0xD0000000u + rng() % 0x10000000u;
  }
  const std::vector<uint32_t> chainBefore = chain;
  for (uint32_t& e : owned.hash()) e = current - rng() % 0x20000000u;
  const std::vector<uint32_t> hashBefore = owned.hash();
  for (uint32_t& e : owned.hash3()) e = current - rng() % 1000u;
  const std::vector<uint32_t> hash3Before = owned.hash3();

  const uint8_t* blockStart = ZSTD_window_at(&anchor, current);
  // Ending exactly at the limit: nothing happens.
  EXPECT_EQ(ZSTD_overflowCorrectIfNeeded(ms, blockStart, ZSTD_window_at(&anchor, 0xE0000000u)), 0u);
  EXPECT_EQ(ms->window.base, &anchor);
  // One byte more: rebased.
  EXPECT_EQ(ZSTD_overflowCorrectIfNeeded(ms, blockStart, ZSTD_window_at(&anchor, 0xE0000001u)), 1u);

  const uint64_t newCurrent = ZSTD_window_indexOf(ms->window.base, blockStart);
  EXPECT_LT(newCurrent, (1u << 27) + (1u << 23));
  const uint32_t correction = static_cast<uint32_t>(current - newCurrent);
  for (size_t i = 0; i < chain.size(); ++i) {
    const uint32_t b = chainBefore[i];
    const uint32_t expected = b == ZSTD_DUBT_UNSORTED_MARK ? 1
                              : b < correction             ? 0
                                                           : b - correction;
    ASSERT_EQ(chain[i], expected) << i;
  }
  for (size_t i = 0; i < hashBefore.size(); ++i) {
    const uint32_t b = hashBefore[i];
    ASSERT_EQ(owned.hash()[i], b < correction ? 0 : b - correction) << i;
  }
  for (size_t i = 0; i < hash3Before.size(); ++i) {
    ASSERT_EQ(owned.hash3()[i], hash3Before[i] - correction) << i;
  }
  EXPECT_EQ(ms->nextToUpdate, current - 300 - correction);
  EXPECT_EQ(ms->loadedDictEnd, 0u);
  EXPECT_EQ(ms->dictMatchState, nullptr);
}

// Feeds a file chunk by chunk into a match state, filling the double-fast
// tables as dictionary loading does, with a chosen rebase threshold; then
// looks every later position up in the long table.
class WindowRun {
 public:
  WindowRun(const std::string& data, size_t chunkSize, bool separateBuffers, uint32_t indexLimit)
      : owned_(params(16, 15, 16, 5, ZSTD_dfast)) {
    ZSTD_matchState_t* ms = owned_.get();
    for (size_t offset = 0; offset < data.size(); offset += chunkSize) {
      chunks_.push_back({offset, data.substr(offset, chunkSize)});
    }
    // Contiguous chunks share one buffer; separate ones each have their own.
    if (!separateBuffers) whole_ = data;
    for (const Chunk& chunk : chunks_) {
      const uint8_t* start = addressOf(chunk);
      const uint8_t* end = start + chunk.bytes.size();
      if (ZSTD_window_update(&ms->window, start, chunk.bytes.size()) == 0) {
        ms->nextToUpdate = ms->window.dictLimit;
      }
      if (ZSTD_overflowCorrectIfNeeded(ms, start, end, indexLimit)) ++corrections_;
      EXPECT_LE(ZSTD_window_indexOf(ms->window.base, end), uint64_t{indexLimit} + chunkSize);
      ZSTD_fillDoubleHashTable(ms, end, ZSTD_fillFast);
      ms->nextToUpdate = static_cast<uint32_t>(ZSTD_window_indexOf(ms->window.base, end) - 8);
      lastChunk_ = &chunk;
    }
  }

  int corrections() const { return corrections_; }

  // For each position of the last chunk: the data offset of the long-table
  // candidate within the window (or -1) and the length of the match there.
  std::vector<std::pair<long, size_t>> candidates() {
    ZSTD_matchState_t* ms = owned_.get();
    const ZSTD_window_t& w = ms->window;
    const uint8_t* const start = addressOf(*lastChunk_);
    const uint8_t* const end = start + lastChunk_->bytes.size();
    const uint32_t maxDist = 1u << ms->cParams.windowLog;
    std::vector<std::pair<long, size_t>> found;
    for (const uint8_t* ip = start; ip + 8 <= end; ++ip) {
      const uint32_t current = static_cast<uint32_t>(ZSTD_window_indexOf(w.base, ip));
      const uint32_t candidate = ms->hashTable[ZSTD_hash8Ptr(ip, ms->cParams.hashLog)];
      if (candidate == 0 || candidate < w.lowLimit || candidate >= current ||
          current - candidate > maxDist) {
        found.push_back({-1, 0});
        continue;
      }
      size_t length;
      const uint8_t* match;
      if (candidate >= w.dictLimit) {
        match = ZSTD_window_at(w.base, candidate);
        length = ZSTD_countMatch(ip, match, end);
      } else {
        match = ZSTD_window_at(w.dictBase, candidate);
        length = ZSTD_countMatch2Segments(ip, match, end, ZSTD_window_at(w.dictBase, w.dictLimit),
                                          ZSTD_window_at(w.base, w.dictLimit));
      }
      found.push_back({dataOffsetOf(match), length});
    }
    return found;
  }

 private:
  struct Chunk {
    size_t offset;
    std::string bytes;
  };

  const uint8_t* addressOf(const Chunk& chunk) const {
    const char* p = whole_.empty() ? chunk.bytes.data() : whole_.data() + chunk.offset;
    return reinterpret_cast<const uint8_t*>(p);
  }

  long dataOffsetOf(const uint8_t* p) const {
    for (const Chunk& chunk : chunks_) {
      const uint8_t* start = addressOf(chunk);
      if (p >= start && p < start + chunk.bytes.size()) {
        return static_cast<long>(chunk.offset + static_cast<size_t>(p - start));
      }
    }
    ADD_FAILURE() << "candidate outside every chunk";
    return -2;
  }

  OwnedMatchState owned_;
  std::vector<Chunk> chunks_;
  std::string whole_;
  const Chunk* lastChunk_ = nullptr;
  int corrections_ = 0;
};

TEST(MatchStateTest, RebasedIndicesStillFindTheSameMatches) {
  // windowLog 16 and chainLog 15: a threshold above 2^15 + 2^16 forces
  // several rebases over the file, which the reference run never needs.
  const std::string& text = headerText();
  for (bool separate : {false, true}) {
    SCOPED_TRACE(separate);
    WindowRun reference(text, 16 * 1024, separate, ZSTD_CURRENT_MAX);
    WindowRun rebased(text, 16 * 1024, separate, 100000);
    EXPECT_EQ(reference.corrections(), 0);
    EXPECT_GE(rebased.corrections(), 2);
    const auto expected = reference.candidates();
    const auto actual = rebased.candidates();
    ASSERT_EQ(actual.size(), expected.size());
    size_t matches = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(actual[i], expected[i]) << i;
      if (expected[i].second >= 8) ++matches;
    }
    // Real text: many positions find a match of 8 bytes or more through the
    // long table, which holds every third position.
    EXPECT_GT(matches, expected.size() / 10);
  }
}

}  // namespace
