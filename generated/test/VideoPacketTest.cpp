#include "generated/VideoPacket.h"

#include <gtest/gtest.h>

#include <string>

#include "corval/io/IOBuf.h"
#include "corval/io/IOBufQueue.h"
#include "thrift/lib/cpp2/protocol/BinaryProtocol.h"
#include "thrift/lib/cpp2/protocol/CompactProtocol.h"

namespace VeskarThrift {
namespace {

using apache::thrift::BinaryProtocolReader;
using apache::thrift::CompactProtocolReader;

template <class Reader>
VideoPacket readFrom(const std::string& bytes) {
  auto buf = corval::IOBuf::copyBuffer(bytes);
  Reader reader;
  reader.setInput(buf.get());
  VideoPacket packet;
  EXPECT_EQ(packet.read(reader), bytes.size());
  return packet;
}

TEST(VideoPacketTest, EmptyRecordLeavesDefaults) {
  for (const VideoPacket& p : {readFrom<CompactProtocolReader>(std::string(1, '\0')),
                               readFrom<BinaryProtocolReader>(std::string(1, '\0'))}) {
    EXPECT_EQ(p.timestampInNanoseconds, 0);
    EXPECT_TRUE(p.data.empty());
    EXPECT_FALSE(p.isSet.timestampInNanoseconds);
    EXPECT_FALSE(p.isSet.data);
  }
}

TEST(VideoPacketTest, FieldOrderAndUnknownFieldsDoNotMatter) {
  // Compact {1: i64 -2, 2: "ab"}, then {2: "ab", 1: -2}, then with an unknown
  // field 3 (i32 7) in between.
  const std::string inOrder(
      "\x16\x03\x18\x02"
      "ab"
      "\x00",
      7);
  const std::string reversed(
      "\x28\x02"
      "ab"
      "\x06\x02\x03\x00",
      8);
  const std::string unknown(
      "\x16\x03\x25\x0e\x08\x04\x02"
      "ab"
      "\x00",
      10);
  for (const std::string& bytes : {inOrder, reversed, unknown}) {
    VideoPacket p = readFrom<CompactProtocolReader>(bytes);
    EXPECT_EQ(p, VideoPacket(-2, "ab"));
    EXPECT_TRUE(p.isSet.timestampInNanoseconds && p.isSet.data);
  }
  // Binary {1: i64 5, 3: i32 7, 2: "ab"}.
  const std::string binary(
      "\x0a\x00\x01\0\0\0\0\0\0\0\x05"
      "\x08\x00\x03\0\0\0\x07"
      "\x0b\x00\x02\0\0\0\x02"
      "ab"
      "\x00",
      28);
  EXPECT_EQ(readFrom<BinaryProtocolReader>(binary), VideoPacket(5, "ab"));
}

TEST(VideoPacketTest, WriteReadsBack) {
  const VideoPacket packet(123456789012345, std::string("\x00\x01\xff", 3));
  corval::IOBufQueue queue;
  apache::thrift::CompactProtocolWriter writer;
  writer.setOutput(&queue);
  packet.write(writer);
  EXPECT_EQ(readFrom<CompactProtocolReader>(queue.move()->toString()), packet);
}

TEST(VideoPacketTest, Ordering) {
  EXPECT_LT(VideoPacket(1, "z"), VideoPacket(2, "a"));
  EXPECT_LT(VideoPacket(1, "ab"), VideoPacket(1, "abc"));
  EXPECT_LT(VideoPacket(1, "\x01"), VideoPacket(1, "\xff"));  // unsigned bytes
  EXPECT_FALSE(VideoPacket(1, "ab") < VideoPacket(1, "ab"));
  VideoPacket cleared(1, "x");
  cleared.clear();
  EXPECT_EQ(cleared, VideoPacket());
  EXPECT_FALSE(cleared.isSet.data);
}

TEST(VideoPacketTest, TranslateFieldName) {
  std::int16_t id = -1;
  apache::thrift::protocol::TType type = apache::thrift::protocol::T_STOP;
  VideoPacket::translateFieldName("data", id, type);
  EXPECT_EQ(id, 2);
  EXPECT_EQ(type, apache::thrift::protocol::T_STRING);
  VideoPacket::translateFieldName("dat", id, type);
  EXPECT_EQ(id, 2);  // unchanged
}

TEST(VideoPacketTest, TruncatedInputThrows) {
  auto buf =
      corval::IOBuf::copyBuffer(std::string("\x16\x03\x18\x05"
                                            "ab",
                                            6));
  CompactProtocolReader reader;
  reader.setInput(buf.get());
  VideoPacket packet;
  EXPECT_ANY_THROW(packet.read(reader));
}

}  // namespace
}  // namespace VeskarThrift
