#pragma once

// cvstring: the library's byte string, used for the texts it builds
// (exception descriptions, type names, file error texts).
//
// A cvstring is exactly 24 bytes and takes one of three forms:
//   small   0 to 23 characters, stored inside the object (no heap);
//   medium  24 to 254 characters, in a heap block owned by this string;
//   large   longer strings (or any size after growing past 254), in a
//           reference-counted heap block that copies share; a shared block is
//           copied only when one of its strings is about to change.
// The form is kept in the two top bits of byte 23: 00 small, 10 medium,
// 01 large. A small string keeps 23 minus its size in byte 23, so a string of
// 23 characters has byte 23 zero, doubling as its terminator. Medium and
// large strings keep a pointer to the characters, the size, and the
// capacity with the form tag in its top two bits. A large block starts with
// an 8-byte atomic count, immediately followed by the characters. The
// character at index size() is always zero.
//
// Heap sizes follow goodMallocSize(); allocation failure throws
// std::bad_alloc and leaves the string unchanged.
//
// Threads: a cvstring is not synchronised. Strings that share a large block
// may live on different threads; the count changes only through atomic
// read-modify-write operations and a writer first makes its block private.

#include <algorithm>
#include <atomic>
#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace corval {

namespace detail {

// The rare throws of cvstring, out of line.
[[noreturn]] void cvstringThrowNullInitializer();
[[noreturn]] void cvstringThrowOutOfRange();
[[noreturn]] void cvstringThrowLengthError();

}  // namespace detail

// Selects the constructor that adopts a block from the C heap.
struct AcquireMallocatedString {};

template <typename Char>
class cvstring_core {
  static_assert(sizeof(Char) == 1, "the layout of cvstring_core assumes byte-sized characters");
  static_assert(std::endian::native == std::endian::little,
                "the form tag must be in the last byte of the capacity word");

 public:
  enum class Category : unsigned char {
    isSmall = 0,
    isMedium = 0x80,
    isLarge = 0x40,
  };

  static constexpr std::size_t kMaxSmallSize = 23;
  static constexpr std::size_t kMaxMediumSize = 254;
  // Capacities keep the top two bits of their word free for the form tag.
  static constexpr std::size_t kMaxSize = (std::size_t{1} << 62) - 16;

  cvstring_core() noexcept { reset(); }

  // Small and medium strings are copied; a large one shares the block.
  cvstring_core(const cvstring_core& other);

  cvstring_core(cvstring_core&& other) noexcept {
    std::memcpy(bytes_, other.bytes_, sizeof(bytes_));
    other.reset();
  }

  // Small up to 23 characters (unless `disableSSO`), medium up to 254,
  // large beyond; more than kMaxSize throws std::length_error.
  cvstring_core(const Char* data, std::size_t size, bool disableSSO = false) {
    if (size <= kMaxSmallSize && !disableSSO) {
      initInline(data, size);
    } else if (size <= kMaxMediumSize) {
      initMedium(data, size);
    } else {
      initLarge(data, size);
    }
  }

  // Adopts `data`, the start of a C-heap block of `allocatedSize` bytes
  // (> `size`) whose byte `size` is zero, as a medium string without
  // copying; with `size` 0 the block is freed and the string is empty.
  cvstring_core(Char* data, std::size_t size, std::size_t allocatedSize,
                AcquireMallocatedString) noexcept;

  cvstring_core& operator=(const cvstring_core&) = delete;
  cvstring_core& operator=(cvstring_core&&) = delete;

  ~cvstring_core() {
    if (category() != Category::isSmall) {
      destroyMediumLarge();
    }
  }

  void swap(cvstring_core& other) noexcept {
    unsigned char temp[sizeof(bytes_)];
    std::memcpy(temp, bytes_, sizeof(bytes_));
    std::memcpy(bytes_, other.bytes_, sizeof(bytes_));
    std::memcpy(other.bytes_, temp, sizeof(bytes_));
  }

  Category category() const noexcept {
    return static_cast<Category>(bytes_[kLastByte] & kCategoryMask);
  }

