#pragma once

// IOBuf: one element of a circular, doubly linked chain of byte buffers.
//
// An element describes a data range [data(), tail()) inside a buffer
// [buffer(), bufferEnd()). Elements link into a chain that together holds one
// byte sequence; the element a caller holds (normally through
// std::unique_ptr<IOBuf>) is the head and owns every other element of its
// chain, so destroying the head destroys the whole chain.
//
// Buffers are shared between elements through a reference count kept in a
// control block (SharedInfo): cloning copies no bytes. A buffer without a
// control block is unmanaged: the element wraps memory that somebody else
// owns and never frees it (wrapBuffer). Never write into a shared buffer
// (isSharedOne()); call unshare() first.
//
// Elements the class allocates itself carry an 8-byte header in front of the
// object, so that an object, its control block and a small buffer can share
// one allocation and be freed by whichever part dies last.
//
// Threads: a chain is used by one thread at a time. Buffers may be shared
// across threads: reference counts change atomically and the last user, on
// whatever thread, frees the storage exactly once.

#include <sys/uio.h>

#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "corval/CvString.h"
#include "corval/Range.h"

namespace corval {

class IOBuf {
 public:
  class Iterator;

  enum CreateOp { CREATE };
  enum WrapBufferOp { WRAP_BUFFER };
  enum TakeOwnershipOp { TAKE_OWNERSHIP };
  enum CopyBufferOp { COPY_BUFFER };
  // Selects the second TAKE_OWNERSHIP constructor: the block came from malloc
  // and is released with a sized free of its capacity.
  enum SizedFreeOp { SIZED_FREE };

  // Whether goodSize() plans for one combined allocation of object, control
  // block and data, or for a separate buffer. DEFAULT: combined up to 1024.
  enum class CombinedOption { DEFAULT, COMBINED, SEPARATE };

  // Releases a buffer taken over with takeOwnership(); called once, with the
  // buffer's start and the userData given at construction.
  using FreeFunction = void (*)(void* buf, void* userData);

  // Told about the end of a managed buffer; attached with
  // appendSharedInfoObserver(). Exactly one of the two hooks runs, then the
  // entry is destroyed. Hooks must not throw.
  class SharedInfoObserverEntryBase {
   public:
    virtual ~SharedInfoObserverEntryBase() = default;
    // The buffer has been freed.
    virtual void afterFreeExtBuffer() const noexcept = 0;
    // The buffer has been handed on without being freed (moveToString).
    virtual void afterReleaseExtBuffer() const noexcept = 0;

   private:
    friend class IOBuf;
    SharedInfoObserverEntryBase* prev_{this};
    SharedInfoObserverEntryBase* next_{this};
  };

  // Result of fillIov(): entries used and bytes covered, or (0, 0).
  struct FillIovResult {
    std::size_t numIovecs;
    std::size_t totalLength;
  };

  // ---- Sizes. All throw std::bad_alloc for requests above INT64_MAX. ----

  // Block size for an external buffer of at least `minCapacity` data bytes,
  // control block included.
  static std::size_t goodExtBufferSize(std::size_t minCapacity);
  // The capacity that create-style allocation really gives for `minCapacity`.
  static std::size_t goodSize(std::size_t minCapacity,
                              CombinedOption combined = CombinedOption::DEFAULT);

  // ---- Creation. Allocation failures throw std::bad_alloc. ----

  // A lone empty element with at least `capacity` bytes of room; up to 1024
  // bytes in one combined allocation.
  static std::unique_ptr<IOBuf> create(std::size_t capacity);
  static std::unique_ptr<IOBuf> createCombined(std::size_t capacity);
  static std::unique_ptr<IOBuf> createSeparate(std::size_t capacity);
  // A chain whose capacities add up to at least `totalCapacity`, no element
  // above `maxBufCapacity`.
  static std::unique_ptr<IOBuf> createChain(std::size_t totalCapacity, std::size_t maxBufCapacity);

