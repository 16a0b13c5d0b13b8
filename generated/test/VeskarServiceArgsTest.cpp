// The argument bytes of every VeskarService method in both protocols.
#include "generated/VeskarServiceArgs.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "corval/io/IOBufQueue.h"
#include "thrift/lib/cpp2/protocol/BinaryProtocol.h"
#include "thrift/lib/cpp2/protocol/CompactProtocol.h"

namespace VeskarThrift {
namespace {

using apache::thrift::BinaryProtocolWriter;
using apache::thrift::CompactProtocolWriter;

template <class Writer>
std::string written(const std::function<std::uint32_t(Writer&)>& write) {
  corval::IOBufQueue queue;
  Writer writer;
  writer.setOutput(&queue);
  const std::uint32_t count = write(writer);
  std::string bytes = queue.empty() ? std::string() : queue.move()->toString();
  EXPECT_EQ(count, bytes.size());
  return bytes;
}

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) {
    out.push_back(static_cast<char>(v));
  }
  return out;
}

struct ArgsCase {
  const char* name;
  std::function<std::uint32_t(BinaryProtocolWriter&)> binary;
  std::function<std::uint32_t(CompactProtocolWriter&)> compact;
  std::string binaryBytes;
  std::string compactBytes;
};

TEST(VeskarServiceArgsTest, ArgumentBytesOfEachMethod) {
  const std::string config128(128, 'c');
  const std::vector<ArgsCase> cases = {
      {"heartbeat", [](auto& w) { return writeHeartbeatArgs(w); },
       [](auto& w) { return writeHeartbeatArgs(w); }, bytes({0x00}), bytes({0x00})},
      {"subscribeToTrace empty", [](auto& w) { return writeSubscribeToTraceArgs(w, ""); },
       [](auto& w) { return writeSubscribeToTraceArgs(w, ""); },
       bytes({0x0B, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}), bytes({0x18, 0x00, 0x00})},
      {"subscribeToTrace \"ab\"", [](auto& w) { return writeSubscribeToTraceArgs(w, "ab"); },
       [](auto& w) { return writeSubscribeToTraceArgs(w, "ab"); },
       bytes({0x0B, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 'a', 'b', 0x00}),
       bytes({0x18, 0x02, 'a', 'b', 0x00})},
      {"subscribeToTrace 128 bytes",
       [&](auto& w) { return writeSubscribeToTraceArgs(w, config128); },
       [&](auto& w) { return writeSubscribeToTraceArgs(w, config128); },
       bytes({0x0B, 0x00, 0x01, 0x00, 0x00, 0x00, 0x80}) + config128 + bytes({0x00}),
       bytes({0x18, 0x80, 0x01}) + config128 + bytes({0x00})},
      {"subscribeToVideo 1280x720 4000000",
       [](auto& w) { return writeSubscribeToVideoArgs(w, 1280, 720, 4000000); },
       [](auto& w) { return writeSubscribeToVideoArgs(w, 1280, 720, 4000000); },
       bytes({0x06, 0x00, 0x01, 0x05, 0x00, 0x06, 0x00, 0x02, 0x02, 0xD0, 0x08, 0x00, 0x03, 0x00,
              0x3D, 0x09, 0x00, 0x00}),
       bytes({0x14, 0x80, 0x14, 0x14, 0xA0, 0x0B, 0x15, 0x80, 0xA4, 0xE8, 0x03, 0x00})},
      {"subscribeToVideo -1 -2 -3",
       [](auto& w) { return writeSubscribeToVideoArgs(w, -1, -2, -3); },
       [](auto& w) { return writeSubscribeToVideoArgs(w, -1, -2, -3); },
       bytes({0x06, 0x00, 0x01, 0xFF, 0xFF, 0x06, 0x00, 0x02, 0xFF, 0xFE, 0x08, 0x00, 0x03, 0xFF,
              0xFF, 0xFF, 0xFD, 0x00}),
       bytes({0x14, 0x01, 0x14, 0x03, 0x15, 0x05, 0x00})},
  };
  for (const ArgsCase& c : cases) {
    EXPECT_EQ(written<BinaryProtocolWriter>(c.binary), c.binaryBytes) << c.name;
    EXPECT_EQ(written<CompactProtocolWriter>(c.compact), c.compactBytes) << c.name;
  }
}

TEST(VeskarServiceArgsTest, SizeHints) {
  EXPECT_EQ(subscribeToTraceArgsSize(BinaryProtocolWriter(), "abc"), 11u);
  EXPECT_EQ(subscribeToTraceArgsSize(CompactProtocolWriter(), "abc"), 13u);
  EXPECT_EQ(kSubscribeToVideoArgsSizeBinary, 18u);
  EXPECT_EQ(kSubscribeToVideoArgsSizeCompact, 24u);
}

}  // namespace
}  // namespace VeskarThrift
