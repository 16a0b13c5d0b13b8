/*
 * Exercises IOBufQueue through its public calls and compares the bytes it holds, its cached length
 * and the layout of its chain with expected values. Data enters by linking buffers, by copying
 * bytes, or by writing into preallocated room and reporting the count with postallocate; it leaves
 * by split, trim, pop_front or move. Many checks count elements or compare data pointers, because
 * equal bytes alone cannot tell a copy from a shared or linked buffer. A closing random test runs
 * the operations against a plain string as the model.
 */
#include "corval/io/Cursor.h"
#include "corval/io/IOBufQueue.h"

#include <gtest/gtest.h>

#include <random>

#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace corval {
namespace {

// Copies the text into a fresh, unshared element without headroom; `tailroom` asks for free bytes
// behind it, which the packing tests depend on.
std::unique_ptr<IOBuf> bufOf(std::string_view text, std::size_t tailroom = 0) {
  return IOBuf::copyBuffer(text.data(), text.size(), 0, tailroom);
}

std::string contents(const IOBufQueue& queue) {
  std::string out;
  queue.appendToString(out);
  return out;
}

// Turns a throw into a comparable string, so one check covers both that the call throws and its
// text. The fallback matches none of the expected messages, so a call that fails to throw shows up
// as a readable mismatch. Exceptions not derived from std::exception pass through.
template <class Fn>
std::string messageOf(Fn&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "<no exception>";
}

// The shared queue caches its length, since chainLength() throws on a queue built without that
// option.
class IOBufQueueTest : public ::testing::Test {
 protected:
  IOBufQueue queue_{IOBufQueue::cacheChainLength()};
};

TEST_F(IOBufQueueTest, ChainLengthNeedsTheCache) {
  IOBufQueue plain;
  plain.append(bufOf("abc"));
  EXPECT_EQ(messageOf([&] { (void)plain.chainLength(); }), "IOBufQueue: chain length not cached");
  // Counting by walking the chain works without the cache.
  EXPECT_EQ(plain.computeChainDataLength(), 3u);
  queue_.append(bufOf("abc"));
  EXPECT_EQ(queue_.chainLength(), 3u);
}

TEST_F(IOBufQueueTest, PendingBytesCountBeforeAnyFlush) {
  auto [room, size] = queue_.preallocate(10, 100);
  ASSERT_GE(size, 10u);
  // Writing into the room does not change the queue; the bytes count once postallocate(5) reports
  // them. The length and contents are checked before front() is called, because front() itself
  // changes where the pending bytes are recorded.
  std::memcpy(room, "12345", 5);
  queue_.postallocate(5);
  EXPECT_EQ(queue_.chainLength(), 5u);
  EXPECT_EQ(contents(queue_), "12345");
  EXPECT_FALSE(queue_.empty());
  // front() folds them into the element.
  EXPECT_EQ(queue_.front()->length(), 5u);
  EXPECT_EQ(queue_.chainLength(), 5u);
}

TEST_F(IOBufQueueTest, SplitEdges) {
  queue_.append(bufOf("hello"));
  queue_.append(bufOf("world"));

  // Splitting off nothing still returns a buffer, an empty one, so callers need no null check
  // here.
  std::unique_ptr<IOBuf> none = queue_.split(0);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->computeChainDataLength(), 0u);
  EXPECT_EQ(queue_.chainLength(), 10u);

  // 7 bytes are all of "hello" plus 2 of "world", so the cut falls inside the second element and
  // "rld" stays behind.
  std::unique_ptr<IOBuf> part = queue_.split(7);
  EXPECT_EQ(part->toString(), "hellowo");
  EXPECT_EQ(contents(queue_), "rld");
  EXPECT_EQ(queue_.chainLength(), 3u);

  // Taking exactly what is left removes the last element too, and front() becomes null.
  std::unique_ptr<IOBuf> rest = queue_.split(3);
  EXPECT_EQ(rest->toString(), "rld");
  EXPECT_EQ(queue_.front(), nullptr);
  EXPECT_EQ(queue_.chainLength(), 0u);
}

