#include "zstd/compress/BinaryTreeSearch.h"

#include <gtest/gtest.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "zstd/compress/Hashing.h"
#include "zstd/compress/SequenceStore.h"
#include "zstd/compress/test/GuardedBuffer.h"
#include "zstd/compress/test/MachineFiles.h"
#include "zstd/compress/test/MatchFinderTestHarness.h"

namespace {

constexpr uint32_t kTag = ZSTD_DUBT_UNSORTED_MARK;

std::string headerSlice(const char* name, size_t size) {
  return readMachineFile(std::string("/usr/include/c++/12/") + name).substr(0, size);
}

std::string binarySlice(size_t size) { return sharedLibraryBytes().substr(200000, size); }

// Runs of one byte and of short patterns, ending in bytes that repeat nothing.
std::string runs() {
  std::string s = randomBytes(100, 1);
  s.append(3000, 'a');
  s += "break";
  for (int i = 0; i < 2000; ++i) s += "xyz";
  s += randomBytes(200, 2);
  s.append(5000, '\0');
  s += randomBytes(100, 3);
  return s;
}

ZSTD_compressionParameters treeParams(unsigned windowLog, unsigned searchLog, unsigned mls) {
  ZSTD_compressionParameters p{};
  p.windowLog = windowLog;
  p.chainLog = 18;  // every position of the inputs keeps its node
  p.hashLog = 16;
  p.searchLog = searchLog;
  p.minMatch = mls;
  p.strategy = ZSTD_btlazy2;
  return p;
}

// A match state with its own tables.
struct TreeState : TestMatchState {
  explicit TreeState(const ZSTD_compressionParameters& cParams)
      : TestMatchState(cParams),
        hashTable(size_t{1} << cParams.hashLog),
        chainTable(size_t{1} << cParams.chainLog) {
    ms.hashTable = hashTable.data();
    ms.chainTable = chainTable.data();
  }
  void add(const GuardedBuffer& b) {
    TestMatchState::add(b.begin(), static_cast<size_t>(b.end() - b.begin()));
  }
  uint32_t btMask() const { return (1u << (ms.cParams.chainLog - 1)) - 1; }
  uint32_t* node(uint32_t i) { return &chainTable[2 * static_cast<size_t>(i & btMask())]; }
  const uint8_t* at(uint32_t i) const { return atInSegment(i); }
  size_t bucket(const uint8_t* p, unsigned mls) const {
    return ZSTD_hashPtr(p, ms.cParams.hashLog, mls);
  }

