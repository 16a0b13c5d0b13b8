/*
 * Drives the client side of one multiplexed connection: requests and stream frames go out in
 * batches, and incoming frames are matched to whoever waits for them by stream id. An outgoing
 * frame is wrapped in a RequestContext, put in requestQueue_ by scheduleWrite, written by
 * writeLoop once per flush, and reported back through the context's baton to a waiter or a
 * suspended fiber. Incoming frames enter at handleFrame, which separates connection-level frames,
 * request-response answers and stream frames. The connection state, the queue and the operation
 * count tie these together: they decide when a write is refused, when a draining connection may
 * close and when the client may leave its event base. Closing takes two steps, close() now and
 * closeNowImpl() later, so code still on the stack can finish first.
 */
#include "thrift/lib/cpp2/transport/rocket/client/RocketClient.h"

#include <fmt/format.h>
#include <glog/logging.h>

#include "corval/fibers/FiberManager.h"
#include "corval/io/async/AsyncSocket.h"
#include "corval/io/async/EventBaseLocal.h"
#include "generated/rpcmetadata/CompactRecordCodec.h"
#include "generated/rpcmetadata/RpcMetadata.h"
#include "thrift/lib/cpp2/protocol/CompactProtocol.h"
#include "thrift/lib/cpp2/transport/rocket/RocketFlags.h"
#include "thrift/lib/cpp2/transport/rocket/StreamPayloadPacking.h"
#include "thrift/lib/cpp2/transport/rocket/framing/FrameReaders.h"

namespace apache::thrift::rocket {

using apache::thrift::transport::TTransportException;

namespace {

// Upper bound for the reported version, which arrives as 32 bits and is stored in 16. A report of
// 40000 is stored as 32767 instead of wrapping to a negative number, which would read as "not
// known yet".
constexpr int16_t kMaxServerVersion = 0x7FFF;
// First server version that takes pushes as METADATA_PUSH instead of EXT.
constexpr int16_t kMetadataPushVersion = 7;
// From this version on a sink error travels as a final PAYLOAD.
constexpr int16_t kStreamRpcErrorVersion = 8;

corval::exception_wrapper transportError(TTransportException::TTransportExceptionType type,
                                         std::string text) {
  return corval::make_exception_wrapper<TTransportException>(type, std::move(text));
}

// One FlushManager per event base, shared by the clients on it. The holder is allocated once and
// never deleted, so it stays usable while other static objects are being destroyed.
corval::EventBaseLocal<RocketClient::FlushManager>& flushManagers() {
  static auto* locals = new corval::EventBaseLocal<RocketClient::FlushManager>();
  return *locals;
}

// Moves the data out of error, so a caller must not expect to find it there afterwards. With
// message "Server shutdown" and data "bye" the text is "Server shutdown: bye [name]"; with missing
// or empty data it is "Server shutdown [name]".
std::string describeControlError(std::string_view message, RocketException& error) {
  const auto name = rocketErrorCodeName(error.getErrorCode());
  if (error.hasErrorData() && !error.errorData()->empty()) {
    auto data = error.moveErrorData();
    std::string text;
    for (const auto range : *data) {
      text.append(reinterpret_cast<const char*>(range.data()), range.size());
    }
    return fmt::format("{}: {} [{}]", message, text, name);
  }
  return fmt::format("{} [{}]", message, name);
}

}  // namespace

// Counts one operation (and, for requests, one request) while alive.
class RequestCountGuard {
 public:
  RequestCountGuard(RocketClient& client, bool isRequest) : client_(&client), isRequest_(isRequest) {
    ++client.operationCount_;
    if (isRequest) {
      ++client.requestCount_;
    }
  }
  // The source is left with a null client, so its destructor counts nothing down and the operation
  // is released exactly once.
  RequestCountGuard(RequestCountGuard&& other) noexcept
      : client_(std::exchange(other.client_, nullptr)), isRequest_(other.isRequest_) {}
  RequestCountGuard(const RequestCountGuard&) = delete;
  RequestCountGuard& operator=(const RequestCountGuard&) = delete;
  ~RequestCountGuard() {
    if (client_ == nullptr) {
      return;
    }
    // Lowered before the operation count, because reaching zero operations calls
    // onRequestFinished(), which may close the client or schedule the detachable callback.
    if (isRequest_) {
      --client_->requestCount_;
    }
    if (--client_->operationCount_ == 0) {
      client_->onRequestFinished();
    }
  }

