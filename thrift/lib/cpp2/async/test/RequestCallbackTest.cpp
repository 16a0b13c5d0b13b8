/*
 * Follows a RequestCallback from hand-over to its last hook. handOver() wraps the callback in a
 * RequestClientCallback::Ptr; releasing that pointer and calling a notify method runs the matching
 * hook, and the last notification of a call deletes the callback. Because of that, the recording
 * callback writes to a Seen that the test owns. The same path is then used for the function,
 * semi-future, future and header-future callbacks, while the synchronous callback lives on the
 * stack and signals a baton.
 */
#include "thrift/lib/cpp2/async/RequestCallback.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "corval/futures/FutureException.h"
#include "corval/futures/Promise.h"
#include "corval/io/async/Request.h"
#include "thrift/lib/cpp/TProcessorEventHandler.h"
#include "thrift/lib/cpp2/async/FutureRequest.h"
#include "thrift/lib/cpp2/async/test/ChannelTestUtil.h"

namespace apache::thrift {
namespace {

using test::LogCapture;

// What a recording callback saw, kept outside it because it may delete
// itself.
struct Seen {
  std::vector<std::string> events;
  // Counts destructor runs, so that 0 shows a callback still waiting, 1 a finished one, and 2
  // would show a double delete.
  int destroyed = 0;
  // Each hook overwrites this, so a test that cares about an earlier hook must check it before the
  // next notify call. It is only compared as an address.
  corval::RequestContext* contextDuringHook = nullptr;
  std::uint16_t protocolId = 0;
  bool hadContextStack = false;
  std::string error;
};

// Which hook throws.
enum class Throws { kNone, kSent, kReply, kError };

class RecordingCallback : public RequestCallback {
 public:
  // The Seen is held by reference and written to even by the destructor, so it must be declared
  // before the callback's pointer in each test.
  RecordingCallback(Seen& seen, Throws throws = Throws::kNone) : seen_(seen), throws_(throws) {}
  ~RecordingCallback() override { ++seen_.destroyed; }

  void requestSent() override {
    // Recorded before the possible throw, so the event list shows a hook that ran even if it
    // failed.
    seen_.events.push_back("sent");
    seen_.contextDuringHook = corval::RequestContext::tryGet();
    if (throws_ == Throws::kSent) {
      throw std::runtime_error("sent failed");
    }
  }
  void replyReceived(ClientReceiveState&& state) override {
    seen_.events.push_back("reply");
    seen_.contextDuringHook = corval::RequestContext::tryGet();
    seen_.protocolId = state.protocolId();
    seen_.hadContextStack = state.ctx() != nullptr;
    if (throws_ == Throws::kReply) {
      throw std::runtime_error("reply failed");
    }
  }
  void requestError(ClientReceiveState&& state) override {
    seen_.events.push_back("error");
    seen_.contextDuringHook = corval::RequestContext::tryGet();
    seen_.error = state.exception().what().toStdString();
    seen_.hadContextStack = state.ctx() != nullptr;
    seen_.protocolId = state.protocolId();
    if (throws_ == Throws::kError) {
      throw std::runtime_error("error failed");
    }
  }