  std::vector<uint32_t> hashTable;
  std::vector<uint32_t> chainTable;
};

// A dictionary's match state over content, its tree built as loading it
// leaves it.
struct BuiltDictionary : TreeState {
  BuiltDictionary(const ZSTD_compressionParameters& cParams, const GuardedBuffer& content)
      : TreeState(cParams) {
    add(content);
    ms.nextToUpdate = 1;
    ZSTD_updateTree(&ms, content.end() - 8, content.end());
  }
};

// The lazy search's caller: positions from nextToUpdate up to ip - 1 enter
// their bucket unsorted.
void enterUnsorted(TreeState& s, const uint8_t* ip, unsigned mls,
                   std::map<size_t, std::vector<uint32_t>>* entered) {
  const uint32_t target = s.indexOf(ip);
  for (uint32_t i = s.ms.nextToUpdate; i < target; ++i) {
    const size_t h = s.bucket(s.at(i), mls);
    s.node(i)[0] = s.hashTable[h];
    s.node(i)[1] = kTag;
    s.hashTable[h] = i;
    if (entered != nullptr) (*entered)[h].push_back(i);
  }
  s.ms.nextToUpdate = target;
}

// Two index ranges as one string: indices below split are read at low + i,
// the others at high + i.
struct Logical {
  const uint8_t* low;
  const uint8_t* high;
  uint32_t split;
  uint8_t operator[](uint64_t i) const {
    return *ZSTD_window_at(i < split ? low : high, i);
  }
  // Equal bytes at candidate j and probe i, the probe never reaching end.
  size_t common(uint32_t j, uint32_t i, uint32_t end) const {
    size_t n = 0;
    while (i + n < end && (*this)[j + n] == (*this)[i + n]) ++n;
    return n;
  }
};

unsigned highbit(uint64_t v) { return static_cast<unsigned>(std::bit_width(v)) - 1; }

// The acceptance rule, stated independently: a gain in length beats 4 times
// the growth of the distance's highest bit.
bool beats(size_t len, size_t best, uint64_t distance, size_t offsetCode) {
  return 4 * (static_cast<int64_t>(len) - static_cast<int64_t>(best)) >
         static_cast<int64_t>(highbit(distance + 1)) - static_cast<int64_t>(highbit(offsetCode + 1));
}

// The longest match among candidates, and the farthest distance at that length.
struct Naive {
  size_t longest = 0;
  uint64_t farthest = 0;
  void consider(size_t len, uint64_t distance) {
    if (len > longest || (len == longest && distance > farthest)) {
      if (len > longest) farthest = 0;
      longest = len;
      farthest = std::max(farthest, distance);
    }
  }
};

// What a search must show against the naive longest match: never longer, a
// genuine match, and the naive one passed over only when the rule rejects it
// against the result (a rejected candidate stays rejected by every later
// best, so it holds at the end).
void expectAgainstNaive(const Naive& naive, size_t longestInWindow, size_t best, size_t offset,
                        uint32_t current, const Logical& bytes, uint32_t end,
                        uint64_t lowestCandidate) {
  ASSERT_LE(best, longestInWindow) << current;
  if (best > 0) {
    ASSERT_GE(offset, ZSTD_REP_MOVE + 1) << current;
    const uint64_t distance = offset - ZSTD_REP_MOVE;
    ASSERT_LE(distance, current - lowestCandidate) << current;
    ASSERT_GE(bytes.common(static_cast<uint32_t>(current - distance), current, end), best)
        << current;
  }
  if (best < naive.longest) {
    ASSERT_FALSE(beats(naive.longest, best, naive.farthest, offset))
        << current << " best " << best << " naive " << naive.longest;
  }
}

uint32_t lowestForWindow(const ZSTD_matchState_t& ms, uint32_t current) {
  const uint32_t maxDistance = 1u << ms.cParams.windowLog;
  if (ms.loadedDictEnd != 0) return ms.window.lowLimit;
  return current - ms.window.lowLimit > maxDistance ? current - maxDistance : ms.window.lowLimit;
}

// Candidates of the attached dictionary, by the dictionary's bucket.
struct DictionaryCandidates {
  const ZSTD_matchState_t* dms;
  std::map<size_t, std::vector<uint32_t>> byBucket;
};

// What the searches of one input found.
struct SearchTally {
  size_t found = 0;    // searches returning a match
  size_t longest = 0;  // of those, searches returning the naive longest
  size_t belowPrefix = 0;  // of those, matches starting below the current segment
  size_t crossing = 0;     // and of those, matches that continue into it
};

// Searches every position of [begin, last) that the previous search did not
// skip, as the lazy parser would, comparing up to end (last <= end - 8),
// against the naive search over the same candidates.
SearchTally searchAll(TreeState& s, const uint8_t* begin, const uint8_t* last, const uint8_t* end,
                 unsigned mls, ZSTD_dictMode_e mode, const Logical& bytes,
                 std::map<size_t, std::vector<uint32_t>>& entered,
                 const DictionaryCandidates* dictionary = nullptr) {
  SearchTally tally;
  const uint32_t endIndex = s.indexOf(end);
  // Like a parser, it goes on after the end of a match it would take, so
  // the positions inside wait unsorted for a later search of their bucket.
  size_t step = 0;
  for (const uint8_t* ip = begin; static_cast<size_t>(last - ip) > step; ) {
    ip += step;
    step = 1;
    const uint32_t current = s.indexOf(ip);
    if (current < s.ms.nextToUpdate) continue;
    enterUnsorted(s, ip, mls, &entered);
    const size_t h = s.bucket(ip, mls);
    const uint32_t windowLow = lowestForWindow(s.ms, current);
    // Positions at or below btLow may still be compared (one linked from a
    // newer node is), but what lies beneath them is out of reach.
    const uint32_t btMask = s.btMask();
    const uint32_t btLow = current > btMask ? current - btMask : 0;
    Naive naive;      // the candidates a search surely reaches
    Naive anyInWindow;  // and those it may reach
    for (uint32_t j : entered[h]) {
      if (j <= windowLow) continue;
      const size_t len = bytes.common(j, current, endIndex);
      anyInWindow.consider(len, current - j);
      if (j > btLow) naive.consider(len, current - j);
    }
    uint64_t lowest = windowLow + 1;
    if (dictionary != nullptr) {
      const ZSTD_matchState_t* dms = dictionary->dms;
      const size_t dh = ZSTD_hashPtr(ip, dms->cParams.hashLog, mls);
      const auto it = dictionary->byBucket.find(dh);
      if (it != dictionary->byBucket.end()) {
        for (uint32_t d : it->second) {
          if (d <= dms->window.lowLimit) continue;
          const size_t len = bytes.common(d, current, endIndex);
          naive.consider(len, current - d);
          anyInWindow.consider(len, current - d);
        }
      }
      lowest = dms->window.lowLimit + 1;
    }
    size_t offset = ZSTD_DUBT_NO_OFFSET;
    const size_t best = ZSTD_DUBT_findBestMatch(&s.ms, ip, end, &offset, mls, mode);
    entered[h].push_back(current);
    expectAgainstNaive(naive, anyInWindow.longest, best, offset, current, bytes, endIndex, lowest);
    if (::testing::Test::HasFatalFailure()) return tally;
    EXPECT_GE(s.ms.nextToUpdate, current + 1);
    if (best > 0) {
      ++tally.found;
      if (best >= naive.longest) ++tally.longest;
      const uint32_t m = static_cast<uint32_t>(current + ZSTD_REP_MOVE - offset);
      if (m < s.ms.window.dictLimit) ++tally.belowPrefix;
      if (m < s.ms.window.dictLimit && m + best > s.ms.window.dictLimit) ++tally.crossing;
      if (best >= 4) step = best;
      if (m >= s.ms.window.lowLimit) {
        EXPECT_GE(uint64_t{s.ms.nextToUpdate} + 8, uint64_t{m} + best);
      }
    }
  }
  return tally;
}

// Walks every bucket's tree from its root and returns the positions reached:
// each hashes to its bucket, links only to older positions, is reached once,
// and every node of the smaller (larger) subtree of a node has a suffix,
// compared up to end, below (above) the node's. Nodes at or below btLow are
// reached but not descended: their pairs may belong to newer positions.
std::set<uint32_t> expectValidTrees(const ZSTD_matchState_t& ms, const uint8_t* end, unsigned mls,
                                    uint32_t btLow = 0) {
  const uint32_t btMask = (1u << (ms.cParams.chainLog - 1)) - 1;
  const uint8_t* const base = ms.window.base;
  auto less = [&](uint32_t a, uint32_t b) {
    const uint8_t* pa = ZSTD_window_at(base, a);
    const uint8_t* pb = ZSTD_window_at(base, b);
    const size_t la = static_cast<size_t>(end - pa);
    const size_t lb = static_cast<size_t>(end - pb);
    const int c = memcmp(pa, pb, std::min(la, lb));
    return c < 0 || (c == 0 && la < lb);
  };
  struct Pending {
    uint32_t index;
    uint32_t below;  // 0: no bound
    uint32_t above;
  };
  std::set<uint32_t> reached;
  for (size_t h = 0; h < (size_t{1} << ms.cParams.hashLog); ++h) {
    if (ms.hashTable[h] == 0) continue;
    std::vector<Pending> stack{{ms.hashTable[h], 0, 0}};
    while (!stack.empty()) {
      const Pending p = stack.back();
      stack.pop_back();
      const bool ordered = (p.below == 0 || less(p.index, p.below)) &&
                           (p.above == 0 || less(p.above, p.index));
      if (!reached.insert(p.index).second || !ordered ||
          ZSTD_hashPtr(ZSTD_window_at(base, p.index), ms.cParams.hashLog, mls) != h) {
        ADD_FAILURE() << "node " << p.index << " below " << p.below << " above " << p.above;
        return reached;
      }
      if (p.index <= btLow) continue;
      const uint32_t* node = &ms.chainTable[2 * static_cast<size_t>(p.index & btMask)];
      for (int side = 0; side < 2; ++side) {
        const uint32_t child = node[side];
        if (child == 0) continue;
        if (child >= p.index || child < ms.window.lowLimit) {
          ADD_FAILURE() << "node " << p.index << " links to " << child;
          return reached;
        }
        stack.push_back(side == 0 ? Pending{child, p.index, p.above} : Pending{child, p.below, p.index});
      }
    }
  }
  return reached;
}

// -- The search against the naive longest match ---------------------------------

struct SearchCase {
  const char* name;
  std::string (*input)();
  unsigned windowLog;
  unsigned searchLog;
  unsigned mls;
  size_t minFound;  // searches that find a match, at least
  unsigned chainLog = 18;
};

std::string textInput() { return headerSlice("bits/stl_algo.h", 48 * 1024); }
std::string binaryInput() { return binarySlice(48 * 1024); }
std::string randomInput() { return randomBytes(32 * 1024, 7); }

class NoDictSearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(NoDictSearch, FindsTheLongestMatchTheRuleAccepts) {
  const SearchCase& c = GetParam();
  const GuardedBuffer in(c.input());
  ZSTD_compressionParameters p = treeParams(c.windowLog, c.searchLog, c.mls);
  p.chainLog = c.chainLog;
  TreeState s(p);
  s.add(in);
  std::map<size_t, std::vector<uint32_t>> entered;
  const Logical bytes{s.ms.window.base, s.ms.window.base, 0};
  const SearchTally t = searchAll(s, in.begin(), in.end() - 8, in.end(), c.mls, ZSTD_noDict, bytes, entered);
  EXPECT_GE(t.found, c.minFound);
  // The rule passes over few naive longest matches.
  EXPECT_GE(t.longest * 10, t.found * 9);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, NoDictSearch,
    ::testing::Values(SearchCase{"text", textInput, 20, 30, 4, 2000},
                      SearchCase{"textMls6SmallWindow", textInput, 10, 30, 6, 2000},
                      SearchCase{"binary", binaryInput, 20, 30, 5, 2000},
                      SearchCase{"binarySmallWindow", binaryInput, 11, 30, 4, 1000},
                      // Trees shorter than the input: nodes are reused.
                      SearchCase{"textSmallTree", textInput, 20, 30, 4, 2000, 12},
                      SearchCase{"binarySmallTree", binaryInput, 20, 30, 5, 2000, 10},
                      SearchCase{"random", randomInput, 20, 30, 4, 0},
                      // Long repeats: the searches skip what they cover.
                      SearchCase{"runs", runs, 20, 30, 4, 2},
                      SearchCase{"runsSmallWindow", runs, 10, 30, 5, 2}),
    [](const ::testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.name); });

