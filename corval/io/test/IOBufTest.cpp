/*
 * Pins down how IOBuf lays out, shares, reshapes and releases its memory. An IOBuf is one element
 * of a circular chain; clones refer to the same buffer, and the buffer is freed when the last of
 * them goes. The tests therefore look at addresses, share counts and calls of a counting free
 * function as well as at the bytes. The later parts cover iovec conversion, comparing and hashing
 * without regard to element boundaries, observers, and release from several threads.
 */
#include "corval/io/IOBuf.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace corval {
namespace {

// Builds one element per part, empty parts included. Because the chain is circular, prependChain
// on the head links the piece before the head, which is the end of the chain. An empty list gives
// null.
std::unique_ptr<IOBuf> chainOf(std::initializer_list<std::string_view> parts) {
  std::unique_ptr<IOBuf> head;
  for (std::string_view part : parts) {
    std::unique_ptr<IOBuf> piece = IOBuf::copyBuffer(part.data(), part.size());
    if (head) {
      head->prependChain(std::move(piece));
    } else {
      head = std::move(piece);
    }
  }
  return head;
}

// Where the data of a combined allocation starts relative to its object.
const uint8_t* combinedDataOf(const IOBuf* buf) {
  return reinterpret_cast<const uint8_t*>(buf) + 88;
}

TEST(IOBufSizes, CombinedUpTo1024SeparateBeyond) {
  // 1024 is the largest default request that shares one allocation with its object. One byte more
  // gets a separate buffer, whose size is rounded up.
  std::unique_ptr<IOBuf> small = IOBuf::create(1024);
  EXPECT_EQ(small->capacity(), 1024u);
  EXPECT_EQ(small->buffer(), combinedDataOf(small.get()));
  EXPECT_EQ(small->length(), 0u);
  EXPECT_EQ(small->headroom(), 0u);

  std::unique_ptr<IOBuf> large = IOBuf::create(1025);
  EXPECT_EQ(large->capacity(), 1032u);
  EXPECT_NE(large->buffer(), combinedDataOf(large.get()));

  std::unique_ptr<IOBuf> empty = IOBuf::create(0);
  EXPECT_EQ(empty->capacity(), 0u);
  EXPECT_EQ(empty->buffer(), combinedDataOf(empty.get()));
}

TEST(IOBufSizes, GoodSizeRounding) {
  struct Case {
    std::size_t request;
    IOBuf::CombinedOption option;
    std::size_t capacity;
  };
  // A separate buffer carries 32 bytes beside its capacity, and the sum is rounded up to a
  // multiple of 8. For 1025 that is 1057, rounded to 1064, leaving 1032; for 100 it is 132,
  // rounded to 136, leaving 104. Combined requests are not rounded.
  const Case cases[] = {
      {0, IOBuf::CombinedOption::DEFAULT, 0},        {1024, IOBuf::CombinedOption::DEFAULT, 1024},
      {1025, IOBuf::CombinedOption::DEFAULT, 1032},  {100, IOBuf::CombinedOption::SEPARATE, 104},
      {2000, IOBuf::CombinedOption::COMBINED, 2000}, {8000, IOBuf::CombinedOption::DEFAULT, 8000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IOBuf::goodSize(c.request, c.option), c.capacity) << c.request;
  }
  // Here the result is the whole block, including the 32 extra bytes: 1032 + 32.
  EXPECT_EQ(IOBuf::goodExtBufferSize(1025), 1064u);
  EXPECT_EQ(IOBuf::goodExtBufferSize(0), 32u);
  EXPECT_EQ(IOBuf(IOBuf::CREATE, 1).capacity(), 8u);
}

TEST(IOBufSizes, OversizedRequestsThrowBadAlloc) {
  // 2^63, one more than the largest accepted size.
  constexpr std::size_t kTooBig = static_cast<std::size_t>(std::numeric_limits<int64_t>::max()) + 1;
  EXPECT_THROW(IOBuf::goodSize(kTooBig), std::bad_alloc);
  EXPECT_THROW(IOBuf::goodExtBufferSize(kTooBig), std::bad_alloc);
  // Adding 32 to this value would wrap to a small number, so the size must be checked before the
  // sum is made.
  EXPECT_THROW(IOBuf::goodExtBufferSize(std::numeric_limits<std::size_t>::max() - 8),
               std::bad_alloc);
  EXPECT_THROW(IOBuf::create(kTooBig), std::bad_alloc);
  // Combined data starts 88 bytes into the allocation, so this sum would wrap as well.
  EXPECT_THROW(IOBuf::createCombined(std::numeric_limits<std::size_t>::max() - 50), std::bad_alloc);
  // Headroom, length and tailroom would add up to 1 after wrapping.
  EXPECT_THROW(IOBuf::copyBuffer("x", 1, std::numeric_limits<std::size_t>::max(), 1),
               std::bad_alloc);
}

TEST(IOBufSizes, CreateChainCoversTotal) {
  // Two elements of 2048 bytes hold just 4096, so 5000 needs a third.
  std::unique_ptr<IOBuf> chain = IOBuf::createChain(5000, 2048);
  EXPECT_GE(chain->computeChainCapacity(), 5000u);
  EXPECT_EQ(chain->countChainElements(), 3u);
  for (ByteRange range : *chain) {
    // Creating reserves capacity; no element has data yet.
    EXPECT_TRUE(range.empty());
  }
  const IOBuf* current = chain.get();
  // The chain has no null end, so a walk stops when it is back at the start.
  do {
    EXPECT_LE(current->capacity(), 2048u);
    current = current->next();
  } while (current != chain.get());
}

// Filled in by recordFree through the user data pointer, so a record has to outlive the buffers
// that refer to it.
struct FreeRecord {
  int calls = 0;
  void* lastBuf = nullptr;
};

void recordFree(void* buf, void* userData) {
  auto* record = static_cast<FreeRecord*>(userData);
  ++record->calls;
  record->lastBuf = buf;
  // Really frees the block, so a missing or doubled call also shows up as a leak or a double free
  // under a memory checker.
  std::free(buf);
}

TEST(IOBufOwnership, TakeOwnershipFreesOnceAfterLastClone) {
  FreeRecord record;
  void* block = std::malloc(64);
  std::memset(block, 'z', 64);
  // Offset 8 and length 16 describe the data inside the 64-byte block; the free function gets the
  // start of the block, not of the data.
  std::unique_ptr<IOBuf> owner = IOBuf::takeOwnership(block, 64, 8, 16, recordFree, &record);
  EXPECT_EQ(owner->headroom(), 8u);
  EXPECT_EQ(owner->length(), 16u);
  std::unique_ptr<IOBuf> clone = owner->cloneOne();
  EXPECT_EQ(owner->approximateShareCountOne(), 2u);
  // The clone still needs the block, so nothing may be freed yet.
  owner.reset();
  EXPECT_EQ(record.calls, 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(clone->data()), 16), std::string(16, 'z'));
  clone.reset();
  EXPECT_EQ(record.calls, 1);
  EXPECT_EQ(record.lastBuf, block);
}

