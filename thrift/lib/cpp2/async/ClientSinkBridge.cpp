/*
 * Carries a sink call between the transport's event base and the client through two queues.
 * Transport events become messages on the client queue, while client payloads wake the bridge
 * through consume, which forwards them to the server callback in a task on the event base. The
 * first response must come before any forwarding, since it stores the event base and arms the
 * server queue. Both directions end in serverCleanup, which drops the transport's reference once.
 */
#include "thrift/lib/cpp2/async/ClientSinkBridge.h"

#include <stdexcept>
#include <utility>

#include <glog/logging.h>

#include "thrift/lib/cpp2/transport/rocket/RocketException.h"
#include "thrift/lib/cpp2/transport/rocket/client/EncodedErrors.h"

namespace apache::thrift::detail {

ClientSinkBridge* ClientSinkBridge::create(FirstResponseClientCallback* callback) {
  return new ClientSinkBridge(callback);
}

ClientSinkBridgePtr ClientSinkBridge::toReceiveStatePtr(Ptr bridge) noexcept {
  // The lambda captures nothing, so it converts to the plain function pointer that the releaser
  // stores.
  return ClientSinkBridgePtr(
      bridge.release(),
      BridgeReleaser<ClientSinkBridge>{[](ClientSinkBridge* b) noexcept { Deleter()(b); }});
}

void ClientSinkBridge::cancelWithError(corval::Try<StreamPayload>&& payload) {
  // A payload without an exception aborts the process here, so it is never queued as an ordinary
  // value or end marker.
  CHECK(payload.hasException()) << "cancelWithError needs an exception";
  serverPush(std::move(payload));
}

bool ClientSinkBridge::firstResponseArrived(FirstResponseData&& firstResponse,
                                            corval::EventBase* eventBase,
                                            SinkServerCallback* serverCallback) {
  // Clearing the pointer as it is read keeps the callback to a single notification.
  FirstResponseClientCallback* callback = std::exchange(firstResponseCallback_, nullptr);
  serverCallback_ = serverCallback;
  evb_ = corval::Executor::getKeepAliveToken(eventBase);
  Ptr clientRef = copy();
  serverWait(this);
  callback->onFirstResponse(std::move(firstResponse), std::move(clientRef));
  return true;
}

void ClientSinkBridge::firstResponseFailed(corval::exception_wrapper ew) {
  FirstResponseClientCallback* callback = std::exchange(firstResponseCallback_, nullptr);
  callback->onFirstResponseError(std::move(ew));
  // Comes last because dropping the transport's reference may delete the bridge.
  serverCleanup();
}

void ClientSinkBridge::finalResponseArrived(StreamPayload&& payload) {
  clientPush(ClientSinkMessage(corval::Try<StreamPayload>(std::move(payload))));
  // Requested after the push, so whoever sees the cancellation can already find the final response
  // in the queue.
  cancellation_.requestCancellation();
  serverCleanup();
}

void ClientSinkBridge::finalResponseFailed(corval::exception_wrapper ew) {
  // Only Rocket errors are rewritten, with their data moved out; any other exception reaches the
  // client unchanged.
  if (auto* rocket = ew.get_exception<rocket::RocketException>()) {
    ew = corval::make_exception_wrapper<EncodedError>(rocket->moveErrorData());
  }
  clientPush(ClientSinkMessage(corval::Try<StreamPayload>(std::move(ew))));
  cancellation_.requestCancellation();
  serverCleanup();
}

void ClientSinkBridge::creditsGranted(std::uint64_t credits) {
  clientPush(ClientSinkMessage(credits));
}

void ClientSinkBridge::setServerCallback(SinkServerCallback& serverCallback) {
  serverCallback_ = &serverCallback;
}

void ClientSinkBridge::consume() {
  evb_->add([self = copy()]() mutable { self->processServerMessages(); });
}

void ClientSinkBridge::processServerMessages() {
  // Clean-up may have run between the queueing of this task and its start.
  if (serverCallback_ == nullptr) {
    return;
  }
  for (;;) {
    auto messages = serverGetMessages();
    for (; !messages.empty(); messages.pop()) {
      corval::Try<StreamPayload>& message = messages.front();
      bool goOn = true;
      if (message.hasException()) {
        // The server callback ends itself with the error.
        SinkServerCallback* server = std::exchange(serverCallback_, nullptr);
        server->sinkError(std::move(message).exception());
        goOn = false;
      } else if (message.hasValue()) {
        goOn = serverCallback_->sinkNext(std::move(message).value());
      } else {
        goOn = serverCallback_->sinkComplete();
      }
      // Returning destroys the messages still in the batch; the task's own reference keeps the
      // bridge alive through the clean-up.
      if (!goOn) {
        serverCleanup();
        return;
      }
    }
    if (isServerClosed()) {
      return;
    }
    // True means the queue is armed and the next push calls consume; false means messages came in
    // first, so the loop fetches them.
    if (serverWait(this)) {
      return;
    }
  }
}

void ClientSinkBridge::serverCleanup() {
  if (isServerClosed()) {
    return;  // the transport side already ended
  }
  // Closing first makes a second clean-up return early, so the reference is dropped only once.
  serverClose();
  serverCallback_ = nullptr;
  evb_.reset();
  decref();
}

}  // namespace apache::thrift::detail