// With a small budget nothing is promised beyond a genuine match in the
// window, never longer than the naive one.
TEST(BinaryTreeSearch, SmallBudgetStillFindsGenuineMatches) {
  for (unsigned searchLog : {1u, 2u, 4u}) {
    const GuardedBuffer in(textInput());
    TreeState s(treeParams(17, searchLog, 4));
    s.add(in);
    const uint32_t endIndex = s.indexOf(in.end());
    size_t found = 0;
    for (const uint8_t* ip = in.begin(); in.end() - ip >= 8; ++ip) {
      const uint32_t current = s.indexOf(ip);
      if (current < s.ms.nextToUpdate) continue;
      enterUnsorted(s, ip, 4, nullptr);
      size_t offset = ZSTD_DUBT_NO_OFFSET;
      const size_t best = ZSTD_DUBT_findBestMatch(&s.ms, ip, in.end(), &offset, 4, ZSTD_noDict);
      ASSERT_GE(s.ms.nextToUpdate, current + 1);
      if (best == 0) continue;
      ++found;
      const uint32_t m = static_cast<uint32_t>(current + ZSTD_REP_MOVE - offset);
      ASSERT_GT(m, s.ms.window.lowLimit - 1);
      ASSERT_LT(m, current);
      const Logical bytes{s.ms.window.base, s.ms.window.base, 0};
      ASSERT_GE(bytes.common(m, current, endIndex), best) << current;
    }
    EXPECT_GT(found, 1000u) << searchLog;
  }
}

