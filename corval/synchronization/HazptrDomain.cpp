/*
 * Holds retired objects until no hazard pointer names them, then reclaims them in batches.
 * pushList adds objects to sharded lists and to count_; when the count reaches threshold() or the
 * period runs out, one thread takes the whole count and starts doReclamation, inline or through an
 * executor. That pass extracts the lists, then reads the hazard records, and only then reclaims
 * untagged objects or hands tagged ones to their cohort; protected ones go back. The low bit of
 * avail_ and of a tagged list head is a lock.
 */
#include "corval/synchronization/HazptrDomain.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <unordered_set>

#include <glog/logging.h>

#include "corval/executors/QueuedImmediateExecutor.h"
#include "corval/synchronization/FullMemoryBarrier.h"
#include "corval/synchronization/Hazptr.h"

namespace corval {

namespace {

// Constant-initialised, so it is usable from other files' static initialisers.
constinit HazptrDomain gDefaultDomain;

using ProtectedSet = std::unordered_set<const void*>;

uint64_t nowNs() noexcept {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// Identifies the calling thread while it owns a tagged list.
int64_t threadToken() noexcept {
  // The address differs between live threads and is never 0, the value that pushAndUnlock stores
  // for no owner.
  static thread_local char token;
  return reinterpret_cast<int64_t>(&token);
}

HazptrObj*& nextOf(HazptrObj* obj) noexcept;

// Reclaims every object of the list, and the children they produce, without
// consulting hazard pointers.
void reclaimUnconditionally(HazptrObj* head) noexcept;

bool logOnOccurrence(std::atomic<uint64_t>& occurrences) noexcept {
  return occurrences.fetch_add(1, std::memory_order_relaxed) % 10000 == 0;
}

}  // namespace

// Grants the file-local helpers access to the header's private links.
struct HazptrObjAccess {
  static HazptrObj*& next(HazptrObj* obj) noexcept { return obj->next_; }
  static void reclaim(HazptrObj* obj, HazptrObjList& children) noexcept { obj->reclaim(children); }
};

namespace {

HazptrObj*& nextOf(HazptrObj* obj) noexcept { return HazptrObjAccess::next(obj); }

void reclaimUnconditionally(HazptrObj* head) noexcept {
  while (head != nullptr) {
    HazptrObjList children;
    while (head != nullptr) {
      // Read first, because reclaim may free the object that holds the link.
      HazptrObj* next = nextOf(head);
      HazptrObjAccess::reclaim(head, children);
      head = next;
    }
    // Children are handled in the next round instead of by recursion, so long chains do not deepen
    // the stack.
    head = children.head();
  }
}

}  // namespace

HazptrDomain& defaultHazptrDomain() noexcept { return gDefaultDomain; }

HazptrDomain::~HazptrDomain() {
  // Set first, so that objects retired by the reclaiming below are reclaimed by pushList at once
  // instead of being listed.
  shutdown_.store(true, std::memory_order_release);
  reclaimAllUnconditionally();
}

void HazptrDomain::reclaimAllUnconditionally() noexcept {
  while (true) {
    bool any = false;
    for (int s = 0; s < kNumShards; ++s) {
      for (RetiredList* list : {&untagged_[s], &tagged_[s]}) {
        uintptr_t h = list->head.exchange(0, std::memory_order_acq_rel);
        // The mask drops the lock bit: a locked empty shard holds 1 and reads as null.
        auto* head = reinterpret_cast<HazptrObj*>(h & ~uintptr_t{1});
        if (head != nullptr) {
          any = true;
          reclaimUnconditionally(head);
        }
      }
    }
    if (!any) {
      break;
    }
  }
  count_.store(0, std::memory_order_release);
}

int HazptrDomain::shardOf(uintptr_t key) noexcept {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (int i = 0; i < 8; ++i) {
    h ^= (static_cast<uint64_t>(key) >> (8 * i)) & 0xff;
    h *= 0x100000001b3ULL;
  }
  // The mask works as a modulus only while kNumShards is a power of two.
  return static_cast<int>((h >> kIgnoredLowBits) & (kNumShards - 1));
}

int32_t HazptrDomain::threshold() const noexcept {
  // Grows with the record count, since each pass has to read every record.
  return std::max(kMinThreshold, kMultiplier * hcount_.load(std::memory_order_acquire));
}

HazptrRec* HazptrDomain::acquireRecords(int n) noexcept {
  HazptrRec* head = nullptr;
  int got = 0;
  while (true) {
    uintptr_t a = avail_.load(std::memory_order_acquire);
    if (a == 0) {
      break;
    }
    if ((a & 1) != 0) {
      sched_yield();
      continue;
    }
    // Bit 0 locks the free list while a chain is cut off; without it another thread could take or
    // return records and make the links read here stale.
    if (!avail_.compare_exchange_weak(a, a | 1, std::memory_order_acq_rel,
                                      std::memory_order_relaxed)) {
      continue;
    }
    auto* last = reinterpret_cast<HazptrRec*>(a);
    head = last;
    got = 1;
    while (got < n && last->nextAvail != nullptr) {
      last = last->nextAvail;
      ++got;
    }
    HazptrRec* rest = last->nextAvail;
    last->nextAvail = nullptr;
    // A plain store is enough, as the other threads wait while bit 0 is set. It also unlocks,
    // because record addresses are even.
    avail_.store(reinterpret_cast<uintptr_t>(rest), std::memory_order_release);
    break;
  }
  // Makes up the shortfall: n = 3 with two free records gives got = 2 and allocates one. Nothing
  // here unlinks a record from hazptrs_, so doReclamation can walk that list without a lock.
  for (; got < n; ++got) {
    auto* rec = new HazptrRec();
    rec->domain = this;
    HazptrRec* old = hazptrs_.load(std::memory_order_acquire);
    do {
      rec->next = old;
    } while (!hazptrs_.compare_exchange_weak(old, rec, std::memory_order_acq_rel,
                                             std::memory_order_acquire));
    hcount_.fetch_add(1, std::memory_order_acq_rel);
    rec->nextAvail = head;
    head = rec;
  }
  return head;
}

void HazptrDomain::releaseRecord(HazptrRec* rec) noexcept {
  // Cleared before the record can be reused, so it stops protecting the old object.
  rec->reset();
  while (true) {
    uintptr_t a = avail_.load(std::memory_order_acquire);
    if ((a & 1) != 0) {
      sched_yield();
      continue;
    }
    rec->nextAvail = reinterpret_cast<HazptrRec*>(a);
    if (avail_.compare_exchange_weak(a, reinterpret_cast<uintptr_t>(rec), std::memory_order_acq_rel,
                                     std::memory_order_relaxed)) {
      return;
    }
  }
}

// Pushes without taking or releasing the lock: a head of 0x1001 links last to 0x1000 and becomes
// first | 1.
void HazptrDomain::RetiredList::pushUnlocked(HazptrObj* first, HazptrObj* last) noexcept {
  uintptr_t h = head.load(std::memory_order_acquire);
  while (true) {
    nextOf(last) = reinterpret_cast<HazptrObj*>(h & ~uintptr_t{1});
    if (head.compare_exchange_weak(h, reinterpret_cast<uintptr_t>(first) | (h & 1),
                                   std::memory_order_acq_rel, std::memory_order_acquire)) {
      return;
    }
  }
}

HazptrObj* HazptrDomain::RetiredList::popAll() noexcept {
  // There is no mask, so this suits only lists whose lock bit is never set, such as untagged_.
  return reinterpret_cast<HazptrObj*>(head.exchange(0, std::memory_order_acq_rel));
}

HazptrObj* HazptrDomain::RetiredList::popAndLock() noexcept {
  int64_t me = threadToken();
  while (true) {
    uintptr_t h = head.load(std::memory_order_acquire);
    bool unlocked = (h & 1) == 0;
    // The owning thread may enter again, where waiting for itself would never end; reentry counts
    // the nested locks.
    if (unlocked || owner.load(std::memory_order_acquire) == me) {
      if (head.compare_exchange_weak(h, 1, std::memory_order_acq_rel, std::memory_order_relaxed)) {
        if (unlocked) {
          owner.store(me, std::memory_order_release);
        } else {
          ++reentry;
        }
        return reinterpret_cast<HazptrObj*>(h & ~uintptr_t{1});
      }
      continue;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
}

void HazptrDomain::RetiredList::pushAndUnlock(HazptrObj* first, HazptrObj* last) noexcept {
  uintptr_t lockBit = 0;
  if (reentry > 0) {
    --reentry;
    lockBit = 1;
  } else {
    // Cleared before the bit drops; afterwards it could erase the next owner's token.
    owner.store(0, std::memory_order_release);
  }
  uintptr_t h = head.load(std::memory_order_acquire);
  while (true) {
    uintptr_t next;
    if (first != nullptr) {
      nextOf(last) = reinterpret_cast<HazptrObj*>(h & ~uintptr_t{1});
      next = reinterpret_cast<uintptr_t>(first) | lockBit;
    } else {
      // With nothing to return only the lock bit changes, and objects pushed meanwhile stay.
      next = (h & ~uintptr_t{1}) | lockBit;
    }
    if (head.compare_exchange_weak(h, next, std::memory_order_acq_rel, std::memory_order_acquire)) {
      return;
    }
  }
}

void HazptrDomain::pushList(HazptrObjList& list) noexcept {
  if (list.empty()) {
    return;
  }
  if (shutdown()) {
    HazptrObj* head = list.head();
    list.clear();
    reclaimUnconditionally(head);
    return;
  }
  fullMemoryBarrier();
  HazptrObj* first = list.head();
  // The first object speaks for the whole list, so a list must not mix tags. Sharding by tag puts
  // a cohort's objects in one shard, the only one cleanupCohortTag searches.
  if (first->tagged()) {
    tagged_[shardOf(first->cohortTag())].pushUnlocked(first, list.tail());
  } else {
    untagged_[shardOf(reinterpret_cast<uintptr_t>(first))].pushUnlocked(first, list.tail());
  }
  // Counted after the push, so a pass may reclaim objects before they are counted and count_ can
  // dip below 0.
  count_.fetch_add(list.count(), std::memory_order_acq_rel);
  list.clear();
  checkThresholdAndReclaim();
}

int32_t HazptrDomain::checkCountThreshold() noexcept {
  int32_t c = count_.load(std::memory_order_acquire);
  while (c >= threshold()) {
    // Swapping in 0 claims the whole batch for one thread.
    if (count_.compare_exchange_weak(c, 0, std::memory_order_acq_rel, std::memory_order_acquire)) {
      dueTime_.store(nowNs() + kSyncPeriodNs, std::memory_order_release);
      return c;
    }
  }
  return 0;
}

int32_t HazptrDomain::checkDueTime() noexcept {
  uint64_t now = nowNs();
  uint64_t due = dueTime_.load(std::memory_order_acquire);
  if (now < due) {
    return 0;
  }
  // Only the thread that moves the due time goes on; the losers leave the count to it.
  if (!dueTime_.compare_exchange_strong(due, now + kSyncPeriodNs, std::memory_order_acq_rel,
                                        std::memory_order_relaxed)) {
    return 0;
  }
  return count_.exchange(0, std::memory_order_acq_rel);
}

void HazptrDomain::checkThresholdAndReclaim() noexcept {
  int32_t rcount = checkCountThreshold();
  if (rcount == 0) {
    rcount = checkDueTime();
    if (rcount == 0) {
      return;
    }
  }
  startReclamation(rcount);
}

void HazptrDomain::startReclamation(int32_t rcount) noexcept {
  // Balanced by the decrement at the end of doReclamation, on whichever thread that runs.
  numReclaiming_.fetch_add(1, std::memory_order_acq_rel);
  if (!invokeReclamationInExecutor(rcount)) {
    doReclamation(rcount);
  }
}

bool HazptrDomain::invokeReclamationInExecutor(int32_t rcount) noexcept {
  // The queued task holds `this`, so work is handed off only for the default domain, which has
  // static lifetime.
  if (this != &gDefaultDomain || !FLAGS_corval_hazptr_use_executor) {
    return false;
  }
  Executor* executor;
  ExecutorFn fn = executorFn_.load(std::memory_order_acquire);
  if (fn != nullptr) {
    executor = fn();
    if (executor == nullptr) {
      return false;
    }
  } else {
    executor = &QueuedImmediateExecutor::instance();
  }
  // Counted before add(), since the task resets backlog_ when it starts and may start at once.
  int32_t previous = backlog_.fetch_add(1, std::memory_order_acq_rel);
  executor->add([this, rcount] {
    backlog_.store(0, std::memory_order_release);
    doReclamation(rcount);
  });
  if (previous >= kBacklogWarning) {
    static std::atomic<uint64_t> occurrences{0};
    if (logOnOccurrence(occurrences)) {
      LOG(WARNING) << previous << " request backlog for hazptr asynchronous reclamation executor";
    }
  }
  return true;
}

void HazptrDomain::cleanup() noexcept {
  numReclaiming_.fetch_add(1, std::memory_order_acq_rel);
  doReclamation(count_.exchange(0, std::memory_order_acq_rel));
}

void HazptrDomain::doReclamation(int32_t rcount) noexcept {
  while (true) {
    bool done = true;
    HazptrObj* untagged[kNumShards];
    HazptrObj* tagged[kNumShards];
    if (extractRetiredObjects(untagged, tagged)) {
      // Pairs with the fence in HazptrHolder::protect: either the reader's second load sees the
      // object unlinked, or the scan below sees its hazard pointer. Reading the records before
      // extracting would break this.
      fullMemoryBarrier();
      ProtectedSet hs;
      for (HazptrRec* rec = hazptrs_.load(std::memory_order_acquire); rec != nullptr;
           rec = rec->next) {
        hs.insert(rec->get());
      }
      rcount -= matchTagged(tagged, &hs);
      rcount -= matchReclaimUntagged(untagged, &hs, done);
    }
    if (rcount != 0) {
      // Returns what is left of the claimed count, which may be negative: with 10 claimed, 12
      // found and 11 reclaimed, -1 goes back, and the two late pushes add 2, leaving 1 for the
      // object kept.
      count_.fetch_add(rcount, std::memory_order_acq_rel);
    }
    rcount = checkCountThreshold();
    if (rcount == 0 && done) {
      numReclaiming_.fetch_sub(1, std::memory_order_acq_rel);
      return;
    }
  }
}

bool HazptrDomain::extractRetiredObjects(HazptrObj* untagged[], HazptrObj* tagged[]) noexcept {
  bool any = false;
  for (int s = 0; s < kNumShards; ++s) {
    untagged[s] = untagged_[s].popAll();
    any = any || untagged[s] != nullptr;
  }
  for (int s = 0; s < kNumShards; ++s) {
    tagged[s] = nullptr;
    // Already being matched or cleaned, so its objects are left to a later pass.
    if (tagged_[s].locked()) {
      continue;
    }
    tagged[s] = tagged_[s].popAndLock();
    if (tagged[s] == nullptr) {
      // Unlocked here because matchTagged skips null entries. Shards with objects stay locked
      // until matchTagged, so cleanupCohortTag cannot miss objects that are in flight.
      tagged_[s].pushAndUnlock(nullptr, nullptr);
    } else {
      any = true;
    }
  }
  return any;
}

int32_t HazptrDomain::matchTagged(HazptrObj* tagged[], const void* protectedSet) noexcept {
  const auto& hs = *static_cast<const ProtectedSet*>(protectedSet);
  int32_t handed = 0;
  for (int s = 0; s < kNumShards; ++s) {
    HazptrObj* obj = tagged[s];
    if (obj == nullptr) {
      continue;
    }
    HazptrObjList keep;
    while (obj != nullptr) {
      HazptrObj* next = nextOf(obj);
      if (hs.count(obj) != 0) {
        keep.push(obj);
      } else {
        obj->cohort()->pushSafeObj(obj);
        ++handed;
      }
      obj = next;
    }
    // Runs even when nothing is kept, as it releases the lock.
    tagged_[s].pushAndUnlock(keep.head(), keep.tail());
  }
  return handed;
}

int32_t HazptrDomain::matchReclaimUntagged(HazptrObj* untagged[], const void* protectedSet,
                                           bool& done) noexcept {
  const auto& hs = *static_cast<const ProtectedSet*>(protectedSet);
  HazptrObjList keep;
  HazptrObjList children;
  int32_t reclaimed = 0;
  for (int s = 0; s < kNumShards; ++s) {
    HazptrObj* obj = untagged[s];
    while (obj != nullptr) {
      HazptrObj* next = nextOf(obj);
      if (hs.count(obj) != 0) {
        keep.push(obj);
      } else {
        HazptrObjAccess::reclaim(obj, children);
        ++reclaimed;
      }
      obj = next;
    }
  }
  // Children are newly retired objects that no count includes yet: 5 reclaimed with 2 children
  // gives 3.
  reclaimed -= children.count();
  bool refilled = false;
  // Checked before the kept objects go back, which would otherwise look like a refill and keep the
  // pass looping while a reader protects them.
  for (int s = 0; s < kNumShards; ++s) {
    refilled = refilled || untagged_[s].head.load(std::memory_order_acquire) != 0;
  }
  if (refilled || !children.empty()) {
    done = false;
  }
  // Children may be protected too, so they are listed for the next pass. Any shard would do, since
  // extraction empties all the untagged ones.
  keep.splice(children);
  if (!keep.empty()) {
    untagged_[0].pushUnlocked(keep.head(), keep.tail());
  }
  return reclaimed;
}

void HazptrDomain::cleanupCohortTag(const HazptrObjCohort* cohort) noexcept {
  uintptr_t tag = reinterpret_cast<uintptr_t>(cohort) + 1;
  int s = shardOf(tag);
  HazptrObj* obj = tagged_[s].popAndLock();
  HazptrObjList match;
  HazptrObjList rest;
  while (obj != nullptr) {
    HazptrObj* next = nextOf(obj);
    if (obj->cohortTag() == tag) {
      match.push(obj);
    } else {
      rest.push(obj);
    }
    obj = next;
  }
  int32_t total = match.count() + rest.count();
  // Unlocked before reclaiming, so other threads do not wait while reclaim code runs.
  tagged_[s].pushAndUnlock(rest.head(), rest.tail());
  count_.fetch_sub(match.count(), std::memory_order_acq_rel);
  // Hazard pointers are not checked, so no reader may still protect this cohort's objects.
  reclaimUnconditionally(match.head());
  // Judges the whole shard, other cohorts' objects included, since each cleanup walks all of them.
  if (total > kLargeTaggedShard) {
    static std::atomic<uint64_t> occurrences{0};
    if (logOnOccurrence(occurrences)) {
      LOG(WARNING) << "Hazptr retired list too large:"
                   << " tag=" << tag << " shard=" << s << " count=" << total;
    }
  }
}

}  // namespace corval
