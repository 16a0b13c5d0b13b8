/*
 * Exercises RocketClient from its public calls down to the bytes on the wire. The fixture connects
 * a client through a socket that records each write to a scripted peer, which answers by callback
 * or when a test sends frames itself. Requests are only queued when they are made, so a test must
 * turn the event loop before anything is written or answered, and results come back through
 * outcome objects shared with the callbacks. The order of calls between loop turns therefore
 * decides what counts as queued, written or answered. Fire-and-forget, stream frames,
 * fiber-blocking calls, reassembly and the stream id allocator are covered as well.
 */
#include <event2/event.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "corval/SocketAddress.h"
#include "corval/experimental/observer/detail/ObserverManager.h"
#include "corval/fibers/FiberManager.h"
#include "corval/fibers/LoopController.h"
#include "corval/io/Cursor.h"
#include "corval/io/IOBufQueue.h"
#include "corval/io/async/AsyncSocket.h"
#include "corval/io/async/EventBase.h"
#include "generated/rpcmetadata/CompactRecordCodec.h"
#include "generated/rpcmetadata/RpcMetadata.h"
#include "thrift/lib/cpp/transport/TTransportException.h"
#include "thrift/lib/cpp2/protocol/CompactProtocol.h"
#include "thrift/lib/cpp2/transport/rocket/RocketException.h"
#include "thrift/lib/cpp2/transport/rocket/RocketFlags.h"
#include "thrift/lib/cpp2/transport/rocket/client/RocketClient.h"
#include "thrift/lib/cpp2/transport/rocket/client/StreamIdAllocator.h"
#include "thrift/lib/cpp2/transport/rocket/client/test/ScriptedPeer.h"
#include "thrift/lib/cpp2/transport/rocket/client/test/StreamTestSupport.h"

namespace apache::thrift::rocket {
namespace {

using test::be16;
using test::be24;
using test::be32;
using test::errorFrame;
using test::payloadFrame;
using test::PeerFrame;
using test::ScriptedPeer;
using test::toBytes;
using transport::TTransportException;

// Flag bits of a payload frame: 0x40 (complete) and 0x20 (next) together mark a whole single
// response. Sending 0x20 alone for a request is a contract violation, which ConnectionErrorsClose
// checks.
constexpr uint16_t kNextComplete = 0x60;
// Set on every fragment except the last, so the receiver keeps collecting until a frame arrives
// without it.
constexpr uint16_t kFollows = 0x80;

// Records every chain the client hands to its socket.
class CountingSocket : public corval::AsyncSocket {
 public:
  CountingSocket(corval::EventBase* evb, const corval::SocketAddress& address,
                 std::shared_ptr<std::vector<std::string>> writes)
      : AsyncSocket(evb, address), writes_(std::move(writes)) {}
  // One entry is recorded per call, not per frame, so the size of the vector tells how well the
  // client batches its frames.
  void writeChain(WriteCallback* callback, std::unique_ptr<corval::IOBuf>&& buf,
                  corval::WriteFlags flags) override {
    // The bytes must be copied before the next line gives the buffer away.
    writes_->push_back(toBytes(*buf));
    AsyncSocket::writeChain(callback, std::move(buf), flags);
  }

 private:
  // Shared with the fixture, so the record can still be read after the client has destroyed its
  // socket.
  std::shared_ptr<std::vector<std::string>> writes_;
};

// What one request's callback saw. The test and the callback share it because the client owns the
// callback and may destroy it before the test looks. The counters, rather than booleans, let a
// test notice a second delivery.
struct Outcome {
  int writeSuccess{0};
  int responses{0};
  corval::Try<Payload> result;

  // Moves the data out of the stored payload, so call it once per outcome and only after a
  // successful response.
  std::string data() {
    auto copy = result.value().moveData();
    return toBytes(*copy);
  }
  std::string errorText() const {
    auto* e = result.exception().get_exception();
    return e ? e->what() : "";
  }
  // Gives -1 both when there is no exception and when it is of another class, because the cast of
  // a null or unrelated pointer yields null.
  int transportType() const {
    auto* e = dynamic_cast<const TTransportException*>(result.exception().get_exception());
    return e ? e->getType() : -1;
  }
};

class RecordingCallback : public RocketClient::RequestResponseCallback {
 public:
  explicit RecordingCallback(std::shared_ptr<Outcome> out) : out_(std::move(out)) {}
  void onWriteSuccess() noexcept override { out_->writeSuccess++; }
  void onResponsePayload(corval::Try<Payload>&& payload) noexcept override {
    out_->responses++;
    out_->result = std::move(payload);
  }

