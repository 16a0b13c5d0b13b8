/*
 * Checks how a channel fills a THeader before a request goes out. applyOptionsToHeader turns the
 * call's options, the client id and the trace data into string headers; preprocessHeader adds the
 * channel's persistent headers and settles the compression setting. Most tests compare the whole
 * header map, so an unexpected extra entry fails as well as a missing one.
 */
#include "thrift/lib/cpp2/async/HeaderChannel.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "thrift/lib/cpp2/async/test/ChannelTestUtil.h"

namespace apache::thrift {
namespace {

using Headers = std::map<std::string, std::string>;

// Client id and trace data are set on each call, so a test also sees when the channel holds them
// back. The headers are copied out because the THeader is local; a default channel lives until the
// end of the calling expression.
Headers headersAfter(const RpcOptions& options, const HeaderChannel& channel = HeaderChannel()) {
  transport::THeader header;
  header.setClientId(std::string("client-7"));
  header.setServiceTraceMeta(std::string("trace-meta"));
  channel.applyOptionsToHeader(header, options);
  const auto& written = header.peekWriteHeaders();
  return Headers(written.begin(), written.end());
}

TEST(HeaderChannel, CopiesEveryOptionThatIsSet) {
  RpcOptions options;
  // Priority 0 is a real value and must be written, whereas a time-out of 0 counts as unset.
  options.setPriority(0).setTimeout(1500).setQueueTimeout(20);
  EXPECT_EQ(headersAfter(options), (Headers{{"client_id", "client-7"},
                                            {"client_timeout", "1500"},
                                            {"queue_timeout", "20"},
                                            {"service_trace_meta", "trace-meta"},
                                            {"thrift_priority", "0"}}));
}

TEST(HeaderChannel, UnsetPriorityAndNonPositiveTimeoutsWriteNothing) {
  RpcOptions options;  // priority 5, time-outs 0
  options.setTimeout(0).setQueueTimeout(-3);
  EXPECT_EQ(headersAfter(options),
            (Headers{{"client_id", "client-7"}, {"service_trace_meta", "trace-meta"}}));
}

TEST(HeaderChannel, ClientOnlyTimeoutsLeaveOnlyThePriority) {
  RpcOptions options;
  // The flag holds back more than the time-outs: client id and trace data are missing from the
  // result too.
  options.setPriority(3).setTimeout(100).setQueueTimeout(100).setTimeoutsClientOnly(true);
  EXPECT_EQ(headersAfter(options), (Headers{{"thrift_priority", "3"}}));
}

TEST(HeaderChannel, ReplacesEarlierValues) {
  transport::THeader header;
  // An option overwrites a header that is already there, the opposite of persistent headers, which
  // give way to it.
  header.setHeader("client_timeout", "1");
  RpcOptions options;
  options.setTimeout(250);
  HeaderChannel().applyOptionsToHeader(header, options);
  EXPECT_EQ(header.peekWriteHeaders().at("client_timeout"), "250");
}

class HeaderlessChannel : public HeaderChannel {
 public:
  // With this answer applyOptionsToHeader writes nothing at all, not even the client id.
  bool supportsHeaders() const noexcept override { return false; }
};

TEST(HeaderChannel, ChannelWithoutHeadersIsLeftAlone) {
  RpcOptions options;
  options.setPriority(1).setTimeout(100);
  EXPECT_TRUE(headersAfter(options, HeaderlessChannel()).empty());
}

// ---- Request header preparation ----

CompressionSettings codecSettings(CodecSettings::Type type,
                                  std::optional<std::int64_t> limit = {}) {
  // A type other than zlib or zstd would give a codec that is present but holds no alternative;
  // that differs from settings whose codecConfig was never assigned.
  CompressionSettings settings;
  CodecSettings codec;
  if (type == CodecSettings::zlibConfig) {
    codec.set<CodecSettings::zlibConfig>();
  } else if (type == CodecSettings::zstdConfig) {
    codec.set<CodecSettings::zstdConfig>();
  }
  settings.codecConfig = codec;
  settings.compressionSizeLimit = limit;
  return settings;
}

TEST(HeaderChannel, PersistentHeadersFillOnlyMissingKeys) {
  HeaderChannel channel;
  channel.setPersistentHeader("a", "channel");
  channel.setPersistentHeader("b", "channel");
  transport::THeader header;
  // "a" is already set by the request and keeps its value; only "b" is filled in from the channel.
  header.setHeader("a", "request");
  channel.preprocessHeader(&header);
  EXPECT_EQ((Headers{{"a", "request"}, {"b", "channel"}}), header.peekWriteHeaders());
  EXPECT_FALSE(header.getDesiredCompressionConfig());
}

TEST(HeaderChannel, CompressionFromChannelTransformOrHeader) {
  struct Case {
    const char* name;
    std::optional<CompressionSettings> channelSetting;
    std::optional<CompressionSettings> headerSetting;
    std::vector<std::uint16_t> transforms;
    std::optional<CompressionSettings> expected;
    bool logsUnsupported;
  };
  const CompressionSettings zlib = codecSettings(CodecSettings::zlibConfig);
  const CompressionSettings zstd = codecSettings(CodecSettings::zstdConfig);
  // The limit of 100 makes this unequal to plain zstd, so a result can be traced to the header's
  // own setting.
  const CompressionSettings ownZstd = codecSettings(CodecSettings::zstdConfig, 100);
  // The result for an unsupported transform: settings that exist but name no codec, which is not
  // the same as nullopt.
  const CompressionSettings noCodec;
  // The order of preference is the header's own setting, then the channel's, then the last
  // transform. For {5, 1} the 5 would mean zstd, but the 1 comes last, so zlib is expected.
  const Case cases[] = {
      {"nothing", std::nullopt, std::nullopt, {}, std::nullopt, false},
      {"channel setting", zlib, std::nullopt, {}, zlib, false},
      {"header keeps its own", zlib, ownZstd, {}, ownZstd, false},
      {"transform 1", std::nullopt, std::nullopt, {1}, zlib, false},
      {"transform 5", std::nullopt, std::nullopt, {5}, zstd, false},
      {"last transform counts", std::nullopt, std::nullopt, {5, 1}, zlib, false},
      {"header setting beats a transform", std::nullopt, ownZstd, {1}, ownZstd, false},
      {"channel setting beats a transform", zstd, std::nullopt, {1}, zstd, false},
      {"unsupported transform", std::nullopt, std::nullopt, {3}, noCodec, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Created anew for each case, so a message logged by one cannot satisfy or break the next.
    test::LogCapture errors;
    HeaderChannel channel;
    if (c.channelSetting) {
      channel.setDesiredCompressionConfig(*c.channelSetting);
    }
    transport::THeader header;
    header.setDesiredCompressionConfig(c.headerSetting);
    header.setWriteTransforms(c.transforms);
    channel.preprocessHeader(&header);
    // The transforms are cleared in each case, even when another setting won or the transform was
    // not supported.
    EXPECT_TRUE(header.getWriteTransforms().empty());
    EXPECT_EQ(c.expected, header.getDesiredCompressionConfig());
    EXPECT_EQ(c.logsUnsupported ? std::vector<std::string>{"Unsupported transform: 3"}
                                : std::vector<std::string>{},
              errors.messages());
  }
}

}  // namespace
}  // namespace apache::thrift
