// A stream against the independent JavaScript companion service over
// loopback: many elements arrive in order and the service receives REQUEST_N
// grants only as the client's credits run out.
#include <event2/event.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "corval/SocketAddress.h"
#include "corval/io/IOBufQueue.h"
#include "corval/io/async/AsyncSocket.h"
#include "corval/io/async/EventBase.h"
#include "generated/rpcmetadata/CompactRecordCodec.h"
#include "generated/rpcmetadata/RpcMetadata.h"
#include "thrift/lib/cpp2/async/RocketResponseDecoding.h"
#include "thrift/lib/cpp2/protocol/CompactProtocol.h"
#include "thrift/lib/cpp2/transport/rocket/PayloadUtils.h"
#include "thrift/lib/cpp2/transport/rocket/client/EncodedErrors.h"
#include "thrift/lib/cpp2/transport/rocket/client/RocketClient.h"
#include "thrift/lib/cpp2/transport/rocket/client/RocketStreamServerCallback.h"
#include "thrift/lib/cpp2/transport/rocket/client/test/CompanionService.h"

namespace apache::thrift::rocket {
namespace {

using test::CompanionService;

constexpr int32_t kInitialCredits = 5;
// Must stay a multiple of kInitialCredits: with 42 elements the stream would grant 8 times, while
// the expected 42 / 5 - 1 is 7.
constexpr int kElements = 40;

// Offers a single version, 8, as both minimum and maximum. The whole payload is metadata: the four
// leading bytes followed by the packed setup record, with no data behind them.
std::unique_ptr<SetupFrame> setupFrame() {
  ConnectionSetupMetadata setup;
  setup.minVersion = 8;
  setup.maxVersion = 8;
  auto setupPayload = packPayload(setup, nullptr);
  auto chain = corval::IOBuf::copyBuffer(std::string("\xf0\x9f\x9a\x80", 4));
  // The size is taken before moveBuffer() gives the packed chain away.
  const std::size_t size = 4 + setupPayload.metadataSize();
  // Called on the head of a circular chain, prependChain() places the new buffers at its end, so
  // the record follows the four bytes.
  chain->prependChain(setupPayload.moveBuffer());
  return std::make_unique<SetupFrame>(Payload::makeFromMetadataAndData(std::move(chain), size));
}

// Builds the request that opens the stream, with the arguments already encoded by hand. In them
// 0x14 means "next field, i16", and 0x80 0x14 is the varint 2560, the zigzag form of 1280. The
// explicit length 12 keeps the closing zero byte, which a plain C string would lose.
Payload subscribeToVideo() {
  RequestMetadata metadata;
  metadata.protocol = WireProtocol::COMPACT;
  metadata.name = BorrowedOrOwnedString("subscribeToVideo");
  metadata.kind = CallKind::SINGLE_REQUEST_STREAMING_RESPONSE;
  // Compact {1: i16 width 1280, 2: i16 height 720, 3: i32 bitRate 4000000}.
  const std::string args("\x14\x80\x14\x14\xa0\x0b\x15\x80\xa4\xe8\x03\x00", 12);
  return packPayload(metadata, corval::IOBuf::copyBuffer(args));
}

// The time stamp of a video element: {0: VideoPacket {1: i64, 2: binary}}.
int64_t timestampOf(const corval::IOBuf& data) {
  const std::string bytes = data.toString();
  EXPECT_GE(bytes.size(), 4u);
  // 0x0c 0x00 is a struct field with id 0, written in the long form, and 0x16 is the i64 field 1
  // inside it. The EXPECTs do not stop the function, so the loop below carries its own bounds.
  EXPECT_EQ(bytes.substr(0, 3), std::string("\x0c\x00\x16", 3));
  uint64_t zigzag = 0;
  // Seven bits per byte, lowest group first, until a byte without the high bit. The shift limit
  // keeps a malformed varint from shifting by 64 or more.
  for (std::size_t i = 3, shift = 0; i < bytes.size() && shift < 64; ++i, shift += 7) {
    zigzag |= uint64_t(uint8_t(bytes[i]) & 0x7f) << shift;
    if ((uint8_t(bytes[i]) & 0x80) == 0) {
      break;
    }
  }
  // Undoes zigzag: 2560 gives 1280, and 1 gives 0 ^ -1 = -1.
  return static_cast<int64_t>(zigzag >> 1) ^ -static_cast<int64_t>(zigzag & 1);
}

// The number after `key` ("\"requestN\":") in a log line, if present.
std::optional<uint32_t> numberAfter(const std::string& line, const std::string& key) {
  const auto at = line.find(key);
  if (at == std::string::npos) {
    return std::nullopt;
  }
  // stoul stops at the first character that is not a digit, so text after the number does no harm;
  // it throws if no number follows the key.
  return static_cast<uint32_t>(std::stoul(line.substr(at + key.size())));
}

// Grants kInitialCredits more whenever the granted ones are used up.
class VideoStream : public StreamClientCallback {
 public:
  bool firstResponseArrived(FirstResponseData&&, corval::EventBase*,
                            StreamServerCallback* server) override {
    // elementArrived dereferences this pointer, so it has to be set before the first element
    // comes.
    server_ = server;
    return true;
  }
  void firstResponseFailed(corval::exception_wrapper ew) override {
    failure = ew.get_exception()->what();
  }
  bool elementArrived(StreamPayload&& payload) override {
    // An element without a payload is stored as -1: it still counts towards kElements but breaks
    // the rising order after a non-negative stamp.
    timestamps.push_back(payload.payload ? timestampOf(*payload.payload) : -1);
    // Tested before the credits, since element 40 also uses up the last of them; without the early
    // return an eighth grant would go out along with the cancel.
    if (static_cast<int>(timestamps.size()) == kElements) {
      server_->cancel();
      return true;
    }
    // credits() is reached through the concrete client type. The cast is unchecked and relies on
    // the stream having been opened by RocketClient.
    if (static_cast<RocketStreamServerCallback*>(server_)->credits() == 0) {
      server_->requestN(kInitialCredits);
      ++grants;
    }
    return true;
  }
  void streamFailed(corval::exception_wrapper ew) override { failure = ew.get_exception()->what(); }
  // The test ends the stream itself by cancelling, so a completion from the service counts as a
  // failure.
  void streamCompleted() override { failure = "completed early"; }
  bool headersArrived(HeadersPayload&&) override { return true; }
  void setServerCallback(StreamServerCallback& server) override { server_ = &server; }

