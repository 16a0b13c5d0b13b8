#pragma once
// A client stream bridge opened over a fake transport: the fake records the
// credits and the cancel that reach it; the first response's consumer
// reference is kept for the test.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <event2/event.h>

#include "corval/io/IOBuf.h"
#include "corval/io/async/EventBase.h"
#include "thrift/lib/cpp2/async/ClientStreamBridge.h"

namespace apache::thrift::test {

class FakeStreamServer : public StreamServerCallback {
 public:
  bool requestN(uint64_t n) override {
    grants.push_back(n);
    return true;
  }
  void cancel() override { ++cancels; }
  bool sendHeaders(HeadersPayload&&) override { return true; }
  void setClientCallback(StreamClientCallback&) override {}

  std::vector<uint64_t> grants;
  int cancels = 0;
};

class FirstResponseRecorder : public detail::ClientStreamBridge::FirstResponseClientCallback {
 public:
  void onFirstResponse(FirstResponseData&&, detail::ClientStreamBridge::ClientPtr b) override {
    bridge = std::move(b);
  }
  void onFirstResponseError(corval::exception_wrapper ew) override { error = std::move(ew); }

  detail::ClientStreamBridge::ClientPtr bridge;
  corval::exception_wrapper error;
};

// The transport side (`transport`) and the consumer reference
// (`recorder.bridge`) of one opened stream.
struct OpenStream {
  explicit OpenStream(corval::EventBase& evb) {
    transport = detail::ClientStreamBridge::create(&recorder);
    transport->firstResponseArrived(FirstResponseData{}, &evb, &server);
  }

  FakeStreamServer server;
  FirstResponseRecorder recorder;
  StreamClientCallback* transport = nullptr;
};

inline StreamPayload element(const std::string& bytes) {
  return StreamPayload(corval::IOBuf::copyBuffer(bytes), StreamChunkMetadata{});
}

inline void runPending(corval::EventBase& evb) {
  for (int i = 0; i < 4; ++i) {
    evb.loopOnce(EVLOOP_NONBLOCK);
  }
}

}  // namespace apache::thrift::test
