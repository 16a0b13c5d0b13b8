/*
 * Tests how event handlers are collected and how a context stack drives them through one call. A
 * recording handler appends each hook to a log owned by the test and checks that its own context
 * pointer comes back, so both order and pairing are verified. Handlers reach a stack through a
 * handler list, which a client fills from the static registries when constructed or through
 * `appendHandler`. A test that registers something must also unregister it, since the registries
 * outlive the test and later clients would pick the handler up.
 */
#include "thrift/lib/cpp/ContextStack.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corval/io/IOBuf.h"
#include "thrift/lib/cpp/EventHandlerBase.h"
#include "thrift/lib/cpp/transport/THeader.h"
#include "thrift/lib/cpp2/async/Cpp2ClientRequestContext.h"

namespace apache::thrift {
namespace {

// Records every hook it receives as "<name>:<hook>[:<detail>]", and hands
// out a context of its own that it checks on every later hook.
class RecordingHandler : public TProcessorEventHandler {
 public:
  // The log is held by raw pointer, so it must outlive the handler; the tests declare it first.
  RecordingHandler(std::string name, std::vector<std::string>* log)
      : name_(std::move(name)), log_(log) {}

  // Keeps the header seen through the connection, so a test can tell which connection context
  // arrived. The returned address of a member differs for each live handler, which lets `record`
  // detect a mix-up, and it needs no freeing on release.
  void* createCallContext(const char* service, const char* method,
                          TConnectionContext* connection) override {
    seenHeader = connection != nullptr ? connection->getHeader() : nullptr;
    log_->push_back(name_ + ":create:" + service + "/" + method);
    return &context_;
  }
  void releaseCallContext(void* ctx, const char*) override { record(ctx, "release"); }
  void preWrite(void* ctx, const char*) override { record(ctx, "preWrite"); }
  void onWriteData(void* ctx, const char*, const SerializedMessageRef& m) override {
    record(ctx, "onWriteData:" + std::string(m.methodName));
  }
  void postWrite(void* ctx, const char*, std::uint32_t bytes) override {
    record(ctx, "postWrite:" + std::to_string(bytes));
  }
  void preRead(void* ctx, const char*) override { record(ctx, "preRead"); }
  void onReadData(void* ctx, const char*, const SerializedMessageRef& m) override {
    record(ctx, "onReadData:" + std::string(m.methodName));
  }
  void postRead(void* ctx, const char*, transport::THeader*, std::uint32_t bytes) override {
    record(ctx, "postRead:" + std::to_string(bytes));
  }
  void handlerErrorWrapped(void* ctx, const char*, const corval::exception_wrapper&) override {
    record(ctx, "error");
  }
  void flaggedErrorWrapped(void* ctx, const char*, bool flag,
                           const corval::exception_wrapper&) override {
    record(ctx, std::string("flagged:") + (flag ? "1" : "0"));
  }

  transport::THeader* seenHeader = nullptr;

 private:
  void record(void* ctx, const std::string& what) {
    // A mismatch is reported but the hook is still logged, so the order comparison at the end of
    // the test stays meaningful.
    EXPECT_EQ(ctx, &context_) << name_ << " got another handler's context";
    log_->push_back(name_ + ":" + what);
  }

  std::string name_;
  std::vector<std::string>* log_;
  int context_ = 0;
};

// Returns the same handler, possibly null, on each call, so a test can look for that exact pointer
// in a client's list.
class Factory : public EventHandlerFactory {
 public:
  explicit Factory(std::shared_ptr<TProcessorEventHandler> made) : made_(std::move(made)) {}
  std::shared_ptr<TProcessorEventHandler> makeHandler() override { return made_; }

