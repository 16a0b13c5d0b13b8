#pragma once

// Cursors and appenders over IOBuf chains.
//
// Cursor: a read position in a chain. Reads of fixed-size values, skips,
// copies and clones take the contiguous room of the current element when it
// suffices (inline, a compare and a copy) and cross element boundaries only
// on their slow path. A cursor may be bounded to a length shorter than the
// chain. Reads, skips and retreats that cannot be completed throw
// std::out_of_range "underflow"; the AtMost forms do as much as they can and
// return how much that was.
//
// RWCursor: a cursor that also overwrites bytes in place. With
// CursorAccess::UNSHARE it gives a shared element a private buffer before
// writing into it; with PRIVATE the caller guarantees the chain is not
// shared.
//
// QueueAppender: writes at the end of an IOBufQueue through a writable-range
// cache of its own, attached to the queue (see IOBufQueue.h). A write that
// fits the cached room is a compare, a store and a pointer increment; the
// slow path asks the queue for room of at least the needed size and grows it
// by the appender's growth size.
//
// None of these own the chain or queue they point at, which must outlive
// them. Each is used by one thread at a time.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>

#include "corval/Range.h"
#include "corval/io/IOBuf.h"
#include "corval/io/IOBufQueue.h"
#include "corval/io/detail/SmallCopy.h"
#include "corval/lang/ThrowHelpers.h"

namespace corval {
namespace io {

namespace detail {

// Reverses the byte order of an arithmetic value (big-endian host order on
// this little-endian platform).
template <class T>
inline T swapBytes(T value) noexcept {
  static_assert(std::is_arithmetic_v<T>, "byte order applies to arithmetic types");
  if constexpr (sizeof(T) == 1) {
    return value;
  } else {
    using U =
        std::conditional_t<sizeof(T) == 2, uint16_t,
                           std::conditional_t<sizeof(T) == 4, uint32_t,
                                              std::conditional_t<sizeof(T) == 8, uint64_t, void>>>;
    U raw;
    std::memcpy(&raw, &value, sizeof(T));
    if constexpr (sizeof(T) == 2) {
      raw = __builtin_bswap16(raw);
    } else if constexpr (sizeof(T) == 4) {
      raw = __builtin_bswap32(raw);
    } else {
      raw = __builtin_bswap64(raw);
    }
    std::memcpy(&value, &raw, sizeof(T));
    return value;
  }
}

[[noreturn]] void throwUnderflow();
[[noreturn]] void throwOverflow();

// Shared read side of Cursor and RWCursor. BufType is `const IOBuf` or
// `IOBuf`.
template <class BufType>
class CursorBase {
 public:
  static constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

  CursorBase() noexcept = default;

  // At the start of the chain headed by `buf` (may be null: an empty input).
  explicit CursorBase(BufType* buf) noexcept : crtBuf_(buf), buffer_(buf) {
    if (crtBuf_ != nullptr) {
      crtBegin_ = crtPos_ = crtBuf_->data();
      crtEnd_ = crtBuf_->tail();
    }
  }

  // At the start of the chain, reading at most `len` bytes.
  CursorBase(BufType* buf, std::size_t len) noexcept : crtBuf_(buf), buffer_(buf) {
    if (crtBuf_ != nullptr) {
      crtBegin_ = crtPos_ = crtBuf_->data();
      std::size_t here = crtBuf_->length() < len ? crtBuf_->length() : len;
      crtEnd_ = crtPos_ + here;
      remainingLen_ = len - here;
    } else {
      remainingLen_ = 0;
    }
  }

  // At the other cursor's position, reading at most `len` more bytes (and no
  // more than the other cursor's own bound).
  template <class OtherBuf>
  CursorBase(const CursorBase<OtherBuf>& other, std::size_t len) noexcept
      : crtBuf_(other.crtBuf_),
        buffer_(other.buffer_),
        crtBegin_(other.crtBegin_),
        crtEnd_(other.crtEnd_),
        crtPos_(other.crtPos_),
        absolutePos_(other.absolutePos_) {
    std::size_t here = static_cast<std::size_t>(crtEnd_ - crtPos_);
    if (len <= here) {
      crtEnd_ = crtPos_ + len;
      remainingLen_ = 0;
    } else {
      std::size_t rest = len - here;
      remainingLen_ = rest < other.remainingLen_ ? rest : other.remainingLen_;
    }
  }