// -- Edge cases of the search ------------------------------------------------------

// Places `pattern` at the given offsets of random bytes.
std::string withPatternAt(size_t size, const std::string& pattern, std::vector<size_t> offsets,
                          uint32_t seed) {
  std::string s = randomBytes(size, seed);
  for (size_t o : offsets) s.replace(o, pattern.size(), pattern);
  return s;
}

TEST(BinaryTreeSearch, BudgetOfTwoStacksOneAndCutsTheNextPending) {
  const std::string pattern = "wxyz";
  std::string bytes = withPatternAt(400, pattern, {20, 100, 180, 260}, 11);
  // b ranks below c and below ip: sorting c and searching ip both pass b on
  // its larger side, and only the cut clears its chain link.
  bytes[100 + 4] = 0;
  bytes[180 + 4] = static_cast<char>(0x80);
  bytes[260 + 4] = static_cast<char>(0x80);
  const GuardedBuffer in(bytes);
  TreeState s(treeParams(20, 1, 4));
  s.add(in);
  const uint8_t* ip = in.begin() + 260;
  enterUnsorted(s, ip, 4, nullptr);
  const uint32_t a = s.indexOf(in.begin() + 20);
  const uint32_t b = s.indexOf(in.begin() + 100);
  const uint32_t c = s.indexOf(in.begin() + 180);
  const size_t h = s.bucket(ip, 4);
  ASSERT_EQ(s.hashTable[h], c);
  ASSERT_EQ(s.node(c)[0], b);
  ASSERT_EQ(s.node(b)[0], a);

  size_t offset = ZSTD_DUBT_NO_OFFSET;
  const size_t best = ZSTD_DUBT_findBestMatch(&s.ms, ip, in.end(), &offset, 4, ZSTD_noDict);
  EXPECT_GE(best, pattern.size());
  EXPECT_EQ(offset, 80 + ZSTD_REP_MOVE);  // c, the one stacked and sorted
  // b was cut off, a (beyond it) is still pending and out of reach.
  EXPECT_EQ(s.node(b)[0], 0u);
  EXPECT_EQ(s.node(b)[1], 0u);
  EXPECT_EQ(s.node(a)[0], 0u);
  EXPECT_EQ(s.node(a)[1], kTag);
  // c is sorted: no tag, and it links only to the cut-off b.
  EXPECT_NE(s.node(c)[1], kTag);
  for (int side = 0; side < 2; ++side) EXPECT_TRUE(s.node(c)[side] == 0 || s.node(c)[side] == b);
  EXPECT_EQ(s.hashTable[h], s.indexOf(ip));
}

TEST(BinaryTreeSearch, MatchReachingTheEndLeavesALeaf) {
  const std::string tail = randomBytes(40, 12);
  const GuardedBuffer in(randomBytes(64, 13) + tail + randomBytes(64, 14) + tail);
  TreeState s(treeParams(20, 6, 4));
  s.add(in);
  const uint8_t* ip = in.end() - tail.size();
  enterUnsorted(s, ip, 4, nullptr);
  size_t offset = ZSTD_DUBT_NO_OFFSET;
  EXPECT_EQ(ZSTD_DUBT_findBestMatch(&s.ms, ip, in.end(), &offset, 4, ZSTD_noDict), tail.size());
  EXPECT_EQ(offset, tail.size() + 64 + ZSTD_REP_MOVE);
  const uint32_t current = s.indexOf(ip);
  EXPECT_EQ(s.node(current)[0], 0u);
  EXPECT_EQ(s.node(current)[1], 0u);
  EXPECT_EQ(s.ms.nextToUpdate, current + 1);
}