TEST_F(IOBufQueueTest, SplitUnderflow) {
  queue_.append(bufOf("abc"));
  // A split that asks for too much is not undone when it throws: the three bytes present are gone
  // afterwards. Callers that cannot lose them must check the length first or use splitAtMost.
  EXPECT_EQ(messageOf([&] { queue_.split(4); }),
            "Attempt to remove more bytes than are present in IOBufQueue");
  EXPECT_TRUE(queue_.empty());
  EXPECT_EQ(queue_.chainLength(), 0u);

  queue_.append(bufOf("abc"));
  std::unique_ptr<IOBuf> partial = queue_.splitAtMost(10);
  EXPECT_EQ(partial->toString(), "abc");
  EXPECT_EQ(queue_.chainLength(), 0u);
}

TEST_F(IOBufQueueTest, TrimTexts) {
  queue_.append(bufOf("abc"));
  queue_.append(bufOf("def"));
  // 4 bytes are the whole first element and the "d" of the second.
  queue_.trimStart(4);
  EXPECT_EQ(contents(queue_), "ef");
  queue_.trimEnd(0);
  EXPECT_EQ(contents(queue_), "ef");
  // As with split, the failing trim has already consumed the 2 bytes that were there.
  EXPECT_EQ(messageOf([&] { queue_.trimStart(3); }),
            "Attempt to trim more bytes than are present in IOBufQueue");
  EXPECT_TRUE(queue_.empty());

  queue_.append(bufOf("abc"));
  queue_.append(bufOf("def"));
  // Works from the back: "def" goes whole, then the "c" of the first element.
  queue_.trimEnd(4);
  EXPECT_EQ(contents(queue_), "ab");
  EXPECT_EQ(queue_.chainLength(), 2u);
  EXPECT_EQ(messageOf([&] { queue_.trimEnd(3); }),
            "Attempt to trim more bytes than are present in IOBufQueue");
  EXPECT_EQ(queue_.chainLength(), 0u);

  queue_.append(bufOf("abcdef"));
  // The AtMost forms return what they really removed: 2 of 6 bytes from the front, then the
  // remaining 4 although 10 were asked for, then 0 from an empty queue.
  EXPECT_EQ(queue_.trimStartAtMost(2), 2u);
  EXPECT_EQ(queue_.trimEndAtMost(10), 4u);
  EXPECT_EQ(queue_.trimStartAtMost(1), 0u);
}

TEST_F(IOBufQueueTest, TrimEndFreesRoomForWriters) {
  queue_.appendBytes("abcdef", 6);
  // Trimming moves the end of the data back, so "XY" is written where "def" began and no second
  // element is needed.
  queue_.trimEnd(3);
  queue_.appendBytes("XY", 2);
  EXPECT_EQ(contents(queue_), "abcXY");
  EXPECT_EQ(queue_.front()->countChainElements(), 1u);
}

TEST_F(IOBufQueueTest, AppendBytesAllocation) {
  std::string data(10000, 'x');
  // Long input is cut into buffers of at most 8000 bytes here: 10000 = 8000 + 2000, with the last
  // buffer sized for the rest and not for another full block.
  queue_.appendBytes(data.data(), data.size());
  const IOBuf* head = queue_.front();
  ASSERT_EQ(head->countChainElements(), 2u);
  EXPECT_EQ(head->length(), 8000u);
  EXPECT_EQ(head->capacity(), IOBuf::goodSize(8000));
  EXPECT_EQ(head->next()->length(), 2000u);
  EXPECT_EQ(head->next()->capacity(), IOBuf::goodSize(2000));
  EXPECT_EQ(queue_.chainLength(), 10000u);

  // Small appends fill the room of the last buffer before adding another.
  IOBufQueue small(IOBufQueue::cacheChainLength());
  // 3000 bytes arrive in pieces of 10. The first buffer takes 200 of them, exactly 2000 bytes, and
  // the other 1000 bytes go to a second one.
  for (int i = 0; i < 300; ++i) {
    small.append(StringPiece("0123456789"));
  }
  EXPECT_EQ(small.chainLength(), 3000u);
  EXPECT_EQ(small.front()->countChainElements(), 2u);
  EXPECT_EQ(small.front()->length(), 2000u);
}

