/*
 * Checks which input positions a table fill stores, and in which table. Each test wraps text in a
 * FillState, runs a fill up to an end address and reads the tables back. The small cases state the
 * expected offsets by hand, while the large one compares whole tables with those of modelFill, a
 * second statement of the same rules. A fill starts at nextToUpdate and has to leave it unchanged;
 * modelFill reads the same field afterwards and depends on that.
 */
#include "zstd/compress/HashTableFill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "zstd/compress/Hashing.h"
#include "zstd/compress/test/MachineFiles.h"

namespace {

// A match state over one input, with its tables.
class FillState {
 public:
  // ms_ keeps raw pointers into hash_, chain_ and the caller's string. The string must outlive
  // this object, the vectors must not be resized, and a copy of the object would still point at
  // the tables of the first one.
  FillState(const std::string& data, ZSTD_strategy strategy, unsigned hashLog, unsigned chainLog,
            unsigned minMatch)
      : hash_(size_t{1} << hashLog), chain_(size_t{1} << chainLog) {
    ms_.cParams = {17, chainLog, hashLog, 1, minMatch, 0, strategy};
    ms_.hashTable = hash_.data();
    ms_.chainTable = chain_.data();
    ZSTD_window_init(&ms_.window);
    ZSTD_window_update(&ms_.window, data.data(), data.size());
    // Filling starts at the first input byte, which has index 1. No position has index 0, so 0 can
    // mark an empty entry.
    ms_.nextToUpdate = ms_.window.dictLimit;
    begin_ = reinterpret_cast<const uint8_t*>(data.data());
  }
  ZSTD_matchState_t* get() { return &ms_; }
  const std::vector<uint32_t>& hash() const { return hash_; }
  const std::vector<uint32_t>& chain() const { return chain_; }
  std::vector<uint32_t>& mutableHash() { return hash_; }
  // The address of the input's byte at offset (index offset + 1).
  const uint8_t* at(size_t offset) const { return begin_ + offset; }
  const uint8_t* byIndex(uint32_t index) const { return ZSTD_window_at(ms_.window.base, index); }

