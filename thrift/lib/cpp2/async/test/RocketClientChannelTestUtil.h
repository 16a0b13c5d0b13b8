/*
 * Tests built on the fixture connect a channel over loopback to a scripted peer, start calls, and
 * then turn the event base by hand until the outcome they hold is marked done. That outcome is
 * shared between the test and a callback that deletes itself, so it outlives the callback. On the
 * peer's side, the parsing helpers take apart the raw bytes of received frames, counting from a
 * six-byte header of stream id and type word. The setup helper builds the bytes with which a peer
 * answers a SETUP frame.
 */
#pragma once
// Shared pieces of the RocketClientChannel tests: a recording reply
// callback, the fixture that connects a channel to a scripted peer, and
// frame parsing of what the peer received.
#include <event2/event.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "corval/SocketAddress.h"
#include "corval/io/async/AsyncSocket.h"
#include "corval/io/async/EventBase.h"
#include "thrift/lib/cpp/transport/THeader.h"
#include "thrift/lib/cpp2/async/RequestClientCallback.h"
#include "thrift/lib/cpp2/async/RocketClientChannel.h"
#include "thrift/lib/cpp2/async/test/ChannelTestUtil.h"
#include "thrift/lib/cpp2/transport/rocket/client/test/ScriptedPeer.h"

namespace apache::thrift::test {

using rocket::test::PeerFrame;
using rocket::test::ScriptedPeer;
using PeerSend = std::function<void(std::string)>;

// The RSocket flags COMPLETE (0x40) and NEXT (0x20) together: one payload frame both carries the
// reply and ends the stream.
inline constexpr std::uint16_t kNextComplete = 0x60;
inline constexpr std::uint8_t kSetupFrame = 1;
inline constexpr std::uint8_t kRequestResponseFrame = 4;
inline constexpr std::uint8_t kRequestFnfFrame = 5;
inline constexpr std::uint8_t kRequestStreamFrame = 6;
inline constexpr std::uint8_t kMetadataPushFrame = 12;

// What one call's reply callback was told.
struct CallOutcome {
  int sent = 0;
  bool done = false;
  std::optional<ClientReceiveState> reply;
  corval::exception_wrapper error;

  // Gives an empty string when no std::exception is held, so an empty text alone does not show
  // that the call has finished.
  std::string errorText() const {
    const std::exception* e = error.get_exception();
    return e ? e->what() : "";
  }
  int transportType() const {
    const auto* e = error.get_exception<transport::TTransportException>();
    return e ? e->getType() : -1;
  }
};

// Deletes itself after its final notification (the send for one-way).
class RecordingCallback : public RequestClientCallback {
 public:
  // Must be created with new, because the final notification ends in delete this.
  RecordingCallback(std::shared_ptr<CallOutcome> out, bool oneWay)
      : out_(std::move(out)), oneWay_(oneWay) {}
  // A call that expects a reply keeps the object alive here, since notifyReply or notifyError is
  // still to come.
  void notifyRequestSent() noexcept override {
    ++out_->sent;
    if (oneWay_) {
      out_->done = true;
      delete this;
    }
  }
  void notifyReply(ClientReceiveState&& state) noexcept override {
    out_->reply.emplace(std::move(state));
    out_->done = true;
    delete this;
  }
  void notifyError(corval::exception_wrapper error) noexcept override {
    out_->error = std::move(error);
    out_->done = true;
    delete this;
  }