TEST_F(IOBufQueueTest, SmallAppendsOfEveryLength) {
  std::string source;
  for (int i = 0; i < 200; ++i) {
    source.push_back(static_cast<char>('!' + i % 90));
  }
  // The lengths 0 to 100 add up to 5050 bytes, so this one buffer holds them all and the element
  // count below must stay 1.
  queue_.preallocate(8000, 8000);
  std::string expected;
  for (std::size_t len = 0; len <= 100; ++len) {
    // Shift the start so every length is also copied from odd offsets.
    queue_.appendBytes(source.data() + len % 7, len);
    expected.append(source, len % 7, len);
  }
  EXPECT_EQ(queue_.front()->countChainElements(), 1u);
  EXPECT_EQ(contents(queue_), expected);
  EXPECT_EQ(queue_.chainLength(), expected.size());
}

TEST_F(IOBufQueueTest, PackCopiesWhatFitsAndLinksTheRest) {
  // 250 free bytes take the "a" and "b" elements (100 each); the 50 left are too few for "c",
  // which is linked instead of copied. The head thus ends at 10 + 200 = 210 bytes.
  queue_.append(bufOf(std::string(10, 't'), 250));
  std::unique_ptr<IOBuf> chain = bufOf(std::string(100, 'a'));
  chain->prependChain(bufOf(std::string(100, 'b')));
  chain->prependChain(bufOf(std::string(100, 'c')));
  // Taken before the chain is handed over; finding the same address in the queue later proves that
  // the third element was linked.
  const uint8_t* third = chain->prev()->data();
  queue_.append(std::move(chain), true);
  const IOBuf* head = queue_.front();
  ASSERT_EQ(head->countChainElements(), 2u);
  EXPECT_EQ(head->length(), 210u);
  EXPECT_EQ(head->next()->data(), third);
  EXPECT_EQ(queue_.chainLength(), 310u);
  EXPECT_EQ(contents(queue_), std::string(10, 't') + std::string(100, 'a') + std::string(100, 'b') +
                                  std::string(100, 'c'));
}

TEST_F(IOBufQueueTest, PackNeverWritesIntoASharedTail) {
  std::unique_ptr<IOBuf> tail = bufOf("tail", 100);
  // Filling the free room with a known byte makes a write behind the data visible through the
  // clone.
  std::memset(tail->writableTail(), '-', tail->tailroom());
  queue_.append(std::move(tail));
  // The clone shares the tail's buffer. From here on its free room is no longer the queue's to
  // write, even with packing asked for, so "xy" has to become an element of its own.
  std::unique_ptr<IOBuf> other = queue_.front()->cloneOne();
  queue_.append(bufOf("xy"), true);
  EXPECT_EQ(queue_.front()->countChainElements(), 2u);
  queue_.appendBytes("zz", 2);
  EXPECT_EQ(contents(queue_), "tailxyzz");
  // The room after the clone's data is untouched.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(other->tail()), 4), "----");
}

TEST_F(IOBufQueueTest, AppendCopyKeepsSource) {
  std::unique_ptr<IOBuf> source = bufOf("abc");
  source->prependChain(bufOf("defg"));
  queue_.appendCopy(*source);
  // A count of 2 shows that the queue refers to the source's buffer and holds no copy of the
  // bytes.
  EXPECT_EQ(source->approximateShareCountOne(), 2u);
  EXPECT_EQ(contents(queue_), "abcdefg");

  IOBufQueue packed(IOBufQueue::cacheChainLength());
  packed.append(bufOf("x", 5));
  packed.appendCopy(*source, true);
  // "abc" fits the 5 free bytes, "defg" no longer does and is shared.
  EXPECT_EQ(packed.front()->countChainElements(), 2u);
  // "x" plus the packed "abc".
  EXPECT_EQ(packed.front()->length(), 4u);
  EXPECT_EQ(packed.front()->next()->data(), source->next()->data());
  EXPECT_EQ(packed.chainLength(), 8u);
  EXPECT_EQ(contents(packed), "xabcdefg");

  IOBufQueue whole(IOBufQueue::cacheChainLength());
  // With 100 free bytes both source elements are copied, so the result is a single element of 8
  // bytes.
  whole.append(bufOf("x", 100));
  whole.appendCopy(*source, true);
  EXPECT_EQ(whole.front()->countChainElements(), 1u);
  EXPECT_EQ(whole.chainLength(), 8u);
}