  // Takes over `buf` (capacity bytes; data at offset, `length` bytes valid).
  // The buffer is released with freeFn(buf, userData), or free() without a
  // freeFn. When the element cannot be allocated and freeOnError is set, the
  // buffer is released before std::bad_alloc propagates.
  static std::unique_ptr<IOBuf> takeOwnership(void* buf, std::size_t capacity, std::size_t offset,
                                              std::size_t length, FreeFunction freeFn = nullptr,
                                              void* userData = nullptr, bool freeOnError = true);
  static std::unique_ptr<IOBuf> takeOwnership(void* buf, std::size_t capacity,
                                              FreeFunction freeFn = nullptr,
                                              void* userData = nullptr, bool freeOnError = true) {
    return takeOwnership(buf, capacity, 0, capacity, freeFn, userData, freeOnError);
  }

  // An unmanaged element over outside bytes, which must outlive it.
  static std::unique_ptr<IOBuf> wrapBuffer(const void* buf, std::size_t capacity);
  static std::unique_ptr<IOBuf> wrapBuffer(ByteRange range) {
    return wrapBuffer(range.data(), range.size());
  }
  static IOBuf wrapBufferAsValue(const void* buf, std::size_t capacity) noexcept {
    return IOBuf(WRAP_BUFFER, buf, capacity);
  }

  // A new element holding a copy of the bytes after `headroom` free bytes and
  // with at least `minTailroom` free bytes after them.
  static std::unique_ptr<IOBuf> copyBuffer(const void* buf, std::size_t size,
                                           std::size_t headroom = 0, std::size_t minTailroom = 0);
  static std::unique_ptr<IOBuf> copyBuffer(StringPiece text, std::size_t headroom = 0,
                                           std::size_t minTailroom = 0) {
    return copyBuffer(text.data(), text.size(), headroom, minTailroom);
  }

  // A chain of unmanaged elements, one per non-empty entry; with none, an
  // empty combined element.
  static std::unique_ptr<IOBuf> wrapIov(const iovec* vec, std::size_t count);
  // One takeOwnership() element per non-empty entry, each released with
  // freeFn(base, userData); with none, an empty combined element.
  static std::unique_ptr<IOBuf> takeOwnershipIov(const iovec* vec, std::size_t count,
                                                 FreeFunction freeFn, void* userData = nullptr,
                                                 bool freeOnError = true);

  // A lone element with no buffer and no data.
  IOBuf() noexcept;
  // A lone element owning a new external buffer of at least `capacity` bytes.
  IOBuf(CreateOp, std::size_t capacity);
  IOBuf(TakeOwnershipOp, void* buf, std::size_t capacity, std::size_t offset, std::size_t length,
        FreeFunction freeFn = nullptr, void* userData = nullptr, bool freeOnError = true);
  IOBuf(TakeOwnershipOp, SizedFreeOp, void* buf, std::size_t capacity, std::size_t offset,
        std::size_t length, bool freeOnError = true);
  IOBuf(WrapBufferOp, const void* buf, std::size_t capacity) noexcept;
  IOBuf(WrapBufferOp, ByteRange range) noexcept;
  IOBuf(CopyBufferOp, const void* buf, std::size_t size, std::size_t headroom = 0,
        std::size_t minTailroom = 0);
  IOBuf(CopyBufferOp, ByteRange range, std::size_t headroom = 0, std::size_t minTailroom = 0)
      : IOBuf(COPY_BUFFER, range.data(), range.size(), headroom, minTailroom) {}

  // Takes the source's buffer and its place in a chain; the source is left
  // lone and empty.
  IOBuf(IOBuf&& other) noexcept;
  // Releases this element's chain and buffer, then moves as above.
  IOBuf& operator=(IOBuf&& other) noexcept;
  // Copies share the buffers (cloneAsValue).
  IOBuf(const IOBuf& other);
  IOBuf& operator=(const IOBuf& other);

  // Destroys every other element of the chain, then drops the buffer.
  ~IOBuf();

  // ---- Element access. Amounts must stay within the buffer. ----

