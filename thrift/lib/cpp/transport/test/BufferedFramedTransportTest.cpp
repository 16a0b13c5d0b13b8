/*
 * Tests TFramedTransport and TBufferedTransport over an in-memory transport that logs the writes
 * reaching it. Input is placed with feed(), which leaves the log alone, and is read back through
 * the transport under test. Output goes the other way and is judged by how many writes arrived and
 * what each one held. Buffers of 4 or 8 bytes bring growth, refill and overflow within reach of
 * short strings.
 */
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "thrift/lib/cpp/transport/TBufferedTransport.h"
#include "thrift/lib/cpp/transport/TFramedTransport.h"
#include "thrift/lib/cpp/transport/TMemoryBuffer.h"
#include "thrift/lib/cpp/transport/TTransportException.h"

namespace apache::thrift::transport {
namespace {

// A memory transport that records each write and counts flushes.
class RecordingMemory : public TMemoryBuffer {
 public:
  void write(const std::uint8_t* data, std::uint32_t length) override {
    // The log keeps call boundaries, which the memory itself loses: one write of a whole frame and
    // two writes of its parts would leave the same bytes there.
    writes.emplace_back(reinterpret_cast<const char*>(data), length);
    TMemoryBuffer::write(data, length);
  }
  void flush() override { ++flushes; }
  void feed(const std::string& bytes) {
    // The qualified call bypasses the override above, so fed input does not show up in `writes`.
    TMemoryBuffer::write(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                         static_cast<std::uint32_t>(bytes.size()));
  }

