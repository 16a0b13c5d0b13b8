#include "zstd/compress/HashChainSearch.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "zstd/compress/Hashing.h"
#include "zstd/compress/test/GuardedBuffer.h"
#include "zstd/compress/test/MachineFiles.h"
#include "zstd/compress/test/MatchFinderTestHarness.h"

namespace {

// A match state of a hash-chain strategy with its two tables.
struct ChainState : TestMatchState {
  explicit ChainState(const ZSTD_compressionParameters& cParams)
      : TestMatchState(cParams),
        hashTable(size_t{1} << cParams.hashLog),
        chainTable(size_t{1} << cParams.chainLog) {
    ms.hashTable = hashTable.data();
    ms.chainTable = chainTable.data();
  }
  // The byte of an index in either segment.
  const uint8_t* at(uint32_t index) const { return atInSegment(index); }
  // A dictionary's chains, entered as its content is loaded.
  void fillTables(const uint8_t* end, ZSTD_tableFillMode_e) { enterLoadedContent(*this, end); }

  std::vector<uint32_t> hashTable;
  std::vector<uint32_t> chainTable;
};

struct Found {
  size_t length;
  size_t offsetCode;
  bool operator==(const Found& o) const { return length == o.length && offsetCode == o.offsetCode; }
};

std::ostream& operator<<(std::ostream& os, const Found& f) {
  return os << "{length " << f.length << ", offset code " << f.offsetCode << "}";
}

constexpr size_t kUnset = 12345;

// The search spelled out: every entered position with ip's hash, newest
// first, above the lowest valid index; at most 2^searchLog of them, the walk
// stopping after the first one whose chain link may be overwritten; lengths
// counted byte by byte; the first strictly longest wins.
class NaiveSearch {
 public:
  NaiveSearch(const ChainState& s, unsigned mls) : s_(s), mls_(mls) {}

  // Enters the positions from the last one entered (or startAt) up to end.
  void enterUpTo(uint32_t end) {
    for (; next_ < end; ++next_) {
      buckets_[ZSTD_hashPtr(s_.at(next_), s_.ms.cParams.hashLog, mls_)].push_back(next_);
    }
  }

  // Enters every position below ip that the real search has entered. A
  // match runs on across the older segment's end: indices are contiguous.
  Found find(const uint8_t* ip, const uint8_t* iLimit) {
    const ZSTD_compressionParameters& cp = s_.ms.cParams;
    const uint32_t current = s_.indexOf(ip);
    enterUpTo(current);
    const uint32_t chainSize = 1u << cp.chainLog;
    const uint32_t minChain = current > chainSize ? current - chainSize : 0;
    const uint32_t windowStart = ZSTD_matchState_windowStart(&s_.ms, current);
    Found best{3, kUnset};
    const std::vector<uint32_t>& bucket = buckets_[ZSTD_hashPtr(ip, cp.hashLog, mls_)];
    uint32_t attempts = 1u << cp.searchLog;
    for (size_t k = bucket.size(); k-- > 0 && attempts > 0;) {
      const uint32_t candidate = bucket[k];
      if (candidate <= windowStart) break;
      size_t length = 0;
      while (ip + length < iLimit &&
             ip[length] == *s_.at(candidate + static_cast<uint32_t>(length))) {
        ++length;
      }
      if (length > best.length) best = {length, current - candidate + ZSTD_REP_MOVE};
      if (candidate <= minChain) break;
      --attempts;
    }
    return best;
  }

  void startAt(uint32_t index) { next_ = index; }