// A dictionary match state whose tables lie on an unreadable page: a search
// that reads them faults.
struct UnreadableDictionary {
  UnreadableDictionary(const GuardedBuffer& content) {
    page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    mapping = mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(mapping, MAP_FAILED);
    dms.cParams = treeParams(20, 4, 4);
    dms.cParams.hashLog = 6;
    dms.cParams.chainLog = 7;
    dms.hashTable = static_cast<uint32_t*>(mapping);
    dms.chainTable = static_cast<uint32_t*>(mapping);
    ZSTD_window_init(&dms.window);
    ZSTD_window_update(&dms.window, content.begin(), static_cast<size_t>(content.end() - content.begin()));
  }
  ~UnreadableDictionary() { munmap(mapping, page); }
  size_t page;
  void* mapping;
  ZSTD_matchState_t dms{};
};

// The working window over `in` continuing a dictionary's indices.
void attach(TreeState& s, const ZSTD_matchState_t& dms, const GuardedBuffer& in) {
  attach(s, dms, in.begin(), static_cast<size_t>(in.end() - in.begin()));
}

TEST(BinaryTreeSearch, DictionaryIsNotSearchedAfterAMatchReachingTheEnd) {
  const std::string tail = randomBytes(40, 15);
  const GuardedBuffer in(randomBytes(64, 16) + tail + randomBytes(64, 17) + tail);
  const GuardedBuffer content(randomBytes(100, 18));
  UnreadableDictionary dictionary(content);
  TreeState s(treeParams(20, 6, 4));
  attach(s, dictionary.dms, in);
  const uint8_t* ip = in.end() - tail.size();
  enterUnsorted(s, ip, 4, nullptr);
  size_t offset = ZSTD_DUBT_NO_OFFSET;
  EXPECT_EQ(ZSTD_DUBT_findBestMatch(&s.ms, ip, in.end(), &offset, 4, ZSTD_dictMatchState),
            tail.size());
}

// The test that finds the bucket empty spends the one compare of searchLog 0;
// with searchLog 1 one is left for the dictionary.
TEST(BinaryTreeSearch, DictionaryGetsOnlyTheComparesLeft) {
  const std::string shared = randomBytes(24, 19);
  const GuardedBuffer content(randomBytes(50, 20) + shared + randomBytes(50, 21));
  const GuardedBuffer in(randomBytes(30, 22) + shared + randomBytes(30, 23));
  {
    UnreadableDictionary dictionary(content);
    TreeState s(treeParams(20, 0, 4));
    attach(s, dictionary.dms, in);
    const uint8_t* ip = in.begin() + 30;
    enterUnsorted(s, ip, 4, nullptr);
    size_t offset = ZSTD_DUBT_NO_OFFSET;
    EXPECT_EQ(ZSTD_DUBT_findBestMatch(&s.ms, ip, in.end(), &offset, 4, ZSTD_dictMatchState), 0u);
  }
  const BuiltDictionary built(treeParams(20, 4, 4), content);
  const ZSTD_matchState_t& dms = built.ms;
  for (unsigned searchLog : {0u, 1u}) {
    TreeState s(treeParams(20, searchLog, 4));
    attach(s, dms, in);
    const uint8_t* ip = in.begin() + 30;
    enterUnsorted(s, ip, 4, nullptr);
    size_t offset = ZSTD_DUBT_NO_OFFSET;
    const size_t best = ZSTD_DUBT_findBestMatch(&s.ms, ip, in.end(), &offset, 4, ZSTD_dictMatchState);
    if (searchLog == 0) {
      EXPECT_EQ(best, 0u);
      EXPECT_EQ(offset, ZSTD_DUBT_NO_OFFSET);
    } else {
      EXPECT_EQ(best, shared.size());
      // From the shared bytes of the dictionary to those of the input.
      EXPECT_EQ(offset, (content.end() - content.begin()) - 50 + 30 + ZSTD_REP_MOVE);
    }
  }
}

// A hand-built bucket: root r at distance d1 matching `len` bytes, and below
// it (on both sides) o at distance d2 matching len + 1.
struct TwoCandidates {
  size_t best;
  size_t offset;
};

