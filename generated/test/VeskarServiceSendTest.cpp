// The client's send path over a recording channel: the protocol switch,
// which thread reaches the channel, the blocking forms, headers and the
// checksum.
#include "generated/VeskarServiceAsyncClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "corval/io/async/EventBase.h"
#include "corval/io/async/ScopedEventBaseThread.h"
#include "thrift/lib/cpp/EventHandlerBase.h"
#include "thrift/lib/cpp/TApplicationException.h"
#include "thrift/lib/cpp/TProcessorEventHandler.h"
#include "thrift/lib/cpp2/async/RpcTypes.h"

namespace VeskarThrift {
namespace {

using apache::thrift::ClientReceiveState;
using apache::thrift::RequestClientCallback;
using apache::thrift::RpcOptions;
using apache::thrift::TApplicationException;

// Answers every heartbeat at once with an empty reply (in the legacy form a
// channel hands over) carrying the read header "r" = "1"; records what it
// was given and on which thread.
class RecordingChannel : public apache::thrift::RequestChannel {
 public:
  RecordingChannel(corval::EventBase* evb, std::uint16_t protocolId, std::uint64_t samplingRate)
      : evb_(evb), protocolId_(protocolId) {
    setChecksumSamplingRate(samplingRate);
  }

  using RequestChannel::sendRequestResponse;
  void sendRequestResponse(const RpcOptions&, apache::thrift::MethodName name,
                           std::unique_ptr<corval::IOBuf> request,
                           std::shared_ptr<apache::thrift::transport::THeader> header,
                           RequestClientCallback::Ptr callback) override {
    {
      std::lock_guard<std::mutex> lock(mutex);
      threads.push_back(std::this_thread::get_id());
      names.emplace_back(name.view());
      bodies.push_back(request->toString());
      headroom.push_back(request->headroom());
      crcs.push_back(header->getCrc32c());
      writeHeaders.push_back(header->peekWriteHeaders());
    }
    auto replyHeader = std::make_unique<apache::thrift::transport::THeader>();
    replyHeader->setReadHeader("r", "1");
    RequestClientCallback* cb = callback.release();
    cb->notifyRequestSent();
    cb->notifyReply(ClientReceiveState(
        protocolId_, 2,
        apache::thrift::writeEnvelope(protocolId_, apache::thrift::protocol::T_REPLY, 0,
                                      name.view(), corval::IOBuf::copyBuffer("\0", 1)),
        std::move(replyHeader), nullptr));
  }
  void sendRequestNoResponse(const RpcOptions&, apache::thrift::MethodName,
                             std::unique_ptr<corval::IOBuf>,
                             std::shared_ptr<apache::thrift::transport::THeader>,
                             RequestClientCallback::Ptr) override {}
  void sendRequestStream(const RpcOptions&, apache::thrift::MethodName,
                         std::unique_ptr<corval::IOBuf>,
                         std::shared_ptr<apache::thrift::transport::THeader>,
                         apache::thrift::StreamClientCallback*) override {}
  void sendRequestSink(const RpcOptions&, apache::thrift::MethodName,
                       std::unique_ptr<corval::IOBuf>,
                       std::shared_ptr<apache::thrift::transport::THeader>,
                       apache::thrift::SinkClientCallback*) override {}
  void setCloseCallback(apache::thrift::CloseCallback*) override {}
  corval::EventBase* getEventBase() const override { return evb_; }
  std::uint16_t getProtocolId() override { return protocolId_; }

  std::mutex mutex;
  std::vector<std::thread::id> threads;
  std::vector<std::string> names;
  std::vector<std::string> bodies;
  std::vector<std::size_t> headroom;
  std::vector<std::optional<std::uint32_t>> crcs;
  std::vector<std::map<std::string, std::string>> writeHeaders;

