/*
 * Implements a byte buffer whose objects can form circular chains and share storage through a
 * reference-counted control block. The creation functions allocate, adopt or wrap memory and store
 * its control block in the object; clones point at the same block and raise its count. Dropping
 * the last reference frees the buffer, then tells the observers, then disposes of the control
 * block. Heap blocks that hold several parts carry a prefix with one flag per live part, and go
 * back to the allocator when the last flag clears. Reserving, unsharing and coalescing install a
 * new buffer behind the same object, while hashing and comparison read a chain as one byte
 * sequence.
 */
#include "corval/io/IOBuf.h"

#include <glog/logging.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>
#include <stdexcept>

#include "corval/detail/CpuPause.h"
#include "corval/detail/Malloc.h"
#include "corval/hash/SpookyHashV2.h"
#include "corval/lang/Exception.h"

namespace corval {

namespace {

// Marks a live prefix. releaseStorage checks it before it trusts the flags, and the prefix
// destructor clears it.
constexpr uint16_t kHeapMagic = 0xA5A5;

// Which parts of a storage block are alive (HeapPrefix::flags).
constexpr uint16_t kIOBufInUse = 0x01;
constexpr uint16_t kDataInUse = 0x02;
constexpr uint16_t kSharedInfoInUse = 0x04;

// Buffers up to this size share one allocation with their object.
constexpr std::size_t kDefaultCombinedBufSize = 1024;

// Half the range of size_t, so that adding a few bytes of rounding to a checked sum cannot wrap.
constexpr std::size_t kMaxIOBufSize = static_cast<std::size_t>(std::numeric_limits<int64_t>::max());

// a + b, or std::bad_alloc when the sum overflows or exceeds kMaxIOBufSize.
std::size_t checkedSum(std::size_t a, std::size_t b) {
  // The second test subtracts instead of adding, so it cannot wrap itself; the first test has to
  // come before it, or the subtraction could underflow.
  if (a > kMaxIOBufSize || b > kMaxIOBufSize - a) {
    throwBadAlloc();
  }
  return a + b;
}

// Adding 7 and clearing the low three bits gives the next multiple of 8: 2033 becomes 2040, and
// 2040 stays as it is.
std::size_t roundUpTo8(std::size_t n) { return (n + 7) & ~static_cast<std::size_t>(7); }

// A size of 0 means that the block size is not known, so the block goes to plain free instead of
// the sized variant.
void freeBlock(void* block, std::size_t size) noexcept {
  if (size != 0) {
    sizedFree(block, size);
  } else {
    std::free(block);
  }
}

}  // namespace

// Eight bytes of bookkeeping in front of the object. A block size that does not fit in 32 bits is
// stored as 0, which freeBlock reads as unknown.
struct IOBuf::HeapPrefix {
  HeapPrefix(uint16_t liveParts, std::size_t blockSize) noexcept
      : magic(kHeapMagic),
        flags(liveParts),
        size(blockSize <= std::numeric_limits<uint32_t>::max() ? static_cast<uint32_t>(blockSize)
                                                               : 0) {}
  ~HeapPrefix() { magic = 0; }