TwoCandidates searchTwoCandidates(uint32_t d1, uint32_t d2, size_t len, size_t initialOffset) {
  const size_t size = d2 + 64;
  std::string bytes = randomBytes(size, 24);
  const size_t ipAt = d2 + 8;
  const std::string probe = bytes.substr(ipAt, len + 1);
  bytes.replace(ipAt - d2, len + 1, probe);  // o: len + 1 equal bytes
  bytes[ipAt - d2 + len + 1] = static_cast<char>(bytes[ipAt + len + 1] ^ 1);
  bytes.replace(ipAt - d1, len, probe.substr(0, len));  // r: len equal bytes
  bytes[ipAt - d1 + len] = static_cast<char>(probe[len] ^ 1);
  const GuardedBuffer in(bytes);
  TreeState s(treeParams(30, 4, 4));
  s.add(in);
  const uint8_t* ip = in.begin() + ipAt;
  const uint32_t current = s.indexOf(ip);
  const uint32_t r = current - d1;
  const uint32_t o = current - d2;
  s.hashTable[s.bucket(ip, 4)] = r;
  s.node(r)[0] = o;
  s.node(r)[1] = o;
  s.ms.nextToUpdate = current;
  TwoCandidates result{0, initialOffset};
  result.best = ZSTD_DUBT_findBestMatch(&s.ms, ip, in.end(), &result.offset, 4, ZSTD_noDict);
  return result;
}

TEST(BinaryTreeSearch, InitialOffsetAcceptsTheFirstMatchAtAnyDistance) {
  for (uint32_t d : {1u, 3u, 1000u, 65539u, (1u << 22) + 5}) {
    // One candidate, 4 bytes in common (copied forward, so that a distance
    // below 4 gives a run).
    std::string bytes = randomBytes(size_t{d} + 64, 40);
    const size_t ipAt = size_t{d} + 8;
    for (size_t k = 0; k < 4; ++k) bytes[ipAt + k] = bytes[ipAt - d + k];
    const GuardedBuffer in(bytes);
    TreeState s(treeParams(30, 4, 4));
    s.add(in);
    const uint8_t* ip = in.begin() + ipAt;
    const uint32_t current = s.indexOf(ip);
    s.hashTable[s.bucket(ip, 4)] = current - d;
    s.ms.nextToUpdate = current;
    size_t offset = ZSTD_DUBT_NO_OFFSET;
    EXPECT_GE(ZSTD_DUBT_findBestMatch(&s.ms, ip, in.end(), &offset, 4, ZSTD_noDict), 4u) << d;
    EXPECT_EQ(offset, d + ZSTD_REP_MOVE) << d;
  }
  // The rule alone, at the farthest distances a 32-bit index allows.
  EXPECT_EQ(highbit(ZSTD_DUBT_NO_OFFSET + 1), 29u);
  EXPECT_TRUE(beats(1, 0, 0xFFFFFFFEu, ZSTD_DUBT_NO_OFFSET));
}

TEST(BinaryTreeSearch, OneByteLongerReplacesOnlyWithinFourHighBits) {
  struct Case {
    uint32_t d1, d2;
    bool replaced;
  };
  // The root's offset code is d1 + 2 = 102: highbit(103) = 6.
  for (const Case& c : {Case{100, 1000, true}, Case{100, 1022, true}, Case{100, 1023, false},
                        Case{100, 2000, false}, Case{100, 150, true}}) {
    const TwoCandidates r = searchTwoCandidates(c.d1, c.d2, 6, ZSTD_DUBT_NO_OFFSET);
    if (c.replaced) {
      EXPECT_EQ(r.best, 7u) << c.d2;
      EXPECT_EQ(r.offset, c.d2 + ZSTD_REP_MOVE) << c.d2;
    } else {
      EXPECT_EQ(r.best, 6u) << c.d2;
      EXPECT_EQ(r.offset, c.d1 + ZSTD_REP_MOVE) << c.d2;
    }
  }
  // An offset the caller holds already takes part: a near one rejects the root.
  const TwoCandidates near = searchTwoCandidates(1000, 1010, 1, 0);
  EXPECT_EQ(near.best, 0u);
  EXPECT_EQ(near.offset, 0u);
}

// The root m at btLow + above links to g, which shares twice as many bytes
// with ip: g is reached only when m is above btLow.
TEST(BinaryTreeSearch, CandidateAtBtLowIsLinkedButNotDescended) {
  for (uint32_t variant : {0u, 1u, 2u, 3u}) {
    const uint32_t above = variant % 2;
    const bool mBelow = variant < 2;  // m ranks below ip, else above it
    std::string bytes = randomBytes(400, 25);
    bytes[300 + 8] = static_cast<char>(0x80);
    const std::string pattern = bytes.substr(300, 16);
    bytes.replace(100, 16, pattern);
    bytes.replace(237 + above, 8, pattern.substr(0, 8));
    bytes[237 + above + 8] = static_cast<char>(mBelow ? 0x7F : 0x81);
    const GuardedBuffer in(bytes);
    ZSTD_compressionParameters p = treeParams(20, 4, 4);
    p.chainLog = 7;  // btMask 63
    TreeState s(p);
    s.add(in);
    const uint8_t* ip = in.begin() + 300;
    const uint32_t current = s.indexOf(ip);
    const uint32_t btLow = current - s.btMask();
    const uint32_t m = s.indexOf(in.begin() + 237 + above);
    ASSERT_EQ(m, btLow + above);
    const uint32_t g = s.indexOf(in.begin() + 100);
    s.hashTable[s.bucket(ip, 4)] = m;
    s.node(m)[0] = g;
    s.node(m)[1] = g;
    s.ms.nextToUpdate = current;
    size_t offset = ZSTD_DUBT_NO_OFFSET;
    const size_t best = ZSTD_DUBT_findBestMatch(&s.ms, ip, in.end(), &offset, 4, ZSTD_noDict);
    const uint32_t* own = s.node(current);
    if (above == 0) {
      EXPECT_EQ(best, 8u);
      EXPECT_EQ(offset, current - m + ZSTD_REP_MOVE);
      EXPECT_TRUE((own[0] == m && own[1] == 0) || (own[0] == 0 && own[1] == m));
      EXPECT_EQ(s.node(m)[0], g);
      EXPECT_EQ(s.node(m)[1], g);
    } else {
      EXPECT_GE(best, 16u);
      EXPECT_EQ(offset, current - g + ZSTD_REP_MOVE);
    }
  }
}

