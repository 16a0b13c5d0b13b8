#pragma once

// A custom allocator for tests of objects that allocate through a
// ZSTD_customMem record: it counts every block handed out and given back,
// remembers each live block's size, and can be told to fail.
//
//   CountingAllocator counter;
//   ZSTD_DCtx* dctx = ZSTD_createDCtx_advanced(counter.customMem());
//   EXPECT_GT(counter.liveBlocks(), 0u);
//   ZSTD_freeDCtx(dctx);
//   EXPECT_EQ(counter.liveBlocks(), 0u);
//
// A free of an address the allocator did not hand out (or a second free of
// one) is recorded in strayFrees() and not passed to the heap.
//
// Ownership and thread: the record points at this object, which must outlive
// every block allocated through it; one thread at a time.

#include <stddef.h>
#include <stdlib.h>

#include <map>

#include "zstd/zstd.h"

class CountingAllocator {
 public:
  CountingAllocator() = default;
  CountingAllocator(const CountingAllocator&) = delete;
  CountingAllocator& operator=(const CountingAllocator&) = delete;
  ~CountingAllocator() {
    for (const auto& block : live_) {
      free(block.first);
    }
  }

  // The record that routes allocations to this object.
  ZSTD_customMem customMem() {
    return ZSTD_customMem{&CountingAllocator::allocate, &CountingAllocator::release, this};
  }

  // From now on the next `n` allocations succeed and every later one returns null.
  void failAfter(size_t n) { remainingSuccesses_ = n; }

  size_t allocations() const { return allocations_; }
  size_t frees() const { return frees_; }
  size_t liveBlocks() const { return live_.size(); }
  size_t liveBytes() const {
    size_t total = 0;
    for (const auto& block : live_) {
      total += block.second;
    }
    return total;
  }
  size_t failedAllocations() const { return failed_; }
  size_t strayFrees() const { return stray_; }

 private:
  static void* allocate(void* opaque, size_t size) {
    auto* self = static_cast<CountingAllocator*>(opaque);
    ++self->allocations_;
    if (self->remainingSuccesses_ == 0) {
      ++self->failed_;
      return nullptr;
    }
    if (self->remainingSuccesses_ != kNoLimit) {
      --self->remainingSuccesses_;
    }
    void* block = malloc(size == 0 ? 1 : size);
    if (block != nullptr) {
      self->live_[block] = size;
    }
    return block;
  }

  static void release(void* opaque, void* address) {
    auto* self = static_cast<CountingAllocator*>(opaque);
    ++self->frees_;
    auto it = self->live_.find(address);
    if (it == self->live_.end()) {
      ++self->stray_;
      return;
    }
    self->live_.erase(it);
    free(address);
  }

  static constexpr size_t kNoLimit = ~size_t{0};

  std::map<void*, size_t> live_;
  size_t allocations_ = 0;
  size_t frees_ = 0;
  size_t failed_ = 0;
  size_t stray_ = 0;
  size_t remainingSuccesses_ = kNoLimit;
};
