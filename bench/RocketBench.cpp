// Rocket transport costs, each next to its floor:
// - frames cut and type-checked per second by the parser from one large
//   read buffer;
// - frames written per second by the frame writers, with the header put in
//   front of the payload in place and, without headroom, through a serializer;
// - request-response round trips over loopback through RocketClient on an
//   event base against a minimal blocking C++ responder, next to a raw TCP
//   ping-pong of the same sizes with blocking sockets against the same kind
//   of responder thread.

#include <arpa/inet.h>
#include <event2/event.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "corval/SocketAddress.h"
#include "corval/io/Cursor.h"
#include "corval/io/async/AsyncSocket.h"
#include "corval/io/async/DelayedDestruction.h"
#include "corval/io/async/EventBase.h"
#include "thrift/lib/cpp2/transport/rocket/client/RocketClient.h"
#include "thrift/lib/cpp2/transport/rocket/framing/FrameReaders.h"
#include "thrift/lib/cpp2/transport/rocket/framing/Frames.h"
#include "thrift/lib/cpp2/transport/rocket/framing/Parser.h"

namespace {

using namespace apache::thrift::rocket;

// ---- Parsing ----

class CountingOwner : public corval::DelayedDestruction {
 public:
  void handleFrame(std::unique_ptr<corval::IOBuf> frame) {
    corval::io::Cursor cursor(frame.get());
    readStreamId(cursor);
    benchmark::DoNotOptimize(readFrameTypeAndFlags(cursor));
    ++frames;
  }
  void close(corval::exception_wrapper) {}
  corval::EventBase* getEventBase() { return &evb; }

  corval::EventBase evb;
  std::size_t frames{0};
};

void BM_ParseFramesFromOneBuffer(benchmark::State& state) {
  const std::size_t dataSize = static_cast<std::size_t>(state.range(0));
  constexpr int kFrames = 10000;
  corval::IOBufQueue all(corval::IOBufQueue::cacheChainLength());
  for (int i = 0; i < kFrames; ++i) {
    all.append(PayloadFrame(static_cast<StreamId>(2 * i + 1),
                            Payload::makeFromData(std::string(dataSize, 'x')),
                            Flags().next(true).complete(true))
                   .serialize());
  }
  auto buffer = all.move();
  buffer->coalesce();
  std::unique_ptr<CountingOwner, corval::DelayedDestruction::Destructor> owner(new CountingOwner);
  Parser<CountingOwner> parser(*owner);
  for (auto _ : state) {
    parser.readBufferAvailable(buffer->clone());
  }
  state.SetItemsProcessed(static_cast<int64_t>(owner->frames));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(buffer->length()));
}
BENCHMARK(BM_ParseFramesFromOneBuffer)->Arg(16)->Arg(1024);

// ---- Writing ----

// One PAYLOAD, REQUEST_RESPONSE and REQUEST_STREAM frame per round, each with
// 8 bytes of metadata and range(0) bytes of data; range(1) is the headroom in
// front of the payload (16 takes the in-place path, 0 the serializer).
void BM_SerializeFrames(benchmark::State& state) {
  const std::string bytes = "metadata" + std::string(static_cast<std::size_t>(state.range(0)), 'x');
  const std::size_t headroom = static_cast<std::size_t>(state.range(1));
  auto payload = [&] {
    return Payload::makeFromMetadataAndData(
        corval::IOBuf::copyBuffer(bytes.data(), bytes.size(), headroom, 0), 8);
  };
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        PayloadFrame(1, payload(), Flags().next(true).complete(true)).serialize());
    benchmark::DoNotOptimize(RequestResponseFrame(3, payload()).serialize());
    benchmark::DoNotOptimize(RequestStreamFrame(5, payload(), 100).serialize());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 3);
}
BENCHMARK(BM_SerializeFrames)->Args({16, 0})->Args({16, 16})->Args({1024, 0})->Args({1024, 16});

// ---- Round trips ----

bool readFull(int fd, char* buf, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    ssize_t r = ::recv(fd, buf + done, n - done, 0);
    if (r <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(r);
  }
  return true;
}

bool writeFull(int fd, const char* buf, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    ssize_t r = ::send(fd, buf + done, n - done, MSG_NOSIGNAL);
    if (r <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(r);
  }
  return true;
}

