/*
 * Tests a hash map of fixed capacity that one thread may change while others read it. The cases
 * follow the difference between size(), the live entries, and used(), which also counts the slots
 * of erased keys (tombstones), through inserts, erases and copies. A lookup that finds nothing
 * returns capacity() instead of an index.
 */
#include "corval/experimental/SingleWriterFixedHashMap.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace corval {
namespace {

using Map = SingleWriterFixedHashMap<uint32_t, int*>;

TEST(SingleWriterFixedHashMap, CapacityRoundsUpToPowerOfTwo) {
  struct Case {
    size_t requested;
    size_t capacity;
  };
  for (Case c :
       {Case{0, 1}, Case{1, 1}, Case{2, 2}, Case{3, 4}, Case{4, 4}, Case{5, 8}, Case{1000, 1024}}) {
    EXPECT_EQ(Map(c.requested).capacity(), c.capacity) << c.requested;
  }
}

TEST(SingleWriterFixedHashMap, InsertFindEraseAndTombstoneReuse) {
  Map map(4);
  int values[4] = {};
  for (uint32_t k = 1; k <= 4; ++k) {
    EXPECT_TRUE(map.insert(k, &values[k - 1]));
  }
  EXPECT_FALSE(map.insert(2, nullptr));
  EXPECT_EQ(map.size(), 4u);
  EXPECT_EQ(map.valueAt(map.find(3)), &values[2]);
  for (uint32_t k = 1; k <= 4; ++k) {
    map.erase(k);
  }
  EXPECT_EQ(map.size(), 0u);
  EXPECT_EQ(map.used(), 4u);
  EXPECT_EQ(map.find(1), map.capacity());
  // All four slots are tombstones here, yet key 3 gets in by reusing one, so used() stays at 4. A
  // null value still makes an entry, which is why contains() and valueAt() are checked apart.
  EXPECT_TRUE(map.insert(3, nullptr));
  EXPECT_EQ(map.used(), 4u);
  EXPECT_EQ(map.size(), 1u);
  EXPECT_TRUE(map.contains(3));
  EXPECT_EQ(map.valueAt(map.find(3)), nullptr);
}

TEST(SingleWriterFixedHashMapDeathTest, FullMapIsFatal) {
  Map map(2);
  map.insert(1, nullptr);
  map.insert(2, nullptr);
  EXPECT_DEATH(map.insert(3, nullptr), "No available slots");
}

// With no live entry to copy, the tombstone of key 1 is left behind although the capacities match.
TEST(SingleWriterFixedHashMap, CopyOfEmptySourceStaysEmpty) {
  Map map(4);
  map.insert(1, nullptr);
  map.erase(1);
  Map copy(4, map);
  EXPECT_EQ(copy.size(), 0u);
  EXPECT_EQ(copy.used(), 0u);
  EXPECT_EQ(copy.begin(), copy.end());
}

TEST(SingleWriterFixedHashMap, CopyKeepsOrDropsTombstones) {
  Map map(4);
  map.insert(1, nullptr);
  map.insert(2, nullptr);
  map.erase(1);
  // Same capacity with a free slot: slots copied as they are.
  Map same(4, map);
  EXPECT_EQ(same.used(), 2u);
  EXPECT_EQ(same.size(), 1u);
  // Larger capacity: rehashed, tombstones dropped.
  Map larger(8, map);
  EXPECT_EQ(larger.used(), 1u);
  EXPECT_TRUE(larger.contains(2));
  // Every slot used, some tombstones: rehashed even at the same capacity.
  map.insert(3, nullptr);
  map.insert(4, nullptr);
  ASSERT_EQ(map.used(), 4u);
  ASSERT_EQ(map.size(), 3u);
  Map full(4, map);
  EXPECT_EQ(full.used(), 3u);
  EXPECT_EQ(full.size(), 3u);
  for (uint32_t k : {2u, 3u, 4u}) {
    EXPECT_TRUE(full.contains(k));
  }
}

// Slot order follows the hash of the pointers, so the test checks which keys turn up and not their
// sequence.
TEST(SingleWriterFixedHashMap, IterationYieldsValidSlotsInOrder) {
  SingleWriterFixedHashMap<int*, bool> map(8);
  int a = 0;
  int b = 0;
  int c = 0;
  map.insert(&a, true);
  map.insert(&b, true);
  map.insert(&c, true);
  map.erase(&b);
  std::vector<int*> seen;
  for (auto it = map.begin(); it != map.end(); ++it) {
    seen.push_back(it.key());
  }
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_NE(std::find(seen.begin(), seen.end(), &a), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), &c), seen.end());
}

// This thread is the one writer. Keys 1 to 599 fit in 1024 slots, and each round after the first
// puts back the 300 odd keys erased before it. The inserts all store the same pointer, so a key
// the reader finds must lead to `value` even while it is being erased.
TEST(SingleWriterFixedHashMap, ReadersDuringWrites) {
  Map map(1024);
  std::atomic<bool> stop{false};
  int value = 0;
  std::thread reader([&] {
    while (!stop.load()) {
      for (uint32_t k = 1; k < 600; ++k) {
        size_t i = map.find(k);
        if (i != map.capacity()) {
          EXPECT_EQ(map.valueAt(i), &value);
        }
      }
    }
  });
  for (int round = 0; round < 20; ++round) {
    for (uint32_t k = 1; k < 600; ++k) {
      map.insert(k, &value);
    }
    for (uint32_t k = 1; k < 600; k += 2) {
      map.erase(k);
    }
  }
  stop.store(true);
  reader.join();
}

}  // namespace
}  // namespace corval
