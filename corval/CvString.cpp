/*
 * Manages the storage behind a cvstring: building, copying, growing, shrinking and freeing its
 * three forms. Reserving dispatches on the current form, and each helper allocates before it
 * touches the object, so a failed allocation leaves the old string intact. Large blocks are shared
 * through the count in front of their characters, and a shared one is replaced by a private copy
 * before its text changes. Each stored capacity is the allocated size less a fixed overhead, which
 * lets the freeing code recompute the block size.
 */
#include "corval/CvString.h"

#include <new>

#include "corval/detail/Malloc.h"
#include "corval/lang/Exception.h"
#include "corval/lang/ThrowHelpers.h"

namespace corval {

namespace detail {

void cvstringThrowNullInitializer() {
  throwLogicError("basic_cvstring: null pointer initializer not valid");
}

void cvstringThrowOutOfRange() { throwOutOfRange("basic_cvstring: index out of range"); }

void cvstringThrowLengthError() { throwLengthError("basic_cvstring: length too large"); }

}  // namespace detail

template <typename Char>
cvstring_core<Char>::cvstring_core(const cvstring_core& other) {
  switch (other.category()) {
    case Category::isSmall:
      std::memcpy(bytes_, other.bytes_, sizeof(bytes_));
      break;
    case Category::isMedium:
      initMedium(other.mlData(), other.mlSize());
      break;
    case Category::isLarge:
      std::memcpy(bytes_, other.bytes_, sizeof(bytes_));
      // The count can't reach zero before this increment, because `other` holds its own reference
      // throughout.
      refCount(mlData()).fetch_add(1);
      break;
  }
}

// The adopted block has no room for a count, so it is tagged medium whatever its length: even a
// 1000-character string is then copied in full instead of shared.
template <typename Char>
cvstring_core<Char>::cvstring_core(Char* data, std::size_t size, std::size_t allocatedSize,
                                   AcquireMallocatedString) noexcept {
  if (size == 0) {
    sizedFree(data, allocatedSize);
    reset();
    return;
  }
  setMlData(data);
  setMlSize(size);
  setCapacity(allocatedSize - 1, Category::isMedium);
}

template <typename Char>
void cvstring_core<Char>::initMedium(const Char* data, std::size_t size) {
  // The extra byte holds the terminator. For 24 characters 25 bytes are requested; if
  // goodMallocSize gave 32, the capacity would be 31, and destroyMediumLarge would free 31 + 1.
  const std::size_t allocated = goodMallocSize(size + 1);
  auto* chars = static_cast<Char*>(checkedMalloc(allocated));
  // With `disableSSO` the size may be 0 and `data` null, which memcpy must not be given.
  if (size != 0) {
    std::memcpy(chars, data, size);
  }
  chars[size] = 0;
  setMlData(chars);
  setMlSize(size);
  setCapacity(allocated - 1, Category::isMedium);
}

template <typename Char>
void cvstring_core<Char>::initLarge(const Char* data, std::size_t size) {
  // This must come before the addition below, which could wrap for a huge size. It also keeps the
  // capacity clear of the two tag bits.
  if (size > kMaxSize) [[unlikely]] {
    detail::cvstringThrowLengthError();
  }
  const std::size_t allocated = goodMallocSize(size + kLargeOverhead);
  void* block = checkedMalloc(allocated);
  ::new (block) std::atomic<std::size_t>(1);
  Char* chars = static_cast<Char*>(block) + kCountSize;
  std::memcpy(chars, data, size);
  chars[size] = 0;
  setMlData(chars);
  setMlSize(size);
  setCapacity(allocated - kLargeOverhead, Category::isLarge);
}

template <typename Char>
void cvstring_core<Char>::destroyMediumLarge() noexcept {
  Char* chars = mlData();
  if (category() == Category::isMedium) {
    sizedFree(chars, mlCapacity() + 1);
  } else if (refCount(chars).fetch_sub(1) == 1) {
    sizedFree(chars - kCountSize, mlCapacity() + kLargeOverhead);
  }
}

template <typename Char>
void cvstring_core<Char>::reserve(std::size_t minCapacity, bool disableSSO) {
  if (minCapacity > kMaxSize) [[unlikely]] {
    detail::cvstringThrowLengthError();
  }
  switch (category()) {
    case Category::isSmall:
      reserveFromInline(minCapacity, disableSSO);
      break;
    case Category::isMedium:
      reserveOwned(minCapacity);
      break;
    case Category::isLarge:
      reserveShared(minCapacity);
      break;
  }
}

template <typename Char>
void cvstring_core<Char>::reserveFromInline(std::size_t minCapacity, bool disableSSO) {
  if (!disableSSO && minCapacity <= kMaxSmallSize) {
    return;
  }
  // The size is read and the characters are copied while the object is still small, since
  // setMlData and setMlSize overwrite the same bytes. Copying size + 1 bytes works even for 23
  // characters, because byte 23 is then zero and serves as the terminator.
  const std::size_t size = this->size();
  if (minCapacity <= kMaxMediumSize) {
    const std::size_t allocated = goodMallocSize(minCapacity + 1);
    auto* chars = static_cast<Char*>(checkedMalloc(allocated));
    std::memcpy(chars, bytes_, size + 1);
    setMlData(chars);
    setMlSize(size);
    setCapacity(allocated - 1, Category::isMedium);
  } else {
    const std::size_t allocated = goodMallocSize(minCapacity + kLargeOverhead);
    void* block = checkedMalloc(allocated);
    ::new (block) std::atomic<std::size_t>(1);
    Char* chars = static_cast<Char*>(block) + kCountSize;
    std::memcpy(chars, bytes_, size + 1);
    setMlData(chars);
    setMlSize(size);
    setCapacity(allocated - kLargeOverhead, Category::isLarge);
  }
}

template <typename Char>
void cvstring_core<Char>::reserveOwned(std::size_t minCapacity) {
  const std::size_t capacity = mlCapacity();
  if (minCapacity <= capacity) {
    return;
  }
  const std::size_t size = mlSize();
  if (minCapacity <= kMaxMediumSize) {
    const std::size_t allocated = goodMallocSize(minCapacity + 1);
    auto* chars = static_cast<Char*>(growBlock(mlData(), size + 1, capacity + 1, allocated));
    setMlData(chars);
    setCapacity(allocated - 1, Category::isMedium);
  } else {
    // A medium block has no space for the count, so the text moves to a new large block. After the
    // swap `large` holds the old block and frees it on leaving the scope.
    cvstring_core large;
    large.reserve(minCapacity);
    std::memcpy(large.mlData(), mlData(), size + 1);
    large.setMlSize(size);
    swap(large);
  }
}

template <typename Char>
void cvstring_core<Char>::reserveShared(std::size_t minCapacity) {
  // A count of 1 can't rise meanwhile, as only an owner can copy the string, so the block may be
  // grown in place or moved.
  if (refCount(mlData()).load() > 1) {
    makePrivate(minCapacity);
    return;
  }
  const std::size_t capacity = mlCapacity();
  if (minCapacity <= capacity) {
    return;
  }
  const std::size_t allocated = goodMallocSize(minCapacity + kLargeOverhead);
  void* block = growBlock(mlData() - kCountSize, mlSize() + kLargeOverhead,
                          capacity + kLargeOverhead, allocated);
  setMlData(static_cast<Char*>(block) + kCountSize);
  setCapacity(allocated - kLargeOverhead, Category::isLarge);
}

template <typename Char>
void cvstring_core<Char>::makePrivate(std::size_t minCapacity) {
  // Taking the maximum lets mutableData pass 0 and keep the present capacity.
  const std::size_t capacity = std::max(minCapacity, mlCapacity());
  const std::size_t size = mlSize();
  const std::size_t allocated = goodMallocSize(capacity + kLargeOverhead);
  void* block = checkedMalloc(allocated);
  ::new (block) std::atomic<std::size_t>(1);
  Char* chars = static_cast<Char*>(block) + kCountSize;
  Char* old = mlData();
  std::memcpy(chars, old, size + 1);
  // Another owner may have let go meanwhile; the last one frees the block.
  if (refCount(old).fetch_sub(1) == 1) {
    // mlCapacity() still describes the old block here, so setCapacity must come after this.
    sizedFree(old - kCountSize, mlCapacity() + kLargeOverhead);
  }
  setMlData(chars);
  setCapacity(allocated - kLargeOverhead, Category::isLarge);
}

template <typename Char>
void cvstring_core<Char>::shrink(std::size_t delta) {
  // A `delta` above size() would wrap around.
  const std::size_t newSize = size() - delta;
  switch (category()) {
    case Category::isSmall:
      setSmallSize(newSize);
      break;
    case Category::isLarge:
      if (isShared()) {
        // The other owners keep the old text.
        cvstring_core(mlData(), newSize).swap(*this);
        break;
      }
      [[fallthrough]];
    // An unshared string keeps its block, capacity and form, even when the new size would fit
    // inline.
    case Category::isMedium:
      setMlSize(newSize);
      mlData()[newSize] = 0;
      break;
  }
}

// Together with the extern template in the header, this makes the members defined here available
// for char; another character type would find no definitions to link to.
template class cvstring_core<char>;

}  // namespace corval
