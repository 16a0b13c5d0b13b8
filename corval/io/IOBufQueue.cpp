/*
 * Keeps a byte sequence in one IOBuf chain owned by head_ and caches the free room behind its last
 * element, so that small writes need not touch the chain. The cached range lives behind cachePtr_,
 * in localCache_ or in a cache held outside the queue. Operations that change the chain call
 * flushCache() first and then rebuild the range with updateWritableTailCache(), usually from a
 * scope guard so that it also happens when an exception leaves. reusableTail_ remembers a
 * preallocated tail whose room tryReuseTail() can carry behind newly linked elements. chainLength_
 * is a usable total only while options_.cacheChainLength is set.
 */
#include "corval/io/IOBufQueue.h"

#include <algorithm>
#include <stdexcept>

#include "corval/ScopeGuard.h"

namespace corval {

namespace {

// Byte appends add buffers of this size range.
constexpr std::size_t kMinAllocSize = 2000;
constexpr std::size_t kMaxAllocSize = 8000;

// The first piece becomes the head. Later ones go in before the head, which in a circular chain is
// the end, so the pieces keep their order.
void appendToResult(std::unique_ptr<IOBuf>& result, std::unique_ptr<IOBuf>&& piece) {
  if (result) {
    result->prependChain(std::move(piece));
  } else {
    result = std::move(piece);
  }
}

// Frees the queue's clone that keeps a reused tail buffer alive.
void releaseReusedTail(void* /*buf*/, void* userData) { delete static_cast<IOBuf*>(userData); }

}  // namespace

IOBufQueue::IOBufQueue(const Options& options) noexcept : options_(options) {
  localCache_.attached = true;
}

// An outside cache may outlive the queue, so it is detached here and keeps no range into buffers
// that are about to be freed.
IOBufQueue::~IOBufQueue() {
  flushCache();
  detachOutsideCache();
}

// Both queues end up on their local caches. The elements stay where they are on the heap, so the
// tail pointers and the cached range copied from the source remain valid here; the source's copies
// are nulled so that it cannot write into a chain it no longer owns.
IOBufQueue::IOBufQueue(IOBufQueue&& other) noexcept : options_(other.options_) {
  localCache_.attached = true;
  other.flushCache();
  other.detachOutsideCache();
  chainLength_ = other.chainLength_;
  head_ = std::move(other.head_);
  reusableTail_ = other.reusableTail_;
  tailStart_ = other.tailStart_;
  localCache_.cachedRange = other.localCache_.cachedRange;

  other.chainLength_ = 0;
  other.reusableTail_ = nullptr;
  other.tailStart_ = nullptr;
  other.localCache_.cachedRange = {nullptr, nullptr};
}

IOBufQueue& IOBufQueue::operator=(IOBufQueue&& other) noexcept {
  if (this == &other) {
    return *this;
  }
  // This queue's outside cache must go before head_ is replaced, because that assignment destroys
  // the old chain its range points into.
  flushCache();
  detachOutsideCache();
  other.flushCache();
  other.detachOutsideCache();

  options_ = other.options_;
  chainLength_ = other.chainLength_;
  head_ = std::move(other.head_);
  reusableTail_ = other.reusableTail_;
  tailStart_ = other.tailStart_;
  localCache_.cachedRange = other.localCache_.cachedRange;
  localCache_.attached = true;

  other.chainLength_ = 0;
  other.reusableTail_ = nullptr;
  other.tailStart_ = nullptr;
  other.localCache_.cachedRange = {nullptr, nullptr};
  return *this;
}

void IOBufQueue::throwChainLengthNotCached() {
  throw std::invalid_argument("IOBufQueue: chain length not cached");
}

// Brings the cached range home and marks the outside cache unattached. The range is copied before
// the outside one is cleared, otherwise the current write position would be lost. Does nothing
// when the local cache is already in use.
void IOBufQueue::detachOutsideCache() noexcept {
  if (cachePtr_ != &localCache_) {
    localCache_.cachedRange = cachePtr_->cachedRange;
    localCache_.attached = true;
    cachePtr_->cachedRange = {nullptr, nullptr};
    cachePtr_->attached = false;
    cachePtr_ = &localCache_;
  }
}

// Recomputes the write position from the chain as it is now, so it must run after the last change
// to head_ or to the tail element. An empty queue or a shared tail gives a null range, which sends
// the next write to a fresh buffer.
void IOBufQueue::updateWritableTailCache() noexcept {
  if (!head_) {
    reusableTail_ = nullptr;
    tailStart_ = nullptr;
    cachePtr_->cachedRange = {nullptr, nullptr};
    return;
  }
  IOBuf* tail = head_->prev();
  // Only the current tail may stay reusable. The pointer is just compared here, not followed, so
  // it does no harm if that element has already left the chain.
  if (tail != reusableTail_) {
    reusableTail_ = nullptr;
  }
  if (!tail->isSharedOne()) {
    tailStart_ = tail->writableTail();
    cachePtr_->cachedRange = {tailStart_, tailStart_ + tail->tailroom()};
  } else {
    // Never write into a buffer somebody else can see.
    tailStart_ = nullptr;
    cachePtr_->cachedRange = {nullptr, nullptr};
  }
}

// Gives the free region in front of the first element's data, or null and 0 for an empty queue.
// markPrepended(n) claims the end of that region: with 32 free bytes and n = 8, the bytes belong
// at offsets 24 to 31.
std::pair<void*, std::size_t> IOBufQueue::headroom() {
  flushCache();
  if (!head_) {
    return {nullptr, 0};
  }
  return {head_->writableBuffer(), head_->headroom()};
}

void IOBufQueue::markPrepended(std::size_t n) {
  if (n == 0) {
    return;
  }
  auto refresh = makeGuard([this] { updateWritableTailCache(); });
  flushCache();
  assert(head_ && n <= head_->headroom());
  head_->prepend(n);
  chainLength_ += n;
}

void IOBufQueue::prepend(const void* buf, std::size_t n) {
  auto refresh = makeGuard([this] { updateWritableTailCache(); });
  flushCache();
  // Checked before anything is written, so a failed prepend leaves the bytes unchanged. An empty
  // queue throws even when n is 0, since there is no element to extend.
  if (!head_ || head_->headroom() < n) {
    throw std::overflow_error("Not enough room to prepend");
  }
  if (n != 0) {
    std::memcpy(head_->writableData() - n, buf, n);
  }
  head_->prepend(n);
  chainLength_ += n;
}

// Links or copies src behind the tail without touching chainLength_ or the cached range; the
// caller flushes first, counts the bytes and refreshes afterwards.
void IOBufQueue::appendToChain(std::unique_ptr<IOBuf>&& src, bool pack) {
  if (!head_) {
    head_ = std::move(src);
    return;
  }
  IOBuf* tail = head_->prev();
  if (pack && !tail->isSharedOne()) {
    // Copy small leading elements into the tail's room rather than linking
    // many little buffers.
    std::size_t copyRemaining = kMaxPackCopy;
    while (src) {
      std::size_t n = src->length();
      // The first element that does not fit ends the copying, even if later ones would fit,
      // because skipping it would reorder the bytes. With 100 free bytes and a copy budget no
      // smaller, pieces of 40, 50 and 30 bytes lead to two copies and one linked element.
      if (n > copyRemaining || n > tail->tailroom()) {
        break;
      }
      if (n != 0) {
        std::memcpy(tail->writableTail(), src->data(), n);
        tail->append(n);
        copyRemaining -= n;
      }
      // pop() detaches the rest before the assignment destroys the copied element, so only that
      // one element is freed.
      src = src->pop();
    }
  }
  if (src) {
    head_->prependChain(std::move(src));
  }
}

// Moves the free room of the previous reusable tail behind elements just linked after it. This has
// to run before updateWritableTailCache(), which forgets reusableTail_ once another element is the
// tail.
void IOBufQueue::tryReuseTail() {
  if (reusableTail_ == nullptr || !head_) {
    return;
  }
  IOBuf* tail = head_->prev();
  // Moving pays only if the old room is larger than the new tail's, and it is allowed only while
  // nobody else refers to the old buffer.
  if (reusableTail_ == tail || reusableTail_->isSharedOne() ||
      reusableTail_->tailroom() <= tail->tailroom()) {
    return;
  }
  std::unique_ptr<IOBuf> moved;
  if (reusableTail_->length() != 0) {
    // A new element takes over the free room; a clone keeps the buffer alive
    // while either element uses it.
    std::unique_ptr<IOBuf> keepAlive = reusableTail_->cloneOne();
    std::size_t room = reusableTail_->tailroom();
    // The new element starts empty and has its own control block, so it counts as unshared
    // although the memory belongs to the old buffer. The released clone is its userData and is
    // deleted with it, or at once if the allocation fails.
    moved = IOBuf::takeOwnership(reusableTail_->writableTail(), room, 0, 0, releaseReusedTail,
                                 keepAlive.release(), true);
    // Ends the old element at its data, so the two elements never cover the same free bytes. With
    // 300 bytes used of 2000 and no headroom, the old element shrinks to 300 and the new one gets
    // 1700.
    reusableTail_->trimWritableTail(room);
    reusableTail_ = moved.get();
  } else if (reusableTail_ == head_.get()) {
    // head_ owns the chain, so an empty head cannot simply be unlinked: ownership of the rest is
    // taken first. The rest is not null, as the tail was found to be a different element.
    std::unique_ptr<IOBuf> rest = head_->pop();
    moved = std::move(head_);
    head_ = std::move(rest);
  } else {
    moved = reusableTail_->unlink();
  }
  head_->prependChain(std::move(moved));
}

void IOBufQueue::append(std::unique_ptr<IOBuf>&& buf, bool pack, bool allowTailReuse) {
  if (!buf) {
    return;
  }
  auto refresh = makeGuard([this] { updateWritableTailCache(); });
  flushCache();
  // Counted before the append, which may copy and destroy elements of buf.
  if (options_.cacheChainLength) {
    chainLength_ += buf->computeChainDataLength();
  }
  appendToChain(std::move(buf), pack);
  if (allowTailReuse) {
    tryReuseTail();
  }
}

void IOBufQueue::append(IOBuf&& buf, bool pack, bool allowTailReuse) {
  append(std::make_unique<IOBuf>(std::move(buf)), pack, allowTailReuse);
}

void IOBufQueue::appendCopy(const IOBuf& src, bool pack, bool allowTailReuse) {
  if (!head_ || !pack) {
    append(src.clone(), pack, false);
    return;
  }
  auto refresh = makeGuard([this] { updateWritableTailCache(); });
  flushCache();
  if (options_.cacheChainLength) {
    chainLength_ += src.computeChainDataLength();
  }
  IOBuf* tail = head_->prev();
  const IOBuf* current = &src;
  // Same packing rule as appendToChain(), but src is only read: the walk advances a pointer and
  // stops on returning to &src.
  if (!tail->isSharedOne()) {
    std::size_t copyRemaining = kMaxPackCopy;
    for (;;) {
      std::size_t n = current->length();
      if (n > copyRemaining || n > tail->tailroom()) {
        break;
      }
      if (n != 0) {
        std::memcpy(tail->writableTail(), current->data(), n);
        tail->append(n);
        copyRemaining -= n;
      }
      current = current->next();
      if (current == &src) {
        return;  // Everything was copied; nothing to link or reuse.
      }
    }
  }
  // current is the first element that was not copied, so linking resumes exactly there, with
  // clones that share the source's buffers.
  do {
    head_->prependChain(current->cloneOne());
    current = current->next();
  } while (current != &src);
  if (allowTailReuse) {
    tryReuseTail();
  }
}

void IOBufQueue::appendQueue(IOBufQueue& other, bool pack, bool allowTailReuse) {
  assert(&other != this);
  if (!other.head_) {
    return;
  }
  // Both queues change, so both ranges are rebuilt; the other queue's would otherwise still point
  // into buffers that now belong to this one.
  auto refresh = makeGuard([this, &other] {
    updateWritableTailCache();
    other.updateWritableTailCache();
  });
  flushCache();
  other.flushCache();
  if (options_.cacheChainLength) {
    chainLength_ += other.options_.cacheChainLength ? other.chainLength_
                                                    : other.head_->computeChainDataLength();
  }
  appendToChain(std::move(other.head_), pack);
  if (allowTailReuse) {
    tryReuseTail();
  }
  other.chainLength_ = 0;
}

void IOBufQueue::appendBytesSlow(const void* buf, std::size_t len) {
  auto refresh = makeGuard([this] { updateWritableTailCache(); });
  flushCache();
  const auto* src = static_cast<const uint8_t*>(buf);
  while (len != 0) {
    IOBuf* tail = head_ ? head_->prev() : nullptr;
    if (tail == nullptr || tail->isSharedOne() || tail->tailroom() == 0) {
      // A new buffer gets at least 2000 bytes, and a large append is cut into requests of at most
      // 8000. Appending 20000 bytes to a full tail asks for 8000, 8000 and 4000, fewer if a buffer
      // turns out roomier than requested.
      std::unique_ptr<IOBuf> fresh =
          IOBuf::create(std::max(kMinAllocSize, std::min(len, kMaxAllocSize)));
      tail = fresh.get();
      appendToResult(head_, std::move(fresh));
    }
    std::size_t n = std::min(len, tail->tailroom());
    std::memcpy(tail->writableTail(), src, n);
    tail->append(n);
    chainLength_ += n;
    src += n;
    len -= n;
  }
}

// Links outside memory without copying, so it must outlive the elements. blockSize must be above
// zero for len to shrink; 10000 bytes in blocks of 4096 give 4096, 4096 and 1808.
void IOBufQueue::wrapBuffer(const void* buf, std::size_t len, std::size_t blockSize) {
  const auto* src = static_cast<const uint8_t*>(buf);
  while (len != 0) {
    std::size_t n = std::min(len, blockSize);
    append(IOBuf::wrapBuffer(src, n));
    src += n;
    len -= n;
  }
}

// Needs no guard, as it sets the range itself from the new buffer. The caller sees at most max
// bytes, while the cached range covers all the room: min 100, newAllocationSize 4000 and max 1000
// return 1000 bytes.
std::pair<void*, std::size_t> IOBufQueue::preallocateSlow(std::size_t min,
                                                          std::size_t newAllocationSize,
                                                          std::size_t max) {
  flushCache();
  std::unique_ptr<IOBuf> fresh = IOBuf::create(std::max(min, newAllocationSize));
  tailStart_ = fresh->writableTail();
  cachePtr_->cachedRange = {tailStart_, tailStart_ + fresh->tailroom()};
  reusableTail_ = fresh.get();
  appendToResult(head_, std::move(fresh));
  std::size_t room =
      static_cast<std::size_t>(cachePtr_->cachedRange.second - cachePtr_->cachedRange.first);
  return {cachePtr_->cachedRange.first, std::min(max, room)};
}

// Whole elements are moved out and the last partial one is shared by a clone. For elements of 100
// and 200 bytes and n = 150, the first moves, the clone keeps 50 bytes and the queue keeps 150.
// The result is never null; n = 0 gives an empty element. On a throwing underflow the queue has
// already been emptied.
std::unique_ptr<IOBuf> IOBufQueue::split(std::size_t n, bool throwOnUnderflow) {
  auto refresh = makeGuard([this] { updateWritableTailCache(); });
  flushCache();
  std::unique_ptr<IOBuf> result;
  while (n != 0) {
    if (!head_) {
      if (throwOnUnderflow) {
        throw std::underflow_error("Attempt to remove more bytes than are present in IOBufQueue");
      }
      break;
    }
    std::size_t headLength = head_->length();
    if (headLength <= n) {
      n -= headLength;
      chainLength_ -= headLength;
      std::unique_ptr<IOBuf> rest = head_->pop();
      appendToResult(result, std::move(head_));
      head_ = std::move(rest);
    } else {
      std::unique_ptr<IOBuf> piece = head_->cloneOne();
      piece->trimEnd(piece->length() - n);
      appendToResult(result, std::move(piece));
      head_->trimStart(n);
      chainLength_ -= n;
      break;
    }
  }
  if (!result) {
    return IOBuf::create(0);
  }
  return result;
}

// Returns how many bytes were really removed: asking for 500 from a chain of 300 empties it and
// returns 300.
std::size_t IOBufQueue::trimStartAtMost(std::size_t n) {
  auto refresh = makeGuard([this] { updateWritableTailCache(); });
  flushCache();
  std::size_t original = n;
  while (n != 0 && head_) {
    std::size_t headLength = head_->length();
    if (headLength <= n) {
      n -= headLength;
      chainLength_ -= headLength;
      if (head_.get() == reusableTail_) {
        reusableTail_ = nullptr;
      }
      head_ = head_->pop();
    } else {
      head_->trimStart(n);
      chainLength_ -= n;
      n = 0;
    }
  }
  return original - n;
}

std::size_t IOBufQueue::trimEndAtMost(std::size_t n) {
  auto refresh = makeGuard([this] { updateWritableTailCache(); });
  flushCache();
  std::size_t original = n;
  while (n != 0 && head_) {
    IOBuf* tail = head_->prev();
    std::size_t tailLength = tail->length();
    if (tailLength <= n) {
      n -= tailLength;
      chainLength_ -= tailLength;
      if (tail == reusableTail_) {
        reusableTail_ = nullptr;
      }
      if (tail == head_.get()) {
        head_.reset();
      } else {
        // The returned owner is dropped on the spot, which frees the element.
        tail->unlink();
      }
    } else {
      tail->trimEnd(n);
      chainLength_ -= n;
      n = 0;
    }
  }
  return original - n;
}

// The check comes after the removal, so the queue is already empty when the exception leaves.
void IOBufQueue::trimStart(std::size_t n) {
  if (trimStartAtMost(n) != n) {
    throw std::underflow_error("Attempt to trim more bytes than are present in IOBufQueue");
  }
}

void IOBufQueue::trimEnd(std::size_t n) {
  if (trimEndAtMost(n) != n) {
    throw std::underflow_error("Attempt to trim more bytes than are present in IOBufQueue");
  }
}

std::unique_ptr<IOBuf> IOBufQueue::pop_front() {
  auto refresh = makeGuard([this] { updateWritableTailCache(); });
  flushCache();
  if (!head_) {
    return nullptr;
  }
  chainLength_ -= head_->length();
  std::unique_ptr<IOBuf> rest = head_->pop();
  std::unique_ptr<IOBuf> front = std::move(head_);
  head_ = std::move(rest);
  return front;
}

std::unique_ptr<IOBuf> IOBufQueue::move() {
  auto refresh = makeGuard([this] { updateWritableTailCache(); });
  flushCache();
  chainLength_ = 0;
  // The return value is built before the guard runs, so the refresh sees a null head_ and clears
  // the range.
  return std::move(head_);
}

void IOBufQueue::clear() {
  auto refresh = makeGuard([this] { updateWritableTailCache(); });
  flushCache();
  head_.reset();
  reusableTail_ = nullptr;
  chainLength_ = 0;
}

void IOBufQueue::clearAndTryReuseLargestBuffer() {
  auto refresh = makeGuard([this] { updateWritableTailCache(); });
  flushCache();
  std::unique_ptr<IOBuf> best;
  while (head_) {
    std::unique_ptr<IOBuf> rest = head_->pop();
    std::unique_ptr<IOBuf> element = std::move(head_);
    head_ = std::move(rest);
    if (element.get() == reusableTail_) {
      reusableTail_ = nullptr;
    }
    // Shared buffers cannot be written again and are freed with the others. On equal capacity the
    // earlier element wins.
    if (!element->isSharedOne() && (!best || element->capacity() > best->capacity())) {
      best = std::move(element);
    }
  }
  if (best) {
    best->clear();
    head_ = std::move(best);
  }
  chainLength_ = 0;
}

void IOBufQueue::appendToString(std::string& out) const {
  if (!head_) {
    return;
  }
  std::size_t pending = pendingBytes();
  std::size_t len =
      (options_.cacheChainLength ? chainLength_ : head_->computeChainDataLength()) + pending;
  out.reserve(out.size() + len);
  for (ByteRange range : *head_) {
    out.append(reinterpret_cast<const char*>(range.data()), range.size());
  }
  // Pending bytes sit at tailStart_ but are not yet part of the tail's length, so the loop above
  // misses them. This method is const and adds them by hand instead of flushing.
  if (pending != 0) {
    out.append(reinterpret_cast<const char*>(tailStart_), pending);
  }
}

void IOBufQueue::gather(std::size_t maxLength) {
  auto refresh = makeGuard([this] { updateWritableTailCache(); });
  flushCache();
  // Coalescing can destroy the old tail, which is why the range is rebuilt afterwards. It throws
  // std::overflow_error if the chain holds fewer than maxLength bytes.
  if (head_ && head_->isChained() && head_->length() < maxLength) {
    head_->gather(maxLength);
  }
}

}  // namespace corval
