/*
 * Moves, pops and grows a stack of field ids that lives in an inline array until it outgrows it. A
 * non-null heap pointer marks the heap array as the live storage, so pointer, size and capacity
 * must change together.
 */
#include "thrift/lib/cpp2/protocol/detail/FieldIdStack.h"

#include <algorithm>
#include <cstring>

#include <glog/logging.h>

#include "corval/lang/ThrowHelpers.h"

namespace apache::thrift::detail {

FieldIdStack::FieldIdStack(FieldIdStack&& other) noexcept
    : heap_(std::move(other.heap_)), size_(other.size_), capacity_(other.capacity_) {
  std::memcpy(inline_, other.inline_, sizeof(inline_));
  // The source's heap pointer is now null, so its capacity must drop back to the inline size to
  // match.
  other.size_ = 0;
  other.capacity_ = kInlineCapacity;
}

FieldIdStack& FieldIdStack::operator=(FieldIdStack&& other) noexcept {
  if (this != &other) {
    std::memcpy(inline_, other.inline_, sizeof(inline_));
    heap_ = std::move(other.heap_);
    size_ = other.size_;
    capacity_ = other.capacity_;
    other.size_ = 0;
    other.capacity_ = kInlineCapacity;
  }
  return *this;
}

std::int16_t FieldIdStack::pop() noexcept {
  CHECK(size_ > 0) << "field-id stack popped while empty";
  return data()[--size_];
}

void FieldIdStack::growFieldIdStack() {
  if (capacity_ >= kMaxSize) {
    corval::throwLengthError("max_size exceeded in small_vector");
  }
  // Capacity runs 10, 16, 25 and so on, clamped to the maximum.
  std::size_t newCapacity = std::min(kMaxSize, capacity_ + capacity_ / 2 + 1);
  auto grown = std::make_unique<std::int16_t[]>(newCapacity);
  // Copy before replacing `heap_`, because `data()` must still return the old storage here.
  std::memcpy(grown.get(), data(), size_ * sizeof(std::int16_t));
  heap_ = std::move(grown);
  capacity_ = newCapacity;
}

}  // namespace apache::thrift::detail