  const uint8_t* data() const noexcept { return data_; }
  uint8_t* writableData() noexcept { return data_; }
  const uint8_t* tail() const noexcept { return data_ + length_; }
  uint8_t* writableTail() noexcept { return data_ + length_; }
  std::size_t length() const noexcept { return length_; }
  std::size_t capacity() const noexcept { return capacity_; }
  std::size_t headroom() const noexcept { return static_cast<std::size_t>(data_ - buf_); }
  std::size_t tailroom() const noexcept { return static_cast<std::size_t>(bufferEnd() - tail()); }
  const uint8_t* buffer() const noexcept { return buf_; }
  uint8_t* writableBuffer() noexcept { return buf_; }
  const uint8_t* bufferEnd() const noexcept { return buf_ + capacity_; }

  IOBuf* next() noexcept { return next_; }
  const IOBuf* next() const noexcept { return next_; }
  IOBuf* prev() noexcept { return prev_; }
  const IOBuf* prev() const noexcept { return prev_; }
  bool isChained() const noexcept { return next_ != this; }

  // Grows the data range into the tailroom; n <= tailroom().
  void append(std::size_t n) noexcept {
    assert(n <= tailroom());
    length_ += n;
  }
  // Grows the data range into the headroom; n <= headroom().
  void prepend(std::size_t n) noexcept {
    assert(n <= headroom());
    data_ -= n;
    length_ += n;
  }
  // Drops n bytes at the front; n <= length().
  void trimStart(std::size_t n) noexcept {
    assert(n <= length_);
    data_ += n;
    length_ -= n;
  }
  // Drops n bytes at the back; n <= length().
  void trimEnd(std::size_t n) noexcept {
    assert(n <= length_);
    length_ -= n;
  }
  // Cuts the buffer so that it ends at the data's tail.
  void trimWritableTail(std::size_t n) noexcept {
    assert(n <= tailroom());
    capacity_ -= n;
  }
  // Empties the data range and moves it to the buffer start.
  void clear() noexcept {
    data_ = buf_;
    length_ = 0;
  }
  // Moves the data n bytes towards the buffer end; n <= tailroom().
  void advance(std::size_t n) noexcept {
    assert(n <= tailroom());
    if (length_ > 0) {
      std::memmove(data_ + n, data_, length_);
    }
    data_ += n;
  }
  // Moves the data n bytes towards the buffer start; n <= headroom().
  void retreat(std::size_t n) noexcept {
    assert(n <= headroom());
    if (length_ > 0) {
      std::memmove(data_ - n, data_, length_);
    }
    data_ -= n;
  }
  // Ensures the headroom and tailroom, moving the data inside the buffer or
  // reallocating it; the bytes are kept. The buffer must not be shared.
  void reserve(std::size_t minHeadroom, std::size_t minTailroom) {
    if (headroom() >= minHeadroom && tailroom() >= minTailroom) {
      return;
    }
    if (length_ == 0 && headroom() + tailroom() >= minHeadroom + minTailroom) {
      data_ = buf_ + minHeadroom;
      return;
    }
    reserveSlow(minHeadroom, minTailroom);
  }

  // ---- Chain. ----

  bool empty() const noexcept;
  std::size_t countChainElements() const noexcept;
  std::size_t computeChainDataLength() const noexcept;
  std::size_t computeChainCapacity() const noexcept;

  // Splices `chain` in before this element: at the end of the chain this
  // element heads. Takes ownership; a null chain does nothing.
  void prependChain(std::unique_ptr<IOBuf>&& chain) noexcept;
  // Splices `chain` in right after this element. Takes ownership.
  void appendChain(std::unique_ptr<IOBuf>&& chain) noexcept;
  // Removes this element from its chain and returns it lone. Owned by the
  // caller afterwards; must not be the head that somebody else owns.
  std::unique_ptr<IOBuf> unlink() noexcept {
    next_->prev_ = prev_;
    prev_->next_ = next_;
    prev_ = this;
    next_ = this;
    return std::unique_ptr<IOBuf>(this);
  }
  // Removes this element from its chain; returns the rest (null when lone).
  // The caller keeps owning this element.
  std::unique_ptr<IOBuf> pop() noexcept {
    IOBuf* rest = next_;
    next_->prev_ = prev_;
    prev_->next_ = next_;
    prev_ = this;
    next_ = this;
    return rest == this ? nullptr : std::unique_ptr<IOBuf>(rest);
  }
  // Cuts the elements head..tail (both in this chain, neither this element)
  // out as their own chain, returned owned.
  std::unique_ptr<IOBuf> separateChain(IOBuf* head, IOBuf* tail) noexcept {
    assert(head != this && tail != this);
    head->prev_->next_ = tail->next_;
    tail->next_->prev_ = head->prev_;
    head->prev_ = tail;
    tail->next_ = head;
    return std::unique_ptr<IOBuf>(head);
  }