TEST(IOBufOwnership, TakeOwnershipConstructorAndSizedFreeForm) {
  FreeRecord record;
  {
    // The inner scope ends both values before the count is checked; whichever goes last makes the
    // one call.
    IOBuf value(IOBuf::TAKE_OWNERSHIP, std::malloc(32), 32, 0, 32, recordFree, &record);
    IOBuf copy = value.cloneOneAsValue();
    EXPECT_TRUE(value.isSharedOne());
  }
  EXPECT_EQ(record.calls, 1);
  // Freed with its size through the plain heap; ASan checks the release.
  IOBuf sized(IOBuf::TAKE_OWNERSHIP, IOBuf::SIZED_FREE, std::malloc(48), 48, 4, 10);
  EXPECT_EQ(sized.headroom(), 4u);
  // 48 - 4 - 10 bytes.
  EXPECT_EQ(sized.tailroom(), 34u);
}

TEST(IOBufOwnership, FreeOnErrorReleasesTheBuffer) {
  FreeRecord record;
  constexpr std::size_t kTooBig = static_cast<std::size_t>(std::numeric_limits<int64_t>::max()) + 1;
  // The block is real and small; the stated capacity is what gets refused. With the last argument
  // true, the failing call frees the block, so the caller must not free it again.
  EXPECT_THROW(IOBuf::takeOwnership(std::malloc(8), kTooBig, 0, 0, recordFree, &record, true),
               std::bad_alloc);
  EXPECT_EQ(record.calls, 1);
  // The constructor is called without that flag and frees on failure too.
  EXPECT_THROW(IOBuf(IOBuf::TAKE_OWNERSHIP, std::malloc(8), kTooBig, 0, 0, recordFree, &record),
               std::bad_alloc);
  EXPECT_EQ(record.calls, 2);
  void* kept = std::malloc(8);
  // With false, ownership stays with the caller, who frees the block below.
  EXPECT_THROW(IOBuf::takeOwnership(kept, kTooBig, 0, 0, recordFree, &record, false),
               std::bad_alloc);
  EXPECT_EQ(record.calls, 2);
  std::free(kept);
}

