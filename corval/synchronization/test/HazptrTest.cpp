/*
 * Drives hazard-pointer reclamation through counters: each node adds one to an atomic when it is
 * reclaimed, so a test can tell exactly which step freed what. Nodes are retired to the default
 * domain directly or tagged with a cohort first, and cleanup() forces a pass at a chosen point.
 * The tests share that one domain, so record and retired counts carry over between them and are
 * compared with earlier readings rather than fixed totals. A stress run with several threads
 * closes the set.
 */
#include "corval/synchronization/Hazptr.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace corval {
namespace {

// The counter belongs to the test and must outlive the node. The destructor overwrites value with
// -1, so a late read has a chance of showing up as a negative number.
struct Node : HazptrObj {
  Node(int v, std::atomic<int>* counter) : value(v), reclaimed(counter) {}
  ~Node() { value = -1; }

  // Counts before deleting, because the counter pointer is stored in the node itself. The downcast
  // holds only for objects that were retired as Node.
  static void reclaim(HazptrObj* obj, HazptrObjList& /*children*/) noexcept {
    auto* node = static_cast<Node*>(obj);
    node->reclaimed->fetch_add(1);
    delete node;
  }

  int value;
  std::atomic<int>* reclaimed;
};

// Reclaiming a parent hands its child back to the domain.
struct Parent : HazptrObj {
  Parent(Node* c, std::atomic<int>* counter) : child(c), reclaimed(counter) {}

  static void reclaim(HazptrObj* obj, HazptrObjList& children) noexcept {
    auto* parent = static_cast<Parent*>(obj);
    // The child is prepared and pushed to the list, not retired, which leaves its reclamation to
    // the pass that is running now. Both steps need parent->child, so they come before the delete.
    parent->child->preRetire(&Node::reclaim);
    children.push(parent->child);
    parent->reclaimed->fetch_add(1);
    delete parent;
  }

