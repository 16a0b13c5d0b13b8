#pragma once

// Hazard pointers: a reader that is about to dereference a shared pointer
// publishes it in a record first (HazptrHolder::protect), so that a writer
// that unlinks and retires the object (HazptrObj::retire) does not have it
// freed while the reader still looks at it.
//
//   HazptrHolder h;
//   Node* n = h.protect(head_);   // safe to read *n until h is reset
//
// Records come from the domain's free list and go back when the holder is
// destroyed. A holder is used by one thread at a time.

#include <atomic>

#include <gflags/gflags_declare.h>

#include "corval/synchronization/FullMemoryBarrier.h"
#include "corval/synchronization/HazptrDomain.h"
#include "corval/synchronization/HazptrObj.h"
#include "corval/synchronization/HazptrRec.h"

DECLARE_bool(corval_hazptr_use_executor);

namespace corval {

class HazptrHolder {
 public:
  explicit HazptrHolder(HazptrDomain& domain = defaultHazptrDomain()) noexcept
      : rec_(domain.acquireRecords(1)) {}
  ~HazptrHolder() {
    if (rec_ != nullptr) {
      rec_->domain->releaseRecord(rec_);
    }
  }

  HazptrHolder(const HazptrHolder&) = delete;
  HazptrHolder& operator=(const HazptrHolder&) = delete;
  HazptrHolder(HazptrHolder&& other) noexcept : rec_(other.rec_) { other.rec_ = nullptr; }

  // Reads `src` and publishes the value, rereading until the published
  // value is still what `src` holds; returns it. The object it points to
  // stays unreclaimed until the holder is reset or destroyed.
  template <class T>
  T* protect(const std::atomic<T*>& src) noexcept {
    T* p = src.load(std::memory_order_acquire);
    rec_->set(p);
    while (true) {
      fullMemoryBarrier();
      T* q = src.load(std::memory_order_acquire);
      if (q == p) {
        return p;
      }
      rec_->reset();
      p = q;
      rec_->set(p);
    }
  }

  // Publishes `p` directly (the caller knows it is still reachable).
  void resetProtection(const void* p = nullptr) noexcept {
    if (p == nullptr) {
      rec_->reset();
    } else {
      rec_->set(p);
    }
  }

  HazptrRec* record() const noexcept { return rec_; }

 private:
  HazptrRec* rec_;
};

}  // namespace corval