 private:
  corval::EventBase* evb_;
  std::uint16_t protocolId_;
};

struct Client {
  Client(corval::EventBase* evb, std::uint16_t protocolId, std::uint64_t samplingRate = 0)
      : channel(new RecordingChannel(evb, protocolId, samplingRate)),
        client(std::shared_ptr<apache::thrift::RequestChannel>(
            channel, corval::DelayedDestruction::Destructor())) {}
  RecordingChannel* channel;
  VeskarServiceAsyncClient client;
};

TEST(VeskarServiceSendTest, CallsFromAnotherThreadReachTheChannelOnTheLoopThread) {
  corval::ScopedEventBaseThread loop("Native");
  Client c(loop.getEventBase(), 2);
  std::atomic<bool> done{false};
  c.client.heartbeat([&](ClientReceiveState&& state) {
    EXPECT_FALSE(VeskarServiceAsyncClient::recvWrapped_heartbeat(state));
    done = true;
  });
  // Blocking from this thread while the loop runs elsewhere: a baton wait.
  RpcOptions options;
  options.setWriteHeader("w", "2");
  c.client.heartbeatSync(options);
  EXPECT_TRUE(options.getWriteHeaders().empty());
  EXPECT_EQ(options.getReadHeaders().at("r"), "1");
  loop.getEventBase()->runInEventBaseThreadAndWait([] {});
  EXPECT_TRUE(done.load());
  std::lock_guard<std::mutex> lock(c.channel->mutex);
  ASSERT_EQ(c.channel->threads.size(), 2u);
  for (const auto& id : c.channel->threads) {
    EXPECT_EQ(id, loop.getThreadId());
  }
  EXPECT_EQ(c.channel->names, (std::vector<std::string>{"heartbeat", "heartbeat"}));
  EXPECT_EQ(c.channel->bodies[0], std::string(1, '\0'));
  EXPECT_GE(c.channel->headroom[0], 128u);
  EXPECT_EQ(c.channel->writeHeaders[1].at("w"), "2");
}

TEST(VeskarServiceSendTest, BlockingCallWithoutARunningLoopCompletesOnThisThread) {
  corval::EventBase evb;
  Client c(&evb, 0);
  c.client.heartbeatSync();
  EXPECT_EQ(c.channel->threads.size(), 1u);
}

TEST(VeskarServiceSendTest, BlockingCallOnTheLoopThreadIsRefused) {
  corval::ScopedEventBaseThread loop("Native");
  Client c(loop.getEventBase(), 2);
  bool refused = false;
  loop.getEventBase()->runInEventBaseThreadAndWait([&] {
    try {
      c.client.heartbeatSync();
    } catch (const std::logic_error&) {
      refused = true;
    }
  });
  EXPECT_TRUE(refused);
}

TEST(VeskarServiceSendTest, UnknownProtocolThrowsBeforeSending) {
  corval::EventBase evb;
  Client c(&evb, 1);
  EXPECT_THROW(c.client.heartbeatSync(), TApplicationException);
  try {
    c.client.heartbeatSemiFuture();
    FAIL();
  } catch (const TApplicationException& ex) {
    EXPECT_STREQ(ex.what(), "Could not find Protocol");
  }
  EXPECT_THROW(c.client.subscribeToVideoSemiFuture(1, 2, 3), TApplicationException);
  EXPECT_THROW(c.client.subscribeToTraceSync("x"), TApplicationException);
  EXPECT_TRUE(c.channel->threads.empty());
}

TEST(VeskarServiceSendTest, ChecksumBySamplingRateOrOption) {
  corval::EventBase evb;
  Client never(&evb, 2, 0);
  never.client.heartbeatSync();
  RpcOptions forced;
  forced.setChecksumForced(true);
  never.client.heartbeatSync(forced);
  ASSERT_EQ(never.channel->crcs.size(), 2u);
  EXPECT_FALSE(never.channel->crcs[0]);
  EXPECT_TRUE(never.channel->crcs[1]);
  Client always(&evb, 2, 1);
  always.client.heartbeatSync();
  ASSERT_EQ(always.channel->crcs.size(), 1u);
  EXPECT_TRUE(always.channel->crcs[0]);
}

// Records the client hooks of each call in order.
class HookRecorder : public apache::thrift::TProcessorEventHandler {
 public:
  void preWrite(void*, const char* method) override { add("preWrite", method); }
  void onWriteData(void*, const char* method,
                   const apache::thrift::SerializedMessageRef& message) override {
    add("onWriteData " + std::to_string(message.protocolId) + " " +
            std::string(message.methodName),
        method);
  }
  void postWrite(void*, const char* method, std::uint32_t bytes) override {
    add("postWrite " + std::to_string(bytes), method);
  }
  void preRead(void*, const char* method) override { add("preRead", method); }
  void onReadData(void*, const char* method, const apache::thrift::SerializedMessageRef&) override {
    add("onReadData", method);
  }
  void postRead(void*, const char* method, apache::thrift::transport::THeader*,
                std::uint32_t bytes) override {
    add("postRead " + std::to_string(bytes), method);
  }
  void handlerErrorWrapped(void*, const char* method, const corval::exception_wrapper&) override {
    add("error", method);
  }

  std::vector<std::string> calls;

 private:
  void add(const std::string& what, const char* method) {
    calls.push_back(what + " @" + method);
  }
};

TEST(VeskarServiceSendTest, EventHandlersSeeEachCall) {
  auto recorder = std::make_shared<HookRecorder>();
  apache::thrift::TClientBase::registerClientHandler(recorder);
  {
    corval::EventBase evb;
    Client c(&evb, 2);
    c.client.heartbeatSync();
  }
  apache::thrift::TClientBase::unregisterClientHandler(recorder);
  const std::string at = " @VeskarService.heartbeat";
  EXPECT_EQ(recorder->calls,
            (std::vector<std::string>{"preWrite" + at, "onWriteData 2 heartbeat" + at,
                                      "postWrite 1" + at, "preRead" + at, "onReadData" + at,
                                      "postRead 1" + at}));
}

TEST(VeskarServiceSendTest, SemiFutureDecodesOnlyOnceGivenAnExecutor) {
  corval::EventBase evb;
  Client c(&evb, 2);
  auto future = c.client.heartbeatSemiFuture();  // answered inline by the channel
  EXPECT_EQ(c.channel->threads.size(), 1u);
  EXPECT_FALSE(future.isReady());
  // Waiting runs the deferred decode on this thread.
  auto result = std::move(future).getTry();
  EXPECT_TRUE(result.hasValue());
}

}  // namespace
}  // namespace VeskarThrift