TEST(IOBufOwnership, StoragePartsDieInEitherOrder) {
  // Combined storage: the object dies first, then the clone frees the block.
  {
    std::unique_ptr<IOBuf> original = IOBuf::create(100);
    std::memcpy(original->writableTail(), "hello", 5);
    original->append(5);
    // The clone's bytes lie in the same allocation as `original`, so that memory must stay until
    // the clone is gone as well.
    std::unique_ptr<IOBuf> clone = original->cloneOne();
    original.reset();
    EXPECT_EQ(clone->toString(), "hello");
    EXPECT_EQ(clone->approximateShareCountOne(), 1u);
  }
  // And the clone first.
  {
    std::unique_ptr<IOBuf> original = IOBuf::create(100);
    // In this order the combined block must survive the clone and go with the original.
    std::unique_ptr<IOBuf> clone = original->cloneOne();
    clone.reset();
    EXPECT_FALSE(original->isSharedOne());
  }
  // Full storage of takeOwnership: the control block outlives the object.
  {
    std::unique_ptr<IOBuf> owner = IOBuf::takeOwnership(std::malloc(10), 10);
    IOBuf clone = owner->cloneOneAsValue();
    owner.reset();
    EXPECT_EQ(clone.approximateShareCountOne(), 1u);
  }
}

// Overwrites the first two of the 8 bytes in front of a heap-allocated object, where the check
// named in the message expects its magic value. Deleting the object must then stop the process
// instead of freeing the memory; EXPECT_DEATH runs this in a child process.
TEST(IOBufOwnershipDeathTest, ForeignHeapPrefixIsFatal) {
  EXPECT_DEATH(
      {
        IOBuf* buf = new IOBuf();
        std::memset(reinterpret_cast<unsigned char*>(buf) - 8, 0, 2);
        delete buf;
      },
      "Check failed: storage->prefix.magic == static_cast<uint16_t>\\(kHeapMagic\\)");
}

TEST(IOBufOwnership, WrapBufferIsUnmanagedUntilMadeManaged) {
  char outside[] = "outside bytes";
  // Refers to the first 7 bytes of the array without owning them. Such a buffer reports itself as
  // shared although its count is 1, so code that asks before writing will make a copy first.
  std::unique_ptr<IOBuf> wrapped = IOBuf::wrapBuffer(outside, 7);
  EXPECT_FALSE(wrapped->isManagedOne());
  EXPECT_TRUE(wrapped->isSharedOne());
  EXPECT_EQ(wrapped->approximateShareCountOne(), 1u);
  EXPECT_EQ(wrapped->length(), 7u);
  // Copies the bytes into a buffer of its own, which ends both the sharing and the dependence on
  // the array.
  wrapped->makeManaged();
  EXPECT_TRUE(wrapped->isManagedOne());
  EXPECT_FALSE(wrapped->isSharedOne());
  EXPECT_NE(reinterpret_cast<const char*>(wrapped->data()), outside);
  EXPECT_EQ(wrapped->toString(), "outside");
}

TEST(IOBufClone, ChainCloneSharesEveryBuffer) {
  std::unique_ptr<IOBuf> source = chainOf({"one", "two", "three"});
  std::unique_ptr<IOBuf> clone = source->clone();
  ASSERT_EQ(clone->countChainElements(), 3u);
  const IOBuf* s = source.get();
  const IOBuf* c = clone.get();
  // Both chains have three elements, so one end condition serves for walking them in step.
  do {
    EXPECT_EQ(s->data(), c->data());
    EXPECT_EQ(s->approximateShareCountOne(), 2u);
    s = s->next();
    c = c->next();
  } while (s != source.get());
  // Gives back one reference per buffer, taking the counts from 2 to 1 without disturbing the
  // clone's data.
  source.reset();
  c = clone.get();
  do {
    EXPECT_EQ(c->approximateShareCountOne(), 1u);
    c = c->next();
  } while (c != clone.get());
  EXPECT_EQ(clone->toString(), "onetwothree");
}

TEST(IOBufClone, CopyAndMoveKeepChainPlaces) {
  std::unique_ptr<IOBuf> chain = chainOf({"a", "b", "c"});
  // Copying copies the whole chain, sharing the buffers and not the bytes.
  IOBuf copy(*chain);
  EXPECT_EQ(copy.toString(), "abc");
  EXPECT_EQ(chain->approximateShareCountOne(), 2u);

  // Moving a chained element takes its place in the chain.
  IOBuf* middle = chain->next();
  IOBuf moved(std::move(*middle));
  EXPECT_FALSE(middle->isChained());
  EXPECT_EQ(middle->length(), 0u);
  // The chain now links to an object on the stack, which the head must not still hold when it is
  // destroyed.
  EXPECT_EQ(chain->next(), &moved);
  EXPECT_EQ(chain->toString(), "abc");
  // Put the element back so the head owns its whole chain again.
  *middle = std::move(moved);
  EXPECT_EQ(chain->next(), middle);
  EXPECT_EQ(chain->toString(), "abc");

  const IOBuf& self = copy;
  // Self-assignment must not release the chain before it has been copied.
  copy = self;
  EXPECT_EQ(copy.toString(), "abc");
  IOBuf other = IOBuf::wrapBufferAsValue("zz", 2);
  // The former single element gives way to a shared copy of all three.
  other = *chain;
  EXPECT_EQ(other.toString(), "abc");
  EXPECT_EQ(other.countChainElements(), 3u);
}

