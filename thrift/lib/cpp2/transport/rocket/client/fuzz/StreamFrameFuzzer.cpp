// libFuzzer target: frame sequences from a server to a client with open
// streams and sinks.
//
// Each input opens, on a fresh client, a stream without and one with a chunk
// time-out, a sink and a request-response (stream ids 1, 3, 5 and 7), then
// feeds the rest of the input to the client's socket parser as bytes from
// the server. The first byte picks the read size, the sink's frame mode and
// whether the client callbacks answer deliveries by granting credits,
// pushing, completing or cancelling. Malformed or hostile frames must end
// streams or the connection through their error paths: nothing may crash,
// and every callback must see exactly one first-response outcome, at most
// one ending, and nothing after its ending.

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>

#include <event2/event.h>

#include "corval/ExceptionWrapper.h"
#include "corval/io/IOBuf.h"
#include "corval/io/async/AsyncSocket.h"
#include "corval/io/async/EventBase.h"
#include "thrift/lib/cpp/transport/TTransportException.h"
#include "thrift/lib/cpp2/async/RocketResponseDecoding.h"
#include "thrift/lib/cpp2/transport/rocket/client/RocketClient.h"
#include "thrift/lib/cpp2/transport/rocket/client/RocketSinkServerCallback.h"

namespace {

using namespace apache::thrift;
using namespace apache::thrift::rocket;

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "delivery order broken: %s\n", what);
  std::abort();
}

// The order every client callback must see: one first-response outcome,
// then deliveries, then at most one ending.
class DeliveryOrder {
 public:
  void first() {
    if (firstSeen_ || ended_) {
      broken("second first-response outcome");
    }
    firstSeen_ = true;
  }
  void firstFailed() {
    first();
    ended_ = true;
  }
  void delivery() const {
    if (!firstSeen_ || ended_) {
      broken("delivery outside the open stream");
    }
  }
  void ending() {
    delivery();
    ended_ = true;
  }
  bool ended() const { return ended_; }

 private:
  bool firstSeen_{false};
  bool ended_{false};
};

class FuzzStream : public StreamClientCallback {
 public:
  explicit FuzzStream(uint8_t actions) : actions_(actions) {}

  bool firstResponseArrived(FirstResponseData&&, corval::EventBase*,
                            StreamServerCallback* server) override {
    order_.first();
    server_ = server;
    if (act(0x10)) {
      order_.ending();  // cancelled: nothing may follow
      server->cancel();
      return false;
    }
    return true;
  }
  void firstResponseFailed(corval::exception_wrapper) override { order_.firstFailed(); }
  bool elementArrived(StreamPayload&&) override {
    order_.delivery();
    if (act(0x20)) {
      server_->requestN(1 + (counter_ & 3));
    } else if (act(0x40)) {
      order_.ending();
      server_->cancel();
    }
    return true;
  }
  void streamFailed(corval::exception_wrapper) override { order_.ending(); }
  void streamCompleted() override { order_.ending(); }
  bool headersArrived(HeadersPayload&&) override {
    order_.delivery();
    return true;
  }
  void setServerCallback(StreamServerCallback& server) override { server_ = &server; }
  bool ended() const { return order_.ended(); }

 private:
  // Whether to take the action of `bit`, varying from delivery to delivery.
  bool act(uint8_t bit) { return ((actions_ ^ ++counter_) & bit) != 0; }

  uint8_t actions_;
  uint8_t counter_{0};
  DeliveryOrder order_;
  StreamServerCallback* server_{nullptr};
};

class FuzzSink : public SinkClientCallback {
 public:
  explicit FuzzSink(uint8_t actions) : actions_(actions) {}

