#include "generated/VeskarServiceReplies.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "corval/io/IOBuf.h"
#include "corval/io/IOBufQueue.h"
#include "generated/rpcmetadata/CompactRecordCodec.h"
#include "thrift/lib/cpp/TApplicationException.h"
#include "thrift/lib/cpp2/async/RpcTypes.h"
#include "thrift/lib/cpp2/protocol/CompactProtocol.h"
#include "thrift/lib/cpp2/transport/rocket/client/EncodedErrors.h"

namespace VeskarThrift {
namespace {

using apache::thrift::ClientReceiveState;
using apache::thrift::StreamPayload;
using apache::thrift::TApplicationException;
using corval::IOBuf;

// The legacy message the channel hands over: envelope, then `record`.
ClientReceiveState reply(std::uint16_t protocolId, std::int32_t messageType,
                         const std::string& record, std::string_view method = "heartbeat") {
  return ClientReceiveState(protocolId, 2,
                            apache::thrift::writeEnvelope(
                                protocolId, static_cast<apache::thrift::MessageType>(messageType),
                                0, method, IOBuf::copyBuffer(record)),
                            nullptr, nullptr);
}

const TApplicationException* appError(const corval::exception_wrapper& ew) {
  return ew.get_exception<TApplicationException>();
}

TEST(VeskarServiceRepliesTest, HeartbeatReplyWithUnknownFieldsSucceeds) {
  // Compact {1: i32 7, 2: string "x", 3: list<i16>[1], 4: struct {}, 5: bool true}.
  const std::string compact("\x15\x0e\x18\x01x\x19\x14\x02\x1c\x00\x11\x00", 12);
  auto state = reply(2, 2, compact);
  EXPECT_FALSE(decodeReplyMessage(state));
  // Binary {1: i64 1, 2: map<i8,i8>{}}.
  const std::string binary("\x0a\x00\x01\0\0\0\0\0\0\0\x01\x0d\x00\x02\x03\x03\0\0\0\0\x00", 21);
  auto binaryState = reply(0, 2, binary);
  EXPECT_FALSE(decodeReplyMessage(binaryState));
}

TEST(VeskarServiceRepliesTest, MalformedRepliesFailWithoutReadingPastTheEnd) {
  struct Case {
    std::uint16_t protocolId;
    std::string bytes;
  };
  const Case cases[] = {
      {2, std::string("\x1e", 1)},                  // compact type 14
      {0, std::string("\x02\x00\x01\x02\x00", 5)},  // Binary bool 2
      {2, std::string("\x18\x05"
                      "ab",
                      4)},  // string cut short
      {2, std::string()},   // no stop byte
  };
  for (const Case& c : cases) {
    auto state = reply(c.protocolId, 2, c.bytes);
    EXPECT_TRUE(decodeReplyMessage(state)) << c.bytes.size();
  }
}

TEST(VeskarServiceRepliesTest, ExceptionReplyInAnyFieldOrder) {
  // Compact {2: i32 6, 1: "bad", 3: i32 0}.
  const std::string compact(
      "\x25\x0c\x08\x02\x03"
      "bad"
      "\x25\x00\x00",
      11);
  auto state = reply(2, 3, compact);
  auto ew = decodeReplyMessage(state);
  ASSERT_TRUE(appError(ew));
  EXPECT_EQ(appError(ew)->getType(), TApplicationException::INTERNAL_ERROR);
  EXPECT_EQ(appError(ew)->getMessage(), "bad");
  EXPECT_EQ(state.messageType(), 3);
}

TEST(VeskarServiceRepliesTest, WrongMessageTypeIsInvalidMessageType) {
  auto state = reply(2, 1, std::string(1, '\0'));
  auto ew = decodeReplyMessage(state);
  ASSERT_TRUE(appError(ew));
  EXPECT_EQ(appError(ew)->getType(), TApplicationException::INVALID_MESSAGE_TYPE);
  EXPECT_STREQ(appError(ew)->what(),
               TApplicationException(TApplicationException::INVALID_MESSAGE_TYPE, "").what());
}

TEST(VeskarServiceRepliesTest, StreamFirstResponseIsTheSameLegacyMessage) {
  for (std::uint16_t protocolId : {0, 2}) {
    auto state = reply(protocolId, 2, std::string(1, '\0'), "subscribeToVideo");
    EXPECT_FALSE(decodeReplyMessage(state)) << protocolId;
    EXPECT_EQ(state.protocolId(), protocolId);
  }
  // A bare record where the channel's message belongs: a protocol error.
  ClientReceiveState bare(2, 2, IOBuf::copyBuffer(std::string(1, '\0')), nullptr, nullptr);
  auto ew = decodeReplyMessage(bare);
  ASSERT_TRUE(appError(ew));
  EXPECT_EQ(appError(ew)->getType(), TApplicationException::PROTOCOL_ERROR);
  EXPECT_EQ(appError(ew)->getMessage(), "Invalid message envelope!");
}

TEST(VeskarServiceRepliesTest, ReplyRecordMustEndTheMessage) {
  // A peer that sent its own envelope: the channel's comes in front of it.
  // In Compact the inner envelope reads as two bool fields and a stop, so
  // only the unread rest shows the fault.
  auto inner = apache::thrift::writeEnvelope(2, apache::thrift::protocol::T_REPLY, 0,
                                             "subscribeToVideo", IOBuf::copyBuffer("\0", 1));
  auto doubled = reply(2, 2, inner->toString(), "subscribeToVideo");
  auto ew = decodeReplyMessage(doubled);
  ASSERT_TRUE(appError(ew)) << ew.what();
  EXPECT_EQ(appError(ew)->getType(), TApplicationException::PROTOCOL_ERROR);
  EXPECT_EQ(appError(ew)->getMessage(), "Reply has 18 bytes after its result record");
  // In Binary its first byte is no field type.
  auto binaryInner = apache::thrift::writeEnvelope(0, apache::thrift::protocol::T_REPLY, 0,
                                                   "subscribeToVideo", IOBuf::copyBuffer("\0", 1));
  auto binaryDoubled = reply(0, 2, binaryInner->toString(), "subscribeToVideo");
  EXPECT_TRUE(decodeReplyMessage(binaryDoubled));
  // Two stop bytes: an empty record and one more byte.
  auto trailing = reply(2, 2, std::string("\x00\x00", 2));
  auto extra = decodeReplyMessage(trailing);
  ASSERT_TRUE(appError(extra));
  EXPECT_EQ(appError(extra)->getMessage(), "Reply has 1 byte after its result record");
}

corval::Try<StreamPayload> payload(const std::string& bytes) {
  return corval::Try<StreamPayload>(
      StreamPayload(IOBuf::copyBuffer(bytes), apache::thrift::StreamChunkMetadata{}));
}

TEST(VeskarServiceRepliesTest, ElementsDecode) {
  auto empty = decodeVideoElementCompact(payload(std::string(1, '\0')));
  ASSERT_TRUE(empty.hasValue());
  EXPECT_EQ(empty.value(), VideoPacket());
  // {0: VideoPacket {1: 5, 2: "ab"}} (field 0 takes the long header form).
  auto video =
      decodeVideoElementCompact(payload(std::string("\x0c\x00\x16\x0a\x18\x02"
                                                    "ab\x00\x00",
                                                    10)));
  ASSERT_TRUE(video.hasValue());
  EXPECT_EQ(video.value(), VideoPacket(5, "ab"));
  auto trace =
      decodeTraceElementCompact(payload(std::string("\x08\x00\x03"
                                                    "xyz\x00",
                                                    7)));
  ASSERT_TRUE(trace.hasValue());
  EXPECT_EQ(trace.value(), "xyz");
  auto binaryTrace =
      decodeTraceElementBinary(payload(std::string("\x0b\x00\x00\0\0\0\x01q\x00", 9)));
  ASSERT_TRUE(binaryTrace.hasValue());
  EXPECT_EQ(binaryTrace.value(), "q");
  auto broken = decodeVideoElementCompact(payload(std::string("\x0c\x00\x16", 3)));
  EXPECT_TRUE(broken.hasException());
  EXPECT_TRUE(decodeVideoElementCompact(corval::Try<StreamPayload>()).isEmpty());
}

std::unique_ptr<IOBuf> compactStreamError(std::optional<apache::thrift::StreamFailureCode> code) {
  apache::thrift::StreamError error;
  error.what_utf8 = "late";
  error.code = code;
  corval::IOBufQueue queue;
  apache::thrift::CompactProtocolWriter writer;
  writer.setOutput(&queue);
  apache::thrift::writeCompact(writer, error);
  return queue.move();
}

StreamPayload exceptionPayload(std::optional<apache::thrift::ExceptionVariant> variant,
                               const std::string& data) {
  apache::thrift::ExceptionDescription description;
  description.what_utf8 = "server said no";
  description.metadata = std::move(variant);
  apache::thrift::PayloadDescriptor descriptor;
  descriptor.set<apache::thrift::PayloadDescriptor::exceptionMetadata>(std::move(description));
  apache::thrift::StreamChunkMetadata metadata;
  metadata.payloadMetadata = std::move(descriptor);
  return StreamPayload(IOBuf::copyBuffer(data), std::move(metadata));
}

TEST(VeskarServiceRepliesTest, StreamErrorsBecomeApplicationExceptions) {
  using apache::thrift::detail::EncodedError;
  using apache::thrift::detail::EncodedStreamError;
  using apache::thrift::detail::EncodedStreamRpcError;
  struct Case {
    const char* name;
    corval::exception_wrapper in;
    TApplicationException::TApplicationExceptionType type;
    std::string message;
  };
  apache::thrift::ExceptionVariant declared;
  declared.set<apache::thrift::ExceptionVariant::declaredException>();
  apache::thrift::ExceptionVariant unknown;
  unknown.set<apache::thrift::ExceptionVariant::appUnknownException>();
  const std::string elementRecord("\x0c\x00\x00\x00", 4);  // {0: VideoPacket {}}
  const Case cases[] = {
      {"rpc error, chunk timeout",
       corval::make_exception_wrapper<EncodedStreamRpcError>(
           compactStreamError(apache::thrift::StreamFailureCode::CHUNK_TIMEOUT)),
       TApplicationException::TIMEOUT, "late"},
      {"rpc error, no code",
       corval::make_exception_wrapper<EncodedStreamRpcError>(compactStreamError(std::nullopt)),
       TApplicationException::UNKNOWN, "late"},
      {"payload error without variant",
       corval::make_exception_wrapper<EncodedStreamError>(exceptionPayload(std::nullopt, "")),
       TApplicationException::UNKNOWN, "Missing payload exception metadata"},
      {"payload error, unknown exception",
       corval::make_exception_wrapper<EncodedStreamError>(exceptionPayload(unknown, "")),
       TApplicationException::UNKNOWN, "server said no"},
      {"payload error, declared",
       corval::make_exception_wrapper<EncodedStreamError>(
           exceptionPayload(declared, std::string(1, '\0'))),
       TApplicationException::UNKNOWN, "Failed to parse declared exception"},
      // The peer set the element field in an error record: not fatal.
      {"payload error, declared with element",
       corval::make_exception_wrapper<EncodedStreamError>(
           exceptionPayload(declared, elementRecord)),
       TApplicationException::PROTOCOL_ERROR, "Stream error record carries an element"},
      {"legacy error with element",
       corval::make_exception_wrapper<EncodedError>(IOBuf::copyBuffer(elementRecord)),
       TApplicationException::PROTOCOL_ERROR, "Stream error record carries an element"},
      {"legacy error",
       corval::make_exception_wrapper<EncodedError>(
           IOBuf::copyBuffer(std::string("\x18\x02no\x15\x16\x00", 7))),
       TApplicationException::LOADSHEDDING, "no"},
  };
  for (const Case& c : cases) {
    auto decoded = decodeVideoElementCompact(corval::Try<StreamPayload>(c.in));
    ASSERT_TRUE(decoded.hasException()) << c.name;
    const auto* error = appError(decoded.exception());
    ASSERT_TRUE(error) << c.name << ": " << decoded.exception().what();
    EXPECT_EQ(error->getType(), c.type) << c.name;
    EXPECT_EQ(error->getMessage(), c.message) << c.name;
  }
  auto other =
      decodeStreamExceptionCompact(corval::make_exception_wrapper<std::runtime_error>("x"));
  EXPECT_TRUE(other.is_compatible_with<std::runtime_error>());
}

}  // namespace
}  // namespace VeskarThrift
