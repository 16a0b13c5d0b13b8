/*
 * Runs a Rocket client channel against a scripted peer on a local socket and checks both what the
 * caller sees and which frames reach the wire. A peer is built from a function that gets each
 * frame with a way to send bytes back. The tests loop the shared event base until a call outcome
 * or a frame count shows up, then decode the recorded frames. Flag mocks apply to the whole
 * process, so a test that sets one waits for the observers before reading its effect, and teardown
 * removes it. Where a test checks a result without looping first, it shows that the result came
 * during the call itself.
 */
#include "thrift/lib/cpp2/async/RocketClientChannel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "corval/experimental/observer/detail/ObserverManager.h"
#include "corval/fibers/FiberManager.h"
#include "corval/fibers/LoopController.h"
#include "corval/io/compression/Codec.h"
#include "thrift/lib/cpp2/Flags.h"
#include "thrift/lib/cpp2/async/RequestCallback.h"
#include "thrift/lib/cpp2/async/RocketResponseDecoding.h"
#include "thrift/lib/cpp2/async/test/RocketClientChannelTestUtil.h"

namespace apache::thrift {

// These three are the flags the tests mock. A further mocked flag needs its own unmock in
// TearDown.
THRIFT_FLAG_DECLARE_bool(rocket_client_new_protocol_key);
THRIFT_FLAG_DECLARE_int64(rocket_client_max_version);
THRIFT_FLAG_DECLARE_bool(rocket_client_upgrade_zlib_to_zstd_v2);

namespace {

using corval::observer_detail::ObserverManager;
using test::CallOutcome;
using test::ChannelFixture;
using test::PeerFrame;
using test::PeerSend;
using test::ScriptedPeer;
using transport::TTransportException;

using Bytes = std::vector<std::uint8_t>;

// Builds the string from iterators rather than from a C string, so zero bytes such as the two that
// end the SETUP record are kept.
std::string bytes(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The Compact SETUP record of a default channel: versions 6 to 8 and the
// agent, nothing else (no host name).
const std::string kDefaultSetupRecord =
    bytes({0x35, 0x0C, 0x15, 0x10, 0x5C, 0x18, 0x13}) + "RocketClientChannel" + bytes({0x00, 0x00});
// Stands ahead of the SETUP record while rocket_client_new_protocol_key is on. With the flag off,
// the four bytes 0, 0, 0, 1 take its place.
const std::string kNewProtocolKey = bytes({0xF0, 0x9F, 0x9A, 0x80});

// Answers SETUP with the server version and nothing else.
void setupOnly(const PeerFrame& frame, const PeerSend& send) {
  // Other frames are ignored, so a request-response call to this peer stays pending until it times
  // out or the channel closes. Several tests depend on that to hold a call in flight.
  if (frame.type() == test::kSetupFrame) {
    send(test::serverPushSetup(8));
  }
}

// Answers SETUP and every request-response with an empty normal reply.
void heartbeatPeer(const PeerFrame& frame, const PeerSend& send) {
  // The two type checks exclude each other, so a frame gets at most one answer.
  setupOnly(frame, send);
  if (frame.type() == test::kRequestResponseFrame) {
    ResponseMetadata metadata;
    // A variant has to be chosen even for an empty reply. The stream test picks exceptionMetadata
    // without its content, and the client turns that into an error.
    metadata.payloadMetadata.emplace().set<PayloadDescriptor::responseMetadata>();
    // The request's stream id is echoed so that the channel can match the reply to its call. The
    // single zero byte is an empty struct in the Compact protocol.
    send(rocket::test::payloadFrame(frame.streamId(), test::kNextComplete,
                                    test::compactString(metadata), std::string(1, '\0')));
  }
}

// Keeps the recorded order, which lets a test pair the first frame of a type with the first call
// it made.
std::vector<PeerFrame> framesOfType(const ScriptedPeer& peer, std::uint8_t type) {
  std::vector<PeerFrame> out;
  for (const PeerFrame& frame : peer.frames()) {
    if (frame.type() == type) {
      out.push_back(frame);
    }
  }
  return out;
}

class RocketClientChannelTest : public ChannelFixture {
 protected:
  // Unmocks all three flags whether or not the test mocked them, because a mock left in place
  // would change the channels of the next test in the process.
  void TearDown() override {
    ChannelFixture::TearDown();
    THRIFT_FLAG_UNMOCK(rocket_client_new_protocol_key);
    THRIFT_FLAG_UNMOCK(rocket_client_max_version);
    THRIFT_FLAG_UNMOCK(rocket_client_upgrade_zlib_to_zstd_v2);
    // Flag changes reach the observers asynchronously. Waiting here keeps a late update from
    // landing in the middle of the next test.
    ObserverManager::waitForUpdates();
  }

  // Waits until the peer has `count` frames of `type`.
  std::vector<PeerFrame> waitForFrames(const ScriptedPeer& peer, std::uint8_t type,
                                       std::size_t count) {
    // The count covers the peer's whole recording, not just frames since this call, so a test that
    // sends repeatedly passes a running total. More frames than asked for may come back, and a
    // test that needs an exact number has to check the size itself.
    loopUntil([&] { return framesOfType(peer, type).size() >= count; });
    return framesOfType(peer, type);
  }
};

TEST_F(RocketClientChannelTest, FreshChannelDefaults) {
  ScriptedPeer peer(&setupOnly);
  connect(peer);
  EXPECT_EQ(2, channel_->getProtocolId());
  EXPECT_EQ(60000u, channel_->getTimeout());
  EXPECT_EQ(6, channel_->getClientType());
  // The middle field is the number of requests in flight and the last one the limit. 4294967295 is
  // the largest 32-bit unsigned value, so a fresh channel has in effect no limit until
  // setMaxPendingRequests lowers it.
  EXPECT_EQ((SaturationStatus{1, 0, 4294967295u}), channel_->getSaturationStatus());
  EXPECT_EQ(&evb_, channel_->getEventBase());
  EXPECT_NE(nullptr, channel_->getTransport());
  EXPECT_TRUE(channel_->good());
  EXPECT_TRUE(channel_->getPersistentWriteHeaders().empty());
  EXPECT_FALSE(channel_->getDesiredCompressionConfig());
  // Nothing is written before the first request.
  evb_.loopOnce(EVLOOP_NONBLOCK);
  EXPECT_EQ(0u, peer.frameCount());
}

TEST_F(RocketClientChannelTest, SetupGoesFirstWithKeyVersionsAndAgentOnly) {
  ScriptedPeer peer(&heartbeatPeer);
  connect(peer);
  auto out = call();
  loopUntil([&] { return out->done; });
  ASSERT_TRUE(out->reply) << out->errorText();
  const std::vector<PeerFrame> frames = peer.frames();
  // Asserted rather than expected, since the checks below index the first two frames.
  ASSERT_GE(frames.size(), 2u);
  EXPECT_EQ(test::kSetupFrame, frames[0].type());
  // The whole metadata is compared byte for byte, so one additional field, a host name for
  // instance, makes this fail.
  EXPECT_EQ(kNewProtocolKey + kDefaultSetupRecord, test::setupMetadata(frames[0]));
  EXPECT_EQ(test::kRequestResponseFrame, frames[1].type());
}

TEST_F(RocketClientChannelTest, SetupFrameFollowsTheFlagsAndKeepsTheCallersAgent) {
  struct Case {
    const char* name;
    bool newKey;
    std::int64_t maxVersionFlag;
    std::optional<std::string> agent;
    std::string key;
    std::int32_t maxVersion;
    std::string expectedAgent;
  };
  // The version sent is the smaller of the flag and 8: a flag of 20 gives 8, a flag of 5 gives 5.
  // An agent set by the caller wins over the default one.
  const Case cases[] = {
      {"defaults", true, 8, std::nullopt, kNewProtocolKey, 8, "RocketClientChannel"},
      {"old key", false, 8, std::nullopt, bytes({0, 0, 0, 1}), 8, "RocketClientChannel"},
      {"max 5", true, 5, std::nullopt, kNewProtocolKey, 5, "RocketClientChannel"},
      {"max 20 capped", true, 20, std::nullopt, kNewProtocolKey, 8, "RocketClientChannel"},
      {"own agent", true, 8, std::string("tool"), kNewProtocolKey, 8, "tool"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    THRIFT_FLAG_SET_MOCK(rocket_client_new_protocol_key, c.newKey);
    THRIFT_FLAG_SET_MOCK(rocket_client_max_version, c.maxVersionFlag);
    // Without this wait, makeSetupFrame could still see the flag values of the previous case.
    ObserverManager::waitForUpdates();
    ConnectionSetupMetadata metadata;
    // When the case has no agent, clientMetadata stays unset, and makeSetupFrame has to supply the
    // struct as well as the default agent.
    if (c.agent) {
      metadata.clientMetadata.emplace().agent = *c.agent;
    }
    // The frame is built without a channel or a peer, so every flag combination can be checked
    // without a connection.
    auto frame = RocketClientChannel::makeSetupFrame(metadata);
    EXPECT_EQ(0u, frame->payload().dataSize());
    const std::string bytesSent = test::chainString(frame->payload().cloneMetadata().get());
    // The key takes four bytes and the record starts right after it. On a shorter string substr(4)
    // would throw instead of giving a readable test failure.
    ASSERT_GE(bytesSent.size(), 4u);
    EXPECT_EQ(c.key, bytesSent.substr(0, 4));
    auto record = test::readCompactString<ConnectionSetupMetadata>(bytesSent.substr(4));
    // The minimum does not follow the flag: it is 6 in every case, including the one whose maximum
    // is 5.
    EXPECT_EQ(6, record.minVersion);
    EXPECT_EQ(c.maxVersion, record.maxVersion);
    ASSERT_TRUE(record.clientMetadata);
    EXPECT_EQ(c.expectedAgent, record.clientMetadata->agent);
    EXPECT_FALSE(record.clientMetadata->hostname);
  }
}

TEST_F(RocketClientChannelTest, HostMetadataIsSentOnlyWhenAProviderGivesIt) {
  ClientInfo info;
  RocketClientChannel::applyHostMetadata(info, std::nullopt);
  EXPECT_EQ(ClientInfo(), info);
  EXPECT_FALSE(detail::getClientHostMetadata());

  // Both fields are filled first to show that provider metadata replaces them rather than merging.
  // A field the provider leaves out is cleared: the first call drops the old map, the second drops
  // "pc-7".
  info.hostname = "stale";
  info.otherMetadata = StringMap{{"old", "1"}};
  RocketClientChannel::applyHostMetadata(info, ClientHostMetadata{"pc-7", std::nullopt});
  EXPECT_EQ("pc-7", info.hostname);
  EXPECT_FALSE(info.otherMetadata);
  RocketClientChannel::applyHostMetadata(info,
                                         ClientHostMetadata{std::nullopt, StringMap{{"k", "v"}}});
  EXPECT_FALSE(info.hostname);
  EXPECT_EQ((StringMap{{"k", "v"}}), info.otherMetadata);
}

// Stream and sink callbacks that only expect a first-response failure.
struct FirstFailure : StreamClientCallback, SinkClientCallback {
  std::string errorText;
  // Counts every callback except firstResponseFailed, so a value of zero means the failure was the
  // only thing reported.
  int other = 0;
  bool firstResponseArrived(FirstResponseData&&, corval::EventBase*,
                            StreamServerCallback*) override {
    ++other;
    return false;
  }
  bool firstResponseArrived(FirstResponseData&&, corval::EventBase*, SinkServerCallback*) override {
    ++other;
    return false;
  }
  void firstResponseFailed(corval::exception_wrapper ew) override {
    // A second failure would overwrite the text and would not show in the counter.
    errorText = ew.what().toStdString();
  }
  bool elementArrived(StreamPayload&&) override { return ++other, true; }
  void streamFailed(corval::exception_wrapper) override { ++other; }
  void streamCompleted() override { ++other; }
  bool headersArrived(HeadersPayload&&) override { return ++other, true; }
  void setServerCallback(StreamServerCallback&) override { ++other; }
  void finalResponseArrived(StreamPayload&&) override { ++other; }
  void finalResponseFailed(corval::exception_wrapper) override { ++other; }
  void creditsGranted(std::uint64_t) override { ++other; }
  void setServerCallback(SinkServerCallback&) override { ++other; }
};

TEST_F(RocketClientChannelTest, ClosedChannelFailsAtOnceWithoutAFrame) {
  ScriptedPeer peer(&heartbeatPeer);
  connect(peer);
  channel_->closeNow();
  EXPECT_FALSE(channel_->good());
  EXPECT_EQ(nullptr, channel_->getTransport());
  auto out = call();
  // The event base is not looped between the call and this check, so the error has to be delivered
  // before the call returns. Waiting in a loop here would hide a delayed failure.
  ASSERT_TRUE(out->done);
  EXPECT_EQ(TTransportException::NOT_OPEN, out->transportType());
  // The error nests the reason for the close, here the "Client shutdown." of closeNow, behind a
  // fixed prefix.
  EXPECT_EQ("Connection not open: apache::thrift::transport::TTransportException: Client shutdown.",
            out->errorText());
  auto fnf = oneWay();
  ASSERT_TRUE(fnf->done);
  // A one-way call that is refused reports only the error and never counts as sent.
  EXPECT_EQ(0, fnf->sent);
  EXPECT_EQ(TTransportException::NOT_OPEN, fnf->transportType());
  FirstFailure stream;
  channel_->sendRequestStream(RpcOptions(), MethodName("subscribe"), nullptr,
                              std::make_shared<transport::THeader>(), &stream);
  // Streams and sinks are refused with the same text as plain calls, but hear of it through
  // firstResponseFailed.
  EXPECT_EQ(out->error.what().toStdString(), stream.errorText);
  FirstFailure sink;
  channel_->sendRequestSink(RpcOptions(), MethodName("upload"), nullptr,
                            std::make_shared<transport::THeader>(), &sink);
  EXPECT_EQ(out->error.what().toStdString(), sink.errorText);
  EXPECT_EQ(0, stream.other + sink.other);
  evb_.loopOnce(EVLOOP_NONBLOCK);
  EXPECT_EQ(0u, peer.frameCount());
}

TEST_F(RocketClientChannelTest, PeerCloseMakesLaterCallsFailWithItsReason) {
  ScriptedPeer peer(&heartbeatPeer);
  connect(peer);
  auto first = call();
  loopUntil([&] { return first->done; });
  // A successful call first proves that the connection was up, so the later failure can only come
  // from the close.
  ASSERT_TRUE(first->reply);
  const std::size_t framesBefore = peer.frameCount();
  peer.closeConnection();
  // The channel learns of the peer's close from its socket, which needs the event base to run. A
  // call made before good() turns false might still be accepted.
  loopUntil([&] { return !channel_->good(); });
  auto out = call();
  ASSERT_TRUE(out->done);
  EXPECT_EQ(TTransportException::NOT_OPEN, out->transportType());
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test. The check after it asks only that some reason follows, not which one.
  EXPECT_EQ(0u, out->errorText().rfind("Connection not open: ", 0)) << out->errorText();
  EXPECT_GT(out->errorText().size(), std::string("Connection not open: ").size());
  EXPECT_EQ(framesBefore, peer.frameCount());
}

TEST_F(RocketClientChannelTest, InflightLimitRefusesWithoutAFrame) {
  ScriptedPeer peer(&setupOnly);
  connect(peer);
  channel_->setMaxPendingRequests(1);
  // The peer does not answer requests, so this call keeps the single slot while the next one is
  // made.
  auto waiting = call();
  auto refused = call();
  ASSERT_TRUE(refused->done);
  EXPECT_EQ(TTransportException::NETWORK_ERROR, refused->transportType());
  EXPECT_EQ("Too many active requests on connection", refused->errorText());
  // The refused call is not counted: one request is in flight against a limit of one.
  EXPECT_EQ((SaturationStatus{1, 1, 1}), channel_->getSaturationStatus());
  // Waits until the accepted request has reached the peer, so that the close below interrupts a
  // call that was already written.
  waitForFrames(peer, test::kRequestResponseFrame, 1);
  EXPECT_FALSE(waiting->done);
  channel_->closeNow();
  ASSERT_TRUE(waiting->done);
  // A call cut off by the close gets INTERRUPTED, whereas one made after it gets NOT_OPEN.
  EXPECT_EQ(TTransportException::INTERRUPTED, waiting->transportType());
  EXPECT_EQ("Client shutdown.", waiting->errorText());
  EXPECT_EQ(1u, framesOfType(peer, test::kRequestResponseFrame).size());
}

TEST_F(RocketClientChannelTest, RequestMetadataOnTheWire) {
  ScriptedPeer peer(&heartbeatPeer);
  connect(peer);
  // Persistent headers are merged with those of the call, so "persistent" and "k" end up in the
  // same otherMetadata map.
  channel_->setPersistentHeader("persistent", "p");
  RpcOptions options;
  options.setTimeout(250).setQueueTimeout(40).setPriority(1);
  auto header = std::make_shared<transport::THeader>();
  // The "load" header travels in the loadMetric field and is taken out of otherMetadata.
  header->setHeader("load", "17");
  header->setHeader("k", "v");
  // The explicit length of 3 keeps the trailing zero byte, at which a plain C string would end.
  auto out = call(options, std::string("\x15\x02\x00", 3), header);
  // A later call without a time-out gets the channel's.
  channel_->setTimeout(1500);
  auto second = call();
  loopUntil([&] { return out->done && second->done; });
  auto frames = waitForFrames(peer, test::kRequestResponseFrame, 2);
  RequestMetadata metadata = test::requestMetadata(frames[0]);
  EXPECT_EQ(WireProtocol::COMPACT, metadata.protocol);
  EXPECT_EQ("heartbeat", metadata.name->view());
  EXPECT_EQ(CallKind::SINGLE_REQUEST_SINGLE_RESPONSE, metadata.kind);
  EXPECT_EQ(250, metadata.clientTimeoutMs);
  EXPECT_EQ(40, metadata.queueTimeoutMs);
  EXPECT_EQ(CallPriority::HIGH, metadata.priority);
  EXPECT_EQ("17", metadata.loadMetric);
  EXPECT_EQ((StringMap{{"k", "v"}, {"persistent", "p"}}), metadata.otherMetadata);
  EXPECT_FALSE(metadata.compression);
  EXPECT_EQ(std::string("\x15\x02\x00", 3), test::requestParts(frames[0]).data);
  EXPECT_EQ(1500, test::requestMetadata(frames[1]).clientTimeoutMs);
}

TEST_F(RocketClientChannelTest, OneWayCallIsDoneWhenWritten) {
  ScriptedPeer peer(&setupOnly);
  connect(peer);
  auto out = oneWay("args");
  // The peer leaves the request unanswered, so completion has to come from the write and not from
  // a reply.
  loopUntil([&] { return out->done; });
  EXPECT_EQ(1, out->sent);
  EXPECT_FALSE(out->error);
  // Done means written on the client's side. The peer may not have read the frame yet, hence the
  // separate wait.
  auto frames = waitForFrames(peer, test::kRequestFnfFrame, 1);
  RequestMetadata metadata = test::requestMetadata(frames[0]);
  EXPECT_EQ(CallKind::SINGLE_REQUEST_NO_RESPONSE, metadata.kind);
  EXPECT_EQ("notify", metadata.name->view());
  EXPECT_EQ("args", test::requestParts(frames[0]).data);
}

TEST_F(RocketClientChannelTest, CompressionOnlyAboveTheSizeLimit) {
  struct Case {
    const char* name;
    bool upgradeFlag;
    CodecSettings::Type codec;
    std::optional<std::int64_t> limit;
    std::size_t bodySize;
    std::optional<CompressionKind> expected;
    // The codec is announced in compressionConfig even when the body goes out uncompressed, so it
    // is checked separately from the compression field.
    CodecSettings::Type sentCodec;
  };
  // The limit is exclusive: with a limit of 100, a body of 100 bytes goes out as it is and one of
  // 101 is compressed. A missing limit acts like 0, so an empty body stays plain and a single byte
  // is compressed. The upgrade flag turns zlib into zstd in the announced codec too, even at the
  // limit where nothing is compressed.
  const Case cases[] = {
      {"at the limit", true, CodecSettings::zlibConfig, 100, 100, std::nullopt,
       CodecSettings::zstdConfig},
      {"above the limit, upgraded", true, CodecSettings::zlibConfig, 100, 101,
       CompressionKind::ZSTD, CodecSettings::zstdConfig},
      {"above the limit, zlib kept", false, CodecSettings::zlibConfig, 100, 101,
       CompressionKind::ZLIB, CodecSettings::zlibConfig},
      {"no limit, empty body", true, CodecSettings::zstdConfig, std::nullopt, 0, std::nullopt,
       CodecSettings::zstdConfig},
      {"no limit, one byte", true, CodecSettings::zstdConfig, std::nullopt, 1,
       CompressionKind::ZSTD, CodecSettings::zstdConfig},
  };
  ScriptedPeer peer(&heartbeatPeer);
  connect(peer);
  std::size_t sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    THRIFT_FLAG_SET_MOCK(rocket_client_upgrade_zlib_to_zstd_v2, c.upgradeFlag);
    ObserverManager::waitForUpdates();
    auto header = std::make_shared<transport::THeader>();
    CompressionSettings settings;
    if (c.codec == CodecSettings::zlibConfig) {
      settings.codecConfig.emplace().set<CodecSettings::zlibConfig>();
    } else {
      settings.codecConfig.emplace().set<CodecSettings::zstdConfig>();
    }
    settings.compressionSizeLimit = c.limit;
    header->setDesiredCompressionConfig(settings);
    const std::string body(c.bodySize, 'a');
    auto out = call(RpcOptions(), body, header);
    loopUntil([&] { return out->done; });
    ++sent;
    // All cases share one connection and the frames add up: the third case waits for three frames,
    // and the last of them is its own.
    auto frames = waitForFrames(peer, test::kRequestResponseFrame, sent);
    const PeerFrame& frame = frames.back();
    RequestMetadata metadata = test::requestMetadata(frame);
    EXPECT_EQ(c.expected, metadata.compression);
    // Both levels are optional and are dereferenced on the next line.
    ASSERT_TRUE(metadata.compressionConfig && metadata.compressionConfig->codecConfig);
    EXPECT_EQ(c.sentCodec, metadata.compressionConfig->codecConfig->getType());
    const std::string data = test::requestParts(frame).data;
    if (c.expected) {
      // The data is the body in the announced format (a frame of one byte
      // is longer than the byte).
      const auto type = *c.expected == CompressionKind::ZSTD ? corval::io::CodecType::zstd
                                                              : corval::io::CodecType::zlib;
      EXPECT_NE(body, data);
      EXPECT_EQ(body, corval::io::getCodec(type)->uncompress(data));
      if (body.size() > 100) {
        EXPECT_LT(data.size(), body.size());
      }
    } else {
      EXPECT_EQ(body, data);
    }
  }
}

TEST_F(RocketClientChannelTest, ClientOnlyTimeoutsAreEnforcedButNotSent) {
  ScriptedPeer peer(&setupOnly);
  connect(peer);
  RpcOptions options;
  options.setTimeout(30).setQueueTimeout(20).setTimeoutsClientOnly(true);
  // No reply will come, so only the client's own 30 ms timer can end this call.
  auto out = call(options);
  loopUntil([&] { return out->done; });
  EXPECT_EQ(TTransportException::TIMED_OUT, out->transportType()) << out->errorText();
  auto frames = waitForFrames(peer, test::kRequestResponseFrame, 1);
  RequestMetadata metadata = test::requestMetadata(frames[0]);
  EXPECT_FALSE(metadata.clientTimeoutMs);
  EXPECT_FALSE(metadata.queueTimeoutMs);
  // A call that times out does not take the connection down with it.
  EXPECT_TRUE(channel_->good());
}

TEST_F(RocketClientChannelTest, InteractionsAreCreatedWithTheirFirstRequest) {
  ScriptedPeer peer(&heartbeatPeer);
  connect(peer);
  // Creating an interaction only reserves an id. The server first hears of it in the metadata of
  // the first request that uses it.
  InteractionId used = channel_->createInteraction(BorrowedOrOwnedString("Session"));
  InteractionId unused = channel_->createInteraction(BorrowedOrOwnedString("Idle"));
  EXPECT_EQ(used.value() + 1, unused.value());

  RpcOptions options;
  options.setInteractionId(used.value());
  // The order of these two calls matters: the first carries the interaction's name and id in
  // interactionCreate, the second refers to it by interactionId alone.
  auto first = call(options);
  auto second = call(options);
  loopUntil([&] { return first->done && second->done; });
  auto frames = waitForFrames(peer, test::kRequestResponseFrame, 2);
  RequestMetadata firstMetadata = test::requestMetadata(frames[0]);
  ASSERT_TRUE(firstMetadata.interactionCreate);
  EXPECT_EQ(used.value(), firstMetadata.interactionCreate->interactionId);
  EXPECT_EQ("Session", firstMetadata.interactionCreate->interactionName.view());
  EXPECT_FALSE(firstMetadata.interactionId);
  RequestMetadata secondMetadata = test::requestMetadata(frames[1]);
  EXPECT_FALSE(secondMetadata.interactionCreate);
  EXPECT_EQ(used.value(), secondMetadata.interactionId);

  // Never used: forgotten without a frame.
  const std::size_t framesBefore = peer.frameCount();
  channel_->terminateInteraction(std::move(unused));
  // Ending an interaction resets the caller's id object to 0.
  EXPECT_EQ(0, unused.value());
  // Used: the server hears of its end.
  channel_->terminateInteraction(std::move(used));
  auto pushes = waitForFrames(peer, test::kMetadataPushFrame, 1);
  // Two interactions were ended but just one frame was added, which shows that the unused one
  // stayed silent.
  EXPECT_EQ(framesBefore + 1, peer.frameCount());
  // The frame header takes six bytes, four for the stream id and two for type and flags. The
  // Compact record follows directly.
  ClientPushMessage push = test::readCompactString<ClientPushMessage>(pushes[0].bytes.substr(6));
  ASSERT_TRUE(push.getIf<ClientPushMessage::interactionTerminate>());
}

TEST_F(RocketClientChannelTest, InteractionIdsAreProcessWideAndConsecutive) {
  ScriptedPeer peerA(&setupOnly);
  ScriptedPeer peerB(&setupOnly);
  connect(peerA);
  RocketClientChannel::Ptr other =
      RocketClientChannel::newChannel(corval::AsyncTransport::UniquePtr(
          new corval::AsyncSocket(&evb_, corval::SocketAddress("127.0.0.1", peerB.port()))));
  InteractionId a = channel_->createInteraction(BorrowedOrOwnedString("A"));
  InteractionId b = other->createInteraction(BorrowedOrOwnedString("B"));
  EXPECT_GT(a.value(), 0);
  // The ids come from two different channels and are still neighbours, so the counter is shared.
  // Creating another interaction between the two would break this check.
  EXPECT_EQ(a.value() + 1, b.value());
  // Each id goes back to the channel that issued it.
  channel_->terminateInteraction(std::move(a));
  other->terminateInteraction(std::move(b));
}

// A socket that reports itself detachable while reading, so that the
// channel's own detachability rules can be seen.
class DetachableSocket : public corval::AsyncSocket {
 public:
  using AsyncSocket::AsyncSocket;
  // Takes the socket out of the decision, so that the channel's answer depends on its own state,
  // such as pending interactions.
  bool isDetachable() const override { return true; }
};

TEST_F(RocketClientChannelTest, PendingInteractionKeepsTheChannelAttached) {
  ScriptedPeer peer(&heartbeatPeer);
  channel_ = RocketClientChannel::newChannel(corval::AsyncTransport::UniquePtr(
      new DetachableSocket(&evb_, corval::SocketAddress("127.0.0.1", peer.port()))));
  int detachable = 0;
  channel_->setOnDetachable([&detachable] { ++detachable; });
  auto out = call();
  // The detachable callback is a separate event from the reply, so the loop waits for both.
  loopUntil([&] { return out->done && detachable > 0; });
  EXPECT_TRUE(channel_->isDetachable());
  InteractionId id = channel_->createInteraction(BorrowedOrOwnedString("Pending"));
  // An interaction that is created but not yet sent is state held by this channel, which is why it
  // blocks detaching until it is ended.
  EXPECT_FALSE(channel_->isDetachable());
  channel_->terminateInteraction(std::move(id));
  EXPECT_TRUE(channel_->isDetachable());
  // The callback holds a reference to a local variable and has to be removed before that variable
  // goes out of scope.
  channel_->unsetOnDetachable();
}

TEST_F(RocketClientChannelTest, CloseCallbackAndDetachingAClosedChannel) {
  struct Closed : CloseCallback {
    void channelClosed() override { ++count; }
    int count = 0;
  } closed;
  ScriptedPeer peer(&heartbeatPeer);
  connect(peer);
  channel_->setCloseCallback(&closed);
  // On an open connection this pending interaction would block detaching. It is created here to
  // show that it no longer does after the close.
  InteractionId id = channel_->createInteraction(BorrowedOrOwnedString("Pending"));
  channel_->closeNow();
  EXPECT_EQ(1, closed.count);
  // Without a transport there is nothing to keep it on its event base.
  EXPECT_TRUE(channel_->isDetachable());
  channel_->detachEventBase();
  EXPECT_EQ(nullptr, channel_->getEventBase());
  channel_->attachEventBase(&evb_);
  EXPECT_EQ(&evb_, channel_->getEventBase());
  // The id outlives the connection and is still handed back to its channel, after the event base
  // has been attached again.
  channel_->terminateInteraction(std::move(id));
}

TEST_F(RocketClientChannelTest, StreamFirstResponseGoesThroughItsProcessor) {
  ScriptedPeer peer([](const PeerFrame& frame, const PeerSend& send) {
    setupOnly(frame, send);
    if (frame.type() == test::kRequestStreamFrame) {
      // Exception metadata without its variant: unusable.
      ResponseMetadata metadata;
      metadata.payloadMetadata.emplace().set<PayloadDescriptor::exceptionMetadata>();
      send(rocket::test::payloadFrame(frame.streamId(), 0x20, test::compactString(metadata),
                                      std::string(1, '\0')));
    }
  });
  connect(peer);
  FirstFailure stream;
  RpcOptions options;
  options.setChunkBufferSize(7);
  channel_->sendRequestStream(options, MethodName("subscribeToVideo"),
                              corval::IOBuf::copyBuffer(std::string(1, '\0')),
                              std::make_shared<transport::THeader>(), &stream);
  loopUntil([&] { return !stream.errorText.empty(); });
  EXPECT_EQ("apache::thrift::TApplicationException: Missing payload exception metadata",
            stream.errorText);
  // The unusable first response is never passed on as an arrival; the caller sees the failure and
  // nothing else.
  EXPECT_EQ(0, stream.other);
  auto requests = waitForFrames(peer, test::kRequestStreamFrame, 1);
  RequestMetadata metadata = test::requestMetadata(requests[0]);
  EXPECT_EQ(CallKind::SINGLE_REQUEST_STREAMING_RESPONSE, metadata.kind);
  EXPECT_EQ("subscribeToVideo", metadata.name->view());
  // The chunk buffer size, plus one for the first response.
  EXPECT_EQ(rocket::test::be32(8), requests[0].bytes.substr(6, 4));
  // The processor cancelled the stream on the server.
  waitForFrames(peer, 9 /* CANCEL */, 1);
  // The failed stream has given its slot back and no longer counts towards the in-flight limit.
  EXPECT_EQ(0u, channel_->getSaturationStatus().inflightRequestsAndStreams);
}

TEST_F(RocketClientChannelTest, DestructionClosesTheConnection) {
  struct Closed : CloseCallback {
    void channelClosed() override { ++count; }
    int count = 0;
  } closed;
  ScriptedPeer peer(&heartbeatPeer);
  connect(peer);
  auto out = call();
  loopUntil([&] { return out->done; });
  channel_->setCloseCallback(&closed);
  // Dropping the fixture's pointer destroys the channel. The count is read right after it, so the
  // close callback has to run during the destruction, and just once.
  channel_.reset();
  EXPECT_EQ(1, closed.count);
}

// Drives a fiber manager from the test's event base.
class EventBaseLoop : public corval::fibers::LoopController {
 public:
  explicit EventBaseLoop(corval::EventBase& evb) : evb_(evb) {}
  void setFiberManager(corval::fibers::FiberManager* manager) override { manager_ = manager; }
  void schedule() override {
    // The run is queued on the event base instead of being made inside schedule(). The lambda
    // holds this controller's address, so the controller must still exist when the loop gets to
    // it.
    evb_.runInLoop([this] { runLoop(); });
  }
  void scheduleThreadSafe() override {
    // May be called from another thread, so the run is handed over to the event base's own thread.
    evb_.runInEventBaseThread([this] { runLoop(); });
  }
  void runLoop() override { manager_->loopUntilNoReady(); }
  // Fiber time-outs use the event base's timer and so fire only while that loop runs.
  corval::HHWheelTimer* timer() override { return &evb_.timer(); }

 private:
  corval::EventBase& evb_;
  // Set by the fiber manager through setFiberManager, which has to happen before runLoop uses the
  // pointer.
  corval::fibers::FiberManager* manager_{nullptr};
};

TEST_F(RocketClientChannelTest, SynchronousCallbackWaitsOnAFiber) {
  ScriptedPeer peer(&heartbeatPeer);
  connect(peer);
  corval::fibers::FiberManager manager(std::make_unique<EventBaseLoop>(evb_));
  ClientReceiveState state;
  bool finished = false;
  // The task refers to locals of the test, so the loop below runs until the manager has no tasks
  // left before they are destroyed.
  manager.addTask([&] {
    // The callback lives on the fiber's stack, which works because the send does not return before
    // the reply is in. Only the fiber waits, leaving the thread free to run the event base that
    // reads the reply.
    ClientSyncCallback<false> callback(&state);
    channel_->sendRequestResponse(RpcOptions(), BorrowedOrOwnedString::borrowed("heartbeat"),
                                  corval::IOBuf::copyBuffer(std::string(1, '\0')),
                                  std::make_shared<transport::THeader>(),
                                  RequestClientCallback::Ptr(&callback));
    // The reply is there when the send returns.
    finished = callback.baton().ready();
  });
  loopUntil([&] { return manager.hasTasks() == false && finished; });
  EXPECT_FALSE(state.isException()) << state.exception().what().toStdString();
  // 2 is Thrift's message type for a reply.
  EXPECT_EQ(2, state.messageType());
  // The state holds a whole legacy message including the method name, not just the one body byte
  // that the peer sent.
  EXPECT_EQ(test::legacyMessage(2, 2, "heartbeat", std::string(1, '\0')),
            test::chainString(state.serializedResponse()));
}

}  // namespace
}  // namespace apache::thrift
