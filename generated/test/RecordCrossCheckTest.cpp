// The metadata records against the independent JavaScript codec of the
// simulated headset: for each record both sides write the same bytes, each
// side reads what the other wrote.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "generated/test/RecordTestUtil.h"
#include "thrift/lib/cpp2/protocol/test/JavaScriptCodec.h"

namespace apache::thrift {
namespace {

using test::Bytes;

using test::javascript::codecAvailable;
using test::javascript::fromHex;
using test::javascript::runCodec;
using test::javascript::toHex;

struct CrossCase {
  const char* record;
  // The record as the codec prints it (fields in id order).
  std::string json;
  // Our bytes, and whether reading the codec's bytes gives our record back.
  std::function<Bytes()> write;
  std::function<bool(const Bytes&)> readsBack;
};

template <class Record>
CrossCase crossCase(const char* name, std::string json, Record record) {
  return {name, std::move(json), [record] { return test::writeBytes(record); },
          [record](const Bytes& bytes) {
            Record back;
            return test::readBytes(bytes, back) == bytes.size() && back == record;
          }};
}

std::vector<CrossCase> crossCases() {
  RequestMetadata request;
  request.protocol = WireProtocol::COMPACT;
  request.name = BorrowedOrOwnedString::borrowed("subscribeToVideo");
  request.kind = CallKind::SINGLE_REQUEST_STREAMING_RESPONSE;
  request.clientTimeoutMs = 60000;
  request.priority = CallPriority::HIGH;
  request.otherMetadata = StringMap{{"b", "2"}, {"a", "1"}};
  request.crc32c = -123;
  request.compression = CompressionKind::ZLIB;
  request.compressionConfig.emplace().codecConfig.emplace().set<CodecSettings::zlibConfig>();
  request.compressionConfig->compressionSizeLimit = 4096;
  request.interactionCreate = InteractionOpen{42, BorrowedOrOwnedString("Tile")};
  request.frameworkMetadata = BinaryChain(corval::IOBuf::copyBuffer("fw", 2));

  ResponseMetadata response;
  response.otherMetadata = StringMap{{"k", "v"}};
  response.load = -9000000000LL;
  response.payloadMetadata.emplace().set<PayloadDescriptor::responseMetadata>();
  response.proxiedPayloadMetadata.emplace();
  response.streamId = 1;
  response.queueMetadata = QueueTimes{3, std::nullopt};

  ResponseMetadata exception;
  auto& description =
      exception.payloadMetadata.emplace().set<PayloadDescriptor::exceptionMetadata>();
  description.name_utf8 = "Oops";
  description.what_utf8 = "bad";
  description.metadata.emplace()
      .set<ExceptionVariant::appUnknownException>()
      .errorClassification.emplace()
      .safety = ErrorSafety::SAFE;

  ConnectionSetupMetadata setup;
  setup.minVersion = 6;
  setup.maxVersion = 8;
  setup.clientMetadata.emplace().agent = "RocketClientChannel";

  ServerPushMessage push;
  push.set<ServerPushMessage::setupResponse>() = SetupReply{8, false};

  ClientPushMessage headersPush;
  auto& update = headersPush.set<ClientPushMessage::streamHeadersPush>();
  update.streamId = 7;
  update.headersPayloadContent.emplace().otherMetadata = StringMap{{"h", "x"}};

  ResponseError error;
  error.what_utf8 = "unknown method";
  error.category = ResponseFailureCategory::INVALID_REQUEST;
  error.code = ResponseFailureCode::UNKNOWN_METHOD;

  StreamChunkMetadata chunk;
  chunk.compression = CompressionKind::ZSTD;
  chunk.payloadMetadata.emplace().set<PayloadDescriptor::responseMetadata>();

  return {
      crossCase(
          "RequestMetadata",
          R"({"protocol":2,"name":"subscribeToVideo","kind":4,"clientTimeoutMs":60000,)"
          R"("priority":1,"otherMetadata":{"a":"1","b":"2"},"crc32c":-123,"compression":1,)"
          R"("compressionConfig":{"codecConfig":{"zlibConfig":{}},"compressionSizeLimit":"4096"},)"
          R"("interactionCreate":{"interactionId":"42","interactionName":"Tile"},)"
          R"("frameworkMetadata":"fw"})",
          std::move(request)),
      crossCase("ResponseMetadata",
                R"({"otherMetadata":{"k":"v"},"load":"-9000000000",)"
                R"("payloadMetadata":{"responseMetadata":{}},"proxiedPayloadMetadata":{},)"
                R"("streamId":1,"queueMetadata":{"queueingTimeMs":3}})",
                response),
      crossCase("ResponseMetadata",
                R"({"payloadMetadata":{"exceptionMetadata":{"name_utf8":"Oops","what_utf8":"bad",)"
                R"("metadata":{"appUnknownException":{"errorClassification":{"safety":1}}}}}})",
                exception),
      crossCase(
          "ConnectionSetupMetadata",
          R"({"minVersion":6,"maxVersion":8,"clientMetadata":{"agent":"RocketClientChannel"}})",
          setup),
      crossCase("ServerPushMessage", R"({"setupResponse":{"version":8,"zstdSupported":false}})",
                push),
      crossCase(
          "ClientPushMessage",
          R"({"streamHeadersPush":{"streamId":7,"headersPayloadContent":{"otherMetadata":{"h":"x"}}}})",
          headersPush),
      crossCase("ResponseError", R"({"what_utf8":"unknown method","category":1,"code":10})", error),
      crossCase("StreamChunkMetadata",
                R"({"compression":2,"payloadMetadata":{"responseMetadata":{}}})", chunk),
      crossCase("InteractionClose", R"({"interactionId":"0"})", InteractionClose{}),
      crossCase("RequestMetadata", R"({})", RequestMetadata{}),
  };
}

TEST(RecordCrossCheckTest, SameBytesBothWays) {
  if (!codecAvailable()) {
    GTEST_SKIP() << "node or the codec is missing";
  }
  for (const auto& c : crossCases()) {
    SCOPED_TRACE(std::string(c.record) + " " + c.json);
    Bytes ours = c.write();
    std::string theirs = runCodec(std::string("encode --record ") + c.record, c.json);
    EXPECT_EQ(toHex(ours), theirs);
    EXPECT_TRUE(c.readsBack(fromHex(theirs)));
    EXPECT_EQ(c.json, runCodec(std::string("decode --record ") + c.record, toHex(ours)));
  }
}

}  // namespace
}  // namespace apache::thrift