 private:
  std::shared_ptr<Outcome> out_;
};

// Builds the frame in which the server reports its version. Without a value the version field
// stays unset, which the client must also cope with.
std::string serverPushSetup(std::optional<int32_t> version) {
  ServerPushMessage push;
  SetupReply reply;
  reply.version = version;
  push.set<ServerPushMessage::setupResponse>(reply);
  corval::IOBufQueue queue(corval::IOBufQueue::cacheChainLength());
  CompactProtocolWriter writer;
  writer.setOutput(&queue);
  writeCompact(writer, push);
  const std::string metadata = toBytes(*queue.move());
  // The length counts the 6 header bytes and the metadata but not its own 3 bytes. Stream id 0
  // addresses the connection. The top six bits of the 16-bit word are the frame type and the rest
  // are flags: 0x3100 is type 12 (0x3100 >> 10) with 0x100, metadata present.
  return be24(uint32_t(6 + metadata.size())) + be32(0) + be16(0x3100) + metadata;
}

class RocketClientTest : public test::ClientTestBase {
 protected:
  // Undoes the time-out mock that ServerVersionNotReportedCloses sets. The wait lets the restored
  // value reach the flag's observers, so that the next test does not start with the 20 ms limit.
  void TearDown() override {
    ClientTestBase::TearDown();
    THRIFT_FLAG_UNMOCK(rocket_server_version_timeout_ms);
    corval::observer_detail::ObserverManager::waitForUpdates();
  }

  // Replaces client_ with a fresh client for this peer. Tests that loop over several peers reset
  // client_ at the end of each round, before that round's peer goes away.
  void connect(ScriptedPeer& peer) {
    auto* socket = new CountingSocket(&evb_, corval::SocketAddress("127.0.0.1", peer.port()),
                                      writes_);
    // The 8 is the metadata size and covers all of "setup-md", so the SETUP frame carries no data.
    // SetupGoesWithTheFirstRequestInOneWrite relies on this length.
    auto setup = std::make_unique<SetupFrame>(Payload::makeFromMetadataAndData(
        corval::IOBuf::copyBuffer(std::string("setup-md")), 8));
    client_ = RocketClient::create(evb_, corval::AsyncTransport::UniquePtr(socket),
                                   std::move(setup));
  }

  // Queues a request and returns its outcome at once; nothing is written until the loop runs. The
  // default time-out is long enough that only tests passing a short one should see it expire.
  std::shared_ptr<Outcome> request(const std::string& data,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    auto out = std::make_shared<Outcome>();
    // The first byte, "m", is the metadata and the rest is the data. The echo peer depends on
    // exactly one metadata byte to find where the data starts.
    client_->sendRequestResponse(
        Payload::makeFromMetadataAndData(corval::IOBuf::copyBuffer("m" + data), 1), timeout,
        std::make_unique<RecordingCallback>(out));
    return out;
  }

