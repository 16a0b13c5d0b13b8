#include "zstd/compress/BinaryTreeMatches.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "zstd/compress/BinaryTreeSearch.h"
#include "zstd/compress/Hashing.h"
#include "zstd/compress/test/GuardedBuffer.h"
#include "zstd/compress/test/MachineFiles.h"
#include "zstd/compress/test/MatchFinderTestHarness.h"

namespace {

ZSTD_compressionParameters collectionParams(unsigned minMatch, unsigned targetLength) {
  ZSTD_compressionParameters p{};
  p.windowLog = 20;
  p.chainLog = 18;  // every position of the inputs keeps its node
  p.hashLog = 12;   // small enough for some buckets to be shared
  p.searchLog = 16;  // a walk is never cut short by its budget
  p.minMatch = minMatch;
  p.targetLength = targetLength;
  p.strategy = ZSTD_btultra;
  return p;
}

// A match state with its own tables, the 3-byte one included.
struct CollectionState : TestMatchState {
  explicit CollectionState(const ZSTD_compressionParameters& cp)
      : TestMatchState(cp),
        hashTable(size_t{1} << cp.hashLog),
        chainTable(size_t{1} << cp.chainLog),
        hashTable3(size_t{1} << 10) {
    ms.hashTable = hashTable.data();
    ms.chainTable = chainTable.data();
    ms.hashTable3 = hashTable3.data();
    ms.hashLog3 = 10;
  }
  // Content before the blocks enters the trees as the context loads it.
  void fillTables(const uint8_t* end, ZSTD_tableFillMode_e) {
    ZSTD_updateTree(&ms, end - 8, end);
  }

  std::vector<uint32_t> hashTable, chainTable, hashTable3;
};

// The collection as its contract says, by brute force over the positions
// that entered the trees: the repeat candidates in order, a 3-byte match
// when none of them counted, then going back from the position, every
// position of the same bucket whose match is longer than all before.
struct NaiveCollection {
  const uint8_t* data;
  const uint8_t* end;
  ZSTD_compressionParameters cp;
  uint32_t first;  // index of data[0]
  std::map<size_t, std::vector<uint32_t>> buckets;  // entered positions, oldest first

  size_t common(uint32_t a, uint32_t b) const {
    const uint8_t* x = data + (a - first);
    const uint8_t* y = data + (b - first);
    size_t n = 0;
    while (y + n < end && x[n] == y[n]) ++n;
    return n;
  }
  size_t bucket(uint32_t p) const {
    return ZSTD_hashPtr(data + (p - first), cp.hashLog, cp.minMatch == 3 ? 4 : cp.minMatch);
  }