 private:
  Seen& seen_;
  Throws throws_;
};

class NoopHandler : public TProcessorEventHandler {};

ContextStack::UniquePtr someContextStack() {
  // Built on the first call and kept for the whole process, so the contexts made here can share
  // one handler list.
  static auto handlers =
      std::make_shared<EventHandlerList>(EventHandlerList{std::make_shared<NoopHandler>()});
  return ContextStack::createClientContextStack(handlers, "Svc", "Svc.m", nullptr);
}

// Call this while the wanted RequestContext is current: it is captured here and made current again
// for the hooks. Each call gets its own context stack, and the default protocol id 2 differs from
// the 0 that replyState() uses, so a test can tell which one arrived.
RequestClientCallback::Ptr handOver(std::unique_ptr<RequestCallback> callback, bool oneWay,
                                    std::uint16_t protocolId = 2) {
  return toRequestClientCallbackPtr(
      std::move(callback), RequestCallback::Context{oneWay, protocolId, someContextStack()});
}

// Models what a channel delivers: a one-byte body with neither header nor context stack.
ClientReceiveState replyState(std::uint16_t protocolId = 0) {
  return ClientReceiveState(protocolId, 2, corval::IOBuf::copyBuffer(std::string(1, '\0')), nullptr,
                            nullptr);
}

TEST(RequestCallbackTest, TwoWayCallIsToldSentThenReplyAndDeletesItself) {
  Seen seen;
  auto ctx = std::make_shared<corval::RequestContext>();
  RequestClientCallback::Ptr ptr;
  {
    // The guard covers only the hand-over. The notify calls come after it ends, so a hook can see
    // ctx only if the callback stored it.
    corval::RequestContextScopeGuard callerContext(ctx);
    ptr = handOver(std::make_unique<RecordingCallback>(seen), false, 2);
  }
  // Gives up ownership before notifying, since the callback deletes itself on the reply. A pointer
  // that still owned it would act on a deleted object.
  RequestClientCallback* callback = ptr.release();
  callback->notifyRequestSent();
  EXPECT_EQ(seen.contextDuringHook, ctx.get());
  // A two-way call still expects a reply, so being told it was sent must not end its life.
  EXPECT_EQ(0, seen.destroyed);
  // The channel's protocol id (0) and missing context stack are replaced by
  // the callback's own.
  callback->notifyReply(replyState(0));
  EXPECT_EQ((std::vector<std::string>{"sent", "reply"}), seen.events);
  EXPECT_EQ(seen.contextDuringHook, ctx.get());
  EXPECT_EQ(2, seen.protocolId);
  EXPECT_TRUE(seen.hadContextStack);
  EXPECT_EQ(1, seen.destroyed);
  // The callback's context is current only while the hook runs and must not leak into the
  // notifying thread.
  EXPECT_NE(corval::RequestContext::tryGet(), ctx.get());
}

TEST(RequestCallbackTest, OneWayCallGivesItsContextToRequestSentAndDeletesItself) {
  Seen seen;
  auto ctx = std::make_shared<corval::RequestContext>();
  RequestClientCallback::Ptr ptr;
  {
    corval::RequestContextScopeGuard callerContext(ctx);
    ptr = handOver(std::make_unique<RecordingCallback>(seen), true);
  }
  // One reference is the local variable and the other belongs to the waiting callback, as the
  // scope guard has already let go of its own.
  EXPECT_EQ(2, ctx.use_count());
  ptr.release()->notifyRequestSent();
  EXPECT_EQ((std::vector<std::string>{"sent"}), seen.events);
  EXPECT_EQ(seen.contextDuringHook, ctx.get());
  EXPECT_EQ(1, seen.destroyed);
  // Back to the local reference alone: finishing the one-way call also dropped the captured
  // context.
  EXPECT_EQ(1, ctx.use_count());
}

TEST(RequestCallbackTest, ErrorBuildsAStateWithTheExceptionAndTheContextStack) {
  Seen seen;
  auto ptr = handOver(std::make_unique<RecordingCallback>(seen), false, 2);
  ptr.release()->notifyError(corval::make_exception_wrapper<std::runtime_error>("lost"));
  EXPECT_EQ((std::vector<std::string>{"error"}), seen.events);
  EXPECT_EQ("std::runtime_error: lost", seen.error);
  EXPECT_TRUE(seen.hadContextStack);
  // The callback was handed over with protocol id 2, but an error has no reply body to decode, so
  // its state carries kNoProtocol instead.
  EXPECT_EQ(ClientReceiveState::kNoProtocol, seen.protocolId);
  EXPECT_EQ(1, seen.destroyed);
}

TEST(RequestCallbackTest, DroppedPointerReportsRequestCallbackDetached) {
  Seen seen;
  { auto ptr = handOver(std::make_unique<RecordingCallback>(seen), false); }
  // The pointer left its scope without release(), and its destruction took the error path, so a
  // forgotten callback still hears about its end exactly once.
  EXPECT_EQ((std::vector<std::string>{"error"}), seen.events);
  EXPECT_EQ("std::logic_error: Request callback detached", seen.error);
  EXPECT_EQ(1, seen.destroyed);
}

TEST(RequestCallbackTest, ExceptionsOfTheHooksAreLoggedNotThrown) {
  struct Case {
    Throws throws;
    const char* expectedLog;
  };
  const Case cases[] = {
      {Throws::kSent,
       "Exception thrown while executing requestSent() callback. Exception: std::runtime_error: "
       "sent failed"},
      {Throws::kReply,
       "Exception thrown while executing replyReceived() callback. Exception: "
       "std::runtime_error: reply failed"},
      {Throws::kError,
       "Exception thrown while executing requestError() callback. Exception: "
       "std::runtime_error: error failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expectedLog);
    Seen seen;
    // A new capture for each case, so the messages compared at the end come from this case only.
    LogCapture errors;
    RequestClientCallback* callback =
        handOver(std::make_unique<RecordingCallback>(seen, c.throws), false).release();
    // In the kSent case this hook throws, yet the callback must survive it: the reply below is
    // still delivered and is what deletes it.
    EXPECT_NO_THROW(callback->notifyRequestSent());
    if (c.throws == Throws::kError) {
      EXPECT_NO_THROW(
          callback->notifyError(corval::make_exception_wrapper<std::runtime_error>("x")));
    } else {
      EXPECT_NO_THROW(callback->notifyReply(replyState()));
    }
    EXPECT_EQ(1, seen.destroyed);
    // Comparing the whole list also proves that the hooks which did not throw logged nothing.
    EXPECT_EQ(std::vector<std::string>{c.expectedLog}, errors.messages());
  }
}

TEST(RequestCallbackTest, FunctionReplyCallbackPassesErrorsToItsFunction) {
  std::vector<std::string> got;
  auto makeCallback = [&got] {
    return std::make_unique<FunctionReplyCallback>([&got](ClientReceiveState&& state) {
      got.push_back(state.isException() ? state.exception().what().toStdString() : "reply");
    });
  };
  // FLAGS_v is global to the process, so its value is saved here and put back after the capture.
  const int verbosity = FLAGS_v;
  {
    LogCapture info(google::GLOG_INFO);
    // At verbosity 0 the error goes to the function but not to the log; at 1 it goes to both.
    FLAGS_v = 0;
    handOver(makeCallback(), false).release()->notifyReply(replyState());
    handOver(makeCallback(), false)
        .release()
        ->notifyError(corval::make_exception_wrapper<std::runtime_error>("down"));
    EXPECT_TRUE(info.messages().empty());
    FLAGS_v = 1;
    handOver(makeCallback(), false)
        .release()
        ->notifyError(corval::make_exception_wrapper<std::runtime_error>("again"));
    EXPECT_EQ(std::vector<std::string>{"Got an exception in FunctionReplyCallback "
                                       "replyReceiveError: std::runtime_error: again"},
              info.messages());
  }
  FLAGS_v = verbosity;
  EXPECT_EQ(
      (std::vector<std::string>{"reply", "std::runtime_error: down", "std::runtime_error: again"}),
      got);
}

TEST(RequestCallbackTest, SyncCallbackWritesTheStateBeforePostingTheBaton) {
  ClientReceiveState state;
  // Lives on the stack and is read after its notifications, so unlike the callbacks above it must
  // not delete itself. The state it points to has to outlive it.
  ClientSyncCallback<false> callback(&state);
  EXPECT_TRUE(callback.isSynchronous());
  EXPECT_TRUE(callback.canRunInline());
  callback.notifyRequestSent();
  // For a two-way call only the reply or an error posts the baton; posting on sent would wake the
  // waiter before the state is filled.
  EXPECT_FALSE(callback.baton().ready());
  callback.notifyReply(
      ClientReceiveState(2, 2, corval::IOBuf::copyBuffer("r"), nullptr, someContextStack()));
  EXPECT_TRUE(callback.baton().ready());
  EXPECT_TRUE(state.hasResponseBuffer());
  EXPECT_EQ(2, state.protocolId());

  // Starts with a body and a context stack so that the checks below show the error replacing the
  // old state, not merely adding an exception to it.
  ClientReceiveState failed(2, 2, corval::IOBuf::copyBuffer("old"), nullptr, someContextStack());
  ClientSyncCallback<false> failing(&failed);
  failing.notifyError(corval::make_exception_wrapper<std::runtime_error>("gone"));
  EXPECT_TRUE(failing.baton().ready());
  EXPECT_TRUE(failed.isException());
  EXPECT_EQ(nullptr, failed.ctx());
  EXPECT_FALSE(failed.hasResponseBuffer());
  EXPECT_NE(nullptr, failed.header());
}

TEST(RequestCallbackTest, OneWaySyncCallbackIsDoneWhenSent) {
  ClientReceiveState state;
  ClientSyncCallback<true> callback(&state);
  // A one-way call gets no reply, so this is the only event that can release the waiter.
  callback.notifyRequestSent();
  EXPECT_TRUE(callback.baton().ready());
}

// ---- Future callbacks ----

corval::exception_wrapper decodeOk(ClientReceiveState&) { return {}; }
corval::exception_wrapper decodeFails(ClientReceiveState&) {
  return corval::make_exception_wrapper<std::runtime_error>("bad reply");
}

TEST(FutureRequestTest, SemiFutureCallbackFulfilsWithTheState) {
  corval::Promise<ClientReceiveState> promise;
  // The future must be taken before the promise is moved into the callback; the same order is kept
  // in all the future tests.
  auto future = promise.getSemiFuture();
  handOver(std::make_unique<SemiFutureCallback>(std::move(promise), nullptr), false)
      .release()
      ->notifyReply(replyState());
  ASSERT_TRUE(future.isReady());
  EXPECT_TRUE(future.value().hasResponseBuffer());
  // The reply carried protocol id 0, so the 2 seen here came from the hand-over.
  EXPECT_EQ(2, future.value().protocolId());
}

TEST(FutureRequestTest, FutureCallbackDecodesAtOnce) {
  corval::Promise<corval::Unit> ok;
  auto okFuture = ok.getSemiFuture();
  handOver(std::make_unique<FutureCallback<corval::Unit>>(std::move(ok), &decodeOk, nullptr), false)
      .release()
      ->notifyReply(replyState());
  ASSERT_TRUE(okFuture.isReady());
  EXPECT_TRUE(okFuture.result().hasValue());

  corval::Promise<corval::Unit> bad;
  auto badFuture = bad.getSemiFuture();
  // The decoder returns its failure as an exception_wrapper, and the callback turns a non-empty
  // one into the future's exception.
  handOver(std::make_unique<FutureCallback<corval::Unit>>(std::move(bad), &decodeFails, nullptr),
           false)
      .release()
      ->notifyReply(replyState());
  ASSERT_TRUE(badFuture.isReady());
  EXPECT_EQ("std::runtime_error: bad reply", badFuture.result().exception().what().toStdString());

  corval::Promise<corval::Unit> failed;
  auto failedFuture = failed.getSemiFuture();
  // Uses the decoder that succeeds, so the exception in the future can only be the one passed to
  // notifyError().
  handOver(std::make_unique<FutureCallback<corval::Unit>>(std::move(failed), &decodeOk, nullptr),
           false)
      .release()
      ->notifyError(corval::make_exception_wrapper<std::runtime_error>("no route"));
  ASSERT_TRUE(failedFuture.isReady());
  EXPECT_EQ("std::runtime_error: no route", failedFuture.result().exception().what().toStdString());
}

TEST(FutureRequestTest, HeaderFutureCallbackReturnsTheReplyHeader) {
  corval::Promise<UnitWithHeader> promise;
  auto future = promise.getSemiFuture();
  auto header = std::make_unique<transport::THeader>();
  header->setReadHeaders({{"k", "v"}});
  handOver(
      std::make_unique<HeaderFutureCallback<corval::Unit>>(std::move(promise), &decodeOk, nullptr),
      false)
      .release()
      ->notifyReply(
          ClientReceiveState(2, 2, corval::IOBuf::copyBuffer("r"), std::move(header), nullptr));
  ASSERT_TRUE(future.isReady());
  // The header travels with the value and is checked for null before use, as the reply's header
  // was moved into the state.
  ASSERT_TRUE(future.value().second);
  EXPECT_EQ("v", future.value().second->getHeaders().at("k"));
}

TEST(FutureRequestTest, DroppedCallbackCompletesTheFuture) {
  corval::Promise<ClientReceiveState> promise;
  auto future = promise.getSemiFuture();
  { auto ptr = handOver(std::make_unique<SemiFutureCallback>(std::move(promise), nullptr), false); }
  ASSERT_TRUE(future.isReady());
  EXPECT_EQ("std::logic_error: Request callback detached",
            future.result().exception().what().toStdString());

  corval::Promise<ClientReceiveState> never;
  auto brokenFuture = never.getSemiFuture();
  { SemiFutureCallback unused(std::move(never), nullptr); }
  // This callback was never handed over, so nothing notifies it. Its promise is destroyed
  // unfulfilled, which gives BrokenPromise and not the detached error above.
  ASSERT_TRUE(brokenFuture.isReady());
  EXPECT_TRUE(brokenFuture.result().exception().is_compatible_with<corval::BrokenPromise>());
}

}  // namespace
}  // namespace apache::thrift