 private:
  RocketClient* client_;
  bool isRequest_;
};

namespace {

// Completion of an asynchronous request-response: woken by the baton when
// the queue finishes the context, or by its own time-out.
class RequestResponseCompletion final : public corval::fibers::Baton::Waiter,
                                        public corval::HHWheelTimer::Callback {
 public:
  RequestResponseCompletion(RocketClient& client, RequestCountGuard guard,
                            std::unique_ptr<RocketClient::RequestResponseCallback> callback,
                            std::unique_ptr<RequestContext> ctx)
      : destructorGuard_(&client), countGuard_(std::move(guard)), callback_(std::move(callback)),
        ctx_(std::move(ctx)) {}

  void post() override {
    // Taking the outcome after a time-out finishes the context, which posts
    // the baton again; that nested call has nothing left to do.
    if (std::exchange(posting_, true)) {
      return;
    }
    // When the baton came first, the timer must not fire later on a deleted object.
    cancelTimeout();
    auto outcome = ctx_->getResponse();
    auto callback = std::move(callback_);
    // The context must leave the queue before the callback can close it.
    ctx_.reset();
    callback->onResponsePayload(std::move(outcome));
    // Deleting releases countGuard_ only after the callback has returned. A callback that sends
    // another request therefore moves the operation count from 1 to 2 and not through 0, and the
    // client does not look idle in between.
    delete this;
  }
  void timeoutExpired() noexcept override { post(); }
  // A cancelled timer completes nothing; the outcome is then left to the baton.
  void callbackCanceled() noexcept override {}

  RequestContext& ctx() { return *ctx_; }
  RocketClient::RequestResponseCallback* callback() { return callback_.get(); }

 private:
  // Declared first so that it is destroyed last: countGuard_ and ctx_ still use the client and its
  // queue while they are torn down. The other waiters below keep the same order.
  corval::DelayedDestructionBase::DestructorGuard destructorGuard_;
  RequestCountGuard countGuard_;
  std::unique_ptr<RocketClient::RequestResponseCallback> callback_;
  std::unique_ptr<RequestContext> ctx_;
  bool posting_{false};
};

// Owns itself like the request-response completion, but has no timer, so post() needs no
// protection against a nested call. sendRequestFnf also calls post() directly when the write could
// not be scheduled.
class FnfCompletion final : public corval::fibers::Baton::Waiter {
 public:
  FnfCompletion(RocketClient& client, RequestCountGuard guard,
                std::unique_ptr<RocketClient::RequestFnfCallback> callback,
                std::unique_ptr<RequestContext> ctx)
      : destructorGuard_(&client), countGuard_(std::move(guard)), callback_(std::move(callback)),
        ctx_(std::move(ctx)) {}

  void post() override {
    auto outcome = ctx_->waitForWriteToCompleteResult();
    auto callback = std::move(callback_);
    ctx_.reset();
    callback->onWrite(std::move(outcome));
    delete this;
  }

  RequestContext& ctx() { return *ctx_; }

 private:
  corval::DelayedDestructionBase::DestructorGuard destructorGuard_;
  RequestCountGuard countGuard_;
  std::unique_ptr<RocketClient::RequestFnfCallback> callback_;
  std::unique_ptr<RequestContext> ctx_;
};

}  // namespace

// Owns the terminate frame until it is written; lowers the interaction count
// when done and closes the client when the write fails.
class InteractionTerminateContext final : public corval::fibers::Baton::Waiter {
 public:
  // Takes no RequestCountGuard: the interaction count itself stays raised until post(), and that
  // keeps isDetachable() false while the terminate frame is unsent.
  InteractionTerminateContext(RocketClient& client, std::unique_ptr<RequestContext> ctx)
      : client_(client), destructorGuard_(&client), ctx_(std::move(ctx)) {}
  void post() override {
    auto outcome = ctx_->waitForWriteToCompleteResult();
    ctx_.reset();
    if (outcome.hasException()) {
      client_.close(std::move(outcome.exception()));
    }
    // Comes after close(), so on a failed write onRequestFinished() finds a closing client and
    // does not start a drain close with a different error.
    if (--client_.interactionCount_ == 0) {
      client_.onRequestFinished();
    }
    delete this;
  }
  RequestContext& ctx() { return *ctx_; }

 private:
  RocketClient& client_;
  corval::DelayedDestructionBase::DestructorGuard destructorGuard_;
  std::unique_ptr<RequestContext> ctx_;
};

// Owns one frame until its write finished; a failed write closes the client.
class SendFrameContext final : public corval::fibers::Baton::Waiter {
 public:
  // Counts as an operation but not as a request. lastLogMs refers to a static of the calling
  // method, so the log limit is shared by all clients that fail in that method.
  SendFrameContext(RocketClient& client, std::unique_ptr<RequestContext> ctx,
                   const char* failureText, std::atomic<int64_t>& lastLogMs)
      : client_(client), destructorGuard_(&client), countGuard_(client, false),
        ctx_(std::move(ctx)), failureText_(failureText), lastLogMs_(lastLogMs) {}

  void post() override {
    auto outcome = ctx_->waitForWriteToCompleteResult();
    if (outcome.hasException()) {
      onError(std::move(outcome.exception()));
    }
    delete this;
  }

  // Closes the client on every call but logs at most about once a second per calling method. With
  // the last log at 5000 ms, a failure at 5999 is silent and one at 6000 is logged. The
  // compare-exchange lets a single thread win when several fail together. It does not delete the
  // object; the caller does.
  void onError(corval::exception_wrapper ew) {
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    int64_t last = lastLogMs_.load();
    if (now - last > 999 && lastLogMs_.compare_exchange_strong(last, now)) {
      LOG(ERROR) << failureText_ << ew.what().c_str();
    }
    client_.close(std::move(ew));
  }

  RequestContext& ctx() { return *ctx_; }

