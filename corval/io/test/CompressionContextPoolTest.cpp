/*
 * Checks the pool that keeps codec contexts for reuse, with a fake context in place of a real one.
 * A returned context stays in the slot of the thread's processor, and further ones go to a stack
 * that serves every slot; a new one is created only when the caller's slot and the stack are
 * empty. The fake's functions record what the pool does in global counters, which the fixture
 * clears before each test. Tests that depend on a slot pin their thread with runOnCpu.
 */
#include "corval/io/compression/CompressionContextPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "corval/detail/CacheLocality.h"
#include "corval/io/test/PinnedThread.h"

namespace corval::io {
namespace {

using test::allowedCpus;
using test::runOnCpu;

// A stand-in for a codec context: its size, whether a user left state in it,
// and counters of what the pool did with it.
struct FakeContext {
  size_t bytes = 1000;
  bool dirty = false;
};

struct Counters {
  // Atomic because the last test drives the pool from 16 threads at once.
  std::atomic<int> created{0};
  std::atomic<int> freed{0};
  std::atomic<int> resets{0};
  std::atomic<bool> failCreate{false};
};

// The functions handed to the pool receive at most a context, so they can reach the counters only
// through a global.
Counters counters;

FakeContext* createFake() {
  // A null result is not counted as created; the pool's get must turn it into std::bad_alloc.
  if (counters.failCreate.load()) {
    return nullptr;
  }
  ++counters.created;
  return new FakeContext;
}
void freeFake(FakeContext* context) {
  ++counters.freed;
  delete context;
}
void resetFake(FakeContext* context) {
  ++counters.resets;
  context->dirty = false;
}
// Reports whatever size a test has stored, which is how a context seems to grow while in use.
size_t sizeOfFake(const FakeContext* context) { return context->bytes; }

constexpr size_t kBound = 1 << 20;

using Pool = CompressionContextPool<FakeContext>;

class CompressionContextPoolTest : public ::testing::Test {
 protected:
  CompressionContextPoolTest() {
    // The counters outlive each fixture, so they are cleared before the pool can call any
    // function.
    counters.created = 0;
    counters.freed = 0;
    counters.resets = 0;
    counters.failCreate = false;
    pool.emplace(ContextFunctions<FakeContext>{createFake, freeFake, resetFake, sizeOfFake},
                 kBound);
  }

  // Two processors whose threads use different slots, when there are such.
  static std::optional<std::pair<int, int>> cpusOfTwoSlots() {
    const auto cpus = allowedCpus();
    for (int other : cpus) {
      // Comparing with the first processor is enough: if all the others share its slot, only one
      // slot is in use.
      if (AccessSpreader::stripeOfCpu(other, Pool::kNumSlots) !=
          AccessSpreader::stripeOfCpu(cpus[0], Pool::kNumSlots)) {
        return std::make_pair(cpus[0], other);
      }
    }
    return std::nullopt;
  }

