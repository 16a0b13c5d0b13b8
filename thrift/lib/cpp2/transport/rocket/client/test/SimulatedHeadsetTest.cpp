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

extern char** environ;

namespace apache::thrift::rocket {
namespace {

// Runs the companion service on a free port for the life of the object.
class CompanionService {
 public:
  CompanionService() {
    int fds[2];
    if (::pipe(fds) != 0) {
      throw std::runtime_error("pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const std::string script =
        std::string(NATIVE_SOURCE_DIR) + "/tools/simulated-headset/bin/VeskarService";
    std::vector<std::string> args = {"node", script, "--port", "0", "--host", "127.0.0.1",
                                     "--log", "/dev/null"};
    std::vector<char*> argv;
    for (auto& a : args) {
      argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), environ) != 0) {
      throw std::runtime_error("cannot start node");
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = ::fdopen(fds[0], "r");
    char line[4096];
    while (std::fgets(line, sizeof(line), out_)) {
      const std::string text(line);
      const auto at = text.find("\"port\":");
      if (text.find("\"listening\"") != std::string::npos && at != std::string::npos) {
        port_ = static_cast<uint16_t>(std::stoi(text.substr(at + 7)));
        return;
      }
    }
    throw std::runtime_error("the service did not report its port");
  }
  ~CompanionService() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    std::fclose(out_);
  }
  uint16_t port() const { return port_; }

 private:
  pid_t pid_{0};
  std::FILE* out_{nullptr};
  uint16_t port_{0};
};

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
  const std::size_t size = md->computeChainDataLength();
  return std::make_unique<SetupFrame>(Payload::makeFromMetadataAndData(std::move(md), size));
}

Payload heartbeatRequest() {
  RequestMetadata metadata;
  metadata.protocol = WireProtocol::COMPACT;
  metadata.name = BorrowedOrOwnedString("heartbeat");
  metadata.kind = CallKind::SINGLE_REQUEST_SINGLE_RESPONSE;
  auto chain = compact(metadata);
  const std::size_t metadataSize = chain->computeChainDataLength();
  // heartbeat takes no arguments: an empty Compact struct.
  chain->prependChain(corval::IOBuf::copyBuffer(std::string(1, '\0')));
  return Payload::makeFromMetadataAndData(std::move(chain), metadataSize);
}

struct Reply {
  int count{0};
  corval::Try<Payload> result;
};

class ReplyCallback : public RocketClient::RequestResponseCallback {
 public:
  explicit ReplyCallback(std::shared_ptr<Reply> reply) : reply_(std::move(reply)) {}
  void onWriteSuccess() noexcept override {}
  void onResponsePayload(corval::Try<Payload>&& payload) noexcept override {
    reply_->count++;
    reply_->result = std::move(payload);
  }

 private:
  std::shared_ptr<Reply> reply_;
};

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
  while (replies.back()->count == 0 && std::chrono::steady_clock::now() < deadline) {
    evb.loopOnce(EVLOOP_NONBLOCK);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  for (auto& reply : replies) {
    ASSERT_EQ(1, reply->count);
    ASSERT_TRUE(reply->result.hasValue()) << reply->result.exception().what().c_str();
    EXPECT_GT(reply->result.value().metadataSize(), 0u);
    auto data = reply->result.value().moveData();
    EXPECT_EQ(std::string(1, '\0'), data->moveToCvstring().toStdString());
  }
  EXPECT_EQ(8, client->getServerVersion());
  EXPECT_TRUE(client->isAlive());
}

}  // namespace
}  // namespace apache::thrift::rocket