TEST(IOBufClone, CoalescedCloneSharesWhenItFits) {
  std::unique_ptr<IOBuf> lone = IOBuf::copyBuffer("abcdef", 6, 4, 10);
  // Without explicit room sizes a single element can be shared as it is.
  IOBuf shared = lone->cloneCoalescedAsValue();
  EXPECT_EQ(shared.data(), lone->data());
  EXPECT_EQ(lone->approximateShareCountOne(), 2u);

  // Less tailroom asked: share unless a fresh buffer would really have less
  // (a fresh one for 4 + 6 bytes gets 48 - 32 = 16 bytes, 6 of them free).
  std::unique_ptr<IOBuf> snug = IOBuf::copyBuffer("abcdef", 6, 4, 4);
  IOBuf stillShared = snug->cloneCoalescedAsValueWithHeadroomTailroom(4, 0);
  EXPECT_EQ(stillShared.data(), snug->data());
  // `lone` has 10 free bytes at its end, more than the 6 of a fresh buffer, so it is copied;
  // `snug` has 4 and was shared.
  IOBuf copied = lone->cloneCoalescedAsValueWithHeadroomTailroom(4, 0);
  EXPECT_NE(copied.data(), lone->data());
  EXPECT_EQ(copied.headroom(), 4u);
  EXPECT_EQ(copied.tailroom(), 6u);
  EXPECT_EQ(copied.toString(), "abcdef");

  std::unique_ptr<IOBuf> chain = chainOf({"ab", "", "cd"});
  // More than one element means the bytes have to be copied together; the source's count stays at
  // 1.
  std::unique_ptr<IOBuf> copy = chain->cloneCoalescedWithHeadroomTailroom(3, 5);
  EXPECT_FALSE(copy->isChained());
  EXPECT_EQ(copy->toString(), "abcd");
  EXPECT_EQ(copy->headroom(), 3u);
  EXPECT_GE(copy->tailroom(), 5u);
  EXPECT_EQ(chain->approximateShareCountOne(), 1u);
}

TEST(IOBufReshape, CoalesceKeepsBytesAndRooms) {
  std::unique_ptr<IOBuf> chain = IOBuf::copyBuffer("ab", 2, 6, 0);
  chain->prependChain(IOBuf::copyBuffer("cd", 2));
  chain->prependChain(IOBuf::copyBuffer("ef", 2, 0, 9));
  // Read before the merge, which does away with the last element.
  std::size_t lastTailroom = chain->prev()->tailroom();
  ByteRange range = chain->coalesce();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(range.data()), range.size()), "abcdef");
  EXPECT_FALSE(chain->isChained());
  // The merged buffer keeps the head's 6 bytes of headroom and at least the tailroom of the last
  // element.
  EXPECT_EQ(chain->headroom(), 6u);
  EXPECT_GE(chain->tailroom(), lastTailroom);
}

TEST(IOBufReshape, CoalesceWithMaxLength) {
  std::unique_ptr<IOBuf> chain = chainOf({"ab", "cd", "ef"});
  // Elements are absorbed whole: "ab" is too short for 3 bytes, "ab" and "cd" give 4, and "ef"
  // stays linked.
  chain->gather(3);
  EXPECT_EQ(chain->length(), 4u);
  EXPECT_EQ(chain->countChainElements(), 2u);
  EXPECT_EQ(chain->toString(), "abcdef");

  std::unique_ptr<IOBuf> exact = chainOf({"ab", "cd"});
  // Needing exactly the full length absorbs the last element and must not count as too much.
  exact->coalesceSlow(4);
  EXPECT_EQ(exact->length(), 4u);
  EXPECT_FALSE(exact->isChained());

  std::unique_ptr<IOBuf> shortChain = chainOf({"ab", "cd"});
  try {
    // One byte more than the chain holds. The length is found to be too short before the chain is
    // altered, so its bytes remain.
    shortChain->coalesceSlow(5);
    FAIL() << "expected overflow_error";
  } catch (const std::overflow_error& e) {
    EXPECT_STREQ(e.what(), "attempted to coalesce more data than available");
  }
  EXPECT_EQ(shortChain->toString(), "abcd");
}

