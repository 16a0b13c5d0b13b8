/*
 * Connects a streaming reply on the transport's event base with a consumer that may sit on another
 * thread, and adapts its first response to an ordinary request callback. Elements, headers, errors
 * and completion go to the consumer as Try values. Credits and cancellation come back as integers,
 * which a task on the event base turns into calls on the server callback. The first response hands
 * the consumer its own reference and arms the server queue. The transport's reference is dropped
 * in serverCleanup, so nothing may touch the bridge after that unless another reference is held.
 */
#include "thrift/lib/cpp2/async/ClientStreamBridge.h"

#include <limits>
#include <utility>

namespace apache::thrift::detail {

namespace {
constexpr std::int64_t kCancelMessage = -1;
}  // namespace

void ClientStreamBridge::ClientDeleter::operator()(ClientStreamBridge* bridge) const noexcept {
  // Cancels while the reference is still held, because decref may delete the bridge.
  bridge->cancel();
  bridge->decref();
}

ClientStreamBridge* ClientStreamBridge::create(FirstResponseClientCallback* callback) {
  return new ClientStreamBridge(callback);
}

ClientStreamBridgePtr ClientStreamBridge::toReceiveStatePtr(ClientPtr bridge) noexcept {
  return ClientStreamBridgePtr(bridge.release(),
                               BridgeReleaser<ClientStreamBridge>{
                                   [](ClientStreamBridge* b) noexcept { ClientDeleter()(b); }});
}

ClientStreamBridge::ClientPtr ClientStreamBridge::fromReceiveStatePtr(
    ClientStreamBridgePtr bridge) noexcept {
  // Whatever release the state's handle had, the consumer's reference is
  // one reference whose drop cancels.
  return ClientPtr(bridge.release());
}

void ClientStreamBridge::requestN(std::int64_t n) {
  // Zero and negative counts are ignored, which also keeps a caller's -1 from being read as the
  // cancel message.
  if (n > 0) {
    serverPush(std::move(n));
  }
}

void ClientStreamBridge::cancel() {
  // The transport learns of the cancellation from this message; clientClose then ends the
  // consumer's side.
  serverPush(std::int64_t{kCancelMessage});
  clientClose();
}

bool ClientStreamBridge::firstResponseArrived(FirstResponseData&& firstResponse,
                                              corval::EventBase* eventBase,
                                              StreamServerCallback* serverCallback) {
  FirstResponseClientCallback* callback = std::exchange(firstResponseCallback_, nullptr);
  // Event base and server callback are set before arming, because consume needs the event base as
  // soon as the consumer pushes.
  evb_ = corval::Executor::getKeepAliveToken(eventBase);
  serverCallback_ = serverCallback;
  // The consumer's reference exists before arming: a closed server side
  // cleans up at once and must not take the last reference.
  ClientPtr consumerRef(copy().release());
  serverWait(this);
  callback->onFirstResponse(std::move(firstResponse), std::move(consumerRef));
  return true;
}

void ClientStreamBridge::firstResponseFailed(corval::exception_wrapper ew) {
  FirstResponseClientCallback* callback = std::exchange(firstResponseCallback_, nullptr);
  callback->onFirstResponseError(std::move(ew));
  // Must stay last: no consumer reference was handed out, so this may delete the bridge.
  serverCleanup();
}

bool ClientStreamBridge::elementArrived(StreamPayload&& payload) {
  clientPush(corval::Try<StreamPayload>(std::move(payload)));
  return true;
}

void ClientStreamBridge::streamFailed(corval::exception_wrapper ew) {
  clientPush(corval::Try<StreamPayload>(std::move(ew)));
  // Closed only after the error is queued. If the server queue is armed, closing it runs the
  // clean-up through canceled, which may drop the last reference.
  serverClose();
}

void ClientStreamBridge::streamCompleted() {
  clientPush(corval::Try<StreamPayload>());
  serverClose();
}

bool ClientStreamBridge::headersArrived(HeadersPayload&& payload) {
  clientPush(corval::Try<StreamPayload>(makeHeadersStreamPayload(std::move(payload))));
  return true;
}

void ClientStreamBridge::setServerCallback(StreamServerCallback& serverCallback) {
  serverCallback_ = &serverCallback;
}

void ClientStreamBridge::consume() {
  // The task holds its own reference: the transport side may end (and drop
  // its reference) before the task runs.
  evb_->add([self = copy()]() mutable { self->processServerMessages(); });
}

void ClientStreamBridge::canceled() { serverCleanup(); }

void ClientStreamBridge::processServerMessages() {
  // The stream ended after this task was queued. The queue was not armed then, so canceled did not
  // run and the clean-up falls to the task.
  if (isServerClosed()) {
    serverCleanup();
    return;
  }
  // Grants are summed over all batches and passed on as one: queued 3 and 5 give a single
  // requestN(8).
  std::uint64_t credits = 0;
  for (;;) {
    auto messages = serverGetMessages();
    if (isServerClosed()) {
      serverCleanup();
      return;
    }
    if (messages.empty()) {
      if (!serverWait(this)) {
        continue;  // messages arrived before arming
      }
      if (isServerClosed()) {
        return;  // `canceled` ran the clean-up
      }
      break;
    }
    for (; !messages.empty(); messages.pop()) {
      const std::int64_t message = messages.front();
      // Cancellation discards credits gathered so far: for 5 followed by -1 the server callback
      // gets cancel() and no requestN.
      if (message == kCancelMessage) {
        if (serverCallback_ != nullptr) {
          serverCallback_->cancel();
        }
        serverCleanup();
        return;
      }
      if (message > 0) {
        const auto grant = static_cast<std::uint64_t>(message);
        // Saturates instead of wrapping. With credits at 2^64-2 only 1 more fits, so a grant of 2
        // sets the maximum.
        credits = grant > std::numeric_limits<std::uint64_t>::max() - credits
                      ? std::numeric_limits<std::uint64_t>::max()
                      : credits + grant;
      }
    }
  }
  // The queue is armed again by now, so credits pushed during requestN start a new task and are
  // not lost.
  if (credits > 0 && serverCallback_ != nullptr) {
    serverCallback_->requestN(credits);
  }
}

// Has no guard against a second call, so each path that ends the transport side must reach it
// exactly once.
void ClientStreamBridge::serverCleanup() {
  serverCallback_ = nullptr;
  evb_.reset();
  decref();
}

// Headers travel as a stream payload with a null buffer and only otherMetadata filled in; absent
// headers leave the metadata at its defaults.
StreamPayload makeHeadersStreamPayload(HeadersPayload&& headers) {
  StreamChunkMetadata metadata;
  if (headers.payload.otherMetadata) {
    metadata.otherMetadata = std::move(*headers.payload.otherMetadata);
  }
  return StreamPayload(nullptr, std::move(metadata));
}

}  // namespace apache::thrift::detail

