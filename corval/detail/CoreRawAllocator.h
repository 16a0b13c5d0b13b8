#pragma once

// A process-wide allocator striped by processor: each stripe has its own
// small-object allocators (8, 16, 32 and 64 bytes), so that threads on
// different processors allocate from different memory and locks. Larger
// requests come from the aligned heap (128-byte aligned, which is how
// deallocation tells the two apart). Thread-safe; created once, never
// destroyed.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "corval/detail/SimpleAllocator.h"
#include "corval/detail/StaticSingletonManager.h"

namespace corval::detail {

template <size_t Stripes>
class CoreRawAllocator {
 public:
  class Allocator {
   public:
    static constexpr size_t kAlignedHeapAlignment = 128;

    void* allocate(size_t size) {
      if (size <= 64) {
        return allocators_[sizeClass(size)].allocate();
      }
      void* p = nullptr;
      if (::posix_memalign(&p, kAlignedHeapAlignment, size) != 0) {
        throw std::bad_alloc();
      }
      return p;
    }

    static void deallocate(void* p) {
      if ((reinterpret_cast<uintptr_t>(p) & (kAlignedHeapAlignment - 1)) == 0) {
        std::free(p);
      } else {
        SimpleAllocator::deallocateFromBlock(p);
      }
    }

   private:
    static size_t sizeClass(size_t size) {
      return size <= 8 ? 0 : size <= 16 ? 1 : size <= 32 ? 2 : 3;
    }

    SimpleAllocator allocators_[4] = {{SimpleAllocator::kBlockSize, 8},
                                      {SimpleAllocator::kBlockSize, 16},
                                      {SimpleAllocator::kBlockSize, 32},
                                      {SimpleAllocator::kBlockSize, 64}};
  };

  // The allocator of stripe `stripe` (below Stripes).
  Allocator* get(size_t stripe) { return &stripes_[stripe]; }

 private:
  Allocator stripes_[Stripes];
};

template <size_t Stripes>
CoreRawAllocator<Stripes>& getCoreRawAllocator() {
  return StaticSingletonManagerWithRtti::create<CoreRawAllocator<Stripes>>();
}

// A standard allocator over one stripe of a CoreRawAllocator, for
// std::allocate_shared and containers. Elements need at most pointer
// alignment.
template <class T, class Inner>
class CxxAllocatorAdaptor {
 public:
  using value_type = T;

  explicit CxxAllocatorAdaptor(Inner& inner) noexcept : inner_(&inner) {}
  template <class U>
  CxxAllocatorAdaptor(const CxxAllocatorAdaptor<U, Inner>& other) noexcept  // NOLINT: rebinding
      : inner_(other.inner()) {}

  T* allocate(size_t n) {
    static_assert(alignof(T) <= alignof(void*), "over-aligned types need the aligned heap");
    return static_cast<T*>(inner_->allocate(n * sizeof(T)));
  }
  void deallocate(T* p, size_t /*n*/) noexcept { Inner::deallocate(p); }

  Inner* inner() const noexcept { return inner_; }

  template <class U>
  bool operator==(const CxxAllocatorAdaptor<U, Inner>& other) const noexcept {
    return inner_ == other.inner();
  }

 private:
  Inner* inner_;
};

}  // namespace corval::detail
