#include "thrift/lib/cpp2/async/HeaderChannel.h"

#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace apache::thrift {
namespace {

using Headers = std::map<std::string, std::string>;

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
  options.setPriority(3).setTimeout(100).setQueueTimeout(100).setTimeoutsClientOnly(true);
  EXPECT_EQ(headersAfter(options), (Headers{{"thrift_priority", "3"}}));
}

TEST(HeaderChannel, ReplacesEarlierValues) {
  transport::THeader header;
  header.setHeader("client_timeout", "1");
  RpcOptions options;
  options.setTimeout(250);
  HeaderChannel().applyOptionsToHeader(header, options);
  EXPECT_EQ(header.peekWriteHeaders().at("client_timeout"), "250");
}

class HeaderlessChannel : public HeaderChannel {
 public:
  bool supportsHeaders() const noexcept override { return false; }
};

TEST(HeaderChannel, ChannelWithoutHeadersIsLeftAlone) {
  RpcOptions options;
  options.setPriority(1).setTimeout(100);
  EXPECT_TRUE(headersAfter(options, HeaderlessChannel()).empty());
}

}  // namespace
}  // namespace apache::thrift