// -- The immediate tree update ------------------------------------------------------

TEST(BinaryTreeSearch, UpdateTreeSkipsInsideLongMatches) {
  struct Case {
    const char* name;
    std::string bytes;
    size_t first;     // the position whose insertion finds the long match
    uint32_t skipped; // positions it reports
  };
  const std::string copy600 = randomBytes(600, 26);
  const std::string copy300 = randomBytes(300, 27);
  const Case cases[] = {
      // 1000 bytes at distance 1: the match end rules, beyond the cap of 192.
      {"run", randomBytes(64, 28) + std::string(1001, 'a') + randomBytes(64, 29), 65, 991},
      // 600 bytes at distance 1000: the long-match rule, 192 positions.
      {"far600", copy600 + randomBytes(400, 30) + copy600 + randomBytes(64, 31), 1000, 192},
      // 300 bytes at distance 1000: nothing skipped.
      {"far300", copy300 + randomBytes(700, 32) + copy300 + randomBytes(64, 33), 1000, 1},
  };
  for (const Case& c : cases) {
    const GuardedBuffer in(c.bytes);
    TreeState s(treeParams(20, 6, 4));
    s.add(in);
    constexpr uint32_t kUntouched = 0xABCDEF01u;
    std::fill(s.chainTable.begin(), s.chainTable.end(), kUntouched);
    s.ms.nextToUpdate = s.indexOf(in.begin());
    const uint8_t* target = in.begin() + c.first + c.skipped + 2;
    ZSTD_updateTree(&s.ms, target, in.end());
    EXPECT_EQ(s.ms.nextToUpdate, s.indexOf(target)) << c.name;
    const uint32_t first = s.indexOf(in.begin() + c.first);
    EXPECT_NE(s.node(first)[0], kUntouched) << c.name;
    for (uint32_t i = first + 1; i < first + c.skipped; ++i) {
      ASSERT_EQ(s.node(i)[0], kUntouched) << c.name << " " << i - first;
    }
    EXPECT_NE(s.node(first + c.skipped)[0], kUntouched) << c.name;
  }
}

struct TreeCase {
  const char* name;
  std::string (*input)();
  unsigned minMatch;
  unsigned searchLog;
  bool dense;  // few long repeats: most positions stay in the trees
  unsigned chainLog = 18;
};

std::string textWithTail() { return headerSlice("bits/basic_string.h", 40 * 1024) + randomBytes(64, 34); }
std::string binaryWithTail() { return binarySlice(40 * 1024) + randomBytes(64, 35); }

class UpdatedTree : public ::testing::TestWithParam<TreeCase> {};