TEST_F(IOBufQueueTest, AppendQueueMovesEverything) {
  IOBufQueue other;
  other.append(bufOf("123"));
  auto [room, size] = other.preallocate(2, 10);
  ASSERT_GE(size, 2u);
  // These two bytes are still pending in `other` when it is appended, and they must come along.
  // The source keeps no cached length, yet the target's must grow by the full 5 bytes: 2 + 5 = 7.
  std::memcpy(room, "45", 2);
  other.postallocate(2);
  queue_.append(bufOf("ab"));
  queue_.appendQueue(other);
  EXPECT_EQ(contents(queue_), "ab12345");
  EXPECT_EQ(queue_.chainLength(), 7u);
  EXPECT_TRUE(other.empty());
  EXPECT_EQ(other.front(), nullptr);
  // The emptied source must not keep writing into room it has given away; new bytes go to a buffer
  // of its own.
  other.appendBytes("new", 3);
  EXPECT_EQ(contents(other), "new");
}

TEST_F(IOBufQueueTest, TailReuseFollowsTheChainEnd) {
  // A preallocated buffer with data: its free room moves behind the chain.
  auto [room, size] = queue_.preallocate(100, 4000);
  std::memcpy(room, "head", 4);
  queue_.postallocate(4);
  // First free byte behind "head"; the later preallocate must return this very address.
  const uint8_t* next = static_cast<uint8_t*>(room) + 4;
  // The arguments are no packing, then tail reuse allowed. The chain becomes "head", "linked", and
  // a third element that covers the free room of the first buffer.
  queue_.append(bufOf("linked"), false, true);
  auto after = queue_.preallocate(1, 1);
  EXPECT_EQ(after.first, next);
  std::memcpy(after.first, "!", 1);
  queue_.postallocate(1);
  EXPECT_EQ(contents(queue_), "headlinked!");
  EXPECT_EQ(queue_.front()->countChainElements(), 3u);
  // 4 + 6 + 1 bytes; the moved room adds nothing until it is written to.
  EXPECT_EQ(queue_.chainLength(), 11u);
  queue_.clear();

  // Without data the buffer itself moves to the end.
  auto [empty, emptySize] = queue_.preallocate(100, 4000);
  queue_.append(bufOf("first"), false, true);
  EXPECT_EQ(queue_.preallocate(1, 1).first, empty);
  EXPECT_EQ(queue_.front()->countChainElements(), 2u);
  // The chain is circular, so prev() of the front is the last element, here the moved buffer that
  // has no data yet.
  EXPECT_EQ(queue_.front()->prev()->length(), 0u);
  EXPECT_EQ(contents(queue_), "first");
  (void)emptySize;

  // Without the flag nothing moves.
  IOBufQueue plain;
  auto [plainRoom, plainSize] = plain.preallocate(100, 4000);
  plain.append(bufOf("x"), false, false);
  EXPECT_NE(plain.preallocate(1, 1).first, plainRoom);
  (void)plainSize;
}

TEST_F(IOBufQueueTest, ClearAndTryReuseLargestBuffer) {
  queue_.append(IOBuf::create(100));
  queue_.append(IOBuf::create(5000));
  queue_.append(IOBuf::create(5000));
  queue_.appendBytes("bytes", 5);
  // Two buffers tie at 5000 bytes; the test expects the earlier one to be kept.
  const IOBuf* largest = queue_.front()->next();
  queue_.clearAndTryReuseLargestBuffer();
  ASSERT_NE(queue_.front(), nullptr);
  EXPECT_EQ(queue_.front(), largest);
  EXPECT_FALSE(queue_.front()->isChained());
  EXPECT_EQ(queue_.front()->length(), 0u);
  EXPECT_EQ(queue_.chainLength(), 0u);
  queue_.appendBytes("x", 1);
  EXPECT_EQ(contents(queue_), "x");

  IOBufQueue sharedOnly(IOBufQueue::cacheChainLength());
  std::unique_ptr<IOBuf> keep = bufOf("shared");
  // `keep` still refers to this buffer, so it cannot be reused for writing. The queue ends up
  // without a buffer, and the share count falls from 2 back to 1.
  sharedOnly.append(keep->clone());
  sharedOnly.clearAndTryReuseLargestBuffer();
  EXPECT_EQ(sharedOnly.front(), nullptr);
  EXPECT_EQ(keep->approximateShareCountOne(), 1u);
}

