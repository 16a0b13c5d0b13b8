// The client against the independent JavaScript companion service over
// loopback: SETUP negotiation, the server's version push and heartbeats.
#include <event2/event.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "corval/SocketAddress.h"
#include "corval/io/IOBufQueue.h"
#include "corval/io/async/AsyncSocket.h"
#include "corval/io/async/EventBase.h"
#include "generated/rpcmetadata/CompactRecordCodec.h"
#include "generated/rpcmetadata/RpcMetadata.h"
#include "thrift/lib/cpp2/protocol/CompactProtocol.h"
#include "thrift/lib/cpp2/transport/rocket/RocketException.h"
#include "thrift/lib/cpp2/transport/rocket/client/RocketClient.h"
#include "thrift/lib/cpp2/transport/rocket/client/test/CompanionService.h"


namespace apache::thrift::rocket {
namespace {

using test::CompanionService;

// Serialises a record into a chain of its own. A non-zero headroom queues an empty buffer of that
// capacity first, which adds nothing to the chain's data length.
template <class Record>
std::unique_ptr<corval::IOBuf> compact(const Record& record, std::size_t headroom = 0) {
  corval::IOBufQueue queue(corval::IOBufQueue::cacheChainLength());
  if (headroom) {
    auto head = corval::IOBuf::create(headroom);
    queue.append(std::move(head));
  }
  CompactProtocolWriter writer;
  writer.setOutput(&queue);
  writeCompact(writer, record);
  return queue.move();
}

std::unique_ptr<SetupFrame> setupFrame() {
  ConnectionSetupMetadata setup;
  setup.minVersion = 8;
  setup.maxVersion = 8;
  auto md = corval::IOBuf::copyBuffer(std::string("\xf0\x9f\x9a\x80", 4));
  md->prependChain(compact(setup));
  // Measured after the join, so it covers both the leading bytes and the record: everything here
  // is metadata.
  const std::size_t size = md->computeChainDataLength();
  return std::make_unique<SetupFrame>(Payload::makeFromMetadataAndData(std::move(md), size));
}

Payload heartbeatRequest() {
  RequestMetadata metadata;
  metadata.protocol = WireProtocol::COMPACT;
  metadata.name = BorrowedOrOwnedString("heartbeat");
  metadata.kind = CallKind::SINGLE_REQUEST_SINGLE_RESPONSE;
  auto chain = compact(metadata);
  // Has to be measured before the argument byte is attached, or that byte would be counted as
  // metadata and the request would carry no data.
  const std::size_t metadataSize = chain->computeChainDataLength();
  // heartbeat takes no arguments: an empty Compact struct.
  chain->prependChain(corval::IOBuf::copyBuffer(std::string(1, '\0')));
  return Payload::makeFromMetadataAndData(std::move(chain), metadataSize);
}

// Shared by the test and the callback, so the outcome stays readable after the client has
// destroyed the callback.
struct Reply {
  int count{0};
  corval::Try<Payload> result;
};

class ReplyCallback : public RocketClient::RequestResponseCallback {
 public:
  explicit ReplyCallback(std::shared_ptr<Reply> reply) : reply_(std::move(reply)) {}
  void onWriteSuccess() noexcept override {}
  void onResponsePayload(corval::Try<Payload>&& payload) noexcept override {
    // Counted rather than flagged, so that a second response to the same request would show up as
    // 2.
    reply_->count++;
    reply_->result = std::move(payload);
  }

 private:
  std::shared_ptr<Reply> reply_;
};

// Issues three requests before the test first drives the event base, so they are outstanding
// together, then checks each reply and the negotiated version.
TEST(SimulatedHeadset, HeartbeatsAndServerVersion) {
  CompanionService service;
  corval::EventBase evb;
  auto client = RocketClient::create(
      evb,
      corval::AsyncTransport::UniquePtr(new corval::AsyncSocket(
          &evb, corval::SocketAddress("127.0.0.1", service.port()))),
      setupFrame());
  std::vector<std::shared_ptr<Reply>> replies;
  for (int i = 0; i < 3; ++i) {
    replies.push_back(std::make_shared<Reply>());
    client->sendRequestResponse(heartbeatRequest(), std::chrono::seconds(10),
                                std::make_unique<ReplyCallback>(replies.back()));
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Waits for the last reply only. The checks below then require the earlier ones to be there as
  // well, so a reply that overtakes another fails the test.
  while (replies.back()->count == 0 && std::chrono::steady_clock::now() < deadline) {
    evb.loopOnce(EVLOOP_NONBLOCK);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  for (auto& reply : replies) {
    ASSERT_EQ(1, reply->count);
    // Comes before value(), which needs a result; on failure the captured exception's text is
    // printed.
    ASSERT_TRUE(reply->result.hasValue()) << reply->result.exception().what().c_str();
    EXPECT_GT(reply->result.value().metadataSize(), 0u);
    auto data = reply->result.value().moveData();
    // One zero byte is an empty Compact struct: the call returns neither a value nor an exception.
    EXPECT_EQ(std::string(1, '\0'), data->moveToCvstring().toStdString());
  }
  // The setup offered version 8 as both bounds, so no other agreed version is acceptable.
  EXPECT_EQ(8, client->getServerVersion());
  EXPECT_TRUE(client->isAlive());
}

}  // namespace
}  // namespace apache::thrift::rocket
