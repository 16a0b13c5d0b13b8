#pragma once

// IOBufQueue: an IOBuf chain that grows at the back and is consumed at the
// front. Protocol writers append to it, frame parsers split frames off its
// front, codecs collect output in it.
//
// The queue caches the free room of its tail buffer (the writable range), so
// that writers store bytes straight into that room and advance a pointer
// without touching the IOBuf or the length for each write; such bytes are
// "pending" until the next queue operation folds them into the chain. With
// Options::cacheChainLength the queue also keeps its total length, so that
// chainLength() costs nothing.
//
// Outside writers (QueueAppender) own a WritableRangeCacheData of their own
// and attach it to the queue; the queue then reads and refreshes that data
// instead of its local one. Attachment is undone when either side goes.
//
// Threads: a queue, and any appender attached to it, is used by one thread
// at a time.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "corval/Range.h"
#include "corval/io/IOBuf.h"
#include "corval/io/detail/SmallCopy.h"

namespace corval {

class IOBufQueue {
 public:
  // The writable room of the tail buffer; a writer stores at
  // cachedRange.first and advances it. Both null when the tail must not be
  // written. Moving hands the range over and leaves the source detached.
  struct WritableRangeCacheData {
    std::pair<uint8_t*, uint8_t*> cachedRange{nullptr, nullptr};
    bool attached{false};

    WritableRangeCacheData() noexcept = default;
    WritableRangeCacheData(WritableRangeCacheData&& other) noexcept
        : cachedRange(other.cachedRange), attached(other.attached) {
      other.cachedRange = {nullptr, nullptr};
      other.attached = false;
    }
    WritableRangeCacheData& operator=(WritableRangeCacheData&& other) noexcept {
      cachedRange = other.cachedRange;
      attached = other.attached;
      other.cachedRange = {nullptr, nullptr};
      other.attached = false;
      return *this;
    }
    WritableRangeCacheData(const WritableRangeCacheData&) = delete;
    WritableRangeCacheData& operator=(const WritableRangeCacheData&) = delete;
  };

  struct Options {
    bool cacheChainLength{false};
  };
  static Options cacheChainLength() {
    Options options;
    options.cacheChainLength = true;
    return options;
  }

  // Packing copies at most this many bytes per append into the tail's room.
  static constexpr std::size_t kMaxPackCopy = 4096;

  IOBufQueue() noexcept : IOBufQueue(Options()) {}
  explicit IOBufQueue(const Options& options) noexcept;
  // Folds pending bytes in, detaches an outside cache, destroys the chain.
  ~IOBufQueue();
  // Both queues are flushed and detached from outside caches first; the
  // source ends empty.
  IOBufQueue(IOBufQueue&& other) noexcept;
  IOBufQueue& operator=(IOBufQueue&& other) noexcept;
  IOBufQueue(const IOBufQueue&) = delete;
  IOBufQueue& operator=(const IOBufQueue&) = delete;

  const Options& options() const noexcept { return options_; }

  // Bytes queued, pending ones included. Throws std::invalid_argument
  // "IOBufQueue: chain length not cached" without cacheChainLength.
  std::size_t chainLength() const {
    if (!options_.cacheChainLength) {
      throwChainLengthNotCached();
    }
    return chainLength_ + pendingBytes();
  }
  // Bytes queued without the length cache (walks the chain); works always.
  std::size_t computeChainDataLength() const {
    return options_.cacheChainLength
               ? chainLength()
               : (head_ ? head_->computeChainDataLength() : 0) + pendingBytes();
  }
  bool empty() const noexcept {
    return pendingBytes() == 0 && (head_ == nullptr || head_->empty());
  }

  // The head element (pending bytes folded in first), or null.
  const IOBuf* front() const noexcept {
    flushCache();
    return head_.get();
  }

  // (buffer start, headroom) of the head element, or (null, 0).
  std::pair<void*, std::size_t> headroom();
  // The head's data grows n bytes to the front; n <= headroom.
  void markPrepended(std::size_t n);
  // Copies n bytes in front of the head's data; throws std::overflow_error
  // "Not enough room to prepend" without enough headroom.
  void prepend(const void* buf, std::size_t n);

  // Appends an owned chain. With pack, small elements are copied into the
  // tail's free room (at most kMaxPackCopy bytes) instead of being linked.
  // With allowTailReuse, the free room of the last preallocated buffer
  // follows the chain's end.
  void append(std::unique_ptr<IOBuf>&& buf, bool pack = false, bool allowTailReuse = false);
  void append(IOBuf&& buf, bool pack = false, bool allowTailReuse = false);
  // Appends a clone of a chain the caller keeps.
  void appendCopy(const IOBuf& buf, bool pack = false, bool allowTailReuse = false);
  // Moves the whole content of `other` to the end of this queue.
  void appendQueue(IOBufQueue& other, bool pack = false, bool allowTailReuse = false);
  void append(IOBufQueue& other, bool pack = false, bool allowTailReuse = false) {
    appendQueue(other, pack, allowTailReuse);
  }
  void append(IOBufQueue&& other, bool pack = false, bool allowTailReuse = false) {
    appendQueue(other, pack, allowTailReuse);
  }
  // Copies bytes to the end, into the tail's room first, then into new
  // buffers of 2,000 to 8,000 bytes.
  void appendBytes(const void* buf, std::size_t len) {
    WritableRangeCacheData& cache = *cachePtr_;
    uint8_t* dst = cache.cachedRange.first;
    if (len <= static_cast<std::size_t>(cache.cachedRange.second - dst)) {
      // Advance first: the copy's stores then do not delay the next append.
      cache.cachedRange.first = dst + len;
      detail::copySmall(dst, static_cast<const uint8_t*>(buf), len);
      return;
    }
    appendBytesSlow(buf, len);
  }
  void append(const void* buf, std::size_t len) { appendBytes(buf, len); }
  void append(StringPiece text) { appendBytes(text.data(), text.size()); }
  // Appends unmanaged elements over outside bytes (at most blockSize each);
  // the bytes must outlive their use through the queue.
  void wrapBuffer(const void* buf, std::size_t len, std::size_t blockSize = (1U << 31));

