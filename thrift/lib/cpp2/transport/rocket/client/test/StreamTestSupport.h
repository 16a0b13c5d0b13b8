#pragma once
// Shared pieces of the client tests: a client connected to a ScriptedPeer
// on loopback, a loop that runs until a condition holds, and builders /
// readers of the raw stream and sink frames the peer sends and receives.
#include <event2/event.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "corval/SocketAddress.h"
#include "corval/io/async/AsyncSocket.h"
#include "corval/io/async/EventBase.h"
#include "thrift/lib/cpp/transport/TTransportException.h"
#include "thrift/lib/cpp2/transport/rocket/client/RocketClient.h"
#include "thrift/lib/cpp2/transport/rocket/client/test/ScriptedPeer.h"

namespace apache::thrift::rocket::test {

inline constexpr uint16_t kNext = 0x20;
inline constexpr uint16_t kComplete = 0x40;
inline constexpr uint8_t kRequestStream = 6;
inline constexpr uint8_t kRequestChannel = 7;
inline constexpr uint8_t kRequestN = 8;
inline constexpr uint8_t kCancel = 9;
inline constexpr uint8_t kPayload = 10;
inline constexpr uint8_t kError = 11;
inline constexpr uint8_t kExt = 63;

inline uint32_t u32At(const std::string& bytes, std::size_t at) {
  return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
         (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint8_t(bytes[at + 3]);
}

inline std::string extFrame(uint32_t id, uint16_t flags, uint32_t extType,
                            const std::string& data) {
  return be24(uint32_t(10 + data.size())) + be32(id) + be16(uint16_t((63 << 10) | flags)) +
         be32(extType) + data;
}

inline std::string requestNFrame(uint32_t id, uint32_t n) {
  return be24(10) + be32(id) + be16(uint16_t(8 << 10)) + be32(n);
}

inline std::string cancelFrame(uint32_t id) { return be24(6) + be32(id) + be16(9 << 10); }

inline std::string text(const corval::IOBuf* chain) { return chain ? chain->toString() : ""; }

// What follows the header of a received PAYLOAD or EXT frame: its metadata
// (when the METADATA flag is set) and its data.
struct ReceivedPayload {
  std::string metadata;
  std::string data;
};
inline ReceivedPayload payloadOf(const PeerFrame& frame) {
  const std::size_t start = frame.type() == kExt ? 10 : 6;
  if ((frame.typeWord() & 0x100) == 0) {
    return {"", frame.bytes.substr(start)};
  }
  const std::size_t length = (std::size_t(uint8_t(frame.bytes[start])) << 16) |
                             (std::size_t(uint8_t(frame.bytes[start + 1])) << 8) |
                             uint8_t(frame.bytes[start + 2]);
  return {frame.bytes.substr(start + 3, length), frame.bytes.substr(start + 3 + length)};
}

inline std::vector<PeerFrame> framesOfType(const ScriptedPeer& peer, uint8_t type) {
  std::vector<PeerFrame> out;
  for (auto& f : peer.frames()) {
    if (f.type() == type) {
      out.push_back(f);
    }
  }
  return out;
}

class ClientTestBase : public testing::Test {
 protected:
  void TearDown() override { client_.reset(); }

  void connect(ScriptedPeer& peer) {
    auto* socket = new corval::AsyncSocket(&evb_, corval::SocketAddress("127.0.0.1", peer.port()));
    auto setup = std::make_unique<SetupFrame>(Payload::makeFromData(std::string_view("setup")));
    client_ = RocketClient::create(evb_, corval::AsyncTransport::UniquePtr(socket),
                                   std::move(setup));
  }

  // Runs the loop until `done` holds (bounded so a broken test fails, not hangs).
  void loopUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "condition never held";
      evb_.loopOnce(EVLOOP_NONBLOCK);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

  void loopUntilClosed() {
    loopUntil([&] { return client_->connectionState() == RocketClient::ConnectionState::Closed; });
  }

  // Ends the client's open streams while their callbacks still exist.
  void closeClient() {
    client_->closeNow(transport::TTransportException(transport::TTransportException::NOT_OPEN,
                                                     "test done"));
  }

  std::string closeText() const {
    auto* e = client_->closeError().get_exception();
    return e ? e->what() : "";
  }

  corval::EventBase evb_;
  RocketClient::Ptr client_;
};

}  // namespace apache::thrift::rocket::test