  Node* child;
  std::atomic<int>* reclaimed;
};

TEST(Hazptr, ProtectedObjectSurvivesPasses) {
  std::atomic<int> reclaimed{0};
  std::atomic<Node*> source{new Node(7, &reclaimed)};
  HazptrHolder holder;
  Node* protectedNode = holder.protect(source);
  ASSERT_EQ(protectedNode->value, 7);
  // Unlinking comes before retiring, so no later protect() on source can pick up a node that is
  // already on its way out.
  source.store(nullptr);
  protectedNode->retire(&Node::reclaim);
  // Repeated passes show that being skipped once does not make the node reclaimable the next time;
  // only dropping the protection does.
  for (int i = 0; i < 3; ++i) {
    defaultHazptrDomain().cleanup();
    EXPECT_EQ(reclaimed.load(), 0);
    EXPECT_EQ(protectedNode->value, 7);
  }
  holder.resetProtection();
  defaultHazptrDomain().cleanup();
  EXPECT_EQ(reclaimed.load(), 1);
}

TEST(Hazptr, ChildrenKeepThePassGoing) {
  std::atomic<int> parents{0};
  std::atomic<int> children{0};
  auto* parent = new Parent(new Node(1, &children), &parents);
  parent->retire(&Parent::reclaim);
  // A single cleanup() has to free both levels: the parent's reclaim produces the child during the
  // pass, and the child must go before the call returns.
  defaultHazptrDomain().cleanup();
  EXPECT_EQ(parents.load(), 1);
  EXPECT_EQ(children.load(), 1);
}

TEST(Hazptr, ThresholdFollowsRecordCount) {
  HazptrDomain& domain = defaultHazptrDomain();
  EXPECT_EQ(domain.threshold(), std::max(HazptrDomain::kMinThreshold, 2 * domain.recordCount()));
  std::vector<std::unique_ptr<HazptrHolder>> holders;
  // The holders stay alive in the vector, so their records cannot be reused and the count has to
  // grow. At 600 records the expected threshold is 1200, which the check takes to be above
  // kMinThreshold.
  while (domain.recordCount() < 600) {
    holders.push_back(std::make_unique<HazptrHolder>());
  }
  EXPECT_EQ(domain.threshold(), 2 * domain.recordCount());
}

TEST(Hazptr, AcquireRecordsChainsTheRequestedNumber) {
  HazptrDomain& domain = defaultHazptrDomain();
  HazptrRec* chain = domain.acquireRecords(5);
  int n = 0;
  std::vector<HazptrRec*> records;
  for (HazptrRec* r = chain; r != nullptr; r = r->nextAvail) {
    EXPECT_EQ(r->domain, &domain);
    EXPECT_EQ(r->get(), nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(r) % 128, 0u);
    // The pointers are gathered first so that the walk never reads nextAvail of a record that was
    // already given back.
    records.push_back(r);
    ++n;
  }
  EXPECT_EQ(n, 5);
  for (HazptrRec* r : records) {
    domain.releaseRecord(r);
  }
}

TEST(Hazptr, ShardIsBitsEightToTenOfFnv1a) {
  // FNV-1a 64 of eight zero bytes.
  uint64_t h = 0xcbf29ce484222325ULL;
  // FNV-1a xors in a byte and then multiplies. The xor with a zero byte changes nothing, so only
  // the eight multiplications are left.
  for (int i = 0; i < 8; ++i) {
    h *= 0x100000001b3ULL;
  }
  EXPECT_EQ(HazptrDomain::shardOf(0), static_cast<int>((h >> 8) & 7));
  for (uintptr_t key : {uintptr_t{1}, uintptr_t{0x1000}, ~uintptr_t{0}}) {
    EXPECT_GE(HazptrDomain::shardOf(key), 0);
    EXPECT_LT(HazptrDomain::shardOf(key), 8);
  }
}

TEST(HazptrCohort, HandsOverAtTwentyAndFreesThroughSafeList) {
  std::atomic<int> reclaimed{0};
  // A retirement runs the due-time pass if one is due, so none is due for
  // the next 2 seconds and the hand-over below starts no pass by itself.
  (new Node(0, &reclaimed))->retire(&Node::reclaim);
  defaultHazptrDomain().cleanup();
  reclaimed.store(0);
  {
    HazptrObjCohort cohort;
    for (int i = 0; i < HazptrObjCohort::kThreshold - 1; ++i) {
      auto* node = new Node(i, &reclaimed);
      node->setCohortTag(&cohort, true);
      node->retire(&Node::reclaim);
    }
    EXPECT_EQ(cohort.count(), HazptrObjCohort::kThreshold - 1);
    // Read while the first kThreshold - 1 nodes still sit in the cohort. The later rise by a full
    // kThreshold therefore shows that the whole batch moved at once, not just the last node.
    int32_t retiredBefore = defaultHazptrDomain().retiredCount();
    auto* twentieth = new Node(19, &reclaimed);
    twentieth->setCohortTag(&cohort, true);
    twentieth->retire(&Node::reclaim);
    EXPECT_EQ(cohort.count(), 0);
    EXPECT_EQ(defaultHazptrDomain().retiredCount(), retiredBefore + HazptrObjCohort::kThreshold);
    // A pass finds them unprotected but only hands them back to the cohort.
    defaultHazptrDomain().cleanup();
    EXPECT_EQ(reclaimed.load(), 0);
    auto* next = new Node(20, &reclaimed);
    next->setCohortTag(&cohort, true);
    // This retirement frees the batch that the pass handed back, while the new node itself stays
    // behind as the cohort's only member.
    next->retire(&Node::reclaim);
    EXPECT_EQ(reclaimed.load(), HazptrObjCohort::kThreshold);
    EXPECT_EQ(cohort.count(), 1);
  }
  EXPECT_EQ(reclaimed.load(), HazptrObjCohort::kThreshold + 1);
}

TEST(HazptrCohort, DestructionReclaimsProtectedMembersToo) {
  std::atomic<int> reclaimed{0};
  HazptrHolder holder;
  {
    HazptrObjCohort cohort;
    // With a hand-over at 20, the 45 nodes make two batches of 20 and leave 5 in the cohort, so
    // destruction has to deal with both places.
    for (int i = 0; i < 45; ++i) {
      auto* node = new Node(i, &reclaimed);
      node->setCohortTag(&cohort, true);
      if (i == 3) {
        // Protected before it is retired, so the pass below cannot hand this node back. The
        // cohort's destructor reclaims it all the same, and the holder must not be used to reach
        // it afterwards.
        holder.resetProtection(node);
      }
      node->retire(&Node::reclaim);
    }
    defaultHazptrDomain().cleanup();
  }
  EXPECT_EQ(reclaimed.load(), 45);
}

TEST(HazptrCohort, PushAfterShutdownReclaimsAtOnce) {
  std::atomic<int> reclaimed{0};
  HazptrObjCohort cohort;
  cohort.shutdownAndReclaim();
  auto* node = new Node(1, &reclaimed);
  node->setCohortTag(&cohort, true);
  node->retire(&Node::reclaim);
  EXPECT_EQ(reclaimed.load(), 1);
}

TEST(HazptrDeathTest, DoubleRetireIsFatal) {
  // The threadsafe style runs the death test in a freshly started process, which avoids forking
  // while other threads may exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        std::atomic<int> reclaimed{0};
        HazptrHolder holder;
        auto* node = new Node(1, &reclaimed);
        holder.resetProtection(node);
        node->retire(&Node::reclaim);
        node->retire(&Node::reclaim);
      },
      "next_ == this");
}

