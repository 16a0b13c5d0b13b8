/*
 * Carries an object from retirement to its reclaim function, either straight into the default
 * domain or through a cohort. A cohort threads two lists through next_: the main one, handed to
 * the domain in batches, and one of objects found unprotected, which a later push or shutdown
 * frees. Once shutdown clears the active flag, new pushes and children handed back by reclaim
 * functions are freed on the calling thread.
 */
#include "corval/synchronization/HazptrObj.h"

#include <glog/logging.h>

#include "corval/synchronization/HazptrDomain.h"

namespace corval {

void HazptrObjList::push(HazptrObj* obj) noexcept {
  obj->next_ = nullptr;
  if (tail_ == nullptr) {
    head_ = obj;
  } else {
    tail_->next_ = obj;
  }
  tail_ = obj;
  ++count_;
}

void HazptrObjList::splice(HazptrObjList& other) noexcept {
  if (other.empty()) {
    return;
  }
  if (tail_ == nullptr) {
    head_ = other.head_;
  } else {
    tail_->next_ = other.head_;
  }
  tail_ = other.tail_;
  count_ += other.count_;
  other.clear();
}

// The check relies on next_ pointing at the object itself until a list links it. This call leaves
// next_ alone, so the object stops counting as live only when it is linked.
void HazptrObj::preRetire(ReclaimFn reclaim) noexcept {
  CHECK_EQ(next_, this);
  reclaim_ = reclaim;
}

void HazptrObj::retire(ReclaimFn reclaim) noexcept {
  preRetire(reclaim);
  // 0 means no cohort; otherwise the tag is the cohort's address with bit 0 as the tagged flag.
  if (cohortTag_ >= 2) {
    cohort()->pushObj(this);
    return;
  }
  next_ = nullptr;
  HazptrObjList list(this, this, 1);
  defaultHazptrDomain().pushList(list);
}

HazptrObjCohort::~HazptrObjCohort() noexcept {
  if (active()) {
    shutdownAndReclaim();
  }
}

void HazptrObjCohort::pushObj(HazptrObj* obj) noexcept {
  if (!active()) {
    obj->next_ = nullptr;
    reclaimList(obj);
    return;
  }
  while (true) {
    if (listTail_.load(std::memory_order_acquire) != nullptr) {
      HazptrObj* head = listHead_.load(std::memory_order_acquire);
      if (head == nullptr) {
        continue;  // the first push has set the tail, not yet the head
      }
      obj->next_ = head;
      if (listHead_.compare_exchange_weak(head, obj, std::memory_order_acq_rel,
                                          std::memory_order_relaxed)) {
        break;
      }
    } else {
      // On an empty list the tail is claimed first, and only the winner stores the head.
      obj->next_ = nullptr;
      HazptrObj* expected = nullptr;
      if (listTail_.compare_exchange_strong(expected, obj, std::memory_order_acq_rel,
                                            std::memory_order_relaxed)) {
        listHead_.store(obj, std::memory_order_release);
        break;
      }
    }
  }
  int32_t c = count_.fetch_add(1, std::memory_order_acq_rel) + 1;
  // The push that lifts the count from 19 to 20 tries to reset it to 0. A failed swap reloads c,
  // so a thread that finds the count already reset leaves without handing on a batch.
  while (c >= kThreshold) {
    if (count_.compare_exchange_weak(c, 0, std::memory_order_acq_rel, std::memory_order_acquire)) {
      HazptrObj* head = listHead_.exchange(nullptr, std::memory_order_acq_rel);
      HazptrObj* tail = listTail_.exchange(nullptr, std::memory_order_acq_rel);
      if (head != nullptr) {
        if (head->tagged()) {
          pushedToDomainTagged_.store(true, std::memory_order_release);
        }
        HazptrObjList list(head, tail, c);
        defaultHazptrDomain().pushList(list);
      }
      break;
    }
  }
  if (safeListTop_.load(std::memory_order_acquire) != nullptr) {
    reclaimSafeList();
  }
}

void HazptrObjCohort::pushSafeObj(HazptrObj* obj) noexcept {
  HazptrObj* top = safeListTop_.load(std::memory_order_acquire);
  do {
    obj->next_ = top;
  } while (!safeListTop_.compare_exchange_weak(top, obj, std::memory_order_acq_rel,
                                               std::memory_order_acquire));
}

void HazptrObjCohort::reclaimSafeList() noexcept {
  HazptrObj* top = safeListTop_.exchange(nullptr, std::memory_order_acq_rel);
  reclaimList(top);
}

void HazptrObjCohort::reclaimList(HazptrObj* head) noexcept {
  while (head != nullptr) {
    HazptrObjList children;
    while (head != nullptr) {
      HazptrObj* next = head->next_;
      head->reclaim(children);
      head = next;
    }
    if (children.empty()) {
      return;
    }
    // While the cohort is active, readers may still protect the children, so they go through the
    // domain. Otherwise they form the next round, which frees nested children by iteration, not
    // recursion.
    if (active()) {
      defaultHazptrDomain().pushList(children);
      return;
    }
    head = children.head();
  }
}

void HazptrObjCohort::shutdownAndReclaim() noexcept {
  // Must come first, so that reclaimList below frees children here and does not push them to the
  // domain.
  active_.store(false, std::memory_order_release);
  if (pushedToDomainTagged_.load(std::memory_order_acquire)) {
    defaultHazptrDomain().cleanupCohortTag(this);
  }
  reclaimSafeList();
  if (listHead_.load(std::memory_order_acquire) != nullptr) {
    HazptrObj* head = listHead_.exchange(nullptr, std::memory_order_acq_rel);
    listTail_.exchange(nullptr, std::memory_order_acq_rel);
    count_.store(0, std::memory_order_release);
    reclaimList(head);
  }
}

}  // namespace corval
