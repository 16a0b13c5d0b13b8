// The metadata readers: fast and slow paths, unknown and mistyped fields,
// unions and their errors, hostile input.

#include <random>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "generated/test/RecordTestUtil.h"
#include "thrift/lib/cpp/protocol/TProtocolException.h"

namespace apache::thrift {
namespace {

using protocol::TProtocolException;
using test::Bytes;
using test::operator+;
using test::readBytes;
using test::textBytes;
using test::writeBytes;

// Piece sizes for reading: one buffer, then one byte per buffer (every
// header byte at a buffer end takes the slow path).
constexpr std::size_t kPieces[] = {0, 1, 3};

ResponseMetadata sampleResponse() {
  ResponseMetadata md;
  md.otherMetadata = StringMap{{"ex", "1"}, {"uex", "msg"}};
  md.load = -5;
  md.crc32c = 77;
  md.compression = CompressionKind::ZLIB;
  auto& description = md.payloadMetadata.emplace().set<PayloadDescriptor::exceptionMetadata>();
  description.name_utf8 = "MyError";
  description.what_utf8 = "went wrong";
  description.metadata.emplace()
      .set<ExceptionVariant::declaredException>()
      .errorClassification.emplace()
      .kind = ErrorKind::TRANSIENT;
  md.proxiedPayloadMetadata.emplace();
  md.streamId = 3;
  md.queueMetadata = QueueTimes{12, 500};
  return md;
}

TEST(RecordReaderTest, RoundTripsInEveryBufferSplit) {
  ResponseMetadata md = sampleResponse();
  Bytes bytes = writeBytes(md);
  for (std::size_t piece : kPieces) {
    ResponseMetadata back;
    EXPECT_EQ(bytes.size(), readBytes(bytes, back, piece));
    EXPECT_EQ(md, back) << piece;
  }
}

TEST(RecordReaderTest, OutOfOrderFieldsGiveTheSameRecord) {
  // streamId (9) before load (4), then crc32c (5) in the long form.
  Bytes bytes{0x95, 0x06, 0x06, 0x08, 0x09, 0x05, 0x0A, 0x9A, 0x01, 0x00};
  ResponseMetadata expected;
  expected.streamId = 3;
  expected.load = -5;
  expected.crc32c = 77;
  for (std::size_t piece : kPieces) {
    ResponseMetadata back;
    EXPECT_EQ(bytes.size(), readBytes(bytes, back, piece));
    EXPECT_EQ(expected, back);
  }
}

TEST(RecordReaderTest, MistypedAndUnknownFieldsAreSkipped) {
  // load (4) as an i32, an unknown id 30 holding a list, then streamId (9).
  // After id 30 (long form) streamId 9 is delta -21: long form again.
  Bytes bytes{0x45, 0x0A, 0x09, 0x3C, 0x25, 0x01, 0x02, 0x05, 0x12, 0x04, 0x00};
  ResponseMetadata back;
  EXPECT_EQ(bytes.size(), readBytes(bytes, back));
  EXPECT_FALSE(back.load.has_value());
  EXPECT_EQ(2, back.streamId.value());

  // Field 8 holding a struct with fields: they are skipped, the field is present.
  Bytes proxied{0x8C, 0x15, 0x02, 0x18, 0x01, 'z', 0x00, 0x00};
  ResponseMetadata withProxied;
  EXPECT_EQ(proxied.size(), readBytes(proxied, withProxied));
  EXPECT_TRUE(withProxied.proxiedPayloadMetadata.has_value());
}

TEST(RecordReaderTest, MapReadReplacesAndAbsentFieldsKeepTheirValues) {
  ResponseMetadata md;
  md.otherMetadata = StringMap{{"old", "x"}, {"a", "0"}};
  md.streamId = 11;
  Bytes bytes{0x3B, 0x01, 0x88, 0x01, 'a', 0x01, '1', 0x00};
  readBytes(bytes, md);
  EXPECT_EQ((StringMap{{"a", "1"}}), *md.otherMetadata);
  EXPECT_EQ(11, md.streamId.value());
}

TEST(RecordReaderTest, BoolsInTheHeaderInEitherForm) {
  struct Case {
    Bytes bytes;
    std::optional<std::int32_t> version;
    std::optional<bool> zstd;
  };
  const Case cases[] = {
      {{0x15, 0x10, 0x11, 0x00}, 8, true},
      {{0x15, 0x10, 0x12, 0x00}, 8, false},
      {{0x21, 0x00}, std::nullopt, true},
      // Long form: the type byte carries the value, then the zigzag id.
      {{0x01, 0x04, 0x00}, std::nullopt, true},
      {{0x02, 0x04, 0x05, 0x02, 0x02, 0x00}, 1, false},
      // A bool where version is expected is skipped; so is an i32 zstdSupported.
      {{0x11, 0x15, 0x02, 0x00}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    for (std::size_t piece : kPieces) {
      SetupReply reply;
      EXPECT_EQ(c.bytes.size(), readBytes(c.bytes, reply, piece));
      EXPECT_EQ(c.version, reply.version);
      EXPECT_EQ(c.zstd, reply.zstdSupported);
    }
  }
}

TEST(RecordReaderTest, ErrorCategorizationOrdersAndTypes) {
  ErrorCategorization inOrder;
  readBytes(Bytes{0x15, 0x02, 0x15, 0x04, 0x15, 0x02, 0x00}, inOrder);
  ErrorCategorization reversed;
  readBytes(Bytes{0x35, 0x02, 0x05, 0x02, 0x02, 0x15, 0x04, 0x00}, reversed);
  EXPECT_EQ(inOrder, reversed);
  EXPECT_EQ(ErrorBlame::CLIENT, reversed.blame.value());

  ErrorCategorization stringBlame;
  readBytes(Bytes{0x15, 0x02, 0x18, 0x01, 'x', 0x15, 0x02, 0x00}, stringBlame);
  EXPECT_FALSE(stringBlame.blame.has_value());
  EXPECT_EQ(ErrorKind::TRANSIENT, stringBlame.kind.value());
  EXPECT_EQ(ErrorSafety::SAFE, stringBlame.safety.value());
}

TEST(RecordReaderTest, UnnamedEnumValuesAreKept) {
  StreamError error;
  readBytes(Bytes{0x45, 0x80, 0x01, 0x00}, error);
  EXPECT_EQ(64, static_cast<std::int32_t>(error.code.value()));
  EXPECT_EQ(nullptr, enumNameOf(*error.code));
}

TEST(RecordReaderTest, ServerPushMessageUnion) {
  ServerPushMessage empty;
  EXPECT_EQ(1u, readBytes(Bytes{0x00}, empty));
  EXPECT_EQ(0, empty.getType());

  // A member held before is replaced, and STOP empties the union.
  ServerPushMessage message;
  message.set<ServerPushMessage::drainCompletePush>().drainCompleteCode =
      DrainCompleteCode::EXCEEDED_INGRESS_MEM_LIMIT;
  Bytes setup{0x1C, 0x15, 0x50, 0x11, 0x00, 0x00};
  EXPECT_EQ(setup.size(), readBytes(setup, message));
  ASSERT_EQ(ServerPushMessage::setupResponse, message.getType());
  EXPECT_EQ(40, message.get<ServerPushMessage::setupResponse>().version.value());
  EXPECT_TRUE(message.get<ServerPushMessage::setupResponse>().zstdSupported.value());
  EXPECT_THROW(message.get<ServerPushMessage::drainCompletePush>(), bad_field_access);
  readBytes(Bytes{0x00}, message);
  EXPECT_TRUE(message.empty());

  ServerPushMessage unknown;
  Bytes id4{0x4C, 0x15, 0x02, 0x00, 0x00};
  EXPECT_EQ(id4.size(), readBytes(id4, unknown));
  EXPECT_TRUE(unknown.empty());

  ServerPushMessage headers;
  Bytes push{0x2C, 0x15, 0x06, 0x1C, 0x1B, 0x01, 0x88, 0x01, 'k', 0x01, 'v', 0x00, 0x00, 0x00};
  for (std::size_t piece : kPieces) {
    EXPECT_EQ(push.size(), readBytes(push, headers, piece));
    const auto& update = headers.get<ServerPushMessage::streamHeadersPush>();
    EXPECT_EQ(3, update.streamId.value());
    EXPECT_EQ((StringMap{{"k", "v"}}), update.headersPayloadContent->otherMetadata.value());
  }
}

TEST(RecordReaderTest, UnionErrors) {
  struct Case {
    const char* name;
    Bytes bytes;
    TProtocolException::TProtocolExceptionType type;
    const char* what;
  };
  const Case cases[] = {
      {"second member",
       {0x1C, 0x00, 0x2C, 0x00, 0x00},
       TProtocolException::INVALID_DATA,
       "missing stop marker to terminate a union"},
      {"unknown type first", {0x1E}, TProtocolException::UNKNOWN, "don't know what type: 14"},
      {"unknown type after the member",
       {0x1C, 0x00, 0x1F},
       TProtocolException::UNKNOWN,
       "don't know what type: 15"},
  };
  for (const auto& c : cases) {
    ServerPushMessage message;
    try {
      readBytes(c.bytes, message);
      ADD_FAILURE() << c.name << ": no exception";
    } catch (const TProtocolException& e) {
      EXPECT_EQ(c.type, e.getType()) << c.name;
      EXPECT_STREQ(c.what, e.what()) << c.name;
    }
  }
  // Member 1 followed by member 3 instead of STOP.
  ServerPushMessage twoMembers;
  EXPECT_THROW(readBytes(Bytes{0x1C, 0x00, 0x2C, 0x00}, twoMembers), TProtocolException);

  ExceptionVariant variant;
  EXPECT_THROW(readBytes(Bytes{0x1C, 0x00, 0x1C, 0x00, 0x00}, variant), TProtocolException);
  variant.set<ExceptionVariant::proxyException>();
  Bytes id3{0x3C, 0x15, 0x02, 0x00, 0x00};
  EXPECT_EQ(id3.size(), readBytes(id3, variant));
  EXPECT_EQ(ExceptionVariant::proxyException, variant.getType());
}

TEST(RecordReaderTest, HostileInput) {
  // Negative string length.
  StreamError negative;
  try {
    readBytes(Bytes{0x18, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, negative);
    FAIL() << "no exception";
  } catch (const TProtocolException& e) {
    EXPECT_EQ(TProtocolException::NEGATIVE_SIZE, e.getType());
  }
  // Above the reader's string limit.
  StreamError tooLong;
  try {
    readBytes(Bytes{0x18, 0x05, 'a', 'b', 'c', 'd', 'e', 0x00}, tooLong, 0, 4);
    FAIL() << "no exception";
  } catch (const TProtocolException& e) {
    EXPECT_EQ(TProtocolException::SIZE_LIMIT, e.getType());
    EXPECT_STREQ("TProtocolException: 5 exceeds size limit 4", e.what());
  }
  // A declared length beyond the input fails before anything is allocated.
  ResponseError huge;
  EXPECT_THROW(readBytes(Bytes{0x18, 0xFF, 0xFF, 0xFF, 0xFF, 0x07}, huge), TProtocolException);
  // A map count beyond the input.
  ResponseMetadata bigMap;
  EXPECT_THROW(readBytes(Bytes{0x3B, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0x88}, bigMap),
               TProtocolException);
  // Input that ends inside a value or before STOP: the cursor's underflow.
  ResponseMetadata truncated;
  EXPECT_THROW(readBytes(Bytes{0x16, 0x80}, truncated), std::out_of_range);
  EXPECT_THROW(readBytes(Bytes{0x16, 0x02}, truncated), std::out_of_range);
  // Deeply nested unknown structs are refused by the reader's skip, not
  // followed without bound.
  Bytes nested;
  for (int i = 0; i < 10000; ++i) {
    nested.push_back(0x1C);
  }
  StreamError deep;
  EXPECT_THROW(readBytes(Bytes{0x3C} + nested, deep), TProtocolException);
  // An overlong varint.
  StreamError varint;
  EXPECT_THROW(readBytes(Bytes{0x45, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00}, varint),
               std::out_of_range);
}

TEST(RecordReaderTest, EveryTruncationOfAValidRecordFailsCleanly) {
  Bytes bytes = writeBytes(sampleResponse());
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    ResponseMetadata back;
    Bytes prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_ANY_THROW(readBytes(prefix, back, 1)) << n;
  }
}

// Every reader the client runs on peer input, over random bytes and over
// single-byte corruptions of a valid record: each read either succeeds or
// throws one of the reader's exceptions (nothing else, no sanitizer report).
template <class Record>
void readsOrThrowsCleanly(const Bytes& bytes) {
  Record record;
  try {
    readBytes(bytes, record, 2);
  } catch (const TProtocolException&) {
  } catch (const std::out_of_range&) {
  }
}

TEST(RecordReaderTest, GarbageInputOnlyThrowsReaderErrors) {
  std::mt19937 random(20139);
  Bytes valid = writeBytes(sampleResponse());
  for (int round = 0; round < 2000; ++round) {
    Bytes bytes;
    if (round % 2 == 0) {
      bytes.resize(random() % 48);
      for (auto& b : bytes) {
        b = static_cast<std::uint8_t>(random());
      }
    } else {
      bytes = valid;
      bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
    }
    readsOrThrowsCleanly<ResponseMetadata>(bytes);
    readsOrThrowsCleanly<ResponseError>(bytes);
    readsOrThrowsCleanly<StreamError>(bytes);
    readsOrThrowsCleanly<StreamChunkMetadata>(bytes);
    readsOrThrowsCleanly<ServerPushMessage>(bytes);
    readsOrThrowsCleanly<HeadersPushContent>(bytes);
    readsOrThrowsCleanly<PayloadCompressionInfo>(bytes);
  }
}

}  // namespace
}  // namespace apache::thrift