  // Converts between cursor kinds (e.g. RWCursor to Cursor).
  template <class OtherBuf, std::enable_if_t<!std::is_same_v<OtherBuf, BufType> &&
                                                 std::is_convertible_v<OtherBuf*, BufType*>,
                                             int> = 0>
  explicit CursorBase(const CursorBase<OtherBuf>& other) noexcept
      : crtBuf_(other.crtBuf_),
        buffer_(other.buffer_),
        crtBegin_(other.crtBegin_),
        crtEnd_(other.crtEnd_),
        crtPos_(other.crtPos_),
        absolutePos_(other.absolutePos_),
        remainingLen_(other.remainingLen_) {}

  // Restarts at the head of another chain, unbounded.
  void reset(BufType* buf) noexcept { *this = CursorBase(buf); }

  // Position in the current element and its remaining bytes.
  const uint8_t* data() const noexcept { return crtPos_; }
  std::size_t length() const noexcept { return static_cast<std::size_t>(crtEnd_ - crtPos_); }

  // The remaining bytes of the current element; first moves past exhausted
  // elements, so the range is empty only at the end of the input.
  ByteRange peekBytes() {
    if (crtPos_ == crtEnd_) {
      advanceBufferIfEmpty();
    }
    return ByteRange(crtPos_, length());
  }
  std::pair<const uint8_t*, std::size_t> peek() {
    ByteRange range = peekBytes();
    return {range.data(), range.size()};
  }

  // The element the cursor is in, and the chain's head.
  BufType* currentBuffer() const noexcept { return crtBuf_; }
  BufType* head() const noexcept { return buffer_; }

  bool isBounded() const noexcept { return remainingLen_ != kUnbounded; }
  // Bytes the length bound still allows from the position, whether or not
  // the chain holds that many; kUnbounded without a bound.
  std::size_t remainingBound() const noexcept {
    return isBounded() ? length() + remainingLen_ : kUnbounded;
  }

  // Bytes consumed from the head of the chain.
  std::size_t getCurrentPosition() const noexcept {
    return absolutePos_ + static_cast<std::size_t>(crtPos_ - crtBegin_);
  }

  // Bytes from the position to the end of the input (bounded).
  std::size_t totalLength() const noexcept {
    std::size_t here = length();
    if (crtBuf_ == nullptr || remainingLen_ == 0) {
      return here;
    }
    return here + followingLength(remainingLen_);
  }

  // Whether `amount` bytes remain, walking no further than needed.
  bool canAdvance(std::size_t amount) const noexcept {
    std::size_t here = length();
    if (amount <= here) {
      return true;
    }
    if (crtBuf_ == nullptr || remainingLen_ < amount - here) {
      return false;
    }
    return followingLength(amount - here) >= amount - here;
  }

  // True when no byte is left.
  bool isAtEnd() const noexcept { return crtPos_ == crtEnd_ && !canAdvance(1); }

  // ---- Reads (memory order, big-endian, little-endian). ----

  template <class T>
  T read() {
    static_assert(std::is_trivially_copyable_v<T>, "read() copies bytes");
    if (__builtin_expect(length() >= sizeof(T), 1)) {
      T value;
      std::memcpy(&value, crtPos_, sizeof(T));
      crtPos_ += sizeof(T);
      return value;
    }
    return readSlow<T>();
  }
  template <class T>
  T readBE() {
    return swapBytes(read<T>());
  }
  template <class T>
  T readLE() {
    return read<T>();
  }
  // Reads a value when enough bytes remain; false (nothing consumed) else.
  template <class T>
  bool tryRead(T& value) {
    if (__builtin_expect(length() >= sizeof(T), 1)) {
      std::memcpy(&value, crtPos_, sizeof(T));
      crtPos_ += sizeof(T);
      return true;
    }
    if (!canAdvance(sizeof(T))) {
      return false;
    }
    pullAtMostSlow(&value, sizeof(T));
    return true;
  }
  template <class T>
  bool tryReadBE(T& value) {
    if (!tryRead(value)) {
      return false;
    }
    value = swapBytes(value);
    return true;
  }