  // Optional so that a test can destroy the pool early and then compare the counters.
  std::optional<Pool> pool;
};

TEST_F(CompressionContextPoolTest, SameThreadGetsItsContextBackWithoutCreating) {
  runOnCpu(allowedCpus()[0], [&] {
    FakeContext* first;
    {
      auto ref = pool->get();
      ASSERT_TRUE(ref);
      first = ref.get();
      // Left set on return, so the check below shows that the pool reset the context before
      // handing it out again.
      first->dirty = true;
    }
    EXPECT_EQ(1, counters.created);
    auto again = pool->get();
    EXPECT_EQ(first, again.get());
    EXPECT_FALSE(again.get()->dirty);
    EXPECT_EQ(1, counters.created);
  });
  EXPECT_EQ(0, counters.freed);
}

TEST_F(CompressionContextPoolTest, ContextsBeyondTheSlotGoToTheStackAndServeEverySlot) {
  const auto cpus = cpusOfTwoSlots();
  if (!cpus) {
    GTEST_SKIP() << "every processor of this process maps to one slot";
  }
  std::set<FakeContext*> returned;
  runOnCpu(cpus->first, [&] {
    std::vector<Pool::ContextRef> held;
    for (int i = 0; i < 5; ++i) {
      held.push_back(pool->get());
      returned.insert(held.back().get());
    }
    for (auto& ref : held) {
      // The first context given back fills the empty slot and the other four go to the stack.
      ref.reset();
      EXPECT_FALSE(ref);
    }
  });
  EXPECT_EQ(5, counters.created);
  EXPECT_EQ(5u, pool->idleCount());
  runOnCpu(cpus->second, [&] {
    // The other slot is empty: four come from the stack, the fifth is new.
    std::vector<Pool::ContextRef> held;
    for (int i = 0; i < 4; ++i) {
      held.push_back(pool->get());
      EXPECT_EQ(1u, returned.count(held.back().get()));
    }
    EXPECT_EQ(5, counters.created);
    // The remaining idle context sits in the first processor's slot, out of reach here, so a new
    // one is made.
    held.push_back(pool->get());
    EXPECT_EQ(6, counters.created);
  });
}

TEST_F(CompressionContextPoolTest, ContextGrownPastTheBoundIsFreedNotKept) {
  // The bound is inclusive. The second and third cases reuse the context of the first, since a
  // reset leaves its size alone; the third frees it, so the fourth starts with a new one.
  const struct {
    size_t bytes;
    bool kept;
  } cases[] = {{kBound - 1, true}, {kBound, true}, {kBound + 1, false}, {size_t{1} << 30, false}};
  runOnCpu(allowedCpus()[0], [&] {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.bytes);
      const int freedBefore = counters.freed;
      // Takes the context the previous case left idle, if any.
      pool->get().get()->bytes = c.bytes;
      // The temporary handle ended with the statement above, so the context has already been kept
      // or freed.
      EXPECT_EQ(c.kept ? 1u : 0u, pool->idleCount());
      EXPECT_EQ(freedBefore + (c.kept ? 0 : 1), counters.freed);
    }
  });
}

TEST_F(CompressionContextPoolTest, FailedCreationThrowsBadAlloc) {
  counters.failCreate = true;
  EXPECT_THROW(pool->get(), std::bad_alloc);
  counters.failCreate = false;
  // An earlier failure must leave the pool usable.
  EXPECT_TRUE(pool->get());
}

TEST_F(CompressionContextPoolTest, HandlesMoveAndNameTheirPool) {
  // A handle can name its pool and hold no context; resetting it then does nothing.
  Pool::ContextRef empty(&*pool);
  EXPECT_FALSE(empty);
  empty.reset();
  auto a = pool->get();
  FakeContext* context = a.get();
  Pool::ContextRef b(std::move(a));
  EXPECT_FALSE(a);
  EXPECT_EQ(context, b.get());
  empty = std::move(b);
  EXPECT_EQ(context, empty.get());
  empty = pool->get();  // gives `context` back
  // get ran while `context` was still held, so it made a second context; the assignment then
  // returned the first, which is the idle one.
  EXPECT_EQ(1u, pool->idleCount());
  EXPECT_EQ(0, counters.freed);
}

TEST_F(CompressionContextPoolTest, ManyThreadsTakeAndGiveAndEveryContextIsFreedOnce) {
  constexpr int kThreads = 16;
  constexpr int kRounds = 2000;
  std::vector<std::thread> threads;
  std::atomic<int> sharedUse{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        auto ref = pool->get();
        FakeContext* context = ref.get();
        // A context belongs to one handle: nobody else may see it dirty.
        EXPECT_FALSE(context->dirty);
        // Stays set when the handle goes, so the check above also fails if a context is handed out
        // without a reset.
        context->dirty = true;
        // About 20 times in its 2000 rounds, each thread makes a context too large to keep, so
        // freeing and creating go on during the run.
        if ((round + t) % 97 == 0) {
          context->bytes = kBound + 1;
        }
        if (round % 3 == 0) {
          // The thread now holds two contexts, which gives the 2 * kThreads in the bound below;
          // the two must differ.
          auto second = pool->get();
          EXPECT_NE(context, second.get());
          sharedUse += second.get()->dirty ? 1 : 0;
        }
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(0, sharedUse);
  // At most two handles per thread were alive at once, and a context is
  // created only when the caller's slot and the stack are empty.
  EXPECT_LE(counters.created - counters.freed, 2 * kThreads + int{Pool::kNumSlots} - 1);
  // All threads have ended and no handle is left, so each context not yet freed must be idle in
  // the pool.
  EXPECT_EQ(static_cast<size_t>(counters.created - counters.freed), pool->idleCount());
  // Destroying the pool frees the contexts left in the slots and on the stack.
  pool.reset();
  EXPECT_EQ(counters.created, counters.freed);
}

}  // namespace
}  // namespace corval::io
