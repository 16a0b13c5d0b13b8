/*
 * Checks server-to-client streams of a RocketClient against a ScriptedPeer: delivery order,
 * credits, the chunk timer, cancelling, errors, draining and the forms that depend on the server's
 * version. The peer's handler answers an opening with frames, the test turns the event loop, and
 * RecordingStream keeps each delivery as a string to compare. Credits link the two directions: the
 * opening and requestN grant them, elements use them up, and an element without one breaks the
 * contract. Some tests send without a stream open, to look at the frame alone.
 */
#include <event2/event.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "corval/SocketAddress.h"
#include "corval/io/async/AsyncSocket.h"
#include "corval/io/async/EventBase.h"
#include "thrift/lib/cpp/transport/TTransportException.h"
#include "thrift/lib/cpp2/async/RocketResponseDecoding.h"
#include "thrift/lib/cpp2/transport/rocket/StreamPayloadPacking.h"
#include "thrift/lib/cpp2/transport/rocket/client/EncodedErrors.h"
#include "thrift/lib/cpp2/transport/rocket/client/RocketClient.h"
#include "thrift/lib/cpp2/transport/rocket/client/RocketStreamServerCallback.h"
#include "thrift/lib/cpp2/transport/rocket/client/test/ScriptedPeer.h"
#include "thrift/lib/cpp2/transport/rocket/client/test/StreamTestSupport.h"

namespace apache::thrift::rocket {
namespace {

using test::be16;
using test::be24;
using test::be32;
using test::errorFrame;
using test::extFrame;
using test::framesOfType;
using test::kCancel;
using test::kComplete;
using test::kNext;
using test::kRequestN;
using test::kRequestStream;
using test::payloadFrame;
using test::PeerFrame;
using test::requestNFrame;
using test::ScriptedPeer;
using test::text;
using test::u32At;
using transport::TTransportException;

// Records every delivery as one line, in order.
class RecordingStream : public StreamClientCallback {
 public:
  bool firstResponseArrived(FirstResponseData&& first, corval::EventBase*,
                            StreamServerCallback* server) override {
    events.push_back("first:" + text(first.payload.get()));
    serverCallback = server;
    return true;
  }
  // Used for failures before the first response, while streamFailed covers those after it. The two
  // prefixes let a test check that the client picked the right one.
  void firstResponseFailed(corval::exception_wrapper ew) override {
    events.push_back(std::string("firstFailed:") + ew.get_exception()->what());
    error = ew;
    ended = true;
  }
  // The hook runs inside the delivery, after the event is recorded, so a test can look at credits
  // and timer as they stand at that moment.
  bool elementArrived(StreamPayload&& payload) override {
    events.push_back("elem:" + text(payload.payload.get()));
    if (onElement) {
      onElement();
    }
    return true;
  }
  void streamFailed(corval::exception_wrapper ew) override {
    events.push_back(std::string("failed:") + ew.get_exception()->what());
    error = ew;
    ended = true;
  }
  void streamCompleted() override {
    events.push_back("complete");
    ended = true;
  }
  // Records the value of one entry, enough because the tests push a single header. Absent or empty
  // headers give "headers:" with nothing behind it.
  bool headersArrived(HeadersPayload&& payload) override {
    const auto& headers = payload.payload.otherMetadata;
    events.push_back("headers:" + (headers && !headers->empty() ? headers->begin()->second : ""));
    return true;
  }
  void setServerCallback(StreamServerCallback& server) override { serverCallback = &server; }