TEST(IOBufReshape, CoalesceAndReallocateReleasesAbsorbedBuffers) {
  std::unique_ptr<IOBuf> chain = chainOf({"ab", "cd", "ef"});
  // A second reference to the "cd" buffer; its count shows whether the merge below lets go of its
  // own.
  std::unique_ptr<IOBuf> keep = chain->next()->cloneOne();
  IOBuf* third = chain->next()->next();
  // Arguments are headroom 1, 4 bytes of data, the first element not to absorb, and tailroom 2.
  chain->coalesceAndReallocate(1, 4, third, 2);
  EXPECT_EQ(chain->length(), 4u);
  EXPECT_EQ(chain->headroom(), 1u);
  EXPECT_EQ(chain->next(), third);
  EXPECT_EQ(chain->toString(), "abcdef");
  EXPECT_EQ(keep->approximateShareCountOne(), 1u);
}

TEST(IOBufShare, UnshareOneCopiesToSameOffsets) {
  std::unique_ptr<IOBuf> original = IOBuf::copyBuffer("payload", 7, 5, 3);
  std::unique_ptr<IOBuf> clone = original->cloneOne();
  // Noted first, because unsharing replaces the buffer but must keep its size and offsets.
  std::size_t capacity = clone->capacity();
  clone->unshareOne();
  EXPECT_NE(clone->data(), original->data());
  EXPECT_EQ(clone->headroom(), 5u);
  EXPECT_EQ(clone->capacity(), capacity);
  EXPECT_EQ(clone->toString(), "payload");
  EXPECT_FALSE(original->isSharedOne());
  EXPECT_FALSE(clone->isSharedOne());
  // A write through the clone must no longer reach the original.
  clone->writableData()[0] = 'P';
  EXPECT_EQ(original->toString(), "payload");
}

TEST(IOBufShare, UnshareChainedCoalescesOnlyWhenShared) {
  std::unique_ptr<IOBuf> privateChain = chainOf({"ab", "cd"});
  // With no shared element there is nothing to do, and the chain keeps its two elements.
  privateChain->unshare();
  EXPECT_EQ(privateChain->countChainElements(), 2u);

  std::unique_ptr<IOBuf> chain = chainOf({"ab", "cd"});
  // One shared element is enough to have the whole chain merged into a private buffer, after which
  // `holder` is the last user of the old one.
  std::unique_ptr<IOBuf> holder = chain->next()->cloneOne();
  chain->unshare();
  EXPECT_EQ(chain->countChainElements(), 1u);
  EXPECT_EQ(chain->toString(), "abcd");
  EXPECT_FALSE(holder->isSharedOne());

  std::unique_ptr<IOBuf> external = IOBuf::create(10);
  // Marks the buffer as used by something outside the count, so it reports as shared while the
  // count stays 1.
  external->markExternallyShared();
  EXPECT_TRUE(external->isSharedOne());
  EXPECT_EQ(external->approximateShareCountOne(), 1u);
}

TEST(IOBufReserve, EnoughRoomMovesWithoutAllocating) {
  std::unique_ptr<IOBuf> buf = IOBuf::create(100);
  // Data at offset 60 leaves 100 - 60 - 4 = 36 bytes behind it, too few for the 50 asked for.
  // Moving the data to offset 10 gives 86 in the same buffer.
  buf->advance(60);
  std::memcpy(buf->writableTail(), "data", 4);
  buf->append(4);
  const uint8_t* start = buf->buffer();
  buf->reserve(10, 50);
  EXPECT_EQ(buf->buffer(), start);
  EXPECT_EQ(buf->headroom(), 10u);
  EXPECT_GE(buf->tailroom(), 50u);
  EXPECT_EQ(buf->toString(), "data");
}

TEST(IOBufReserve, GrowsKeepingBytes) {
  struct Case {
    std::size_t headroom;
    std::size_t length;
    std::size_t minHeadroom;
    std::size_t minTailroom;
  };
  // Separate buffers: mostly full (grows in place), mostly empty (fresh
  // block), then a combined and a taken-over one.
  const Case cases[] = {{8, 2000, 8, 5000}, {8, 100, 4, 5000}, {0, 10, 20, 3000}};
  for (const Case& c : cases) {
    // Requests 2008, 1008 and 910 bytes for the three cases; the long one gets no spare room and
    // the others get 900 bytes. In the third case headroom grows from 0 to 20, so the data has to
    // move.
    std::unique_ptr<IOBuf> buf =
        IOBuf::createSeparate(c.headroom + c.length + (c.length > 1000 ? 0 : 900));
    buf->advance(c.headroom);
    std::memset(buf->writableTail(), 'q', c.length);
    buf->append(c.length);
    buf->reserve(c.minHeadroom, c.minTailroom);
    EXPECT_GE(buf->headroom(), c.minHeadroom);
    EXPECT_GE(buf->tailroom(), c.minTailroom);
    EXPECT_EQ(buf->toString(), std::string(c.length, 'q'));
  }
  std::unique_ptr<IOBuf> combined = IOBuf::copyBuffer("xyz", 3);
  combined->reserve(16, 4000);
  EXPECT_EQ(combined->toString(), "xyz");
  EXPECT_EQ(combined->headroom(), 16u);
  FreeRecord record;
  std::unique_ptr<IOBuf> owned = IOBuf::takeOwnership(std::malloc(4), 4, 0, 4, recordFree, &record);
  std::memcpy(owned->writableData(), "wxyz", 4);
  // The old 4-byte block is handed to its own free function once the data has a new home.
  owned->reserve(0, 100);
  EXPECT_EQ(record.calls, 1);
  EXPECT_EQ(owned->toString(), "wxyz");
}