  const Char* data() const noexcept {
    return category() == Category::isSmall ? smallData() : mlData();
  }

  const Char* c_str() const noexcept { return data(); }

  // The characters, writable: a shared large block is made private first.
  Char* mutableData() {
    if (category() == Category::isSmall) {
      return smallData();
    }
    if (category() == Category::isLarge && isShared()) {
      makePrivate(0);
    }
    return mlData();
  }

  std::size_t size() const noexcept {
    const std::size_t last = bytes_[kLastByte];
    return last <= kMaxSmallSize ? kMaxSmallSize - last : mlSize();
  }

  // 23 for small strings. A shared large string reports its size, so that
  // any growth takes the path that makes it private.
  std::size_t capacity() const noexcept {
    switch (category()) {
      case Category::isSmall:
        return kMaxSmallSize;
      case Category::isLarge:
        if (isShared()) {
          return mlSize();
        }
        break;
      case Category::isMedium:
        break;
    }
    return mlCapacity();
  }

  // True for a large string whose block has more than one owner.
  bool isShared() const noexcept {
    return category() == Category::isLarge && refCount(mlData()).load() > 1;
  }

  // Ensures room for `minCapacity` characters; never shrinks.
  void reserve(std::size_t minCapacity, bool disableSSO = false);

  // Makes room for `delta` more characters at the end, sets the new size and
  // terminator and returns where the new characters go. With `expGrowth`
  // the capacity grows to at least 46 when leaving the small form and to at
  // least 1.5 times plus one afterwards.
  Char* extendBy(std::size_t delta, bool expGrowth = false, bool disableSSO = false);

  // Drops the last `delta` characters (`delta` <= size()).
  void shrink(std::size_t delta);

  // Gives a shared large string a private large block of at least
  // max(`minCapacity`, its capacity) characters; the size is unchanged.
  void makePrivate(std::size_t minCapacity);

 private:
  static constexpr std::size_t kLastByte = 23;
  static constexpr unsigned char kCategoryMask = 0xC0;
  static constexpr int kCategoryShift = 56;
  static constexpr std::size_t kCapacityMask = ~(std::size_t{kCategoryMask} << kCategoryShift);
  // The count that precedes the characters of a large block.
  static constexpr std::size_t kCountSize = sizeof(std::atomic<std::size_t>);
  static_assert(kCountSize == 8);
  // Bytes of a large block beyond its capacity: the count and the terminator.
  static constexpr std::size_t kLargeOverhead = kCountSize + 1;

  static std::atomic<std::size_t>& refCount(Char* chars) noexcept {
    return *reinterpret_cast<std::atomic<std::size_t>*>(reinterpret_cast<unsigned char*>(chars) -
                                                        kCountSize);
  }

  void reset() noexcept {
    std::memset(bytes_, 0, sizeof(bytes_));
    bytes_[kLastByte] = kMaxSmallSize;
  }

  Char* smallData() noexcept { return reinterpret_cast<Char*>(bytes_); }
  const Char* smallData() const noexcept { return reinterpret_cast<const Char*>(bytes_); }

  void setSmallSize(std::size_t size) noexcept {
    bytes_[size] = 0;
    bytes_[kLastByte] = static_cast<unsigned char>(kMaxSmallSize - size);
  }

  Char* mlData() const noexcept {
    Char* chars;
    std::memcpy(&chars, bytes_, sizeof(chars));
    return chars;
  }
  void setMlData(Char* chars) noexcept { std::memcpy(bytes_, &chars, sizeof(chars)); }

  std::size_t mlSize() const noexcept {
    std::size_t size;
    std::memcpy(&size, bytes_ + 8, sizeof(size));
    return size;
  }
  void setMlSize(std::size_t size) noexcept { std::memcpy(bytes_ + 8, &size, sizeof(size)); }

  std::size_t mlCapacity() const noexcept {
    std::size_t word;
    std::memcpy(&word, bytes_ + 16, sizeof(word));
    return word & kCapacityMask;
  }
  void setCapacity(std::size_t capacity, Category category) noexcept {
    const std::size_t word = capacity | (static_cast<std::size_t>(category) << kCategoryShift);
    std::memcpy(bytes_ + 16, &word, sizeof(word));
  }

