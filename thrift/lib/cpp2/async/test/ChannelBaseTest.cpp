/*
 * Checks what a channel inherits from its base classes: the forwarding send overloads, the
 * interaction calls, the initial headers and compression setting, and the checksum sampling rate.
 * A stub channel answers the rest of the interface with constants and turns each send into one
 * string, so a test can compare everything that arrived in a single check. A subclass adds
 * interaction support, which lets the tests cover a channel that refuses interactions and one that
 * accepts them. Nothing here needs an event loop or a network.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "thrift/lib/cpp2/async/ClientChannel.h"
#include "thrift/lib/cpp2/async/RequestChannel.h"

namespace apache::thrift {
namespace {

// Records which implementation each send reached, and with what.
class RecordingChannel : public ClientChannel {
 public:
  using RequestChannel::sendRequestNoResponse;
  using RequestChannel::sendRequestResponse;
  using RequestChannel::sendRequestSink;
  using RequestChannel::sendRequestStream;

  // The pointer names DelayedDestruction's own deleter, so a channel is torn down through that and
  // not by a plain delete. Create test channels here, not on the stack.
  static std::unique_ptr<RecordingChannel, corval::DelayedDestruction::Destructor> make() {
    return std::unique_ptr<RecordingChannel, corval::DelayedDestruction::Destructor>(
        new RecordingChannel());
  }

  void sendRequestResponse(const RpcOptions& options, MethodName methodName,
                           std::unique_ptr<corval::IOBuf> request,
                           std::shared_ptr<transport::THeader> header,
                           RequestClientCallback::Ptr callback) override {
    record("response", options, methodName, request, header);
    // Gives up the callback without calling or destroying it. The tests pass nullptr, so nothing
    // is left over; a test that passes a real callback has to keep its own pointer and free it.
    callback.release();
  }
  void sendRequestNoResponse(const RpcOptions& options, MethodName methodName,
                             std::unique_ptr<corval::IOBuf> request,
                             std::shared_ptr<transport::THeader> header,
                             RequestClientCallback::Ptr callback) override {
    record("noResponse", options, methodName, request, header);
    callback.release();
  }
  void sendRequestStream(const RpcOptions& options, MethodName methodName,
                         std::unique_ptr<corval::IOBuf> request,
                         std::shared_ptr<transport::THeader> header,
                         StreamClientCallback* clientCallback) override {
    record("stream", options, methodName, request, header);
    // Stored but never called through, which is what lets a test pass a made-up address and
    // compare it afterwards.
    streamCallback = clientCallback;
  }
  void sendRequestSink(const RpcOptions& options, MethodName methodName,
                       std::unique_ptr<corval::IOBuf> request,
                       std::shared_ptr<transport::THeader> header,
                       SinkClientCallback* clientCallback) override {
    record("sink", options, methodName, request, header);
    sinkCallback = clientCallback;
  }

  // From here on the answers are fixed. The event base and the transport are null, so code
  // exercised through this stub must not dereference them.
  void setCloseCallback(CloseCallback*) override {}
  corval::EventBase* getEventBase() const override { return nullptr; }
  std::uint16_t getProtocolId() override { return 2; }
  corval::AsyncTransport* getTransport() override { return nullptr; }
  bool good() override { return true; }
  SaturationStatus getSaturationStatus() override { return {}; }
  void attachEventBase(corval::EventBase*) override {}
  void detachEventBase() override {}
  bool isDetachable() override { return true; }
  std::uint32_t getTimeout() override { return 0; }
  void setTimeout(std::uint32_t) override {}
  void closeNow() override {}
  std::uint16_t getClientType() override { return 6; }
  void setOnDetachable(corval::Function<void()>) override {}
  void unsetOnDetachable() override {}

  // Holds the latest send only; each new one overwrites it, so a test has to check it before
  // sending again.
  std::string last;
  StreamClientCallback* streamCallback = nullptr;
  SinkClientCallback* sinkCallback = nullptr;

 private:
  void record(const char* path, const RpcOptions& options, const MethodName& methodName,
              const std::unique_ptr<corval::IOBuf>& request,
              const std::shared_ptr<transport::THeader>& header) {
    // Five fields joined by single spaces: path, method, timeout, body, protocol id. The body is
    // read from a clone, which leaves the caller's buffer as it was. A null request gives an empty
    // field, hence two spaces in a row, and a null header gives "none".
    last = std::string(path) + " " + std::string(methodName.view()) + " " +
           std::to_string(options.getTimeout()) + " " +
           (request ? request->clone()->moveToCvstring().toStdString() : "") + " " +
           (header ? std::to_string(header->getProtocolId()) : "none");
  }
};

// Interactions registered by a channel that supports them.
class InteractionChannel : public RecordingChannel {
 public:
  // Hides the inherited make(), which would build a plain RecordingChannel without interaction
  // support.
  static std::unique_ptr<InteractionChannel, corval::DelayedDestruction::Destructor> make() {
    return std::unique_ptr<InteractionChannel, corval::DelayedDestruction::Destructor>(
        new InteractionChannel());
  }
  // Reached through the inherited createInteraction, which supplies the id; this override only
  // keeps the name and wraps the number it was given.
  InteractionId registerInteraction(MethodName name, std::int64_t id) override {
    lastName = std::string(name.view());
    return createInteractionId(id);
  }
  void terminateInteraction(InteractionId id) override { id.release(); }
  std::string lastName;
};

// The tests use protocol ids 0, Binary, and 2, Compact.
std::shared_ptr<transport::THeader> header(std::int16_t protocol) {
  auto h = std::make_shared<transport::THeader>();
  h->setProtocolId(protocol);
  return h;
}

TEST(ChannelBaseTest, ForwardingOverloadsPassEverythingUnchanged) {
  auto channel = RecordingChannel::make();
  RpcOptions options;
  options.setTimeout(42);
  // The temporary copy makes the call pick an overload taking the options as an rvalue, made
  // visible by the using-declarations. Passing `options` itself would bind straight to the stub's
  // const-reference override and leave the forwarding untested.
  channel->sendRequestResponse(RpcOptions(options), MethodName("m1"),
                               corval::IOBuf::copyBuffer("a"), header(0), nullptr);
  EXPECT_EQ("response m1 42 a 0", channel->last);
  channel->sendRequestNoResponse(RpcOptions(options), MethodName("m2"),
                                 corval::IOBuf::copyBuffer("b"), header(2), nullptr);
  EXPECT_EQ("noResponse m2 42 b 2", channel->last);
  // An arbitrary non-null address. It only has to come back unchanged and must never be
  // dereferenced.
  auto* fakeStream = reinterpret_cast<StreamClientCallback*>(0x10);
  channel->sendRequestStream(RpcOptions(options), MethodName("m3"), corval::IOBuf::copyBuffer("c"),
                             nullptr, fakeStream);
  EXPECT_EQ("stream m3 42 c none", channel->last);
  EXPECT_EQ(fakeStream, channel->streamCallback);
  auto* fakeSink = reinterpret_cast<SinkClientCallback*>(0x20);
  // The null request leaves the body field empty, so the expected text has two spaces between 42
  // and 2.
  channel->sendRequestSink(RpcOptions(options), MethodName("m4"), nullptr, header(2), fakeSink);
  EXPECT_EQ("sink m4 42  2", channel->last);
  EXPECT_EQ(fakeSink, channel->sinkCallback);
}

TEST(ChannelBaseTest, ChannelWithoutInteractionsRefusesThem) {
  // RecordingChannel overrides neither interaction call, so both reach the inherited versions.
  auto channel = RecordingChannel::make();
  try {
    channel->createInteraction(MethodName("I"));
    // Reports the missing exception without leaving the test, so the second half still runs.
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ("This channel doesn't support interactions", e.what());
  }
  try {
    channel->terminateInteraction(InteractionId());
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ("This channel doesn't support interactions", e.what());
  }
}

TEST(ChannelBaseTest, InteractionIdsAreConsecutiveAcrossChannels) {
  auto first = InteractionChannel::make();
  auto second = InteractionChannel::make();
  InteractionId a = first->createInteraction(MethodName("A"));
  InteractionId b = second->createInteraction(MethodName("B"));
  EXPECT_GE(a.value(), 1);
  // Two different channels get neighbouring ids, so the numbering is shared between them. Only the
  // difference is checked, because other tests in the process may already have used up ids.
  // Creating another interaction between the two calls would break this.
  EXPECT_EQ(a.value() + 1, b.value());
  EXPECT_EQ("B", second->lastName);
  first->terminateInteraction(std::move(a));
  second->terminateInteraction(std::move(b));
}

TEST(ChannelBaseTest, AFreshChannelHasNoHeadersOrCompression) {
  auto channel = RecordingChannel::make();
  EXPECT_TRUE(channel->getPersistentWriteHeaders().empty());
  EXPECT_FALSE(channel->getDesiredCompressionConfig());
}

TEST(ChannelBaseTest, ChecksumRateOfTheConstructingThreadWins) {
  EXPECT_EQ(0u, RecordingChannel::make()->getChecksumSamplingRate());
  ChecksumSamplingRateProvider::setThreadValue(7);
  EXPECT_EQ(7u, RecordingChannel::make()->getChecksumSamplingRate());
  // Starts at a value that is neither 0 nor 7, so a result that was never written cannot pass for
  // a right one. The join() below orders the other thread's write before the read.
  std::uint64_t otherThread = 99;
  std::thread([&otherThread] {
    otherThread = RecordingChannel::make()->getChecksumSamplingRate();
  }).join();
  // The 7 was set on the main thread only; a channel made on a thread without a value gets 0.
  EXPECT_EQ(0u, otherThread);
  // Clears the value, which would otherwise stay with this thread and reach later tests that make
  // channels on it.
  ChecksumSamplingRateProvider::setThreadValue(std::nullopt);
  EXPECT_EQ(0u, RecordingChannel::make()->getChecksumSamplingRate());
}

}  // namespace
}  // namespace apache::thrift