  std::shared_ptr<std::vector<std::string>> writes_ = std::make_shared<std::vector<std::string>>();
};

// Echoes every request's data back as its reply.
void echo(const PeerFrame& f, const std::function<void(std::string)>& send) {
  // Type 4 is a request-response. Other frames, such as SETUP, get no answer.
  if (f.type() == 4) {
    // Skips the 6-byte header, the 3-byte metadata length and the one metadata byte. For
    // request("a") the tail is "ma", so the substring from 10 is "a" and the reply "re:a".
    send(payloadFrame(f.streamId(), kNextComplete, "", "re:" + f.bytes.substr(6 + 3 + 1)));
  }
}

// Both requests are queued before the loop first runs, so SETUP and the two requests must leave in
// a single write, with SETUP in front.
TEST_F(RocketClientTest, SetupGoesWithTheFirstRequestInOneWrite) {
  ScriptedPeer peer(echo);
  connect(peer);
  auto a = request("a");
  auto b = request("b");
  loopUntil([&] { return a->responses == 1 && b->responses == 1; });
  ASSERT_EQ(1u, writes_->size());
  const std::string& write = (*writes_)[0];
  // The first nine bytes are the 3-byte length, the 4-byte stream id and the type word. The length
  // is 40 fixed bytes, 3 for the metadata length and 8 for "setup-md", which makes 51; 0x0500 is
  // type 1 with the metadata flag.
  EXPECT_EQ(be24(40 + 3 + 8) + be32(0) + be16(0x0500), write.substr(0, 9));
  auto frames = peer.frames();
  ASSERT_EQ(3u, frames.size());
  EXPECT_EQ(1, frames[0].type());
  EXPECT_EQ(1u, frames[1].streamId());
  EXPECT_EQ(3u, frames[2].streamId());
  EXPECT_EQ("re:a", a->data());
  EXPECT_EQ("re:b", b->data());
  EXPECT_EQ(1, a->writeSuccess);

  auto c = request("c");
  loopUntil([&] { return c->responses == 1; });
  ASSERT_EQ(2u, writes_->size());
  // Dropping the 3-byte length leaves the bytes in the form PeerFrame expects, beginning with the
  // stream id.
  EXPECT_EQ(4, PeerFrame{(*writes_)[1].substr(3)}.type()) << "no second SETUP";
}

// Here the requests are made while the loop is already running, so the write has to wait until the
// callbacks of that turn are done. Flushing on the first request would give more than one write.
TEST_F(RocketClientTest, RequestsFromLoopCallbacksShareOneWrite) {
  ScriptedPeer peer(echo);
  connect(peer);
  std::vector<std::shared_ptr<Outcome>> outs;
  for (int i = 0; i < 3; ++i) {
    evb_.runInLoop([&, i] { outs.push_back(request(std::to_string(i))); });
  }
  // The size check comes first because outs[2] does not exist until the third callback has run.
  loopUntil([&] { return outs.size() == 3 && outs[2]->responses == 1; });
  EXPECT_EQ(1u, writes_->size());
  EXPECT_EQ("re:0", outs[0]->data());
  EXPECT_EQ("re:2", outs[2]->data());
}

// The peer stays silent until request 3 arrives and then answers it before request 1, so replies
// have to be matched by stream id and not by order.
TEST_F(RocketClientTest, RepliesReachTheirRequestsAndFragmentsReassemble) {
  ScriptedPeer peer([](const PeerFrame& f, const std::function<void(std::string)>& send) {
    if (f.type() != 4) {
      return;
    }
    if (f.streamId() == 3) {
      // Answered first, in three fragments; the metadata comes first.
      send(payloadFrame(3, kNextComplete | kFollows, "MD", "one-"));
      // Later fragments carry no metadata, so the total stays at the 2 bytes of "MD" while the
      // data grows to "one-two-three".
      send(payloadFrame(3, kNextComplete | kFollows, "", "two-"));
      send(payloadFrame(3, kNextComplete, "", "three"));
      send(payloadFrame(1, kNextComplete, "", "first"));
    }
  });
  connect(peer);
  auto first = request("x");
  auto second = request("y");
  loopUntil([&] { return first->responses == 1 && second->responses == 1; });
  EXPECT_EQ("first", first->data());
  EXPECT_EQ(2u, second->result.value().metadataSize());
  EXPECT_EQ("one-two-three", second->data());
}

// The peer ignores stream 1 only. The second request gets stream 3 and is answered, which shows
// that an expired request costs neither the connection nor a slot in the request count.
TEST_F(RocketClientTest, RequestTimesOutAndTheConnectionStays) {
  ScriptedPeer peer([](const PeerFrame& f, const std::function<void(std::string)>& send) {
    if (f.type() == 4 && f.streamId() != 1) {
      send(payloadFrame(f.streamId(), kNextComplete, "", "late but fine"));
    }
  });
  connect(peer);
  auto silent = request("never", std::chrono::milliseconds(30));
  loopUntil([&] { return silent->responses == 1; });
  EXPECT_EQ(TTransportException::TIMED_OUT, silent->transportType());
  auto ok = request("later");
  loopUntil([&] { return ok->responses == 1; });
  EXPECT_EQ("late but fine", ok->data());
  EXPECT_TRUE(client_->isAlive());
  EXPECT_EQ(0u, client_->requestCount());
}

// Covers three stages a request can be in at close: written and waiting, queued but unsent, and
// made after the close. Each must be answered exactly once, and the error of the first close is
// the one kept.
TEST_F(RocketClientTest, CloseFailsEveryPendingRequestOnceFirstErrorWins) {
  ScriptedPeer peer;
  connect(peer);
  auto written1 = request("1");
  auto written2 = request("2");
  loopUntil([&] { return written1->writeSuccess == 1 && written2->writeSuccess == 1; });
  // The loop is not run between this call and the close, so the request is certain to be unsent.
  auto queued = request("3");
  client_->close(corval::make_exception_wrapper<TTransportException>(
      TTransportException::INTERRUPTED, "first error"));
  client_->close(corval::make_exception_wrapper<TTransportException>(
      TTransportException::UNKNOWN, "second error"));
  // An unsent request fails inside close() itself, with a text that tells the caller it never
  // left. The written ones are checked only after the loop has brought the client to Closed.
  EXPECT_EQ(1, queued->responses);
  EXPECT_EQ("Dropping unsent request. Connection closed after: "
            "apache::thrift::transport::TTransportException: first error",
            queued->errorText());
  loopUntil([&] { return client_->connectionState() == RocketClient::ConnectionState::Closed; });
  for (auto& out : {written1, written2}) {
    EXPECT_EQ(1, out->responses);
    EXPECT_EQ("first error", out->errorText());
  }
  auto afterClose = request("4");
  EXPECT_EQ(1, afterClose->responses);
  EXPECT_EQ("Write not scheduled on disconnected client", afterClose->errorText());
}

TEST_F(RocketClientTest, DestructionWaitsForPendingRequests) {
  ScriptedPeer peer;
  connect(peer);
  auto out = request("x");
  loopUntil([&] { return out->writeSuccess == 1; });
  // The raw pointer remains usable after the reset only because the pending request holds the
  // client. It is not touched again once closeNow has answered that request.
  RocketClient* client = client_.get();
  client_.reset();
  EXPECT_EQ(0, out->responses) << "a waiting request keeps the client alive";
  EXPECT_TRUE(client->isAlive());
  client->closeNow(TTransportException(TTransportException::UNKNOWN, "Destroying RocketClient"));
  EXPECT_EQ(1, out->responses);
  EXPECT_EQ("Destroying RocketClient", out->errorText());
}

// The event base is local so that the test can destroy it while a request is pending; the outcome
// is declared outside the scope so it can be read afterwards.
TEST_F(RocketClientTest, EventBaseDestructionFailsRequests) {
  ScriptedPeer peer;
  auto out = std::make_shared<Outcome>();
  {
    corval::EventBase evb;
    auto* socket =
        new CountingSocket(&evb, corval::SocketAddress("127.0.0.1", peer.port()), writes_);
    auto client = RocketClient::create(evb, corval::AsyncTransport::UniquePtr(socket),
                                       std::make_unique<SetupFrame>(Payload()));
    client->sendRequestResponse(Payload::makeFromData("x"), std::chrono::seconds(30),
                                std::make_unique<RecordingCallback>(out));
    // The loop is turned by hand because loopUntil drives the fixture's event base, not this one.
    while (out->writeSuccess == 0) {
      evb.loopOnce(EVLOOP_NONBLOCK);
    }
    // Gives up the test's reference, but the waiting request keeps the client alive, so it is the
    // end of the scope that fails the request.
    client.reset();
  }
  EXPECT_EQ(1, out->responses);
  EXPECT_EQ("Destroying EventBase", out->errorText());
}

// The form of the terminate frame depends on the server's version, so it is parked until the
// version is known, and later frames must queue behind it. The two versions lie on either side of
// the threshold of 7.
TEST_F(RocketClientTest, ServerVersionWaitKeepsFrameOrder) {
  for (int32_t version : {6, 8}) {
    ScriptedPeer peer(echo);
    writes_->clear();
    connect(peer);
    client_->addInteraction();
    auto first = request("first");
    loopUntil([&] { return first->responses == 1; });
    client_->terminateInteraction(42);
    auto after = request("after");
    // There is no event to wait for when nothing should happen, so a number of loop turns gives a
    // wrongly released frame its chance to be sent.
    for (int i = 0; i < 20; ++i) {
      evb_.loopOnce(EVLOOP_NONBLOCK);
    }
    EXPECT_EQ(2u, peer.frameCount()) << "nothing overtakes the parked frame";
    peer.send(serverPushSetup(version));
    loopUntil([&] { return after->responses == 1; });
    auto frames = peer.frames();
    ASSERT_EQ(4u, frames.size());
    // Version 6 gets the terminate as an extension frame (type 63), version 8 as a metadata push
    // (type 12). In both cases it precedes the request made after it.
    EXPECT_EQ(version < 7 ? 63 : 12, frames[2].type()) << version;
    EXPECT_EQ(4, frames[3].type());
    EXPECT_EQ(version, client_->getServerVersion());
    loopUntil([&] { return client_->operationCount() == 0 && client_->interactionCount() == 0; });
    client_.reset();
  }
}

TEST_F(RocketClientTest, ServerVersionNotReportedCloses) {
  THRIFT_FLAG_SET_MOCK(rocket_server_version_timeout_ms, 20);
  // The mocked flag is delivered through observers, so it must have settled before the client is
  // made, or the client could still see the normal limit.
  corval::observer_detail::ObserverManager::waitForUpdates();
  ScriptedPeer peer(echo);
  connect(peer);
  client_->addInteraction();
  auto first = request("first");
  loopUntil([&] { return first->responses == 1; });
  client_->terminateInteraction(7);
  auto parked = request("parked");
  loopUntil([&] { return parked->responses == 1; });
  EXPECT_EQ("Server version not reported", closeText());
  // The request queued behind the parked frame was never written, so it fails as unsent when the
  // version wait expires.
  EXPECT_NE(std::string::npos, parked->errorText().find("Dropping unsent request"));
}

// The version arrives as 32 bits but is stored in 16: 40000 becomes 0x7FFF (32767), while -5 and a
// missing value become 0.
TEST_F(RocketClientTest, ServerVersionIsClamped) {
  struct Case {
    std::optional<int32_t> sent;
    int16_t stored;
  };
  for (const Case& c : {Case{9, 9}, Case{std::nullopt, 0}, Case{40000, 0x7FFF}, Case{-5, 0}}) {
    ScriptedPeer peer;
    connect(peer);
    auto out = request("x");
    loopUntil([&] { return out->writeSuccess == 1; });
    peer.send(serverPushSetup(c.sent));
    // Until a report arrives the version reads -1. Clamping negative reports to 0 keeps them
    // distinct from that state, and this wait depends on it.
    loopUntil([&] { return client_->getServerVersion() != -1; });
    EXPECT_EQ(c.stored, client_->getServerVersion());
    client_.reset();
  }
}

// One connection-level failure: the bytes the peer sends, then the type and exact text of the
// exception the client must close with.
struct ConnectionErrorCase {
  const char* name;
  std::string bytes;
  int type;
  std::string text;
};

TEST_F(RocketClientTest, ConnectionErrorsClose) {
  // Errors on stream 0 concern the whole connection. The malformed frames are built by hand:
  // 0x2801 is a payload frame (type 10) with the undefined flag bit 1, and 0x1000 is a request
  // frame (type 4), which a client should not receive.
  const std::vector<ConnectionErrorCase> cases = {
      {"unhandled control error", errorFrame(0, 0x101, ""), TTransportException::END_OF_FILE,
       "Unhandled error frame on control stream [CONNECTION_ERROR]"},
      {"with data", errorFrame(0, 0x101, "why"), TTransportException::END_OF_FILE,
       "Unhandled error frame on control stream: why [CONNECTION_ERROR]"},
      {"invalid setup", errorFrame(0, 1, "bad"), TTransportException::NOT_OPEN,
       "Connection setup failed: bad [INVALID_SETUP]"},
      {"drain complete", errorFrame(0, 0xFB000000, ""), TTransportException::NOT_OPEN,
       "Server shutdown [CONNECTION_DRAIN_COMPLETE]"},
      {"reserved flag bits", be24(6) + be32(1) + be16(0x2801), TTransportException::UNKNOWN,
       "Bad frame received, closing connection: received invalid flags 1"},
      {"payload without complete", payloadFrame(1, 0x20, "", "x"),
       TTransportException::STREAMING_CONTRACT_VIOLATION,
       "Client received single response payload without next or complete flag"},
      {"request frame on a request id", be24(6) + be32(1) + be16(0x1000),
       TTransportException::NETWORK_ERROR,
       "Client attempting to handle unhandleable frame type: 4"},
      {"error after fragments",
       payloadFrame(1, kNextComplete | kFollows, "", "part") + errorFrame(1, 0x201, ""),
       TTransportException::STREAMING_CONTRACT_VIOLATION,
       "Partial payload has arrived before an error frame."},
      {"frame shorter than 6", be24(2) + "ab", TTransportException::UNKNOWN,
       "Bad frame received, closing connection: frame length 2 is below the minimum of 6"},
      {"corrupt push", be24(7) + be32(0) + be16(0x3100) + "\xff",
       TTransportException::CORRUPTED_DATA, "Failed to deserialize metadata push frame"},
  };
  // Every case ends its connection, so each needs its own peer and client. The request is written
  // first because several cases address stream 1 and need it to be waiting.
  for (const auto& c : cases) {
    ScriptedPeer peer;
    connect(peer);
    auto out = request("x");
    loopUntil([&] { return out->writeSuccess == 1; });
    peer.send(c.bytes);
    loopUntil([&] { return out->responses == 1; });
    auto* e = dynamic_cast<const TTransportException*>(client_->closeError().get_exception());
    ASSERT_NE(nullptr, e) << c.name;
    EXPECT_EQ(c.type, e->getType()) << c.name;
    EXPECT_EQ(c.text, std::string(e->what())) << c.name;
    EXPECT_EQ(c.text, out->errorText()) << c.name << ": the pending request gets the same error";
    client_.reset();
  }
}

// An error frame on a request's own stream fails that request alone and leaves the connection up.
// The server's message is in errorData(), while what() is a fixed text.
TEST_F(RocketClientTest, ErrorFrameReachesItsRequest) {
  ScriptedPeer peer([](const PeerFrame& f, const std::function<void(std::string)>& send) {
    if (f.type() == 4) {
      send(errorFrame(f.streamId(), 0x202, "overloaded"));
    }
  });
  connect(peer);
  auto out = request("x");
  loopUntil([&] { return out->responses == 1; });
  auto* e = dynamic_cast<const RocketException*>(out->result.exception().get_exception());
  ASSERT_NE(nullptr, e);
  EXPECT_EQ(ErrorCode::REJECTED, e->getErrorCode());
  EXPECT_EQ("overloaded", toBytes(*e->errorData()));
  EXPECT_STREQ("RocketException", e->what());
  EXPECT_TRUE(client_->isAlive());
}

TEST_F(RocketClientTest, DrainLetsWrittenRequestsFinish) {
  ScriptedPeer peer;
  connect(peer);
  auto written = request("w");
  loopUntil([&] { return written->writeSuccess == 1; });
  // The drain notice is sent twice to show that a repeat while already draining changes nothing.
  peer.send(errorFrame(0, 0x102, "") + errorFrame(0, 0x102, ""));
  loopUntil([&] {
    return client_->connectionState() == RocketClient::ConnectionState::Draining;
  });
  auto refused = request("r");
  EXPECT_EQ("Write not scheduled on disconnected client", refused->errorText());
  EXPECT_EQ(0, written->responses);
  // Request 1 is the last one in flight, so its reply both completes it and lets the drain move on
  // to Closed.
  peer.send(payloadFrame(1, kNextComplete, "", "done"));
  loopUntil([&] { return client_->connectionState() == RocketClient::ConnectionState::Closed; });
  EXPECT_EQ("done", written->data());
  EXPECT_EQ("Connection closed by server", closeText());
  auto* e = dynamic_cast<const TTransportException*>(client_->closeError().get_exception());
  EXPECT_EQ(TTransportException::END_OF_FILE, e->getType());
}

// No request is left whose reply could finish the drain, so the notice itself has to trigger the
// close.
TEST_F(RocketClientTest, DrainWithNothingInFlightClosesAtOnce) {
  ScriptedPeer peer(echo);
  connect(peer);
  auto out = request("x");
  loopUntil([&] { return out->responses == 1; });
  peer.send(errorFrame(0, 0x102, ""));
  loopUntil([&] { return client_->connectionState() == RocketClient::ConnectionState::Closed; });
  EXPECT_EQ("Connection closed by server", closeText());
}

TEST_F(RocketClientTest, FailingStateTakesTheServersReason) {
  ScriptedPeer peer;
  connect(peer);
  auto out = request("x");
  loopUntil([&] { return out->writeSuccess == 1; });
  // Both frames go in one send so that the second can be parsed while the close caused by the
  // first is still under way. Unlike a second local close(), this later server reason replaces the
  // first.
  peer.send(errorFrame(0, 0x101, "") + errorFrame(0, 0xFB000000, ""));
  loopUntil([&] { return out->responses == 1; });
  // The second control error arrived in the same read, before the final close.
  EXPECT_EQ("Server shutdown [CONNECTION_DRAIN_COMPLETE]", out->errorText());
}

TEST_F(RocketClientTest, ReassemblyIsCapped) {
  ScriptedPeer peer([](const PeerFrame& f, const std::function<void(std::string)>& send) {
    if (f.type() == 4) {
      for (int i = 0; i < 4; ++i) {
        // Three fragments make 900 bytes and the fourth 1200, which passes the cap of 1000. All
        // are marked as having more to follow, so the limit must be applied while collecting, not
        // when the response is complete.
        send(payloadFrame(f.streamId(), kNextComplete | kFollows, "", std::string(300, 'a')));
      }
    }
  });
  connect(peer);
  client_->setMaxReassembledSize(1000);
  auto out = request("x");
  loopUntil([&] { return out->responses == 1; });
  EXPECT_EQ(TTransportException::INVALID_FRAME_SIZE, out->transportType());
  EXPECT_EQ("Reassembled response exceeds 1000 bytes", out->errorText());
}

TEST_F(RocketClientTest, PeerClosingFailsPendingRequests) {
  auto peer = std::make_unique<ScriptedPeer>();
  connect(*peer);
  auto out = request("x");
  loopUntil([&] { return out->writeSuccess == 1; });
  peer->closeConnection();
  loopUntil([&] { return out->responses == 1; });
  EXPECT_EQ(TTransportException::END_OF_FILE, out->transportType()) << out->errorText();
}

// Issues a second request from inside the first one's reply.
class ChainingCallback : public RocketClient::RequestResponseCallback {
 public:
  ChainingCallback(std::shared_ptr<Outcome> out, std::function<void()> next)
      : out_(std::move(out)), next_(std::move(next)) {}
  void onWriteSuccess() noexcept override { out_->writeSuccess++; }
  void onResponsePayload(corval::Try<Payload>&& payload) noexcept override {
    out_->responses++;
    out_->result = std::move(payload);
    // Runs last, so the outcome is already recorded when the follow-up is issued from inside the
    // client's reply handling.
    next_();
  }