 private:
  std::vector<uint32_t> hash_, chain_;
  ZSTD_matchState_t ms_{};
  const uint8_t* begin_;
};

// The tables that the fill rules give, position by position.
void modelFill(const FillState& s, const ZSTD_matchState_t& ms, const uint8_t* end,
               ZSTD_tableFillMode_e mode, bool doubleTables, std::vector<uint32_t>& hash,
               std::vector<uint32_t>& chain) {
  const unsigned hashLength = doubleTables ? 8 : ms.cParams.minMatch;
  // The furthest read is 8 bytes at i + 2, which ends at i + 10, hence the margin. With 13 bytes,
  // offsets 0 and 3 qualify (3 + 10 = 13) and offset 6 does not.
  for (uint32_t i = ms.nextToUpdate; s.byIndex(i) + 10 <= end; i += 3) {
    hash[ZSTD_hashPtr(s.byIndex(i), ms.cParams.hashLog, hashLength)] = i;
    if (doubleTables)
      chain[ZSTD_hashPtr(s.byIndex(i), ms.cParams.chainLog, ms.cParams.minMatch)] = i;
    if (mode == ZSTD_fillFull) {
      for (uint32_t k = 1; k <= 2; ++k) {
        uint32_t& e = hash[ZSTD_hashPtr(s.byIndex(i + k), ms.cParams.hashLog, hashLength)];
        // Gap positions take empty entries only, whereas position i above replaces whatever it
        // finds, so the order of the stores decides the final table.
        if (e == 0) e = i + k;
      }
    }
  }
}

TEST(HashTableFillTest, ShortRangesInsertEveryThirdPositionAndFullModeFillsGaps) {
  const std::string data = headerText().substr(10000, 64);
  struct Case {
    size_t bytes;
    ZSTD_tableFillMode_e mode;
    std::vector<uint32_t> inserted;  // indices relative to the start s = 1
  };
  const Case cases[] = {
      {9, ZSTD_fillFast, {}},
      {9, ZSTD_fillFull, {}},
      {10, ZSTD_fillFast, {0}},
      {13, ZSTD_fillFast, {0, 3}},
      {13, ZSTD_fillFull, {0, 1, 2, 3, 4, 5}},
      {15, ZSTD_fillFast, {0, 3}},
      {16, ZSTD_fillFast, {0, 3, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes * 10 + c.mode);
    // Tables of 2^20 entries: these few positions never collide.
    FillState s(data, ZSTD_fast, 20, 6, 5);
    ZSTD_fillHashTable(s.get(), s.at(c.bytes), c.mode);
    std::vector<uint32_t> stored;
    for (uint32_t e : s.hash()) {
      // Stored values are indices, one more than the offset, so the subtraction gives the offsets
      // listed in the cases.
      if (e != 0) stored.push_back(e - 1);
    }
    // The table is walked in hash order, which says nothing about position, so the offsets need
    // sorting before the comparison.
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, c.inserted);
    for (uint32_t offset : c.inserted) {
      EXPECT_EQ(s.hash()[ZSTD_hash5Ptr(s.at(offset), 20)], offset + 1);
    }
    EXPECT_EQ(s.get()->nextToUpdate, 1u);
  }
}

TEST(HashTableFillTest, FullModeOverwritesOnlyEmptyEntries) {
  const std::string data = headerText().substr(20000, 64);
  FillState s(data, ZSTD_fast, 20, 6, 5);
  // Positions s + 1 and s + 2 find their entries taken, by 0 (empty) and 999.
  s.mutableHash()[ZSTD_hash5Ptr(s.at(1), 20)] = 0;
  s.mutableHash()[ZSTD_hash5Ptr(s.at(2), 20)] = 999;
  // With 13 bytes the fill visits offsets 0 and 3, so offsets 1 and 2 are gap positions.
  ZSTD_fillHashTable(s.get(), s.at(13), ZSTD_fillFull);
  EXPECT_EQ(s.hash()[ZSTD_hash5Ptr(s.at(1), 20)], 2u);
  EXPECT_EQ(s.hash()[ZSTD_hash5Ptr(s.at(2), 20)], 999u);
  EXPECT_EQ(s.hash()[ZSTD_hash5Ptr(s.at(0), 20)], 1u);
}

TEST(HashTableFillTest, TablesOverTextMatchTheFillRules) {
  const std::string& text = headerText();
  for (unsigned minMatch : {4u, 5u, 6u, 7u}) {
    for (ZSTD_tableFillMode_e mode : {ZSTD_fillFast, ZSTD_fillFull}) {
      SCOPED_TRACE(minMatch * 10 + mode);
      // Small tables, so that positions collide and overwrite each other.
      FillState fast(text, ZSTD_fast, 12, 6, minMatch);
      fast.get()->nextToUpdate = 1000;
      // This address points into text, not into the state, so the second fill below can use it
      // too.
      const uint8_t* end = fast.at(150000);
      ZSTD_fillHashTable(fast.get(), end, mode);
      // chain stays empty because modelFill touches it only when doubleTables is set.
      std::vector<uint32_t> hash(size_t{1} << 12), chain;
      modelFill(fast, *fast.get(), end, mode, false, hash, chain);
      EXPECT_EQ(fast.hash(), hash);
      EXPECT_EQ(fast.get()->nextToUpdate, 1000u);

      FillState dfast(text, ZSTD_dfast, 13, 11, minMatch);
      dfast.get()->nextToUpdate = 77;
      ZSTD_fillDoubleHashTable(dfast.get(), end, mode);
      std::vector<uint32_t> longTable(size_t{1} << 13), shortTable(size_t{1} << 11);
      // For the double fill, the hash table is keyed on 8 bytes and the chain table on minMatch
      // bytes.
      modelFill(dfast, *dfast.get(), end, mode, true, longTable, shortTable);
      EXPECT_EQ(dfast.hash(), longTable);
      EXPECT_EQ(dfast.chain(), shortTable);
      EXPECT_EQ(dfast.get()->nextToUpdate, 77u);
    }
  }
}

TEST(HashTableFillTest, ShortTableNeverGetsTheInBetweenPositions) {
  const std::string data = headerText().substr(30000, 64);
  FillState s(data, ZSTD_dfast, 20, 20, 5);
  ZSTD_fillDoubleHashTable(s.get(), s.at(13), ZSTD_fillFull);
  std::vector<uint32_t> shortEntries, longEntries;
  for (uint32_t e : s.chain())
    if (e) shortEntries.push_back(e - 1);
  for (uint32_t e : s.hash())
    if (e) longEntries.push_back(e - 1);
  std::sort(shortEntries.begin(), shortEntries.end());
  std::sort(longEntries.begin(), longEntries.end());
  EXPECT_EQ(shortEntries, (std::vector<uint32_t>{0, 3}));
  EXPECT_EQ(longEntries, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(s.hash()[ZSTD_hash8Ptr(s.at(4), 20)], 5u);
  EXPECT_EQ(s.chain()[ZSTD_hash5Ptr(s.at(3), 20)], 4u);
}

}  // namespace