 private:
  const ChainState& s_;
  unsigned mls_;
  uint32_t next_ = 1;
  std::unordered_map<size_t, std::vector<uint32_t>> buckets_;
};

std::string textCorpus() {
  std::string all;
  for (const char* name : {"bits/stl_algo.h", "bits/basic_string.h", "chrono"}) {
    all += readMachineFile(std::string("/usr/include/c++/12/") + name);
  }
  return all.substr(0, 150000);
}

TEST(HashChainSearchTest, FindsWhatTheNaiveWalkFindsWithinTheSameBudget) {
  const std::string text = textCorpus();
  const GuardedBuffer data(text);
  // Small tables give long buckets and overwritten chain slots; a small
  // window limits the candidates; minMatch picks the hashed length.
  const std::vector<ZSTD_compressionParameters> cases = {
      {20, 8, 10, 0, 4, 0, ZSTD_greedy},  {20, 8, 10, 3, 4, 0, ZSTD_lazy},
      {20, 12, 10, 6, 4, 0, ZSTD_lazy2},  {12, 16, 14, 5, 4, 0, ZSTD_lazy2},
      {20, 16, 12, 4, 3, 0, ZSTD_greedy}, {20, 14, 12, 4, 5, 0, ZSTD_lazy},
      {20, 14, 12, 4, 6, 0, ZSTD_lazy2},  {20, 14, 12, 4, 7, 0, ZSTD_lazy2},
  };
  for (const ZSTD_compressionParameters& cp : cases) {
    SCOPED_TRACE(std::string("c").append(std::to_string(cp.chainLog)) + " h" +
                 std::to_string(cp.hashLog) + " s" + std::to_string(cp.searchLog) + " m" +
                 std::to_string(cp.minMatch) + " w" + std::to_string(cp.windowLog));
    ChainState s(cp);
    s.add(data.begin(), text.size());
    s.ms.nextToUpdate = s.indexOf(data.begin());
    NaiveSearch naive(s, ZSTD_hcSearchLength(cp.minMatch));
    naive.startAt(s.ms.nextToUpdate);
    size_t matches = 0;
    // Uneven steps leave positions for the next search to enter.
    for (size_t pos = 1, step = 1; pos + 8 <= text.size(); pos += step, step = step % 7 + 1) {
      const uint8_t* const ip = data.begin() + pos;
      // Searches bounded short of the end too, as at a block end.
      const uint8_t* const iLimit = pos % 5 == 0 ? data.end() : ip + 8 + pos % 61;
      const uint8_t* const limit = iLimit > data.end() ? data.end() : iLimit;
      size_t offset = kUnset;
      const size_t length = ZSTD_HcFindBestMatch(&s.ms, ip, limit, &offset, cp.minMatch);
      const Found expected = naive.find(ip, limit);
      ASSERT_EQ((Found{length, offset}), expected) << "at " << pos;
      ASSERT_EQ(s.ms.nextToUpdate, s.indexOf(ip));
      if (length > 3) ++matches;
    }
    EXPECT_GT(matches, text.size() / 20);
  }
}

TEST(HashChainSearchTest, OlderSegmentCandidatesAsTheNaiveWalkFindsThem) {
  // The second input, elsewhere in memory, repeats much of the first: its
  // best matches lie in the older segment.
  const std::string text = textCorpus();
  const std::string first = text.substr(0, 60000);
  const std::string second = text.substr(30000, 20000) + text.substr(0, 40000);
  for (unsigned minMatch : {4u, 5u, 6u}) {
    for (unsigned searchLog : {0u, 3u, 6u}) {
      SCOPED_TRACE(std::string("m").append(std::to_string(minMatch)) + " s" +
                   std::to_string(searchLog));
      const ZSTD_compressionParameters cp{20, 14, 12, searchLog, minMatch, 0, ZSTD_lazy2};
      const GuardedBuffer older(first);
      const GuardedBuffer current(second);
      ChainState s(cp);
      s.add(older.begin(), first.size());
      const uint32_t olderStart = s.indexOf(older.begin());
      s.ms.nextToUpdate = olderStart;
      // Entered as a previous input's searches leave it: up to 8 bytes
      // before its end.
      ZSTD_insertAndFindFirstIndex(&s.ms, older.end() - 8);
      s.add(current.begin(), second.size());
      ASSERT_EQ(ZSTD_matchState_dictMode(&s.ms), ZSTD_extDict);
      NaiveSearch naive(s, ZSTD_hcSearchLength(minMatch));
      naive.startAt(olderStart);
      naive.enterUpTo(olderStart + static_cast<uint32_t>(first.size()) - 8);
      naive.startAt(s.ms.window.dictLimit);
      size_t intoOlder = 0;
      for (size_t pos = 0, step = 1; pos + 8 <= second.size(); pos += step, step = step % 5 + 1) {
        const uint8_t* const ip = current.begin() + pos;
        size_t offset = kUnset;
        const size_t length =
            ZSTD_HcFindBestMatch_extDict(&s.ms, ip, current.end(), &offset, minMatch);
        ASSERT_EQ((Found{length, offset}), naive.find(ip, current.end())) << "at " << pos;
        if (length > 3 && offset - ZSTD_REP_MOVE > pos) ++intoOlder;
      }
      EXPECT_GT(intoOlder, second.size() / 200);
    }
  }
}

TEST(HashChainSearchTest, EmptyBucketKeepsTheCallersOffset) {
  const std::string text = headerText().substr(0, 4000);
  ChainState s({20, 12, 12, 4, 4, 0, ZSTD_greedy});
  s.add(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  s.ms.nextToUpdate = s.ms.window.dictLimit;
  // The first position has nothing entered before it.
  size_t offset = kUnset;
  EXPECT_EQ(ZSTD_HcFindBestMatch(&s.ms, s.at(s.ms.window.dictLimit),
                                 s.at(s.ms.window.dictLimit) + text.size(), &offset, 4),
            3u);
  EXPECT_EQ(offset, kUnset);
}

TEST(HashChainSearchTest, BudgetAndTiesDecideTheCandidate) {
  // "abcdXYZ1" (older, longer), "abcdXYQ" (newer, shorter), then "abcdXYZ1".
  const std::string text = "____abcdXYZ1__________abcdXYQ___________abcdXYZ1__________";
  const size_t older = text.find("abcdXYZ1");
  const size_t newer = text.find("abcdXYQ");
  const size_t probe = text.rfind("abcdXYZ1");
  const GuardedBuffer data(text);
  for (unsigned searchLog : {0u, 1u}) {
    ChainState s({20, 12, 12, searchLog, 4, 0, ZSTD_greedy});
    s.add(data.begin(), text.size());
    s.ms.nextToUpdate = s.ms.window.dictLimit;
    size_t offset = kUnset;
    const size_t length = ZSTD_HcFindBestMatch(&s.ms, data.begin() + probe, data.end(), &offset, 4);
    if (searchLog == 0) {
      // Only the bucket head, the newer candidate, is examined.
      EXPECT_EQ(length, 6u);
      EXPECT_EQ(offset, probe - newer + ZSTD_REP_MOVE);
    } else {
      // It runs to the limit, the end of the input.
      EXPECT_EQ(length, text.size() - probe);
      EXPECT_EQ(offset, probe - older + ZSTD_REP_MOVE);
    }
  }
  // Two equally long candidates: the newer (nearer) one wins.
  const std::string twice = "__abcdefgh__abcdefgh__abcdefgh";
  const GuardedBuffer twiceData(twice);
  ChainState s({20, 12, 12, 4, 4, 0, ZSTD_greedy});
  s.add(twiceData.begin(), twice.size());
  s.ms.nextToUpdate = s.ms.window.dictLimit;
  size_t offset = kUnset;
  EXPECT_EQ(ZSTD_HcFindBestMatch(&s.ms, twiceData.begin() + 22, twiceData.end(), &offset, 4), 8u);
  EXPECT_EQ(offset, 10u + ZSTD_REP_MOVE);
}

TEST(HashChainSearchTest, LoadedDictionaryReachesBeyondTheWindowLog) {
  // A 64-byte phrase repeated 3000 bytes later, with a 1 KiB window. The
  // dictionary is reached only while the output after it is shorter than the
  // window: from a dictionary ending 900 bytes before the probe, not from one
  // ending 2900 bytes before it (nor without dictionary).
  std::string text = headerText().substr(10000, 3100);
  text += text.substr(20, 64);
  text += "~~~~~~~~";
  const GuardedBuffer data(text);
  const size_t probe = 3100;
  for (const size_t dictionaryEnd : {size_t{0}, size_t{200}, size_t{2200}}) {
    SCOPED_TRACE(dictionaryEnd);
    ChainState s({10, 12, 12, 6, 4, 0, ZSTD_greedy});
    s.add(data.begin(), text.size());
    s.ms.nextToUpdate = s.ms.window.dictLimit;
    s.ms.loadedDictEnd = dictionaryEnd == 0 ? 0 : s.indexOf(data.begin() + dictionaryEnd);
    size_t offset = kUnset;
    const size_t length = ZSTD_HcFindBestMatch(&s.ms, data.begin() + probe, data.end(), &offset, 4);
    if (dictionaryEnd == 2200) {
      EXPECT_GE(length, 64u);
      EXPECT_EQ(offset, probe - 20 + ZSTD_REP_MOVE);
    } else {
      EXPECT_TRUE(length == 3 || offset < (1u << 10) + ZSTD_REP_MOVE) << length;
    }
  }
}

TEST(HashChainSearchTest, DictionaryWalkHasTheAttemptsTheWindowLeft) {
  // At the probe, 100 bytes of the dictionary start again; the block's only
  // candidate, at its second byte, agrees on 5 of them. The dictionary keeps
  // larger tables than the working state, and is addressed with its own.
  const std::string d = randomBytes(4000, 70);
  const std::string phrase = d.substr(1000, 100);
  std::string input = "#";
  input.append(phrase, 0, 5).append("!").append(randomBytes(50, 71)).append(phrase);
  input.append(1, static_cast<char>(~d[1100])).append(randomBytes(30, 72));
  const size_t probe = 57;
  ASSERT_EQ(input.substr(probe, 100), phrase);
  struct Case {
    unsigned searchLog;
    Found expected;
  };
  // One attempt goes to the block's candidate; a second one finds the
  // dictionary's, 57 + 4000 - 1000 bytes back.
  for (const Case& c : {Case{0, {5, 56 + ZSTD_REP_MOVE}}, Case{1, {100, 3057 + ZSTD_REP_MOVE}}}) {
    SCOPED_TRACE(c.searchLog);
    const AttachedDictionaryOf<ChainState> dict(d, {17, 14, 20, c.searchLog, 4, 0, ZSTD_greedy});
    const GuardedBuffer data(input);
    ChainState s({17, 10, 10, c.searchLog, 4, 0, ZSTD_greedy});
    attach(s, dict, data.begin(), input.size());
    size_t offset = kUnset;
    const size_t length =
        ZSTD_HcFindBestMatch_dictMatchState(&s.ms, data.begin() + probe, data.end(), &offset, 4);
    EXPECT_EQ((Found{length, offset}), c.expected);
  }
}

TEST(HashChainSearchTest, MinMatchThreeNeverReportsThreeByteMatches) {
  const std::string text = "xyz_abc1____abc2____abc3____abcd____abcd__";
  const GuardedBuffer data(text);
  ChainState s({20, 12, 12, 6, 3, 0, ZSTD_greedy});
  s.add(data.begin(), text.size());
  s.ms.nextToUpdate = s.ms.window.dictLimit;
  size_t offset = kUnset;
  // "abc3" has only 3-byte matches behind it.
  EXPECT_EQ(ZSTD_HcFindBestMatch(&s.ms, data.begin() + 20, data.end(), &offset, 3), 3u);
  EXPECT_EQ(offset, kUnset);
  EXPECT_EQ(ZSTD_HcFindBestMatch(&s.ms, data.begin() + 36, data.end(), &offset, 3), 6u);
  EXPECT_EQ(offset, 8u + ZSTD_REP_MOVE);
}

TEST(HashChainSearchTest, InsertionEntersUpToThePositionOnly) {
  const std::string text = headerText().substr(0, 2000);
  const GuardedBuffer data(text);
  for (unsigned minMatch : {3u, 4u, 5u, 6u, 7u, 8u}) {
    SCOPED_TRACE(minMatch);
    ChainState s({20, 12, 12, 4, minMatch, 0, ZSTD_greedy});
    s.add(data.begin(), text.size());
    const uint32_t first = s.ms.window.dictLimit;
    s.ms.nextToUpdate = first;
    const uint8_t* const ip = data.begin() + 1500;
    const uint32_t head = ZSTD_insertAndFindFirstIndex(&s.ms, ip);
    EXPECT_EQ(s.ms.nextToUpdate, s.indexOf(ip));
    // Every position below ip is in its bucket's chain under a hash of
    // minMatch bytes as stored, ip itself is not.
    std::vector<uint32_t> expectedTable(s.hashTable.size());
    std::vector<uint32_t> expectedChain(s.chainTable.size());
    for (uint32_t i = first; i < s.indexOf(ip); ++i) {
      const size_t h = ZSTD_hashPtr(s.at(i), 12, minMatch);
      expectedChain[i & 4095] = expectedTable[h];
      expectedTable[h] = i;
    }
    EXPECT_EQ(s.hashTable, expectedTable);
    EXPECT_EQ(s.chainTable, expectedChain);
    EXPECT_EQ(head, expectedTable[ZSTD_hashPtr(ip, 12, minMatch)]);

    // With nextToUpdate beyond the position nothing is entered, and it
    // moves back to the position.
    const uint8_t* const earlier = data.begin() + 700;
    ZSTD_insertAndFindFirstIndex(&s.ms, earlier);
    EXPECT_EQ(s.ms.nextToUpdate, s.indexOf(earlier));
    EXPECT_EQ(s.hashTable, expectedTable);
    EXPECT_EQ(s.chainTable, expectedChain);
  }
}

}  // namespace