  std::vector<int64_t> timestamps;
  // Empty as long as nothing went wrong; the test's loop stops as soon as it holds text.
  std::string failure;
  int grants{0};

 private:
  StreamServerCallback* server_{nullptr};
};

// Runs in two halves: the inner block drives the client and checks what it saw, then, with the
// service object destroyed, the log is read to check what the service received.
TEST(SimulatedHeadsetStream, ManyElementsInOrderWithCreditsGrantedAsTheyRunOut) {
  // A writable array, because mkstemp replaces the X characters in place. Only the name is needed,
  // so the descriptor is closed at once.
  char logPath[] = "/tmp/rocket-stream-log-XXXXXX";
  const int fd = ::mkstemp(logPath);
  ASSERT_GE(fd, 0);
  ::close(fd);
  std::vector<uint32_t> requestNs;
  std::vector<uint32_t> openingCounts;
  {
    CompanionService service(logPath);
    corval::EventBase evb;
    auto* socket =
        new corval::AsyncSocket(&evb, corval::SocketAddress("127.0.0.1", service.port()));
    auto client = RocketClient::create(evb, corval::AsyncTransport::UniquePtr(socket),
                                       setupFrame());
    VideoStream stream;
    client->sendRequestStream(subscribeToVideo(), std::chrono::seconds(10),
                              std::chrono::seconds(0), kInitialCredits, &stream);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polling without blocking, with a short sleep, lets the deadline be checked even when no
    // event arrives.
    while (static_cast<int>(stream.timestamps.size()) < kElements && stream.failure.empty() &&
           std::chrono::steady_clock::now() < deadline) {
      evb.loopOnce(EVLOOP_NONBLOCK);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    // Checked before the count, so that a failed stream reports its message and not merely too few
    // elements.
    ASSERT_EQ(stream.failure, "");
    ASSERT_EQ(static_cast<int>(stream.timestamps.size()), kElements);
    for (std::size_t i = 1; i < stream.timestamps.size(); ++i) {
      // Strictly less, so a repeated element fails as well as a reordered one.
      EXPECT_LT(stream.timestamps[i - 1], stream.timestamps[i]) << "element " << i;
    }
    EXPECT_TRUE(client->isAlive());
    // The cancel has removed the stream on the client side, while the connection itself lives on.
    EXPECT_EQ(client->streamCount(), 0u);
    // Let the CANCEL reach the service before it stops.
    for (int i = 0; i < 50; ++i) {
      evb.loopOnce(EVLOOP_NONBLOCK);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Elements 5, 10, ... 35 used the credits up; the 40th cancels.
    EXPECT_EQ(stream.grants, kElements / kInitialCredits - 1);
    client->closeNow(transport::TTransportException(transport::TTransportException::NOT_OPEN,
                                                    "test done"));
  }
  std::ifstream log(logPath);
  std::string line;
  bool sawCancel = false;
  while (std::getline(log, line)) {
    if (line.find("\"dir\":\"in\"") == std::string::npos) {
      continue;
    }
    // The key begins with a quote, so it does not match inside "initialRequestN"; the frame name
    // must be on the line too. A line that fits neither number branch is then tested for CANCEL.
    if (auto n = numberAfter(line, "\"requestN\":");
        n && line.find("REQUEST_N") != std::string::npos) {
      requestNs.push_back(*n);
    } else if (auto initial = numberAfter(line, "\"initialRequestN\":");
               initial && line.find("REQUEST_STREAM") != std::string::npos) {
      openingCounts.push_back(*initial);
    } else if (line.find("CANCEL") != std::string::npos) {
      sawCancel = true;
    }
  }
  ::unlink(logPath);
  // The opening frame asks for 5 + 1 = 6: the first response takes one request of its own, ahead
  // of the elements.
  EXPECT_EQ(openingCounts, std::vector<uint32_t>{kInitialCredits + 1});
  // Parentheses select the count-and-value constructor: seven entries of 5.
  EXPECT_EQ(requestNs, std::vector<uint32_t>(kElements / kInitialCredits - 1, kInitialCredits));
  EXPECT_TRUE(sawCancel);
}

// Records the elements and the ending of a stream that fails.
class FailingStream : public StreamClientCallback {
 public:
  bool firstResponseArrived(FirstResponseData&&, corval::EventBase*,
                            StreamServerCallback*) override {
    return true;
  }
  // Shares the field with streamFailed, so a refused request also ends the wait; the later check
  // for the exact exception type tells the two apart.
  void firstResponseFailed(corval::exception_wrapper ew) override { error = ew; }
  bool elementArrived(StreamPayload&&) override {
    ++elements;
    return true;
  }
  void streamFailed(corval::exception_wrapper ew) override { error = ew; }
  void streamCompleted() override { completed = true; }
  bool headersArrived(HeadersPayload&&) override { return true; }
  // No callback is kept because no grant is needed: the fault comes after 3 elements, within the 5
  // initial credits.
  void setServerCallback(StreamServerCallback&) override {}

  int elements{0};
  bool completed{false};
  corval::exception_wrapper error;
};

// The service's stream errors, in both of its forms, reach the stream
// undecoded, after the elements before them; the connection stays up.
TEST(SimulatedHeadsetStream, ServerStreamErrorsArriveUndecoded) {
  // Each form needs its own service, because the fault is chosen by an argument given when the
  // service is constructed.
  for (const bool asPayload : {false, true}) {
    SCOPED_TRACE(asPayload ? "exception element" : "ERROR frame");
    // The JSON object is left open here; the second part either closes it or adds the
    // "streamErrorAs" member first.
    const std::string faults = std::string(R"({"streamErrorAfterElements":3)") +
                               (asPayload ? R"(,"streamErrorAs":"payload"})" : "}");
    CompanionService service("/dev/null", {"--faults", faults});
    corval::EventBase evb;
    auto* socket =
        new corval::AsyncSocket(&evb, corval::SocketAddress("127.0.0.1", service.port()));
    auto client = RocketClient::create(evb, corval::AsyncTransport::UniquePtr(socket),
                                       setupFrame());
    FailingStream stream;
    client->sendRequestStream(subscribeToVideo(), std::chrono::seconds(10),
                              std::chrono::seconds(0), kInitialCredits, &stream);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Stops on completion too; the assertion on the error then fails at once instead of after 20
    // seconds.
    while (!stream.error && !stream.completed && std::chrono::steady_clock::now() < deadline) {
      evb.loopOnce(EVLOOP_NONBLOCK);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    ASSERT_TRUE(stream.error);
    EXPECT_EQ(stream.elements, 3);
    const std::string what = "injected subscribeToVideo stream error";
    if (asPayload) {
      // In this form the error arrives as a stream element, so the wrapper holds a whole
      // StreamPayload whose metadata marks it as an exception.
      auto* encoded = stream.error.get_exception<apache::thrift::detail::EncodedStreamError>();
      ASSERT_NE(encoded, nullptr);
      const auto& descriptor = encoded->encoded.metadata.payloadMetadata;
      ASSERT_TRUE(descriptor && descriptor->getType() == PayloadDescriptor::exceptionMetadata);
    } else {
      // Version 8 was agreed: the RPC error form, a StreamError record.
      auto* encoded = stream.error.get_exception<apache::thrift::detail::EncodedStreamRpcError>();
      ASSERT_NE(encoded, nullptr);
      // The test does the decoding itself: the record can be read here only if the client passed
      // its bytes through intact.
      StreamError decoded;
      readCompactRecord(decoded, encoded->encoded.get());
      EXPECT_EQ(decoded.what_utf8.value_or(""), what);
    }
    EXPECT_TRUE(client->isAlive());
    EXPECT_EQ(client->streamCount(), 0u);
    client->closeNow(transport::TTransportException(transport::TTransportException::NOT_OPEN,
                                                    "test done"));
  }
}

}  // namespace
}  // namespace apache::thrift::rocket