  // 2, 4 or 8 bytes in memory order (the caller converts byte order).
  uint16_t readRaw16() { return read<uint16_t>(); }
  uint32_t readRaw32() { return read<uint32_t>(); }
  uint64_t readRaw64() { return read<uint64_t>(); }

  // The next `len` bytes as a string.
  std::string readFixedString(std::size_t len) {
    if (__builtin_expect(len <= length(), 1)) {
      std::string str(reinterpret_cast<const char*>(crtPos_), len);
      crtPos_ += len;
      return str;
    }
    return readFixedStringSlow(len);
  }

  // ---- Moving. ----

  void skip(std::size_t len) {
    if (__builtin_expect(len <= length(), 1)) {
      crtPos_ += len;
      return;
    }
    if (skipAtMostSlow(len) != len) {
      throwUnderflow();
    }
  }
  std::size_t skipAtMost(std::size_t len) {
    if (__builtin_expect(len <= length(), 1)) {
      crtPos_ += len;
      return len;
    }
    return skipAtMostSlow(len);
  }
  // Skips `len` bytes when that many remain; false (nothing moved) else.
  bool trySkip(std::size_t len) {
    if (__builtin_expect(len <= length(), 1)) {
      crtPos_ += len;
      return true;
    }
    if (!canAdvance(len)) {
      return false;
    }
    skipAtMostSlow(len);
    return true;
  }

  void retreat(std::size_t len) {
    if (__builtin_expect(len <= static_cast<std::size_t>(crtPos_ - crtBegin_), 1)) {
      crtPos_ -= len;
      return;
    }
    if (retreatAtMostSlow(len) != len) {
      throwUnderflow();
    }
  }
  std::size_t retreatAtMost(std::size_t len) {
    if (__builtin_expect(len <= static_cast<std::size_t>(crtPos_ - crtBegin_), 1)) {
      crtPos_ -= len;
      return len;
    }
    return retreatAtMostSlow(len);
  }

  // Moves to the end of the input.
  void advanceToEnd() noexcept { skipAtMostSlow(kUnbounded); }

  // ---- Copies out. ----

  void pull(void* buf, std::size_t len) {
    if (__builtin_expect(len <= length(), 1)) {
      if (len != 0) {
        std::memcpy(buf, crtPos_, len);
        crtPos_ += len;
      }
      return;
    }
    if (pullAtMostSlow(buf, len) != len) {
      throwUnderflow();
    }
  }
  std::size_t pullAtMost(void* buf, std::size_t len) {
    if (__builtin_expect(len <= length(), 1)) {
      if (len != 0) {
        std::memcpy(buf, crtPos_, len);
        crtPos_ += len;
      }
      return len;
    }
    return pullAtMostSlow(buf, len);
  }

  // Takes up to `len` bytes without copying them: `target` becomes a chain of
  // clones that share the buffers, trimmed to the bytes taken. Advances past
  // them and returns their number (smaller only when the input ends).
  std::size_t cloneAtMost(IOBuf& target, std::size_t len);
  std::size_t cloneAtMost(std::unique_ptr<IOBuf>& target, std::size_t len) {
    if (!target) {
      target = std::make_unique<IOBuf>();
    }
    return cloneAtMost(*target, len);
  }
  std::size_t clone(IOBuf& target, std::size_t len) { return cloneAtMost(target, len); }
  std::size_t clone(std::unique_ptr<IOBuf>& target, std::size_t len) {
    return cloneAtMost(target, len);
  }

  // Same input, same position.
  template <class OtherBuf>
  bool operator==(const CursorBase<OtherBuf>& other) const noexcept {
    return buffer_ == other.buffer_ && getCurrentPosition() == other.getCurrentPosition();
  }

 protected:
  template <class>
  friend class CursorBase;

  // Enters the next element with data left under the bound; false (cursor
  // unchanged) at the end of the input.
  bool tryAdvanceBuffer() noexcept {
    if (crtBuf_ == nullptr || remainingLen_ == 0) {
      return false;
    }
    BufType* next = crtBuf_->next();
    if (next == buffer_) {
      return false;
    }
    absolutePos_ += static_cast<std::size_t>(crtEnd_ - crtBegin_);
    crtBuf_ = next;
    crtBegin_ = crtPos_ = next->data();
    std::size_t len = next->length();
    if (remainingLen_ != kUnbounded) {
      if (len > remainingLen_) {
        len = remainingLen_;
      }
      remainingLen_ -= len;
    }
    crtEnd_ = crtBegin_ + len;
    return true;
  }

