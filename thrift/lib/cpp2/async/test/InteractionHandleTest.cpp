/*
 * Checks that a client handle ends its interaction once, and on the event base thread if the
 * channel has one. Constructing a Session registers a name with the channel and yields an id;
 * destruction, move assignment and terminate() hand that id back through terminateInteraction. The
 * channel here records both ends so the tests can match them.
 */
#include "thrift/lib/cpp2/async/InteractionHandle.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "corval/io/async/EventBase.h"
#include "corval/io/async/ScopedEventBaseThread.h"

namespace apache::thrift {
namespace {

// Registers every interaction and records the terminations with their
// thread.
class InteractionChannel : public RequestChannel {
 public:
  explicit InteractionChannel(corval::EventBase* evb) : evb_(evb) {}

  InteractionId registerInteraction(MethodName name, std::int64_t id) override {
    names.emplace_back(name.view());
    return createInteractionId(id);
  }
  void terminateInteraction(InteractionId id) override {
    // With a loop, terminations arrive on its thread while the test owns the channel on another,
    // so the two vectors are guarded. names is filled during construction of a Session and needs
    // no lock.
    std::lock_guard<std::mutex> lock(mutex);
    // The value is recorded before release() gives the id up.
    terminated.push_back(id.value());
    threads.push_back(std::this_thread::get_id());
    id.release();
  }

  using RequestChannel::sendRequestResponse;
  // The send methods do nothing: registering and terminating go through their own calls, and no
  // test here sends a request.
  void sendRequestResponse(const RpcOptions&, MethodName, std::unique_ptr<corval::IOBuf>,
                           std::shared_ptr<transport::THeader>,
                           RequestClientCallback::Ptr) override {}
  void sendRequestNoResponse(const RpcOptions&, MethodName, std::unique_ptr<corval::IOBuf>,
                             std::shared_ptr<transport::THeader>,
                             RequestClientCallback::Ptr) override {}
  void sendRequestStream(const RpcOptions&, MethodName, std::unique_ptr<corval::IOBuf>,
                         std::shared_ptr<transport::THeader>, StreamClientCallback*) override {}
  void sendRequestSink(const RpcOptions&, MethodName, std::unique_ptr<corval::IOBuf>,
                       std::shared_ptr<transport::THeader>, SinkClientCallback*) override {}
  void setCloseCallback(CloseCallback*) override {}
  corval::EventBase* getEventBase() const override { return evb_; }
  std::uint16_t getProtocolId() override { return 2; }

  std::vector<std::string> names;
  std::mutex mutex;
  std::vector<std::int64_t> terminated;
  std::vector<std::thread::id> threads;

 private:
  // Borrowed. It is null in the move test, where terminations show up at once with no loop to run.
  corval::EventBase* evb_;
};

class Session : public InteractionHandle {
 public:
  using InteractionHandle::InteractionHandle;
  const char* getServiceName() const noexcept override { return "VeskarService"; }
};

std::shared_ptr<RequestChannel> share(InteractionChannel* channel) {
  // The channel uses delayed destruction, so it needs this deleter in place of plain delete. The
  // pointer takes ownership, so share a channel only once.
  return std::shared_ptr<RequestChannel>(channel, corval::DelayedDestruction::Destructor());
}

TEST(InteractionHandleTest, DestructionTerminatesOnTheEventBase) {
  // Declared before the channel so that it is destroyed after it, which keeps the event base valid
  // while the channel exists.
  corval::ScopedEventBaseThread loop("Native");
  auto* channel = new InteractionChannel(loop.getEventBase());
  auto shared = share(channel);
  std::int64_t id = 0;
  {
    Session session(shared, "Session");
    id = session.getInteractionId().value();
    EXPECT_GT(id, 0);
    RpcOptions options;
    session.setInteraction(options);
    EXPECT_EQ(options.getInteractionId(), id);
  }
  // The destructor hands the termination to the loop and does not wait for it. This empty task
  // queues behind it, so once it has run the records are complete.
  loop.getEventBase()->runInEventBaseThreadAndWait([] {});
  std::lock_guard<std::mutex> lock(channel->mutex);
  EXPECT_EQ(channel->names, std::vector<std::string>{"Session"});
  EXPECT_EQ(channel->terminated, std::vector<std::int64_t>{id});
  EXPECT_EQ(channel->threads, std::vector<std::thread::id>{loop.getThreadId()});
}

TEST(InteractionHandleTest, MoveAssignmentTerminatesTheOverwrittenOne) {
  auto* channel = new InteractionChannel(nullptr);
  auto shared = share(channel);
  Session first(shared, "A");
  Session second(shared, "B");
  const std::int64_t firstId = first.getInteractionId().value();
  const std::int64_t secondId = second.getInteractionId().value();
  EXPECT_EQ(secondId, firstId + 1);
  // The id held by first would be lost here, so it is terminated before second's id moves in. The
  // moved interaction itself stays open until terminate() is called.
  first = std::move(second);
  EXPECT_EQ(channel->terminated, std::vector<std::int64_t>{firstId});
  EXPECT_EQ(first.getInteractionId().value(), secondId);
  first.terminate();
  EXPECT_EQ(channel->terminated, (std::vector<std::int64_t>{firstId, secondId}));
  first.terminate();  // nothing left
  EXPECT_EQ(channel->terminated.size(), 2u);
}

}  // namespace
}  // namespace apache::thrift