  // ---- Clones: shared buffers gain a reference each; no bytes copied. ----

  std::unique_ptr<IOBuf> clone() const;
  IOBuf cloneAsValue() const;
  std::unique_ptr<IOBuf> cloneOne() const;
  IOBuf cloneOneAsValue() const;
  // Replaces `other` (and its chain) with a clone of this chain / element.
  void cloneInto(IOBuf& other) const { other = cloneAsValue(); }
  void cloneOneInto(IOBuf& other) const { other = cloneOneAsValue(); }
  // The whole chain's bytes in one element with the given headroom and
  // tailroom; shares this element's buffer when it already fits.
  IOBuf cloneCoalescedAsValueWithHeadroomTailroom(std::size_t newHeadroom,
                                                  std::size_t newTailroom) const;
  std::unique_ptr<IOBuf> cloneCoalescedWithHeadroomTailroom(std::size_t newHeadroom,
                                                            std::size_t newTailroom) const;
  // As above with this element's headroom and the last element's tailroom.
  IOBuf cloneCoalescedAsValue() const;
  std::unique_ptr<IOBuf> cloneCoalesced() const;

  // ---- Sharing and ownership. ----

  // True when the buffer is unmanaged, externally shared or referenced twice.
  bool isSharedOne() const noexcept {
    SharedInfo* info = sharedInfo();
    if (info == nullptr) {
      return true;
    }
    if (info->externallyShared) {
      return true;
    }
    return info->refcount.load(std::memory_order_acquire) > 1;
  }
  // True when any element of the chain is shared.
  bool isShared() const noexcept;
  bool isManagedOne() const noexcept { return sharedInfo() != nullptr; }
  bool isManaged() const noexcept;
  // 1 for an unmanaged buffer, else the reference count.
  uint32_t approximateShareCountOne() const noexcept;
  // Marks every managed buffer of the chain as shared for good (handed out).
  void markExternallyShared() noexcept;
  void markExternallySharedOne() noexcept {
    if (SharedInfo* info = sharedInfo()) {
      info->externallyShared = true;
    }
  }

  // Gives this element a private copy of its buffer when it is shared.
  void unshareOne() {
    if (isSharedOne()) {
      unshareOneSlow();
    }
  }
  void unshareOneSlow();
  // Makes the whole chain private; a chain with any shared element is
  // coalesced into this element.
  void unshare() {
    if (isChained()) {
      unshareChained();
    } else {
      unshareOne();
    }
  }
  void unshareChained();
  // Gives every unmanaged element its own copy.
  void makeManagedOne() {
    if (!isManagedOne()) {
      unshareOneSlow();
    }
  }
  void makeManaged() {
    if (isChained()) {
      makeManagedChained();
    } else {
      makeManagedOne();
    }
  }
  void makeManagedChained();

  // Attaches an observer told when this (managed) buffer ends. Returns false,
  // leaving `entry` with the caller, when the buffer is unmanaged.
  bool appendSharedInfoObserver(std::unique_ptr<SharedInfoObserverEntryBase>& entry);

  // ---- Reshaping. ----

