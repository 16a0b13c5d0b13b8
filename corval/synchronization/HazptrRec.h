#pragma once

// One hazard-pointer record: the address a reader protects, published for
// the reclamation passes of its domain. Each record fills its own 128-byte
// block so that readers' stores to their records do not share cache lines.
// Records are created by their domain on demand and never freed.

#include <atomic>

namespace corval {

class HazptrDomain;

struct alignas(128) HazptrRec {
  // Null when the record protects nothing.
  std::atomic<const void*> hazptr{nullptr};
  HazptrDomain* domain = nullptr;
  // The domain's list of all records; fixed once linked.
  HazptrRec* next = nullptr;
  // The domain's free list.
  HazptrRec* nextAvail = nullptr;

  const void* get() const noexcept { return hazptr.load(std::memory_order_acquire); }
  void set(const void* p) noexcept { hazptr.store(p, std::memory_order_seq_cst); }
  void reset() noexcept { hazptr.store(nullptr, std::memory_order_release); }
};

static_assert(sizeof(HazptrRec) == 128);

}  // namespace corval
