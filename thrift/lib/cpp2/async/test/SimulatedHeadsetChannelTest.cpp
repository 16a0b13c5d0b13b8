// The channel against the independent JavaScript companion service over
// loopback: what the service received in SETUP, a heartbeat, and the first
// response of a stream, sent bare and handed over as a legacy message.
#include <event2/event.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "corval/SocketAddress.h"
#include "corval/dynamic.h"
#include "corval/io/async/AsyncSocket.h"
#include "corval/io/async/EventBase.h"
#include "corval/json/JsonReader.h"
#include "thrift/lib/cpp2/async/RocketClientChannel.h"
#include "thrift/lib/cpp2/async/RocketResponseDecoding.h"
#include "thrift/lib/cpp2/async/test/RocketClientChannelTestUtil.h"
#include "thrift/lib/cpp2/transport/rocket/client/test/CompanionService.h"

namespace apache::thrift {
namespace {

using rocket::test::CompanionService;

// Reads one JSON value from each line and skips blank ones. A file that cannot be opened gives an
// empty list, so the caller sees a missing event rather than an error here.
std::vector<corval::dynamic> readLog(const std::string& path) {
  std::vector<corval::dynamic> events;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) {
      events.push_back(corval::parseJson(line));
    }
  }
  return events;
}

// Returns the first match in log order, or null. The pointer refers into events, so the vector
// must outlive it and stay unchanged.
const corval::dynamic* findEvent(const std::vector<corval::dynamic>& events,
                                 const std::function<bool(const corval::dynamic&)>& match) {
  for (const corval::dynamic& event : events) {
    if (match(event)) {
      return &event;
    }
  }
  return nullptr;
}

