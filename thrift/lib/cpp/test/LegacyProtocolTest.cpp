/*
 * Exercises the object-based Binary and Compact protocols over memory buffers. Round trips write
 * and read one message through the same buffer and compare byte counts, while the format tests
 * feed hand-built bytes to a reader. Those byte strings are only observed by the buffer, so they
 * must stay alive and unchanged while the reader is in use. Failing input is checked by exception
 * type, and by message in some cases.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "thrift/lib/cpp/Thrift.h"
#include "thrift/lib/cpp/protocol/TBinaryProtocol.h"
#include "thrift/lib/cpp/protocol/TCompactProtocol.h"
#include "thrift/lib/cpp/protocol/TProtocolException.h"
#include "thrift/lib/cpp/transport/TMemoryBuffer.h"
#include "thrift/lib/cpp/transport/TTransportException.h"

namespace apache::thrift::protocol {
namespace {

using transport::TMemoryBuffer;
using transport::TTransportException;

// Copies the unread bytes without consuming them, so a reader on the same buffer can still read
// them afterwards.
std::string contents(TMemoryBuffer& buffer) {
  corval::ByteRange bytes = buffer.unreadBytes();
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

template <class Proto>
void writeSample(Proto& p) {
  p.writeMessageBegin("m", T_CALL, 7);
  p.writeStructBegin("s");
  // Compact puts a bool field's value into the field header, so this covers a field that has no
  // separate value byte.
  p.writeFieldBegin("b", T_BOOL, 1);
  p.writeBool(true);
  p.writeFieldBegin("d", T_DOUBLE, 2);
  p.writeDouble(1.5);
  // The id jumps from 2 to 20. A step of 18 does not fit Compact's four-bit delta, so the long
  // field header is used; the next id, 21, is a short step again.
  p.writeFieldBegin("l", T_LIST, 20);
  p.writeListBegin(T_STRING, 2);
  p.writeString("x");
  p.writeString("yz");
  p.writeListEnd();
  p.writeFieldBegin("m", T_MAP, 21);
  p.writeMapBegin(T_I32, T_I64, 1);
  p.writeI32(-3);
  p.writeI64(1LL << 40);
  p.writeMapEnd();
  p.writeFieldStop();
  p.writeStructEnd();
  p.writeMessageEnd();
}

template <class Proto>
void messageRoundTrip() {
  TMemoryBuffer buffer;
  Proto writer(&buffer);
  writeSample(writer);
  std::uint32_t written = buffer.writeEnd();
  Proto reader(&buffer);
  std::string name;
  TMessageType type;
  std::int32_t seqid;
  std::uint32_t n = reader.readMessageBegin(name, type, seqid);
  EXPECT_EQ(name, "m");
  EXPECT_EQ(type, T_CALL);
  EXPECT_EQ(seqid, 7);
  // Skipping walks every nested value, so the header bytes plus the skipped bytes must add up to
  // what was written, with nothing left to peek at.
  n += reader.skip(T_STRUCT);
  EXPECT_EQ(n, written);
  EXPECT_FALSE(buffer.peek());
}

TEST(LegacyProtocolTest, MessagesSkipToTheirExactLength) {
  messageRoundTrip<TBinaryProtocol>();
  messageRoundTrip<TCompactProtocol>();
}

TEST(LegacyProtocolTest, BinaryOldFormHeaders) {
  TMemoryBuffer buffer;
  TBinaryProtocol writer(&buffer);
  writer.setStrictWrite(false);
  EXPECT_EQ(writer.writeMessageBegin("ab", T_REPLY, 3), 11U);
  // Four bytes of name length, two of name, one of type and four of sequence id make 11. The
  // literal is split because `\x02ab` would be read as a single hex escape, and the explicit
  // length keeps the embedded nulls.
  EXPECT_EQ(contents(buffer), std::string("\0\0\0\x02"
                                          "ab\x02\0\0\0\x03",
                                          11));
  // This reader keeps its default settings and still accepts the old form.
  TBinaryProtocol reader(&buffer);
  std::string name;
  TMessageType type;
  std::int32_t seqid;
  EXPECT_EQ(reader.readMessageBegin(name, type, seqid), 11U);
  EXPECT_EQ(name, "ab");
  EXPECT_EQ(type, T_REPLY);
  EXPECT_THROW(reader.setVersion(1), TProtocolException);
}

TEST(LegacyProtocolTest, CompactVersionOneDoublesAreLittleEndian) {
  // 0x82, version 1 with type call, seqid 0, empty name, then a double.
  std::string v1 = std::string("\x82\x21\x00\x00", 4) + std::string("\0\0\0\0\0\0\xf8\x3f", 8);
  TMemoryBuffer buffer(reinterpret_cast<std::uint8_t*>(v1.data()),
                       static_cast<std::uint32_t>(v1.size()), TMemoryBuffer::OBSERVE);
  TCompactProtocol reader(&buffer);
  std::string name;
  TMessageType type;
  std::int32_t seqid;
  // The header must be read first, because the version found there decides the byte order of the
  // double.
  reader.readMessageBegin(name, type, seqid);
  EXPECT_EQ(reader.getVersion(), 1);
  double d;
  reader.readDouble(d);
  // 1.5 is 0x3FF8000000000000, so little-endian order puts its two non-zero bytes last.
  EXPECT_EQ(d, 1.5);
}

TEST(LegacyProtocolTest, CompactAcceptsOverlongVarintsUpToTenBytes) {
  // The low seven bits of 0x82 give 2, which zigzag decoding turns into 1; the remaining bytes add
  // only zero bits.
  std::string bytes = std::string("\x82\x80\x80\x80\x80\x00", 6);  // i32 1 in 6 bytes
  TMemoryBuffer buffer(reinterpret_cast<std::uint8_t*>(bytes.data()), 6, TMemoryBuffer::OBSERVE);
  TCompactProtocol reader(&buffer);
  std::int32_t v;
  EXPECT_EQ(reader.readI32(v), 6U);
  EXPECT_EQ(v, 1);
  // Ten bytes that all have the continuation bit set ask for an eleventh, which is over the limit
  // even though it is present.
  std::string tooLong(10, '\x80');
  tooLong += '\x01';
  TMemoryBuffer longBuffer(reinterpret_cast<std::uint8_t*>(tooLong.data()), 11,
                           TMemoryBuffer::OBSERVE);
  TCompactProtocol longReader(&longBuffer);
  try {
    longReader.readI32(v);
    FAIL();
  } catch (const TProtocolException& ex) {
    EXPECT_STREQ(ex.what(), "Variable-length int over 10 bytes.");
  }
}

TEST(LegacyProtocolTest, UnknownCompactTypeAndBadHeaders) {
  std::string field = "\x1e";  // delta 1, type 14
  TMemoryBuffer buffer(reinterpret_cast<std::uint8_t*>(field.data()), 1, TMemoryBuffer::OBSERVE);
  TCompactProtocol reader(&buffer);
  std::string name;
  TType type;
  std::int16_t id;
  try {
    reader.readFieldBegin(name, type, id);
    FAIL();
  } catch (const TLibraryException& ex) {
    EXPECT_STREQ(ex.what(), "don't know what type: 14");
  }
  // The second byte is a valid version and type, as in the version 1 test, so only the first byte,
  // 0x81 instead of 0x82, is at fault.
  std::string bad = "\x81\x21";
  TMemoryBuffer badBuffer(reinterpret_cast<std::uint8_t*>(bad.data()), 2, TMemoryBuffer::OBSERVE);
  TCompactProtocol badReader(&badBuffer);
  TMessageType messageType;
  std::int32_t seqid;
  EXPECT_THROW(badReader.readMessageBegin(name, messageType, seqid), TProtocolException);
}

TEST(LegacyProtocolTest, LongStringsOutrunningTheInputFailWithEndOfFile) {
  // Binary string declaring 3 MiB with 10 bytes present.
  std::string bytes = std::string("\x00\x30\x00\x00", 4) + std::string(10, 's');
  TMemoryBuffer buffer(reinterpret_cast<std::uint8_t*>(bytes.data()),
                       static_cast<std::uint32_t>(bytes.size()), TMemoryBuffer::OBSERVE);
  TBinaryProtocol reader(&buffer);
  std::string out;
  try {
    reader.readString(out);
    FAIL();
  } catch (const TTransportException& ex) {
    EXPECT_EQ(ex.getType(), TTransportException::END_OF_FILE);
  }
  // Only the first 1 MiB piece is allocated before the input runs out; the bound leaves room for
  // the string's own growth policy.
  EXPECT_LE(out.capacity(), 2U * 1024 * 1024);
}

TEST(LegacyProtocolTest, PeekingAndStructTypesAreRefused) {
  TMemoryBuffer buffer;
  TCompactProtocol p(&buffer);
  // The buffer is empty, yet the error is a protocol exception and not end of file.
  EXPECT_THROW(p.peekMap(), TProtocolException);
  EXPECT_THROW(p.setStructType(T_STRUCT), TProtocolException);
}

}  // namespace
}  // namespace apache::thrift::protocol