 private:
  std::shared_ptr<TProcessorEventHandler> made_;
};

class Client : public TClientBase {};

TEST(ContextStackTest, EmptyRegistriesMakeNoStack) {
  Client client;
  EXPECT_EQ(client.getHandlers(), nullptr);
  EXPECT_TRUE(client.handlerRange().empty());
  transport::THeader header;
  EXPECT_EQ(ContextStack::createClientContextStack(client.getHandlers(), "S", "S.m", &header),
            nullptr);
  // A list that exists but holds nothing must give the same null result as a missing list, so
  // callers have one case to test for.
  auto empty = std::make_shared<EventHandlerList>();
  EXPECT_EQ(ContextStack::createContextStack(empty, "S", "S.m", nullptr), nullptr);
}

TEST(ContextStackTest, RegistrationOrderAndRemoval) {
  std::vector<std::string> log;
  auto a = std::make_shared<RecordingHandler>("a", &log);
  auto b = std::make_shared<RecordingHandler>("b", &log);
  auto made = std::make_shared<RecordingHandler>("f", &log);
  auto factory = std::make_shared<Factory>(made);
  auto nothing = std::make_shared<Factory>(nullptr);

  TClientBase::registerClientHandler(a);
  TClientBase::registerClientHandler(nullptr);
  TClientBase::registerClientHandler(b);
  // Registering `a` a second time adds a second entry, whereas the null handler above adds none.
  TClientBase::registerClientHandler(a);
  TClientBase::registerClientHandlerFactory(nothing);
  TClientBase::registerClientHandlerFactory(factory);
  // A client copies the registered handlers when it is constructed, so the removals below do not
  // reach `before`. It holds f, a, b, a: the factory's handler comes first, and the factory that
  // makes null contributes nothing.
  Client before;
  TClientBase::unregisterClientHandler(a);
  TClientBase::unregisterClientHandlerFactory(factory);
  TClientBase::unregisterClientHandlerFactory(nothing);
  // One unregister call removed both entries of `a`, which leaves only `b` for this client.
  Client after;
  TClientBase::unregisterClientHandler(b);

  auto names = [](const EventHandlerBase& base) {
    std::vector<TProcessorEventHandler*> out;
    for (const auto& h : base.handlerRange()) {
      out.push_back(h.get());
    }
    return out;
  };
  EXPECT_EQ(names(before),
            (std::vector<TProcessorEventHandler*>{made.get(), a.get(), b.get(), a.get()}));
  EXPECT_EQ(names(after), (std::vector<TProcessorEventHandler*>{b.get()}));
  Client none;
  EXPECT_EQ(none.getHandlers(), nullptr);

  // The processor side keeps its own registry.
  TProcessorHandlerBase::registerProcessorHandler(a);
  TProcessorHandlerBase processor;
  // Built while `a` is still registered on the processor side, yet its list stays null, which
  // shows that the two registries are separate.
  Client client;
  TProcessorHandlerBase::unregisterProcessorHandler(a);
  EXPECT_EQ(names(processor), (std::vector<TProcessorEventHandler*>{a.get()}));
  EXPECT_EQ(client.getHandlers(), nullptr);
}

TEST(ContextStackTest, HooksRunInRegistrationOrderThroughTheStack) {
  std::vector<std::string> log;
  Client client;
  auto first = std::make_shared<RecordingHandler>("1", &log);
  auto second = std::make_shared<RecordingHandler>("2", &log);
  // Appending affects this client alone, so no registry needs cleaning up afterwards.
  client.appendHandler(first);
  client.appendHandler(second);
  transport::THeader header;
  auto stack =
      ContextStack::createClientContextStack(client.getHandlers(), "Svc", "Svc.ping", &header);
  ASSERT_NE(stack, nullptr);
  EXPECT_EQ(first->seenHeader, &header);
  ASSERT_NE(stack->getClientContext(), nullptr);
  EXPECT_EQ(stack->getClientContext()->getHeader(), &header);
  // The stack's own client context has the header but no peer address, and it refuses user data by
  // throwing.
  EXPECT_EQ(stack->getClientContext()->getPeerAddress(), nullptr);
  EXPECT_THROW(stack->getClientContext()->setUserData(nullptr, nullptr), std::runtime_error);

  auto request = corval::IOBuf::copyBuffer("req", 3);
  stack->preWrite();
  stack->onWriteData(SerializedMessageRef{2, request.get(), "Svc.ping"});
  stack->postWrite(3);
  // Detaches the header between the write and read halves of the call; `postRead` below is handed
  // the header as an argument instead.
  stack->resetClientRequestContextHeader();
  EXPECT_EQ(stack->getClientContext()->getHeader(), nullptr);
  stack->preRead();
  stack->onReadData(SerializedMessageRef{2, request.get(), {}});
  stack->postRead(&header, 9);
  stack->handlerErrorWrapped(corval::exception_wrapper());
  stack->flaggedErrorWrapped(true, corval::exception_wrapper());
  // Destroying the stack fires the release hooks, so this must come before the log is compared.
  stack.reset();

  // The log should hold 20 entries: two creations, then nine hooks run on handler 1 before handler
  // 2. Release follows the same order and is not reversed. The read hook's detail is empty because
  // its message was given no method name.
  std::vector<std::string> expected = {"1:create:Svc/Svc.ping", "2:create:Svc/Svc.ping"};
  for (std::string hook : {"preWrite", "onWriteData:Svc.ping", "postWrite:3", "preRead",
                           "onReadData:", "postRead:9", "error", "flagged:1", "release"}) {
    expected.push_back("1:" + hook);
    expected.push_back("2:" + hook);
  }
  EXPECT_EQ(log, expected);
}

TEST(ContextStackTest, PlainStackPassesTheConnectionContext) {
  std::vector<std::string> log;
  auto handlers = std::make_shared<EventHandlerList>();
  auto handler = std::make_shared<RecordingHandler>("p", &log);
  handlers->push_back(handler);
  transport::THeader header;
  Cpp2ClientRequestContext connection(&header);
  auto stack = ContextStack::createContextStack(handlers, "S", "S.m", &connection);
  EXPECT_EQ(handler->seenHeader, &header);
  EXPECT_EQ(stack->getClientContext(), nullptr);
  // With no client context of its own, the stack has nothing to reset, and the caller's connection
  // must keep its header.
  stack->resetClientRequestContextHeader();
  EXPECT_EQ(connection.getHeader(), &header);
}

TEST(ContextStackTest, FailedCreationReleasesTheContextsAlreadyMade) {
  class Throwing : public TProcessorEventHandler {
    void* createCallContext(const char*, const char*, TConnectionContext*) override {
      throw std::runtime_error("no");
    }
  };
  std::vector<std::string> log;
  auto handlers = std::make_shared<EventHandlerList>();
  handlers->push_back(std::make_shared<RecordingHandler>("ok", &log));
  handlers->push_back(std::make_shared<Throwing>());
  EXPECT_THROW(ContextStack::createContextStack(handlers, "S", "S.m", nullptr), std::runtime_error);
  // The second handler throws during creation, so the first one's context must be released or it
  // would leak. The failing handler made no context and gets no release.
  EXPECT_EQ(log, (std::vector<std::string>{"ok:create:S/S.m", "ok:release"}));
  // The failed creation must not keep a reference to the handler list.
  EXPECT_EQ(handlers.use_count(), 1);
}

}  // namespace
}  // namespace apache::thrift
