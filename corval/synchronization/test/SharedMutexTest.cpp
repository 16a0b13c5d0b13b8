/*
 * Checks the lock by reading its raw state word and the deferred-reader slots next to its public
 * calls. The single-scenario tests hold the lock in one mode, start a thread that must block, wait
 * until the state word shows it waiting, and only then release. That replaces sleeps with observed
 * states, and it ties the tests to the exact bit layout. A typed stress test then mixes the modes
 * on three lock variants around plain, unsynchronized counters.
 */
#include "corval/synchronization/SharedMutex.h"

#include <sched.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <random>
#include <shared_mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace corval {
namespace {

using namespace shared_mutex_detail;
using TokenType = SharedMutexToken::Type;

// The wait bit of a single exclusive waiter.
constexpr uint32_t kOneWaitingE = kWaitingE & ~kWaitingEMultiple;

// Returns once all the given bits are set at the same moment. It has no timeout, so a state that
// never appears hangs the test. The result stays true afterwards only if the caller still holds
// what the other thread waits for.
template <class Mutex>
void waitForBits(const Mutex& m, uint32_t bits) {
  while ((m.stateForDiagnostics() & bits) != bits) {
    sched_yield();
  }
}

// Scans the slots one by one without locking, so the answer is exact only while no other thread
// changes them. The slots are reached through the type and not an object, so a match on the value
// is what ties a slot to one mutex.
template <class Mutex>
bool anySlotHolds(uintptr_t value) {
  for (uint32_t i = 0; i < getMaxDeferredReaders(); ++i) {
    if (Mutex::deferredSlotForDiagnostics(i) == value) {
      return true;
    }
  }
  return false;
}

TEST(SharedMutexSlots, CountFollowsProcessorCount) {
  struct Case {
    uint64_t cpus;
    uint32_t slots;
  };
  // The expected count is twice the processors, rounded up to a power of two and kept between 2
  // and 512. For example 3 gives 6 and then 8, 5 gives 10 and then 16, and 129 gives 258 and then
  // 512.
  for (Case c : {Case{0, 2}, Case{1, 2}, Case{2, 4}, Case{3, 8}, Case{4, 8}, Case{5, 16},
                 Case{6, 16}, Case{8, 16}, Case{9, 32}, Case{128, 256}, Case{129, 512},
                 Case{300, 512}, Case{100000, 512}}) {
    EXPECT_EQ(deferredReaderSlotCount(c.cpus), c.slots) << c.cpus << " processors";
  }
  EXPECT_EQ(getMaxDeferredReaders(),
            deferredReaderSlotCount(std::thread::hardware_concurrency()));
}

TEST(SharedMutex, FirstReaderInlineSecondDefers) {
  SharedMutex m;
  SharedMutexToken t1;
  SharedMutexToken t2;
  m.lock_shared(t1);
  EXPECT_EQ(t1.type_, TokenType::INLINE_SHARED);
  EXPECT_EQ(m.stateForDiagnostics(), kIncrHasS);

  // The second reader finds the lock already shared, which turns kMayDefer on. It is recorded in a
  // slot and not in the state word, so the inline count stays at one.
  m.lock_shared(t2);
  EXPECT_EQ(t2.type_, TokenType::DEFERRED_SHARED);
  EXPECT_EQ(m.stateForDiagnostics(), kIncrHasS | kMayDefer);
  EXPECT_EQ(SharedMutex::deferredSlotForDiagnostics(t2.slot_), m.tokenfulSlotValue());

  // Releasing a deferred token empties its slot, and releasing the inline one drops the count.
  // Neither turns deferral off again.
  m.unlock_shared(t2);
  EXPECT_EQ(SharedMutex::deferredSlotForDiagnostics(t2.slot_), 0u);
  m.unlock_shared(t1);
  EXPECT_EQ(m.stateForDiagnostics(), kMayDefer);

  // Once deferral is on, a lone reader defers too, and a writer still gets in.
  SharedMutexToken t3;
  m.lock_shared(t3);
  EXPECT_EQ(t3.type_, TokenType::DEFERRED_SHARED);
  m.unlock_shared(t3);
  m.lock();
  // The writer takes kMayDefer away, so new readers cannot slip into slots while it holds the
  // lock, and kPrevDefer keeps the fact that it was on. The unlock then clears that as well.
  EXPECT_EQ(m.stateForDiagnostics(), kHasE | kPrevDefer);
  m.unlock();
  EXPECT_EQ(m.stateForDiagnostics(), 0u);
}

TEST(SharedMutex, WriterFoldsDeferredReadersAndWaitsForThem) {
  SharedMutex m;
  SharedMutexToken inlineToken;
  SharedMutexToken deferred1;
  SharedMutexToken deferred2;
  m.lock_shared(inlineToken);
  m.lock_shared(deferred1);
  m.lock_shared(deferred2);
  ASSERT_EQ(deferred1.type_, TokenType::DEFERRED_SHARED);
  ASSERT_EQ(deferred2.type_, TokenType::DEFERRED_SHARED);
  ASSERT_NE(deferred1.slot_, deferred2.slot_);

  std::atomic<bool> acquired{false};
  std::thread writer([&] {
    m.lock();
    acquired = true;
    m.unlock();
  });
  // The writer moves both deferred readers into the inline count, then
  // sleeps until the count drains.
  while (m.stateForDiagnostics() >> 11 != 3) {
    sched_yield();
  }
  waitForBits(m, kHasE | kWaitingNotS);
  EXPECT_EQ(SharedMutex::deferredSlotForDiagnostics(deferred1.slot_), 0u);
  EXPECT_EQ(SharedMutex::deferredSlotForDiagnostics(deferred2.slot_), 0u);

  // Folded tokens release through the inline count.
  m.unlock_shared(deferred1);
  // The token still says deferred, but its slot is empty by now, so the release has to come off
  // the inline count, from 3 to 2.
  EXPECT_EQ(m.stateForDiagnostics() >> 11, 2u);
  m.unlock_shared(deferred2);
  m.unlock_shared(inlineToken);
  writer.join();
  EXPECT_TRUE(acquired);
  // Only the holder and waiter bits are checked here; the deferral bits may have either value.
  EXPECT_EQ(m.stateForDiagnostics() & (kHasS | kWaitingAny | kHasE), 0u);
}

TEST(SharedMutex, LastInlineReaderWakesDrainingWriter) {
  SharedMutex m;
  m.lock_shared();
  std::atomic<bool> acquired{false};
  std::thread writer([&] {
    m.lock();
    acquired = true;
    m.unlock();
  });
  // The writer claims kHasE first and then waits for the remaining reader, so kHasE alone does not
  // mean that lock() has returned.
  waitForBits(m, kHasE | kWaitingNotS);
  EXPECT_FALSE(acquired);
  m.unlock_shared();
  writer.join();
  EXPECT_TRUE(acquired);
  EXPECT_EQ(m.stateForDiagnostics(), 0u);
}

TEST(SharedMutex, OneExclusiveWaiterIsWokenAndBitsCleared) {
  SharedMutex m;
  m.lock();
  std::thread writer([&] {
    m.lock();
    // Nobody else waits: the release cleared every wait bit.
    EXPECT_EQ(m.stateForDiagnostics() & kWaitingAny, 0u);
    m.unlock();
  });
  waitForBits(m, kOneWaitingE);
  m.unlock();
  writer.join();
  EXPECT_EQ(m.stateForDiagnostics(), 0u);
}

TEST(SharedMutex, SeveralExclusiveWaitersAreHandedOverOneByOne) {
  SharedMutex m;
  m.lock();
  std::atomic<int> inside{0};
  std::atomic<int> sawOtherWaiterBits{0};
  auto contender = [&] {
    m.lock();
    // Only the first thread inside gets 0 from fetch_add, so at most one increment is possible.
    // The comparison needs both bits of kWaitingE, not just one of them.
    if (inside.fetch_add(1) == 0 && (m.stateForDiagnostics() & kWaitingE) == kWaitingE) {
      ++sawOtherWaiterBits;
    }
    m.unlock();
  };
  std::thread a(contender);
  std::thread b(contender);
  // Both bits together mean that more than one writer is queued, so the release below really has
  // two waiters to choose from.
  waitForBits(m, kWaitingE);
  m.unlock();
  a.join();
  b.join();
  EXPECT_EQ(inside, 2);
  // The first writer woken still saw the wait bits of the second.
  EXPECT_EQ(sawOtherWaiterBits, 1);
  EXPECT_EQ(m.stateForDiagnostics(), 0u);
}

TEST(SharedMutex, TokenlessReaderReleasedFromAnotherThread) {
  SharedMutex m;
  m.lock_shared();  // inline
  m.lock_shared();  // deferred
  m.lock_shared();  // deferred, in another slot
  EXPECT_EQ(m.stateForDiagnostics(), kIncrHasS | kMayDefer);
  // Without a token nothing names the slot that was used, so the releases have to find entries by
  // the mutex's tokenless value. Two releases empty the two slots, and the third one gives up the
  // inline hold.
  std::thread([&] {
    m.unlock_shared();
    m.unlock_shared();
  }).join();
  EXPECT_FALSE(anySlotHolds<SharedMutex>(m.tokenlessSlotValue()));
  EXPECT_EQ(m.stateForDiagnostics(), kIncrHasS | kMayDefer);
  m.unlock_shared();
  EXPECT_EQ(m.stateForDiagnostics(), kMayDefer);
}

TEST(SharedMutex, DestructorClearsTokenlessSlots) {
  std::optional<SharedMutex> m;
  m.emplace();
  m->lock_shared();
  m->lock_shared();
  // Taken while the mutex still exists, because the slots are searched for it again after the
  // destruction.
  uintptr_t tokenless = m->tokenlessSlotValue();
  ASSERT_TRUE(anySlotHolds<SharedMutex>(tokenless));
  m.reset();
  EXPECT_FALSE(anySlotHolds<SharedMutex>(tokenless));
}

TEST(SharedMutexReadPriority, ReadersEnterWhileWriterWaits) {
  SharedMutexReadPriority m;
  SharedMutexToken first;
  m.lock_shared(first);
  std::atomic<bool> acquired{false};
  std::thread writer([&] {
    m.lock();
    acquired = true;
    m.unlock();
  });
  // kBegunE shows that the writer has announced itself. A reader arriving after this point tests
  // the priority rule and not just a lucky start.
  waitForBits(m, kBegunE);
  SharedMutexToken second;
  m.lock_shared(second);
  EXPECT_EQ(second.type_, TokenType::INLINE_SHARED);
  EXPECT_EQ(m.stateForDiagnostics() >> 11, 2u);
  m.unlock_shared(first);
  // The second reader still holds the lock, so the writer must not have got in yet.
  EXPECT_FALSE(acquired);
  m.unlock_shared(second);
  writer.join();
  EXPECT_TRUE(acquired);
}

TEST(SharedMutex, UpgradeAdmitsReadersAndExcludesWriters) {
  SharedMutex m;
  m.lock_upgrade();
  // Runs on its own thread and is joined at once, so the test hangs here if an upgrade holder
  // blocks readers.
  std::thread([&] {
    m.lock_shared();
    m.unlock_shared();
  }).join();

  std::atomic<bool> upgraderIn{false};
  std::thread upgrader([&] {
    m.lock_upgrade();
    upgraderIn = true;
    m.unlock_upgrade();
  });
  std::atomic<bool> writerIn{false};
  std::thread writer([&] {
    m.lock();
    writerIn = true;
    m.unlock();
  });
  // Both threads must be queued before the flags are read; otherwise false could just mean that
  // they have not started.
  waitForBits(m, kWaitingU | kOneWaitingE);
  EXPECT_FALSE(upgraderIn);
  EXPECT_FALSE(writerIn);
  m.unlock_upgrade();
  upgrader.join();
  writer.join();
  EXPECT_TRUE(upgraderIn && writerIn);
  EXPECT_EQ(m.stateForDiagnostics() & ~kPrevDefer, 0u);
}

TEST(SharedMutex, UpgradeToExclusiveWaitsForReaders) {
  SharedMutex m;
  SharedMutexToken reader;
  m.lock_shared(reader);
  m.lock_upgrade();
  std::atomic<bool> exclusive{false};
  std::thread upgrading([&] {
    // kHasE is taken while the reader is still inside. The call returns only after that reader
    // leaves, which is what the main thread observes.
    m.unlock_upgrade_and_lock();
    exclusive = true;
    // Down again, step by step, without letting a writer in.
    m.unlock_and_lock_upgrade();
    m.unlock_upgrade_and_lock_shared();
    m.unlock_shared();
  });
  waitForBits(m, kHasE | kWaitingNotS);
  EXPECT_FALSE(exclusive);
  m.unlock_shared(reader);
  upgrading.join();
  EXPECT_TRUE(exclusive);
  EXPECT_EQ(m.stateForDiagnostics() & (kHasS | kHasSolo | kWaitingAny), 0u);
}

TEST(SharedMutex, DowngradeLetsReadersInButNotWriters) {
  SharedMutex m;
  m.lock();
  SharedMutexToken token;
  m.unlock_and_lock_shared(token);
  EXPECT_EQ(token.type_, TokenType::INLINE_SHARED);
  std::thread([&] {
    m.lock_shared();
    m.unlock_shared();
  }).join();
  std::atomic<bool> writerIn{false};
  std::thread writer([&] {
    m.lock();
    writerIn = true;
    m.unlock();
  });
  // The downgraded hold counts as an ordinary reader, so the writer gets as far as claiming kHasE
  // and then waits for the count to drain.
  waitForBits(m, kHasE | kWaitingNotS);
  EXPECT_FALSE(writerIn);
  m.unlock_shared(token);
  writer.join();
  EXPECT_TRUE(writerIn);
}

// Readers check that a writer's two-step update is never seen half done;
// writers check they are alone. Run under ThreadSanitizer too.
template <class Mutex>
class SharedMutexStress : public ::testing::Test {};

using Variants = ::testing::Types<SharedMutex, SharedMutexReadPriority, SingletonSharedMutex>;
TYPED_TEST_SUITE(SharedMutexStress, Variants);

TYPED_TEST(SharedMutexStress, MixedReadersWritersAndUpgraders) {
  TypeParam m;
  // Plain variables on purpose: the mutex is their only protection, so a gap in its exclusion
  // shows up as a mismatch or as a data race under ThreadSanitizer.
  long a = 0;
  long b = 0;
  std::atomic<int> writersInside{0};
  std::atomic<long> writes{0};
  constexpr int kThreads = 8;
  constexpr int kOps = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread has a fixed seed of its own, from 1 to 8, so its sequence of operations is the
      // same in every run.
      std::minstd_rand rng(t + 1);
      for (int i = 0; i < kOps; ++i) {
        // Of the eight outcomes, one writes, one upgrades, two read through std::shared_lock and
        // four read with a token.
        switch (rng() % 8) {
          case 0: {
            std::unique_lock<TypeParam> lock(m);
            EXPECT_EQ(writersInside.fetch_add(1), 0);
            ++a;
            ++b;
            writersInside.fetch_sub(1);
            ++writes;
            break;
          }
          case 1: {
            m.lock_upgrade();
            long seen = a;
            EXPECT_EQ(seen, b);
            m.unlock_upgrade_and_lock();
            EXPECT_EQ(writersInside.fetch_add(1), 0);
            // The value read under the upgrade lock must still hold after the switch to exclusive,
            // which proves that no other writer got in between.
            EXPECT_EQ(a, seen);
            ++a;
            ++b;
            writersInside.fetch_sub(1);
            ++writes;
            m.unlock_and_lock_shared();
            // The pair is read again after the downgrade, while other readers may be inside but no
            // writer can be.
            EXPECT_EQ(a, b);
            m.unlock_shared();
            break;
          }
          case 2:
          case 3: {
            std::shared_lock<TypeParam> lock(m);
            EXPECT_EQ(a, b);
            break;
          }
          default: {
            SharedMutexToken token;
            m.lock_shared(token);
            EXPECT_EQ(a, b);
            EXPECT_EQ(writersInside.load(), 0);
            m.unlock_shared(token);
            break;
          }
        }
      }
    });
  }
  for (auto& th : threads) {
    th.join();
  }
  // Each write adds one to a and one to writes, so a smaller a means that two writers overlapped
  // and lost an update.
  EXPECT_EQ(a, writes.load());
  EXPECT_EQ(a, b);
  EXPECT_EQ(m.stateForDiagnostics() & (kHasS | kHasSolo | kWaitingAny), 0u);
}

}  // namespace
}  // namespace corval
