/*
 * Runs the allocation helpers through a CountingAllocator, whose record routes each request to an
 * object that counts blocks, bytes and frees, and through the default record, where only the
 * returned memory can be checked. A block goes back with the same record it was taken with. Each
 * counter is local to its test, so its counts start at zero, and it must outlive the blocks it
 * handed out.
 */
#include "zstd/common/Allocation.h"

#include <gtest/gtest.h>

#include <vector>

#include "zstd/common/test/CountingAllocator.h"

namespace {

TEST(AllocationTest, CustomRecordIsCalledForEveryBlockAndCountsBackToZero) {
  CountingAllocator counter;
  const ZSTD_customMem mem = counter.customMem();
  ASSERT_TRUE(ZSTD_customMemIsValid(mem));

  std::vector<void*> blocks;
  for (size_t size : {1u, 7u, 64u, 4096u, 100000u}) {
    blocks.push_back(ZSTD_malloc(size, mem));
    blocks.push_back(ZSTD_calloc(size, mem));
  }
  // Five sizes, each taken once by malloc and once by calloc, make 10 blocks and 2 * 104168 =
  // 208336 bytes. The byte total holds only if both helpers pass the size on unchanged.
  EXPECT_EQ(counter.allocations(), 10u);
  EXPECT_EQ(counter.liveBlocks(), 10u);
  EXPECT_EQ(counter.liveBytes(), 2u * (1 + 7 + 64 + 4096 + 100000));
  for (void* block : blocks) {
    ASSERT_NE(block, nullptr);
    ZSTD_free(block, mem);
  }
  EXPECT_EQ(counter.frees(), 10u);
  EXPECT_EQ(counter.liveBlocks(), 0u);
  EXPECT_EQ(counter.strayFrees(), 0u);
}

TEST(AllocationTest, CallocZeroesCustomBlocks) {
  CountingAllocator counter;
  const ZSTD_customMem mem = counter.customMem();
  // Dirty a block, give it back, and ask again: the heap tends to reuse it.
  auto* dirty = static_cast<unsigned char*>(ZSTD_malloc(256, mem));
  ASSERT_NE(dirty, nullptr);
  for (int i = 0; i < 256; ++i) {
    dirty[i] = 0xA5;
  }
  ZSTD_free(dirty, mem);
  auto* block = static_cast<unsigned char*>(ZSTD_calloc(256, mem));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(block[i], 0) << i;
  }
  ZSTD_free(block, mem);
  EXPECT_EQ(counter.liveBlocks(), 0u);
}

TEST(AllocationTest, FailingCustomAllocatorGivesNull) {
  CountingAllocator counter;
  counter.failAfter(0);
  EXPECT_EQ(ZSTD_malloc(32, counter.customMem()), nullptr);
  // There is no block to zero here, so the null must reach the caller before any byte is written.
  EXPECT_EQ(ZSTD_calloc(32, counter.customMem()), nullptr);
  EXPECT_EQ(counter.failedAllocations(), 2u);
  EXPECT_EQ(counter.liveBlocks(), 0u);
}

TEST(AllocationTest, NullAddressCallsNothing) {
  CountingAllocator counter;
  ZSTD_free(nullptr, counter.customMem());
  // The allocator counts a release before it looks up the address, so zero means the callback was
  // not entered at all.
  EXPECT_EQ(counter.frees(), 0u);
  ZSTD_free(nullptr, ZSTD_defaultCMem);
}

TEST(AllocationTest, DefaultRecordUsesTheHeap) {
  void* block = ZSTD_malloc(100, ZSTD_defaultCMem);
  ASSERT_NE(block, nullptr);
  ZSTD_free(block, ZSTD_defaultCMem);
  auto* zeros = static_cast<unsigned char*>(ZSTD_calloc(100, ZSTD_defaultCMem));
  ASSERT_NE(zeros, nullptr);
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(zeros[i], 0);
  }
  ZSTD_free(zeros, ZSTD_defaultCMem);
}

TEST(AllocationTest, RecordIsValidWithBothFunctionsOrNeither) {
  CountingAllocator counter;
  ZSTD_customMem onlyAlloc = counter.customMem();
  // With one function missing, blocks have no matching way to be obtained or given back.
  onlyAlloc.customFree = nullptr;
  ZSTD_customMem onlyFree = counter.customMem();
  onlyFree.customAlloc = nullptr;
  EXPECT_TRUE(ZSTD_customMemIsValid(ZSTD_defaultCMem));
  EXPECT_TRUE(ZSTD_customMemIsValid(counter.customMem()));
  EXPECT_FALSE(ZSTD_customMemIsValid(onlyAlloc));
  EXPECT_FALSE(ZSTD_customMemIsValid(onlyFree));
}

TEST(AllocationTest, CountingAllocatorRecordsStrayFrees) {
  CountingAllocator counter;
  void* block = ZSTD_malloc(8, counter.customMem());
  ZSTD_free(block, counter.customMem());
  ZSTD_free(block, counter.customMem());  // a double free is caught, not passed on
  // The first free took the address out of the live map, so the second lookup misses.
  EXPECT_EQ(counter.strayFrees(), 1u);
}

}  // namespace