 private:
  std::shared_ptr<Outcome> out_;
  std::function<void()> next_;
};

// Both replies come in one send. Handling the first issues request 3, which is still queued when
// the reply for stream 3 is parsed, so the client closes instead of matching that reply to an
// unsent request.
TEST_F(RocketClientTest, ReplyForAStillQueuedRequestIsRejected) {
  ScriptedPeer peer([](const PeerFrame& f, const std::function<void(std::string)>& send) {
    if (f.type() == 4 && f.streamId() == 1) {
      send(payloadFrame(1, kNextComplete, "", "one") + payloadFrame(3, kNextComplete, "", "forged"));
    }
  });
  connect(peer);
  auto first = std::make_shared<Outcome>();
  std::shared_ptr<Outcome> second;
  client_->sendRequestResponse(Payload::makeFromData("a"), std::chrono::seconds(30),
                               std::make_unique<ChainingCallback>(first, [&] { second = request("b"); }));
  // second is null until the first reply's callback has run, hence the pointer test in front.
  loopUntil([&] { return second && second->responses == 1; });
  EXPECT_EQ("one", first->data());
  EXPECT_EQ(TTransportException::NOT_OPEN, second->transportType()) << "failed unsent";
  EXPECT_EQ("Received a frame for request 3 before it was sent", closeText());
}

class FnfCallback : public RocketClient::RequestFnfCallback {
 public:
  explicit FnfCallback(std::shared_ptr<std::vector<std::string>> results)
      : results_(std::move(results)) {}
  // Turns the write result into text, so "ok" or the error can be compared after the callback is
  // gone.
  void onWrite(corval::Try<void> result) noexcept override {
    results_->push_back(result.hasException() ? result.exception().what().toStdString() : "ok");
  }