TEST_F(IOBufQueueTest, Prepend) {
  // An empty queue has no buffer, hence no headroom.
  EXPECT_EQ(messageOf([&] { queue_.prepend("x", 1); }), "Not enough room to prepend");
  queue_.append(IOBuf::copyBuffer("body", 4, 6, 0));
  EXPECT_EQ(queue_.headroom().second, 6u);
  // Uses 2 of the 6 headroom bytes; the 4 left explain why the 5 bytes below are refused.
  queue_.prepend("hd", 2);
  EXPECT_EQ(contents(queue_), "hdbody");
  EXPECT_EQ(messageOf([&] { queue_.prepend("12345", 5); }), "Not enough room to prepend");
  auto [start, room] = queue_.headroom();
  // headroom() gives the start of the free room, but data grows backwards from its end. The byte
  // must therefore go to the last free place, index 3 of 4, before markPrepended(1) moves the
  // start of the data over it.
  static_cast<char*>(start)[room - 1] = '>';
  queue_.markPrepended(1);
  EXPECT_EQ(contents(queue_), ">hdbody");
  EXPECT_EQ(queue_.chainLength(), 7u);
}

TEST_F(IOBufQueueTest, PopFrontMoveAndGather) {
  queue_.append(bufOf("ab"));
  queue_.append(bufOf("cd"));
  queue_.append(bufOf("ef"));
  // Whole elements are merged until at least 3 bytes are contiguous, so the front holds "abcd" and
  // not "abc".
  queue_.gather(3);
  EXPECT_EQ(queue_.front()->length(), 4u);
  // Unlike split and trim, a gather beyond the 6 bytes present throws without losing data.
  EXPECT_EQ(messageOf([&] { queue_.gather(7); }), "attempted to coalesce more data than available");
  EXPECT_EQ(contents(queue_), "abcdef");

  std::unique_ptr<IOBuf> first = queue_.pop_front();
  EXPECT_EQ(first->toString(), "abcd");
  EXPECT_FALSE(first->isChained());
  EXPECT_EQ(queue_.chainLength(), 2u);
  std::unique_ptr<IOBuf> all = queue_.move();
  EXPECT_EQ(all->toString(), "ef");
  EXPECT_EQ(queue_.chainLength(), 0u);
  EXPECT_EQ(queue_.pop_front(), nullptr);
  EXPECT_EQ(queue_.move(), nullptr);
}

TEST_F(IOBufQueueTest, MoveCarriesPendingBytes) {
  queue_.appendBytes("abc", 3);
  // The room behind "abc" moves along with the bytes, and the old queue must be left empty.
  IOBufQueue moved(std::move(queue_));
  EXPECT_EQ(moved.chainLength(), 3u);
  EXPECT_TRUE(queue_.empty());
  moved.appendBytes("d", 1);
  IOBufQueue target;
  target.appendBytes("old", 3);
  // Replaces "old" and also takes over the length caching: `target` was built without it, yet
  // chainLength() works on it afterwards.
  target = std::move(moved);
  EXPECT_EQ(target.chainLength(), 4u);
  EXPECT_EQ(contents(target), "abcd");
  target.appendBytes("e", 1);
  EXPECT_EQ(contents(target), "abcde");
}

TEST_F(IOBufQueueTest, WrapBufferDoesNotCopy) {
  static const char kText[] = "0123456789";
  // With at most 4 bytes per element, 10 bytes become elements of 4, 4 and 2. The array is static,
  // so it outlives the queue that points into it.
  queue_.wrapBuffer(kText, 10, 4);
  const IOBuf* head = queue_.front();
  EXPECT_EQ(head->countChainElements(), 3u);
  EXPECT_EQ(reinterpret_cast<const char*>(head->data()), kText);
  EXPECT_EQ(queue_.chainLength(), 10u);
  // Outside bytes are never written: new bytes go to a new buffer.
  queue_.appendBytes("x", 1);
  EXPECT_EQ(contents(queue_), "0123456789x");
  EXPECT_STREQ(kText, "0123456789");
}

