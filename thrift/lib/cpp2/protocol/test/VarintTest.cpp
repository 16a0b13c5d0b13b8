/*
 * Checks varint writing and reading against a simple encoder of its own, with every possible
 * position of a buffer end around the varint. Values come from boundaryValues, where the encoded
 * length changes. The writer tests vary the free space in the tail buffer and the reader tests
 * vary the cut between two buffers, so fast and slow paths must agree. Refusals, truncation,
 * zigzag mapping and the helpers for raw memory and headers follow. Overlong and truncated input
 * both raise std::out_of_range from a cursor, so several tests compare the text as well.
 */
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corval/io/Cursor.h"
#include "thrift/lib/cpp/TApplicationException.h"
#include "thrift/lib/cpp2/protocol/VarintUtils.h"
#include "thrift/lib/cpp2/protocol/test/ProtocolTestUtil.h"

namespace apache::thrift::util {
namespace {

using test::Bytes;
using test::hex;

// Straightforward LEB128, independent of the code under test.
Bytes reference(std::uint64_t value) {
  // The loop body runs before the test, so 0 still gives one byte. Seven bits are taken at a time,
  // lowest first, and the top bit is set while more remain: 300 gives AC 02.
  Bytes out;
  do {
    std::uint8_t byte = value & 0x7F;
    value >>= 7;
    out.push_back(value != 0 ? (byte | 0x80) : byte);
  } while (value != 0);
  return out;
}

// Around each multiple of 7 bits it takes the last value of one length and the first of the next:
// 127 fits one byte and 128 needs two. The ends of the 32-bit and the signed 64-bit range are
// added, and some values occur twice, which does no harm.
std::vector<std::uint64_t> boundaryValues() {
  std::vector<std::uint64_t> values = {0, 1, std::numeric_limits<std::uint64_t>::max()};
  for (int bits = 7; bits < 64; bits += 7) {
    std::uint64_t edge = std::uint64_t{1} << bits;
    values.push_back(edge - 1);
    values.push_back(edge);
  }
  values.push_back(0xFFFFFFFFu);
  values.push_back(0x80000000u);
  values.push_back(std::uint64_t{1} << 63);
  values.push_back((std::uint64_t{1} << 63) - 1);
  return values;
}

// Bytes appended after a prefix that leaves exactly `tailroom` free bytes in
// the queue's tail buffer.
template <class T>
Bytes writeWithTailroom(T value, std::size_t tailroom, std::size_t& elements) {
  corval::IOBufQueue queue(corval::IOBufQueue::cacheChainLength());
  auto first = corval::IOBuf::create(64);
  // Computed from the real capacity, since create may hand out more than the 64 bytes asked for.
  std::size_t prefix = first->capacity() - tailroom;
  std::memset(first->writableData(), 0xAA, prefix);
  first->append(prefix);
  queue.append(std::move(first));
  {
    // The inner scope ends the appender before the queue is read.
    corval::io::QueueAppender appender(&queue, 64);
    std::uint32_t length = writeVarint(appender, value);
    EXPECT_EQ(reference(value).size(), length);
  }
  Bytes all = test::queueBytes(queue);
  // The number of buffers tells the caller whether the varint stayed in the tail buffer or needed
  // a new one.
  elements = queue.front()->countChainElements();
  return Bytes(all.begin() + static_cast<std::ptrdiff_t>(prefix), all.end());
}

TEST(VarintTest, WriteGivesTheSameBytesAtEveryTailBoundary) {
  for (std::uint64_t value : boundaryValues()) {
    Bytes expected = reference(value);
    // A 64-bit varint takes at most 10 bytes, so 0 to 12 covers a full buffer, every partial fit,
    // an exact fit and spare room.
    for (std::size_t tailroom = 0; tailroom <= 12; ++tailroom) {
      SCOPED_TRACE("value " + std::to_string(value) + " tailroom " + std::to_string(tailroom));
      std::size_t elements = 0;
      EXPECT_EQ(hex(expected), hex(writeWithTailroom<std::uint64_t>(value, tailroom, elements)));
      // A varint that fits exactly must not start a second buffer. One that is a single byte too
      // long must.
      EXPECT_EQ(tailroom >= expected.size() ? 1u : 2u, elements);
      if (value <= 0xFFFFFFFFu) {
        EXPECT_EQ(hex(expected),
                  hex(writeWithTailroom(static_cast<std::uint32_t>(value), tailroom, elements)));
      }
    }
  }
}

TEST(VarintTest, ReadGivesTheSameValueAtEveryBufferBoundary) {
  for (std::uint64_t value : boundaryValues()) {
    Bytes bytes = reference(value);
    const std::size_t length = bytes.size();
    // A marker after the varint, then padding, so that the cuts give every
    // case: varint and more than 8 bytes in one buffer, varint ending at the
    // buffer end, and varint crossing it.
    bytes.insert(bytes.end(), {0x5A, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // The cuts at 0 and at the full size produce an empty first or last buffer, which the cursor
    // has to step over.
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
      SCOPED_TRACE("value " + std::to_string(value) + " cut " + std::to_string(cut));
      auto input = test::splitBuffers(bytes, {cut});
      corval::io::Cursor cursor(input.get());
      EXPECT_EQ(value, readVarint<std::uint64_t>(cursor));
      EXPECT_EQ(length, cursor.getCurrentPosition());
      // The marker comes next only if the varint was consumed to its exact end.
      EXPECT_EQ(0x5A, cursor.read<std::uint8_t>());
      if (value <= 0xFFFFFFFFu) {
        corval::io::Cursor cursor32(input.get());
        EXPECT_EQ(value, readVarint<std::uint32_t>(cursor32));
        EXPECT_EQ(length, cursor32.getCurrentPosition());
      }
      // Bounded right after the varint: the bound is the buffer end.
      corval::io::Cursor bounded(input.get(), length);
      EXPECT_EQ(value, readVarint<std::uint64_t>(bounded));
      EXPECT_TRUE(bounded.isAtEnd());
    }
    auto spread = test::byteBuffers(bytes);
    corval::io::Cursor cursor(spread.get());
    EXPECT_EQ(value, readVarint<std::uint64_t>(cursor));
  }
}

// Wants the refusal at every cut. The zeros behind the varint keep the input long enough, so a
// failure cannot come from running out of bytes. `wide` chooses between the 64-bit and the 32-bit
// reader.
void expectInvalid(Bytes bytes, bool wide) {
  bytes.insert(bytes.end(), 10, 0x00);
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    auto input = test::splitBuffers(bytes, {cut});
    corval::io::Cursor cursor(input.get());
    try {
      if (wide) {
        readVarint<std::uint64_t>(cursor);
      } else {
        readVarint<std::uint32_t>(cursor);
      }
      ADD_FAILURE() << hex(bytes) << " cut " << cut;
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ("invalid varint read", e.what()) << hex(bytes) << " cut " << cut;
    }
  }
}

// A 32-bit varint has at most 5 bytes and a 64-bit one at most 10, so a continuation bit on the
// last allowed byte is an error. The first input is refused although its value would be just 0:
// the length decides.
TEST(VarintTest, OverlongVarintsAreRefused) {
  expectInvalid({0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, false);
  expectInvalid({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0x00}, true);
}

// Four bytes carry 28 bits, so only 4 bits of the fifth fit into 32. Nine bytes carry 63, so only
// one bit of the tenth fits into 64, and 0x7F there gives 2^63. The surplus bits are dropped
// without an error, and the marker shows that the byte was consumed.
TEST(VarintTest, LastAllowedByteKeepsOnlyItsLowBits) {
  const Bytes five = {0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x5A, 0, 0, 0, 0, 0, 0};
  const Bytes ten = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x7F, 0x5A, 0, 0};
  for (std::size_t cut = 0; cut <= five.size(); ++cut) {
    auto input = test::splitBuffers(five, {cut});
    corval::io::Cursor cursor(input.get());
    EXPECT_EQ(0xFFFFFFFFu, readVarint<std::uint32_t>(cursor)) << cut;
    EXPECT_EQ(0x5A, cursor.read<std::uint8_t>());
  }
  for (std::size_t cut = 0; cut <= ten.size(); ++cut) {
    auto input = test::splitBuffers(ten, {cut});
    corval::io::Cursor cursor(input.get());
    EXPECT_EQ(std::uint64_t{1} << 63, readVarint<std::uint64_t>(cursor)) << cut;
    EXPECT_EQ(0x5A, cursor.read<std::uint8_t>());
  }
}

TEST(VarintTest, TruncatedVarintUnderflows) {
  // Both bytes announce a further one and the input ends there, with a buffer change in between.
  auto input = test::splitBuffers({0x80, 0x80}, {1});
  corval::io::Cursor cursor(input.get());
  try {
    readVarint<std::uint32_t>(cursor);
    ADD_FAILURE();
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ("underflow", e.what());
  }
}

// Zigzag maps n to 2n and -n to 2n - 1, so small negative numbers stay short. The two 64-bit
// extremes take the two highest unsigned values.
TEST(VarintTest, Zigzag) {
  const struct {
    std::int64_t value;
    std::uint64_t mapped;
  } cases[] = {
      {0, 0},
      {-1, 1},
      {1, 2},
      {-2, 3},
      {2, 4},
      {-64, 127},
      {64, 128},
      {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::uint64_t>::max() - 1},
      {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::uint64_t>::max()}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.mapped, zigzagToUnsigned(c.value));
    EXPECT_EQ(c.value, zigzagToSigned(c.mapped));
  }
  EXPECT_EQ(0xFFFFFFFFu, zigzagToUnsigned(std::numeric_limits<std::int32_t>::min()));
  EXPECT_EQ(std::numeric_limits<std::int32_t>::min(), zigzagToSigned(0xFFFFFFFFu));
  EXPECT_EQ(0xFFFFFFFEu, zigzagToUnsigned(std::numeric_limits<std::int32_t>::max()));
}

TEST(VarintTest, RawAndHeaderHelpers) {
  for (std::uint64_t value : boundaryValues()) {
    // The array holds 5 bytes, the longest 32-bit varint, so larger values are left out.
    if (value > 0xFFFFFFFFu) {
      continue;
    }
    std::uint8_t buffer[5];
    std::uint8_t length = writeVarint(static_cast<std::uint32_t>(value), buffer);
    EXPECT_EQ(hex(reference(value)), hex(Bytes(buffer, buffer + length)));

    const std::uint8_t* begin = buffer;
    EXPECT_EQ(value, readVarintBounded(begin, buffer + length));
    // readVarintBounded moves the pointer it is given to just behind the varint.
    EXPECT_EQ(buffer + length, begin);

    auto input = test::byteBuffers(Bytes(buffer, buffer + length));
    corval::io::Cursor cursor(input.get());
    EXPECT_EQ(value, readVarintFromCursor32(cursor));
  }

  auto sixteen = test::oneBuffer({0xFF, 0xFF, 0x03});
  corval::io::Cursor cursor(sixteen.get());
  EXPECT_EQ(0xFFFFu, readVarintFromCursor16(cursor));
  // A 16-bit varint has at most 3 bytes. The third one here still has its continuation bit set, so
  // the read is refused although a closing byte follows.
  auto overlong16 = test::oneBuffer({0xFF, 0xFF, 0x80, 0x00});
  corval::io::Cursor overlongCursor(overlong16.get());
  EXPECT_THROW(readVarintFromCursor16(overlongCursor), std::out_of_range);

  // The bounded reader reports a varint cut off by its end pointer as a TApplicationException,
  // unlike the cursor, which throws std::out_of_range.
  const std::uint8_t cutShort[] = {0x80, 0x80};
  const std::uint8_t* begin = cutShort;
  try {
    readVarintBounded(begin, cutShort + 2);
    ADD_FAILURE();
  } catch (const TApplicationException& e) {
    EXPECT_EQ(TApplicationException::INVALID_MESSAGE_TYPE, e.getType());
    EXPECT_STREQ("Trying to read past header boundary", e.what());
  }
  // Ten bytes with the continuation bit set exceed the longest varint before the end pointer is
  // reached, so this is the overlong error and not the boundary error.
  const std::uint8_t tooLong[] = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01};
  begin = tooLong;
  EXPECT_THROW(readVarintBounded(begin, tooLong + sizeof(tooLong)), std::out_of_range);
}

}  // namespace
}  // namespace apache::thrift::util