  // Writable room at the tail of at least `min` bytes, capped at `max`; when
  // the tail lacks it, a new buffer of max(min, newAllocationSize) is added.
  // Commit what was written with postallocate().
  std::pair<void*, std::size_t> preallocate(
      std::size_t min, std::size_t newAllocationSize,
      std::size_t max = std::numeric_limits<std::size_t>::max()) {
    WritableRangeCacheData& cache = *cachePtr_;
    std::size_t room = static_cast<std::size_t>(cache.cachedRange.second - cache.cachedRange.first);
    if (room >= min) {
      return {cache.cachedRange.first, room < max ? room : max};
    }
    return preallocateSlow(min, newAllocationSize, max);
  }
  // Commits n bytes written into the room preallocate() gave.
  void postallocate(std::size_t n) noexcept {
    assert(n <=
           static_cast<std::size_t>(cachePtr_->cachedRange.second - cachePtr_->cachedRange.first));
    cachePtr_->cachedRange.first += n;
  }
  // preallocate(n, n) and postallocate(n) at once: n bytes to fill.
  void* allocate(std::size_t n) {
    void* p = preallocate(n, n).first;
    postallocate(n);
    return p;
  }
  // The cached writable room (null, 0 when none), without allocating.
  void* writableTail() const noexcept { return cachePtr_->cachedRange.first; }
  std::size_t tailroom() const noexcept {
    return static_cast<std::size_t>(cachePtr_->cachedRange.second - cachePtr_->cachedRange.first);
  }

  // Removes the first n bytes as a new chain. Fewer present: throws
  // std::underflow_error "Attempt to remove more bytes than are present in
  // IOBufQueue" with throwOnUnderflow (what was present is dropped), else
  // returns what there was. split(0) returns an empty element.
  std::unique_ptr<IOBuf> split(std::size_t n, bool throwOnUnderflow = true);
  std::unique_ptr<IOBuf> splitAtMost(std::size_t n) { return split(n, false); }

  // Drop n bytes at the front / back; fewer present throws
  // std::underflow_error "Attempt to trim more bytes than are present in
  // IOBufQueue" after dropping everything.
  void trimStart(std::size_t n);
  void trimEnd(std::size_t n);
  // Drop up to n bytes; return how many were dropped.
  std::size_t trimStartAtMost(std::size_t n);
  std::size_t trimEndAtMost(std::size_t n);

  // Removes and returns the head element alone (null when empty).
  std::unique_ptr<IOBuf> pop_front();
  // Gives up the whole chain (null when empty); the queue ends empty.
  std::unique_ptr<IOBuf> move();

  // Empties the queue.
  void clear();
  // Empties the queue but keeps its largest unshared buffer for reuse.
  void clearAndTryReuseLargestBuffer();

  // Appends every byte, pending ones included, to `out`; the queue is kept.
  void appendToString(std::string& out) const;
  // Makes the first maxLength bytes contiguous in the head element; throws
  // std::overflow_error when fewer are queued.
  void gather(std::size_t maxLength);

  // ---- For outside writers (QueueAppender). ----

  // Makes `dest` the cache in force, moving the current cache data into it.
  void updateCacheRef(WritableRangeCacheData& dest) noexcept {
    if (cachePtr_ != &dest) {
      dest = std::move(*cachePtr_);
      cachePtr_ = &dest;
      dest.attached = true;
    }
  }
  // Hands `dest`'s range back to the queue's own cache when `dest` is in
  // force, and leaves `dest` detached.
  void releaseCacheRef(WritableRangeCacheData& dest) noexcept {
    if (cachePtr_ == &dest) {
      localCache_ = std::move(dest);
      localCache_.attached = true;
      cachePtr_ = &localCache_;
    }
    dest.cachedRange = {nullptr, nullptr};
    dest.attached = false;
  }

 private:
  std::size_t pendingBytes() const noexcept {
    return static_cast<std::size_t>(cachePtr_->cachedRange.first - tailStart_);
  }
  // Folds pending bytes into the tail element and the cached length.
  void flushCache() const noexcept {
    uint8_t* begin = cachePtr_->cachedRange.first;
    if (tailStart_ != begin) {
      std::size_t n = static_cast<std::size_t>(begin - tailStart_);
      head_->prev()->append(n);
      chainLength_ += n;
      tailStart_ = begin;
    }
  }
  // Points the cache at the new tail's free room (nothing when shared).
  void updateWritableTailCache() noexcept;
  void detachOutsideCache() noexcept;
  void appendToChain(std::unique_ptr<IOBuf>&& src, bool pack);
  void tryReuseTail();
  void appendBytesSlow(const void* buf, std::size_t len);
  std::pair<void*, std::size_t> preallocateSlow(std::size_t min, std::size_t newAllocationSize,
                                                std::size_t max);
  [[noreturn]] static void throwChainLengthNotCached();

  // Fields in this order.
  Options options_;
  mutable std::size_t chainLength_{0};
  std::unique_ptr<IOBuf> head_;
  mutable uint8_t* tailStart_{nullptr};
  WritableRangeCacheData* cachePtr_{&localCache_};
  WritableRangeCacheData localCache_;
  IOBuf* reusableTail_{nullptr};
};

}  // namespace corval