  // Enters the previous element, positioned at its end; false at the head.
  bool tryRetreatBuffer() noexcept {
    if (crtBuf_ == nullptr || crtBuf_ == buffer_) {
      return false;
    }
    if (remainingLen_ != kUnbounded) {
      remainingLen_ += static_cast<std::size_t>(crtEnd_ - crtBegin_);
    }
    crtBuf_ = crtBuf_->prev();
    crtBegin_ = crtBuf_->data();
    crtEnd_ = crtPos_ = crtBuf_->tail();
    absolutePos_ -= crtBuf_->length();
    return true;
  }

  // Moves past exhausted elements while input remains.
  void advanceBufferIfEmpty() noexcept {
    while (crtPos_ == crtEnd_) {
      if (!tryAdvanceBuffer()) {
        return;
      }
    }
  }

  // Sum of the lengths after the current element, stopping once `limit` is
  // reached (so the walk is short when the answer is known).
  std::size_t followingLength(std::size_t limit) const noexcept {
    std::size_t sum = 0;
    for (const IOBuf* b = crtBuf_->next(); b != buffer_ && sum < limit; b = b->next()) {
      sum += b->length();
    }
    return sum < limit ? sum : limit;
  }

  template <class T>
  [[gnu::noinline]] T readSlow() {
    T value;
    if (pullAtMostSlow(&value, sizeof(T)) != sizeof(T)) {
      throwUnderflow();
    }
    return value;
  }

  [[gnu::noinline]] std::size_t pullAtMostSlow(void* buf, std::size_t len) {
    uint8_t* out = static_cast<uint8_t*>(buf);
    std::size_t copied = 0;
    for (;;) {
      std::size_t avail = length();
      std::size_t n = len - copied < avail ? len - copied : avail;
      if (n != 0) {
        std::memcpy(out + copied, crtPos_, n);
        crtPos_ += n;
        copied += n;
      }
      if (copied == len || !tryAdvanceBuffer()) {
        return copied;
      }
    }
  }

  [[gnu::noinline]] std::size_t skipAtMostSlow(std::size_t len) noexcept {
    std::size_t skipped = 0;
    for (;;) {
      std::size_t avail = length();
      std::size_t n = len - skipped < avail ? len - skipped : avail;
      crtPos_ += n;
      skipped += n;
      if (skipped == len || !tryAdvanceBuffer()) {
        return skipped;
      }
    }
  }

  [[gnu::noinline]] std::size_t retreatAtMostSlow(std::size_t len) noexcept {
    std::size_t moved = 0;
    for (;;) {
      std::size_t avail = static_cast<std::size_t>(crtPos_ - crtBegin_);
      std::size_t n = len - moved < avail ? len - moved : avail;
      crtPos_ -= n;
      moved += n;
      if (moved == len || !tryRetreatBuffer()) {
        return moved;
      }
    }
  }

  [[gnu::noinline]] std::string readFixedStringSlow(std::size_t len) {
    std::string str;
    std::size_t left = len;
    for (;;) {
      std::size_t avail = length();
      std::size_t n = left < avail ? left : avail;
      str.append(reinterpret_cast<const char*>(crtPos_), n);
      crtPos_ += n;
      left -= n;
      if (left == 0) {
        return str;
      }
      if (!tryAdvanceBuffer()) {
        throwUnderflow();
      }
    }
  }

