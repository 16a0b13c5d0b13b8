#pragma once

// Copies of one std::shared_ptr, one per group of processors, each with its
// own control block allocated from that group's memory, so that threads on
// different processors copying the pointer do not contend on one reference
// count. Up to 4 copies: as many as there are first-level caches, at most 4.
//
// Thread safety: like std::shared_ptr: get()/lock() may run concurrently on
// one object; reset() must not run concurrently with anything on it.

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>

#include "corval/detail/CacheLocality.h"
#include "corval/detail/CoreRawAllocator.h"

namespace corval {

namespace detail {

inline constexpr size_t kPerCoreMaxSlots = 4;

// The slot count for a machine described by `locality`: its number of
// first-level caches, at least 1, at most kPerCoreMaxSlots.
size_t perCoreSlotCount(const CacheLocality& locality) noexcept;

// The slot count of this machine, computed once.
size_t perCoreSlots() noexcept;

}  // namespace detail

template <class T>
class PerCoreWeakPtr;

template <class T>
class PerCoreSharedPtr {
 public:
  PerCoreSharedPtr() = default;
  explicit PerCoreSharedPtr(const std::shared_ptr<T>& p) { reset(p); }

  // Sets every used slot to `p` (each through its own control block), or
  // empties every slot.
  void reset(const std::shared_ptr<T>& p = nullptr) {
    size_t n = detail::perCoreSlots();
    auto& allocator = detail::getCoreRawAllocator<detail::kPerCoreMaxSlots>();
    for (size_t i = 0; i < n; ++i) {
      slots_[i].reset();
      if (p) {
        using Stripe = typename detail::CoreRawAllocator<detail::kPerCoreMaxSlots>::Allocator;
        detail::CxxAllocatorAdaptor<Holder, Stripe> alloc(*allocator.get(i));
        auto holder = std::allocate_shared<Holder>(alloc, p);
        slots_[i] = std::shared_ptr<T>(holder, p.get());
      }
    }
  }

  // The copy of the calling thread's processor group.
  std::shared_ptr<T> get() const { return slots_[AccessSpreader::current(detail::perCoreSlots())]; }

 private:
  friend class PerCoreWeakPtr<T>;

  // The control block's payload: keeps the original pointer alive.
  struct Holder {
    explicit Holder(std::shared_ptr<T> p) : ptr(std::move(p)) {}
    std::shared_ptr<T> ptr;
  };

  std::array<std::shared_ptr<T>, detail::kPerCoreMaxSlots> slots_;
};

template <class T>
class PerCoreWeakPtr {
 public:
  PerCoreWeakPtr() = default;
  explicit PerCoreWeakPtr(const PerCoreSharedPtr<T>& p) {
    size_t n = detail::perCoreSlots();
    for (size_t i = 0; i < n; ++i) {
      slots_[i] = p.slots_[i];
    }
  }

  // A copy from the calling thread's processor group, empty once the object
  // is released.
  std::shared_ptr<T> lock() const {
    return slots_[AccessSpreader::current(detail::perCoreSlots())].lock();
  }

 private:
  std::array<std::weak_ptr<T>, detail::kPerCoreMaxSlots> slots_;
};

}  // namespace corval