// A blocking responder thread on an ephemeral loopback port. In rocket mode
// it answers every REQUEST_RESPONSE with a PAYLOAD NEXT|COMPLETE carrying the
// request's data; in echo mode it returns `echoSize` bytes for each
// `echoSize` bytes read.
class Responder {
 public:
  Responder(bool rocket, std::size_t echoSize) : rocket_(rocket), echoSize_(echoSize) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    ::listen(listenFd_, 1);
    socklen_t len = sizeof(addr);
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~Responder() {
    ::shutdown(listenFd_, SHUT_RDWR);
    thread_.join();
    ::close(listenFd_);
  }
  uint16_t port() const { return port_; }

 private:
  void run() {
    int fd = ::accept(listenFd_, nullptr, nullptr);
    if (fd < 0) {
      return;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    if (!rocket_) {
      std::string buf(echoSize_, '\0');
      while (readFull(fd, buf.data(), echoSize_) && writeFull(fd, buf.data(), echoSize_)) {
      }
      ::close(fd);
      return;
    }
    // Reads in bulk, like the echo side, so both floors pay the same syscalls.
    std::string in;
    std::string reply;
    char chunk[65536];
    for (;;) {
      ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
      if (n <= 0) {
        break;
      }
      in.append(chunk, static_cast<std::size_t>(n));
      reply.clear();
      std::size_t pos = 0;
      while (in.size() - pos >= 3) {
        const std::size_t length = (std::size_t(uint8_t(in[pos])) << 16) |
                                   (std::size_t(uint8_t(in[pos + 1])) << 8) |
                                   uint8_t(in[pos + 2]);
        if (in.size() - pos < length + 3) {
          break;
        }
        const char* frame = in.data() + pos + 3;
        pos += length + 3;
        if ((uint8_t(frame[4]) >> 2) != 4) {
          continue;
        }
        std::size_t dataStart = 6;
        if ((uint8_t(frame[4]) & 1) != 0) {
          dataStart = 9 + ((std::size_t(uint8_t(frame[6])) << 16) |
                           (std::size_t(uint8_t(frame[7])) << 8) | uint8_t(frame[8]));
        }
        const std::size_t dataSize = length - dataStart;
        const std::size_t replyLength = 6 + dataSize;
        reply.push_back(char(replyLength >> 16));
        reply.push_back(char(replyLength >> 8));
        reply.push_back(char(replyLength));
        reply.append(frame, 4);
        reply.push_back(char(0x28));
        reply.push_back(char(0x60));
        reply.append(frame + dataStart, dataSize);
      }
      in.erase(0, pos);
      if (!reply.empty() && !writeFull(fd, reply.data(), reply.size())) {
        break;
      }
    }
    ::close(fd);
  }

  bool rocket_;
  std::size_t echoSize_;
  int listenFd_{-1};
  uint16_t port_{0};
  std::thread thread_;
};

class Done : public RocketClient::RequestResponseCallback {
 public:
  explicit Done(bool& done) : done_(done) {}
  void onWriteSuccess() noexcept override {}
  void onResponsePayload(corval::Try<Payload>&& payload) noexcept override {
    if (payload.hasException()) {
      std::abort();
    }
    done_ = true;
  }

 private:
  bool& done_;
};

void BM_RocketRequestResponseRoundTrip(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  Responder responder(true, 0);
  corval::EventBase evb;
  auto* socket = new corval::AsyncSocket(&evb, corval::SocketAddress("127.0.0.1", responder.port()));
  socket->setNoDelay(true);
  auto client = RocketClient::create(evb, corval::AsyncTransport::UniquePtr(socket),
                                     std::make_unique<SetupFrame>(Payload()));
  const std::string data(size, 'r');
  for (auto _ : state) {
    bool done = false;
    client->sendRequestResponse(
        Payload::makeFromMetadataAndData(corval::IOBuf::copyBuffer("m" + data, 16), 1),
        std::chrono::seconds(10), std::make_unique<Done>(done));
    while (!done) {
      evb.loopOnce();
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  client.reset();
  evb.loopOnce(EVLOOP_NONBLOCK);
}
BENCHMARK(BM_RocketRequestResponseRoundTrip)->Arg(64)->Arg(4096)->UseRealTime();

void BM_RawTcpPingPong(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  // A rocket request carries 13 bytes in front of its data (length, id,
  // type, metadata length, one metadata byte) and its reply 9; the raw
  // exchange moves 10 each way.
  Responder responder(false, size + 10);
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(responder.port());
  ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  std::string buf(size + 10, 'r');
  for (auto _ : state) {
    writeFull(fd, buf.data(), buf.size());
    readFull(fd, buf.data(), buf.size());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  ::close(fd);
}
BENCHMARK(BM_RawTcpPingPong)->Arg(64)->Arg(4096)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