// Random operations against a std::string model: every mix of pending
// bytes, packing, tail reuse, shared tails and front/back removal keeps the
// queue's bytes and length equal to the model's.
TEST(IOBufQueueModelTest, RandomOperationsMatchAString) {
  // A fixed seed makes a failing step repeatable.
  std::mt19937 rng(20240601);
  IOBufQueue queue(IOBufQueue::cacheChainLength());
  // The appender stays attached during the whole run, so its writes mix with direct changes to the
  // queue.
  io::QueueAppender appender(&queue, 300);
  std::string model;
  std::vector<std::unique_ptr<IOBuf>> held;  // clones that make tails shared
  auto randomText = [&](std::size_t n) {
    std::string text(n, '\0');
    for (char& c : text) {
      c = static_cast<char>('a' + rng() % 26);
    }
    return text;
  };
  for (int step = 0; step < 3000; ++step) {
    std::size_t n = rng() % 120;
    switch (rng() % 10) {
      case 0: {
        std::string text = randomText(n);
        queue.appendBytes(text.data(), text.size());
        model += text;
        break;
      }
      case 1: {
        std::string a = randomText(n);
        std::string b = randomText(rng() % 40);
        // 0 to 63 bytes of free room behind the first piece.
        std::unique_ptr<IOBuf> chain = IOBuf::copyBuffer(a, 0, rng() % 64);
        chain->prependChain(IOBuf::copyBuffer(b));
        // Packing and tail reuse are drawn independently, so all four combinations can come up.
        queue.append(std::move(chain), rng() % 2 == 0, rng() % 2 == 0);
        model += a + b;
        break;
      }
      case 2: {
        std::string text = randomText(n);
        appender.push(StringPiece(text));
        model += text;
        break;
      }
      case 3: {
        uint32_t value = static_cast<uint32_t>(rng());
        appender.writeBE(value);
        // Big-endian puts the highest byte first: 0x01020304 is expected as 01 02 03 04.
        for (int shift = 24; shift >= 0; shift -= 8) {
          model.push_back(static_cast<char>((value >> shift) & 0xFF));
        }
        break;
      }
      case 4: {
        // Limited to what is present, because split throws on a larger count.
        std::size_t take = std::min(n, model.size());
        std::unique_ptr<IOBuf> front = queue.split(take);
        ASSERT_EQ(front->toString(), model.substr(0, take));
        model.erase(0, take);
        break;
      }
      case 5: {
        // May ask for more than is there; the model shrinks by the count the queue reports.
        std::size_t dropped = queue.trimEndAtMost(n % 30);
        ASSERT_LE(dropped, model.size());
        model.resize(model.size() - dropped);
        break;
      }
      case 6: {
        // Asks for 1 to 50 bytes, 200 for a new buffer, and a room reported as no larger than 100.
        auto [room, size] = queue.preallocate(1 + n % 50, 200, 100);
        ASSERT_GE(size, 1 + n % 50);
        ASSERT_LE(size, 100u);
        // 0 to `size` bytes inclusive, so both an unused and a completely filled room occur.
        std::string text = randomText(rng() % (size + 1));
        std::memcpy(room, text.data(), text.size());
        queue.postallocate(text.size());
        model += text;
        break;
      }
      case 7: {
        if (queue.front() != nullptr) {
          // Clones the last element, which makes the tail shared and so closed to writing for
          // later appends.
          held.push_back(queue.front()->prev()->cloneOne());
        }
        // Dropping the oldest clone lets buffers become unshared again during the run.
        if (held.size() > 4) {
          held.erase(held.begin());
        }
        break;
      }
      case 8: {
        IOBufQueue other;
        std::string text = randomText(n);
        other.appendBytes(text.data(), text.size());
        queue.appendQueue(other, rng() % 2 == 0);
        model += text;
        break;
      }
      default: {
        std::size_t dropped = queue.trimStartAtMost(n % 50);
        model.erase(0, dropped);
        break;
      }
    }
    // The length is compared after each step, which points at the operation that broke it; the
    // full bytes are compared at the end.
    ASSERT_EQ(queue.chainLength(), model.size()) << "step " << step;
  }
  std::string out;
  queue.appendToString(out);
  EXPECT_EQ(out, model);
  // Reads the chain itself, independently of appendToString.
  io::Cursor cursor(queue.front());
  EXPECT_EQ(cursor.readFixedString(model.size()), model);
}

}  // namespace
}  // namespace corval