// Writers replace the shared node and retire the old one while readers
// protect and read it; ASan and TSan catch any read of a freed node.
void stress(bool cohortTagged) {
  constexpr int kReaders = 4;
  constexpr int kWriters = 2;
  constexpr int kOpsPerWriter = 20000;
  std::atomic<int> reclaimed{0};
  // Starts at 1 for the initial node, which make(0) creates without touching this counter. The
  // final total is 1 + 2 * 20000 = 40001.
  std::atomic<int> created{1};
  {
    HazptrObjCohort cohort;
    auto make = [&](int v) {
      auto* n = new Node(v, &reclaimed);
      if (cohortTagged) {
        n->setCohortTag(&cohort, true);
      }
      return n;
    };
    std::atomic<Node*> shared{make(0)};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int r = 0; r < kReaders; ++r) {
      threads.emplace_back([&] {
        HazptrHolder holder;
        while (!stop.load(std::memory_order_relaxed)) {
          Node* n = holder.protect(shared);
          EXPECT_GE(n->value, 0);
          holder.resetProtection();
        }
      });
    }
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
      writers.emplace_back([&, w] {
        for (int i = 0; i < kOpsPerWriter; ++i) {
          // Values are distinct and positive: writer 0 uses 1 to 20000 and writer 1 uses 20001 to
          // 40000. A reader that sees a negative value has therefore read a destroyed node.
          Node* fresh = make(w * kOpsPerWriter + i + 1);
          created.fetch_add(1);
          // The exchange gives each old node to exactly one writer, so no node is retired twice.
          Node* old = shared.exchange(fresh);
          old->retire(&Node::reclaim);
        }
      });
    }
    // Writers are joined before stop is set, so the readers keep running for as long as nodes are
    // being replaced.
    for (auto& t : writers) {
      t.join();
    }
    stop.store(true);
    for (auto& t : threads) {
      t.join();
    }
    shared.load()->retire(&Node::reclaim);
    defaultHazptrDomain().cleanup();
  }
  defaultHazptrDomain().cleanup();
  EXPECT_EQ(reclaimed.load(), created.load());
}

TEST(HazptrStress, RetireWhileProtecting) { stress(false); }

TEST(HazptrStress, RetireWhileProtectingCohortMembers) { stress(true); }

}  // namespace
}  // namespace corval