  // The whole chain in this element (headroom of this, tailroom of the last).
  ByteRange coalesce() {
    if (isChained()) {
      coalesceSlow();
    }
    return ByteRange(data_, length_);
  }
  void coalesceSlow();
  // Coalesces just enough elements to hold `maxLength` bytes in this one;
  // throws std::overflow_error "attempted to coalesce more data than
  // available" when the chain holds fewer.
  void coalesceSlow(std::size_t maxLength);
  // Makes the first `maxLength` bytes contiguous in this element.
  void gather(std::size_t maxLength) {
    if (!isChained() || length_ >= maxLength) {
      return;
    }
    coalesceSlow(maxLength);
  }
  // Copies this element and its successors up to (not including) `end`,
  // holding exactly newLength bytes, into one new buffer; the absorbed
  // elements are destroyed.
  void coalesceAndReallocate(std::size_t newHeadroom, std::size_t newLength, IOBuf* end,
                             std::size_t newTailroom);
  void coalesceAndReallocate(std::size_t newLength, IOBuf* end) {
    coalesceAndReallocate(headroom(), newLength, end, end->prev_->tailroom());
  }
  void reserveSlow(std::size_t minHeadroom, std::size_t minTailroom);

  // The chain's bytes as a standard string (copies).
  std::string toString() const;

  // Hands the chain's bytes to a string and leaves this element lone, empty
  // and without a buffer. The bytes are copied once and this element's
  // buffer reference is dropped (its observers see afterFreeExtBuffer when
  // that was the last reference).
  cvstring moveToCvstring();

  // ---- Iteration, I/O vectors. ----

  Iterator begin() const noexcept;
  Iterator end() const noexcept;

  // One entry per non-empty element from this one on; (0, 0) when `count`
  // entries do not reach the end of the chain.
  FillIovResult fillIov(iovec* iov, std::size_t count) const noexcept;
  void appendToIov(std::vector<iovec>* iov) const;
  std::vector<iovec> getIov() const {
    std::vector<iovec> iov;
    appendToIov(&iov);
    return iov;
  }

  // ---- Heap objects carry the storage header. ----

  static void* operator new(std::size_t size);
  static void* operator new(std::size_t size, void* ptr) noexcept;
  static void operator delete(void* ptr);
  static void operator delete(void* ptr, void* placement) noexcept;

 private:
  struct SharedInfo;
  struct HeapPrefix;
  struct HeapStorage;
  struct HeapFullStorage;

  static constexpr uintptr_t kFlagFreeSharedInfo = 0x1;
  static constexpr uintptr_t kFlagMask = 0x3;

  // Control block of a managed buffer (32 bytes).
  struct SharedInfo {
    SharedInfo() noexcept = default;
    SharedInfo(FreeFunction fn, void* arg, bool fullStorage = false) noexcept
        : freeFn(fn), userData(arg), useHeapFullStorage(fullStorage) {}

    FreeFunction freeFn{nullptr};
    void* userData{nullptr};
    SharedInfoObserverEntryBase* observerListHead{nullptr};
    std::atomic<uint32_t> refcount{1};
    bool externallyShared{false};
    bool useHeapFullStorage{false};
    std::atomic<uint8_t> lock{0};

    void lockObservers() noexcept;
    void unlockObservers() noexcept { lock.store(0, std::memory_order_release); }
  };

  SharedInfo* sharedInfo() const noexcept {
    return reinterpret_cast<SharedInfo*>(flagsAndSharedInfo_ & ~kFlagMask);
  }
  uintptr_t flags() const noexcept { return flagsAndSharedInfo_ & kFlagMask; }
  void setSharedInfo(SharedInfo* info, uintptr_t flags) noexcept {
    flagsAndSharedInfo_ = reinterpret_cast<uintptr_t>(info) | flags;
  }

  // Internal constructor: takes the given buffer fields as they are.
  enum InternalOp { INTERNAL };
  IOBuf(InternalOp, uintptr_t flagsAndSharedInfo, std::size_t capacity, uint8_t* buf, uint8_t* data,
        std::size_t length) noexcept;

