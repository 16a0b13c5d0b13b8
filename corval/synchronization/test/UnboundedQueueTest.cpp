/*
 * Tests the unbounded queues at the points where their storage changes segment, where consumers
 * run ahead of producers, and where items are left over at destruction. Segments hold 256 items,
 * so the loop counts are picked to cross those borders. The stress run encodes the producer and a
 * sequence number in each item, then checks afterwards for loss, duplicates and order.
 */
#include "corval/synchronization/UnboundedQueue.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "corval/Function.h"

namespace corval {
namespace {

template <class Q>
class UnboundedQueueTest : public ::testing::Test {};

using Kinds = ::testing::Types<UMPSCQueue<int>, UMPMCQueue<int>>;
TYPED_TEST_SUITE(UnboundedQueueTest, Kinds);

TYPED_TEST(UnboundedQueueTest, SegmentBoundaries) {
  TypeParam q;
  for (int i = 0; i < 255; ++i) {
    q.enqueue(i);
  }
  // The reported ticket is the first one of the tail segment and not the next free one, so it
  // stays 0 after 255 items and jumps to 256.
  EXPECT_EQ(q.tailTicket(), 0u);
  q.enqueue(255);
  // The 256th item fills the segment: the tail moves on.
  EXPECT_EQ(q.tailTicket(), 256u);
  q.enqueue(256);
  EXPECT_EQ(q.size(), 257);
  for (int i = 0; i < 255; ++i) {
    EXPECT_EQ(q.dequeue(), i);
  }
  EXPECT_EQ(q.headTicket(), 0u);
  EXPECT_EQ(q.dequeue(), 255);
  // The first segment's last item is consumed: the head moves on.
  EXPECT_EQ(q.headTicket(), 256u);
  EXPECT_EQ(q.dequeue(), 256);
  EXPECT_TRUE(q.empty());
}

TYPED_TEST(UnboundedQueueTest, BlockedConsumerWakes) {
  TypeParam q;
  std::atomic<int> got{-1};
  std::thread consumer([&] { got.store(q.dequeue()); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Holds even if the consumer has not started yet; the sleep only makes it likely that it is
  // already blocked when the item arrives.
  EXPECT_EQ(got.load(), -1);
  q.enqueue(42);
  consumer.join();
  EXPECT_EQ(got.load(), 42);
}

TEST(UnboundedQueue, ConsumersAheadLinkSegmentsThemselves) {
  UMPMCQueue<int> q;
  constexpr int kConsumers = 600;
  std::vector<std::thread> consumers;
  std::atomic<int64_t> sum{0};
  // Consumers take tickets several segments beyond any producer.
  for (int i = 0; i < 4; ++i) {
    consumers.emplace_back([&] {
      for (int k = 0; k < kConsumers / 4; ++k) {
        sum.fetch_add(q.dequeue());
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  for (int i = 1; i <= kConsumers; ++i) {
    q.enqueue(i);
  }
  for (auto& t : consumers) {
    t.join();
  }
  // Which consumer gets which item is open, so only the sum is checked: 600 * 601 / 2 = 180300.
  EXPECT_EQ(sum.load(), int64_t{kConsumers} * (kConsumers + 1) / 2);
}

TEST(UnboundedQueue, TryDequeueOnEmptyReturnsAtOnce) {
  UMPSCQueue<int> q;
  EXPECT_FALSE(q.tryDequeue().has_value());
  q.enqueue(5);
  auto v = q.tryDequeue();
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(*v, 5);
  EXPECT_FALSE(q.tryDequeue().has_value());
  for (int i = 0; i < 1000; ++i) {
    // Moving an int copies it, so i still has its value for the comparison below. A thousand
    // rounds carry the nearly empty queue over several segment borders.
    q.enqueue(std::move(i));
    ASSERT_EQ(q.tryDequeue(), i);
  }
}

TEST(UnboundedQueue, DestructionDestroysRemainingItemsOnce) {
  auto counter = std::make_shared<int>(0);
  {
    UMPMCQueue<std::shared_ptr<int>> q;
    for (int i = 0; i < 700; ++i) {
      q.enqueue(counter);
    }
    for (int i = 0; i < 300; ++i) {
      q.dequeue();
    }
    // 700 copies went in and 300 came out and were destroyed, which leaves 400 in the queue plus
    // the local one.
    EXPECT_EQ(counter.use_count(), 401);
  }
  EXPECT_EQ(counter.use_count(), 1);
}

TEST(UnboundedQueue, HoldsFunctions) {
  UMPSCQueue<Function<int()>> q;
  int captured = 7;
  q.enqueue([captured] { return captured * 6; });
  q.enqueue(Function<int()>());
  EXPECT_EQ(q.dequeue()(), 42);
  EXPECT_FALSE(static_cast<bool>(q.dequeue()));
}

// Each item carries its producer and a per-producer sequence number.
template <class Q>
void stress(int consumers) {
  constexpr int kProducers = 4;
  constexpr int kPerProducer = 20000;
  Q q;
  std::vector<std::thread> threads;
  // Sized before the threads start, and each consumer appends only to its own list, so no lock is
  // needed.
  std::vector<std::vector<int64_t>> seen(consumers);
  for (int p = 0; p < kProducers; ++p) {
    threads.emplace_back([&q, p] {
      for (int i = 0; i < kPerProducer; ++i) {
        // The producer goes in the upper 32 bits and the sequence number in the lower ones; the
        // shift is applied before the or.
        q.enqueue(int64_t{p} << 32 | i);
      }
    });
  }
  int total = kProducers * kPerProducer;
  std::vector<std::thread> consumerThreads;
  for (int c = 0; c < consumers; ++c) {
    consumerThreads.emplace_back([&, c] {
      // The total must divide evenly, as 80000 / 4 = 20000 does, or items would be left in the
      // queue.
      for (int k = 0; k < total / consumers; ++k) {
        seen[c].push_back(q.dequeue());
      }
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  for (auto& t : consumerThreads) {
    t.join();
  }
  std::vector<std::vector<bool>> got(kProducers, std::vector<bool>(kPerProducer, false));
  for (const auto& list : seen) {
    // Order is checked per producer within one consumer's list; between consumers no order is
    // recorded.
    std::vector<int> last(kProducers, -1);
    for (int64_t v : list) {
      int p = static_cast<int>(v >> 32);
      int i = static_cast<int>(v & 0xffffffff);
      ASSERT_GT(i, last[p]) << "producer order broken";
      last[p] = i;
      ASSERT_FALSE(got[p][i]) << "duplicate";
      got[p][i] = true;
    }
  }
  for (const auto& g : got) {
    for (bool b : g) {
      ASSERT_TRUE(b) << "lost item";
    }
  }
  EXPECT_TRUE(q.empty());
}

TEST(UnboundedQueueStress, ManyProducersManyConsumers) { stress<UMPMCQueue<int64_t>>(4); }

TEST(UnboundedQueueStress, ManyProducersOneConsumer) { stress<UMPSCQueue<int64_t>>(1); }

}  // namespace
}  // namespace corval