  void initInline(const Char* data, std::size_t size) noexcept {
    if (size != 0) {
      std::memcpy(bytes_, data, size);
    }
    setSmallSize(size);
  }

  void initMedium(const Char* data, std::size_t size);
  void initLarge(const Char* data, std::size_t size);
  void destroyMediumLarge() noexcept;
  void reserveFromInline(std::size_t minCapacity, bool disableSSO);
  void reserveOwned(std::size_t minCapacity);
  void reserveShared(std::size_t minCapacity);

  alignas(8) unsigned char bytes_[24];
};

template <typename Char>
Char* cvstring_core<Char>::extendBy(std::size_t delta, bool expGrowth, bool disableSSO) {
  const std::size_t oldSize = size();
  if (delta == 0) {
    return mutableData() + oldSize;
  }
  if (delta > kMaxSize - oldSize) [[unlikely]] {
    detail::cvstringThrowLengthError();
  }
  const std::size_t newSize = oldSize + delta;
  if (category() == Category::isSmall) {
    if (!disableSSO && newSize <= kMaxSmallSize) {
      setSmallSize(newSize);
      return smallData() + oldSize;
    }
    reserveFromInline(expGrowth ? std::max<std::size_t>(newSize, 2 * kMaxSmallSize) : newSize,
                      disableSSO);
  } else {
    const std::size_t currentCapacity = capacity();
    if (newSize > currentCapacity) {
      reserve(expGrowth ? std::max(newSize, 1 + currentCapacity * 3 / 2) : newSize, disableSSO);
    }
  }
  Char* chars = mlData();
  setMlSize(newSize);
  chars[newSize] = 0;
  return chars + oldSize;
}

extern template class cvstring_core<char>;

template <typename Char>
class basic_cvstring {
  using Traits = std::char_traits<Char>;
  using View = std::basic_string_view<Char>;

 public:
  using value_type = Char;
  using traits_type = Traits;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = Char&;
  using const_reference = const Char&;
  using pointer = Char*;
  using const_pointer = const Char*;
  using iterator = Char*;
  using const_iterator = const Char*;

  static constexpr size_type npos = static_cast<size_type>(-1);

  // Length up to the terminating zero; a null pointer throws
  // std::logic_error "basic_cvstring: null pointer initializer not valid".
  static size_type traitsLength(const Char* s);

  basic_cvstring() noexcept = default;
  basic_cvstring(const basic_cvstring&) = default;
  basic_cvstring(basic_cvstring&&) noexcept = default;
  basic_cvstring(const Char* s)  // NOLINT: implicit like std::string
      : store_(initSmallMediumLargeString(s)) {}
  basic_cvstring(const Char* s, size_type n) : store_(s, n) {}
  basic_cvstring(size_type n, Char c);
  explicit basic_cvstring(View view) : store_(view.data(), view.size()) {}
  explicit basic_cvstring(const std::basic_string<Char>& s) : store_(s.data(), s.size()) {}
  // Takes over a C-heap block; see cvstring_core's adopting constructor.
  basic_cvstring(AcquireMallocatedString tag, Char* data, size_type size,
                 size_type allocatedSize) noexcept
      : store_(data, size, allocatedSize, tag) {}

  basic_cvstring& operator=(const basic_cvstring& other);
  basic_cvstring& operator=(basic_cvstring&& other) noexcept;
  basic_cvstring& operator=(const Char* s) { return assign(s, traitsLength(s)); }
  basic_cvstring& operator=(View view) { return assign(view.data(), view.size()); }

  // Replaces the content; `s` may point into this string.
  basic_cvstring& assign(const Char* s, size_type n);

  size_type size() const noexcept { return store_.size(); }
  size_type length() const noexcept { return size(); }
  size_type capacity() const noexcept { return store_.capacity(); }
  bool empty() const noexcept { return size() == 0; }
  static constexpr size_type max_size() noexcept { return cvstring_core<Char>::kMaxSize; }

