/*
 * Tests TMemoryBuffer's three concerns: who owns the block, how it makes room, and when it starts
 * over. The cases write or wrap a few bytes, read them back and then look at writeEnd(),
 * writableRoomSize() or peek() to see where the internal pointers ended up. Failures are compared
 * by type code and full message text.
 */
#include "thrift/lib/cpp/transport/TMemoryBuffer.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "thrift/lib/cpp/transport/TTransportException.h"

namespace apache::thrift::transport {
namespace {

template <class F>
void expectTransportError(F&& f, TTransportException::TTransportExceptionType type,
                          const std::string& text) {
  try {
    f();
    // Reached when `f` returns normally. An exception of another type is not caught here and fails
    // the test through the framework.
    FAIL() << "no exception";
  } catch (const TTransportException& ex) {
    EXPECT_EQ(ex.getType(), type);
    EXPECT_EQ(std::string(ex.what()), text);
  }
}

TEST(MemoryBufferTest, CopyPolicyReadsThroughSlowPathAndResetsAtReadEnd) {
  std::uint8_t bytes[5] = {1, 2, 3, 4, 5};
  TMemoryBuffer buffer(bytes, 5, TMemoryBuffer::COPY);
  EXPECT_TRUE(buffer.peek());
  std::uint8_t out[5] = {};
  EXPECT_EQ(buffer.read(out, 5), 5U);
  EXPECT_EQ(std::memcmp(out, bytes, 5), 0);
  EXPECT_FALSE(buffer.peek());
  // readEnd() reports the 5 bytes before it resets; the reset is what takes writeEnd() from 5 to 0
  // below.
  EXPECT_EQ(buffer.readEnd(), 5U);
  EXPECT_EQ(buffer.writeEnd(), 0U);
}

TEST(MemoryBufferTest, ObservedMemoryNeverGrows) {
  std::uint8_t bytes[3] = {7, 8, 9};
  TMemoryBuffer buffer(bytes, 3, TMemoryBuffer::OBSERVE);
  std::uint8_t one = 1;
  // The caller's 3 bytes are the content and fill the block, so there is no room for even one
  // more.
  expectTransportError([&] { buffer.write(&one, 1); }, TTransportException::UNKNOWN,
                       "Insufficient space in external MemoryBuffer");
  std::uint8_t out[3];
  buffer.readAll(out, 3);
  buffer.readEnd();
  // Draining an observed block must not turn the caller's memory into writable room, as it would
  // for an owned one.
  EXPECT_EQ(buffer.writableRoomSize(), 0U);
}

TEST(MemoryBufferTest, GrowsByDoubling) {
  TMemoryBuffer buffer;
  std::string data(1025, 'x');
  // One byte over the initial 1024 forces a single doubling to 2048, which leaves 1023 bytes free.
  buffer.write(reinterpret_cast<const std::uint8_t*>(data.data()), 1025);
  EXPECT_EQ(buffer.writeEnd(), 1025U);
  EXPECT_EQ(buffer.writableRoomSize(), 2048U - 1025U);
  std::string back;
  // Asking for more than is there is no error: the count is cut to the 1025 unread bytes.
  EXPECT_EQ(buffer.readAppendToString(back, 5000), 1025U);
  EXPECT_EQ(back, data);
}

TEST(MemoryBufferTest, KeepsUnreadBytesWhenGrowing) {
  TMemoryBuffer buffer;
  std::string first(1000, 'a');
  buffer.write(reinterpret_cast<const std::uint8_t*>(first.data()), 1000);
  std::uint8_t skip[600];
  buffer.readAll(skip, 600);
  std::string second(700, 'b');
  // 400 bytes are still unread and just 24 are free at the end, so making room for 700 must carry
  // those 400 along in order.
  buffer.write(reinterpret_cast<const std::uint8_t*>(second.data()), 700);
  std::string back;
  buffer.readAppendToString(back, 5000);
  EXPECT_EQ(back, std::string(400, 'a') + second);
}

TEST(MemoryBufferTest, ReadAllShortOfData) {
  std::uint8_t bytes[3] = {1, 2, 3};
  TMemoryBuffer buffer(bytes, 3, TMemoryBuffer::COPY);
  std::uint8_t out[8];
  expectTransportError([&] { buffer.readAll(out, 8); }, TTransportException::END_OF_FILE,
                       "No more data to read. Attempted blocking readAll for 8 bytes, but only "
                       "able to fetch 3");
}

TEST(MemoryBufferTest, ConstructionAndBookkeepingErrors) {
  expectTransportError([] { TMemoryBuffer b(nullptr, 4, TMemoryBuffer::OBSERVE); },
                       TTransportException::BAD_ARGS,
                       "TMemoryBuffer given null buffer with non-zero size.");
  std::uint8_t byte = 0;
  // The pointer and size are valid here, so the policy value 9 alone causes the error.
  expectTransportError(
      [&] { TMemoryBuffer b(&byte, 1, static_cast<TMemoryBuffer::MemoryPolicy>(9)); },
      TTransportException::BAD_ARGS, "Invalid MemoryPolicy for TMemoryBuffer");
  TMemoryBuffer buffer;
  // Nothing has been written, so even one byte is more than can be consumed.
  expectTransportError([&] { buffer.consume(1); }, TTransportException::BAD_ARGS,
                       "consume did not follow a borrow.");
  // The fresh block has 1024 bytes of room; 1025 is the smallest count that must be refused.
  expectTransportError([&] { buffer.wroteBytes(1025); }, TTransportException::UNKNOWN,
                       "Client wrote more bytes than size of buffer.");
}

TEST(MemoryBufferTest, BorrowWidensTheWindowAndConsumeResets) {
  TMemoryBuffer buffer;
  std::uint8_t data[4] = {1, 2, 3, 4};
  buffer.write(data, 4);
  std::uint32_t want = 3;
  // The request is a minimum: asking for 3 yields the 4 bytes available, in place, and `want` is
  // raised to match.
  const std::uint8_t* p = buffer.borrow(nullptr, &want);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(want, 4U);
  want = 5;
  // Five exceeds the unread bytes, so the result is null and not a shorter range.
  EXPECT_EQ(buffer.borrow(nullptr, &want), nullptr);
  // Consuming the last unread byte resets the buffer, which is why writeEnd() drops to 0 without a
  // readEnd().
  buffer.consume(4);
  EXPECT_FALSE(buffer.peek());
  EXPECT_EQ(buffer.writeEnd(), 0U);
}

}  // namespace
}  // namespace apache::thrift::transport