  BufType* crtBuf_{nullptr};
  BufType* buffer_{nullptr};
  const uint8_t* crtBegin_{nullptr};
  const uint8_t* crtEnd_{nullptr};
  const uint8_t* crtPos_{nullptr};
  // Bytes of the elements before crtBuf_.
  std::size_t absolutePos_{0};
  // Bytes the bound allows after crtEnd_; kUnbounded without a bound.
  std::size_t remainingLen_{kUnbounded};
};

template <class BufType>
std::size_t CursorBase<BufType>::cloneAtMost(IOBuf& target, std::size_t len) {
  if (crtBuf_ == nullptr) {
    target = IOBuf();
    return 0;
  }
  if (len != 0) {
    advanceBufferIfEmpty();
  }
  std::size_t taken = 0;
  bool first = true;
  for (;;) {
    std::size_t avail = length();
    std::size_t n = len - taken < avail ? len - taken : avail;
    if (first || n != 0) {
      std::size_t offset = static_cast<std::size_t>(crtPos_ - crtBuf_->data());
      if (first) {
        crtBuf_->cloneOneInto(target);
        target.trimStart(offset);
        target.trimEnd(target.length() - n);
      } else {
        std::unique_ptr<IOBuf> piece = crtBuf_->cloneOne();
        piece->trimStart(offset);
        piece->trimEnd(piece->length() - n);
        target.prependChain(std::move(piece));
      }
      first = false;
    }
    crtPos_ += n;
    taken += n;
    if (taken == len || !tryAdvanceBuffer()) {
      return taken;
    }
  }
}

}  // namespace detail

// Read position in an IOBuf chain.
class Cursor : public detail::CursorBase<const IOBuf> {
 public:
  using CursorBase::CursorBase;
  Cursor() noexcept = default;
};

enum class CursorAccess { PRIVATE, UNSHARE };

// Read and overwrite position in an IOBuf chain.
template <CursorAccess access>
class RWCursor : public detail::CursorBase<IOBuf> {
 public:
  using CursorBase::CursorBase;
  RWCursor() noexcept = default;

  // The current position, writable.
  uint8_t* writableData() {
    maybeUnshare();
    return const_cast<uint8_t*>(crtPos_);
  }

  // Overwrites the next bytes with `value` and moves past them; throws
  // std::out_of_range "overflow" when the chain ends first.
  template <class T>
  void write(T value) {
    static_assert(std::is_trivially_copyable_v<T>, "write() copies bytes");
    maybeUnshare();
    if (__builtin_expect(length() >= sizeof(T), 1)) {
      std::memcpy(const_cast<uint8_t*>(crtPos_), &value, sizeof(T));
      crtPos_ += sizeof(T);
      return;
    }
    push(reinterpret_cast<const uint8_t*>(&value), sizeof(T));
  }
  template <class T>
  void writeBE(T value) {
    write(detail::swapBytes(value));
  }
  template <class T>
  void writeLE(T value) {
    write(value);
  }

  // Overwrites up to `len` bytes, crossing elements; returns the number
  // written (smaller only at the end of the chain).
  std::size_t pushAtMost(const uint8_t* buf, std::size_t len) {
    std::size_t copied = 0;
    for (;;) {
      maybeUnshare();
      std::size_t avail = length();
      std::size_t n = len - copied < avail ? len - copied : avail;
      if (n != 0) {
        std::memcpy(const_cast<uint8_t*>(crtPos_), buf + copied, n);
        crtPos_ += n;
        copied += n;
      }
      if (copied == len || !tryAdvanceBuffer()) {
        return copied;
      }
    }
  }
  void push(const uint8_t* buf, std::size_t len) {
    if (pushAtMost(buf, len) != len) {
      detail::throwOverflow();
    }
  }
  void push(ByteRange range) { push(range.data(), range.size()); }

 private:
  void maybeUnshare() {
    if constexpr (access == CursorAccess::UNSHARE) {
      if (crtBuf_ != nullptr && crtBuf_->isSharedOne()) {
        std::size_t pos = static_cast<std::size_t>(crtPos_ - crtBegin_);
        std::size_t end = static_cast<std::size_t>(crtEnd_ - crtBegin_);
        crtBuf_->unshareOne();
        crtBegin_ = crtBuf_->data();
        crtPos_ = crtBegin_ + pos;
        crtEnd_ = crtBegin_ + end;
      }
    }
  }
};

using RWPrivateCursor = RWCursor<CursorAccess::PRIVATE>;
using RWUnshareCursor = RWCursor<CursorAccess::UNSHARE>;

// Writes at the end of an IOBufQueue.
class QueueAppender {
 public:
  QueueAppender() noexcept = default;
  // `queue` must outlive the appender's writes; `growth` is the size of the
  // buffers added when the tail runs out of room.
  QueueAppender(IOBufQueue* queue, std::size_t growth) noexcept : queue_(queue), growth_(growth) {}
  QueueAppender(QueueAppender&& other) noexcept { moveFrom(other); }
  QueueAppender& operator=(QueueAppender&& other) noexcept {
    if (this != &other) {
      detach();
      moveFrom(other);
    }
    return *this;
  }
  QueueAppender(const QueueAppender&) = delete;
  QueueAppender& operator=(const QueueAppender&) = delete;
  ~QueueAppender() { detach(); }