  const Char* data() const noexcept { return store_.data(); }
  Char* data() { return store_.mutableData(); }
  const Char* c_str() const noexcept { return store_.c_str(); }

  // True when this large string shares its block with another string.
  bool isShared() const noexcept { return store_.isShared(); }

  const_iterator begin() const noexcept { return data(); }
  const_iterator end() const noexcept { return data() + size(); }
  const_iterator cbegin() const noexcept { return begin(); }
  const_iterator cend() const noexcept { return end(); }
  iterator begin() { return store_.mutableData(); }
  iterator end() { return begin() + size(); }

  const Char& operator[](size_type i) const noexcept { return data()[i]; }
  Char& operator[](size_type i) { return store_.mutableData()[i]; }
  const Char& at(size_type i) const;
  Char& at(size_type i);
  const Char& front() const noexcept { return data()[0]; }
  const Char& back() const noexcept { return data()[size() - 1]; }

  // Appends `n` characters; `s` may point into this string.
  basic_cvstring& append(const Char* s, size_type n);
  basic_cvstring& append(const Char* s) { return append(s, traitsLength(s)); }
  basic_cvstring& append(View view) { return append(view.data(), view.size()); }
  basic_cvstring& append(const basic_cvstring& s) { return append(s.data(), s.size()); }
  basic_cvstring& append(size_type n, Char c);

  basic_cvstring& operator+=(const basic_cvstring& s) { return append(s); }
  basic_cvstring& operator+=(View view) { return append(view); }
  basic_cvstring& operator+=(const Char* s) { return append(s); }
  basic_cvstring& operator+=(Char c) {
    push_back(c);
    return *this;
  }

  void push_back(Char c) { *store_.extendBy(1, true) = c; }
  void pop_back() { store_.shrink(1); }

  void reserve(size_type minCapacity) { store_.reserve(minCapacity); }
  void resize(size_type n, Char c = Char());
  void clear() { resize(0); }
  void swap(basic_cvstring& other) noexcept { store_.swap(other.store_); }

  // Throws std::out_of_range when `pos` > size().
  basic_cvstring substr(size_type pos = 0, size_type n = npos) const;

  size_type find(View view, size_type pos = 0) const noexcept {
    return View(*this).find(view, pos);
  }
  size_type find(Char c, size_type pos = 0) const noexcept { return View(*this).find(c, pos); }
  size_type rfind(View view, size_type pos = npos) const noexcept {
    return View(*this).rfind(view, pos);
  }
  size_type rfind(Char c, size_type pos = npos) const noexcept { return View(*this).rfind(c, pos); }
  int compare(View view) const noexcept { return View(*this).compare(view); }

  operator View() const noexcept { return View(data(), size()); }  // NOLINT: implicit by design
  std::basic_string<Char> toStdString() const { return std::basic_string<Char>(data(), size()); }

  friend bool operator==(const basic_cvstring& a, const basic_cvstring& b) noexcept {
    return View(a) == View(b);
  }
  friend bool operator==(const basic_cvstring& a, View b) noexcept { return View(a) == b; }
  friend bool operator==(const basic_cvstring& a, const Char* b) noexcept { return View(a) == b; }
  friend auto operator<=>(const basic_cvstring& a, const basic_cvstring& b) noexcept {
    return View(a) <=> View(b);
  }
  friend auto operator<=>(const basic_cvstring& a, View b) noexcept { return View(a) <=> b; }
  friend auto operator<=>(const basic_cvstring& a, const Char* b) noexcept {
    return View(a) <=> View(b);
  }

  friend basic_cvstring operator+(const basic_cvstring& a, View b) {
    basic_cvstring result;
    result.reserve(a.size() + b.size());
    result.append(a).append(b);
    return result;
  }
  friend basic_cvstring operator+(basic_cvstring&& a, View b) { return std::move(a.append(b)); }
  friend basic_cvstring operator+(View a, const basic_cvstring& b) {
    basic_cvstring result;
    result.reserve(a.size() + b.size());
    result.append(a).append(b);
    return result;
  }
  friend basic_cvstring operator+(const basic_cvstring& a, const basic_cvstring& b) {
    return a + View(b);
  }
  friend basic_cvstring operator+(basic_cvstring&& a, const basic_cvstring& b) {
    return std::move(a.append(b));
  }
  friend basic_cvstring operator+(const basic_cvstring& a, const Char* b) { return a + View(b); }
  friend basic_cvstring operator+(basic_cvstring&& a, const Char* b) {
    return std::move(a.append(b));
  }
  friend basic_cvstring operator+(const Char* a, const basic_cvstring& b) { return View(a) + b; }