TEST_P(UpdatedTree, IsASearchTreeOverSuffixes) {
  const TreeCase& c = GetParam();
  const GuardedBuffer in(c.input());
  ZSTD_compressionParameters p = treeParams(20, c.searchLog, c.minMatch);
  p.chainLog = c.chainLog;
  TreeState s(p);
  s.add(in);
  s.ms.nextToUpdate = s.indexOf(in.begin());
  // In two steps, as successive dictionary pieces or blocks would.
  const size_t size = static_cast<size_t>(in.end() - in.begin());
  ZSTD_updateTree(&s.ms, in.begin() + size / 3, in.end());
  ZSTD_updateTree(&s.ms, in.end() - 8, in.end());
  EXPECT_EQ(s.ms.nextToUpdate, s.indexOf(in.end() - 8));
  // No node above the last position's btLow has been reused.
  const uint32_t last = s.ms.nextToUpdate - 1;
  const uint32_t btLow = last > s.btMask() ? last - s.btMask() : 0;
  const std::set<uint32_t> reached = expectValidTrees(s.ms, in.end(), c.minMatch, btLow);
  if (c.dense) {
    EXPECT_GT(reached.size(), size / 2) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, UpdatedTree,
                         ::testing::Values(TreeCase{"text", textWithTail, 4, 30, true},
                                           TreeCase{"textMinMatch3", textWithTail, 3, 30, true},
                                           TreeCase{"textBudget4", textWithTail, 5, 2, false},
                                           TreeCase{"binary", binaryWithTail, 6, 30, true},
                                           TreeCase{"textSmallTree", textWithTail, 4, 30, false, 11},
                                           TreeCase{"runs", runs, 4, 30, false}),
                         [](const ::testing::TestParamInfo<TreeCase>& info) {
                           return std::string(info.param.name);
                         });

// -- The two dictionary modes -------------------------------------------------------

TEST(BinaryTreeSearch, ExtDictFindsMatchesAcrossTheSegments) {
  for (unsigned windowLog : {20u, 12u}) {
    const std::string olderInput = headerSlice("bits/stl_tree.h", 32 * 1024) + randomBytes(64, 38);
    const std::string text = headerSlice("bits/stl_map.h", 32 * 1024);
    // At 100, the older segment's last 48 bytes and then the input's first
    // ones: a match across the end of the older segment.
    const GuardedBuffer older(olderInput);
    const GuardedBuffer input(text.substr(0, 100) + olderInput.substr(olderInput.size() - 48) +
                              text + randomBytes(64, 36));
    TreeState s(treeParams(windowLog, 30, 4));
    std::map<size_t, std::vector<uint32_t>> entered;
    s.add(older);
    const Logical olderBytes{s.ms.window.base, s.ms.window.base, 0};
    // The older input is searched for its first half; the rest enters
    // unsorted and is sorted within its own segment by later searches.
    searchAll(s, older.begin(), older.begin() + 16 * 1024, older.end(), 4, ZSTD_noDict,
              olderBytes, entered);
    enterUnsorted(s, older.end() - 8, 4, &entered);
    s.add(input);
    ASSERT_EQ(ZSTD_matchState_dictMode(&s.ms), ZSTD_extDict);
    const Logical bytes{s.ms.window.dictBase, s.ms.window.base, s.ms.window.dictLimit};
    // The older segment's last 8 positions were never entered.
    const SearchTally t = searchAll(s, input.begin(), input.end() - 8, input.end(), 4, ZSTD_extDict,
                                    bytes, entered);
    EXPECT_GT(t.found, 1000u) << windowLog;
    EXPECT_GE(t.longest * 10, t.found * 9) << windowLog;
    EXPECT_GT(t.belowPrefix, windowLog > 12 ? 300u : 20u) << windowLog;
    EXPECT_GE(t.crossing, 1u) << windowLog;
  }
}

TEST(BinaryTreeSearch, DictMatchStateSearchesTheAttachedTree) {
  const GuardedBuffer content(headerSlice("bits/stl_vector.h", 32 * 1024) + randomBytes(64, 39));
  const GuardedBuffer input(headerSlice("bits/stl_deque.h", 24 * 1024) + randomBytes(64, 37));
  struct Case {
    unsigned mls;
    unsigned dictChainLog;  // 11: a tree shorter than the dictionary
  };
  for (const Case& c : {Case{4, 18}, Case{6, 18}, Case{4, 11}}) {
    const unsigned mls = c.mls;
    ZSTD_compressionParameters dictParams = treeParams(20, 30, mls);
    dictParams.hashLog = 15;  // not the working table's
    dictParams.chainLog = c.dictChainLog;
    const BuiltDictionary built(dictParams, content);
    const ZSTD_matchState_t& dms = built.ms;
    DictionaryCandidates dictionary{&dms, {}};
    const uint32_t dictEnd = static_cast<uint32_t>(content.end() - content.begin()) + 1;
    const uint32_t dictBtMask = (1u << (c.dictChainLog - 1)) - 1;
    const uint32_t dictBtLow = dictBtMask < dictEnd - 1 ? dictEnd - dictBtMask : 1;
    for (uint32_t d : expectValidTrees(dms, content.end(), mls, dictBtLow)) {
      dictionary.byBucket[ZSTD_hashPtr(ZSTD_window_at(dms.window.base, d), dms.cParams.hashLog, mls)]
          .push_back(d);
    }
    const std::vector<uint32_t> treeBefore = built.chainTable;
    const std::vector<uint32_t> hashBefore = built.hashTable;

    TreeState s(treeParams(20, 30, mls));
    attach(s, dms, input);
    ASSERT_EQ(ZSTD_matchState_dictMode(&s.ms), ZSTD_dictMatchState);
    std::map<size_t, std::vector<uint32_t>> entered;
    const Logical bytes{dms.window.base, s.ms.window.base, s.ms.window.dictLimit};
    const SearchTally t =
        searchAll(s, input.begin(), input.end() - 8, input.end(), mls, ZSTD_dictMatchState, bytes,
                  entered, &dictionary);
    EXPECT_GT(t.found, 1000u) << mls << " " << c.dictChainLog;
    EXPECT_GE(t.longest * 10, t.found * 9) << mls << " " << c.dictChainLog;
    EXPECT_GT(t.belowPrefix, c.dictChainLog > 11 ? 300u : 30u) << mls << " " << c.dictChainLog;
    EXPECT_EQ(built.chainTable, treeBefore);  // read only
    EXPECT_EQ(built.hashTable, hashBefore);
  }
}

}  // namespace
