#pragma once

// A non-owning view of a contiguous run of elements, given by a begin and an
// end pointer. The viewed memory must outlive the view; a view never frees
// or copies what it points at. `StringPiece` is the library's text view.
//
// Views are plain values: copying one copies two pointers. They are not
// synchronised; share one between threads only for reading.

#include <cassert>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>

namespace corval {

template <class Iter>
class Range {
 public:
  using value_type = std::remove_reference_t<decltype(*std::declval<Iter>())>;
  using size_type = std::size_t;
  using iterator = Iter;
  using const_iterator = Iter;

  static constexpr size_type npos = static_cast<size_type>(-1);

  constexpr Range() noexcept : b_(), e_() {}
  constexpr Range(Iter begin, Iter end) noexcept : b_(begin), e_(end) {}
  constexpr Range(Iter begin, size_type size) noexcept : b_(begin), e_(begin + size) {}

  // Text views from C strings and standard strings (text ranges only).
  template <class I = Iter, std::enable_if_t<std::is_same_v<I, const char*>, int> = 0>
  constexpr Range(const char* str) noexcept  // NOLINT: implicit by design
      : b_(str), e_(str + std::char_traits<char>::length(str)) {}
  template <class I = Iter, std::enable_if_t<std::is_same_v<I, const char*>, int> = 0>
  Range(const std::string& str) noexcept  // NOLINT: implicit by design
      : b_(str.data()), e_(str.data() + str.size()) {}
  template <class I = Iter, std::enable_if_t<std::is_same_v<I, const char*>, int> = 0>
  constexpr Range(std::string_view str) noexcept  // NOLINT: implicit by design
      : b_(str.data()), e_(str.data() + str.size()) {}
  template <class I = Iter, std::enable_if_t<std::is_same_v<I, char*>, int> = 0>
  Range(std::string& str) noexcept  // NOLINT: implicit by design
      : b_(str.data()), e_(str.data() + str.size()) {}

  // A mutable view converts to a read-only one.
  template <class Other,
            std::enable_if_t<!std::is_same_v<Other, Iter> && std::is_convertible_v<Other, Iter>,
                             int> = 0>
  constexpr Range(const Range<Other>& other) noexcept  // NOLINT: implicit by design
      : b_(other.begin()), e_(other.end()) {}

  constexpr Iter begin() const noexcept { return b_; }
  constexpr Iter end() const noexcept { return e_; }
  constexpr Iter data() const noexcept { return b_; }
  constexpr Iter cbegin() const noexcept { return b_; }
  constexpr Iter cend() const noexcept { return e_; }
  constexpr size_type size() const noexcept {
    assert(b_ <= e_);
    return static_cast<size_type>(e_ - b_);
  }
  constexpr bool empty() const noexcept { return b_ == e_; }

  // Element access; the view must not be empty / `i` must be below size().
  constexpr value_type& operator[](size_type i) const noexcept {
    assert(i < size());
    return b_[i];
  }
  constexpr value_type& front() const noexcept {
    assert(!empty());
    return *b_;
  }
  constexpr value_type& back() const noexcept {
    assert(!empty());
    return e_[-1];
  }

  constexpr void clear() noexcept { b_ = e_ = Iter(); }
  constexpr void reset(Iter begin, size_type size) noexcept {
    b_ = begin;
    e_ = begin + size;
  }
  constexpr void assign(Iter begin, Iter end) noexcept {
    b_ = begin;
    e_ = end;
  }

  // Shrinking operations; `n` must not exceed size().
  constexpr void advance(size_type n) noexcept {
    assert(n <= size());
    b_ += n;
  }
  constexpr void subtract(size_type n) noexcept {
    assert(n <= size());
    e_ -= n;
  }
  constexpr void pop_front() noexcept { advance(1); }
  constexpr void pop_back() noexcept { subtract(1); }

  // The elements from `first` on, at most `length` of them; `first` is
  // clamped to the end.
  constexpr Range subpiece(size_type first, size_type length = npos) const noexcept {
    size_type n = size();
    if (first > n) {
      first = n;
    }
    return Range(b_ + first, length > n - first ? n - first : length);
  }

  // Position of the first element equal to `c` at or after `pos`, or npos.
  constexpr size_type find(value_type c, size_type pos = 0) const noexcept {
    for (size_type i = pos; i < size(); ++i) {
      if (b_[i] == c) {
        return i;
      }
    }
    return npos;
  }

  constexpr bool startsWith(const Range& other) const noexcept {
    return size() >= other.size() && equalElements(b_, other.b_, other.size());
  }
  constexpr bool startsWith(value_type c) const noexcept { return !empty() && front() == c; }
  constexpr bool endsWith(const Range& other) const noexcept {
    return size() >= other.size() && equalElements(e_ - other.size(), other.b_, other.size());
  }
  constexpr bool endsWith(value_type c) const noexcept { return !empty() && back() == c; }

  std::basic_string<std::remove_const_t<value_type>> str() const {
    return std::basic_string<std::remove_const_t<value_type>>(b_, e_);
  }
  std::basic_string<std::remove_const_t<value_type>> toString() const { return str(); }

  // Text views read as standard string views.
  template <class I = Iter,
            std::enable_if_t<std::is_same_v<I, const char*> || std::is_same_v<I, char*>, int> = 0>
  constexpr operator std::string_view() const noexcept {  // NOLINT: implicit by design
    return std::string_view(b_, size());
  }

  friend constexpr bool operator==(const Range& a, const Range& b) noexcept {
    return a.size() == b.size() && equalElements(a.b_, b.b_, a.size());
  }
  friend constexpr bool operator!=(const Range& a, const Range& b) noexcept { return !(a == b); }

 private:
  static constexpr bool equalElements(Iter a, Iter b, size_type n) noexcept {
    for (size_type i = 0; i < n; ++i) {
      if (!(a[i] == b[i])) {
        return false;
      }
    }
    return true;
  }

  Iter b_;
  Iter e_;
};

using StringPiece = Range<const char*>;
using MutableStringPiece = Range<char*>;
using ByteRange = Range<const unsigned char*>;
using MutableByteRange = Range<unsigned char*>;

inline std::ostream& operator<<(std::ostream& os, StringPiece piece) {
  return os.write(piece.data(), static_cast<std::streamsize>(piece.size()));
}

}  // namespace corval
