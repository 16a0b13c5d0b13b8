// Round-trip latency of one heartbeat through the whole client stack
// (generated client, RocketClientChannel, RocketClient, AsyncSocket on an
// event-base thread) against a minimal C++ Rocket responder, next to a raw
// TCP ping-pong and a gRPC unary call on the same loopback; then stream
// throughput of 1 KiB and 64 KiB elements through ClientBufferedStream.
//
// Run by hand: bench_DeviceClientBench [round trips, default 20000].
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "corval/SocketAddress.h"
#include "corval/io/IOBufQueue.h"
#include "corval/io/async/AsyncSocket.h"
#include "corval/io/async/EventBase.h"
#include "corval/io/async/ScopedEventBaseThread.h"
#include "generated/VeskarServiceAsyncClient.h"
#include "generated/rpcmetadata/CompactRecordCodec.h"
#include "generated/rpcmetadata/RpcMetadata.h"
#include "thrift/lib/cpp2/async/RocketClientChannel.h"
#include "thrift/lib/cpp2/transport/rocket/client/test/ScriptedPeer.h"

#ifdef NATIVE_BENCH_GRPC
#include <grpcpp/generic/async_generic_service.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;
using apache::thrift::rocket::test::be16;
using apache::thrift::rocket::test::be24;
using apache::thrift::rocket::test::be32;
using apache::thrift::rocket::test::PeerFrame;
using apache::thrift::rocket::test::ScriptedPeer;

struct Latency {
  double p50us = 0;
  double p99us = 0;
};

Latency summarize(std::vector<double>& us) {
  std::sort(us.begin(), us.end());
  return {us[us.size() / 2], us[us.size() * 99 / 100]};
}

void report(const char* name, Latency l) {
  std::printf("%-44s p50 %8.1f us   p99 %8.1f us\n", name, l.p50us, l.p99us);
}

template <class F>
std::vector<double> timeEach(int n, F&& roundTrip) {
  std::vector<double> us;
  us.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const auto start = Clock::now();
    roundTrip();
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  return us;
}

// ---- raw TCP: one byte each way, blocking sockets, TCP_NODELAY.

Latency rawTcp(int n) {
  const int listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  ::listen(listenFd, 1);
  socklen_t len = sizeof(addr);
  ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
  std::thread server([listenFd] {
    const int fd = ::accept(listenFd, nullptr, nullptr);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    char byte;
    while (::recv(fd, &byte, 1, 0) == 1 && ::send(fd, &byte, 1, MSG_NOSIGNAL) == 1) {
    }
    ::close(fd);
  });
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  char byte = 'p';
  auto us = timeEach(n, [&] {
    ::send(fd, &byte, 1, MSG_NOSIGNAL);
    ::recv(fd, &byte, 1, 0);
  });
  ::close(fd);
  server.join();
  ::close(listenFd);
  return summarize(us);
}

// ---- the minimal Rocket responder

std::string compactOf(const auto& record) {
  corval::IOBufQueue queue;
  apache::thrift::CompactProtocolWriter writer;
  writer.setOutput(&queue);
  apache::thrift::writeCompact(writer, record);
  return queue.move()->toString();
}

std::string setupPush() {
  apache::thrift::ServerPushMessage push;
  apache::thrift::SetupReply reply;
  reply.version = 8;
  push.set<apache::thrift::ServerPushMessage::setupResponse>(reply);
  const std::string metadata = compactOf(push);
  return be24(std::uint32_t(6 + metadata.size())) + be32(0) + be16(0x3100) + metadata;
}

std::string replyMetadata() {
  apache::thrift::ResponseMetadata metadata;
  metadata.payloadMetadata.emplace();
  metadata.payloadMetadata->set<apache::thrift::PayloadDescriptor::responseMetadata>();
  return compactOf(metadata);
}

std::string chunkMetadata() {
  apache::thrift::StreamChunkMetadata metadata;
  metadata.payloadMetadata.emplace();
  metadata.payloadMetadata->set<apache::thrift::PayloadDescriptor::responseMetadata>();
  return compactOf(metadata);
}

std::string varint(std::uint64_t v) {
  std::string out;
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
  return out;
}