  // Takes `other`'s buffer and its place in its chain, leaving `other` an
  // empty, unchained element. This element must be unchained, with any
  // buffer reference of its own already given up.
  void takeFrom(IOBuf& other) noexcept;
  void decrementRefcount() noexcept;
  void incrementRefcount() const noexcept;
  void freeExtBuffer() noexcept;
  static void disposeSharedInfo(SharedInfo* info, uintptr_t flags,
                                bool useHeapFullStorage) noexcept;
  static void releaseStorage(HeapStorage* storage, uint16_t freeFlags) noexcept;
  static void freeInternalBuf(void* buf, void* userData) noexcept;
  static void allocExtBuffer(std::size_t minCapacity, uint8_t** bufReturn, SharedInfo** infoReturn,
                             std::size_t* capacityReturn);
  static std::size_t initExtBuffer(uint8_t* buf, std::size_t mallocSize, SharedInfo** infoReturn);

  // Fields in this order: the chain links, then the buffer description.
  IOBuf* next_{this};
  IOBuf* prev_{this};
  uint8_t* data_{nullptr};
  uint8_t* buf_{nullptr};
  std::size_t length_{0};
  std::size_t capacity_{0};
  // Bits 0-1: flags; the rest: the SharedInfo address (null when unmanaged).
  uintptr_t flagsAndSharedInfo_{0};
};

// Walks a chain, yielding each element's data range in chain order.
class IOBuf::Iterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = ByteRange;
  using difference_type = std::ptrdiff_t;
  using pointer = const ByteRange*;
  using reference = const ByteRange&;

  Iterator() noexcept = default;
  Iterator(const IOBuf* pos, const IOBuf* end) noexcept : pos_(pos), end_(end) {
    if (pos_ != nullptr) {
      val_ = ByteRange(pos_->data(), pos_->length());
    }
  }

  reference operator*() const noexcept { return val_; }
  pointer operator->() const noexcept { return &val_; }
  Iterator& operator++() noexcept {
    pos_ = pos_->next();
    if (pos_ == end_) {
      pos_ = nullptr;
      end_ = nullptr;
      val_ = ByteRange();
    } else {
      val_ = ByteRange(pos_->data(), pos_->length());
    }
    return *this;
  }
  Iterator operator++(int) noexcept {
    Iterator old = *this;
    ++*this;
    return old;
  }
  friend bool operator==(const Iterator& a, const Iterator& b) noexcept { return a.pos_ == b.pos_; }
  friend bool operator!=(const Iterator& a, const Iterator& b) noexcept { return !(a == b); }

 private:
  const IOBuf* pos_{nullptr};
  const IOBuf* end_{nullptr};
  ByteRange val_;
};

inline IOBuf::Iterator IOBuf::begin() const noexcept { return Iterator(this, this); }
inline IOBuf::Iterator IOBuf::end() const noexcept { return Iterator(); }

// Hash of a chain's bytes, independent of how they are split into elements.
struct IOBufHash {
  std::size_t operator()(const IOBuf& buf) const noexcept;
  std::size_t operator()(const std::unique_ptr<IOBuf>& buf) const noexcept {
    return buf ? (*this)(*buf) : 0;
  }
};

// Lexicographic comparison of two chains' bytes as unsigned values,
// independent of element boundaries: -1, 0 or 1. A proper prefix is smaller.
struct IOBufCompare {
  int operator()(const IOBuf& a, const IOBuf& b) const noexcept;
  int operator()(const std::unique_ptr<IOBuf>& a, const std::unique_ptr<IOBuf>& b) const noexcept {
    if (!a || !b) {
      return (a ? 1 : 0) - (b ? 1 : 0);
    }
    return (*this)(*a, *b);
  }
};

struct IOBufEqualTo {
  bool operator()(const IOBuf& a, const IOBuf& b) const noexcept {
    return IOBufCompare()(a, b) == 0;
  }
  bool operator()(const std::unique_ptr<IOBuf>& a, const std::unique_ptr<IOBuf>& b) const noexcept {
    return IOBufCompare()(a, b) == 0;
  }
};

struct IOBufLess {
  bool operator()(const IOBuf& a, const IOBuf& b) const noexcept {
    return IOBufCompare()(a, b) < 0;
  }
  bool operator()(const std::unique_ptr<IOBuf>& a, const std::unique_ptr<IOBuf>& b) const noexcept {
    return IOBufCompare()(a, b) < 0;
  }
};

}  // namespace corval