  uint16_t magic;
  // Atomic because the parts of one block can be released by different threads, for example the
  // object by one and the data by the last clone in another.
  std::atomic<uint16_t> flags;
  uint32_t size;
};

// The header at the start of every block the class allocates; the IOBuf
// object follows it.
struct IOBuf::HeapStorage {
  HeapPrefix prefix;
};

// Object and control block in one block; for combined storage the data
// follows at kCombinedDataOffset.
struct IOBuf::HeapFullStorage {
  HeapStorage hs;
  // Raw bytes, so that the object is built by placement new and ends through its own destructor,
  // independently of the control block beside it.
  alignas(IOBuf) unsigned char buf[sizeof(IOBuf)];
  SharedInfo shared;
};

namespace {
constexpr std::size_t kCombinedDataOffset = 96;
}  // namespace

// The offsets of the combined layout depend on this size: 8 bytes of prefix and 56 of object put
// the control block at 64.
static_assert(sizeof(IOBuf) == 56, "IOBuf fields: 5 words of chain and buffer, length, flags");
static_assert(sizeof(IOBuf::FillIovResult) == 16);

// Spin lock: the exchange takes the lock, and its acquire order makes the list changes of the
// previous holder visible.
void IOBuf::SharedInfo::lockObservers() noexcept {
  while (lock.exchange(1, std::memory_order_acquire) != 0) {
    // Waits with plain loads, which keep the cache line shared, and tries the costlier exchange
    // again only once the lock looks free.
    while (lock.load(std::memory_order_relaxed) != 0) {
      detail::cpuPause();
    }
  }
}

// ---- Storage management. ----

void* IOBuf::operator new(std::size_t size) {
  std::size_t fullSize = sizeof(HeapStorage) + size;
  void* block = std::malloc(fullSize);
  if (block == nullptr) {
    throwBadAlloc();
  }
  // The flags name only the object, because the data of an object made this way lives elsewhere.
  // Its operator delete therefore frees the block at once.
  new (block) HeapPrefix(kIOBufInUse, fullSize);
  return static_cast<unsigned char*>(block) + sizeof(HeapStorage);
}

// The class-level operator new hides the global placement form, which the functions that build an
// object inside a larger block need.
void* IOBuf::operator new(std::size_t /*size*/, void* ptr) noexcept { return ptr; }

// Steps back over the prefix to reach the start of the block. This works for plain and for
// combined blocks only because the object directly follows an 8-byte prefix in both.
void IOBuf::operator delete(void* ptr) {
  auto* storage =
      reinterpret_cast<HeapStorage*>(static_cast<unsigned char*>(ptr) - sizeof(HeapStorage));
  releaseStorage(storage, kIOBufInUse);
}

// Matches the placement form of operator new. The memory belongs to the enclosing block, so there
// is nothing to free here.
void IOBuf::operator delete(void* /*ptr*/, void* /*placement*/) noexcept {}

// Clears the given part flags and frees the block when none is left. A combined block starts with
// flags 0x03; if its object dies while a clone still uses the data, 0x02 remains, and the last
// clone later clears that and frees the block.
void IOBuf::releaseStorage(HeapStorage* storage, uint16_t freeFlags) noexcept {
  CHECK_EQ(storage->prefix.magic, static_cast<uint16_t>(kHeapMagic));
  uint16_t flags = storage->prefix.flags.load(std::memory_order_acquire);
  for (;;) {
    uint16_t newFlags = static_cast<uint16_t>(flags & ~freeFlags);
    // No exchange is needed here: the caller owns the only parts still alive, so no other thread
    // can be changing the flags.
    if (newFlags == 0) {
      // Nothing else lives in the block any more.
      std::size_t size = storage->prefix.size;
      storage->prefix.~HeapPrefix();
      freeBlock(storage, size);
      return;
    }
    // A failed exchange reloads flags, so the next round decides again from the current value and
    // notices when another thread has released its part meanwhile.
    if (storage->prefix.flags.compare_exchange_weak(flags, newFlags, std::memory_order_acq_rel,
                                                    std::memory_order_acquire)) {
      return;
    }
  }
}

// The freeFn of combined storage. The data cannot be freed by itself, so this gives up its flag
// and leaves the block to whichever part goes last.
void IOBuf::freeInternalBuf(void* /*buf*/, void* userData) noexcept {
  releaseStorage(static_cast<HeapStorage*>(userData), kDataInUse);
}

// Size of a block that holds the data and a trailing control block. With a 32-byte control block,
// 2001 bytes need 2033, rounded up to 2040 before goodMallocSize may enlarge it.
std::size_t IOBuf::goodExtBufferSize(std::size_t minCapacity) {
  std::size_t minSize = checkedSum(minCapacity, sizeof(SharedInfo));
  return goodMallocSize(roundUpTo8(minSize));
}

// Predicts the capacity for a request by adding the overhead of the chosen layout, rounding to an
// allocation size and subtracting the overhead again.
std::size_t IOBuf::goodSize(std::size_t minCapacity, CombinedOption combined) {
  if (minCapacity > kMaxIOBufSize) {
    throwBadAlloc();
  }
  bool useCombined =
      combined == CombinedOption::COMBINED ||
      (combined == CombinedOption::DEFAULT && minCapacity <= kDefaultCombinedBufSize);
  if (useCombined) {
    return goodMallocSize(checkedSum(minCapacity, kCombinedDataOffset)) - kCombinedDataOffset;
  }
  return goodMallocSize(checkedSum(roundUpTo8(minCapacity), sizeof(SharedInfo))) -
         sizeof(SharedInfo);
}

std::size_t IOBuf::initExtBuffer(uint8_t* buf, std::size_t mallocSize, SharedInfo** infoReturn) {
  // The control block sits at the very end of the block, 8-aligned.
  auto infoStart = (reinterpret_cast<uintptr_t>(buf) + mallocSize - sizeof(SharedInfo)) &
                   ~static_cast<uintptr_t>(alignof(SharedInfo) - 1);
  // With a null freeFn, userData carries the block size, which freeExtBuffer hands to freeBlock.
  auto* info = new (reinterpret_cast<void*>(infoStart))
      SharedInfo(nullptr, reinterpret_cast<void*>(mallocSize));
  *infoReturn = info;
  // The capacity is whatever lies in front of the control block: a 2040-byte block with a 32-byte
  // control block gives 2008.
  return static_cast<std::size_t>(infoStart - reinterpret_cast<uintptr_t>(buf));
}

void IOBuf::allocExtBuffer(std::size_t minCapacity, uint8_t** bufReturn, SharedInfo** infoReturn,
                           std::size_t* capacityReturn) {
  std::size_t mallocSize = goodExtBufferSize(minCapacity);
  auto* buf = static_cast<uint8_t*>(std::malloc(mallocSize));
  if (buf == nullptr) {
    throwBadAlloc();
  }
  *capacityReturn = initExtBuffer(buf, mallocSize, infoReturn);
  *bufReturn = buf;
}

// Handles the control blocks that do not die with the buffer: one allocated by itself, or one
// inside a HeapFullStorage made by takeOwnership. In the remaining layouts info may already point
// to freed memory, so it must not be read here, and the caller passes useHeapFullStorage in.
void IOBuf::disposeSharedInfo(SharedInfo* info, uintptr_t flags, bool useHeapFullStorage) noexcept {
  if ((flags & kFlagFreeSharedInfo) != 0) {
    delete info;
  } else if (useHeapFullStorage) {
    auto* storage = reinterpret_cast<HeapFullStorage*>(reinterpret_cast<unsigned char*>(info) -
                                                       offsetof(HeapFullStorage, shared));
    releaseStorage(&storage->hs, kSharedInfoInUse);
  }
}

// Frees the buffer without looking at the reference count, so the caller must be the last holder.
// Disposing of a control block outside the buffer is left to the caller, through
// disposeSharedInfo.
void IOBuf::freeExtBuffer() noexcept {
  SharedInfo* info = sharedInfo();
  assert(info != nullptr);
  // The last holder frees the buffer, so nobody can attach an observer
  // meanwhile; the lock only orders against attachments made before.
  SharedInfoObserverEntryBase* observers = nullptr;
  if (info->observerListHead != nullptr) {
    info->lockObservers();
    observers = info->observerListHead;
    info->observerListHead = nullptr;
    info->unlockObservers();
  }

  // The control block may live inside the buffer: read it before freeing.
  FreeFunction freeFn = info->freeFn;
  void* userData = info->userData;
  // A null freeFn means memory from malloc, with userData as its size or null if that is not
  // known.
  if (freeFn != nullptr) {
    freeFn(buf_, userData);
  } else {
    freeBlock(buf_, reinterpret_cast<std::size_t>(userData));
  }
  buf_ = nullptr;

  // Takes each entry off the circular list before its callback and deletion, so the list never
  // links to a deleted entry. An entry that points to itself is the last one. The callbacks run
  // after the buffer has been released.
  while (observers != nullptr) {
    SharedInfoObserverEntryBase* entry = observers;
    if (entry->next_ == entry) {
      observers = nullptr;
    } else {
      observers = entry->next_;
      entry->prev_->next_ = entry->next_;
      entry->next_->prev_ = entry->prev_;
    }
    entry->afterFreeExtBuffer();
    delete entry;
  }
}

// Gives up this object's reference. The fields still describe the old buffer afterwards, so a
// caller that keeps the object must overwrite them; a second call would drop a reference it does
// not hold.
void IOBuf::decrementRefcount() noexcept {
  SharedInfo* info = sharedInfo();
  if (info == nullptr) {
    return;
  }
  // The last holder needs no atomic update: nobody else can see the count.
  if (info->refcount.load(std::memory_order_acquire) > 1) {
    uint32_t before = info->refcount.fetch_sub(1, std::memory_order_acq_rel);
    // Two holders may both have read a count of 2. The one whose subtraction finds 1 was the last
    // after all and goes on to free.
    if (before > 1) {
      return;
    }
  }
  // Read now, because freeExtBuffer may free the memory that holds the control block.
  bool useHeapFullStorage = info->useHeapFullStorage;
  freeExtBuffer();
  disposeSharedInfo(info, flags(), useHeapFullStorage);
}

void IOBuf::incrementRefcount() const noexcept {
  if (SharedInfo* info = sharedInfo()) {
    info->refcount.fetch_add(1, std::memory_order_acq_rel);
  }
}

// ---- Creation. ----

IOBuf::IOBuf() noexcept = default;

// Takes over a reference that is already counted: clones raise the count before they call this,
// and new storage arrives with a fresh control block.
IOBuf::IOBuf(InternalOp, uintptr_t flagsAndSharedInfo, std::size_t capacity, uint8_t* buf,
             uint8_t* data, std::size_t length) noexcept
    : data_(data),
      buf_(buf),
      length_(length),
      capacity_(capacity),
      flagsAndSharedInfo_(flagsAndSharedInfo) {}

IOBuf::IOBuf(CreateOp, std::size_t capacity) {
  SharedInfo* info = nullptr;
  allocExtBuffer(capacity, &buf_, &info, &capacity_);
  setSharedInfo(info, 0);
  data_ = buf_;
}

IOBuf::IOBuf(TakeOwnershipOp, void* buf, std::size_t capacity, std::size_t offset,
             std::size_t length, FreeFunction freeFn, void* userData, bool freeOnError)
    : data_(static_cast<uint8_t*>(buf) + offset),
      buf_(static_cast<uint8_t*>(buf)),
      length_(length),
      capacity_(capacity) {
  // The data window has to lie inside the buffer.
  assert(offset + length <= capacity);
  SharedInfo* info = nullptr;
  try {
    if (capacity > kMaxIOBufSize) {
      throwBadAlloc();
    }
    // The caller's buffer has no room set aside for a control block, so it gets its own
    // allocation, and kFlagFreeSharedInfo records that it must be deleted separately.
    info = new SharedInfo(freeFn, userData);
  } catch (...) {
    if (freeOnError) {
      if (freeFn != nullptr) {
        freeFn(buf, userData);
      } else {
        std::free(buf);
      }
    }
    // The buffer has been released by now if freeOnError was set; otherwise it still belongs to
    // the caller.
    throw;
  }
  setSharedInfo(info, kFlagFreeSharedInfo);
}

// Passes the capacity as userData with a null freeFn, so the buffer is later freed with that size.
// The capacity must therefore be the size of the allocation.
IOBuf::IOBuf(TakeOwnershipOp, SizedFreeOp, void* buf, std::size_t capacity, std::size_t offset,
             std::size_t length, bool freeOnError)
    : IOBuf(TAKE_OWNERSHIP, buf, capacity, offset, length, nullptr,
            reinterpret_cast<void*>(capacity), freeOnError) {}

// Sets no control block, so the memory is not counted and never freed here. It has to outlive this
// object and its clones. The whole range counts as data from the start.
IOBuf::IOBuf(WrapBufferOp, const void* buf, std::size_t capacity) noexcept
    : data_(static_cast<uint8_t*>(const_cast<void*>(buf))),
      buf_(static_cast<uint8_t*>(const_cast<void*>(buf))),
      length_(capacity),
      capacity_(capacity) {}

IOBuf::IOBuf(WrapBufferOp, ByteRange range) noexcept
    : IOBuf(WRAP_BUFFER, range.data(), range.size()) {}

IOBuf::IOBuf(CopyBufferOp, const void* buf, std::size_t size, std::size_t headroom,
             std::size_t minTailroom)
    : IOBuf(CREATE, checkedSum(checkedSum(headroom, size), minTailroom)) {
  data_ += headroom;
  if (size != 0) {
    std::memcpy(data_, buf, size);
  }
  length_ = size;
}

// Picks one of three layouts by size: everything in one block, a plain data block with object and
// control block together elsewhere, or an object plus a data block that ends in its control block.
std::unique_ptr<IOBuf> IOBuf::create(std::size_t capacity) {
  if (capacity <= kDefaultCombinedBufSize) {
    return createCombined(capacity);
  }
  // With size classes, a plain block of the class size beats a separate
  // object plus a block rounded for its trailing control block.
  if (canNallocx()) {
    std::size_t mallocSize = goodMallocSize(capacity);
    // For 2048 bytes with a size class of 2048, the trailing control block would need 2080 and
    // spill into the next class, so the data gets a block of its own. For 2000 bytes in the same
    // class, 2032 fits and createSeparate is used.
    if (mallocSize < checkedSum(roundUpTo8(capacity), sizeof(SharedInfo))) {
      void* buf = std::malloc(mallocSize);
      if (buf == nullptr) {
        throwBadAlloc();
      }
      return takeOwnership(buf, mallocSize, 0, 0, nullptr, reinterpret_cast<void*>(mallocSize),
                           true);
    }
  }
  return createSeparate(capacity);
}

std::unique_ptr<IOBuf> IOBuf::createCombined(std::size_t capacity) {
  // Layout: prefix at 0, object at 8, control block at 64, data at 96.
  static_assert(sizeof(HeapPrefix) == 8);
  // These offsets tie three places together: operator delete steps back 8 bytes from the object,
  // disposeSharedInfo steps back from the control block, and the data starts right after the
  // structure, at 64 + 32 = 96.
  static_assert(offsetof(HeapFullStorage, buf) == 8);
  static_assert(offsetof(HeapFullStorage, shared) == 64);
  static_assert(sizeof(HeapFullStorage) == kCombinedDataOffset);
  std::size_t mallocSize = goodMallocSize(checkedSum(capacity, kCombinedDataOffset));
  auto* storage = static_cast<HeapFullStorage*>(std::malloc(mallocSize));
  if (storage == nullptr) {
    throwBadAlloc();
  }
  // Only object and data get flags. The control block needs none, because it is used no longer
  // than the data it counts.
  new (&storage->hs.prefix) HeapPrefix(kIOBufInUse | kDataInUse, mallocSize);
  new (&storage->shared) SharedInfo(freeInternalBuf, &storage->hs);
  uint8_t* bufAddr = reinterpret_cast<uint8_t*>(storage) + kCombinedDataOffset;
  auto* result = new (&storage->buf) IOBuf(INTERNAL, reinterpret_cast<uintptr_t>(&storage->shared),
                                           mallocSize - kCombinedDataOffset, bufAddr, bufAddr, 0);
  return std::unique_ptr<IOBuf>(result);
}

std::unique_ptr<IOBuf> IOBuf::createSeparate(std::size_t capacity) {
  return std::make_unique<IOBuf>(CREATE, capacity);
}

// The loop counts the capacity really obtained, which can exceed the request, so fewer pieces may
// do. With exact capacities, 5000 bytes at 2000 per buffer give pieces of 2000, 2000 and 1000.
std::unique_ptr<IOBuf> IOBuf::createChain(std::size_t totalCapacity, std::size_t maxBufCapacity) {
  std::unique_ptr<IOBuf> out = create(std::min(totalCapacity, maxBufCapacity));
  std::size_t allocated = out->capacity();
  while (allocated < totalCapacity) {
    std::unique_ptr<IOBuf> piece = create(std::min(totalCapacity - allocated, maxBufCapacity));
    allocated += piece->capacity();
    out->prependChain(std::move(piece));
  }
  return out;
}

// Puts object and control block into one allocation, unlike the constructor, which allocates the
// control block alone. The buffer stays where it is; only its address is stored.
std::unique_ptr<IOBuf> IOBuf::takeOwnership(void* buf, std::size_t capacity, std::size_t offset,
                                            std::size_t length, FreeFunction freeFn, void* userData,
                                            bool freeOnError) {
  auto releaseOnError = [&] {
    if (freeOnError) {
      if (freeFn != nullptr) {
        freeFn(buf, userData);
      } else {
        std::free(buf);
      }
    }
  };
  if (capacity > kMaxIOBufSize) {
    releaseOnError();
    throwBadAlloc();
  }
  std::size_t mallocSize = goodMallocSize(sizeof(HeapFullStorage));
  auto* storage = static_cast<HeapFullStorage*>(std::malloc(mallocSize));
  if (storage == nullptr) {
    releaseOnError();
    throwBadAlloc();
  }
  // Object and control block have separate flags, since a clone may still need the control block
  // after this object is gone.
  new (&storage->hs.prefix) HeapPrefix(kIOBufInUse | kSharedInfoInUse, mallocSize);
  new (&storage->shared) SharedInfo(freeFn, userData, true);
  auto* bytes = static_cast<uint8_t*>(buf);
  auto* result = new (&storage->buf) IOBuf(INTERNAL, reinterpret_cast<uintptr_t>(&storage->shared),
                                           capacity, bytes, bytes + offset, length);
  return std::unique_ptr<IOBuf>(result);
}

std::unique_ptr<IOBuf> IOBuf::wrapBuffer(const void* buf, std::size_t capacity) {
  return std::make_unique<IOBuf>(WRAP_BUFFER, buf, capacity);
}

std::unique_ptr<IOBuf> IOBuf::copyBuffer(const void* buf, std::size_t size, std::size_t headroom,
                                         std::size_t minTailroom) {
  std::unique_ptr<IOBuf> result = create(checkedSum(checkedSum(headroom, size), minTailroom));
  result->advance(headroom);
  if (size != 0) {
    std::memcpy(result->writableData(), buf, size);
  }
  result->append(size);
  return result;
}

// Builds one unmanaged element per non-empty entry, in order. The result is never null: with
// nothing to wrap, it is a single empty buffer.
std::unique_ptr<IOBuf> IOBuf::wrapIov(const iovec* vec, std::size_t count) {
  std::unique_ptr<IOBuf> result;
  for (std::size_t i = 0; i < count; ++i) {
    if (vec[i].iov_len == 0) {
      continue;
    }
    std::unique_ptr<IOBuf> piece = wrapBuffer(vec[i].iov_base, vec[i].iov_len);
    if (result) {
      result->prependChain(std::move(piece));
    } else {
      result = std::move(piece);
    }
  }
  return result ? std::move(result) : createCombined(0);
}

// Each non-empty entry gets its own control block, so freeFn runs once per such entry, each time
// with the same userData. Entries of length 0 are skipped and never reach freeFn.
std::unique_ptr<IOBuf> IOBuf::takeOwnershipIov(const iovec* vec, std::size_t count,
                                               FreeFunction freeFn, void* userData,
                                               bool freeOnError) {
  std::unique_ptr<IOBuf> result;
  for (std::size_t i = 0; i < count; ++i) {
    if (vec[i].iov_len == 0) {
      continue;
    }
    std::unique_ptr<IOBuf> piece = takeOwnership(vec[i].iov_base, vec[i].iov_len, 0, vec[i].iov_len,
                                                 freeFn, userData, freeOnError);
    if (result) {
      result->prependChain(std::move(piece));
    } else {
      result = std::move(piece);
    }
  }
  return result ? std::move(result) : createCombined(0);
}

// ---- Copy, move, destruction. ----

// Inline: moves of values are on the paths that clone and split chains.
inline void IOBuf::takeFrom(IOBuf& other) noexcept {
  // Overwrites the fields without releasing anything, so this object must hold no reference and be
  // linked only to itself when the call is made.
  data_ = other.data_;
  buf_ = other.buf_;
  length_ = other.length_;
  capacity_ = other.capacity_;
  flagsAndSharedInfo_ = other.flagsAndSharedInfo_;
  // Clearing the source keeps its destructor from dropping the reference that has just moved here.
  other.data_ = nullptr;
  other.buf_ = nullptr;
  other.length_ = 0;
  other.capacity_ = 0;
  other.flagsAndSharedInfo_ = 0;
  // This object takes the place of other in its chain: the neighbours are redirected here, and
  // other is left as a chain of one.
  if (other.isChained()) {
    next_ = other.next_;
    prev_ = other.prev_;
    next_->prev_ = this;
    prev_->next_ = this;
    other.next_ = &other;
    other.prev_ = &other;
  }
}

IOBuf::IOBuf(IOBuf&& other) noexcept { takeFrom(other); }

IOBuf& IOBuf::operator=(IOBuf&& other) noexcept {
  if (this == &other) {
    return *this;
  }
  // The assignment replaces a whole chain, so the old elements behind this one are removed before
  // its own buffer is released.
  while (isChained()) {
    next_->unlink();
  }
  decrementRefcount();
  takeFrom(other);
  return *this;
}

// Shares the buffers of the whole chain and copies no data bytes.
IOBuf::IOBuf(const IOBuf& other) { *this = other.cloneAsValue(); }

IOBuf& IOBuf::operator=(const IOBuf& other) {
  if (this != &other) {
    *this = other.cloneAsValue();
  }
  return *this;
}

// Destroying one element dissolves the whole chain, not just its own place in it, so the head must
// outlive all use of the others.
IOBuf::~IOBuf() {
  while (isChained()) {
    next_->unlink();
  }
  decrementRefcount();
}

// ---- Chain. ----

bool IOBuf::empty() const noexcept {
  const IOBuf* current = this;
  do {
    if (current->length_ != 0) {
      return false;
    }
    current = current->next_;
  } while (current != this);
  return true;
}

// Starts at 1 because the walk begins behind this element and ends on coming back to it.
std::size_t IOBuf::countChainElements() const noexcept {
  std::size_t count = 1;
  for (const IOBuf* current = next_; current != this; current = current->next_) {
    ++count;
  }
  return count;
}

std::size_t IOBuf::computeChainDataLength() const noexcept {
  std::size_t total = length_;
  for (const IOBuf* current = next_; current != this; current = current->next_) {
    total += current->length_;
  }
  return total;
}

std::size_t IOBuf::computeChainCapacity() const noexcept {
  std::size_t total = capacity_;
  for (const IOBuf* current = next_; current != this; current = current->next_) {
    total += current->capacity_;
  }
  return total;
}

// Splices the chain in before this element. Called on the head of A, B with C, D, it gives A, B,
// C, D, since the place before the head of a circular chain is its end. Null is ignored.
void IOBuf::prependChain(std::unique_ptr<IOBuf>&& chain) noexcept {
  if (!chain) {
    return;
  }
  IOBuf* other = chain.release();
  IOBuf* otherTail = other->prev_;
  prev_->next_ = other;
  other->prev_ = prev_;
  otherTail->next_ = this;
  prev_ = otherTail;
}

// Inserts directly behind this element: called on A in A, B with C, D, it gives A, C, D, B.
void IOBuf::appendChain(std::unique_ptr<IOBuf>&& chain) noexcept {
  next_->prependChain(std::move(chain));
}

// ---- Clones. ----

std::unique_ptr<IOBuf> IOBuf::cloneOne() const {
  // Counted before the new object exists, because that object adopts the reference. The flags are
  // copied along, so whichever holder is last knows how to dispose of the control block.
  incrementRefcount();
  return std::unique_ptr<IOBuf>(
      new IOBuf(INTERNAL, flagsAndSharedInfo_, capacity_, buf_, data_, length_));
}

IOBuf IOBuf::cloneOneAsValue() const {
  incrementRefcount();
  return IOBuf(INTERNAL, flagsAndSharedInfo_, capacity_, buf_, data_, length_);
}

std::unique_ptr<IOBuf> IOBuf::clone() const {
  std::unique_ptr<IOBuf> result = cloneOne();
  for (const IOBuf* current = next_; current != this; current = current->next_) {
    // Inserting before the head of the result appends at its end, which keeps the order of the
    // source.
    result->prependChain(current->cloneOne());
  }
  return result;
}

IOBuf IOBuf::cloneAsValue() const {
  IOBuf result = cloneOneAsValue();
  for (const IOBuf* current = next_; current != this; current = current->next_) {
    result.prependChain(current->cloneOne());
  }
  return result;
}

// Returns one element with the data of the whole chain. It shares the buffer when a single element
// already has the wanted headroom and suitable tailroom, and copies otherwise.
IOBuf IOBuf::cloneCoalescedAsValueWithHeadroomTailroom(std::size_t newHeadroom,
                                                       std::size_t newTailroom) const {
  if (!isChained() && newHeadroom == headroom()) {
    if (newTailroom == tailroom()) {
      return cloneOneAsValue();
    }
    if (tailroom() > newTailroom) {
      // Share unless a fresh buffer would really be smaller.
      std::size_t freshCapacity =
          goodExtBufferSize(checkedSum(checkedSum(newHeadroom, newTailroom), length_)) -
          sizeof(SharedInfo);
      // With 16 bytes of headroom, 100 of data and 100 of wanted tailroom, a fresh buffer of
      // exactly 216 bytes leaves a tailroom of 100. A present tailroom of 900 is then worth a
      // copy, one of 100 or less is not.
      std::size_t freshTailroom = freshCapacity - newHeadroom - length_;
      if (tailroom() <= freshTailroom) {
        return cloneOneAsValue();
      }
    }
  }
  std::size_t newLength = computeChainDataLength();
  IOBuf result(CREATE, checkedSum(checkedSum(newLength, newHeadroom), newTailroom));
  result.data_ += newHeadroom;
  const IOBuf* current = this;
  do {
    if (current->length_ != 0) {
      std::memcpy(result.writableTail(), current->data_, current->length_);
      result.length_ += current->length_;
    }
    current = current->next_;
  } while (current != this);
  return result;
}

std::unique_ptr<IOBuf> IOBuf::cloneCoalescedWithHeadroomTailroom(std::size_t newHeadroom,
                                                                 std::size_t newTailroom) const {
  return std::make_unique<IOBuf>(
      cloneCoalescedAsValueWithHeadroomTailroom(newHeadroom, newTailroom));
}

// Asks for the headroom of the first element and the tailroom of the last. For a single element
// these match what it has, so its buffer is shared without a copy.
IOBuf IOBuf::cloneCoalescedAsValue() const {
  return cloneCoalescedAsValueWithHeadroomTailroom(headroom(), prev_->tailroom());
}

std::unique_ptr<IOBuf> IOBuf::cloneCoalesced() const {
  return std::make_unique<IOBuf>(cloneCoalescedAsValue());
}

// ---- Sharing and ownership. ----

bool IOBuf::isShared() const noexcept {
  const IOBuf* current = this;
  do {
    if (current->isSharedOne()) {
      return true;
    }
    current = current->next_;
  } while (current != this);
  return false;
}

bool IOBuf::isManaged() const noexcept {
  const IOBuf* current = this;
  do {
    if (!current->isManagedOne()) {
      return false;
    }
    current = current->next_;
  } while (current != this);
  return true;
}

// Only a snapshot: other threads may clone or release meanwhile. A buffer without a control block
// counts as 1.
uint32_t IOBuf::approximateShareCountOne() const noexcept {
  SharedInfo* info = sharedInfo();
  return info == nullptr ? 1 : info->refcount.load(std::memory_order_acquire);
}

void IOBuf::markExternallyShared() noexcept {
  IOBuf* current = this;
  do {
    current->markExternallySharedOne();
    current = current->next_;
  } while (current != this);
}

void IOBuf::unshareOneSlow() {
  uint8_t* buf = nullptr;
  SharedInfo* info = nullptr;
  std::size_t actualCapacity = 0;
  // Allocates first, so a failure throws while this object is still unchanged.
  allocExtBuffer(capacity_, &buf, &info, &actualCapacity);
  std::size_t headlen = headroom();
  if (length_ != 0) {
    std::memcpy(buf + headlen, data_, length_);
  }
  // Has to follow the copy and the headroom calculation, since it may free the old buffer.
  decrementRefcount();
  setSharedInfo(info, 0);
  data_ = buf + headlen;
  // capacity_ keeps its value: the new buffer is at least that large, and with the same headroom
  // the tailroom stays the same too.
  buf_ = buf;
}

void IOBuf::unshareChained() {
  // One shared element is enough to merge the whole chain into a single new buffer, which then
  // belongs to this object alone.
  if (isShared()) {
    coalesceSlow();
  }
}

void IOBuf::makeManagedChained() {
  IOBuf* current = this;
  do {
    current->makeManagedOne();
    current = current->next_;
  } while (current != this);
}

// Takes the entry only on success. Without a control block there is nothing to observe, so false
// is returned and the caller keeps the entry.
bool IOBuf::appendSharedInfoObserver(std::unique_ptr<SharedInfoObserverEntryBase>& entry) {
  SharedInfo* info = sharedInfo();
  if (info == nullptr || !entry) {
    return false;
  }
  SharedInfoObserverEntryBase* e = entry.release();
  info->lockObservers();
  if (info->observerListHead == nullptr) {
    e->prev_ = e->next_ = e;
    info->observerListHead = e;
  } else {
    // In a circular list the place before the head is the tail, so observers are later called in
    // the order they were added.
    SharedInfoObserverEntryBase* head = info->observerListHead;
    e->next_ = head;
    e->prev_ = head->prev_;
    head->prev_->next_ = e;
    head->prev_ = e;
  }
  info->unlockObservers();
  return true;
}

// ---- Reshaping. ----

void IOBuf::coalesceSlow() {
  std::size_t newLength = 0;
  IOBuf* end = this;
  do {
    newLength += end->length_;
    end = end->next_;
  } while (end != this);
  coalesceAndReallocate(newLength, end);
}

// Merges whole elements until at least maxLength bytes are contiguous. For lengths 10, 20 and 30
// and a maxLength of 25, the first two become one of 30 bytes and the third is left alone. A chain
// that is too short throws before anything changes.
void IOBuf::coalesceSlow(std::size_t maxLength) {
  std::size_t newLength = 0;
  IOBuf* end = this;
  for (;;) {
    newLength += end->length_;
    end = end->next_;
    if (newLength >= maxLength) {
      break;
    }
    if (end == this) {
      throw std::overflow_error("attempted to coalesce more data than available");
    }
  }
  coalesceAndReallocate(newLength, end);
}

// Merges the elements from this one up to, but not including, end into one new buffer. If end is
// this element, that means the whole chain, which is why the copy loop tests its condition last.
// newLength must be the exact sum of their lengths.
void IOBuf::coalesceAndReallocate(std::size_t newHeadroom, std::size_t newLength, IOBuf* end,
                                  std::size_t newTailroom) {
  std::size_t newCapacity = checkedSum(checkedSum(newLength, newHeadroom), newTailroom);
  uint8_t* newBuf = nullptr;
  SharedInfo* newInfo = nullptr;
  std::size_t actualCapacity = 0;
  allocExtBuffer(newCapacity, &newBuf, &newInfo, &actualCapacity);

  uint8_t* newData = newBuf + newHeadroom;
  uint8_t* out = newData;
  IOBuf* current = this;
  do {
    if (current->length_ != 0) {
      std::memcpy(out, current->data_, current->length_);
      out += current->length_;
    }
    current = current->next_;
  } while (current != end);
  assert(static_cast<std::size_t>(out - newData) == newLength);

  // The old buffer may go only now that its bytes are copied; anything that can throw has already
  // happened.
  decrementRefcount();
  setSharedInfo(newInfo, 0);
  capacity_ = actualCapacity;
  buf_ = newBuf;
  data_ = newData;
  length_ = newLength;

  // Takes the merged elements behind this one out of the chain, as their bytes now live here too.
  // If next_ is end, only this element was merged and there is nothing to remove.
  if (next_ != end) {
    separateChain(next_, end->prev_);
  }
}

// Tries the cheapest way first: shift the bytes within the buffer, grow the block in place, and at
// last allocate and copy. The later steps replace the buffer without checking the count, so this
// object must be its only holder.
void IOBuf::reserveSlow(std::size_t minHeadroom, std::size_t minTailroom) {
  // Also rejects requests whose sum would overflow, before the unchecked addition in the next
  // test.
  std::size_t newCapacity = checkedSum(checkedSum(length_, minHeadroom), minTailroom);

  // Enough room already: just move the bytes.
  if (headroom() + tailroom() >= minHeadroom + minTailroom) {
    // Headroom becomes exactly minHeadroom and the rest goes to the tail. Old and new position may
    // overlap, hence memmove.
    uint8_t* newData = buf_ + minHeadroom;
    if (length_ != 0) {
      std::memmove(newData, data_, length_);
    }
    data_ = newData;
    return;
  }

  SharedInfo* info = sharedInfo();
  // Saved early, because the control block may lie in the buffer that is about to be resized or
  // freed.
  bool useHeapFullStorage = info != nullptr && info->useHeapFullStorage;
  std::size_t oldHeadroom = headroom();
  std::size_t newAllocatedCapacity = 0;
  uint8_t* newBuffer = nullptr;
  std::size_t newHeadroom = 0;

  // A malloc'd buffer may grow where it lies, keeping its headroom, which
  // saves the copy.
  if (info != nullptr && info->freeFn == nullptr && info->observerListHead == nullptr &&
      length_ != 0 && oldHeadroom >= minHeadroom) {
    // Growing in place cannot shift the data, so surplus headroom has to be paid for in the size.
    // With headroom 64, 1000 bytes of data, and 16 and 500 wanted, newCapacity is 1516, the slack
    // 48 and the request 1564, which is 64 + 1000 + 500.
    std::size_t headSlack = oldHeadroom - minHeadroom;
    std::size_t size = goodExtBufferSize(checkedSum(newCapacity, headSlack));
    if (usingJEMalloc()) {
      // Only worth trying for large blocks with little slack in front.
      if (headSlack * 4 <= newCapacity && capacity_ + sizeof(SharedInfo) >= 4096 &&
          detail::xallocx(buf_, size, 0, 0) == size) {
        newBuffer = buf_;
        newAllocatedCapacity = size;
        newHeadroom = oldHeadroom;
      }
    } else if ((capacity_ - length_) * 2 <= length_) {
      // Mostly full: realloc may extend the block, and copies little if not.
      void* grown = std::realloc(buf_, size);
      // A failed realloc leaves the old block valid, so this object can be kept as it was.
      if (grown == nullptr) {
        throwBadAlloc();
      }
      newBuffer = static_cast<uint8_t*>(grown);
      newAllocatedCapacity = size;
      newHeadroom = oldHeadroom;
    }
  }

  // No growth in place was possible or worthwhile, so only the data bytes move to a new block,
  // with exactly minHeadroom in front.
  if (newBuffer == nullptr) {
    newAllocatedCapacity = goodExtBufferSize(newCapacity);
    newBuffer = static_cast<uint8_t*>(std::malloc(newAllocatedCapacity));
    if (newBuffer == nullptr) {
      throwBadAlloc();
    }
    if (length_ != 0) {
      std::memcpy(newBuffer + minHeadroom, data_, length_);
    }
    if (info != nullptr) {
      freeExtBuffer();
    }
    newHeadroom = minHeadroom;
  }

  SharedInfo* newInfo = nullptr;
  // The end of the block has moved, so a fresh control block is written there, even if the old one
  // was kept outside the buffer.
  std::size_t cap = initExtBuffer(newBuffer, newAllocatedCapacity, &newInfo);
  // Null here makes freeExtBuffer release this buffer with plain free instead of by size.
  newInfo->userData = nullptr;
  if (info != nullptr) {
    // Uses the old flags, so it has to run before setSharedInfo replaces them.
    disposeSharedInfo(info, flags(), useHeapFullStorage);
  }
  setSharedInfo(newInfo, 0);
  capacity_ = cap;
  buf_ = newBuffer;
  data_ = newBuffer + newHeadroom;
}

std::string IOBuf::toString() const {
  std::string out;
  out.reserve(computeChainDataLength());
  for (ByteRange range : *this) {
    out.append(reinterpret_cast<const char*>(range.data()), range.size());
  }
  return out;
}

cvstring IOBuf::moveToCvstring() {
  // The string type offers no way to adopt a heap block, so the bytes are
  // copied once and the buffer released here.
  std::string bytes = toString();
  cvstring result(bytes.data(), bytes.size());
  *this = IOBuf();
  return result;
}

// ---- I/O vectors. ----

IOBuf::FillIovResult IOBuf::fillIov(iovec* iov, std::size_t count) const noexcept {
  const IOBuf* current = this;
  std::size_t used = 0;
  std::size_t total = 0;
  // Empty elements take no slot. The only successful way out is to arrive back at the start of the
  // chain.
  while (used < count) {
    if (current->length_ != 0) {
      iov[used].iov_base = const_cast<uint8_t*>(current->data_);
      iov[used].iov_len = current->length_;
      total += current->length_;
      ++used;
    }
    current = current->next_;
    if (current == this) {
      return {used, total};
    }
  }
  // The slots ran out before the walk was complete. Zero counts report this, although some entries
  // of iov have been written already.
  return {0, 0};
}

// Adds to what the vector already holds and skips empty elements.
void IOBuf::appendToIov(std::vector<iovec>* iov) const {
  const IOBuf* current = this;
  do {
    if (current->length_ != 0) {
      if (iov->size() == iov->capacity()) {
        // Growth: 4 entries first, then 1.5 times in the middle sizes,
        // doubling otherwise.
        std::size_t cap = iov->capacity();
        std::size_t next;
        if (cap == 0) {
          next = 64 / sizeof(iovec);
        } else if (cap >= 256 && cap <= 8192) {
          // Rounds up: 256 entries grow to 384. Below that range 4 becomes 8, and above it 12288
          // becomes 24576.
          next = (cap * 3 + 1) / 2;
        } else {
          next = cap * 2;
        }
        iov->reserve(next);
      }
      iov->push_back({const_cast<uint8_t*>(current->data_), current->length_});
    }
    current = current->next_;
  } while (current != this);
}

// ---- Hashing and comparison. ----

std::size_t IOBufHash::operator()(const IOBuf& buf) const noexcept {
  // The ranges feed one running hash, so the result depends on the bytes and not on how they are
  // split among elements. Chains that compare equal thus hash alike.
  hash::SpookyHashV2 hasher;
  hasher.Init(0, 0);
  for (ByteRange range : buf) {
    hasher.Update(range.data(), range.size());
  }
  uint64_t h1 = 0;
  uint64_t h2 = 0;
  hasher.Final(&h1, &h2);
  return static_cast<std::size_t>(h1);
}

// Compares two chains byte by byte as unsigned values, whatever their element boundaries. A chain
// that is a prefix of the other sorts first.
int IOBufCompare::operator()(const IOBuf& a, const IOBuf& b) const noexcept {
  IOBuf::Iterator ia = a.begin();
  IOBuf::Iterator ib = b.begin();
  const IOBuf::Iterator endIt = a.end();
  ByteRange ra = *ia;
  ByteRange rb = *ib;
  for (;;) {
    // Moves on to the next range that has data; a range still empty afterwards means that this
    // side is used up.
    while (ra.empty() && ia != endIt) {
      ++ia;
      ra = ia != endIt ? *ia : ByteRange();
    }
    while (rb.empty() && ib != endIt) {
      ++ib;
      rb = ib != endIt ? *ib : ByteRange();
    }
    if (ra.empty() || rb.empty()) {
      if (ra.empty() && rb.empty()) {
        return 0;
      }
      return ra.empty() ? -1 : 1;
    }
    // Only the part both ranges cover can be compared. With 5 and 8 bytes, 5 are compared, the
    // first range is used up and the second keeps 3 for the next round.
    std::size_t n = std::min(ra.size(), rb.size());
    int c = std::memcmp(ra.data(), rb.data(), n);
    if (c != 0) {
      return c < 0 ? -1 : 1;
    }
    ra.advance(n);
    rb.advance(n);
  }
}

}  // namespace corval
