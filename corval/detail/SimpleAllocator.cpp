/*
 * Serves elements from the free list first, then by bumping mem_ through the current block, then
 * from a new block. allocateHard relies on allocate already holding the mutex. Blocks are freed
 * only by the destructor, which invalidates elements still in use.
 */
#include "corval/detail/SimpleAllocator.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace corval::detail {

namespace {

constexpr uintptr_t kAlignedHeapAlignment = 128;

bool isAlignedHeapAddress(const void* p) {
  return (reinterpret_cast<uintptr_t>(p) & (kAlignedHeapAlignment - 1)) == 0;
}

}  // namespace

SimpleAllocator::SimpleAllocator(size_t blockSize, size_t elemSize)
    : allocSize_(blockSize), elemSize_(elemSize) {}

SimpleAllocator::~SimpleAllocator() {
  std::lock_guard<std::mutex> lg(mutex_);
  for (void* block : blocks_) {
    std::free(block);
  }
}

void* SimpleAllocator::allocate() {
  std::lock_guard<std::mutex> lg(mutex_);
  if (freelist_ != nullptr) {
    void* p = freelist_;
    // A free element's first word links to the next one.
    freelist_ = *static_cast<void**>(p);
    return p;
  }
  if (mem_ != nullptr && isAlignedHeapAddress(mem_)) {
    // With 24-byte elements and 8-byte pointers, block offset 128 becomes 136.
    mem_ += std::min<size_t>(elemSize_, sizeof(void*));
  }
  if (mem_ != nullptr && mem_ + elemSize_ <= end_) {
    void* p = mem_;
    mem_ += elemSize_;
    return p;
  }
  return allocateHard();
}

void* SimpleAllocator::allocateHard() {
  void* block = std::aligned_alloc(allocSize_, allocSize_);
  if (block == nullptr) {
    throw std::bad_alloc();
  }
  try {
    blocks_.push_back(block);
  } catch (...) {
    std::free(block);
    throw;
  }
  *static_cast<SimpleAllocator**>(block) = this;
  auto* start = static_cast<unsigned char*>(block);
  end_ = start + allocSize_;
  // Keeps the owner word intact and moves the first element off the block's 128-byte aligned
  // start.
  unsigned char* p = start + std::min<size_t>(elemSize_, sizeof(void*));
  mem_ = p + elemSize_;
  return p;
}

void SimpleAllocator::deallocate(void* p) {
  std::lock_guard<std::mutex> lg(mutex_);
  *static_cast<void**>(p) = freelist_;
  freelist_ = p;
}

void SimpleAllocator::deallocateFromBlock(void* p) {
  // Clears the low 12 bits, so 0x5238 yields 0x5000; this needs blocks of exactly kBlockSize.
  auto block = reinterpret_cast<uintptr_t>(p) & ~(uintptr_t{kBlockSize} - 1);
  auto* owner = *reinterpret_cast<SimpleAllocator**>(block);
  owner->deallocate(p);
}

}  // namespace corval::detail