 private:
  RocketClient& client_;
  corval::DelayedDestructionBase::DestructorGuard destructorGuard_;
  RequestCountGuard countGuard_;
  std::unique_ptr<RequestContext> ctx_;
  const char* failureText_;
  std::atomic<int64_t>& lastLogMs_;
};

// ---- FlushManager ----

void RocketClient::FlushManager::enqueueFlush(Flushable& writeLoop) {
  // Many clients may queue here before the loop callback runs; one scheduled callback serves all
  // of them.
  pendingWriteLoops_.push_back(writeLoop);
  if (!isLoopCallbackScheduled()) {
    eventBase_.runInLoop(this);
  }
}

void RocketClient::FlushManager::runLoopCallback() noexcept {
  // The first call only sets the flag and queues itself again. Writes scheduled by callbacks that
  // run before the second call then join the same flush instead of each costing a separate write.
  if (!rescheduled_) {
    rescheduled_ = true;
    eventBase_.runInLoop(this, true);
    return;
  }
  rescheduled_ = false;
  List loops;
  // Moved to a local list so that a client enqueued during this flush waits for the next one;
  // otherwise clients that keep scheduling writes could hold the event loop here.
  loops.splice(loops.end(), pendingWriteLoops_);
  while (!loops.empty()) {
    Flushable& loop = loops.front();
    // Unlinked before it runs, since runFlush may enqueue the same entry again.
    loops.pop_front();
    loop.runFlush();
  }
}

// ---- Construction and closing ----

RocketClient::Ptr RocketClient::create(corval::EventBase& eventBase,
                                       corval::AsyncTransport::UniquePtr transport,
                                       std::unique_ptr<SetupFrame> setupFrame) {
  return Ptr(new RocketClient(eventBase, std::move(transport), std::move(setupFrame)));
}

RocketClient::RocketClient(corval::EventBase& eventBase,
                           corval::AsyncTransport::UniquePtr transport,
                           std::unique_ptr<SetupFrame> setupFrame)
    : eventBase_(&eventBase), transport_(std::move(transport)), parser_(*this),
      pendingSetupFrame_(std::move(setupFrame)) {
  // Frames can reach handleFrame from here on. The setup frame is not sent yet; it is held until
  // the first request takes it along.
  transport_->setReadCB(&parser_);
  if (auto* socket = dynamic_cast<corval::AsyncSocket*>(transport_.get())) {
    // A failed write then leaves the socket open, and closing is left to writeErr, which reports
    // the failure to the queue first.
    socket->setCloseOnFailedWrite(false);
  }
  eventBase.runOnDestruction(eventBaseDestructionCallback_);
  flushManager_ = &flushManagers().try_emplace(eventBase, eventBase);
}

RocketClient::~RocketClient() {
  // Does nothing when the client is already closed. Otherwise everything still pending fails with
  // this error before the members go away.
  closeNow(TTransportException(TTransportException::UNKNOWN, "Destroying RocketClient"));
  // The pointer is null after a detach or after the event base was destroyed; in both cases the
  // callback is no longer registered.
  if (eventBase_) {
    eventBaseDestructionCallback_.cancel();
  }
  // Cancelled after closeNow(), because failing the last operations can schedule it.
  detachableLoopCallback_.cancelLoopCallback();
}

// The predicate tells the allocator which ids still belong to a pending request-response or an
// open stream, so that an incoming frame cannot match two owners.
StreamId RocketClient::makeStreamId() {
  return streamIds_.allocate(
      [this](StreamId id) { return requestQueue_.hasRequestResponse(id) || hasStream(id); });
}

// First half of closing: records the error, stops further batches and fails requests that were not
// written yet. The transport stays open until closeLoopCallback_ runs, so callers deep in a read
// or write callback do not lose it under them. Only the first call counts; later errors are
// dropped. On a detached client nothing is scheduled, and closeNow() has to finish the job.
void RocketClient::close(corval::exception_wrapper ew) noexcept {
  DestructorGuard guard(this);
  if (state_ == ConnectionState::Closed || state_ == ConnectionState::Failing) {
    return;
  }
  closeError_ = std::move(ew);
  // Set before any request fails: a completion callback may try to send again at once, and
  // scheduleWrite must already refuse it.
  state_ = ConnectionState::Failing;
  writeLoopCallback_.cancelFlush();
  requestQueue_.failQueued(closeError_);
  if (eventBase_) {
    eventBase_->runInLoop(&closeLoopCallback_);
  }
}

// Runs both halves of closing at once. If close() was called earlier, its error is kept and ex is
// ignored; the pending loop callback is cancelled because its work is done here.
void RocketClient::closeNow(TTransportException ex) noexcept {
  DestructorGuard guard(this);
  if (state_ == ConnectionState::Closed) {
    return;
  }
  close(transport::makeTransportExceptionWrapper(std::move(ex)));
  closeLoopCallback_.cancelLoopCallback();
  closeNowImpl();
}

void RocketClient::closeNowImpl() noexcept {
  DestructorGuard guard(this);
  if (state_ == ConnectionState::Closed) {
    return;
  }
  if (transport_) {
    transport_->closeNow();
    transport_->setReadCB(nullptr);
    transport_.reset();
  }
  // Set before the callbacks below, so a closeNow() made from inside one of them returns at once
  // and nothing fails twice.
  state_ = ConnectionState::Closed;
  serverVersionTimeout_.reset();
  // Moved out before the call so that it runs at most once. It runs before the written requests
  // and the open streams are failed.
  if (auto cb = std::move(closeCallback_)) {
    cb();
  }
  // Requests that were already written could still have been answered until now, so they fail
  // here, while the unwritten ones failed in close().
  requestQueue_.failWritten(closeError_);
  bufferedFragments_.clear();
  failStreams();
}

// Called whenever something that kept the client busy ends: the last operation, the last
// interaction, or a flush. It completes a drain and offers the client for detaching.
void RocketClient::onRequestFinished() {
  // Open streams and sinks may still end normally on a draining connection.
  if (state_ == ConnectionState::Draining && operationCount_ == 0 && streams_.empty()) {
    close(transportError(TTransportException::END_OF_FILE, "Connection closed by server"));
  }
  // The user's callback is deferred to the loop because this may run inside a destructor or
  // another callback. isDetachable() being true also guarantees that eventBase_ is not null on the
  // next line.
  if (detachableCallback_ && isDetachable() && !detachableLoopCallback_.isLoopCallbackScheduled()) {
    eventBase_->runInLoop(&detachableLoopCallback_);
  }
}

void RocketClient::DetachableLoopCallback::runLoopCallback() noexcept {
  // Checked again, as a new request may have started between scheduling and this run.
  if (client_.detachableCallback_ && client_.isDetachable()) {
    client_.detachableCallback_();
  }
}

void RocketClient::OnEventBaseDestructionCallback::onEventBaseDestruction() noexcept {
  // Failing the requests may release the last outside reference.
  DestructorGuard guard(&client_);
  client_.closeNow(TTransportException(TTransportException::UNKNOWN, "Destroying EventBase"));
  // Cleared only after closeNow(), which may still use both. From here on scheduleWrite refuses
  // with INVALID_STATE.
  client_.eventBase_ = nullptr;
  client_.flushManager_ = nullptr;
}

// Armed when the first version-dependent frame is parked, and destroyed by setServerVersion or by
// closing.
void RocketClient::ServerVersionTimeout::timeoutExpired() noexcept {
  client_.close(transportError(TTransportException::TIMED_OUT, "Server version not reported"));
}

// ---- Event base ----

bool RocketClient::isDetachable() const {
  // Everything bound to the event base must be idle: no flush, operation, interaction or stream,
  // and no partly read frame. A client that is already detached answers false. A closed client has
  // no transport, and that does not count against it.
  return eventBase_ != nullptr && !writeLoopCallback_.isFlushScheduled() && operationCount_ == 0 &&
         (!transport_ || transport_->isDetachable()) && parser_.unreadBytes() == 0 &&
         interactionCount_ == 0 && streams_.empty();
}

void RocketClient::detachEventBase() {
  CHECK(isDetachable());
  if (!parser_.isDontHoldBuffer()) {
    // An armed parser time-out would otherwise fire on the event base being left.
    parser_.cancelTimeout();
    parser_.shrinkReadBuffer();
  }
  // Anything left registered would be run by the old event base on a client that may by then
  // belong to another thread.
  detachableLoopCallback_.cancelLoopCallback();
  closeLoopCallback_.cancelLoopCallback();
  eventBaseDestructionCallback_.cancel();
  if (transport_) {
    transport_->detachEventBase();
  }
  eventBase_ = nullptr;
  flushManager_ = nullptr;
}

void RocketClient::attachEventBase(corval::EventBase& eventBase) {
  // A client has one event base at a time; attaching a second without detaching aborts. The flush
  // manager is looked up again because it belongs to the event base.
  CHECK(eventBase_ == nullptr);
  eventBase_ = &eventBase;
  flushManager_ = &flushManagers().try_emplace(eventBase, eventBase);
  if (transport_) {
    transport_->attachEventBase(&eventBase);
  }
  eventBase.runOnDestruction(eventBaseDestructionCallback_);
}

// ---- Writing ----

corval::Try<void> RocketClient::scheduleWrite(RequestContext& ctx) {
  // On an error ctx was not queued, so its baton will not be posted and the caller has to complete
  // it. A draining client refuses too, since only Connected accepts writes.
  if (eventBase_ == nullptr) {
    return corval::Try<void>(transportError(TTransportException::INVALID_STATE,
                                            "Cannot send requests on a detached client"));
  }
  if (state_ != ConnectionState::Connected) {
    return corval::Try<void>(transportError(TTransportException::NOT_OPEN,
                                            "Write not scheduled on disconnected client"));
  }
  requestQueue_.enqueue(ctx);
  scheduleWriteLoop();
  return corval::Try<void>();
}

void RocketClient::scheduleWriteLoop() {
  // One flush entry per client is enough: everything queued before it runs goes out in the same
  // batch.
  if (!writeLoopCallback_.isFlushScheduled()) {
    flushManager_->enqueueFlush(writeLoopCallback_);
  }
}

void RocketClient::writeLoop() noexcept {
  DestructorGuard guard(this);
  // The state may have changed since the flush was scheduled; a draining or closing client writes
  // nothing.
  if (state_ == ConnectionState::Connected) {
    if (auto batch = requestQueue_.takeWriteBatch()) {
      transport_->writeChain(this, std::move(batch));
    }
  }
  // Needed even if nothing was written. The pending flush alone made isDetachable() false, so the
  // question has to be asked again once it has run.
  onRequestFinished();
}

void RocketClient::writeSuccess() noexcept {
  // Marking the batch can complete requests, and their callbacks may drop the last reference to
  // this client.
  DestructorGuard guard(this);
  requestQueue_.markBatchWritten();
}

void RocketClient::writeErr(std::size_t bytesWritten,
                            const corval::AsyncSocketException& ex) noexcept {
  DestructorGuard guard(this);
  // The batch is settled before close(), so its contexts learn about the write error itself. The
  // byte count is passed on because part of the batch may have left.
  requestQueue_.markBatchFailed(bytesWritten, ex.what());
  close(transportError(
      TTransportException::UNKNOWN,
      fmt::format("Failed to write to remote endpoint. Wrote {} bytes. AsyncSocketException: {}",
                  bytesWritten, ex.what())));
}

// ---- Requests ----

void RocketClient::sendRequestResponse(Payload&& request, std::chrono::milliseconds timeout,
                                       std::unique_ptr<RequestResponseCallback> callback) {
  // The first request carries the setup frame, so it must be taken before the context is built;
  // terminateInteraction reads a still pending frame as "nothing was sent".
  auto setup = takeSetupFrame();
  const StreamId id = makeStreamId();
  auto ctx = std::make_unique<RequestContext>(RequestResponseFrame(id, std::move(request)),
                                              requestQueue_, std::move(setup), callback.get());
  DestructorGuard guard(this);
  auto* completion = new RequestResponseCompletion(*this, RequestCountGuard(*this, true),
                                                   std::move(callback), std::move(ctx));
  auto scheduled = scheduleWrite(completion->ctx());
  if (scheduled.hasException()) {
    // The context never entered the queue and has no waiter, so post() will not run. The error is
    // delivered by hand and the completion deleted here.
    auto* cb = completion->callback();
    cb->onResponsePayload(corval::Try<Payload>(std::move(scheduled.exception())));
    delete completion;
    return;
  }
  completion->ctx().setTimeoutInfo(timer(), *completion, timeout);
  // Must stay last: once the baton knows its waiter, post() may run and delete the completion, so
  // nothing may touch it afterwards.
  completion->ctx().baton().setWaiter(*completion);
}

void RocketClient::sendRequestFnf(Payload&& request, std::unique_ptr<RequestFnfCallback> callback) {
  auto setup = takeSetupFrame();
  const StreamId id = makeStreamId();
  auto ctx = std::make_unique<RequestContext>(RequestFnfFrame(id, std::move(request)),
                                              requestQueue_, std::move(setup));
  DestructorGuard guard(this);
  auto* completion =
      new FnfCompletion(*this, RequestCountGuard(*this, true), std::move(callback), std::move(ctx));
  auto scheduled = scheduleWrite(completion->ctx());
  if (scheduled.hasException()) {
    // Stored where post() reads the write outcome, so a refused write reaches the callback by the
    // same path as a failed one.
    completion->ctx().responsePayload() = corval::Try<Payload>(std::move(scheduled.exception()));
    completion->post();
    return;
  }
  completion->ctx().baton().setWaiter(*completion);
}

corval::Try<Payload> RocketClient::sendRequestResponseSync(
    Payload&& request, std::chrono::milliseconds timeout,
    RequestContext::WriteSuccessCallback* callback) {
  // Waiting suspends the current fiber, which leaves the event base free to do the write and read
  // the answer. Outside a fiber it would block, so the process aborts instead.
  CHECK(corval::fibers::onFiber());
  auto setup = takeSetupFrame();
  const StreamId id = makeStreamId();
  // Lives on the fiber's stack; the wait below keeps this frame in place while the queue refers to
  // it.
  RequestContext ctx(RequestResponseFrame(id, std::move(request)), requestQueue_,
                     std::move(setup), callback);
  DestructorGuard guard(this);
  RequestCountGuard count(*this, true);
  auto scheduled = scheduleWrite(ctx);
  if (scheduled.hasException()) {
    return corval::Try<Payload>(std::move(scheduled.exception()));
  }
  return ctx.waitForResponse(timeout);
}

corval::Try<void> RocketClient::sendRequestFnfSync(Payload&& request) {
  CHECK(corval::fibers::onFiber());
  auto setup = takeSetupFrame();
  const StreamId id = makeStreamId();
  RequestContext ctx(RequestFnfFrame(id, std::move(request)), requestQueue_, std::move(setup));
  DestructorGuard guard(this);
  RequestCountGuard count(*this, true);
  auto scheduled = scheduleWrite(ctx);
  if (scheduled.hasException()) {
    return scheduled;
  }
  // Returns when the write has finished. It says nothing about whether the server handled the
  // request.
  return ctx.waitForWriteToComplete();
}

// Sends one frame without a setup frame and without waiting. True means scheduled, not written: a
// later write failure shows up as the client closing. On false the client is already closing, and
// the context is deleted here because no waiter was set.
template <class Frame>
bool RocketClient::sendFrame(Frame&& frame, const char* failureText,
                             std::atomic<int64_t>& lastLogMs) {
  DestructorGuard guard(this);
  auto* sending = new SendFrameContext(
      *this, std::make_unique<RequestContext>(std::forward<Frame>(frame), requestQueue_, nullptr),
      failureText, lastLogMs);
  auto scheduled = scheduleWrite(sending->ctx());
  if (scheduled.hasException()) {
    sending->onError(std::move(scheduled.exception()));
    delete sending;
    return false;
  }
  sending->ctx().baton().setWaiter(*sending);
  return true;
}

bool RocketClient::sendRequestN(StreamId streamId, int32_t n) {
  static std::atomic<int64_t> lastLog{0};
  // Asking for nothing is a success and sends no frame.
  if (n <= 0) {
    return true;
  }
  return sendFrame(RequestNFrame(streamId, n), "sendRequestN failed, closing now: ", lastLog);
}

void RocketClient::sendCancel(StreamId streamId) {
  static std::atomic<int64_t> lastLog{0};
  sendFrame(CancelFrame(streamId), "cancelStream failed, closing now: ", lastLog);
}

void RocketClient::sendError(StreamId streamId, RocketException&& error) {
  static std::atomic<int64_t> lastLog{0};
  // Forgotten first: frames arriving for it afterwards find no stream.
  releaseStream(streamId);
  const ErrorCode code = error.getErrorCode();
  sendFrame(ErrorFrame(streamId, code, Payload::makeFromData(error.moveErrorData())),
            "sendError failed, closing now: ", lastLog);
}

void RocketClient::sendExtAlignedPage(StreamId streamId, std::unique_ptr<corval::IOBuf> data,
                                      Flags flags) {
  static std::atomic<int64_t> lastLog{0};
  // The ignore flag tells a peer that does not know this extension type to skip the frame instead
  // of failing the connection.
  sendFrame(ExtFrame(streamId, Payload::makeFromData(std::move(data)), flags.ignore(true),
                     ExtFrameType::ALIGNED_PAGE),
            "sendExtAlignedPage failed, closing now: ", lastLog);
}

void RocketClient::sendExtCustomAlloc(StreamId streamId, std::unique_ptr<corval::IOBuf> data,
                                      Flags flags) {
  static std::atomic<int64_t> lastLog{0};
  sendFrame(ExtFrame(streamId, Payload::makeFromData(std::move(data)), flags.ignore(true),
                     ExtFrameType::CUSTOM_ALLOC),
            "sendExtCustomAlloc failed, closing now: ", lastLog);
}

void RocketClient::terminateInteraction(int64_t interactionId) {
  DestructorGuard guard(this);
  if (pendingSetupFrame_) {
    // Nothing was ever written: the server cannot know the interaction.
    if (interactionCount_ > 0 && --interactionCount_ == 0) {
      onRequestFinished();
    }
    return;
  }
  // Builds the frame once the server version is known, which may be after this method returns.
  // Version 6 gets an EXT frame on stream 0, version 7 a METADATA_PUSH.
  auto init = [interactionId](int16_t version) {
    InteractionClose close;
    close.interactionId = interactionId;
    if (version < kMetadataPushVersion) {
      return RequestContext::Serialized{
          ExtFrame(0, Payload::makeFromData(packCompact(close)), Flags(),
                   ExtFrameType::INTERACTION_TERMINATE)
              .serialize(),
          FrameType::EXT};
    }
    ClientPushMessage push;
    push.set<ClientPushMessage::interactionTerminate>(close);
    return RequestContext::Serialized{MetadataPushFrame(packCompact(push)).serialize(),
                                      FrameType::METADATA_PUSH};
  };
  auto* sending = new InteractionTerminateContext(
      *this, std::make_unique<RequestContext>(requestQueue_, 0, std::move(init)));
  // Checked here because scheduleVersionDependentWrite, unlike scheduleWrite, does not look at the
  // connection state. Calling post() by hand still lowers the interaction count.
  if (eventBase_ == nullptr || state_ != ConnectionState::Connected) {
    sending->ctx().responsePayload() = corval::Try<Payload>(transportError(
        TTransportException::NOT_OPEN, "Write not scheduled on disconnected client"));
    sending->post();
    return;
  }
  scheduleVersionDependentWrite(sending->ctx());
  sending->ctx().baton().setWaiter(*sending);
}

void RocketClient::scheduleVersionDependentWrite(RequestContext& ctx) {
  // A negative version means the server has not reported one. The frame is parked, and only the
  // first parked frame arms the time-out. No write is scheduled, as setServerVersion does that on
  // release. Callers must have checked that the client is attached and connected.
  if (serverVersion_ < 0) {
    if (requestQueue_.startParking()) {
      serverVersionTimeout_ = std::make_unique<ServerVersionTimeout>(*this);
      timer().scheduleTimeout(serverVersionTimeout_.get(),
                              std::chrono::milliseconds(rocketServerVersionTimeoutMs()));
    }
    requestQueue_.enqueue(ctx);
    return;
  }
  // Frames parked earlier are released first, so they keep their place ahead of this one.
  requestQueue_.releaseParked(serverVersion_);
  // Not parked any more: serialize now with the known version.
  requestQueue_.startParking();
  requestQueue_.enqueue(ctx);
  requestQueue_.releaseParked(serverVersion_);
  scheduleWriteLoop();
}

void RocketClient::setServerVersion(int16_t version) {
  serverVersion_ = version;
  serverVersionTimeout_.reset();
  // releaseParked comes first in the condition because it must run whatever the state is; a flush
  // is scheduled only if it released something that can still be written.
  if (requestQueue_.releaseParked(version) && state_ == ConnectionState::Connected &&
      eventBase_) {
    scheduleWriteLoop();
  }
}

// ---- Incoming frames ----

std::optional<Payload> RocketClient::takeFullPayload(PayloadFrame&& frame) {
  // Joins the fragments of one stream payload. An empty result means either that more fragments
  // follow or that the client is closing, so callers simply stop in both cases.
  const StreamId id = frame.streamId();
  auto it = bufferedFragments_.find(id);
  const std::size_t soFar = it == bufferedFragments_.end() ? 0 : it->second.metadataAndDataSize();
  // Checked before the fragment is stored, so the buffer never exceeds the limit. With a limit of
  // 100 and 80 buffered, a fragment of 20 is accepted and one of 30 closes the connection.
  if (soFar + frame.payload().metadataAndDataSize() > maxReassembledSize_) {
    bufferedFragments_.erase(id);
    close(transportError(TTransportException::INVALID_FRAME_SIZE,
                         fmt::format("Reassembled payload exceeds {} bytes", maxReassembledSize_)));
    return std::nullopt;
  }
  if (frame.hasFollows()) {
    if (it == bufferedFragments_.end()) {
      bufferedFragments_.emplace(id, std::move(frame.payload()));
    } else {
      it->second.append(std::move(frame.payload()));
    }
    return std::nullopt;
  }
  if (it == bufferedFragments_.end()) {
    return std::move(frame.payload());
  }
  // Taken out and erased before returning, so the next payload on this id starts from nothing. The
  // last fragment is appended behind the earlier ones.
  Payload whole = std::move(it->second);
  bufferedFragments_.erase(it);
  whole.append(std::move(frame.payload()));
  return whole;
}

void RocketClient::handleFrame(std::unique_ptr<corval::IOBuf> frame) {
  // Handling a frame can run user callbacks or close the client, and either may release the last
  // reference.
  DestructorGuard guard(this);
  // Points into the buffer, not at the unique_ptr, so it stays valid when ownership of the frame
  // moves to the readers below.
  corval::io::Cursor cursor(frame.get());
  const StreamId streamId = readStreamId(cursor);
  const auto [type, flags] = readFrameTypeAndFlags(cursor);
  if (streamId == 0 && type == FrameType::ERROR) {
    ErrorFrame error(streamId, flags, cursor, std::move(frame));
    handleControlStreamFrame(RocketException(error.errorCode(), error.payload().moveData()));
    return;
  }
  if (streamId == 0 && type == FrameType::METADATA_PUSH) {
    handleMetadataPush(std::move(frame));
    return;
  }
  // Pending requests are looked up before streams. Ids are not shared between the two, so whatever
  // is not found here belongs to a stream or sink, or to nothing.
  if (RequestContext* ctx = requestQueue_.findRequestResponse(streamId)) {
    handleRequestResponseFrame(*ctx, type, streamId, flags, cursor, std::move(frame));
    return;
  }
  handleStreamChannelFrame(streamId, type, flags, cursor, std::move(frame));
}

void RocketClient::handleMetadataPush(std::unique_ptr<corval::IOBuf> frame) {
  auto push = MetadataPushFrame::fromFrame(std::move(frame));
  if (push.metadata().empty()) {
    return;
  }
  ServerPushMessage message;
  try {
    CompactProtocolReader reader;
    reader.setInput(&push.metadata());
    apache::thrift::readCompact(reader, message);
  } catch (const std::exception&) {
    close(transportError(TTransportException::CORRUPTED_DATA,
                         "Failed to deserialize metadata push frame"));
    return;
  }
  if (const auto* setup = message.getIf<ServerPushMessage::setupResponse>()) {
    // A missing version counts as 0, and a negative one is raised to 0. Either way the server has
    // answered, so parked frames are released in the oldest form instead of waiting for the
    // time-out.
    const int32_t version = setup->version.value_or(0);
    setServerVersion(static_cast<int16_t>(std::clamp<int32_t>(version, 0, kMaxServerVersion)));
    serverSupportsZstd_ = setup->zstdSupported.value_or(false);
  } else if (auto* headers = message.getIf<ServerPushMessage::streamHeadersPush>()) {
    const auto id = static_cast<StreamId>(headers->streamId.value_or(0));
    auto it = streams_.find(id);
    // Sinks take no headers, and nothing reaches a stream before its first
    // response.
    if (it != streams_.end() && it->second.stream() != nullptr &&
        pendingFirstResponses_.count(id) == 0) {
      HeadersPayload payload;
      if (headers->headersPayloadContent) {
        payload.payload = std::move(*headers->headersPayloadContent);
      }
      it->second.stream()->takeHeaders(std::move(payload));
    }
  } else if (const auto* drain = message.getIf<ServerPushMessage::drainCompletePush>()) {
    // Code 1 selects the memory-limit error. A missing or different code is an ordinary end of
    // draining.
    const bool memLimit =
        drain->drainCompleteCode && static_cast<int32_t>(*drain->drainCompleteCode) == 1;
    handleControlStreamFrame(RocketException(memLimit ? ErrorCode::EXCEEDED_INGRESS_MEM_LIMIT
                                                      : ErrorCode::CONNECTION_DRAIN_COMPLETE));
  }
}

// Server errors for the whole connection, from ERROR frames on stream 0 or from a drain push.
// CONNECTION_CLOSE only starts draining; the other codes close the client.
void RocketClient::handleControlStreamFrame(RocketException&& error) {
  corval::exception_wrapper ew;
  switch (error.getErrorCode()) {
    case ErrorCode::INVALID_SETUP:
      ew = transportError(TTransportException::NOT_OPEN,
                          describeControlError("Connection setup failed", error));
      break;
    case ErrorCode::CONNECTION_CLOSE:
      // Unwritten requests fail now and new ones are refused, while written ones may still be
      // answered. onRequestFinished() closes at once if nothing is open. A repeated
      // CONNECTION_CLOSE changes nothing.
      if (state_ == ConnectionState::Connected) {
        state_ = ConnectionState::Draining;
        writeLoopCallback_.cancelFlush();
        requestQueue_.failQueued(
            transportError(TTransportException::NOT_OPEN, "Connection closed by server"));
        onRequestFinished();
      }
      return;
    case ErrorCode::CONNECTION_DRAIN_COMPLETE:
      ew = transportError(TTransportException::NOT_OPEN,
                          describeControlError("Server shutdown", error));
      break;
    case ErrorCode::EXCEEDED_INGRESS_MEM_LIMIT:
      // Passed on as the RocketException itself and not as text, so receivers can still read the
      // error code.
      ew = corval::make_exception_wrapper<RocketException>(std::move(error));
      break;
    default:
      close(transportError(TTransportException::END_OF_FILE,
                           describeControlError("Unhandled error frame on control stream", error)));
      return;
  }
  // A write may fail before the server's reason has been read. Replacing the error while the
  // second half of closing is still due gives the written requests that reason instead of a plain
  // write failure.
  if (state_ == ConnectionState::Failing) {
    closeError_ = std::move(ew);
  } else {
    close(std::move(ew));
  }
}

void RocketClient::handleRequestResponseFrame(RequestContext& ctx, FrameType type,
                                              StreamId streamId, Flags flags,
                                              corval::io::Cursor& cursor,
                                              std::unique_ptr<corval::IOBuf> frame) {
  if (ctx.state() == RequestState::Queued) {
    // Nothing was sent on this id yet: the frame cannot answer this request.
    close(transportError(TTransportException::STREAMING_CONTRACT_VIOLATION,
                         fmt::format("Received a frame for request {} before it was sent",
                                     streamId)));
    return;
  }
  auto& response = ctx.responsePayload();
  switch (type) {
    case FrameType::PAYLOAD: {
      PayloadFrame payload(streamId, flags, cursor, std::move(frame));
      // Both flags are required on each PAYLOAD frame, fragments included, because a
      // request-response has exactly one answer.
      if (!payload.hasNext() || !payload.hasComplete()) {
        close(transportError(
            TTransportException::STREAMING_CONTRACT_VIOLATION,
            "Client received single response payload without next or complete flag"));
        return;
      }
      // The part received so far sits in the context, not in bufferedFragments_, but the same size
      // limit applies.
      const std::size_t soFar = response.hasValue() ? response.value().metadataAndDataSize() : 0;
      if (soFar + payload.payload().metadataAndDataSize() > maxReassembledSize_) {
        close(transportError(TTransportException::INVALID_FRAME_SIZE,
                             fmt::format("Reassembled response exceeds {} bytes",
                                         maxReassembledSize_)));
        return;
      }
      ctx.onPayloadFrame(std::move(payload));
      return;
    }
    case FrameType::ERROR: {
      // An answer is either a payload or an error; once a fragment has arrived, an error frame
      // breaks the protocol.
      if (response.hasValue()) {
        close(transportError(TTransportException::STREAMING_CONTRACT_VIOLATION,
                             "Partial payload has arrived before an error frame."));
        return;
      }
      ctx.onErrorFrame(ErrorFrame(streamId, flags, cursor, std::move(frame)));
      return;
    }
    default:
      close(transportError(
          TTransportException::NETWORK_ERROR,
          fmt::format("Client attempting to handle unhandleable frame type: {}",
                      static_cast<int>(type))));
  }
}

// ---- Frames on open streams ----

void RocketClient::cancelStream(StreamId streamId) {
  // Makes a second cancel harmless: after the first one the stream is unknown and no frame is
  // sent.
  if (!hasStream(streamId)) {
    return;
  }
  // Released before sending, because a failed send closes the client and the cancelled stream
  // should not be failed along with the others.
  releaseStream(streamId);
  sendCancel(streamId);
}

// Counterpart of sendFrame for frames whose form depends on the server version. It makes the
// attached and connected checks of scheduleWrite itself, since the parked path skips them, and
// reports failures in the same way.
bool RocketClient::sendVersionDependent(StreamId streamId, RequestContext::DeferredInit init,
                                        const char* failureText,
                                        std::atomic<int64_t>& lastLogMs) {
  DestructorGuard guard(this);
  auto* sending = new SendFrameContext(
      *this, std::make_unique<RequestContext>(requestQueue_, streamId, std::move(init)),
      failureText, lastLogMs);
  if (eventBase_ == nullptr || state_ != ConnectionState::Connected) {
    sending->onError(eventBase_ == nullptr
                         ? transportError(TTransportException::INVALID_STATE,
                                          "Cannot send requests on a detached client")
                         : transportError(TTransportException::NOT_OPEN,
                                          "Write not scheduled on disconnected client"));
    delete sending;
    return false;
  }
  scheduleVersionDependentWrite(sending->ctx());
  sending->ctx().baton().setWaiter(*sending);
  return true;
}

bool RocketClient::sendHeadersPush(StreamId streamId, HeadersPayload&& payload) {
  static std::atomic<int64_t> lastLog{0};
  // Owns the headers because it may run after this method returned; it moves them into the frame,
  // so it can run only once. Below version 7 the stream id is in the frame header, from then on
  // inside the pushed message.
  auto init = [streamId, headers = std::move(payload)](int16_t version) mutable {
    if (version < kMetadataPushVersion) {
      return RequestContext::Serialized{
          ExtFrame(streamId, packHeadersPayload(std::move(headers)), Flags::none().ignore(true),
                   ExtFrameType::HEADERS_PUSH)
              .serialize(),
          FrameType::EXT};
    }
    StreamHeadersUpdate update;
    update.streamId = static_cast<int32_t>(streamId);
    update.headersPayloadContent = std::move(headers.payload);
    ClientPushMessage push;
    push.set<ClientPushMessage::streamHeadersPush>(std::move(update));
    return RequestContext::Serialized{MetadataPushFrame(packCompact(push)).serialize(),
                                      FrameType::METADATA_PUSH};
  };
  return sendVersionDependent(streamId, std::move(init), "sendHeadersPush failed, closing now: ",
                              lastLog);
}

bool RocketClient::sendSinkError(StreamId streamId, StreamPayload&& payload) {
  static std::atomic<int64_t> lastLog{0};
  // The error ends the stream on this side, so it is forgotten even if the frame has to wait for
  // the server version.
  releaseStream(streamId);
  auto init = [streamId, element = std::move(payload)](int16_t version) mutable {
    // Version 7 gets an ERROR frame with just the payload bytes, or an empty buffer when there are
    // none. Version 8 gets a last PAYLOAD that also keeps the element's metadata.
    if (version < kStreamRpcErrorVersion) {
      auto data = element.payload ? std::move(element.payload) : std::make_unique<corval::IOBuf>();
      return RequestContext::Serialized{
          ErrorFrame(streamId, ErrorCode::APPLICATION_ERROR, Payload::makeFromData(std::move(data)))
              .serialize(),
          FrameType::ERROR};
    }
    return RequestContext::Serialized{
        PayloadFrame(streamId, packStreamPayload(std::move(element)),
                     Flags::none().next(true).complete(true))
            .serialize(),
        FrameType::PAYLOAD};
  };
  return sendVersionDependent(streamId, std::move(init), "sendSinkError failed, closing now: ",
                              lastLog);
}

bool RocketClient::sendPayload(StreamId streamId, StreamPayload&& payload, Flags flags) {
  static std::atomic<int64_t> lastLog{0};
  return sendFrame(PayloadFrame(streamId, packStreamPayload(std::move(payload)), flags),
                   "sendPayload failed, closing now: ", lastLog);
}

bool RocketClient::sendCompletePayload(StreamId streamId, bool releaseFirst) {
  // With releaseFirst the stream is forgotten before the send, so a send failure no longer reaches
  // it. Without it the stream stays registered, for a peer that may still send on it.
  if (releaseFirst) {
    releaseStream(streamId);
  }
  // Complete without next: the frame ends this direction and carries no element.
  return sendPayload(streamId, StreamPayload(), Flags::none().complete(true));
}

}  // namespace apache::thrift::rocket