namespace apache::thrift {

namespace {

// Turns the bridge's first response into the reply of a request callback;
// deletes itself after its one notification.
class RequestClientCallbackWrapper final
    : public detail::ClientStreamBridge::FirstResponseClientCallback {
 public:
  RequestClientCallbackWrapper(RequestClientCallback::Ptr callback,
                               const BufferOptions& bufferOptions)
      : callback_(std::move(callback)), bufferOptions_(bufferOptions) {}

  void onFirstResponse(FirstResponseData&& firstResponse,
                       detail::ClientStreamBridge::ClientPtr bridge) override {
    auto header = std::make_unique<transport::THeader>();
    if (firstResponse.metadata.otherMetadata) {
      header->setReadHeaders(std::move(*firstResponse.metadata.otherMetadata));
    }
    // The wrapper gives up ownership before notifying, so its own deletion below does not release
    // the callback again.
    RequestClientCallback* callback = callback_.release();
    // The protocol is left as kNoProtocol and the context stack null, since neither is known here.
    // The bridge moves into the state, so dropping that state unread cancels the stream.
    callback->notifyReply(ClientReceiveState(
        ClientReceiveState::kNoProtocol,
        detail::ClientStreamBridge::toReceiveStatePtr(std::move(bridge)), bufferOptions_,
        std::move(firstResponse.payload), std::move(header), nullptr));
    delete this;
  }

  void onFirstResponseError(corval::exception_wrapper ew) override {
    // No state or header is built on failure; the exception goes straight to the request callback.
    callback_.release()->notifyError(std::move(ew));
    delete this;
  }

 private:
  RequestClientCallback::Ptr callback_;
  BufferOptions bufferOptions_;
};

}  // namespace

StreamClientCallback* makeStreamBridgeCallback(RequestClientCallback::Ptr callback,
                                               const BufferOptions& bufferOptions) {
  // The wrapper is owned by no one else and frees itself on the first response or its error, so
  // one of the two must arrive.
  return detail::ClientStreamBridge::create(
      new RequestClientCallbackWrapper(std::move(callback), bufferOptions));
}

}  // namespace apache::thrift
