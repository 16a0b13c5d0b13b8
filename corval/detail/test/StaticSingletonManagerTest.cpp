#include "corval/detail/StaticSingletonManager.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "corval/detail/CacheLocality.h"

namespace corval::detail {
namespace {

std::atomic<int> constructed{0};

struct Inner {
  Inner() { ++constructed; }
};

struct Outer {
  // Creating another object of the manager from a constructor works.
  Outer() : inner(&StaticSingletonManagerWithRtti::create<Inner>()) { ++constructed; }
  Inner* inner;
};

struct OtherTag {};

TEST(StaticSingletonManager, CreatesOnceAcrossThreads) {
  std::vector<std::thread> threads;
  std::vector<Outer*> seen(8);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] { seen[i] = &StaticSingletonManagerWithRtti::create<Outer>(); });
  }
  for (auto& t : threads) {
    t.join();
  }
  for (auto* p : seen) {
    EXPECT_EQ(p, seen[0]);
  }
  EXPECT_EQ(seen[0]->inner, &StaticSingletonManagerWithRtti::createNoexcept<Inner>());
  Inner* otherTag = &StaticSingletonManagerWithRtti::create<Inner, OtherTag>();
  EXPECT_NE(otherTag, seen[0]->inner);
  // One Outer, its Inner, and the Inner of the other tag; nothing twice.
  EXPECT_EQ(constructed, 3);
}

TEST(CacheLocality, UniformTopologyAndStripes) {
  const auto& system = CacheLocality::system();
  EXPECT_EQ(system.numCpus, std::thread::hardware_concurrency());
  EXPECT_EQ(system.numCachesByLevel.front(), system.numCpus);

  auto table = AccessSpreader::buildTable(CacheLocality::uniform(4));
  // With fewer stripes than processors, neighbours share a stripe.
  EXPECT_EQ(table[2][0], 0);
  EXPECT_EQ(table[2][1], 0);
  EXPECT_EQ(table[2][2], 1);
  EXPECT_EQ(table[2][3], 1);
  EXPECT_EQ(table[4][3], 3);
  // Processors past the count wrap around.
  EXPECT_EQ(table[4][5], 1);
  for (size_t width = 1; width <= AccessSpreader::kMaxStripes; ++width) {
    for (size_t cpu = 0; cpu < AccessSpreader::kMaxCpus; ++cpu) {
      EXPECT_LT(table[width][cpu], width);
    }
  }
  for (size_t stripes : {1, 3, 16, 64}) {
    EXPECT_LT(AccessSpreader::current(stripes), std::min<size_t>(stripes, 16));
  }
}

}  // namespace
}  // namespace corval::detail