TEST(IOBufChain, LengthsAndEmptiness) {
  std::unique_ptr<IOBuf> chain = chainOf({"", "", ""});
  // empty() must look beyond the first element; the next lines show it with a byte further along.
  EXPECT_TRUE(chain->empty());
  EXPECT_EQ(chain->countChainElements(), 3u);
  // Called on the last element, this inserts before it, so the chain reads "", "", "x", "".
  chain->prev()->prependChain(IOBuf::copyBuffer("x", 1));
  EXPECT_FALSE(chain->empty());
  EXPECT_EQ(chain->computeChainDataLength(), 1u);

  // Detaches the first element and returns the other three.
  std::unique_ptr<IOBuf> rest = chain->pop();
  EXPECT_FALSE(chain->isChained());
  EXPECT_EQ(rest->countChainElements(), 3u);
  // Both ends of the range are included, so "x" and the last empty element move out and `rest` is
  // alone.
  std::unique_ptr<IOBuf> tailPart = rest->separateChain(rest->next(), rest->prev());
  EXPECT_EQ(rest->countChainElements(), 1u);
  EXPECT_EQ(tailPart->countChainElements(), 2u);
  EXPECT_EQ(tailPart->toString(), "x");
  // appendChain links directly behind the element it is called on, so "z", added second, comes
  // before "y".
  rest->appendChain(IOBuf::copyBuffer("y", 1));
  rest->appendChain(IOBuf::copyBuffer("z", 1));
  EXPECT_EQ(rest->toString(), "zy");
}

TEST(IOBufIov, FillIovCases) {
  struct Case {
    std::vector<std::string_view> parts;
    std::size_t count;
    std::size_t expectedEntries;
    std::size_t expectedBytes;
  };
  // Filling is all or nothing: if the chain does not fit, both results are 0. Empty elements take
  // no entry, so "ab", "", "def" fits in 2. An empty element still counts when it comes after the
  // last free entry: "ab", "cd", "" with 2 entries gives 0. A chain without bytes also gives 0.
  const Case cases[] = {
      {{"ab", "c", "def"}, 3, 3, 6},
      {{"ab", "c", "def"}, 2, 0, 0},
      {{"ab", "", "def"}, 2, 2, 5},
      {{"ab", "cd", ""}, 2, 0, 0},
      {{"ab"}, 0, 0, 0},
      {{"", ""}, 4, 0, 0},
  };
  for (const Case& c : cases) {
    std::unique_ptr<IOBuf> chain;
    for (std::string_view p : c.parts) {
      auto piece = IOBuf::copyBuffer(p.data(), p.size());
      if (chain) {
        chain->prependChain(std::move(piece));
      } else {
        chain = std::move(piece);
      }
    }
    iovec iov[8];
    IOBuf::FillIovResult result = chain->fillIov(iov, c.count);
    EXPECT_EQ(result.numIovecs, c.expectedEntries) << c.count;
    EXPECT_EQ(result.totalLength, c.expectedBytes) << c.count;
  }
}

TEST(IOBufIov, GetIovGrowsFromFourEntries) {
  std::unique_ptr<IOBuf> chain = chainOf({"a", "", "b", "c", "d", "e"});
  // The five elements with data need one entry more than the initial four, and the growth doubles
  // the capacity to 8.
  std::vector<iovec> iov = chain->getIov();
  ASSERT_EQ(iov.size(), 5u);
  EXPECT_EQ(iov.capacity(), 8u);
  // The empty second element is skipped, so entry 1 is already "b".
  EXPECT_EQ(static_cast<const char*>(iov[1].iov_base)[0], 'b');
}

