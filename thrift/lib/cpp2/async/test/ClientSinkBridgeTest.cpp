/*
 * Tests the client end of a sink by playing both of its neighbours. A fake server callback notes
 * what the bridge sends out, and a recorder receives the client's reference to the bridge with the
 * first response. Pushed payloads reach the server only when the event loop runs, while credits
 * and the final response travel the other way and are picked up with getMessages.
 */
#include "thrift/lib/cpp2/async/ClientSinkBridge.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "thrift/lib/cpp2/async/test/StreamTestUtil.h"
#include "thrift/lib/cpp2/transport/rocket/RocketException.h"
#include "thrift/lib/cpp2/transport/rocket/client/EncodedErrors.h"

namespace apache::thrift {
namespace {

using detail::ClientSinkBridge;
using test::element;
using test::runPending;

class FakeSinkServer : public SinkServerCallback {
 public:
  bool sinkNext(StreamPayload&& payload) override {
    events.push_back("next " + payload.payload->toString());
    // Returning false refuses anything further; the bridge must not call this server again
    // afterwards.
    return acceptMore;
  }
  void sinkError(corval::exception_wrapper) override { events.push_back("error"); }
  bool sinkComplete() override {
    events.push_back("complete");
    return true;
  }
  void setClientCallback(SinkClientCallback&) override {}

  std::vector<std::string> events;
  bool acceptMore = true;
};

class SinkRecorder : public ClientSinkBridge::FirstResponseClientCallback {
 public:
  void onFirstResponse(FirstResponseData&&, ClientSinkBridge::Ptr b) override {
    bridge = std::move(b);
  }
  void onFirstResponseError(corval::exception_wrapper ew) override { error = std::move(ew); }
  // Empty until the first response arrives, and still empty if that response is an error.
  ClientSinkBridge::Ptr bridge;
  corval::exception_wrapper error;
};

struct OpenSink {
  explicit OpenSink(corval::EventBase& evb) {
    transport = ClientSinkBridge::create(&recorder);
    // The bridge can deliver to the server only from here on. It is given bare pointers to the
    // loop and the server, so tests declare the event base before the sink, which makes it outlive
    // the sink.
    transport->firstResponseArrived(FirstResponseData{}, &evb, &server);
  }
  FakeSinkServer server;
  SinkRecorder recorder;
  SinkClientCallback* transport = nullptr;
};

TEST(ClientSinkBridgeTest, PayloadsReachTheServerInPushOrder) {
  corval::EventBase evb;
  OpenSink sink(evb);
  sink.recorder.bridge->push(corval::Try<StreamPayload>(element("a")));
  sink.recorder.bridge->push(corval::Try<StreamPayload>(element("b")));
  // An empty Try marks the end of the sink and arrives as "complete".
  sink.recorder.bridge->push(corval::Try<StreamPayload>());
  runPending(evb);
  EXPECT_EQ(sink.server.events, (std::vector<std::string>{"next a", "next b", "complete"}));
  sink.transport->finalResponseArrived(element("done"));
  EXPECT_TRUE(sink.recorder.bridge->isCancellationRequested());
}

TEST(ClientSinkBridgeTest, AnErrorEndsTheSinkAndDropsTheRest) {
  corval::EventBase evb;
  OpenSink sink(evb);
  sink.recorder.bridge->cancelWithError(
      corval::Try<StreamPayload>(corval::make_exception_wrapper<std::runtime_error>("stop")));
  // The error was the last message the server may see, so this payload is dropped although the
  // loop has not run yet.
  sink.recorder.bridge->push(corval::Try<StreamPayload>(element("late")));
  runPending(evb);
  EXPECT_EQ(sink.server.events, std::vector<std::string>{"error"});
}

TEST(ClientSinkBridgeTest, PushAfterTheServerSideClosedIsDropped) {
  corval::EventBase evb;
  OpenSink sink(evb);
  // The final response arrives before the client pushed anything. It closes the way to the server,
  // which then sees nothing at all, not even a completion.
  sink.transport->finalResponseArrived(element("final"));
  sink.recorder.bridge->push(corval::Try<StreamPayload>(element("late")));
  runPending(evb);
  EXPECT_TRUE(sink.server.events.empty());
}

TEST(ClientSinkBridgeTest, CreditsAndTheFinalResponseArriveInOrder) {
  corval::EventBase evb;
  OpenSink sink(evb);
  sink.transport->creditsGranted(3);
  sink.transport->creditsGranted(4);
  // The exception's body comes out as an EncodedError holding the same bytes, "err".
  sink.transport->finalResponseFailed(corval::make_exception_wrapper<rocket::RocketException>(
      rocket::ErrorCode::APPLICATION_ERROR, corval::IOBuf::copyBuffer("err")));
  auto messages = sink.recorder.bridge->getMessages();
  ASSERT_FALSE(messages.empty());
  // The grants of 3 and 4 stay two separate messages and are not summed to 7. std::get throws if
  // the message is of another kind.
  EXPECT_EQ(std::get<std::uint64_t>(messages.front()), 3u);
  messages.pop();
  EXPECT_EQ(std::get<std::uint64_t>(messages.front()), 4u);
  messages.pop();
  // Refers into the queue's front message, so it is valid only until the next pop() or the end of
  // `messages`.
  auto& final = std::get<corval::Try<StreamPayload>>(messages.front());
  ASSERT_TRUE(final.hasException());
  const auto* encoded = final.exception().get_exception<detail::EncodedError>();
  ASSERT_NE(encoded, nullptr);
  EXPECT_EQ(encoded->encoded->toString(), "err");
}

TEST(ClientSinkBridgeTest, RefusedPayloadEndsTheTransportSide) {
  corval::EventBase evb;
  OpenSink sink(evb);
  sink.server.acceptMore = false;
  // Both payloads are queued before the loop runs. The server refuses at "a", so "b" must be
  // dropped, not delivered.
  sink.recorder.bridge->push(corval::Try<StreamPayload>(element("a")));
  sink.recorder.bridge->push(corval::Try<StreamPayload>(element("b")));
  runPending(evb);
  EXPECT_EQ(sink.server.events, std::vector<std::string>{"next a"});
}

TEST(ClientSinkBridgeTest, FirstResponseErrorReleasesTheBridgeOnce) {
  SinkRecorder recorder;
  SinkClientCallback* transport = ClientSinkBridge::create(&recorder);
  transport->firstResponseFailed(corval::make_exception_wrapper<std::runtime_error>("no"));
  EXPECT_TRUE(recorder.error.is_compatible_with<std::runtime_error>());
  // The recorder never received a reference, so none is left here to release, and `transport` must
  // not be used after the failure.
  EXPECT_FALSE(recorder.bridge);
}

}  // namespace
}  // namespace apache::thrift
