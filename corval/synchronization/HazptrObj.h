#pragma once

// The header that every object reclaimed through hazard pointers embeds,
// the transient lists of such objects, and cohorts: groups of objects of one
// owner that are reclaimed no later than the owner's destruction.
//
// An object is live from construction until retire(); after that the
// hazard-pointer machinery owns it and calls its reclaim function once no
// hazard pointer publishes its address. A reclaim function frees the object
// and may hand further objects (children, prepared with preRetire) back
// through the list it receives; they are reclaimed in turn.
//
// Cohort membership: an object tagged for a cohort goes through the
// cohort's lists and, while protected, waits on a domain shard of its own,
// so the cohort's destructor can reclaim all of its objects at once (the
// owner guarantees that no reader remains by then). An untagged member goes
// through the cohort on its way to the domain but is then reclaimed like
// any other object.
//
// Thread safety: retire() may run on any thread, once per object. A cohort
// accepts pushes from any thread; its destruction must not race with them.

#include <atomic>
#include <cstdint>

namespace corval {

class HazptrDomain;
class HazptrObj;
class HazptrObjCohort;

// A singly linked list of objects through their next fields, with a count.
// Not synchronised.
class HazptrObjList {
 public:
  HazptrObjList() noexcept = default;
  HazptrObjList(HazptrObj* head, HazptrObj* tail, int32_t count) noexcept
      : head_(head), tail_(tail), count_(count) {}

  HazptrObj* head() const noexcept { return head_; }
  HazptrObj* tail() const noexcept { return tail_; }
  int32_t count() const noexcept { return count_; }
  bool empty() const noexcept { return head_ == nullptr; }

  // Appends `obj`, which must have been prepared with HazptrObj::preRetire.
  void push(HazptrObj* obj) noexcept;
  // Appends every object of `other` and empties it.
  void splice(HazptrObjList& other) noexcept;
  void clear() noexcept { *this = HazptrObjList(); }

 private:
  HazptrObj* head_ = nullptr;
  HazptrObj* tail_ = nullptr;
  int32_t count_ = 0;
};

class HazptrObj {
 public:
  using ReclaimFn = void (*)(HazptrObj* obj, HazptrObjList& children);

  HazptrObj() noexcept : next_(this) {}
  // A copy is a new live object: the header is not copied.
  HazptrObj(const HazptrObj&) noexcept : next_(this) {}
  HazptrObj& operator=(const HazptrObj&) noexcept { return *this; }
  ~HazptrObj() = default;

  // Hands the object to reclamation: to its cohort when it is a member,
  // otherwise to the default domain. Retiring an object twice ends the
  // process.
  void retire(ReclaimFn reclaim) noexcept;

  // Makes the object a member of `cohort` (null: none), `tagged` or not.
  // Only while live.
  void setCohortTag(HazptrObjCohort* cohort, bool tagged) noexcept {
    cohortTag_ = cohort == nullptr ? 0 : reinterpret_cast<uintptr_t>(cohort) | (tagged ? 1u : 0u);
  }
  uintptr_t cohortTag() const noexcept { return cohortTag_; }
  bool tagged() const noexcept { return (cohortTag_ & 1) != 0; }
  HazptrObjCohort* cohort() const noexcept {
    return reinterpret_cast<HazptrObjCohort*>(cohortTag_ & ~uintptr_t{1});
  }

  // The double-retirement check and the reclaim function: what retire()
  // does before handing the object on. Children handed back through a
  // reclaim function's list are prepared with it.
  void preRetire(ReclaimFn reclaim) noexcept;

  // Whether retire() or preRetire() has not run yet.
  bool isLive() const noexcept { return next_ == this; }

 private:
  friend class HazptrObjList;
  friend class HazptrObjCohort;
  friend class HazptrDomain;
  friend struct HazptrObjAccess;

  void reclaim(HazptrObjList& children) noexcept { reclaim_(this, children); }

  ReclaimFn reclaim_ = nullptr;
  HazptrObj* next_;
  uintptr_t cohortTag_ = 0;
};

// An object that other objects hold by link: it is freed by whichever comes
// second, its own reclaim or the release of the one link that its
// predecessor holds (see UnboundedQueue's segments).
class HazptrObjLinked : public HazptrObj {
 public:
  explicit HazptrObjLinked(uint32_t links) noexcept : links_(links) {}

  // Drops one link if any is held; returns false when none was left (the
  // caller then owns the object's end).
  bool releaseLink() noexcept {
    uint32_t n = links_.load(std::memory_order_acquire);
    while (n != 0) {
      if (links_.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel,
                                       std::memory_order_acquire)) {
        return true;
      }
    }
    return false;
  }
  uint32_t links() const noexcept { return links_.load(std::memory_order_acquire); }

 private:
  std::atomic<uint32_t> links_;
};

class HazptrObjCohort {
 public:
  // Active from construction.
  HazptrObjCohort() noexcept = default;
  // Reclaims every object of the cohort that is still retired: the owner
  // guarantees that no reader can reach them any more.
  ~HazptrObjCohort() noexcept;

  HazptrObjCohort(const HazptrObjCohort&) = delete;
  HazptrObjCohort& operator=(const HazptrObjCohort&) = delete;

  // A retired member (reclaim function set). When 20 or more have gathered,
  // they move to the default domain together.
  void pushObj(HazptrObj* obj) noexcept;
  // A tagged member that the domain found unprotected; freed at the next
  // pushObj or at shutdown.
  void pushSafeObj(HazptrObj* obj) noexcept;
  void reclaimSafeList() noexcept;
  // Ends the cohort: later pushes are reclaimed at once.
  void shutdownAndReclaim() noexcept;

  // Diagnostics.
  int32_t count() const noexcept { return count_.load(std::memory_order_acquire); }
  bool active() const noexcept { return active_.load(std::memory_order_acquire); }

  static constexpr int32_t kThreshold = 20;

 private:
  void reclaimList(HazptrObj* head) noexcept;

  std::atomic<HazptrObj*> listHead_{nullptr};
  std::atomic<HazptrObj*> listTail_{nullptr};
  std::atomic<int32_t> count_{0};
  std::atomic<bool> active_{true};
  std::atomic<bool> pushedToDomainTagged_{false};
  std::atomic<HazptrObj*> safeListTop_{nullptr};
};

}  // namespace corval
