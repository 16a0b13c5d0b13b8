/*
 * Checks how buildRequestRpcMetadata() turns call options, a default time-out and a THeader into
 * the request's metadata record. Each test fills the options or the header, builds once and
 * compares optional fields, where an unset field means that nothing is sent. Most tests are tables
 * with one row per combination. The header is also an output, since building empties its write
 * headers, so every row makes a new one.
 */
#include "thrift/lib/cpp2/async/RequestMetadataBuilder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "thrift/lib/cpp2/async/HeaderChannel.h"

namespace apache::thrift {
namespace {

// Fixes kind, protocol and method name for the tests that vary only options or header. The default
// of 60000 ms means that clientTimeoutMs is set unless a test passes another value.
RequestMetadata build(const RpcOptions& options, transport::THeader& header,
                      std::int64_t defaultTimeoutMs = 60000) {
  return buildRequestRpcMetadata(options, CallKind::SINGLE_REQUEST_SINGLE_RESPONSE,
                                 WireProtocol::COMPACT, BorrowedOrOwnedString("heartbeat"),
                                 defaultTimeoutMs, header);
}

TEST(RequestMetadataBuilderTest, NameKindAndProtocolAlwaysSet) {
  transport::THeader header;
  RequestMetadata metadata = buildRequestRpcMetadata(
      RpcOptions(), CallKind::SINGLE_REQUEST_STREAMING_RESPONSE, WireProtocol::BINARY,
      BorrowedOrOwnedString::borrowed("subscribeToVideo"), 0, header);
  EXPECT_EQ(WireProtocol::BINARY, metadata.protocol);
  EXPECT_EQ(CallKind::SINGLE_REQUEST_STREAMING_RESPONSE, metadata.kind);
  ASSERT_TRUE(metadata.name);
  EXPECT_EQ("subscribeToVideo", metadata.name->view());
  EXPECT_TRUE(metadata.name->isBorrowed());
  // Nothing else is set by a default call without default time-out.
  RequestMetadata expected;
  expected.protocol = metadata.protocol;
  expected.kind = metadata.kind;
  expected.name = metadata.name;
  EXPECT_EQ(expected, metadata);
}

TEST(RequestMetadataBuilderTest, TimeoutsAndPriority) {
  struct Case {
    std::int64_t optionTimeout;
    std::int64_t defaultTimeout;
    std::int64_t queueTimeout;
    std::uint8_t priority;
    // Empty means the field is absent from the record, which differs from sending a zero.
    std::optional<std::int32_t> clientTimeoutMs;
    std::optional<std::int32_t> queueTimeoutMs;
    std::optional<CallPriority> sentPriority;
  };
  // A time-out in the options beats the default: 250 with a default of 60000 sends 250. A zero
  // option falls back to the default, and a default of 0 or -1 sends none. Priorities 0 and 4 are
  // sent, while 5 and 6 leave the field unset.
  const Case cases[] = {
      {0, 60000, 0, 5, 60000, std::nullopt, std::nullopt},
      {250, 60000, 0, 5, 250, std::nullopt, std::nullopt},
      {0, 0, 0, 5, std::nullopt, std::nullopt, std::nullopt},
      {0, -1, 0, 5, std::nullopt, std::nullopt, std::nullopt},
      {0, 0, 30, 5, std::nullopt, 30, std::nullopt},
      {0, 0, 0, 4, std::nullopt, std::nullopt, CallPriority::BEST_EFFORT},
      {0, 0, 0, 0, std::nullopt, std::nullopt, CallPriority::HIGH_IMPORTANT},
      {0, 0, 0, 6, std::nullopt, std::nullopt, std::nullopt},
      // Beyond 32 bits the options store 2^32 - 1; the record is 32-bit.
      {std::int64_t{1} << 40, 0, 0, 5, 2147483647, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.optionTimeout << "/" << c.defaultTimeout << "/"
                                    << c.queueTimeout << "/" << int(c.priority));
    RpcOptions options;
    options.setTimeout(c.optionTimeout).setQueueTimeout(c.queueTimeout).setPriority(c.priority);
    transport::THeader header;
    RequestMetadata metadata = build(options, header, c.defaultTimeout);
    EXPECT_EQ(c.clientTimeoutMs, metadata.clientTimeoutMs);
    EXPECT_EQ(c.queueTimeoutMs, metadata.queueTimeoutMs);
    EXPECT_EQ(c.sentPriority, metadata.priority);
  }
}

TEST(RequestMetadataBuilderTest, HeadersLoadAndHeaderValues) {
  struct Case {
    const char* name;
    StringMap writeHeaders;
    std::optional<StringMap> extraHeaders;
    std::optional<StringMap> otherMetadata;
    std::optional<std::string> loadMetric;
  };
  // The "load" header is lifted into loadMetric and does not stay in otherMetadata, which is
  // absent if nothing else remains. The value is passed on as text, so "cpu" works as well as
  // "17". If both maps hold a key, as "k" does, the extra header wins.
  const Case cases[] = {
      {"none", {}, std::nullopt, std::nullopt, std::nullopt},
      {"only load", {{"load", "17"}}, std::nullopt, std::nullopt, "17"},
      {"load and more", {{"load", "cpu"}, {"k", "v"}}, std::nullopt, StringMap{{"k", "v"}}, "cpu"},
      {"extra wins",
       {{"k", "mine"}},
       StringMap{{"k", "extra"}, {"x", "1"}},
       StringMap{{"k", "extra"}, {"x", "1"}},
       std::nullopt},
      {"load from extra", {}, StringMap{{"load", "3"}}, std::nullopt, "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    transport::THeader header;
    if (!c.writeHeaders.empty()) {
      header.setWriteHeaders(StringMap(c.writeHeaders));
    }
    if (c.extraHeaders) {
      // Passed by pointer, so the map must outlive the build; it belongs to the case table, which
      // does.
      header.setExtraWriteHeaders(&*c.extraHeaders);
    }
    RequestMetadata metadata = build(RpcOptions(), header);
    EXPECT_EQ(c.otherMetadata, metadata.otherMetadata);
    EXPECT_EQ(c.loadMetric, metadata.loadMetric);
    // The builder took the write headers out of the header.
    EXPECT_TRUE(header.writeHeadersEmpty());
  }
}

TEST(RequestMetadataBuilderTest, ChecksumClientIdTraceMetaAndCompressionFromTheHeader) {
  transport::THeader header;
  header.setCrc32c(0xDEADBEEF);
  header.setClientId(std::string("client-1"));
  header.setServiceTraceMeta(std::string("trace"));
  CompressionSettings settings;
  settings.codecConfig.emplace().set<CodecSettings::zlibConfig>();
  settings.compressionSizeLimit = 100;
  header.setDesiredCompressionConfig(settings);
  RequestMetadata metadata = build(RpcOptions(), header);
  // The record's field is signed, so the checksum keeps its bits but not its sign: 3735928559
  // becomes -559038737.
  EXPECT_EQ(static_cast<std::int32_t>(0xDEADBEEF), metadata.crc32c);
  EXPECT_EQ("client-1", metadata.clientId);
  EXPECT_EQ("trace", metadata.serviceTraceMeta);
  EXPECT_EQ(settings, metadata.compressionConfig);
  // The send path decides compression and interactions.
  EXPECT_FALSE(metadata.compression);
  EXPECT_FALSE(metadata.interactionId);
  EXPECT_FALSE(metadata.interactionCreate);
  EXPECT_FALSE(metadata.frameworkMetadata);
}

TEST(RequestMetadataBuilderTest, TransformsBecomeCompressionSettings) {
  struct Case {
    std::uint16_t transform;
    // Whether the header already has a zstd setting of its own before the transform is added.
    bool ownSetting;
    std::int32_t expectedCodec;  // CodecSettings tag; 0: none chosen
  };
  // The third row shows precedence: transform 1 alone gives zlib, but a setting made beforehand
  // stays zstd. Transform 4 chooses no codec, though the settings themselves are still sent.
  const Case cases[] = {
      {1, false, CodecSettings::zlibConfig},
      {5, false, CodecSettings::zstdConfig},
      {1, true, CodecSettings::zstdConfig},
      {4, false, CodecSettings::EMPTY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.transform << (c.ownSetting ? " own" : ""));
    transport::THeader header;
    if (c.ownSetting) {
      CompressionSettings own;
      own.codecConfig.emplace().set<CodecSettings::zstdConfig>();
      header.setDesiredCompressionConfig(own);
    }
    header.setWriteTransforms({c.transform});
    // Runs after the transforms are set and before the build, so that the record is made from the
    // header as the channel leaves it.
    HeaderChannel().preprocessHeader(&header);
    RequestMetadata metadata = build(RpcOptions(), header);
    ASSERT_TRUE(metadata.compressionConfig);
    // The codec is optional inside the settings, so its absence is mapped to 0 before the
    // comparison.
    EXPECT_EQ(c.expectedCodec, metadata.compressionConfig->codecConfig
                                   ? metadata.compressionConfig->codecConfig->getType()
                                   : 0);
  }
}

}  // namespace
}  // namespace apache::thrift