std::string hexOf(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // The loop variable is unsigned so that bytes from 0x80 up still give indexes 0 to 15: 0xF0
  // gives 15 and 0, written as "f0".
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Takes the first response and cancels the stream.
struct FirstResponseOnly : StreamClientCallback {
  // Set on success and on failure alike, so a loop waiting for it ends either way; first tells the
  // two apart.
  bool done = false;
  std::optional<FirstResponseData> first;
  std::string errorText;

  // Moves the response into first before cancelling, so the test can still read it once the stream
  // is gone.
  bool firstResponseArrived(FirstResponseData&& response, corval::EventBase*,
                            StreamServerCallback* serverCallback) override {
    first.emplace(std::move(response));
    done = true;
    serverCallback->cancel();
    return false;
  }
  void firstResponseFailed(corval::exception_wrapper ew) override {
    errorText = ew.what().toStdString();
    done = true;
  }
  bool elementArrived(StreamPayload&&) override { return true; }
  void streamFailed(corval::exception_wrapper) override {}
  void streamCompleted() override {}
  bool headersArrived(HeadersPayload&&) override { return true; }
  void setServerCallback(StreamServerCallback&) override {}
};

class SimulatedHeadsetChannelTest : public test::ChannelFixture {
 protected:
  // The service must already be running, because its port is read here.
  void connectTo(const CompanionService& service) {
    channel_ = RocketClientChannel::newChannel(corval::AsyncTransport::UniquePtr(
        new corval::AsyncSocket(&evb_, corval::SocketAddress("127.0.0.1", service.port()))));
  }

  // The process id keeps parallel test runs from sharing a log. The tests in one process do share
  // the path, so each removes the file before and after use.
  std::string logPath_ =
      testing::TempDir() + "channel-companion-" + std::to_string(::getpid()) + ".jsonl";
};

TEST_F(SimulatedHeadsetChannelTest, SetupHeartbeatAndStreamFirstResponse) {
  std::remove(logPath_.c_str());
  {
    // The inner scope ends the service before its log is read, so the log is complete by then.
    CompanionService service(logPath_);
    connectTo(service);
    auto heartbeat = call();
    loopUntil([&] { return heartbeat->done; });
    ASSERT_TRUE(heartbeat->reply) << heartbeat->errorText();
    EXPECT_EQ(2, heartbeat->reply->messageType());
    // The caller gets the one-byte empty struct with a legacy envelope in front, though the
    // service sent the byte alone, as the dataHex check at the end shows.
    EXPECT_EQ(test::legacyMessage(2, 2, "heartbeat", std::string(1, '\0')),
              test::chainString(heartbeat->reply->serializedResponse()));

    FirstResponseOnly stream;
    const std::string args("\x18\x00\x00", 3);  // traceConfig = ""
    // The callback is a local passed by pointer, so the loop below must run until it has fired.
    channel_->sendRequestStream(RpcOptions(), BorrowedOrOwnedString::borrowed("subscribeToTrace"),
                                corval::IOBuf::copyBuffer(args.data(), args.size()),
                                std::make_shared<transport::THeader>(), &stream);
    loopUntil([&] { return stream.done; });
    ASSERT_TRUE(stream.first) << stream.errorText;
    EXPECT_EQ(test::legacyMessage(2, 2, "subscribeToTrace", std::string(1, '\0')),
              test::chainString(stream.first->payload.get()));
    EXPECT_TRUE(channel_->good());
    // Let the cancel reach the service before it stops.
    auto after = call();
    loopUntil([&] { return after->done; });
    channel_.reset();
  }
  const std::vector<corval::dynamic> events = readLog(logPath_);
  std::remove(logPath_.c_str());

  // Keys are tested with count before at, so log entries without them are passed over instead of
  // failing the lookup.
  const corval::dynamic* setupFrame = findEvent(events, [](const corval::dynamic& e) {
    return e.count("event") && e.at("event").getString() == "frame" && e.count("dir") &&
           e.at("dir").getString() == "in" && e.at("frame").at("type").getString() == "SETUP";
  });
  ASSERT_NE(nullptr, setupFrame);
  // Four key bytes come before the Compact struct. In it 0x0C and 0x10 are the zigzag forms of
  // versions 6 and 8, 0x13 is the length 19 of the agent name, and the last two zero bytes close
  // the inner and the outer struct. Explicit lengths keep those zeros.
  const std::string expectedMetadata = std::string("\xF0\x9F\x9A\x80", 4) +
                                       std::string("\x35\x0C\x15\x10\x5C\x18\x13", 7) +
                                       "RocketClientChannel" + std::string("\x00\x00", 2);
  EXPECT_EQ(hexOf(expectedMetadata), setupFrame->at("frame").at("metadataHex").getString());

  // This is the service's own decoding of SETUP, so it confirms the meaning of the bytes compared
  // above.
  const corval::dynamic* setup = findEvent(events, [](const corval::dynamic& e) {
    return e.count("event") && e.at("event") == "setup";
  });
  ASSERT_NE(nullptr, setup);
  EXPECT_EQ("0xf09f9a80", setup->at("protocolKey").getString());
  EXPECT_EQ(6, setup->at("setup").at("minVersion").asInt());
  EXPECT_EQ(8, setup->at("setup").at("maxVersion").asInt());
  EXPECT_EQ("RocketClientChannel", setup->at("setup").at("clientMetadata").at("agent").getString());
  // No host-metadata provider is installed: the host name stays at home.
  EXPECT_FALSE(setup->at("checks").at("hostnameSent").asBool());

  // Shows that the cancel sent from firstResponseArrived got through before the shutdown.
  EXPECT_NE(nullptr, findEvent(events, [](const corval::dynamic& e) {
              return e.count("event") && e.at("event") == "streamCancelled";
            }));
  // Both replies left the service as the bare empty struct.
  for (const char* note : {"heartbeat reply", "subscribeToTrace first response"}) {
    const corval::dynamic* sent = findEvent(events, [note](const corval::dynamic& e) {
      return e.count("event") && e.at("event") == "frame" && e.count("note") &&
             e.at("note").getString() == note;
    });
    ASSERT_NE(nullptr, sent) << note;
    EXPECT_EQ("00", sent->at("frame").at("dataHex").getString()) << note;
  }
}

TEST_F(SimulatedHeadsetChannelTest, HeartbeatReplyCompressedAsZstandardIsDecoded) {
  std::remove(logPath_.c_str());
  {
    // The option makes the service compress its reply; the caller must see the same legacy message
    // as without it.
    CompanionService service(logPath_, {"--faults", R"({"replyCompression":"zstd"})"});
    connectTo(service);
    auto heartbeat = call();
    loopUntil([&] { return heartbeat->done; });
    ASSERT_TRUE(heartbeat->reply) << heartbeat->errorText();
    EXPECT_EQ(test::legacyMessage(2, 2, "heartbeat", std::string(1, '\0')),
              test::chainString(heartbeat->reply->serializedResponse()));
    channel_.reset();
  }
  const std::vector<corval::dynamic> events = readLog(logPath_);
  std::remove(logPath_.c_str());
  // Looks at the frame as sent, since the decoded reply alone would not prove that it had been
  // compressed.
  const corval::dynamic* sent = findEvent(events, [](const corval::dynamic& e) {
    return e.count("event") && e.at("event") == "frame" && e.count("note") &&
           e.at("note").getString() == "heartbeat reply";
  });
  ASSERT_NE(nullptr, sent);
  // Magic, single segment of 1 byte, one last RLE block of one 00 byte.
  EXPECT_EQ("28b52ffd20010b000000", sent->at("frame").at("dataHex").getString());
}

}  // namespace
}  // namespace apache::thrift