TEST(IOBufIov, WrapAndTakeOwnershipIov) {
  char a[] = "abc";
  char b[] = "de";
  iovec vec[] = {{a, 3}, {nullptr, 0}, {b, 2}};
  // The null entry of length 0 gets no element.
  std::unique_ptr<IOBuf> wrapped = IOBuf::wrapIov(vec, 3);
  EXPECT_EQ(wrapped->countChainElements(), 2u);
  EXPECT_EQ(wrapped->toString(), "abcde");
  EXPECT_FALSE(wrapped->isManaged());

  // Covers just the empty entry. The result is still a buffer and not null, and it is a managed
  // one without capacity.
  std::unique_ptr<IOBuf> none = IOBuf::wrapIov(vec + 1, 1);
  EXPECT_EQ(none->capacity(), 0u);
  EXPECT_TRUE(none->isManagedOne());

  FreeRecord record;
  iovec owned[] = {{std::malloc(4), 4}, {std::malloc(1), 0}, {std::malloc(2), 2}};
  // Entries of length 0 are not taken over, so this block stays the caller's to free. That is why
  // the free function runs twice for three entries.
  std::free(owned[1].iov_base);
  {
    std::unique_ptr<IOBuf> chain = IOBuf::takeOwnershipIov(owned, 3, recordFree, &record);
    EXPECT_EQ(chain->countChainElements(), 2u);
    EXPECT_EQ(chain->computeChainDataLength(), 6u);
  }
  EXPECT_EQ(record.calls, 2);
}

TEST(IOBufCompareTest, IgnoresElementBoundaries) {
  struct Case {
    std::vector<std::string_view> a;
    std::vector<std::string_view> b;
    int expected;
  };
  // Bytes compare as unsigned (0xff is above 0x01), a prefix sorts before the longer text, and
  // empty elements do not matter. In the last case the first difference, "d" against "e", is at
  // position 3, reached at different places in the two chains.
  const Case cases[] = {
      {{"ab", "c"}, {"abc"}, 0}, {{"ab"}, {"abc"}, -1},
      {{"b"}, {"abc"}, 1},       {{"", "a", "", "bc", ""}, {"a", "b", "c"}, 0},
      {{""}, {"", ""}, 0},       {{""}, {"a"}, -1},
      {{"\xff"}, {"\x01"}, 1},   {{"abc", "d"}, {"ab", "ce"}, -1},
  };
  // Takes a vector from the case table, which chainOf with its initializer_list cannot.
  auto build = [](const std::vector<std::string_view>& parts) {
    std::unique_ptr<IOBuf> chain;
    for (std::string_view p : parts) {
      auto piece = IOBuf::copyBuffer(p.data(), p.size());
      if (chain) {
        chain->prependChain(std::move(piece));
      } else {
        chain = std::move(piece);
      }
    }
    return chain;
  };
  for (const Case& c : cases) {
    std::unique_ptr<IOBuf> a = build(c.a);
    std::unique_ptr<IOBuf> b = build(c.b);
    EXPECT_EQ(IOBufCompare()(*a, *b), c.expected) << a->toString() << " vs " << b->toString();
    // Swapping the sides must flip the sign exactly.
    EXPECT_EQ(IOBufCompare()(*b, *a), -c.expected);
    EXPECT_EQ(IOBufEqualTo()(a, b), c.expected == 0);
    EXPECT_EQ(IOBufLess()(a, b), c.expected < 0);
    // Hash containers need equal keys to have equal hashes, however they are split.
    if (c.expected == 0) {
      EXPECT_EQ(IOBufHash()(*a), IOBufHash()(*b));
    }
  }
}

TEST(IOBufHashTest, SplitDoesNotMatter) {
  std::string text(300, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The cast keeps the low byte, so the text also holds zero bytes and values above 127.
    text[i] = static_cast<char>(i * 7);
  }
  std::unique_ptr<IOBuf> whole = IOBuf::copyBuffer(text);
  std::size_t expected = IOBufHash()(*whole);
  // Moves the boundary through the text, from a first element of 1 byte to a last element of 1
  // byte.
  for (std::size_t cut : {1u, 13u, 96u, 192u, 299u}) {
    std::unique_ptr<IOBuf> split = IOBuf::copyBuffer(text.data(), cut);
    split->prependChain(IOBuf::copyBuffer(text.data() + cut, text.size() - cut));
    EXPECT_EQ(IOBufHash()(*split), expected) << cut;
  }
}

TEST(IOBufString, MoveToCvstring) {
  std::unique_ptr<IOBuf> empty = IOBuf::create(50);
  // Moving out takes the buffer away even when there was no data in it.
  cvstring none = empty->moveToCvstring();
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(empty->buffer(), nullptr);
  EXPECT_EQ(empty->capacity(), 0u);
  EXPECT_FALSE(empty->isManagedOne());

  std::unique_ptr<IOBuf> chain = chainOf({"moved ", "to a ", "string"});
  // Keeps the middle buffer shared, so the string must not be built at its expense.
  std::unique_ptr<IOBuf> other = chain->next()->cloneOne();
  cvstring text = chain->moveToCvstring();
  EXPECT_EQ(std::string(text.data(), text.size()), "moved to a string");
  EXPECT_FALSE(chain->isChained());
  EXPECT_EQ(chain->length(), 0u);
  EXPECT_EQ(other->toString(), "to a ");
}

