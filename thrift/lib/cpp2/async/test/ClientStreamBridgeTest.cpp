/*
 * Checks the client bridge between a transport that delivers stream frames and a consumer that
 * reads them in batches. Elements, errors and completion enter through the transport pointer;
 * grants and cancels go out through the recorder's bridge pointer and wait for the event base.
 * That is why runPending comes before the checks of what the server received. A test that never
 * cancels finishes its stream from the transport side instead.
 */
#include "thrift/lib/cpp2/async/ClientStreamBridge.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "thrift/lib/cpp2/async/test/StreamTestUtil.h"

namespace apache::thrift {
namespace {

using test::element;
using test::OpenStream;
using test::runPending;

// Counts the calls instead of reading messages, so a test can tell one wakeup from two. It never
// waits again by itself; re-arming is left to the test.
class CountingConsumer : public detail::ClientStreamConsumer {
 public:
  void consume() override { ++consumed; }
  void canceled() override { ++cancelled; }
  int consumed = 0;
  int cancelled = 0;
};

TEST(ClientStreamBridgeTest, GrantsPostedBetweenRunsReachTheTransportAsOne) {
  corval::EventBase evb;
  OpenStream stream(evb);
  // Both grants are posted before the loop runs, so they add up: 10 + 20 arrives as a single 30.
  // The 5 posted after that run belongs to a new batch and arrives separately.
  stream.recorder.bridge->requestN(10);
  stream.recorder.bridge->requestN(20);
  runPending(evb);
  EXPECT_EQ(stream.server.grants, std::vector<uint64_t>{30});
  stream.recorder.bridge->requestN(5);
  runPending(evb);
  EXPECT_EQ(stream.server.grants, (std::vector<uint64_t>{30, 5}));
  stream.transport->streamCompleted();
}

TEST(ClientStreamBridgeTest, CancelOverridesGrantsInItsBatch) {
  // Order inside a batch must not matter: the grant of 7 is swallowed whether it was posted before
  // or after the cancel, and the server sees one cancel and no credit.
  for (bool grantFirst : {true, false}) {
    corval::EventBase evb;
    OpenStream stream(evb);
    auto& bridge = *stream.recorder.bridge;
    if (grantFirst) {
      bridge.requestN(7);
      bridge.cancel();
    } else {
      bridge.cancel();
      bridge.requestN(7);
    }
    runPending(evb);
    EXPECT_TRUE(stream.server.grants.empty()) << grantFirst;
    EXPECT_EQ(stream.server.cancels, 1) << grantFirst;
    // After the cancel the transport side is gone; the consumer's pointer
    // frees the bridge (ASan checks it).
  }
}

TEST(ClientStreamBridgeTest, ElementsReachTheConsumerInOrder) {
  corval::EventBase evb;
  OpenStream stream(evb);
  auto& bridge = *stream.recorder.bridge;
  CountingConsumer consumer;
  // True here means the queue was empty and the consumer is now armed for one wakeup.
  EXPECT_TRUE(bridge.wait(&consumer));
  stream.transport->elementArrived(element("a"));
  EXPECT_EQ(consumer.consumed, 1);
  stream.transport->elementArrived(element("b"));
  EXPECT_EQ(consumer.consumed, 1);  // woken once, then not armed
  // Two elements are already queued, so wait refuses to arm and returns false; the messages can be
  // fetched right away.
  EXPECT_FALSE(bridge.wait(&consumer));
  auto messages = bridge.getMessages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front().value().payload->toString(), "a");
  messages.pop();
  EXPECT_EQ(messages.front().value().payload->toString(), "b");
  messages.pop();
  EXPECT_TRUE(messages.empty());
  stream.transport->streamCompleted();
}

TEST(ClientStreamBridgeTest, WaitAfterCancelTellsTheConsumer) {
  corval::EventBase evb;
  OpenStream stream(evb);
  auto& bridge = *stream.recorder.bridge;
  stream.transport->elementArrived(element("dropped"));
  // The element was queued but not yet read, and the cancel discards it: getMessages below comes
  // back empty.
  bridge.cancel();
  EXPECT_TRUE(bridge.isCanceled());
  CountingConsumer consumer;
  // On a cancelled bridge wait also returns true, but it has called canceled() before returning,
  // so true alone does not prove that a wakeup is still to come.
  EXPECT_TRUE(bridge.wait(&consumer));
  EXPECT_EQ(consumer.cancelled, 1);
  EXPECT_TRUE(bridge.getMessages().empty());
  EXPECT_TRUE(bridge.isCanceled());
  runPending(evb);
  EXPECT_EQ(stream.server.cancels, 1);
}

TEST(ClientStreamBridgeTest, CompletionAfterCancelIsDropped) {
  corval::EventBase evb;
  OpenStream stream(evb);
  // This cancel is still waiting for the loop when the completion arrives, so by the time it runs
  // there is no stream left to cancel and the server count stays 0.
  stream.recorder.bridge->cancel();
  stream.transport->streamCompleted();  // the transport ends first
  runPending(evb);
  EXPECT_EQ(stream.server.cancels, 0);
  EXPECT_TRUE(stream.recorder.bridge->getMessages().empty());
}

TEST(ClientStreamBridgeTest, ErrorFollowsEarlierElements) {
  corval::EventBase evb;
  OpenStream stream(evb);
  stream.transport->elementArrived(element("x"));
  // The failure is queued behind "x" as a message of its own, so a reader gets the data first and
  // the exception after it.
  stream.transport->streamFailed(corval::make_exception_wrapper<std::runtime_error>("boom"));
  auto messages = stream.recorder.bridge->getMessages();
  EXPECT_TRUE(messages.front().hasValue());
  messages.pop();
  EXPECT_TRUE(messages.front().hasException<std::runtime_error>());
  runPending(evb);
  EXPECT_TRUE(stream.server.grants.empty());
}

TEST(ClientStreamBridgeTest, FirstResponseErrorDestroysTheBridge) {
  test::FirstResponseRecorder recorder;
  // Built by hand, since OpenStream is for a stream that did open. The recorder ends up with the
  // error and no bridge pointer, so the bridge has to free itself.
  StreamClientCallback* transport = detail::ClientStreamBridge::create(&recorder);
  transport->firstResponseFailed(corval::make_exception_wrapper<std::runtime_error>("no"));
  EXPECT_TRUE(recorder.error.is_compatible_with<std::runtime_error>());
  EXPECT_FALSE(recorder.bridge);
}

TEST(ClientStreamBridgeTest, HeaderFrameHasNoPayloadBuffer) {
  corval::EventBase evb;
  OpenStream stream(evb);
  HeadersPayload headers;
  headers.payload.otherMetadata = StringMap{{"k", "v"}};
  stream.transport->headersArrived(std::move(headers));
  auto messages = stream.recorder.bridge->getMessages();
  ASSERT_TRUE(messages.front().hasValue());
  // Headers travel through the same queue as elements; the null payload tells them apart, and a
  // reader must check for it before dereferencing.
  EXPECT_EQ(messages.front().value().payload, nullptr);
  EXPECT_EQ(messages.front().value().metadata.otherMetadata->at("k"), "v");
  stream.transport->streamCompleted();
}

TEST(ClientStreamBridgeTest, DroppingTheConsumerPointerCancels) {
  corval::EventBase evb;
  OpenStream stream(evb);
  stream.recorder.bridge.reset();
  runPending(evb);
  EXPECT_EQ(stream.server.cancels, 1);
}

}  // namespace
}  // namespace apache::thrift
