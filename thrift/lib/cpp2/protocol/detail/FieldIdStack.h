#pragma once

// The stack of previous field ids of the structs that enclose the one being
// read or written by a Compact reader or writer. The first ten entries live
// inside the object; deeper nesting moves the stack to the heap, growing it by
// about half again each time.
//
// Not synchronised: owned by one reader or writer.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace apache::thrift::detail {

class FieldIdStack {
 public:
  static constexpr std::size_t kInlineCapacity = 10;
  // Deeper nesting than this fails with std::length_error ("max_size exceeded
  // in small_vector"), so hostile input cannot grow the stack without bound.
  static constexpr std::size_t kMaxSize = 65535;

  FieldIdStack() noexcept = default;
  FieldIdStack(const FieldIdStack&) = delete;
  FieldIdStack& operator=(const FieldIdStack&) = delete;
  FieldIdStack(FieldIdStack&& other) noexcept;
  FieldIdStack& operator=(FieldIdStack&& other) noexcept;
  ~FieldIdStack() = default;

  void push(std::int16_t id) {
    if (size_ == capacity_) [[unlikely]] {
      growFieldIdStack();
    }
    data()[size_++] = id;
  }

  // Removes and returns the top entry; the stack must not be empty.
  std::int16_t pop() noexcept;

  std::size_t size() const noexcept { return size_; }
  std::size_t capacity() const noexcept { return capacity_; }
  bool empty() const noexcept { return size_ == 0; }

 private:
  std::int16_t* data() noexcept { return heap_ ? heap_.get() : inline_; }

  void growFieldIdStack();

  std::int16_t inline_[kInlineCapacity] = {};
  std::unique_ptr<std::int16_t[]> heap_;
  std::size_t size_ = 0;
  std::size_t capacity_ = kInlineCapacity;
};

}  // namespace apache::thrift::detail
