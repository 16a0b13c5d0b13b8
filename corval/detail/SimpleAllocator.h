#pragma once

// A fixed-size allocator over 4096-byte blocks aligned to their size. Freed
// elements go on a free list and are reused; blocks are never returned.
// Each block stores the owning allocator's address in its first word, so an
// element can be freed knowing only its address (see deallocateFromBlock).
// No element address is 128-byte aligned: callers treat 128-byte aligned
// memory as coming from the aligned heap instead. Thread-safe.

#include <cstddef>
#include <mutex>
#include <vector>

namespace corval::detail {

class SimpleAllocator {
 public:
  static constexpr size_t kBlockSize = 4096;

  // `elemSize` from 8 up to the block size's quarter, a multiple of 8.
  SimpleAllocator(size_t blockSize, size_t elemSize);
  ~SimpleAllocator();
  SimpleAllocator(const SimpleAllocator&) = delete;
  SimpleAllocator& operator=(const SimpleAllocator&) = delete;

  // One element; throws std::bad_alloc when memory is exhausted.
  void* allocate();

  // Returns an element to this allocator.
  void deallocate(void* p);

  // Returns an element to whichever allocator's block holds it.
  static void deallocateFromBlock(void* p);

  size_t elementSize() const { return elemSize_; }

 private:
  void* allocateHard();

  std::mutex mutex_;
  unsigned char* mem_ = nullptr;  // bump pointer
  unsigned char* end_ = nullptr;
  void* freelist_ = nullptr;
  const size_t allocSize_;
  const size_t elemSize_;
  std::vector<void*> blocks_;
};

}  // namespace corval::detail