 private:
  std::shared_ptr<std::vector<std::string>> results_;
};

TEST_F(RocketClientTest, FireAndForgetCompletesOnWrite) {
  ScriptedPeer peer;
  connect(peer);
  auto results = std::make_shared<std::vector<std::string>>();
  client_->sendRequestFnf(Payload::makeFromData("fnf"), std::make_unique<FnfCallback>(results));
  // Waits for both ends, since the local write can complete before the peer has read the frame.
  // The two frames are SETUP and the fire-and-forget request.
  loopUntil([&] { return results->size() == 1 && peer.frameCount() == 2; });
  EXPECT_EQ("ok", (*results)[0]);
  EXPECT_EQ(5, peer.frames()[1].type());
  EXPECT_EQ(0u, client_->operationCount());
  client_->close(corval::make_exception_wrapper<TTransportException>(
      TTransportException::UNKNOWN, "gone"));
  client_->sendRequestFnf(Payload::makeFromData("late"), std::make_unique<FnfCallback>(results));
  // No loop turn is needed here: on a closed client the callback is run with the error inside the
  // send call.
  ASSERT_EQ(2u, results->size());
  EXPECT_NE(std::string::npos, (*results)[1].find("Write not scheduled on disconnected client"));
}

// The echoed request comes first so that SETUP is already out. The four frames that follow then
// form the second write and appear as frames 2 to 5.
TEST_F(RocketClientTest, StreamFramesAreWrittenInOrder) {
  ScriptedPeer peer(echo);
  connect(peer);
  auto out = request("open");
  loopUntil([&] { return out->responses == 1; });
  EXPECT_TRUE(client_->sendRequestN(5, 0)) << "no credits, nothing sent";
  EXPECT_TRUE(client_->sendRequestN(5, 7));
  client_->sendCancel(7);
  client_->sendError(9, RocketException(ErrorCode::CANCELED, corval::IOBuf::copyBuffer(
                                                                 std::string("bye"))));
  client_->sendExtAlignedPage(11, corval::IOBuf::copyBuffer(std::string("page")), Flags());
  loopUntil([&] { return peer.frameCount() == 6 && client_->operationCount() == 0; });
  auto frames = peer.frames();
  // Type words read as in serverPushSetup: 0x2000 is type 8, 0x2400 type 9, 0x2C00 type 11 and
  // 0xFE00 type 63 with one flag. The credit count, error code or extension type follows the
  // 6-byte header.
  EXPECT_EQ(be32(5) + be16(0x2000) + be32(7), frames[2].bytes);
  EXPECT_EQ(be32(7) + be16(0x2400), frames[3].bytes);
  EXPECT_EQ(be32(9) + be16(0x2C00) + be32(0x203) + "bye", frames[4].bytes);
  EXPECT_EQ(be32(11) + be16(0xFE00) + be32(0xFB1) + "page", frames[5].bytes);
  EXPECT_EQ(2u, writes_->size()) << "one write for the four frames";

  client_->close(corval::make_exception_wrapper<TTransportException>(
      TTransportException::UNKNOWN, "closed"));
  EXPECT_FALSE(client_->sendRequestN(5, 1));
}

// Drives a fiber manager from the test's event base.
class EventBaseLoop : public corval::fibers::LoopController {
 public:
  explicit EventBaseLoop(corval::EventBase& evb) : evb_(evb) {}
  void setFiberManager(corval::fibers::FiberManager* manager) override { manager_ = manager; }
  // Defers the run to a loop callback instead of running fibers in place. manager_ must have been
  // set by then, as runLoop uses it unchecked.
  void schedule() override { evb_.runInLoop([this] { runLoop(); }); }
  void scheduleThreadSafe() override { evb_.runInEventBaseThread([this] { runLoop(); }); }
  void runLoop() override { manager_->loopUntilNoReady(); }
  corval::HHWheelTimer* timer() override { return &evb_.timer(); }

