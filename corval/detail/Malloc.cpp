/*
 * Detects at run time whether jemalloc or tcmalloc serves malloc, and uses their size-aware calls
 * if so. Each probe requires the allocator's functions to be present, then checks that a one-byte
 * allocation moves its statistics. The cached answers steer goodMallocSize and sizedFree, on which
 * growBlock builds together with the checked allocation functions.
 */
#include "corval/detail/Malloc.h"

#include <cstdlib>
#include <cstring>

#include "corval/lang/Exception.h"

namespace corval {

namespace {

// One byte from the C heap, kept in a volatile so the compiler cannot fold
// the allocation that the probes measure.
void* allocateProbeByte() noexcept {
  void* volatile block = std::malloc(1);
  return block;
}

bool probeJEMalloc() noexcept {
  using namespace detail;
  if (mallocx == nullptr || rallocx == nullptr || xallocx == nullptr || sallocx == nullptr ||
      dallocx == nullptr || sdallocx == nullptr || nallocx == nullptr || mallctl == nullptr ||
      mallctlnametomib == nullptr || mallctlbymib == nullptr) {
    return false;
  }
  // jemalloc hands out a pointer to this thread's running total of allocated bytes, so other
  // threads cannot disturb the comparison.
  std::uint64_t* counter = nullptr;
  std::size_t counterSize = sizeof(counter);
  if (mallctl("thread.allocatedp", static_cast<void*>(&counter), &counterSize, nullptr, 0) != 0 ||
      counterSize != sizeof(counter) || counter == nullptr) {
    return false;
  }
  const std::uint64_t before = *counter;
  void* block = allocateProbeByte();
  if (block == nullptr) {
    return false;
  }
  // Freeing before the comparison does no harm, since the total counts allocations and does not
  // shrink on a free.
  std::free(block);
  return before != *counter;
}

bool probeTCMalloc() noexcept {
  using namespace detail;
  if (getNumericProperty == nullptr || sdallocx == nullptr || nallocx == nullptr) {
    return false;
  }
  static constexpr char kProperty[] = "generic.current_allocated_bytes";
  static_assert(sizeof(kProperty) - 1 == 31);
  std::size_t before = 0;
  getNumericProperty(kProperty, sizeof(kProperty) - 1, &before);
  void* block = allocateProbeByte();
  if (block == nullptr) {
    return false;
  }
  // This property counts bytes in use, so it is read before the free, which could bring it back to
  // its old value.
  std::size_t after = 0;
  getNumericProperty(kProperty, sizeof(kProperty) - 1, &after);
  std::free(block);
  return before != after;
}

}  // namespace

bool usingJEMalloc() noexcept {
  static const bool answer = probeJEMalloc();
  return answer;
}

bool usingTCMalloc() noexcept {
  static const bool answer = probeTCMalloc();
  return answer;
}

bool canNallocx() noexcept {
  static const bool answer = usingJEMalloc() || usingTCMalloc();
  return answer;
}

bool canSdallocx() noexcept {
  static const bool answer = usingJEMalloc() || usingTCMalloc();
  return answer;
}

std::size_t goodMallocSize(std::size_t minSize) noexcept {
  if (minSize == 0 || !canNallocx()) {
    return minSize;
  }
  const std::size_t rounded = detail::nallocx(minSize, 0);
  // nallocx returns 0 for a size it cannot serve; the request then stays unrounded.
  return rounded != 0 ? rounded : minSize;
}

// `size` must be the size requested for the block or its rounded usable size, as a sized free may
// rely on it instead of looking it up.
void sizedFree(void* ptr, std::size_t size) noexcept {
  if (canSdallocx()) {
    detail::sdallocx(ptr, size, 0);
  } else {
    std::free(ptr);
  }
}

void* checkedMalloc(std::size_t size) {
  void* block = std::malloc(size);
  if (block == nullptr) {
    throwBadAlloc();
  }
  return block;
}

void* checkedRealloc(void* ptr, std::size_t size) {
  void* block = std::realloc(ptr, size);
  if (block == nullptr) {
    throwBadAlloc();
  }
  return block;
}

void* growBlock(void* block, std::size_t currentSize, std::size_t currentCapacity,
                std::size_t newCapacity) {
  // realloc may copy the whole old block, slack included. When the slack exceeds half the used
  // bytes, copying just those into a fresh block is preferred: 60 used of 100 gives 80 > 60 and
  // copies, 70 of 100 gives 60 and reallocates. Needs currentSize <= currentCapacity, or the
  // subtraction wraps, and newCapacity >= currentSize.
  if (2 * (currentCapacity - currentSize) > currentSize) {
    void* fresh = checkedMalloc(newCapacity);
    std::memcpy(fresh, block, currentSize);
    sizedFree(block, currentCapacity);
    return fresh;
  }
  return checkedRealloc(block, newCapacity);
}

}  // namespace corval
