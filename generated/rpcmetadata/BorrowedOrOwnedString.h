#pragma once

// A method or interaction name that is either a view of bytes owned
// elsewhere (for example a method name in static storage) or an owned
// string. The view is in use whenever its start is non-null.
//
// Copying keeps a view a view and copies an owned string; the caller that
// borrows guarantees that the bytes outlive every copy. A plain value: one
// thread at a time.

#include <compare>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace apache::thrift {

class BorrowedOrOwnedString {
 public:
  BorrowedOrOwnedString() noexcept = default;
  // Owns `text`.
  BorrowedOrOwnedString(std::string text) noexcept : owned_(std::move(text)) {}
  BorrowedOrOwnedString(const char* text) : owned_(text) {}

  // Views `text`, which must outlive this object and its copies.
  static BorrowedOrOwnedString borrowed(std::string_view text) noexcept {
    BorrowedOrOwnedString out;
    out.borrowedData_ = text.data();
    out.borrowedSize_ = text.size();
    return out;
  }

  bool isBorrowed() const noexcept { return borrowedData_ != nullptr; }
  std::string_view view() const noexcept {
    return isBorrowed() ? std::string_view(borrowedData_, borrowedSize_) : std::string_view(owned_);
  }
  std::size_t size() const noexcept { return view().size(); }

  friend bool operator==(const BorrowedOrOwnedString& a, const BorrowedOrOwnedString& b) noexcept {
    return a.view() == b.view();
  }
  friend std::strong_ordering operator<=>(const BorrowedOrOwnedString& a,
                                          const BorrowedOrOwnedString& b) noexcept {
    return a.view() <=> b.view();
  }

 private:
  const char* borrowedData_ = nullptr;
  std::size_t borrowedSize_ = 0;
  std::string owned_;
};

}  // namespace apache::thrift
