/*
 * Exercises the counts and pointers for read-mostly sharing, the per-core pointers and the small
 * block allocator. Counts are checked on both sides of the switch from Local to global, with
 * threads counting before and during it. Object lifetime is observed through Payload's live
 * counter and through weak pointers that must stop locking.
 */
#include "corval/detail/ReadMostlySharedPtr.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "corval/detail/PerCoreSharedPtr.h"
#include "corval/detail/SimpleAllocator.h"

namespace corval {
namespace {

TEST(TLRefCount, LocalCountsNeverReachZeroAndAddUpOnSwitch) {
  // A new count holds 1. While it is Local the operators return a fixed 42 instead of a total.
  TLRefCount count;
  // More decrements than increments on one thread: still 42 while Local.
  EXPECT_EQ(--count, 42);
  EXPECT_EQ(--count, 42);
  EXPECT_EQ(++count, 42);
  // Threads that end while Local hand their counts over at exit.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(++count, 42);
      }
      for (int i = 0; i < 998; ++i) {
        EXPECT_EQ(--count, 42);
      }
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  count.useGlobal();
  // The initial 1, this thread's -1 and 1000 - 998 = 2 from each of four threads make 8.
  EXPECT_EQ(*count, 1 - 1 + 4 * 2);
  EXPECT_EQ(++count, 9);
  EXPECT_EQ(--count, 8);
}

TEST(TLRefCount, GlobalZeroRefusesIncrements) {
  TLRefCount count;
  count.useGlobal();
  EXPECT_EQ(--count, 0);
  // Zero is final: the refused increment returns 0 and leaves the count unchanged.
  EXPECT_EQ(++count, 0);
  EXPECT_EQ(*count, 0);
}

TEST(TLRefCount, SwitchWhileOtherThreadsCount) {
  TLRefCount count;
  std::atomic<bool> stop{false};
  std::atomic<long> net{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      long mine = 0;
      while (!stop) {
        if (++count > 0) {
          ++mine;
        }
        --count;
        --mine;
      }
      // Keep one reference per thread so the count stays above zero.
      if (++count > 0) {
        ++mine;
      }
      net += mine;
    });
  }
  std::this_thread::yield();
  count.useGlobal();
  stop = true;
  for (auto& t : threads) {
    t.join();
  }
  // Each loop round cancels itself out and the closing increment leaves one per thread, so with no
  // increment refused this is 1 + 4 = 5. net is complete only after the joins.
  EXPECT_EQ(*count, 1 + net.load());
}

struct Payload {
  static inline std::atomic<int> live{0};
  explicit Payload(int v) : value(v) { ++live; }
  ~Payload() { --live; }
  int value;
};

TEST(ReadMostlySharedPtr, ObjectLivesUntilLastCopyAfterMainReset) {
  // The counter is shared by the tests of this file, so checks compare with its value at the
  // start.
  int before = Payload::live;
  ReadMostlyMainPtr<Payload> main(std::make_shared<Payload>(5));
  ReadMostlyWeakPtr<Payload> weak(main);
  ReadMostlySharedPtr<Payload> copy(main);
  ReadMostlySharedPtr<Payload> fromOtherThread;
  std::thread([&] { fromOtherThread = weak.lock(); }).join();
  EXPECT_EQ(fromOtherThread->value, 5);
  main.reset();
  EXPECT_EQ(Payload::live, before + 1);
  EXPECT_EQ(copy->value, 5);
  copy.reset();
  EXPECT_TRUE(weak.lock());
  fromOtherThread.reset();
  EXPECT_EQ(Payload::live, before);
  EXPECT_FALSE(weak.lock());
}

TEST(ReadMostlySharedPtr, DeleterReleasesInOneBatch) {
  int before = Payload::live;
  ReadMostlyWeakPtr<Payload> weak1;
  ReadMostlyWeakPtr<Payload> weak2;
  {
    ReadMostlyDeleter deleter;
    ReadMostlyMainPtr<Payload> a(std::make_shared<Payload>(1));
    ReadMostlyMainPtr<Payload> b(std::make_shared<Payload>(2));
    weak1 = a;
    weak2 = b;
    deleter.add(std::move(a));
    deleter.add(std::move(b));
    deleter.add(ReadMostlyMainPtr<Payload>());
    // add only collects the pointers; both objects live until the deleter goes out of scope.
    EXPECT_EQ(Payload::live, before + 2);
  }
  EXPECT_EQ(Payload::live, before);
  EXPECT_FALSE(weak1.lock());
  EXPECT_FALSE(weak2.lock());
}

TEST(PerCoreSharedPtr, SlotCountsFollowFirstLevelCaches) {
  EXPECT_EQ(detail::perCoreSlotCount(CacheLocality::uniform(1)), 1u);
  EXPECT_EQ(detail::perCoreSlotCount(CacheLocality::uniform(3)), 3u);
  EXPECT_EQ(detail::perCoreSlotCount(CacheLocality::uniform(8)), 4u);
  EXPECT_EQ(detail::perCoreSlotCount(CacheLocality{}), 1u);
}

TEST(PerCoreSharedPtr, EverySlotSharesTheObject) {
  auto p = std::make_shared<int>(7);
  PerCoreSharedPtr<int> perCore(p);
  PerCoreWeakPtr<int> weak(perCore);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      EXPECT_EQ(perCore.get().get(), p.get());
      EXPECT_EQ(weak.lock().get(), p.get());
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  // p itself plus one count per slot, so four slots give 5. The threads' temporaries are gone
  // after the joins, and the weak pointer adds none.
  EXPECT_EQ(p.use_count(), 1 + static_cast<long>(detail::perCoreSlots()));
  perCore.reset();
  EXPECT_EQ(p.use_count(), 1);
  EXPECT_FALSE(perCore.get());
  // Must fail although p still keeps the int alive: the weak pointer follows the per-core
  // references, not the original owner.
  EXPECT_FALSE(weak.lock());
}

TEST(SimpleAllocator, NeverHandsOutAlignedHeapAddressesAndReuses) {
  for (size_t size : {8, 16, 32, 64}) {
    detail::SimpleAllocator alloc(detail::SimpleAllocator::kBlockSize, size);
    std::vector<void*> taken;
    for (int i = 0; i < 1000; ++i) {
      void* p = alloc.allocate();
      EXPECT_NE(reinterpret_cast<uintptr_t>(p) % 128, 0u) << size;
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
      taken.push_back(p);
    }
    void* last = taken.back();
    // The call is static and gets only the address, so no allocator object is needed to free a
    // block. The next allocate must hand out this block first.
    detail::SimpleAllocator::deallocateFromBlock(last);
    EXPECT_EQ(alloc.allocate(), last);
  }
}

}  // namespace
}  // namespace corval