  // The expected entries at p; *entersTree is false when a 3-byte match
  // ends the collection before p is linked.
  std::vector<ZSTD_match_t> at(uint32_t p, const uint32_t rep[3], uint32_t ll0,
                               bool* entersTree) const {
    const uint32_t minMatch = cp.minMatch == 3 ? 3 : 4;
    const size_t sufficient = std::min(cp.targetLength, 4095u);
    const size_t room = static_cast<size_t>(end - (data + (p - first)));
    std::vector<ZSTD_match_t> out;
    size_t best = minMatch - 1;
    *entersTree = true;
    for (uint32_t repCode = ll0; repCode < 3 + ll0; ++repCode) {
      const uint32_t off = repCode == 3 ? rep[0] - 1 : rep[repCode];
      if (off == 0 || off > p - first) continue;
      const size_t len = common(p - off, p);
      if (len >= minMatch && len > best) {
        best = len;
        out.push_back({repCode - ll0, static_cast<uint32_t>(len)});
        if (len > sufficient || len == room) return out;
      }
    }
    if (minMatch == 3 && best < 3) {
      const uint8_t* const ip = data + (p - first);
      for (uint32_t q = p; q-- > first;) {
        if (ZSTD_hash3Ptr(data + (q - first), 10) != ZSTD_hash3Ptr(ip, 10)) continue;
        const size_t len = common(q, p);
        if (p - q <= 0x3FFFF && len >= 3) {
          best = len;
          out.push_back({p - q + 2, static_cast<uint32_t>(len)});
          if (len > sufficient || len == room) *entersTree = false;
        }
        break;
      }
      if (!*entersTree) return out;
    }
    const auto b = buckets.find(bucket(p));
    if (b == buckets.end()) return out;
    for (auto q = b->second.rbegin(); q != b->second.rend(); ++q) {
      const size_t len = common(*q, p);
      if (len > best) {
        best = len;
        out.push_back({p - *q + 2, static_cast<uint32_t>(len)});
        if (len > 4096 || len == room) break;
      }
    }
    return out;
  }
};

struct CollectionCase {
  const char* name;
  std::string bytes;
  unsigned minMatch;
  unsigned targetLength;
};

std::vector<CollectionCase> collectionCases() {
  const std::string& text = headerCorpus();
  const std::string binary = sharedLibraryBytes().substr(300000, 30000);
  std::string runs = randomBytes(200, 7);
  runs.append(1500, 'a');
  for (int i = 0; i < 600; ++i) runs += "xyz";
  runs += text.substr(9000, 3000);
  return {
      {"text, minMatch 4", text.substr(20000, 30000), 4, 4095},
      {"text, minMatch 3", text.substr(20000, 30000), 3, 4095},
      {"text, minMatch 5", text.substr(60000, 30000), 5, 256},
      {"text, minMatch 6", text.substr(60000, 30000), 6, 999},
      {"text, short target", text.substr(20000, 20000), 3, 24},
      {"binary, minMatch 3", binary, 3, 4095},
      {"binary, minMatch 4", binary, 4, 64},
      {"runs", runs, 4, 4095},
      {"runs, minMatch 3", runs, 3, 4095},
      {"random", randomBytes(20000, 8), 3, 4095},
  };
}

class Collection : public ::testing::TestWithParam<CollectionCase> {};

// Collecting at every position a parse would reach: each position that is
// not inside an earlier long match gets exactly the naive entries.
TEST_P(Collection, MatchesANaiveSearch) {
  const CollectionCase& c = GetParam();
  const GuardedBuffer input(c.bytes);
  const ZSTD_compressionParameters cp = collectionParams(c.minMatch, c.targetLength);
  CollectionState s(cp);
  s.add(input.begin(), c.bytes.size());
  const ZSTD_getAllMatchesFn collect = ZSTD_selectBtGetAllMatches(&s.ms, ZSTD_noDict);
  NaiveCollection naive{input.begin(), input.end(), cp, s.indexOf(input.begin()), {}};
  std::vector<ZSTD_match_t> matches(ZSTD_OPT_NUM + 1);
  uint32_t nextToUpdate3 = s.ms.nextToUpdate;
  // The first position is never searched; the first update enters it.
  uint32_t pendingEntry = s.ms.nextToUpdate;  // a position the next update enters
  size_t checked = 0;
  size_t entries = 0;

  const uint32_t first = s.indexOf(input.begin());
  const uint32_t last = s.indexOf(input.end()) - 8;
  for (uint32_t p = first + 1; p < last; ++p) {
    // The repeat offsets of a parse: recent distances, here and there one
    // that reaches before the input.
    const uint32_t rep[3] = {1 + p % 7, 4 + p % 13, p % 5 == 0 ? p + 9 : 8};
    const uint32_t ll0 = p % 3 == 0 ? 1 : 0;
    const bool skipped = p < s.ms.nextToUpdate;
    if (pendingEntry != 0 && !skipped) {
      naive.buckets[naive.bucket(pendingEntry)].push_back(pendingEntry);
      pendingEntry = 0;
    }
    bool entersTree = true;
    const std::vector<ZSTD_match_t> expected =
        skipped ? std::vector<ZSTD_match_t>{} : naive.at(p, rep, ll0, &entersTree);
    const uint32_t n = collect(matches.data(), &s.ms, &nextToUpdate3, s.at(p), input.end(), rep, ll0);
    ASSERT_EQ(n, expected.size()) << "position " << p - first;
    for (uint32_t i = 0; i < n; ++i) {
      ASSERT_EQ(matches[i].off, expected[i].off) << "position " << p - first << " entry " << i;
      ASSERT_EQ(matches[i].len, expected[i].len) << "position " << p - first << " entry " << i;
      if (i > 0) {
        ASSERT_GT(matches[i].len, matches[i - 1].len);
      }
    }
    if (skipped) continue;
    ++checked;
    entries += n;
    if (s.ms.nextToUpdate == p) {
      pendingEntry = p;  // a repeat match ended it: the next update enters it
    } else if (entersTree) {
      naive.buckets[naive.bucket(p)].push_back(p);
      ASSERT_GT(s.ms.nextToUpdate, p);
    }
    // A walk stopped on a very long match or one reaching the end cuts the
    // rest of the tree off; the naive search no longer applies.
    if (n > 0 && (matches[n - 1].len > 4096 || s.at(p) + matches[n - 1].len == input.end())) break;
  }
  EXPECT_GT(checked, c.bytes.size() / 20);
  if (c.name != std::string("random")) {
    EXPECT_GT(entries, checked / 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, Collection, ::testing::ValuesIn(collectionCases()),
                         [](const ::testing::TestParamInfo<CollectionCase>& i) {
                           std::string n = i.param.name;
                           for (char& ch : n) {
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return n;
                         });

TEST(Collection, PositionInsideAnEarlierMatchYieldsNothing) {
  const std::string bytes = randomBytes(100, 3) + std::string(2000, 'q') + randomBytes(100, 4);
  const GuardedBuffer input(bytes);
  CollectionState s(collectionParams(4, 4095));
  s.add(input.begin(), bytes.size());
  const ZSTD_getAllMatchesFn collect = ZSTD_selectBtGetAllMatches(&s.ms, ZSTD_noDict);
  std::vector<ZSTD_match_t> m(ZSTD_OPT_NUM + 1);
  uint32_t next3 = s.ms.nextToUpdate;
  const uint32_t rep[3] = {5000, 5000, 5000};
  // At the run's second byte: a match of 1998 at distance 1, whose end minus
  // 8 becomes nextToUpdate.
  const uint8_t* const ip = input.begin() + 101;
  ASSERT_EQ(collect(m.data(), &s.ms, &next3, ip, input.end(), rep, 0), 1u);
  EXPECT_EQ(m[0].len, 1999u);
  EXPECT_EQ(m[0].off, 1u + 2);
  EXPECT_EQ(s.ms.nextToUpdate, s.indexOf(ip) - 1 + 1999 - 8);
  const std::vector<uint32_t> tableBefore = s.hashTable;
  const uint32_t nextBefore = s.ms.nextToUpdate;
  EXPECT_EQ(collect(m.data(), &s.ms, &next3, ip + 500, input.end(), rep, 0), 0u);
  EXPECT_EQ(s.hashTable, tableBefore);
  EXPECT_EQ(s.ms.nextToUpdate, nextBefore);
}

// A repeat offset into the older segment is tried only when its first four
// bytes lie there: 1, 2 or 3 bytes before the current segment it is not,
// 4 bytes before it is, and its match runs on into the current segment.
TEST(Collection, RepeatIntoTheOlderSegmentNeedsFourBytesBeforeItsEnd) {
  const std::string older = randomBytes(1000, 61);
  const std::string head = randomBytes(20, 62);
  for (uint32_t k = 1; k <= 4; ++k) {
    SCOPED_TRACE(k);
    // The older segment's last k bytes, then the current segment's first 20.
    const std::string current =
        head + randomBytes(100, 63) + older.substr(older.size() - k) + head + randomBytes(50, 64);
    TwoSegmentsOf<CollectionState> seg(older, current, collectionParams(4, 4095));
    CollectionState& s = seg.state;
    ASSERT_EQ(ZSTD_matchState_dictMode(&s.ms), ZSTD_extDict);
    const ZSTD_getAllMatchesFn collect = ZSTD_selectBtGetAllMatches(&s.ms, ZSTD_extDict);
    std::vector<ZSTD_match_t> m(ZSTD_OPT_NUM + 1);
    uint32_t next3 = s.ms.nextToUpdate;
    const uint8_t* const ip = seg.current.begin() + 120;
    const uint32_t rep[3] = {120 + k, 1u << 20, 1u << 21};
    const uint32_t n = collect(m.data(), &s.ms, &next3, ip, seg.current.end(), rep, 0);
    if (k == 4) {
      ASSERT_GE(n, 1u);
      EXPECT_EQ(m[0].off, 0u);
      EXPECT_EQ(m[0].len, 24u);
    } else {
      for (uint32_t i = 0; i < n; ++i) EXPECT_GE(m[i].off, 3u) << i;
    }
  }
}

}  // namespace
