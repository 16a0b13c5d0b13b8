/*
 * Checks the cursors that read and write a chain of IOBuf elements as one run of bytes, and the
 * QueueAppender that writes into an IOBufQueue. Many read tests share a ten-byte chain with uneven
 * elements, one of them empty, so that reads, skips and clones have to cross borders. The write
 * tests cover writing in place, unsharing, and the room at the queue's tail that an appender and
 * its queue share, whichever is destroyed first. A random test at the end compares a cursor with
 * plain offsets into a string.
 */
#include "corval/io/Cursor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corval {
namespace io {
namespace {

// Makes one element for each part, in order; an empty part becomes an empty element, and an empty
// list gives null.
std::unique_ptr<IOBuf> chainOf(std::initializer_list<std::string_view> parts) {
  std::unique_ptr<IOBuf> head;
  for (std::string_view part : parts) {
    std::unique_ptr<IOBuf> piece = IOBuf::copyBuffer(part.data(), part.size());
    if (head) {
      // The chain is a ring, so inserting before the head appends at the end.
      head->prependChain(std::move(piece));
    } else {
      head = std::move(piece);
    }
  }
  return head;
}

// Returns the message of the std::out_of_range thrown by fn, so one comparison checks both the
// throw and its text. Without a throw the result is a text that no test expects; other exception
// types pass through.
template <class Fn>
std::string outOfRangeText(Fn&& fn) {
  try {
    fn();
  } catch (const std::out_of_range& e) {
    return e.what();
  }
  return "<no out_of_range>";
}

// The bytes 0x01..0x0A split as 1 | (empty) | 2 | 3 | 4 bytes.
class CursorChainTest : public ::testing::Test {
 protected:
  CursorChainTest()
      : chain_(chainOf({"\x01", "", "\x02\x03", "\x04\x05\x06", "\x07\x08\x09\x0a"})) {}
  std::unique_ptr<IOBuf> chain_;
};

TEST_F(CursorChainTest, FixedSizeReadsCrossElements) {
  Cursor cursor(chain_.get());
  EXPECT_EQ(cursor.totalLength(), 10u);
  // Bytes 01 and 02 lie on either side of the empty element, so the value is put together across
  // it.
  EXPECT_EQ(cursor.readBE<uint16_t>(), 0x0102u);
  EXPECT_EQ(cursor.readBE<uint32_t>(), 0x03040506u);
  EXPECT_EQ(cursor.getCurrentPosition(), 6u);
  // The bytes 07 08 read as little endian give 0x0807.
  EXPECT_EQ(cursor.readLE<uint16_t>(), 0x0807u);
  EXPECT_EQ(cursor.read<uint8_t>(), 0x09u);
  EXPECT_EQ(cursor.totalLength(), 1u);
  // Only byte 0A is left, one short of the two needed.
  EXPECT_EQ(outOfRangeText([&] { cursor.readBE<uint16_t>(); }), "underflow");

  Cursor raw(chain_.get());
  uint32_t word = raw.readRaw32();
  EXPECT_EQ(std::memcmp(&word, "\x01\x02\x03\x04", 4), 0);
  // The raw read keeps the bytes 05 06 in memory order, which a little-endian machine sees as
  // 0x0605; the swap gives 0x0506.
  EXPECT_EQ(__builtin_bswap16(raw.readRaw16()), 0x0506u);
  EXPECT_EQ(outOfRangeText([&] { raw.readRaw64(); }), "underflow");
}

TEST_F(CursorChainTest, PullAndPullAtMost) {
  Cursor cursor(chain_.get());
  cursor.skip(1);
  char out[16] = {};
  cursor.pull(out, 5);
  EXPECT_EQ(std::string(out, 5), "\x02\x03\x04\x05\x06");
  // The cursor stands at 6, so 4 bytes are left and an exact pull of 5 must throw.
  EXPECT_EQ(outOfRangeText([&] { cursor.pull(out, 5); }), "underflow");

  Cursor again(chain_.get());
  // The AtMost form stops at the end and returns the 10 bytes it got instead of throwing.
  EXPECT_EQ(again.pullAtMost(out, 16), 10u);
  EXPECT_EQ(std::string(out, 10), "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a");
  EXPECT_TRUE(again.isAtEnd());
  EXPECT_EQ(again.pullAtMost(out, 1), 0u);
  // Pulling nothing is allowed even at the end.
  again.pull(out, 0);
}

TEST_F(CursorChainTest, SkipAndRetreat) {
  Cursor cursor(chain_.get());
  cursor.skip(7);
  EXPECT_EQ(cursor.read<uint8_t>(), 0x08u);
  // Goes from 8 back to 2, over two element borders.
  cursor.retreat(6);
  EXPECT_EQ(cursor.getCurrentPosition(), 2u);
  EXPECT_EQ(cursor.read<uint8_t>(), 0x03u);
  // The cursor is at 3, so it stops at the start and reports 3 of the 10 asked for.
  EXPECT_EQ(cursor.retreatAtMost(10), 3u);
  EXPECT_EQ(cursor.getCurrentPosition(), 0u);
  EXPECT_EQ(outOfRangeText([&] { cursor.retreat(1); }), "underflow");
  // The failed retreat left the cursor at 0, so all 10 bytes are still ahead.
  EXPECT_EQ(cursor.skipAtMost(100), 10u);
  EXPECT_TRUE(cursor.isAtEnd());
  EXPECT_EQ(outOfRangeText([&] { cursor.skip(1); }), "underflow");
  cursor.retreat(10);
  EXPECT_EQ(cursor.read<uint8_t>(), 0x01u);
  // Nine bytes are left. trySkip reports the shortage by its result and leaves the position at 1.
  EXPECT_FALSE(cursor.trySkip(10));
  EXPECT_EQ(cursor.getCurrentPosition(), 1u);
  EXPECT_TRUE(cursor.trySkip(9));
  // The cursor is already at the end, so the position must stay 10.
  cursor.advanceToEnd();
  EXPECT_EQ(cursor.getCurrentPosition(), 10u);
}

TEST_F(CursorChainTest, TryReadConsumesNothingWhenShort) {
  Cursor cursor(chain_.get());
  cursor.skip(7);
  uint32_t value = 0;
  // Three bytes are left, too few for four; the two-byte read below then starts from the same
  // place.
  EXPECT_FALSE(cursor.tryRead(value));
  EXPECT_EQ(cursor.getCurrentPosition(), 7u);
  uint16_t half = 0;
  EXPECT_TRUE(cursor.tryReadBE(half));
  EXPECT_EQ(half, 0x0809u);
}

TEST_F(CursorChainTest, LengthBound) {
  // The bound ends the view inside the fourth element, although five more bytes follow in the
  // chain.
  Cursor bounded(chain_.get(), 5);
  EXPECT_TRUE(bounded.isBounded());
  EXPECT_EQ(bounded.totalLength(), 5u);
  EXPECT_TRUE(bounded.canAdvance(5));
  EXPECT_FALSE(bounded.canAdvance(6));
  char out[10];
  EXPECT_EQ(bounded.pullAtMost(out, 10), 5u);
  EXPECT_TRUE(bounded.isAtEnd());
  EXPECT_EQ(outOfRangeText([&] { bounded.skip(1); }), "underflow");
  // Moving back restores the bound: the cursor sees 5 bytes again, not the 10 of the chain.
  bounded.retreat(5);
  EXPECT_EQ(bounded.totalLength(), 5u);

  // A bound taken from another cursor starts at its position and never
  // exceeds its own bound.
  Cursor outer(chain_.get(), 8);
  outer.skip(2);
  Cursor inner(outer, 3);
  EXPECT_EQ(inner.totalLength(), 3u);
  EXPECT_EQ(inner.readBE<uint16_t>(), 0x0304u);
  EXPECT_EQ(inner.readFixedString(1), "\x05");
  EXPECT_EQ(outOfRangeText([&] { inner.read<uint8_t>(); }), "underflow");
  // outer has 8 - 2 = 6 bytes left, which limits the wider bound of 100. The reads through inner
  // did not move outer.
  Cursor wide(outer, 100);
  EXPECT_EQ(wide.totalLength(), 6u);

  // A bound may exceed the chain: totalLength then gives the 10 bytes present, while
  // remainingBound counts down from 100 as the cursor moves.
  Cursor beyond(chain_.get(), 100);
  EXPECT_EQ(beyond.totalLength(), 10u);
  EXPECT_EQ(beyond.remainingBound(), 100u);
  beyond.skip(3);
  EXPECT_EQ(beyond.remainingBound(), 97u);
  EXPECT_EQ(Cursor(chain_.get()).remainingBound(), Cursor::kUnbounded);
}

TEST_F(CursorChainTest, CloneSharesTheBuffers) {
  Cursor cursor(chain_.get());
  cursor.skip(2);
  std::unique_ptr<IOBuf> piece;
  EXPECT_EQ(cursor.clone(piece, 5), 5u);
  EXPECT_EQ(piece->toString(), "\x03\x04\x05\x06\x07");
  // Five bytes from offset 2 are 03, then 04 05 06, then 07, parts of three elements.
  EXPECT_EQ(piece->countChainElements(), 3u);
  // The clone points one byte into the chain's third element, so nothing was copied, and that
  // buffer now has two owners.
  EXPECT_EQ(piece->data(), chain_->next()->next()->data() + 1);
  EXPECT_EQ(chain_->next()->next()->approximateShareCountOne(), 2u);
  EXPECT_EQ(cursor.getCurrentPosition(), 7u);

  IOBuf rest;
  EXPECT_EQ(cursor.cloneAtMost(rest, 100), 3u);
  EXPECT_EQ(rest.toString(), "\x08\x09\x0a");
  EXPECT_TRUE(cursor.isAtEnd());
  // The extra reference to the third element came from piece; rest covers only the last element.
  piece.reset();
  rest = IOBuf();
  EXPECT_EQ(chain_->next()->next()->approximateShareCountOne(), 1u);

  // At an element's end the clone starts in the next one.
  Cursor atEnd(chain_.get());
  atEnd.skip(1);
  IOBuf next;
  EXPECT_EQ(atEnd.clone(next, 2), 2u);
  // The used-up first element and the empty one after it leave no empty pieces in the clone.
  EXPECT_EQ(next.countChainElements(), 1u);
  EXPECT_EQ(next.toString(), "\x02\x03");
}

TEST_F(CursorChainTest, PeekSkipsExhaustedElements) {
  Cursor cursor(chain_.get());
  cursor.skip(1);
  // length covers the current element only, so at its end it is 0 although nine bytes follow;
  // peekBytes moves on to the next element with data.
  EXPECT_EQ(cursor.length(), 0u);
  ByteRange range = cursor.peekBytes();
  EXPECT_EQ(range.size(), 2u);
  EXPECT_EQ(range[0], 0x02u);
  cursor.skip(8);
  auto [data, length] = cursor.peek();
  EXPECT_EQ(length, 1u);
  EXPECT_EQ(*data, 0x0au);
  cursor.skip(1);
  EXPECT_TRUE(cursor.peekBytes().empty());
}

TEST_F(CursorChainTest, ReadFixedStringAcrossElements) {
  Cursor cursor(chain_.get());
  EXPECT_EQ(cursor.readFixedString(4), "\x01\x02\x03\x04");
  // Six bytes are left after the first read.
  EXPECT_EQ(outOfRangeText([&] { cursor.readFixedString(7); }), "underflow");
}

TEST(CursorTest, EmptyInputs) {
  // A cursor over no chain acts like one at its end: exact reads throw, and the AtMost forms and
  // clone return 0.
  Cursor none(nullptr);
  EXPECT_EQ(none.totalLength(), 0u);
  EXPECT_TRUE(none.isAtEnd());
  EXPECT_EQ(outOfRangeText([&] { none.read<uint8_t>(); }), "underflow");
  EXPECT_EQ(none.skipAtMost(3), 0u);
  IOBuf target;
  EXPECT_EQ(none.clone(target, 3), 0u);

  IOBuf empty;
  Cursor cursor(&empty);
  EXPECT_TRUE(cursor.isAtEnd());
  EXPECT_EQ(outOfRangeText([&] { cursor.skip(1); }), "underflow");
}

TEST(CursorTest, EqualityByPosition) {
  std::unique_ptr<IOBuf> chain = chainOf({"ab", "cd"});
  Cursor a(chain.get());
  Cursor b(chain.get());
  a.skip(2);
  b.skip(1);
  EXPECT_FALSE(a == b);
  // a got to offset 2 in one skip and b in two; at this element border they must still compare
  // equal.
  b.skip(1);
  EXPECT_TRUE(a == b);
  RWPrivateCursor rw(chain.get());
  rw.skip(2);
  Cursor fromRw(rw);
  EXPECT_TRUE(fromRw == a);
}

TEST(RWCursorTest, WritesInPlaceAcrossElements) {
  std::unique_ptr<IOBuf> chain = chainOf({"aaa", "bbb"});
  RWPrivateCursor cursor(chain.get());
  cursor.skip(1);
  // The four bytes, ASCII 1234, fill the last two places of the first element and the first two of
  // the second.
  cursor.writeBE<uint32_t>(0x31323334);
  EXPECT_EQ(chain->toString(), "a1234b");
  cursor.push(ByteRange(reinterpret_cast<const uint8_t*>("Z"), 1));
  EXPECT_EQ(chain->toString(), "a1234Z");
  // Writing past the chain's end throws with the text overflow, where reads say underflow; the
  // chain does not grow.
  EXPECT_EQ(outOfRangeText([&] { cursor.write<uint8_t>(1); }), "overflow");
  cursor.retreat(6);
  *cursor.writableData() = 'A';
  EXPECT_EQ(chain->toString(), "A1234Z");
}

TEST(RWCursorTest, UnshareCursorLeavesClonesAlone) {
  std::unique_ptr<IOBuf> chain = chainOf({"abc", "def"});
  // The clone shares both buffers, so a plain write through the chain would change its text as
  // well.
  std::unique_ptr<IOBuf> clone = chain->clone();
  RWUnshareCursor cursor(chain.get());
  cursor.skip(2);
  cursor.write<uint16_t>(0x5958);  // "XY" in memory order
  EXPECT_EQ(chain->toString(), "abXYef");
  EXPECT_EQ(clone->toString(), "abcdef");
  // The write put one byte in each element, so both had to get buffers of their own.
  EXPECT_FALSE(chain->isSharedOne());
  EXPECT_FALSE(chain->next()->isSharedOne());
}

TEST(QueueAppenderTest, WritesGoThroughTheQueueCache) {
  IOBufQueue queue(IOBufQueue::cacheChainLength());
  QueueAppender appender(&queue, 512);
  appender.writeBE<uint32_t>(0x01020304);
  appender.write<uint8_t>(5);
  appender.writeLE<uint16_t>(0x0706);
  // 4 + 1 + 2 bytes, already counted while the appender is still attached.
  EXPECT_EQ(queue.chainLength(), 7u);
  std::string out;
  queue.appendToString(out);
  EXPECT_EQ(out, "\x01\x02\x03\x04\x05\x06\x07");
  // The appender's growth size became the capacity of the buffer it allocated.
  EXPECT_EQ(queue.front()->capacity(), 512u);

  // Direct queue operations and appender writes interleave in order.
  queue.appendBytes("ab", 2);
  appender.push(StringPiece("cd"));
  queue.append(IOBuf::copyBuffer("ef", 2));
  appender.write<char>('g');
  out.clear();
  queue.appendToString(out);
  // appendToString copies without consuming, so the first 7 bytes are those written before.
  EXPECT_EQ(out.substr(7), "abcdefg");
  EXPECT_EQ(queue.chainLength(), 14u);
}

TEST(QueueAppenderTest, PushSplitsIntoGrowthSizedBuffers) {
  IOBufQueue queue(IOBufQueue::cacheChainLength());
  QueueAppender appender(&queue, 512);
  std::string big(1300, 'p');
  // 1300 bytes fill two buffers of 512 and leave 276 for a third.
  EXPECT_EQ(appender.pushAtMost(reinterpret_cast<const uint8_t*>(big.data()), big.size()), 1300u);
  const IOBuf* head = queue.front();
  ASSERT_EQ(head->countChainElements(), 3u);
  EXPECT_EQ(head->length(), 512u);
  EXPECT_EQ(head->next()->length(), 512u);
  // In the ring, the element before the head is the last one.
  EXPECT_EQ(head->prev()->length(), 276u);
  EXPECT_EQ(queue.chainLength(), 1300u);

  // A value that does not fit the rest of the tail stays contiguous.
  IOBufQueue small(IOBufQueue::cacheChainLength());
  QueueAppender tight(&small, 16);
  tight.push(StringPiece("0123456789abcde"));
  tight.writeBE<uint32_t>(0xAABBCCDD);
  // 15 of the 16 bytes are used. The four-byte value is not split over the one left but goes whole
  // into a new buffer.
  EXPECT_EQ(small.front()->countChainElements(), 2u);
  EXPECT_EQ(small.front()->next()->length(), 4u);
  EXPECT_EQ(small.chainLength(), 19u);
}

TEST(QueueAppenderTest, EnsureAndCommit) {
  IOBufQueue queue(IOBufQueue::cacheChainLength());
  QueueAppender appender(&queue, 100);
  // Asks for 10 writable bytes in one piece, enough for the 8-byte store below.
  appender.ensure(10);
  ASSERT_GE(appender.length(), 10u);
  // Store 8 bytes, commit only 3 (as a varint writer does).
  uint64_t word = 0x0000000000636261ULL;
  // On a little-endian machine the low bytes 61 62 63 come first, so the three bytes committed
  // next read "abc"; the other five stay outside the data.
  std::memcpy(appender.writableData(), &word, 8);
  appender.append(3);
  EXPECT_EQ(queue.chainLength(), 3u);
  std::string out;
  queue.appendToString(out);
  EXPECT_EQ(out, "abc");
}

TEST(QueueAppenderTest, InsertLinksOrPacksChains) {
  IOBufQueue queue(IOBufQueue::cacheChainLength());
  QueueAppender appender(&queue, 64);
  appender.write<char>('<');
  std::unique_ptr<IOBuf> large = IOBuf::copyBuffer(std::string(200, 'L'));
  const uint8_t* largeData = large->data();
  appender.insert(IOBuf::copyBuffer("small", 5));
  // Inserted by reference, the caller keeps its chain, so the queue holds a second reference to
  // the same buffer.
  appender.insert(*large);
  appender.write<char>('>');
  // 1 + 5 + 200 + 1 bytes.
  EXPECT_EQ(queue.chainLength(), 207u);
  const IOBuf* head = queue.front();
  EXPECT_EQ(head->length(), 6u);  // "<small" packed
  // The same address as before shows that the large buffer was linked, not copied.
  EXPECT_EQ(head->next()->data(), largeData);
  EXPECT_EQ(large->approximateShareCountOne(), 2u);
  std::string out;
  queue.appendToString(out);
  EXPECT_EQ(out, "<small" + std::string(200, 'L') + ">");
}

TEST(QueueAppenderTest, AttachmentSurvivesEitherSideGoingFirst) {
  // Queue destroyed before the appender.
  auto appender = std::make_unique<QueueAppender>();
  {
    IOBufQueue queue(IOBufQueue::cacheChainLength());
    appender->reset(&queue, 32);
    appender->write<uint32_t>(1);
    EXPECT_EQ(queue.chainLength(), 4u);
  }
  // The queue detached the appender when it was destroyed, so the appender has no room to offer
  // and can itself be destroyed afterwards.
  EXPECT_EQ(appender->length(), 0u);
  appender.reset();

  // Appender destroyed first: the queue keeps the room it had cached.
  IOBufQueue queue(IOBufQueue::cacheChainLength());
  {
    QueueAppender scoped(&queue, 32);
    scoped.write<uint16_t>(0x4241);
  }
  EXPECT_EQ(queue.chainLength(), 2u);
  // The byte goes into the spare room behind "AB", so the queue still has a single element.
  queue.appendBytes("C", 1);
  EXPECT_EQ(queue.front()->countChainElements(), 1u);
  std::string out;
  queue.appendToString(out);
  EXPECT_EQ(out, "ABC");

  // Two appenders on one queue take the cache in turn.
  QueueAppender first(&queue, 32);
  QueueAppender second(&queue, 32);
  // Each write has to take the cache over from the other appender, with its length up to date, or
  // bytes would be lost or overwritten.
  first.write<char>('1');
  second.write<char>('2');
  first.write<char>('3');
  // The move passes the attachment on, so the queue must now deal with moved instead of second.
  QueueAppender moved(std::move(second));
  moved.write<char>('4');
  out.clear();
  queue.appendToString(out);
  EXPECT_EQ(out, "ABC1234");
  EXPECT_EQ(queue.chainLength(), 7u);

  // Moving the queue detaches its appender; writes after a reset land in the
  // new home.
  IOBufQueue target(std::move(queue));
  // No room is offered any more; without the detachment, moved would go on writing for the old
  // queue.
  EXPECT_EQ(moved.length(), 0u);
  moved.reset(&target, 32);
  moved.write<char>('5');
  out.clear();
  target.appendToString(out);
  EXPECT_EQ(out, "ABC12345");
}

// Random reads, skips, retreats, pulls and clones over randomly split chains
// (empty elements included) agree with plain offsets into the text.
TEST(CursorModelTest, RandomMovesMatchOffsets) {
  // A fixed seed repeats the same moves in each run, so the round and step in a failure message
  // can be found again.
  std::mt19937 rng(7);
  for (int round = 0; round < 40; ++round) {
    std::string text(1 + rng() % 200, '\0');
    for (char& c : text) {
      c = static_cast<char>(rng());
    }
    std::unique_ptr<IOBuf> chain;
    for (std::size_t at = 0; at < text.size() || !chain;) {
      // Pieces have 0 to 8 bytes; a piece of 0 adds an empty element and the loop goes on from the
      // same offset.
      std::size_t n = std::min<std::size_t>(rng() % 9, text.size() - at);
      auto piece = IOBuf::copyBuffer(text.data() + at, n);
      if (chain) {
        chain->prependChain(std::move(piece));
      } else {
        chain = std::move(piece);
      }
      at += n;
    }
    // About one round in three gets a bound, from 0 up to 19 bytes past the text, so it can fall
    // inside the chain or beyond it.
    std::size_t bound = rng() % 3 == 0 ? rng() % (text.size() + 20) : Cursor::kUnbounded;
    Cursor cursor = bound == Cursor::kUnbounded ? Cursor(chain.get()) : Cursor(chain.get(), bound);
    // The model's end is the nearer of the bound and the end of the text.
    const std::size_t end = std::min(bound, text.size());
    std::size_t pos = 0;
    for (int step = 0; step < 200; ++step) {
      // At most 11, so a pull fits the 16-byte buffer below.
      std::size_t n = rng() % 12;
      switch (rng() % 6) {
        case 0: {
          std::size_t moved = cursor.skipAtMost(n);
          ASSERT_EQ(moved, std::min(n, end - pos));
          pos += moved;
          break;
        }
        case 1: {
          std::size_t moved = cursor.retreatAtMost(n);
          ASSERT_EQ(moved, std::min(n, pos));
          pos -= moved;
          break;
        }
        case 2: {
          char out[16];
          std::size_t got = cursor.pullAtMost(out, n);
          ASSERT_EQ(got, std::min(n, end - pos));
          ASSERT_EQ(std::string(out, got), text.substr(pos, got));
          pos += got;
          break;
        }
        case 3: {
          if (end - pos >= 4) {
            uint32_t expected = 0;
            for (std::size_t i = 0; i < 4; ++i) {
              // The cast keeps a negative char from spreading its sign into the higher bytes.
              expected = (expected << 8) | static_cast<uint8_t>(text[pos + i]);
            }
            ASSERT_EQ(cursor.readBE<uint32_t>(), expected);
            pos += 4;
          } else {
            ASSERT_THROW(cursor.readBE<uint32_t>(), std::out_of_range);
            // The model does not fix where a failed read leaves the cursor, so it takes over the
            // cursor's position.
            pos = cursor.getCurrentPosition();
          }
          break;
        }
        case 4: {
          IOBuf piece;
          std::size_t got = cursor.cloneAtMost(piece, n);
          ASSERT_EQ(got, std::min(n, end - pos));
          ASSERT_EQ(piece.toString(), text.substr(pos, got));
          pos += got;
          break;
        }
        default:
          ASSERT_EQ(cursor.totalLength(), end - pos);
          // Moving exactly to the end is allowed, hence <= and not <.
          ASSERT_EQ(cursor.canAdvance(n), n <= end - pos);
          ASSERT_EQ(cursor.isAtEnd(), pos == end);
          break;
      }
      // Checked after each step, so a wrong move is reported where it happens.
      ASSERT_EQ(cursor.getCurrentPosition(), pos) << "round " << round << " step " << step;
    }
  }
}

}  // namespace
}  // namespace io
}  // namespace corval