  // Points the appender at another queue (or the same one anew).
  void reset(IOBufQueue* queue, std::size_t growth) noexcept {
    detach();
    queue_ = queue;
    growth_ = growth;
  }

  IOBufQueue* queue() const noexcept { return queue_; }
  std::size_t growth() const noexcept { return growth_; }

  // The cached writable room: write at writableData(), then append(n).
  uint8_t* writableData() noexcept { return cache_.cachedRange.first; }
  std::size_t length() const noexcept {
    return static_cast<std::size_t>(cache_.cachedRange.second - cache_.cachedRange.first);
  }
  // Commits n bytes written at writableData(); n <= length().
  void append(std::size_t n) noexcept {
    assert(n <= length());
    cache_.cachedRange.first += n;
  }
  // Makes at least n contiguous writable bytes available.
  void ensure(std::size_t n) {
    if (__builtin_expect(length() < n, 0)) {
      ensureSlow(n);
    }
  }

  // Stores a value in memory order; the value's bytes stay contiguous.
  template <class T>
  void write(T value) {
    static_assert(std::is_trivially_copyable_v<T>, "write() copies bytes");
    if (__builtin_expect(length() >= sizeof(T), 1)) {
      std::memcpy(cache_.cachedRange.first, &value, sizeof(T));
      cache_.cachedRange.first += sizeof(T);
      return;
    }
    writeSlow(value);
  }
  template <class T>
  void writeBE(T value) {
    write(detail::swapBytes(value));
  }
  template <class T>
  void writeLE(T value) {
    write(value);
  }

  // write()'s out-of-line half by width, for a caller that already found
  // the cached room too short: takes more room, then stores the value.
  // Multi-byte values come in the byte order they go out in.
  void appendByteSlow(uint8_t value) { writeSlow(value); }
  void appendU16Slow(uint16_t value) { writeSlow(value); }
  void writeBE32Slow(uint32_t value) { writeSlow(value); }
  void appendU64Slow(uint64_t value) { writeSlow(value); }

  // Copies all `len` bytes, filling the tail first and then buffers of the
  // growth size (a range may be split across elements); returns len.
  std::size_t pushAtMost(const uint8_t* buf, std::size_t len) {
    std::size_t room = length();
    if (__builtin_expect(len <= room, 1)) {
      corval::detail::copySmall(cache_.cachedRange.first, buf, len);
      cache_.cachedRange.first += len;
      return len;
    }
    return pushSlow(buf, len);
  }
  std::size_t pushAtMost(ByteRange range) { return pushAtMost(range.data(), range.size()); }
  void push(const uint8_t* buf, std::size_t len) { pushAtMost(buf, len); }
  void push(ByteRange range) { pushAtMost(range.data(), range.size()); }
  void push(StringPiece text) {
    pushAtMost(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }

  // Appends a chain without copying (small elements are packed into the
  // tail's room).
  void insert(std::unique_ptr<IOBuf> buf);
  // Appends clones sharing the chain's buffers.
  void insert(const IOBuf& buf);

 private:
  void detach() noexcept {
    if (cache_.attached) {
      queue_->releaseCacheRef(cache_);
    }
  }
  void moveFrom(QueueAppender& other) noexcept {
    queue_ = other.queue_;
    growth_ = other.growth_;
    if (other.cache_.attached) {
      queue_->updateCacheRef(cache_);
    }
  }
  void ensureSlow(std::size_t n);
  std::size_t pushSlow(const uint8_t* buf, std::size_t len);
  template <class T>
  [[gnu::noinline]] void writeSlow(T value) {
    ensureSlow(sizeof(T));
    std::memcpy(cache_.cachedRange.first, &value, sizeof(T));
    cache_.cachedRange.first += sizeof(T);
  }

  IOBufQueue* queue_{nullptr};
  std::size_t growth_{0};
  IOBufQueue::WritableRangeCacheData cache_;
};

}  // namespace io
}  // namespace corval