 private:
  std::shared_ptr<CallOutcome> out_;
  bool oneWay_;
};

// The metadata and data of a request frame the peer received.
struct RequestParts {
  std::string metadata;
  std::string data;
};

// Each byte passes through uint8_t first, because a char of 0x80 or more may be negative and would
// spread its sign into the higher bits. Bytes 00 01 02 give 258. The caller must make sure that
// three bytes are left.
inline std::uint32_t be24At(const std::string& bytes, std::size_t at) {
  return (std::uint32_t(std::uint8_t(bytes[at])) << 16) |
         (std::uint32_t(std::uint8_t(bytes[at + 1])) << 8) | std::uint8_t(bytes[at + 2]);
}

inline RequestParts requestParts(const PeerFrame& frame) {
  std::size_t at = 6;
  if (frame.type() == kRequestStreamFrame) {
    at += 4;  // initial request count
  }
  RequestParts parts;
  // 0x100 is the RSocket metadata flag; without it no length field is present and the rest is
  // data. In a request-response frame with a metadata length of 5, the metadata takes bytes 9 to
  // 13 and the data starts at 14.
  if (frame.typeWord() & 0x100) {
    const std::uint32_t length = be24At(frame.bytes, at);
    parts.metadata = frame.bytes.substr(at + 3, length);
    at += 3 + length;
  }
  parts.data = frame.bytes.substr(at);
  return parts;
}

inline RequestMetadata requestMetadata(const PeerFrame& frame) {
  return readCompactString<RequestMetadata>(requestParts(frame).metadata);
}

// The metadata of a SETUP frame: after major, minor, keep-alive, lifetime
// (no resume token) and the two length-prefixed MIME types.
inline std::string setupMetadata(const PeerFrame& frame) {
  // This comes to 18, where the one-byte length of the first MIME type sits.
  std::size_t at = 6 + 2 + 2 + 4 + 4;
  for (int mimeType = 0; mimeType < 2; ++mimeType) {
    at += 1 + std::uint8_t(frame.bytes[at]);
  }
  const std::uint32_t length = be24At(frame.bytes, at);
  return frame.bytes.substr(at + 3, length);
}

// Builds a METADATA_PUSH frame on stream 0. The three-byte prefix counts the six header bytes and
// the metadata but not itself. 0x3100 is frame type 12 shifted left by ten bits (0x3000) plus the
// metadata flag 0x100.
inline std::string serverPushSetup(std::int32_t version) {
  ServerPushMessage push;
  SetupReply reply;
  reply.version = version;
  push.set<ServerPushMessage::setupResponse>(reply);
  const std::string metadata = compactString(push);
  return rocket::test::be24(std::uint32_t(6 + metadata.size())) + rocket::test::be32(0) +
         rocket::test::be16(0x3100) + metadata;
}

class ChannelFixture : public testing::Test {
 protected:
  void TearDown() override { channel_.reset(); }

  void connect(ScriptedPeer& peer) {
    channel_ = RocketClientChannel::newChannel(corval::AsyncTransport::UniquePtr(
        new corval::AsyncSocket(&evb_, corval::SocketAddress("127.0.0.1", peer.port()))));
  }

  // Only starts the call; the outcome fills in while loopUntil runs. The body is copied, but the
  // method name is borrowed, so pass a literal or a string that outlives the call.
  std::shared_ptr<CallOutcome> call(RpcOptions options = RpcOptions(),
                                    std::string body = std::string(1, '\0'),
                                    std::shared_ptr<transport::THeader> header = nullptr,
                                    const char* method = "heartbeat") {
    auto out = std::make_shared<CallOutcome>();
    if (!header) {
      header = std::make_shared<transport::THeader>();
    }
    channel_->sendRequestResponse(options, BorrowedOrOwnedString::borrowed(method),
                                  corval::IOBuf::copyBuffer(body.data(), body.size()),
                                  std::move(header),
                                  RequestClientCallback::Ptr(new RecordingCallback(out, false)));
    return out;
  }

  std::shared_ptr<CallOutcome> oneWay(std::string body = std::string(1, '\0')) {
    auto out = std::make_shared<CallOutcome>();
    channel_->sendRequestNoResponse(RpcOptions(), BorrowedOrOwnedString::borrowed("notify"),
                                    corval::IOBuf::copyBuffer(body.data(), body.size()),
                                    std::make_shared<transport::THeader>(),
                                    RequestClientCallback::Ptr(new RecordingCallback(out, true)));
    return out;
  }

  // Runs the loop until `done` holds (bounded so a broken test fails, not
  // hangs).
  void loopUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      // A failed ASSERT leaves just this function, not the test, so callers still have to check
      // the outcome afterwards.
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "condition never held";
      // Not blocking here means that the condition and the deadline are checked again even when no
      // event arrives; the short sleep keeps the wait from spinning.
      evb_.loopOnce(EVLOOP_NONBLOCK);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

  // Declared before channel_ and therefore destroyed after it, because the channel's socket holds
  // a pointer to this event base.
  corval::EventBase evb_;
  RocketClientChannel::Ptr channel_;
};

}  // namespace apache::thrift::test
