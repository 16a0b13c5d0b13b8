/*
 * Runs sinks of a RocketClient against a ScriptedPeer and checks both sides of the exchange: the
 * callbacks the client delivers and the frames the peer receives. A test scripts the peer's
 * answers, connects, opens a sink with a RecordingSink, then turns the event loop until a
 * condition holds. The recorder writes callbacks down as strings, so one comparison covers content
 * and order, and it keeps the server callback through which the test pushes elements, completion
 * or errors. Tests that loop over cases reset `client_` at the end of a case, so the next connect
 * starts with fresh state.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "thrift/lib/cpp/transport/TTransportException.h"
#include "thrift/lib/cpp2/async/RocketResponseDecoding.h"
#include "thrift/lib/cpp2/transport/rocket/RocketException.h"
#include "thrift/lib/cpp2/transport/rocket/StreamPayloadPacking.h"
#include "thrift/lib/cpp2/transport/rocket/client/EncodedErrors.h"
#include "thrift/lib/cpp2/transport/rocket/client/RocketClient.h"
#include "thrift/lib/cpp2/transport/rocket/client/RocketSinkServerCallback.h"
#include "thrift/lib/cpp2/transport/rocket/client/test/ScriptedPeer.h"
#include "thrift/lib/cpp2/transport/rocket/client/test/StreamTestSupport.h"

namespace apache::thrift::rocket {
namespace {

using test::cancelFrame;
using test::errorFrame;
using test::framesOfType;
using test::kComplete;
using test::kError;
using test::kExt;
using test::kNext;
using test::kPayload;
using test::kRequestChannel;
using test::payloadFrame;
using test::payloadOf;
using test::PeerFrame;
using test::requestNFrame;
using test::ScriptedPeer;
using test::text;
using test::u32At;
using transport::TTransportException;

// Records every delivery as one line, in order; `onCredits` may push.
class RecordingSink : public SinkClientCallback {
 public:
  // Keeps the raw server callback for later pushes. Several tests use its turning non-null as the
  // condition to stop looping and start sending.
  bool firstResponseArrived(FirstResponseData&& first, corval::EventBase*,
                            SinkServerCallback* server) override {
    events.push_back("first:" + text(first.payload.get()));
    serverCallback = server;
    return true;
  }
  // The event holds only what(), which for some exception types is just a class name, so the
  // wrapper is kept as well for tests that check type or data.
  void firstResponseFailed(corval::exception_wrapper ew) override {
    events.push_back(std::string("firstFailed:") + ew.get_exception()->what());
    error = ew;
    ended = true;
  }
  void finalResponseArrived(StreamPayload&& payload) override {
    events.push_back("final:" + text(payload.payload.get()));
    ended = true;
  }
  // The prefix differs from that of firstResponseFailed, so a test can tell whether the failure
  // came before or after the first response.
  void finalResponseFailed(corval::exception_wrapper ew) override {
    events.push_back(std::string("finalFailed:") + ew.get_exception()->what());
    error = ew;
    ended = true;
  }
  // The credits are recorded before the hook runs, so whatever the pushes inside it cause comes
  // later in `events`.
  void creditsGranted(uint64_t credits) override {
    events.push_back("credits:" + std::to_string(credits));
    if (onCredits) {
      onCredits();
    }
  }
  void setServerCallback(SinkServerCallback& server) override { serverCallback = &server; }

  std::vector<std::string> events;
  corval::exception_wrapper error;
  SinkServerCallback* serverCallback{nullptr};
  std::function<void()> onCredits;
  // Set by the final response and by both failure callbacks. It stays false after sinkError, which
  // brings no callback, so a loop waiting for it there would not finish.
  bool ended{false};
};

// The client, event loop helpers and closing come from ClientTestBase; this class adds the opening
// call and a wait for frames at the peer.
class RocketSinkTest : public test::ClientTestBase {
 protected:
  // The client gets a plain pointer to `sink`, which must therefore live until the sink has ended
  // or the client is closed. The 30 second default keeps the first response timeout out of the way
  // unless a test passes a shorter one.
  void open(RecordingSink& sink, uint8_t frameMode = RocketSinkServerCallback::kPayloadFrames,
            const std::optional<CompressionSettings>& compression = std::nullopt,
            std::chrono::milliseconds firstResponseTimeout = std::chrono::seconds(30)) {
    client_->sendRequestSink(Payload::makeFromData(std::string_view("req")), firstResponseTimeout,
                             &sink, frameMode, compression);
  }

  // Runs until the peer received `count` frames of `type`.
  std::vector<PeerFrame> awaitFrames(const ScriptedPeer& peer, uint8_t type, std::size_t count) {
    // Stops at `count` or more, so the result may hold extra frames. Callers that need an exact
    // number assert the size themselves.
    loopUntil([&] { return framesOfType(peer, type).size() >= count; });
    return framesOfType(peer, type);
  }
};

// A whole sink exchange: first response, two credits, two elements and a completion pushed from
// inside creditsGranted, then the final response.
TEST_F(RocketSinkTest, OpensPushesCompletesAndReceivesTheFinalResponse) {
  ScriptedPeer peer([](const PeerFrame& f, const auto& send) {
    const uint32_t id = f.streamId();
    if (f.type() == kRequestChannel) {
      send(payloadFrame(id, kNext, "", "hello"));
      send(requestNFrame(id, 2));
    } else if (f.type() == kPayload && (f.typeWord() & kComplete) != 0) {
      // Credits after the client completed reach nobody.
      send(requestNFrame(id, 5));
      send(payloadFrame(id, kNext | kComplete, "", "done"));
    }
  });
  connect(peer);
  RecordingSink sink;
  // Pushing and completing happen while the client is still delivering the credits, so this also
  // covers calls back into the sink from its own callback. Two credits allow exactly e1 and e2;
  // the completion needs none.
  sink.onCredits = [&] {
    EXPECT_TRUE(sink.serverCallback->sinkNext(StreamPayload(corval::IOBuf::copyBuffer("e1"), {})));
    EXPECT_TRUE(sink.serverCallback->sinkNext(StreamPayload(corval::IOBuf::copyBuffer("e2"), {})));
    EXPECT_TRUE(sink.serverCallback->sinkComplete());
  };
  open(sink);
  loopUntil([&] { return sink.ended; });
  EXPECT_EQ(sink.events, (std::vector<std::string>{"first:hello", "credits:2", "final:done"}));
  EXPECT_EQ(client_->streamCount(), 0u);
  EXPECT_TRUE(client_->isAlive());

  const auto all = peer.frames();
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[0].type(), 1);  // SETUP in front of the sink's opening
  EXPECT_EQ(all[1].type(), kRequestChannel);
  auto opening = framesOfType(peer, kRequestChannel);
  ASSERT_EQ(opening.size(), 1u);
  // `bytes` starts at the stream id, without the 3-byte length. Offset 6 thus skips the 4-byte id
  // and the 2-byte type word and lands on the initial request count.
  EXPECT_EQ(u32At(opening[0].bytes, 6), 2u);  // first and final response
  auto pushed = framesOfType(peer, kPayload);
  ASSERT_EQ(pushed.size(), 3u);
  // The mask 0x60 keeps the next and complete bits and drops the others, such as the metadata bit
  // 0x100, so elements compare as next alone and the last frame as complete alone.
  EXPECT_EQ(pushed[0].typeWord() & 0x60, kNext);
  EXPECT_EQ(payloadOf(pushed[0]).data, "e1");
  EXPECT_EQ(payloadOf(pushed[1]).data, "e2");
  EXPECT_EQ(pushed[2].typeWord() & 0x60, kComplete);
  EXPECT_EQ(payloadOf(pushed[2]).data, "");
}

// One PAYLOAD with next and complete is both the first response and the end of the sink. The
// client still reports a final response, with empty data, so the callback sees a regular ending.
TEST_F(RocketSinkTest, FirstResponseWithCompleteEndsTheSinkWithAnEmptyFinalResponse) {
  ScriptedPeer peer([](const PeerFrame& f, const auto& send) {
    if (f.type() == kRequestChannel) {
      send(payloadFrame(f.streamId(), kNext | kComplete, "", "only"));
    }
  });
  connect(peer);
  RecordingSink sink;
  open(sink);
  loopUntil([&] { return sink.ended; });
  EXPECT_EQ(sink.events, (std::vector<std::string>{"first:only", "final:"}));
  EXPECT_EQ(client_->streamCount(), 0u);
}

// How sinkNext sends an element in each frame mode.
TEST_F(RocketSinkTest, FrameModesChooseTheElementFrame) {
  CompressionSettings zlib;
  zlib.codecConfig.emplace().set<CodecSettings::zlibConfig>(ZlibCodecSettings{});
  struct Case {
    uint8_t mode;
    std::optional<CompressionSettings> compression;
    uint8_t type;        // 0: nothing is sent
    uint16_t flags;      // flag bits of the frame
    uint32_t extType;    // EXT frames only
  };
  // Flags are the low ten bits of the type word. 0x120 is metadata 0x100 plus next 0x20; 0x220 is
  // ignore 0x200 plus 0x20, with no metadata bit. Mode 3 matches none of the named modes: sinkNext
  // still returns true, but no element frame goes out.
  const std::vector<Case> cases = {
      {RocketSinkServerCallback::kPayloadFrames, std::nullopt, kPayload, 0x120, 0},
      {RocketSinkServerCallback::kPayloadFrames, zlib, kPayload, 0x120, 0},
      {RocketSinkServerCallback::kExtAlignedPage, std::nullopt, kExt, 0x220, 0xFB1},
      {RocketSinkServerCallback::kExtCustomAlloc, zlib, kExt, 0x220, 0xFB3},
      {3, std::nullopt, 0, 0, 0},
  };
  // 2000 equal bytes shrink well under zlib, which the size comparison at the end of the test
  // relies on.
  const std::string element(2000, 'z');
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    ScriptedPeer peer([](const PeerFrame& f, const auto& send) {
      if (f.type() == kRequestChannel) {
        send(payloadFrame(f.streamId(), kNext, "", "first"));
      }
    });
    connect(peer);
    RecordingSink sink;
    open(sink, c.mode, c.compression);
    loopUntil([&] { return sink.serverCallback != nullptr; });
    StreamChunkMetadata meta;
    // A marker entry that shows which modes carry the element's metadata: PAYLOAD frames return it
    // after unpacking, EXT frames have none.
    meta.otherMetadata = StringMap{{"k", "v"}};
    EXPECT_TRUE(sink.serverCallback->sinkNext(
        StreamPayload(corval::IOBuf::copyBuffer(element), std::move(meta))));
    // A completion behind it shows that everything before it has arrived.
    sink.serverCallback->sinkComplete();
    // In payload mode the element itself is a PAYLOAD without the complete bit, so a non-empty
    // list is not enough; the last frame must be the completion.
    auto payloads = framesOfType(peer, kPayload);
    loopUntil([&] {
      payloads = framesOfType(peer, kPayload);
      return !payloads.empty() && (payloads.back().typeWord() & kComplete) != 0;
    });
    std::vector<PeerFrame> sent = c.type == kExt ? framesOfType(peer, kExt) : payloads;
    if (c.type == kPayload) {
      sent.pop_back();  // the completion
    }
    if (c.type == 0) {
      // The single PAYLOAD is the completion, which shows the element was dropped rather than
      // still on its way.
      EXPECT_EQ(payloads.size(), 1u);
      EXPECT_TRUE(framesOfType(peer, kExt).empty());
      // The completed sink still waits for its final response, and the client holds a pointer to
      // the local `sink`. Closing here fails it while the object is alive, instead of after this
      // iteration has destroyed it.
      closeClient();
      client_.reset();
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].typeWord() & 0x3ff, c.flags);
    const auto received = payloadOf(sent[0]);
    if (c.type == kExt) {
      // Data only: neither metadata nor compression.
      EXPECT_EQ(u32At(sent[0].bytes, 6), c.extType);
      EXPECT_EQ(received.data, element);
    } else {
      // Joins metadata and data into one buffer and passes the metadata size as the border between
      // them, which is the shape unpackStreamPayload takes. Unpacking also undoes the compression,
      // so the text must equal the original element.
      auto decoded = unpackStreamPayload(Payload::makeFromMetadataAndData(
          corval::IOBuf::copyBuffer(received.metadata + received.data), received.metadata.size()));
      ASSERT_TRUE(decoded.hasValue());
      EXPECT_EQ(text(decoded.value().payload.get()), element);
      EXPECT_EQ(decoded.value().metadata.otherMetadata->at("k"), "v");
      EXPECT_EQ(decoded.value().metadata.compression.has_value(), c.compression.has_value());
      if (c.compression) {
        EXPECT_LT(received.data.size(), element.size());
      }
    }
    closeClient();
    client_.reset();
  }
}

// sinkError ends the sink on the client's side with one frame.
TEST_F(RocketSinkTest, SinkErrorsBecomeOneFrameAndReleaseTheSink) {
  struct Case {
    const char* name;
    int16_t version;
    std::function<corval::exception_wrapper()> error;
    uint8_t type;
    std::string body;  // ERROR: code and data; PAYLOAD: data
  };
  // The version decides how an encoded element travels: 8 sends it as a PAYLOAD, 7 as an ERROR
  // with code 0x201. A RocketException keeps its own code, here 0x202, and another exception
  // becomes 0x201 with its class name and message as data.
  const std::vector<Case> cases = {
      {"rocket exception", 8,
       [] {
         return corval::make_exception_wrapper<RocketException>(ErrorCode::REJECTED,
                                                                corval::IOBuf::copyBuffer("no"));
       },
       kError, test::be32(0x202) + "no"},
      {"encoded element, version 8", 8,
       [] {
         return corval::make_exception_wrapper<apache::thrift::detail::EncodedStreamError>(
             StreamPayload(corval::IOBuf::copyBuffer("bad"), {}));
       },
       kPayload, "bad"},
      {"encoded element, version 7", 7,
       [] {
         return corval::make_exception_wrapper<apache::thrift::detail::EncodedStreamError>(
             StreamPayload(corval::IOBuf::copyBuffer("bad"), {}));
       },
       kError, test::be32(0x201) + "bad"},
      {"other exception", 8,
       [] { return corval::make_exception_wrapper<std::runtime_error>("boom"); }, kError,
       test::be32(0x201) + "std::runtime_error: boom"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer([](const PeerFrame& f, const auto& send) {
      if (f.type() == kRequestChannel) {
        send(payloadFrame(f.streamId(), kNext, "", "first"));
      }
    });
    connect(peer);
    // Must follow connect, which supplies the new client after the reset at the end of the
    // previous case.
    client_->setServerVersion(c.version);
    RecordingSink sink;
    open(sink);
    loopUntil([&] { return sink.serverCallback != nullptr; });
    sink.serverCallback->sinkError(c.error());
    // Checked before the loop turns again: sinkError releases the sink at once and does not wait
    // for the frame to reach the peer.
    EXPECT_EQ(client_->streamCount(), 0u);
    const auto sent = awaitFrames(peer, c.type, 1);
    ASSERT_EQ(sent.size(), 1u);
    if (c.type == kError) {
      EXPECT_EQ(sent[0].bytes.substr(6), c.body);
    } else {
      EXPECT_EQ(sent[0].typeWord() & 0x60, kNext | kComplete);
      EXPECT_EQ(payloadOf(sent[0]).data, c.body);
    }
    // The client ended the sink itself, so neither finalResponseArrived nor finalResponseFailed
    // follows.
    EXPECT_EQ(sink.events, (std::vector<std::string>{"first:first"}));
    EXPECT_TRUE(client_->isAlive());
    client_.reset();
  }
}

// Frames a server must not send on an open sink: each ends the sink and
// closes the connection, never the process.
TEST_F(RocketSinkTest, ContractViolationsEndTheSinkAndTheConnection) {
  // `text` serves twice: bare in the sink's failure event, and wrapped in the connection's closing
  // message.
  struct Case {
    std::function<std::string(uint32_t)> frame;
    std::string text;
    TTransportException::TTransportExceptionType type;
  };
  // After the first response the one valid payload has both next and complete, so the three other
  // combinations fail. A count must lie in 1 to 0x7fffffff: 0 is too small and 0x80000000 is one
  // too large. Cancel differs in its exception type but closes the connection as well.
  const std::vector<Case> cases = {
      {[](uint32_t id) { return payloadFrame(id, kNext, "", "x"); },
       "Received sink payload frame with next flag set but complete flag not set",
       TTransportException::STREAMING_CONTRACT_VIOLATION},
      {[](uint32_t id) { return payloadFrame(id, kComplete, "", ""); },
       "Received sink payload frame with complete flag set but next flag not set",
       TTransportException::STREAMING_CONTRACT_VIOLATION},
      {[](uint32_t id) { return payloadFrame(id, 0, "", ""); },
       "Received sink payload frame with both next and complete flags not set",
       TTransportException::STREAMING_CONTRACT_VIOLATION},
      {[](uint32_t id) { return cancelFrame(id); }, "Received Cancel frame",
       TTransportException::INTERRUPTED},
      {[](uint32_t id) { return requestNFrame(id, 0x80000000u); },
       "Received RequestN frame with invalid count",
       TTransportException::STREAMING_CONTRACT_VIOLATION},
      {[](uint32_t id) { return requestNFrame(id, 0); }, "Received RequestN frame with invalid count",
       TTransportException::STREAMING_CONTRACT_VIOLATION},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ScriptedPeer peer([&](const PeerFrame& f, const auto& send) {
      if (f.type() == kRequestChannel) {
        send(payloadFrame(f.streamId(), kNext, "", "first"));
        // Sent right behind the first response, so the sink is open when the bad frame is handled
        // and the failure arrives as finalFailed, not firstFailed.
        send(c.frame(f.streamId()));
      }
    });
    connect(peer);
    RecordingSink sink;
    open(sink);
    loopUntilClosed();
    EXPECT_EQ(sink.events, (std::vector<std::string>{"first:first", "finalFailed:" + c.text}));
    auto* failure = sink.error.get_exception<TTransportException>();
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->getType(), c.type);
    EXPECT_EQ(closeText(), "Streaming contract violation: " + c.text + ". Closing the connection.");
    EXPECT_EQ(client_->streamCount(), 0u);
    client_.reset();
  }
}

// Failures before the first response: the client callback learns it and
// the server receives ERROR CANCELED.
TEST_F(RocketSinkTest, FailuresBeforeTheFirstResponseCancelTheSink) {
  // Two sinks share the connection. The first opened has stream id 1 and is rejected; the other
  // gets no answer and runs into its own 50 ms timeout.
  ScriptedPeer peer([](const PeerFrame& f, const auto& send) {
    if (f.type() == kRequestChannel && f.streamId() == 1) {
      send(errorFrame(1, 0x202, "busy"));
    }
  });
  connect(peer);
  RecordingSink rejected, silent;
  open(rejected);
  open(silent, RocketSinkServerCallback::kPayloadFrames, std::nullopt,
       std::chrono::milliseconds(50));
  loopUntil([&] { return rejected.ended && silent.ended; });
  // what() gives only the class name, so the server's text "busy" is read from the exception
  // below.
  EXPECT_EQ(rejected.events, (std::vector<std::string>{"firstFailed:RocketException"}));
  auto* rocket = rejected.error.get_exception<RocketException>();
  ASSERT_NE(rocket, nullptr);
  EXPECT_EQ(text(rocket->errorData()), "busy");
  EXPECT_EQ(silent.events, (std::vector<std::string>{"firstFailed:TTransportException: Timed out"}));
  // Both callbacks have ended by now, but the frames may still be under way. The rejected sink
  // sends an ERROR too, although the server ended it first, hence two.
  auto errors = awaitFrames(peer, kError, 2);
  ASSERT_EQ(errors.size(), 2u);
  for (const auto& e : errors) {
    EXPECT_EQ(u32At(e.bytes, 6), 0x203u);  // CANCELED
  }
  EXPECT_TRUE(client_->isAlive());
  EXPECT_EQ(client_->streamCount(), 0u);
}

// Headers for an open sink cause no event and no failure, and closing the client reports a failed
// final response.
TEST_F(RocketSinkTest, HeadersPushesAreDroppedAndClosingFailsOpenSinks) {
  auto pushed = packHeadersPayload(
      HeadersPayload(HeadersPushContent{StringMap{{"h", "v"}}}, PayloadCompressionInfo{}));
  const std::string headersMeta = text(pushed.cloneMetadata().get());
  // The packed buffer holds metadata followed by data, so cutting off metadataSize() bytes leaves
  // the data.
  const std::string headersData = pushed.buffer().toString().substr(pushed.metadataSize());
  ScriptedPeer peer([&](const PeerFrame& f, const auto& send) {
    if (f.type() == kRequestChannel) {
      const uint32_t id = f.streamId();
      send(payloadFrame(id, kNext, "", "first"));
      // An EXT frame built by hand. The length counts 10 bytes for stream id (4), type word (2)
      // and extended type (4), then 3 for the metadata length field and the two parts; the length
      // field itself is not counted.
      send(test::be24(uint32_t(10 + 3 + headersMeta.size() + headersData.size())) +
           test::be32(id) + test::be16(uint16_t((63 << 10) | 0x300)) + test::be32(0xFB0) +
           test::be24(uint32_t(headersMeta.size())) + headersMeta + headersData);
      // Acts as a marker: frames are handled in order, so once these credits arrive the headers
      // frame has been dealt with. Had it been recorded, the second event would not be
      // "credits:1".
      send(requestNFrame(id, 1));
    }
  });
  connect(peer);
  RecordingSink sink;
  open(sink);
  loopUntil([&] { return sink.events.size() == 2; });
  EXPECT_EQ(sink.events, (std::vector<std::string>{"first:first", "credits:1"}));
  closeClient();
  EXPECT_EQ(sink.events.back(), "finalFailed:test done");
  EXPECT_EQ(client_->streamCount(), 0u);
}

}  // namespace
}  // namespace apache::thrift::rocket
