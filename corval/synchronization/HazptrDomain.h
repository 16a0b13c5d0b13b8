#pragma once

// A hazard-pointer domain: the records that readers publish addresses in,
// the retired objects waiting to be reclaimed, and the reclamation passes
// that free every retired object whose address no record publishes.
//
// The process has one default domain (defaultHazptrDomain()), constant-
// initialised so that it is usable from any static initialiser, and torn
// down at exit: its destructor reclaims everything still retired without
// consulting the records, and objects retired after that are reclaimed at
// once. Records are never freed.
//
// A pass starts when the retired count reaches max(1000, 2 x records) or
// when the 2-second due time has passed. With the flag
// --corval_hazptr_use_executor (default true) the default domain runs its
// passes through QueuedImmediateExecutor, so a pass started from inside a
// reclaim function queues behind the running one on that thread instead of
// recursing.
//
// Thread safety: every operation may run on any thread. Retired objects are
// reclaimed on whichever thread runs the pass.

#include <atomic>
#include <cstdint>

#include "corval/Executor.h"
#include "corval/synchronization/HazptrObj.h"
#include "corval/synchronization/HazptrRec.h"

namespace corval {

class HazptrDomain {
 public:
  static constexpr int32_t kMinThreshold = 1000;
  static constexpr int32_t kMultiplier = 2;
  static constexpr uint64_t kSyncPeriodNs = 2000000000;
  static constexpr int kNumShards = 8;
  static constexpr int kIgnoredLowBits = 8;
  static constexpr int32_t kBacklogWarning = 10;
  static constexpr int32_t kLargeTaggedShard = 100000;

  constexpr HazptrDomain() noexcept = default;
  ~HazptrDomain();

  HazptrDomain(const HazptrDomain&) = delete;
  HazptrDomain& operator=(const HazptrDomain&) = delete;

  // n from 1 to 255 records, linked through nextAvail (the last one's is
  // null). Creates records as needed; allocation failure ends the process.
  HazptrRec* acquireRecords(int n) noexcept;
  // Clears the record's address and puts it back on the free list.
  void releaseRecord(HazptrRec* rec) noexcept;

  // Takes over a list of retired objects (reclaim functions set).
  void pushList(HazptrObjList& list) noexcept;
  // Reclaims, without consulting the records, every object of the domain's
  // tagged shard that carries the cohort's tag.
  void cleanupCohortTag(const HazptrObjCohort* cohort) noexcept;

  // Runs reclamation passes on this thread until nothing reclaimable is
  // left over from what was retired before the call.
  void cleanup() noexcept;

  // Where the default domain's passes go when the flag asks for an
  // executor; null (the default) means QueuedImmediateExecutor. The
  // function returning null declines, and the pass runs on the caller.
  using ExecutorFn = Executor* (*)();
  void setExecutor(ExecutorFn fn) noexcept { executorFn_.store(fn, std::memory_order_release); }

  // Diagnostics.
  int32_t retiredCount() const noexcept { return count_.load(std::memory_order_acquire); }
  int32_t recordCount() const noexcept { return hcount_.load(std::memory_order_acquire); }
  uint64_t dueTime() const noexcept { return dueTime_.load(std::memory_order_acquire); }
  int32_t threshold() const noexcept;
  bool shutdown() const noexcept { return shutdown_.load(std::memory_order_acquire); }

  // The shard of a key: bits 8 to 10 of its FNV-1a hash.
  static int shardOf(uintptr_t key) noexcept;

 private:
  // One retired list: head word (first object's address, plus 1 while a
  // tagged list is locked), the owner while locked and its reentry count.
  struct RetiredList {
    std::atomic<uintptr_t> head{0};
    std::atomic<int64_t> owner{0};
    int32_t reentry = 0;

    void pushUnlocked(HazptrObj* first, HazptrObj* last) noexcept;
    HazptrObj* popAll() noexcept;
    HazptrObj* popAndLock() noexcept;
    void pushAndUnlock(HazptrObj* first, HazptrObj* last) noexcept;
    bool locked() const noexcept { return (head.load(std::memory_order_acquire) & 1) != 0; }
  };

  void checkThresholdAndReclaim() noexcept;
  int32_t checkCountThreshold() noexcept;
  int32_t checkDueTime() noexcept;
  void startReclamation(int32_t rcount) noexcept;
  bool invokeReclamationInExecutor(int32_t rcount) noexcept;
  void doReclamation(int32_t rcount) noexcept;
  bool extractRetiredObjects(HazptrObj* untagged[], HazptrObj* tagged[]) noexcept;
  int32_t matchTagged(HazptrObj* tagged[], const void* protectedSet) noexcept;
  int32_t matchReclaimUntagged(HazptrObj* untagged[], const void* protectedSet,
                               bool& done) noexcept;
  void reclaimAllUnconditionally() noexcept;

  std::atomic<HazptrRec*> hazptrs_{nullptr};
  std::atomic<uintptr_t> avail_{0};
  std::atomic<int32_t> hcount_{0};
  std::atomic<uint16_t> numReclaiming_{0};
  std::atomic<bool> shutdown_{false};
  RetiredList untagged_[kNumShards];
  RetiredList tagged_[kNumShards];
  std::atomic<int32_t> count_{0};
  std::atomic<uint64_t> dueTime_{0};
  std::atomic<ExecutorFn> executorFn_{nullptr};
  std::atomic<int32_t> backlog_{0};
};

// The process-wide domain that retire() and cohorts use.
HazptrDomain& defaultHazptrDomain() noexcept;

}  // namespace corval
