// Compact bytes and size bounds of the metadata writers.

#include <string>

#include <gtest/gtest.h>

#include "generated/test/RecordTestUtil.h"
#include "thrift/lib/cpp/protocol/TProtocolException.h"

namespace apache::thrift {
namespace {

using test::Bytes;
using test::operator+;
using protocol::TProtocolException;
using test::textBytes;
using test::writeBytes;

// The bytes, writeCompact's count and the bound of one record.
template <class Record>
void expectWrites(const Record& record, const Bytes& expected, std::size_t bound) {
  std::uint32_t written = 0;
  // The bytes are compared first, then the count writeCompact returned. The bound is checked for
  // its exact value as well as for being large enough, so a change to the estimate shows up even
  // if it still covers the output.
  EXPECT_EQ(expected, writeBytes(record, &written));
  EXPECT_EQ(expected.size(), written);
  EXPECT_EQ(bound, serializedSizeCompact(record));
  EXPECT_LE(written, serializedSizeCompact(record));
}

TEST(RecordWriterTest, EmptyRequestMetadataIsTheStopByte) {
  expectWrites(RequestMetadata{}, Bytes{0x00}, 1);
}

TEST(RecordWriterTest, HeartbeatRequestMetadata) {
  RequestMetadata md;
  md.protocol = WireProtocol::COMPACT;
  md.name = BorrowedOrOwnedString::borrowed("heartbeat");
  // In 0x15 the high nibble is the id step (1) and the low one the type (i32); 0x04 is zigzag for
  // 2. 0x18 steps to id 2 as a binary, and 0x09 is its length.
  Bytes expected = Bytes{0x15, 0x04, 0x18, 0x09} + textBytes("heartbeat") + Bytes{0x00};
  // The bound is 1 for STOP, 9 for the i32 field, and 9 plus the 9 letters for the string: 28,
  // against 14 bytes written.
  expectWrites(md, expected, 1 + 9 + 9 + 9);
  // The owned form writes the same bytes.
  md.name = BorrowedOrOwnedString(std::string("heartbeat"));
  EXPECT_EQ(expected, writeBytes(md));
}

TEST(RecordWriterTest, ShortAndLongFieldHeaders) {
  RequestMetadata md;
  // A map field is bounded by 11, plus 10 and the key and value lengths for each entry, here 10 +
  // 2.
  md.otherMetadata = StringMap{{"a", "1"}};
  // Zigzag turns -1 into 1, so the value takes one byte rather than five.
  md.crc32c = -1;
  // id 8 (delta 8, map), one entry of binaries, then id 11 (delta 3, i32).
  expectWrites(md, Bytes{0x8B, 0x01, 0x88, 0x01, 'a', 0x01, '1', 0x35, 0x01, 0x00},
               1 + (11 + 10 + 2) + 9);

  RequestMetadata framework;
  framework.protocol = WireProtocol::COMPACT;
  framework.frameworkMetadata = BinaryChain(corval::IOBuf::copyBuffer("xy", 2));
  // id 20 is 19 after id 1: the type byte, then the zigzag id.
  expectWrites(framework, Bytes{0x15, 0x04, 0x08, 0x28, 0x02, 'x', 'y', 0x00}, 1 + 9 + 9 + 2);

  // A first field above 15 takes the long form too; negative zigzag ids and
  // i64 values as well.
  RequestMetadata interaction;
  // The id 16 is written as zigzag 0x20 and the value -2 as 0x03. An i64 field is bounded by 14
  // where an i32 has 9.
  interaction.interactionId = -2;
  expectWrites(interaction, Bytes{0x06, 0x20, 0x03, 0x00}, 1 + 14);
}

TEST(RecordWriterTest, FrameworkMetadataWithoutChainAndLongChains) {
  RequestMetadata md;
  // With no chain behind it the present field still goes out, with length 0, and its bound drops
  // from 9 to 4.
  md.frameworkMetadata.emplace();
  expectWrites(md, Bytes{0x08, 0x28, 0x00, 0x00}, 1 + 4);

  // 4096 bytes is the largest chain counted in the bound (9 + 4096). At 4097 the payload is left
  // out and only the 9 remains, although 4102 bytes are written, so the bound is not the total
  // output size for long chains.
  std::string copied(4096, 'c');
  md.frameworkMetadata = BinaryChain(corval::IOBuf::copyBuffer(copied.data(), copied.size()));
  EXPECT_EQ(1u + 4105u, serializedSizeCompact(md));
  std::string linked(4097, 'l');
  md.frameworkMetadata = BinaryChain(corval::IOBuf::copyBuffer(linked.data(), linked.size()));
  EXPECT_EQ(1u + 9u, serializedSizeCompact(md));
  Bytes bytes = writeBytes(md);
  // The size must hold before the four header bytes are sliced off below.
  ASSERT_EQ(4u + 4097u + 1u, bytes.size());
  // The length varint 0x81 0x20 is 1 + 32 * 128 = 4097.
  EXPECT_EQ((Bytes{0x08, 0x28, 0x81, 0x20}), Bytes(bytes.begin(), bytes.begin() + 4));
}

TEST(RecordWriterTest, RequestMetadataBoundCoversEveryField) {
  RequestMetadata md;
  md.protocol = WireProtocol::BINARY;
  md.name = std::string("subscribeToVideo");
  md.kind = CallKind::SINGLE_REQUEST_STREAMING_RESPONSE;
  // The two timeouts take the i32 extremes, whose zigzag forms need the full five varint bytes.
  md.clientTimeoutMs = 2147483647;
  md.queueTimeoutMs = -2147483647 - 1;
  md.priority = CallPriority::BEST_EFFORT;
  md.otherMetadata = StringMap{{"k1", "v1"}, {"key2", ""}};
  md.crc32c = 123456789;
  md.loadMetric = "cpu";
  md.compression = CompressionKind::ZSTD;
  md.compressionConfig.emplace();
  md.compressionConfig->codecConfig.emplace().set<CodecSettings::zstdConfig>();
  md.compressionConfig->compressionSizeLimit = 1 << 20;
  md.interactionId = 7;
  md.interactionCreate = InteractionOpen{9, BorrowedOrOwnedString("Tile")};
  md.clientId = "client";
  md.serviceTraceMeta = "trace";
  md.frameworkMetadata = BinaryChain(corval::IOBuf::copyBuffer("fw", 2));
  std::uint32_t written = 0;
  writeBytes(md, &written);
  // The terms follow the order of the assignments above and add up to 255. Each map entry costs 10
  // + 4 here, and the compression settings are 5 for the struct, 10 for a codec union with a
  // member set and 14 for the size limit. A new field needs both an assignment and a term.
  std::size_t expectedBound = 1 + 9 + (9 + 16) + 9 + 9 + 9 + 9 + (11 + 14 + 14) + 9 + (9 + 3) + 9 +
                              (5 + 10 + 14) + 14 + (28 + 4) + (9 + 6) + (9 + 5) + (9 + 2);
  EXPECT_EQ(expectedBound, serializedSizeCompact(md));
  EXPECT_LE(written, expectedBound);

  // The compression settings' bound for an empty codec union.
  RequestMetadata emptyCodec;
  emptyCodec.compressionConfig.emplace().codecConfig.emplace();
  EXPECT_EQ(1u + 5u + 5u, serializedSizeCompact(emptyCodec));
}

TEST(RecordWriterTest, SetupMetadataWithKeyAndVersions) {
  ConnectionSetupMetadata setup;
  setup.minVersion = 6;
  setup.maxVersion = 8;
  setup.clientMetadata.emplace().agent = "RocketClientChannel";
  // The nested record starts counting ids from zero again, so agent is 0x18 (step 1) and 0x13 its
  // length, 19. The two zeros close the inner record, then the outer one.
  Bytes record = Bytes{0x35, 0x0C, 0x15, 0x10, 0x5C, 0x18, 0x13} +
                 textBytes("RocketClientChannel") + Bytes{0x00, 0x00};
  expectWrites(setup, record, 1 + 9 + 9 + (4 + 1 + 9 + 19));

  ConnectionSetupMetadata onlyMax;
  onlyMax.maxVersion = 8;
  // Without minVersion before it, maxVersion is a step of 4 from the start, so its header is 0x45
  // instead of 0x15.
  expectWrites(onlyMax, Bytes{0x45, 0x10, 0x00}, 10);
  expectWrites(ConnectionSetupMetadata{}, Bytes{0x00}, 1);

  ConnectionSetupMetadata opaque;
  // The explicit length keeps the leading NUL, at which a plain literal would end. Both bytes must
  // come out unchanged, and the entries in key order although b is given first.
  opaque.opaque = StringMap{{"b", std::string("\x00\xff", 2)}, {"a", "x"}};
  opaque.interfaceKind = InterfaceRole::MONITORING;
  expectWrites(
      opaque,
      Bytes{0x1B, 0x02, 0x88, 0x01, 'a', 0x01, 'x', 0x01, 'b', 0x02, 0x00, 0xFF, 0x15, 0x04, 0x00},
      1 + (11 + 12 + 13) + 9);
}

TEST(RecordWriterTest, SmallRecordsAndUnions) {
  PayloadCompressionInfo zstd;
  zstd.compression = CompressionKind::ZSTD;
  expectWrites(zstd, Bytes{0x15, 0x04, 0x00}, 10);
  expectWrites(PayloadCompressionInfo{}, Bytes{0x00}, 1);

  expectWrites(ClientPushMessage{}, Bytes{0x00}, 1);
  ClientPushMessage terminate;
  terminate.set<ClientPushMessage::interactionTerminate>().interactionId = 3;
  // The first zero ends the member, the second the union. The 15 in the bound is
  // InteractionClose's own bound, wrapped in 4 for the member and 1 for the union's STOP.
  expectWrites(terminate, Bytes{0x1C, 0x16, 0x06, 0x00, 0x00}, 4 + 15 + 1);
  ClientPushMessage headers;
  auto& update = headers.set<ClientPushMessage::streamHeadersPush>();
  update.streamId = 1;
  // Three levels are open when the map ends, the content, the update and the union, hence three
  // closing zeros.
  update.headersPayloadContent.emplace().otherMetadata = StringMap{{"h", "v"}};
  expectWrites(
      headers,
      Bytes{0x2C, 0x15, 0x02, 0x1C, 0x1B, 0x01, 0x88, 0x01, 'h', 0x01, 'v', 0x00, 0x00, 0x00},
      4 + (1 + 9 + (4 + 1 + 11 + 12)) + 1);

  // Plain fields are always written.
  expectWrites(InteractionClose{}, Bytes{0x16, 0x00, 0x00}, 15);
  // Only the plain field is written, as zero; the absent queueTimeoutMs adds nothing to the bytes
  // or the bound.
  expectWrites(QueueTimes{}, Bytes{0x15, 0x00, 0x00}, 10);

  StreamChunkMetadata chunk;
  // A present but empty union is written as its header and a lone STOP. Setting a member without
  // fields adds two bytes, 0x1C and 0x00, and 5 to the bound.
  chunk.payloadMetadata.emplace();
  expectWrites(chunk, Bytes{0x3C, 0x00, 0x00}, 1 + 5);
  chunk.payloadMetadata->set<PayloadDescriptor::responseMetadata>();
  expectWrites(chunk, Bytes{0x3C, 0x1C, 0x00, 0x00, 0x00}, 1 + 10);

  ExceptionDescription description;
  description.name_utf8 = "E";
  description.metadata.emplace().set<ExceptionVariant::appUnknownException>();
  EXPECT_EQ(1u + 10u + 10u, serializedSizeCompact(description));
  // get returns a reference into the union, so the member is extended in place. The classification
  // raises the union's share of the bound from 10 to 15, and blame adds 9.
  description.metadata->get<ExceptionVariant::appUnknownException>()
      .errorClassification.emplace()
      .blame = ErrorBlame::CLIENT;
  EXPECT_EQ(1u + 10u + 15u + 9u, serializedSizeCompact(description));
  // The header 0x2C steps over the absent what_utf8, and 0x6C selects member 6 of the union.
  expectWrites(description,
               Bytes{0x18, 0x01, 'E', 0x2C, 0x6C, 0x1C, 0x25, 0x04, 0x00, 0x00, 0x00, 0x00},
               1 + 10 + 15 + 9);
}

TEST(RecordWriterTest, OversizeStringsFailBeforeWriting) {
  static const char kByte = 'x';
  RequestMetadata md;
  // The view claims 2^31 bytes over a single char, one more than an i32 length can hold. This
  // works only because the length is refused before the text is read; an owned string would have
  // to copy it all.
  md.name = BorrowedOrOwnedString::borrowed(std::string_view(&kByte, 2147483648u));
  // The queue is set up by hand because writeBytes would lose it when the exception passes
  // through, and its length is checked afterwards.
  corval::IOBufQueue queue(corval::IOBufQueue::cacheChainLength());
  CompactProtocolWriter writer;
  writer.setOutput(&queue);
  try {
    writeCompact(writer, md);
    FAIL() << "no exception";
  } catch (const TProtocolException& e) {
    EXPECT_EQ(TProtocolException::SIZE_LIMIT, e.getType());
    EXPECT_STREQ("TProtocolException: 2147483648 exceeds size limit 2147483647", e.what());
  }
  // Only the field header went out.
  EXPECT_EQ(1u, queue.chainLength());
}

}  // namespace
}  // namespace apache::thrift