  std::vector<std::string> writes;
  int flushes = 0;
};

// Puts a big-endian length before the body; each cast keeps the low 8 bits. frame("hello") is 00
// 00 00 05 and the five letters, so the length does not count its own 4 bytes.
std::string frame(const std::string& body) {
  auto n = static_cast<std::uint32_t>(body.size());
  std::string out{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                  static_cast<char>(n)};
  return out + body;
}

std::string readAllString(TTransport& t, std::uint32_t n) {
  std::string out(n, '\0');
  t.readAll(reinterpret_cast<std::uint8_t*>(out.data()), n);
  return out;
}

void writeString(TTransport& t, const std::string& s) {
  t.write(reinterpret_cast<const std::uint8_t*>(s.data()), static_cast<std::uint32_t>(s.size()));
}

TEST(FramedTransportTest, EmptyFlushSendsNothingButFlushesBelow) {
  auto memory = std::make_shared<RecordingMemory>();
  TFramedTransport framed(memory);
  framed.flush();
  EXPECT_TRUE(memory->writes.empty());
  EXPECT_EQ(memory->flushes, 1);
}

TEST(FramedTransportTest, FlushSendsLengthAndBodyInOneWrite) {
  auto memory = std::make_shared<RecordingMemory>();
  TFramedTransport framed(memory, 4);
  writeString(framed, "hel");
  writeString(framed, "lo");  // grows the 4-byte buffer
  // 4 bytes of length plus the 5 of "hello".
  EXPECT_EQ(framed.writeEnd(), 9U);
  framed.flush();
  ASSERT_EQ(memory->writes.size(), 1U);
  EXPECT_EQ(memory->writes[0], frame("hello"));
  // After the flush the count falls back to 4, not 0, because the place for the next frame's
  // length is already counted.
  EXPECT_EQ(framed.writeEnd(), 4U);
}

TEST(FramedTransportTest, ReadsFramesAcrossReads) {
  auto memory = std::make_shared<RecordingMemory>();
  memory->feed(frame("abc") + frame("defgh"));
  TFramedTransport framed(memory);
  // Five bytes need the whole first frame and two bytes of the second; the second length prefix
  // must not leak into the result.
  EXPECT_EQ(readAllString(framed, 5), "abcde");
  EXPECT_EQ(framed.readEnd(), 9U);
  EXPECT_EQ(readAllString(framed, 3), "fgh");
  std::uint8_t byte;
  EXPECT_EQ(framed.read(&byte, 1), 0U);  // clean end of input
}

TEST(FramedTransportTest, MaximumFrameSizeIsInclusive) {
  auto memory = std::make_shared<RecordingMemory>();
  memory->feed(frame("1234") + frame("12345"));
  // The limit of 4 applies to the body, not to the 8 bytes that the first frame takes with its
  // prefix.
  TFramedTransport framed(memory, 512, 4);
  EXPECT_EQ(readAllString(framed, 4), "1234");
  std::uint8_t byte;
  try {
    framed.read(&byte, 1);
    // Without this a read that returns normally would let the test pass.
    FAIL();
  } catch (const TTransportException& ex) {
    EXPECT_EQ(ex.getType(), TTransportException::UNKNOWN);
    EXPECT_STREQ(ex.what(), "Frame size exceeded maximum");
  }
}

TEST(FramedTransportTest, HostileLengthIsRefusedWithoutAllocating) {
  auto memory = std::make_shared<RecordingMemory>();
  // Announces a body of 2147483647 bytes, far over the 64 MiB default, with nothing behind it.
  memory->feed(std::string("\x7f\xff\xff\xff", 4));
  TFramedTransport framed(memory);
  EXPECT_EQ(framed.getMaxFrameSize(), 64U * 1024 * 1024);
  std::uint8_t byte;
  EXPECT_THROW(framed.read(&byte, 1), TTransportException);
}

TEST(FramedTransportTest, PartialLengthIsEndOfFile) {
  auto memory = std::make_shared<RecordingMemory>();
  // The explicit size is needed because a plain literal would end at its first zero byte.
  memory->feed(std::string("\0\0", 2));
  TFramedTransport framed(memory);
  std::uint8_t byte;
  try {
    framed.read(&byte, 1);
    FAIL();
  } catch (const TTransportException& ex) {
    EXPECT_EQ(ex.getType(), TTransportException::END_OF_FILE);
    EXPECT_STREQ(ex.what(), "No more data to read after partial frame header.");
  }
}

TEST(FramedTransportTest, ShrinksTheWriteBufferOnTheInterval) {
  auto memory = std::make_shared<RecordingMemory>();
  TFramedTransport framed(memory, 8, TFramedTransport::kDefaultMaxFrameSize, 2);
  // 100 bytes and the 4-byte length need 104, so the buffer doubles from 8 through 16, 32 and 64
  // to 128.
  writeString(framed, std::string(100, 'z'));
  EXPECT_EQ(framed.writeBufferSize(), 128U);
  framed.flush();
  EXPECT_EQ(framed.writeBufferSize(), 128U);
  // The interval is 2, so the second flush shrinks the buffer even though there is no frame to
  // send.
  framed.flush();
  EXPECT_EQ(framed.writeBufferSize(), 8U);
  writeString(framed, "ok");
  framed.flush();
  EXPECT_EQ(memory->writes.back(), frame("ok"));
}

TEST(BufferedTransportTest, LargeWriteGoesOutAsTwoWrites) {
  auto memory = std::make_shared<RecordingMemory>();
  TBufferedTransport buffered(memory, 8, 8);
  writeString(buffered, "abc");
  std::string big(13, 'q');  // 3 + 13 >= 2 * 8
  writeString(buffered, big);
  // The three pending bytes must leave first to keep the stream in order; the large block then
  // goes out whole instead of in 8-byte pieces.
  ASSERT_EQ(memory->writes.size(), 2U);
  EXPECT_EQ(memory->writes[0], "abc");
  EXPECT_EQ(memory->writes[1], big);
}

TEST(BufferedTransportTest, FillsBufferThenCarriesTheRest) {
  auto memory = std::make_shared<RecordingMemory>();
  TBufferedTransport buffered(memory, 8, 8);
  writeString(buffered, "abcde");
  // 5 + 5 = 10 is below 2 * 8, so three bytes top up the buffer, the full 8 go out and "ij" waits
  // for the flush.
  writeString(buffered, "fghij");
  ASSERT_EQ(memory->writes.size(), 1U);
  EXPECT_EQ(memory->writes[0], "abcdefgh");
  buffered.flush();
  EXPECT_EQ(memory->writes.back(), "ij");
  EXPECT_EQ(memory->flushes, 1);
}

TEST(BufferedTransportTest, ReadsThroughTheReadBuffer) {
  auto memory = std::make_shared<RecordingMemory>();
  memory->feed("0123456789");
  TBufferedTransport buffered(memory, 4, 4);
  // Six bytes from a 4-byte read buffer take one refill in mid-read, and the two bytes left over
  // must serve the next read.
  EXPECT_EQ(readAllString(buffered, 6), "012345");
  EXPECT_EQ(readAllString(buffered, 4), "6789");
  std::uint8_t byte;
  EXPECT_EQ(buffered.read(&byte, 1), 0U);
}

TEST(BufferedTransportTest, PutBackGoesInFrontOfUnreadBytes) {
  auto memory = std::make_shared<RecordingMemory>();
  memory->feed("z");
  TBufferedTransport buffered(memory, 8, 8);
  buffered.putBack(reinterpret_cast<const std::uint8_t*>("xy"), 2);
  buffered.putBack(reinterpret_cast<const std::uint8_t*>("abc"), 3);
  // The later putBack lands ahead of the earlier one, and both come before "z", which had not been
  // read yet.
  EXPECT_EQ(readAllString(buffered, 6), "abcxyz");
  try {
    // One byte more than the 8-byte read buffer can hold.
    std::string big(9, 'b');
    buffered.putBack(reinterpret_cast<const std::uint8_t*>(big.data()), 9);
    FAIL();
  } catch (const TTransportException& ex) {
    EXPECT_EQ(ex.getType(), TTransportException::BAD_ARGS);
    EXPECT_STREQ(ex.what(), "TBufferedTransport called with oversize buf");
  }
}

}  // namespace
}  // namespace apache::thrift::transport