// Answers heartbeats with the empty result, and streams with `elementBytes`
// video packets as far as the client's credits allow.
class Responder {
 public:
  explicit Responder(std::size_t elementBytes = 0)
      : replyMeta_(replyMetadata()),
        chunkMeta_(chunkMetadata()),
        element_(std::string("\x0c\x00\x16", 3) + varint(2) + "\x18" + varint(elementBytes) +
                 std::string(elementBytes, 'v') + std::string("\x00\x00", 2)),
        peer_([this](const PeerFrame& frame, const auto& send) { onFrame(frame, send); }) {}

  std::uint16_t port() const { return peer_.port(); }

 private:
  void onFrame(const PeerFrame& frame, const std::function<void(std::string)>& send) {
    switch (frame.type()) {
      case 1:  // SETUP
        send(setupPush());
        break;
      case 4:  // REQUEST_RESPONSE
        send(apache::thrift::rocket::test::payloadFrame(frame.streamId(), 0x60, replyMeta_,
                                                        std::string(1, '\0')));
        break;
      case 6: {  // REQUEST_STREAM
        streamId_ = frame.streamId();
        credits_ = be32At(frame.bytes, 6) - 1;
        // The bare empty result, as every Rocket response.
        send(apache::thrift::rocket::test::payloadFrame(streamId_, 0x20, replyMeta_,
                                                        std::string(1, '\0')));
        pump(send);
        break;
      }
      case 8:  // REQUEST_N
        credits_ += be32At(frame.bytes, 6);
        pump(send);
        break;
      default:  // CANCEL and the rest end nothing here
        credits_ = 0;
        break;
    }
  }

  void pump(const std::function<void(std::string)>& send) {
    std::string batch;
    for (; credits_ > 0; --credits_) {
      batch += apache::thrift::rocket::test::payloadFrame(streamId_, 0x20, chunkMeta_, element_);
      if (batch.size() > (1u << 20)) {
        send(std::move(batch));
        batch.clear();
      }
    }
    if (!batch.empty()) {
      send(std::move(batch));
    }
  }

