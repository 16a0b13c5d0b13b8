#pragma once
// Joins the two ends of a sink call: the transport end, called as a
// SinkClientCallback on the connection's event base, and the client code
// that produces the sink's payloads on any thread.
//
// Client-side queue (transport to client): the final response (a value
// Try), its failure (an exception Try; a Rocket error frame becomes an
// EncodedError carrying the frame's data) and credit grants (uint64), in
// arrival order. Server-side queue (client to transport): payloads (value),
// the client's error (exception) and the end of the payloads (empty Try),
// forwarded to the transport on the event base in push order; after an
// error, or when the transport refuses to go on, the rest is dropped.
//
// Ownership: `create` gives the transport side its reference, released when
// the sink ends on the transport side; the first response adds the client's.
// Tasks queued on the event base hold a reference of their own.
//
// Threads: the SinkClientCallback operations on the event base that
// delivers them; client operations on any thread, one at a time.
#include <cstdint>
#include <variant>

#include "corval/CancellationToken.h"
#include "corval/ExceptionWrapper.h"
#include "corval/Executor.h"
#include "corval/Try.h"
#include "corval/io/async/EventBase.h"
#include "thrift/lib/cpp2/async/ClientReceiveState.h"
#include "thrift/lib/cpp2/async/RocketResponseDecoding.h"
#include "thrift/lib/cpp2/async/StreamPayload.h"
#include "thrift/lib/cpp2/async/TwoWayBridge.h"
#include "thrift/lib/cpp2/transport/rocket/client/StreamCallbacks.h"

namespace apache::thrift::detail {

class ClientSinkBridge;

// The client end's wake-ups, as for streams: `consume` when a message
// arrived while armed, `canceled` when the queue closed while armed.
class ClientSinkConsumer {
 public:
  virtual ~ClientSinkConsumer() = default;
  virtual void consume() = 0;
  virtual void canceled() = 0;
};

using ClientSinkMessage = std::variant<corval::Try<StreamPayload>, std::uint64_t>;

class ClientSinkBridge final
    : public TwoWayBridge<ClientSinkConsumer, ClientSinkMessage, ClientSinkBridge,
                          corval::Try<StreamPayload>, ClientSinkBridge>,
      public SinkClientCallback {
 public:
  // Receives the outcome of the sink request exactly once, on the event
  // base: the first response with the client's reference, or the error
  // (the bridge is gone by then). Not owned by the bridge.
  class FirstResponseClientCallback {
   public:
    virtual ~FirstResponseClientCallback() = default;
    virtual void onFirstResponse(FirstResponseData&& firstResponse, Ptr bridge) = 0;
    virtual void onFirstResponseError(corval::exception_wrapper ew) = 0;
  };

  static ClientSinkBridge* create(FirstResponseClientCallback* callback);

  // The client's reference as ClientReceiveState carries it.
  static ClientSinkBridgePtr toReceiveStatePtr(Ptr bridge) noexcept;

  // Client side.
  // A payload (value) or the end of the payloads (empty Try).
  void push(corval::Try<StreamPayload>&& payload) { serverPush(std::move(payload)); }
  // Ends the sink with the client's error; `payload` must hold an exception.
  void cancelWithError(corval::Try<StreamPayload>&& payload);
  bool wait(ClientSinkConsumer* consumer) { return clientWait(consumer); }
  MessageQueue<ClientSinkMessage> getMessages() { return clientGetMessages(); }
  // Set once the final response (or its failure) arrived.
  bool isCancellationRequested() const noexcept { return cancellation_.isCancellationRequested(); }

  // SinkClientCallback (transport side).
  bool firstResponseArrived(FirstResponseData&& firstResponse, corval::EventBase* eventBase,
                            SinkServerCallback* serverCallback) override;
  void firstResponseFailed(corval::exception_wrapper ew) override;
  void finalResponseArrived(StreamPayload&& payload) override;
  void finalResponseFailed(corval::exception_wrapper ew) override;
  void creditsGranted(std::uint64_t credits) override;
  void setServerCallback(SinkServerCallback& serverCallback) override;

  // Server-side consumer: the bridge waits on its own server-side queue.
  void consume();
  void canceled() {}

 private:
  friend class TwoWayBridge<ClientSinkConsumer, ClientSinkMessage, ClientSinkBridge,
                            corval::Try<StreamPayload>, ClientSinkBridge>;

  explicit ClientSinkBridge(FirstResponseClientCallback* callback) noexcept
      : firstResponseCallback_(callback) {}
  ~ClientSinkBridge() override = default;

  void processServerMessages();
  // Ends the transport side: closes the server-side queue (queued payloads
  // are dropped), forgets the server callback and the event base, drops the
  // transport side's reference (may delete this).
  void serverCleanup();

  FirstResponseClientCallback* firstResponseCallback_;
  SinkServerCallback* serverCallback_ = nullptr;
  corval::Executor::KeepAlive<corval::EventBase> evb_;
  corval::CancellationSource cancellation_;
};

}  // namespace apache::thrift::detail