  bool firstResponseArrived(FirstResponseData&&, corval::EventBase*,
                            SinkServerCallback* server) override {
    order_.first();
    server_ = server;
    return true;
  }
  void firstResponseFailed(corval::exception_wrapper) override { order_.firstFailed(); }
  void finalResponseArrived(StreamPayload&&) override { order_.ending(); }
  void finalResponseFailed(corval::exception_wrapper) override { order_.ending(); }
  void creditsGranted(uint64_t) override {
    order_.delivery();
    ++counter_;
    if ((actions_ ^ counter_) & 0x20) {
      server_->sinkNext(StreamPayload(corval::IOBuf::copyBuffer("element", 7), {}));
    }
    if ((actions_ ^ counter_) & 0x40) {
      server_->sinkComplete();
    } else if ((actions_ ^ counter_) & 0x80) {
      order_.ending();
      server_->sinkError(corval::make_exception_wrapper<std::runtime_error>("client gave up"));
    }
  }
  void setServerCallback(SinkServerCallback& server) override { server_ = &server; }
  bool ended() const { return order_.ended(); }

 private:
  uint8_t actions_;
  uint8_t counter_{0};
  DeliveryOrder order_;
  SinkServerCallback* server_{nullptr};
};

class FuzzRequest : public RocketClient::RequestResponseCallback {
 public:
  explicit FuzzRequest(int& responses) : responses_(responses) {}
  void onWriteSuccess() noexcept override {}
  void onResponsePayload(corval::Try<Payload>&&) noexcept override { ++responses_; }

 private:
  int& responses_;
};

// Reads what the client wrote, so its socket never fills up.
void drain(int fd) {
  char sink[4096];
  while (::recv(fd, sink, sizeof(sink), MSG_DONTWAIT) > 0) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) {
    return 0;
  }
  const uint8_t options = data[0];
  const std::size_t chunk = 1 + (options & 0x0f) * 61;
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
    return 0;
  }
  // Callbacks outlive the client: its close delivers their endings.
  FuzzStream plain(options), timed(static_cast<uint8_t>(options >> 1));
  FuzzSink sink(options);
  int responses = 0;
  {
    corval::EventBase evb;
    auto client = RocketClient::create(
        evb,
        corval::AsyncTransport::UniquePtr(
            new corval::AsyncSocket(&evb, corval::NetworkSocket(fds[0]))),
        std::make_unique<SetupFrame>(Payload::makeFromData(std::string_view("setup"))));
    const auto none = std::chrono::milliseconds(0);
    client->sendRequestStream(Payload::makeFromData(std::string_view("a")), none, none, 2, &plain);
    client->sendRequestStream(Payload::makeFromData(std::string_view("b")), none,
                              std::chrono::hours(1), 1, &timed);
    client->sendRequestSink(Payload::makeFromData(std::string_view("c")), none, &sink,
                            static_cast<uint8_t>((options >> 4) & 3), std::nullopt);
    client->sendRequestResponse(Payload::makeFromData(std::string_view("d")), none,
                                std::make_unique<FuzzRequest>(responses));
    evb.loopOnce(EVLOOP_NONBLOCK);

    std::size_t pos = 1;
    while (pos < size && client->getTransport() != nullptr) {
      auto* parser = client->getTransport()->getReadCallback();
      void* buf = nullptr;
      std::size_t len = 0;
      parser->getReadBuffer(&buf, &len);
      const std::size_t n = std::min({len, chunk, size - pos});
      std::memcpy(buf, data + pos, n);
      pos += n;
      parser->readDataAvailable(n);
      evb.loopOnce(EVLOOP_NONBLOCK);
      drain(fds[1]);
    }
    client->closeNow(transport::TTransportException(transport::TTransportException::NOT_OPEN,
                                                    "fuzz input done"));
    evb.loopOnce(EVLOOP_NONBLOCK);
    if (responses != 1) {
      broken("request-response answered other than once");
    }
    if (!plain.ended() || !timed.ended() || !sink.ended()) {
      broken("a stream outlived its client without an ending");
    }
  }
  ::close(fds[1]);
  return 0;
}