  static std::uint32_t be32At(const std::string& s, std::size_t at) {
    return (std::uint32_t(std::uint8_t(s[at])) << 24) |
           (std::uint32_t(std::uint8_t(s[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(s[at + 2])) << 8) | std::uint8_t(s[at + 3]);
  }

  std::string replyMeta_;
  std::string chunkMeta_;
  std::string element_;
  std::uint32_t streamId_ = 0;
  std::uint64_t credits_ = 0;
  ScriptedPeer peer_;
};

// A client over a fresh connection on a "Native" event-base thread.
class StackClient {
 public:
  explicit StackClient(std::uint16_t port) {
    evb()->runInEventBaseThreadAndWait([&] {
      auto* socket = new corval::AsyncSocket(evb(), corval::SocketAddress("127.0.0.1", port));
      auto channel = apache::thrift::RocketClientChannel::newChannel(
          corval::AsyncTransport::UniquePtr(socket));
      client_ = std::make_unique<VeskarThrift::VeskarServiceAsyncClient>(
          std::shared_ptr<apache::thrift::RequestChannel>(
              channel.release(), corval::DelayedDestruction::Destructor()));
    });
  }
  ~StackClient() {
    evb()->runInEventBaseThreadAndWait([&] { client_.reset(); });
  }
  corval::EventBase* evb() const { return thread_.getEventBase(); }
  VeskarThrift::VeskarServiceAsyncClient& client() { return *client_; }

 private:
  corval::ScopedEventBaseThread thread_{"Native"};
  std::unique_ptr<VeskarThrift::VeskarServiceAsyncClient> client_;
};

Latency heartbeatBlocking(int n) {
  Responder responder;
  StackClient stack(responder.port());
  stack.client().heartbeatSync();  // connection and SETUP out of the way
  auto us = timeEach(n, [&] { stack.client().heartbeatSync(); });
  return summarize(us);
}

// Callbacks on the loop thread issue the next call: no thread hop.
Latency heartbeatOnLoop(int n) {
  Responder responder;
  StackClient stack(responder.port());
  stack.client().heartbeatSync();
  std::vector<double> us;
  us.reserve(static_cast<std::size_t>(n));
  std::atomic<bool> done{false};
  Clock::time_point start;
  std::function<void()> next = [&] {
    start = Clock::now();
    stack.client().heartbeat([&](apache::thrift::ClientReceiveState&&) {
      us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      if (static_cast<int>(us.size()) < n) {
        next();
      } else {
        done = true;
      }
    });
  };
  stack.evb()->runInEventBaseThread([&] { next(); });
  while (!done.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return summarize(us);
}

void streamThroughput(std::size_t elementBytes, int elements) {
  Responder responder(elementBytes);
  StackClient stack(responder.port());
  stack.client().heartbeatSync();
  std::atomic<int> received{0};
  std::atomic<std::uint64_t> bytes{0};
  const auto start = Clock::now();
  auto stream = stack.client().subscribeToVideoSemiFuture(1280, 720, 1).via(stack.evb()).get();
  auto subscription = std::move(stream).subscribeExTry(
      corval::getKeepAliveToken(stack.evb()), [&](corval::Try<VeskarThrift::VideoPacket>&& p) {
        if (p.hasValue()) {
          bytes += p.value().data.size();
          ++received;
        }
      });
  while (received.load() < elements) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  subscription.cancel();
  subscription.detach();
  std::printf("stream of %6zu-byte elements: %9.0f elements/s  %8.1f MiB/s  (%d elements)\n",
              elementBytes, received.load() / seconds, bytes.load() / seconds / (1 << 20),
              received.load());
}

#ifdef NATIVE_BENCH_GRPC
// A generic unary echo: the server answers each call with its request.
class EchoService : public grpc::CallbackGenericService {
  grpc::ServerGenericBidiReactor* CreateReactor(grpc::GenericCallbackServerContext*) override {
    class Reactor : public grpc::ServerGenericBidiReactor {
     public:
      Reactor() { StartRead(&message_); }
      void OnReadDone(bool ok) override {
        if (!ok) {
          Finish(grpc::Status::OK);
          return;
        }
        StartWriteAndFinish(&message_, grpc::WriteOptions(), grpc::Status::OK);
      }
      void OnDone() override { delete this; }

     private:
      grpc::ByteBuffer message_;
    };
    return new Reactor;
  }
};

Latency grpcUnary(int n) {
  EchoService service;
  grpc::ServerBuilder builder;
  int port = 0;
  builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
  builder.RegisterCallbackGenericService(&service);
  auto server = builder.BuildAndStart();
  auto channel =
      grpc::CreateChannel("127.0.0.1:" + std::to_string(port), grpc::InsecureChannelCredentials());
  grpc::GenericStub stub(channel);
  grpc::CompletionQueue cq;
  grpc::Slice slice(std::string(1, '\0'));
  grpc::ByteBuffer request(&slice, 1);
  auto call = [&] {
    grpc::ClientContext context;
    grpc::ByteBuffer response;
    grpc::Status status;
    auto rpc = stub.PrepareUnaryCall(&context, "/VeskarService/heartbeat", request, &cq);
    rpc->StartCall();
    rpc->Finish(&response, &status, reinterpret_cast<void*>(1));
    void* tag = nullptr;
    bool ok = false;
    cq.Next(&tag, &ok);
  };
  call();
  auto us = timeEach(n, call);
  server->Shutdown();
  cq.Shutdown();
  void* tag = nullptr;
  bool ok = false;
  while (cq.Next(&tag, &ok)) {
  }
  return summarize(us);
}
#endif

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 20000;
  std::printf("heartbeat round trips over loopback, %d calls each\n", n);
  report("raw TCP ping-pong (1 byte)", rawTcp(n));
  report("client stack, heartbeatSync (other thread)", heartbeatBlocking(n));
  report("client stack, callback on the loop thread", heartbeatOnLoop(n));
#ifdef NATIVE_BENCH_GRPC
  report("gRPC C++ unary (generic, completion queue)", grpcUnary(n));
#else
  std::printf("gRPC: not built (libgrpc++-dev missing)\n");
#endif
  streamThroughput(1024, 200000);
  streamThroughput(64 * 1024, 20000);
  return 0;
}