  friend std::basic_ostream<Char>& operator<<(std::basic_ostream<Char>& os,
                                              const basic_cvstring& s) {
    return os << View(s);
  }

 private:
  // The storage of a string built from the C string `s`: small, medium or
  // large as its length calls for.
  static cvstring_core<Char> initSmallMediumLargeString(const Char* s) {
    return cvstring_core<Char>(s, traitsLength(s));
  }

  cvstring_core<Char> store_;
};

template <typename Char>
typename basic_cvstring<Char>::size_type basic_cvstring<Char>::traitsLength(const Char* s) {
  if (s == nullptr) [[unlikely]] {
    detail::cvstringThrowNullInitializer();
  }
  return Traits::length(s);
}

template <typename Char>
basic_cvstring<Char>& basic_cvstring<Char>::append(const Char* s, size_type n) {
  if (n == 0) {
    return *this;
  }
  const Char* oldData = data();
  const size_type oldSize = size();
  const bool fromInside =
      std::less_equal<const Char*>()(oldData, s) && std::less<const Char*>()(s, oldData + oldSize);
  const size_type offset = fromInside ? static_cast<size_type>(s - oldData) : 0;
  Char* dest = store_.extendBy(n, true);
  if (fromInside) {
    // The storage may have moved: read from the same offset of the new one.
    s = data() + offset;
  }
  std::memmove(dest, s, n);
  return *this;
}

template <typename Char>
basic_cvstring<Char>::basic_cvstring(size_type n, Char c) {
  append(n, c);
}

template <typename Char>
basic_cvstring<Char>& basic_cvstring<Char>::append(size_type n, Char c) {
  if (n != 0) {
    std::memset(store_.extendBy(n, true), static_cast<unsigned char>(c), n);
  }
  return *this;
}

template <typename Char>
basic_cvstring<Char>& basic_cvstring<Char>::operator=(const basic_cvstring& other) {
  if (this != &other) {
    basic_cvstring(other).swap(*this);
  }
  return *this;
}

template <typename Char>
basic_cvstring<Char>& basic_cvstring<Char>::operator=(basic_cvstring&& other) noexcept {
  if (this != &other) {
    basic_cvstring taken(std::move(other));
    swap(taken);
  }
  return *this;
}

template <typename Char>
basic_cvstring<Char>& basic_cvstring<Char>::assign(const Char* s, size_type n) {
  basic_cvstring(s, n).swap(*this);
  return *this;
}

template <typename Char>
void basic_cvstring<Char>::resize(size_type n, Char c) {
  const size_type current = size();
  if (n <= current) {
    store_.shrink(current - n);
  } else {
    append(n - current, c);
  }
}

template <typename Char>
const Char& basic_cvstring<Char>::at(size_type i) const {
  if (i >= size()) {
    detail::cvstringThrowOutOfRange();
  }
  return data()[i];
}

template <typename Char>
Char& basic_cvstring<Char>::at(size_type i) {
  if (i >= size()) {
    detail::cvstringThrowOutOfRange();
  }
  return (*this)[i];
}

template <typename Char>
basic_cvstring<Char> basic_cvstring<Char>::substr(size_type pos, size_type n) const {
  if (pos > size()) {
    detail::cvstringThrowOutOfRange();
  }
  return basic_cvstring(data() + pos, std::min(n, size() - pos));
}

using cvstring = basic_cvstring<char>;

}  // namespace corval

template <typename Char>
struct std::hash<corval::basic_cvstring<Char>> {
  std::size_t operator()(const corval::basic_cvstring<Char>& s) const noexcept {
    return std::hash<std::basic_string_view<Char>>()(s);
  }
};