// Counts notifications and its own destruction through pointers, since the observer no longer
// exists when the counts are read. The integers must outlive the buffers it is attached to. The
// release callback is left out of the counts.
class CountingObserver : public IOBuf::SharedInfoObserverEntryBase {
 public:
  CountingObserver(int* freed, int* destroyed) : freed_(freed), destroyed_(destroyed) {}
  ~CountingObserver() override { ++*destroyed_; }
  void afterFreeExtBuffer() const noexcept override { ++*freed_; }
  void afterReleaseExtBuffer() const noexcept override {}

 private:
  int* freed_;
  int* destroyed_;
};

TEST(IOBufObservers, ToldOnceWhenTheLastReferenceGoes) {
  int freed = 0;
  int destroyed = 0;
  std::unique_ptr<IOBuf> buf = IOBuf::create(10);
  for (int i = 0; i < 2; ++i) {
    std::unique_ptr<IOBuf::SharedInfoObserverEntryBase> entry =
        std::make_unique<CountingObserver>(&freed, &destroyed);
    // On success the buffer takes the entry and sets the caller's pointer to null.
    EXPECT_TRUE(buf->appendSharedInfoObserver(entry));
    EXPECT_EQ(entry, nullptr);
  }
  std::unique_ptr<IOBuf> clone = buf->cloneOne();
  buf.reset();
  EXPECT_EQ(freed, 0);
  // The last reference tells both observers and then destroys them.
  clone.reset();
  EXPECT_EQ(freed, 2);
  EXPECT_EQ(destroyed, 2);

  std::unique_ptr<IOBuf> wrapped = IOBuf::wrapBuffer("x", 1);
  std::unique_ptr<IOBuf::SharedInfoObserverEntryBase> entry =
      std::make_unique<CountingObserver>(&freed, &destroyed);
  // A wrapped buffer refuses the observer, and the entry stays with the caller.
  EXPECT_FALSE(wrapped->appendSharedInfoObserver(entry));
  EXPECT_NE(entry, nullptr);
}

// Atomic because the last reference may be dropped on whichever thread finishes last.
std::atomic<int> threadedFrees{0};

void countFree(void* buf, void* /*userData*/) {
  threadedFrees.fetch_add(1);
  std::free(buf);
}

TEST(IOBufThreads, LastHolderOnAnyThreadFreesOnce) {
  constexpr int kThreads = 6;
  for (int round = 0; round < 20; ++round) {
    threadedFrees = 0;
    // One buffer taken over (full storage) and one combined allocation,
    // whose object dies on another thread than some of its clones.
    std::unique_ptr<IOBuf> owned = IOBuf::takeOwnership(std::malloc(64), 64, countFree, nullptr);
    std::unique_ptr<IOBuf> combined = IOBuf::create(200);
    std::vector<std::unique_ptr<IOBuf>> clones;
    for (int i = 0; i < kThreads; ++i) {
      // Each thread's chain holds one reference to either buffer.
      std::unique_ptr<IOBuf> pair = owned->cloneOne();
      pair->prependChain(combined->cloneOne());
      clones.push_back(std::move(pair));
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      // The chain moves into the thread's function, which must be mutable to reset it at the end.
      threads.emplace_back([chain = std::move(clones[i])]() mutable {
        for (int j = 0; j < 20; ++j) {
          // Created and dropped at once, to raise and lower the counts while other threads do the
          // same.
          std::unique_ptr<IOBuf> extra = chain->clone();
        }
        chain.reset();
      });
    }
    // The first holders let go while the threads are running, so the last holder differs from
    // round to round.
    owned.reset();
    std::thread other([buf = std::move(combined)]() mutable { buf.reset(); });
    for (std::thread& t : threads) {
      t.join();
    }
    // Joining all threads before reading the count makes sure every release has happened. The
    // count covers the taken-over buffer alone, as the combined one has no free function to
    // record.
    other.join();
    EXPECT_EQ(threadedFrees.load(), 1);
  }
}

TEST(IOBufIteration, YieldsEachRangeInOrder) {
  std::unique_ptr<IOBuf> chain = chainOf({"ab", "", "cde"});
  std::vector<std::string> parts;
  for (ByteRange range : *chain) {
    parts.emplace_back(reinterpret_cast<const char*>(range.data()), range.size());
  }
  // Iteration does not skip empty elements, unlike the iovec functions.
  EXPECT_EQ(parts, (std::vector<std::string>{"ab", "", "cde"}));
  EXPECT_EQ(std::distance(chain->begin(), chain->end()), 3);
}

}  // namespace
}  // namespace corval