  std::vector<std::string> events;
  corval::exception_wrapper error;
  StreamServerCallback* serverCallback{nullptr};
  std::function<void()> onElement;
  // Set on completion and on both failures, but not by cancel(), which brings no callback.
  bool ended{false};
};

class RocketStreamTest : public test::ClientTestBase {
 protected:
  // `initialRequestN` counts elements without the first response. A nonzero `chunkTimeout` gives a
  // server callback of the chunk timeout type, which ChunkTimeoutTracksCredits casts to; with zero
  // the tests cast to the plain type. `stream` must outlive its use by the client.
  void open(RecordingStream& stream, int32_t initialRequestN,
            std::chrono::milliseconds chunkTimeout = std::chrono::milliseconds(0)) {
    client_->sendRequestStream(Payload::makeFromData(std::string_view("req")),
                               std::chrono::seconds(30), chunkTimeout, initialRequestN, &stream);
  }
};

// Headers pushed between two elements keep their place in the order, and use no credit of their
// own.
TEST_F(RocketStreamTest, DeliversFirstResponseHeadersElementsAndCompletionInOrder) {
  auto pushed = packHeadersPayload(
      HeadersPayload(HeadersPushContent{StringMap{{"h", "v1"}}}, PayloadCompressionInfo{}));
  const std::string headersMeta = text(pushed.cloneMetadata().get());
  const std::string headersData = pushed.buffer().toString().substr(pushed.metadataSize());
  ScriptedPeer peer([&](const PeerFrame& f, const auto& send) {
    if (f.type() == kRequestStream) {
      const uint32_t id = f.streamId();
      send(payloadFrame(id, kNext, "", "hello"));
      send(payloadFrame(id, kNext, "", "a"));
      // Metadata flag 0x100 plus its 3-byte length, as packed.
      send(be24(uint32_t(10 + 3 + headersMeta.size() + headersData.size())) + be32(id) +
           be16(uint16_t((63 << 10) | 0x100)) + be32(0xFB0) + be24(uint32_t(headersMeta.size())) +
           headersMeta + headersData);
      // Next and complete together give two deliveries: the element first, then the completion.
      // Only two of the five credits are used by then, which does not hold back the end.
      send(payloadFrame(id, kNext | kComplete, "", "b"));
    }
  });
  connect(peer);
  RecordingStream stream;
  open(stream, 5);
  loopUntil([&] { return stream.ended; });
  EXPECT_EQ(stream.events,
            (std::vector<std::string>{"first:hello", "elem:a", "headers:v1", "elem:b", "complete"}));
  EXPECT_EQ(client_->streamCount(), 0u);
  EXPECT_TRUE(client_->isAlive());
  auto opening = framesOfType(peer, kRequestStream);
  ASSERT_EQ(opening.size(), 1u);
  EXPECT_EQ(u32At(opening[0].bytes, 6), 6u);  // initialRequestN + 1 for the first response
}

// The opening frame asks for one more than the caller did, to cover the first response, but not
// beyond 0x7fffffff. So 0 becomes 1, and 0x7fffffff stays as it is. A negative count throws.
TEST_F(RocketStreamTest, OpeningCountsAndNegativeRequestN) {
  // Answers only the largest opening, whose credits are then counted.
  ScriptedPeer peer([](const PeerFrame& f, const auto& send) {
    // Stream ids go up in steps of two from 1, so `zero` has 1 and `largest` has 3.
    if (f.type() == kRequestStream && f.streamId() == 3) {
      send(payloadFrame(3, kNext, "", "first"));
    }
  });
  connect(peer);
  RecordingStream zero, largest, negative;
  open(zero, 0);
  open(largest, 0x7fffffff);
  // The inner try checks the message and rethrows, so that EXPECT_THROW can check the type.
  EXPECT_THROW(
      {
        try {
          open(negative, -1);
        } catch (const std::logic_error& e) {
          EXPECT_STREQ(e.what(), "RequestStreamFrame's initialRequestN MUST be > 0");
          throw;
        }
      },
      std::logic_error);
  // Two, not three: the refused opening left no stream behind, and the peer sees no frame for it
  // either.
  EXPECT_EQ(client_->streamCount(), 2u);
  loopUntil([&] { return framesOfType(peer, kRequestStream).size() == 2; });
  auto opening = framesOfType(peer, kRequestStream);
  EXPECT_EQ(u32At(opening[0].bytes, 6), 1u);
  EXPECT_EQ(u32At(opening[1].bytes, 6), 0x7fffffffu);
  EXPECT_TRUE(negative.events.empty());
  // The largest count covers the first response too: one element less.
  loopUntil([&] { return largest.serverCallback != nullptr; });
  EXPECT_EQ(static_cast<RocketStreamServerCallback*>(largest.serverCallback)->credits(),
            0x7ffffffeu);
  closeClient();
  // Closing reports by phase: `zero` never got its first response, `largest` did.
  EXPECT_EQ(zero.events, (std::vector<std::string>{"firstFailed:test done"}));
  EXPECT_EQ(largest.events, (std::vector<std::string>{"first:first", "failed:test done"}));
}

// Grants go out as REQUEST_N frames, and cancel() drops the stream on the client before the server
// hears of it.
TEST_F(RocketStreamTest, CreditsAreClampedAndCancelSendsCancel) {
  ScriptedPeer peer([](const PeerFrame& f, const auto& send) {
    if (f.type() == kRequestStream) {
      send(payloadFrame(f.streamId(), kNext, "", "first"));
    }
  });
  connect(peer);
  RecordingStream stream;
  open(stream, 0);
  loopUntil([&] { return stream.serverCallback != nullptr; });
  EXPECT_TRUE(stream.serverCallback->requestN(0));  // nothing sent
  EXPECT_TRUE(stream.serverCallback->requestN(3));
  // One frame carries at most 0x7fffffff, so 2^40 is cut down to that and the rest is not sent in
  // further frames.
  EXPECT_TRUE(stream.serverCallback->requestN(uint64_t{1} << 40));
  loopUntil([&] { return framesOfType(peer, kRequestN).size() == 2; });
  auto grants = framesOfType(peer, kRequestN);
  EXPECT_EQ(u32At(grants[0].bytes, 6), 3u);
  EXPECT_EQ(u32At(grants[1].bytes, 6), 0x7fffffffu);
  // Granted credits add up past the limit of a single frame: 3 + 2147483647 = 2147483650. The sum
  // still fits 32 unsigned bits.
  EXPECT_EQ(static_cast<RocketStreamServerCallback*>(stream.serverCallback)->credits(),
            3u + 0x7fffffffu);

  const uint32_t id = framesOfType(peer, kRequestStream)[0].streamId();
  // The stream is gone as soon as cancel() returns; the CANCEL frame reaches the peer only once
  // the loop runs.
  stream.serverCallback->cancel();
  EXPECT_FALSE(client_->hasStream(id));
  loopUntil([&] { return framesOfType(peer, kCancel).size() == 1; });
  EXPECT_EQ(framesOfType(peer, kCancel)[0].streamId(), id);
  // A late element for the cancelled stream is dropped.
  peer.send(payloadFrame(id, kNext, "", "late"));
  peer.send(payloadFrame(id, kNext, "", "late"));
  // A second stream serves as a marker. Its first response follows the late elements on the same
  // connection, so when it arrives they have been handled, and the first stream's record can be
  // checked.
  RecordingStream other;
  open(other, 0);
  loopUntil([&] { return other.serverCallback != nullptr; });
  EXPECT_EQ(stream.events, (std::vector<std::string>{"first:first"}));
  EXPECT_TRUE(client_->isAlive());
  closeClient();
  EXPECT_EQ(other.events, (std::vector<std::string>{"first:first", "failed:test done"}));
}

// The chunk timer runs only while the server owes elements. With two credits, "1" leaves one and
// the timer on, "2" leaves none and the timer off.
TEST_F(RocketStreamTest, ChunkTimeoutTracksCredits) {
  ScriptedPeer peer([](const PeerFrame& f, const auto& send) {
    if (f.type() == kRequestStream) {
      send(payloadFrame(f.streamId(), kNext, "", "first"));
      send(payloadFrame(f.streamId(), kNext, "", "1"));
      send(payloadFrame(f.streamId(), kNext, "", "2"));
    }
  });
  connect(peer);
  RecordingStream stream;
  // Starts false and is set only at zero credits, so the test also fails if that point is never
  // reached.
  bool timerStoppedAfterCredits = false;
  open(stream, 2, std::chrono::milliseconds(50));
  // Set after open but still in time, because elements arrive only when the loop runs.
  stream.onElement = [&] {
    auto* s = static_cast<RocketStreamServerCallbackWithChunkTimeout*>(stream.serverCallback);
    // The credit for the element being delivered is already taken off here, so zero is seen during
    // the second element, not after it.
    if (s->credits() == 0) {
      timerStoppedAfterCredits = !s->isChunkTimerScheduled();
    } else {
      EXPECT_TRUE(s->isChunkTimerScheduled());
    }
  };
  loopUntil([&] { return stream.events.size() == 3; });
  EXPECT_TRUE(timerStoppedAfterCredits);
  auto* s = static_cast<RocketStreamServerCallbackWithChunkTimeout*>(stream.serverCallback);
  EXPECT_FALSE(s->isChunkTimerScheduled());
  // Granting a credit starts the timer at once, not at the next element. The peer sends no more,
  // so the 50 ms run out.
  s->requestN(1);
  EXPECT_TRUE(s->isChunkTimerScheduled());
  loopUntil([&] { return stream.ended; });
  EXPECT_EQ(stream.events.back(), "failed:stream chunk timeout");
  // The timeout is the client's own decision, so the server is told with a CANCEL and the
  // connection stays open for other streams.
  loopUntil([&] { return framesOfType(peer, kCancel).size() == 1; });
  EXPECT_TRUE(client_->isAlive());
}

// Frames a server must not send on an open stream: each ends the stream and
// closes the connection, never the process.
TEST_F(RocketStreamTest, ContractViolationsEndTheStreamAndTheConnection) {
  // The stream and the connection can report different texts, so both are listed. Contract
  // violations get a prefix and a suffix in the closing text, while a malformed or unknown frame
  // gives the same text in both places.
  struct Case {
    const char* name;
    std::function<std::string(uint32_t)> frame;
    std::string lastEvent;
    std::string closeText;
  };
  // The stream has one credit, so "x" is fine and "y" is one too many, even when "y" also
  // completes the stream. The short error frame declares 8 bytes: id (4), type word (2) and just 2
  // of the 4 bytes of its error code, hence the underflow.
  const std::vector<Case> cases = {
      {"request n on a stream", [](uint32_t id) { return requestNFrame(id, 5); },
       "failed:Received RequestN frame for stream",
       "Streaming contract violation: Received RequestN frame for stream. Closing the connection."},
      {"cancel on a stream", [](uint32_t id) { return test::cancelFrame(id); },
       "failed:Received Cancel frame",
       "Streaming contract violation: Received Cancel frame. Closing the connection."},
      {"element beyond credits",
       [](uint32_t id) { return payloadFrame(id, kNext, "", "x") + payloadFrame(id, kNext, "", "y"); },
       "failed:Received stream payload frame beyond the granted credits",
       "Streaming contract violation: Received stream payload frame beyond the granted credits. "
       "Closing the connection."},
      {"final element beyond credits",
       [](uint32_t id) {
         return payloadFrame(id, kNext, "", "x") + payloadFrame(id, kNext | kComplete, "", "y");
       },
       "failed:Received stream payload frame beyond the granted credits",
       "Streaming contract violation: Received stream payload frame beyond the granted credits. "
       "Closing the connection."},
      {"payload without next or complete", [](uint32_t id) { return payloadFrame(id, 0, "", "z"); },
       "failed:Received stream payload frame with both next and complete flags not set",
       "Streaming contract violation: Received stream payload frame with both next and complete "
       "flags not set. Closing the connection."},
      {"error frame too short for its code",
       [](uint32_t id) { return be24(8) + be32(id) + be16(0x2C00) + be16(0x0201); },
       "failed:Bad frame received, closing connection: underflow",
       "Bad frame received, closing connection: underflow"},
      {"unknown ext without ignore", [](uint32_t id) { return extFrame(id, 0, 0x1234, "?"); },
       "failed:Received unhandleable ext frame type (0) without ignore flag",
       "Received unhandleable ext frame type (0) without ignore flag"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer([&](const PeerFrame& f, const auto& send) {
      if (f.type() == kRequestStream) {
        send(payloadFrame(f.streamId(), kNext, "", "first"));
        send(c.frame(f.streamId()));
      }
    });
    connect(peer);
    RecordingStream stream;
    open(stream, 1);
    // Waits for the connection to close rather than for the stream to end, because the closing
    // text is checked too.
    loopUntil([&] { return client_->connectionState() == RocketClient::ConnectionState::Closed; });
    // Only the last event is compared: the cases with too many elements deliver "x" before they
    // fail, the others fail right after the first response.
    EXPECT_EQ(stream.events.back(), c.lastEvent);
    EXPECT_EQ(closeText(), c.closeText);
    EXPECT_EQ(client_->streamCount(), 0u);
    client_.reset();
  }
}

// Frames that do not break the connection: an unknown EXT with the ignore flag is skipped, and an
// ERROR for one stream ends that stream alone.
TEST_F(RocketStreamTest, IgnoredExtAndErrorFramesEndOnlyTheStream) {
  ScriptedPeer peer([](const PeerFrame& f, const auto& send) {
    if (f.type() == kRequestStream) {
      send(payloadFrame(f.streamId(), kNext, "", "first"));
      // The same extended type without 0x200 closes the connection in the test above; the flag
      // alone makes the difference.
      send(extFrame(f.streamId(), 0x200, 0x1234, "ignored"));
      // Data that decodes as nothing: still carried, undecoded.
      send(errorFrame(f.streamId(), 0x201, "\xff\x01garbage"));
    }
  });
  connect(peer);
  RecordingStream stream;
  open(stream, 1);
  loopUntil([&] { return stream.ended; });
  // The ignored frame leaves no event. The failure shows a general text because the data is not
  // decoded here; the raw bytes travel inside the exception checked below.
  EXPECT_EQ(stream.events, (std::vector<std::string>{"first:first", "failed:Unknown exception"}));
  // No version was reported: the legacy form.
  auto* encoded = stream.error.get_exception<apache::thrift::detail::EncodedError>();
  ASSERT_NE(encoded, nullptr);
  EXPECT_EQ(text(encoded->encoded.get()), "\xff\x01garbage");
  EXPECT_TRUE(client_->isAlive());
  EXPECT_EQ(client_->streamCount(), 0u);
}

// Both streams fail before their first response, one by an ERROR from the server and one by
// closing the client.
TEST_F(RocketStreamTest, ErrorBeforeFirstResponseAndCloseFailStreams) {
  ScriptedPeer peer([](const PeerFrame& f, const auto& send) {
    if (f.type() == kRequestStream && f.streamId() == 1) {
      send(errorFrame(1, 0x201, "early"));
    }
  });
  connect(peer);
  RecordingStream early, waiting;
  open(early, 1);
  open(waiting, 1);
  loopUntil([&] { return early.ended; });
  EXPECT_EQ(early.events, (std::vector<std::string>{"firstFailed:RocketException"}));
  auto* rocket = early.error.get_exception<RocketException>();
  ASSERT_NE(rocket, nullptr);
  EXPECT_EQ(text(rocket->errorData()), "early");
  // Delivers the failures before it returns: the loop is not run again before the checks that
  // follow.
  client_->closeNow(TTransportException(TTransportException::NOT_OPEN, "closing"));
  EXPECT_EQ(waiting.events, (std::vector<std::string>{"firstFailed:closing"}));
  EXPECT_EQ(client_->streamCount(), 0u);
}

// Headers pushes and sink errors take the form the server's version reads.
TEST_F(RocketStreamTest, VersionDependentSends) {
  struct Case {
    int16_t version;
    bool headers;  // else a sink error
    uint8_t type;
    uint16_t flags;
  };
  // Each kind of send has its own threshold: headers change form between versions 6 and 7, sink
  // errors between 7 and 8. The cases sit on both sides of each.
  const Case cases[] = {
      {6, true, 63, 0x300},  // EXT HEADERS_PUSH, IGNORE and METADATA
      {7, true, 12, 0x100},  // METADATA_PUSH on stream 0
      {7, false, 11, 0},     // ERROR APPLICATION_ERROR
      {8, false, 10, 0x160},  // PAYLOAD NEXT|COMPLETE (with metadata)
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    // Without a handler the peer only records what it receives.
    ScriptedPeer peer;
    connect(peer);
    client_->setServerVersion(c.version);
    // No stream 7 was opened; both calls write their frame for the given id and return true all
    // the same.
    if (c.headers) {
      EXPECT_TRUE(client_->sendHeadersPush(
          7, HeadersPayload(HeadersPushContent{StringMap{{"k", "v"}}}, PayloadCompressionInfo{})));
    } else {
      EXPECT_TRUE(client_->sendSinkError(7, StreamPayload(corval::IOBuf::copyBuffer("bad"), {})));
    }
    // One frame in total: SETUP goes out with the first request, as the sink tests show, and these
    // sends do not bring it along.
    loopUntil([&] { return peer.frameCount() == 1; });
    const auto frame = peer.frames()[0];
    EXPECT_EQ(frame.type(), c.type);
    EXPECT_EQ(frame.typeWord() & 0x3ff, c.flags);
    // METADATA_PUSH belongs to the connection and so uses stream 0, while the other forms carry
    // the stream id in the frame header.
    EXPECT_EQ(frame.streamId(), c.type == 12 ? 0u : 7u);
    if (c.type == 63) {
      EXPECT_EQ(u32At(frame.bytes, 6), 0xFB0u);
    } else if (c.type == 11) {
      EXPECT_EQ(frame.bytes.substr(6), be32(0x201) + "bad");
    }
    client_.reset();
  }
}

// The bytes of a PAYLOAD frame carrying `payload` as packed.
std::string packedPayloadFrame(uint32_t id, uint16_t flags, Payload payload) {
  // Cloning leaves the buffer whole, so it still begins with the metadata and the data starts at
  // metadataSize().
  const std::string metadata = text(payload.cloneMetadata().get());
  return payloadFrame(id, flags, metadata,
                      payload.buffer().toString().substr(payload.metadataSize()));
}

// How a server error reaches the stream: ERROR data undecoded, in the form
// of the server's version; an element declared an exception as a whole.
TEST_F(RocketStreamTest, ServerErrorsReachTheStreamUndecoded) {
  // Setting the exception member of the descriptor is what marks an element as an error. Its data,
  // "why", stays plain bytes.
  PayloadDescriptor descriptor;
  descriptor.set<PayloadDescriptor::exceptionMetadata>(ExceptionDescription{});
  StreamChunkMetadata exceptionMeta;
  exceptionMeta.payloadMetadata = descriptor;
  // Has next but not complete, so the stream ends because of the metadata and not because of a
  // flag. The fixed id 1 works since each case has a new client, whose first stream is 1.
  const std::string exceptionElement = packedPayloadFrame(
      1, kNext, packStreamPayload(StreamPayload(corval::IOBuf::copyBuffer("why"), exceptionMeta)));
  // `held` returns the carried text with a prefix for its type, or an empty string if the wrapper
  // holds another type, so a wrong type shows up as a plain mismatch.
  struct Case {
    int16_t version;
    std::string frame;
    std::function<std::string(const corval::exception_wrapper&)> held;
  };
  const std::vector<Case> cases = {
      {7, errorFrame(1, 0x201, "seven"),
       [](const corval::exception_wrapper& ew) {
         auto* e = ew.get_exception<apache::thrift::detail::EncodedError>();
         return e ? "legacy:" + text(e->encoded.get()) : "";
       }},
      {8, errorFrame(1, 0x201, "eight"),
       [](const corval::exception_wrapper& ew) {
         auto* e = ew.get_exception<apache::thrift::detail::EncodedStreamRpcError>();
         return e ? "rpc:" + text(e->encoded.get()) : "";
       }},
      {8, exceptionElement,
       [](const corval::exception_wrapper& ew) {
         auto* e = ew.get_exception<apache::thrift::detail::EncodedStreamError>();
         // Also asks for the payload metadata, which must survive together with the data.
         return e && e->encoded.metadata.payloadMetadata ? "element:" + text(e->encoded.payload.get())
                                                         : "";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    ScriptedPeer peer([&](const PeerFrame& f, const auto& send) {
      if (f.type() == kRequestStream) {
        send(payloadFrame(f.streamId(), kNext, "", "first"));
        send(c.frame);
      }
    });
    connect(peer);
    client_->setServerVersion(c.version);
    RecordingStream stream;
    open(stream, 1);
    loopUntil([&] { return stream.ended; });
    // The first response and one failure: the exception element is not delivered as an element
    // before it.
    EXPECT_EQ(stream.events.size(), 2u);
    // The frame is compared first because two cases share version 8 and differ only in what the
    // server sends.
    const std::string expected = c.frame == exceptionElement ? "element:why"
                                 : c.version == 7           ? "legacy:seven"
                                                            : "rpc:eight";
    EXPECT_EQ(c.held(stream.error), expected);
    EXPECT_TRUE(client_->isAlive());
    EXPECT_EQ(client_->streamCount(), 0u);
    client_.reset();
  }
}

// A server that announces its shutdown lets open streams finish first.
TEST_F(RocketStreamTest, DrainingConnectionClosesAfterTheLastStreamEnds) {
  // The peer announces the close on stream 0 while stream 1 is open. The client then goes to
  // Draining, still delivers to that stream, and closes once none is left.
  ScriptedPeer peer([](const PeerFrame& f, const auto& send) {
    if (f.type() == kRequestStream) {
      send(payloadFrame(f.streamId(), kNext, "", "first"));
      send(errorFrame(0, 0x102, ""));  // CONNECTION_CLOSE
    }
  });
  connect(peer);
  RecordingStream stream;
  open(stream, 1);
  // Reaching Draining proves the notice was handled, so the check below shows that the open stream
  // was not failed by it.
  loopUntil([&] {
    return client_->connectionState() == RocketClient::ConnectionState::Draining;
  });
  EXPECT_EQ(stream.events, (std::vector<std::string>{"first:first"}));
  // Sent only after the draining check; it uses the single credit and ends the last stream, which
  // is what lets the connection close.
  peer.send(payloadFrame(1, kNext | kComplete, "", "last"));
  loopUntilClosed();
  EXPECT_EQ(stream.events, (std::vector<std::string>{"first:first", "elem:last", "complete"}));
  EXPECT_EQ(closeText(), "Connection closed by server");
}

// Headers pushed on the control stream (servers of version 7 and later).
std::string headersPushFrame(uint32_t id, const std::string& value) {
  // The frame itself goes out on stream 0, so the id of the target stream has to travel inside the
  // message.
  StreamHeadersUpdate update;
  update.streamId = static_cast<int32_t>(id);
  update.headersPayloadContent = HeadersPushContent{StringMap{{"h", value}}};
  ServerPushMessage push;
  push.set<ServerPushMessage::streamHeadersPush>(std::move(update));
  const std::string metadata = text(packCompact(push).get());
  // 0x3100 is type 12 shifted left by ten, plus the metadata bit 0x100. The length is 6 for id and
  // type word plus the metadata, which has no length field of its own because it runs to the end
  // of the frame.
  return be24(uint32_t(6 + metadata.size())) + be32(0) + be16(0x3100) + metadata;
}

TEST_F(RocketStreamTest, PushedHeadersWaitForTheFirstResponse) {
  ScriptedPeer peer([](const PeerFrame& f, const auto& send) {
    if (f.type() == kRequestStream) {
      const uint32_t id = f.streamId();
      send(headersPushFrame(id, "early"));  // dropped: nothing before the first response
      send(payloadFrame(id, kNext, "", "first"));
      send(headersPushFrame(id, "late"));
      // Names a stream that was never opened: the push is dropped without an event, and the
      // connection survives.
      send(headersPushFrame(id + 2, "nobody"));
      // Complete without next ends the stream with no element, so no "elem:" entry appears and the
      // one credit stays unused.
      send(payloadFrame(id, kComplete, "", ""));
    }
  });
  connect(peer);
  RecordingStream stream;
  open(stream, 1);
  loopUntil([&] { return stream.ended; });
  EXPECT_EQ(stream.events, (std::vector<std::string>{"first:first", "headers:late", "complete"}));
  EXPECT_TRUE(client_->isAlive());
}

}  // namespace
}  // namespace apache::thrift::rocket
