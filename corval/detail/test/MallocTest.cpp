#include "corval/detail/Malloc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace corval {
namespace {

TEST(MallocTest, WithoutAllocatorExtensionsEveryProbeIsFalse) {
  EXPECT_FALSE(usingJEMalloc());
  EXPECT_FALSE(usingTCMalloc());
  EXPECT_FALSE(canNallocx());
  EXPECT_FALSE(canSdallocx());
  // Cached: asking again gives the same answers.
  EXPECT_FALSE(usingJEMalloc());
  EXPECT_FALSE(canNallocx());
}

TEST(MallocTest, SizesAreTakenAsRequested) {
  for (const std::size_t size : {0, 1, 24, 100, 4097}) {
    EXPECT_EQ(goodMallocSize(size), size);
  }
}

TEST(MallocTest, SizedFreeReleasesPlainHeapBlocks) {
  // Under the address sanitizer a mismatched or missing free fails here.
  void* block = checkedMalloc(100);
  std::memset(block, 0xAB, 100);
  sizedFree(block, 100);
}

TEST(MallocTest, GrowBlockKeepsTheUsedBytes) {
  struct Case {
    std::size_t used;
    std::size_t capacity;
    std::size_t grownTo;
  };
  // Mostly empty blocks are copied fresh; mostly full ones are reallocated.
  for (const Case& c : {Case{10, 100, 200}, Case{90, 100, 200}, Case{0, 16, 32}}) {
    auto* block = static_cast<unsigned char*>(checkedMalloc(c.capacity));
    for (std::size_t i = 0; i < c.used; ++i) {
      block[i] = static_cast<unsigned char>(i);
    }
    auto* grown = static_cast<unsigned char*>(growBlock(block, c.used, c.capacity, c.grownTo));
    for (std::size_t i = 0; i < c.used; ++i) {
      ASSERT_EQ(grown[i], static_cast<unsigned char>(i));
    }
    grown[c.grownTo - 1] = 1;
    std::free(grown);
  }
}

}  // namespace
}  // namespace corval