 private:
  corval::EventBase& evb_;
  corval::fibers::FiberManager* manager_{nullptr};
};

// The synchronous calls suspend their caller until the reply, time-out or write. They run on a
// fiber so that loopUntil can go on driving the event base that delivers those events.
TEST_F(RocketClientTest, SynchronousFormsWaitOnAFiber) {
  ScriptedPeer peer([](const PeerFrame& f, const std::function<void(std::string)>& send) {
    if (f.type() == 4 && f.streamId() == 1) {
      send(payloadFrame(1, kNextComplete, "", "sync reply"));
    }
  });
  connect(peer);
  corval::fibers::FiberManager fm(std::make_unique<EventBaseLoop>(evb_));
  std::string reply;
  std::string timedOut;
  std::string fnf;
  bool finished = false;
  fm.addTask([&] {
    auto r = client_->sendRequestResponseSync(Payload::makeFromMetadataAndData(
                                                  corval::IOBuf::copyBuffer(std::string("mx")), 1),
                                              std::chrono::seconds(30), nullptr);
    reply = r.hasValue() ? toBytes(*r.value().moveData()) : "error";
    // This request has stream id 3, which the peer ignores, so the 20 ms time-out is what resumes
    // the fiber.
    auto t = client_->sendRequestResponseSync(Payload::makeFromData("silent"),
                                              std::chrono::milliseconds(20), nullptr);
    timedOut = t.hasException() ? t.exception().what().toStdString() : "value";
    auto w = client_->sendRequestFnfSync(Payload::makeFromData("fnf"));
    fnf = w.hasException() ? "error" : "ok";
    finished = true;
  });
  loopUntil([&] { return finished; });
  EXPECT_EQ("sync reply", reply);
  EXPECT_NE(std::string::npos, timedOut.find("Timed out")) << timedOut;
  EXPECT_EQ("ok", fnf);
  EXPECT_EQ(0u, client_->operationCount());
  EXPECT_TRUE(client_->isAlive());
}

// Feeds frames straight to takeFullPayload. It returns nothing while more fragments are to follow,
// and fragments of streams 5 and 7 are interleaved to show that each stream is collected
// separately.
TEST_F(RocketClientTest, StreamElementFragmentsReassembleUnderACap) {
  ScriptedPeer peer;
  connect(peer);
  auto fragment = [](StreamId id, const std::string& data, bool follows) {
    return PayloadFrame(id, Payload::makeFromData(data), Flags().next(true).follows(follows));
  };
  EXPECT_FALSE(client_->takeFullPayload(fragment(5, "ab", true)));
  EXPECT_FALSE(client_->takeFullPayload(fragment(7, "other", true)));
  EXPECT_FALSE(client_->takeFullPayload(fragment(5, "cd", true)));
  auto whole = client_->takeFullPayload(fragment(5, "ef", false));
  ASSERT_TRUE(whole);
  EXPECT_EQ("abcdef", toBytes(*whole->moveData()));
  auto single = client_->takeFullPayload(fragment(9, "solo", false));
  ASSERT_TRUE(single);
  EXPECT_EQ("solo", toBytes(*single->moveData()));

  client_->setMaxReassembledSize(8);
  // Stream 7 still holds the 5 bytes of "other" from above. Four more make 9, over the cap of 8,
  // so even this final fragment yields no payload and the connection closes.
  EXPECT_FALSE(client_->takeFullPayload(fragment(7, "1234", false)));
  EXPECT_EQ("Reassembled payload exceeds 8 bytes", closeText());
}

TEST(StreamIdAllocator, WrapsAfterTheLargestIdAndSkipsLiveOnes) {
  StreamIdAllocator ids(0x7FFFFFFB);
  auto none = [](StreamId) { return false; };
  EXPECT_EQ(0x7FFFFFFBu, ids.allocate(none));
  EXPECT_EQ(0x7FFFFFFDu, ids.allocate(none));
  EXPECT_EQ(0x7FFFFFFFu, ids.allocate(none));
  // The flag is set when the largest id is handed out, before 1 is reused. From here on the
  // predicate is consulted, so 1 and 3 are skipped and 5 comes next.
  EXPECT_TRUE(ids.wrapped());
  auto live = [](StreamId id) { return id == 1 || id == 3; };
  EXPECT_EQ(5u, ids.allocate(live));
  EXPECT_EQ(7u, ids.allocate(live));
  StreamIdAllocator fresh;
  // The predicate calls every id live, yet 1 is returned because it is not asked before the wrap.
  // After a wrap such a predicate would make allocate loop forever.
  EXPECT_EQ(1u, fresh.allocate([](StreamId) { return true; })) << "no check before the wrap";
  EXPECT_EQ(3u, fresh.allocate(none));
}

}  // namespace
}  // namespace apache::thrift::rocket
