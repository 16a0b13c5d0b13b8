#pragma once
// Joins the two ends of a server stream: the transport end, called as a
// StreamClientCallback on the connection's event base, and the consumer end
// (ClientBufferedStream), which drains elements on its own executor and may
// cancel from any thread.
//
// Elements, header frames, the error and the completion travel to the
// consumer through the client-side queue as Try<StreamPayload>: a value with
// a payload buffer is an element, a value without one a header frame, an
// exception the stream's failure, an empty Try its completion. Credit grants
// (n > 0) and the cancel request (-1) travel to the transport through the
// server-side queue; every grant posted between two event-loop runs reaches
// the transport as one requestN, and a cancel overrides grants in its batch.
//
// Ownership: `create` gives the transport side its reference (released when
// the stream ends on the transport side); the first response adds the
// consumer's (ClientPtr, whose deleter cancels). Tasks queued on the event
// base hold a reference of their own.
//
// Threads: the StreamClientCallback operations on the event base that
// delivers them; consumer operations on any thread, one at a time.
#include <cstdint>
#include <memory>

#include "corval/ExceptionWrapper.h"
#include "corval/Executor.h"
#include "corval/Try.h"
#include "corval/io/async/EventBase.h"
#include "thrift/lib/cpp2/async/ClientReceiveState.h"
#include "thrift/lib/cpp2/async/RequestClientCallback.h"
#include "thrift/lib/cpp2/async/RocketResponseDecoding.h"
#include "thrift/lib/cpp2/async/RpcOptions.h"
#include "thrift/lib/cpp2/async/StreamPayload.h"
#include "thrift/lib/cpp2/async/TwoWayBridge.h"
#include "thrift/lib/cpp2/transport/rocket/client/StreamCallbacks.h"

namespace apache::thrift::detail {

class ClientStreamBridge;

// The consumer end's wake-ups: a message arrived while armed (`consume`), or
// the client-side queue closed while armed (`canceled`). Both run on the
// thread that caused them and must not drain there.
class ClientStreamConsumer {
 public:
  virtual ~ClientStreamConsumer() = default;
  virtual void consume() = 0;
  virtual void canceled() = 0;
};

class ClientStreamBridge final
    : public detail::TwoWayBridge<ClientStreamConsumer, corval::Try<StreamPayload>,
                                  ClientStreamBridge, std::int64_t, ClientStreamBridge>,
      public StreamClientCallback {
 public:
  // Cancels the stream, then drops the consumer's reference.
  struct ClientDeleter {
    void operator()(ClientStreamBridge* bridge) const noexcept;
  };
  using ClientPtr = std::unique_ptr<ClientStreamBridge, ClientDeleter>;

  // Receives the outcome of the stream request exactly once, on the event
  // base: the first response with the consumer's reference, or the error
  // (the bridge is gone by then). Owns itself.
  class FirstResponseClientCallback {
   public:
    virtual ~FirstResponseClientCallback() = default;
    virtual void onFirstResponse(FirstResponseData&& firstResponse, ClientPtr bridge) = 0;
    virtual void onFirstResponseError(corval::exception_wrapper ew) = 0;
  };

  // A new bridge that reports its first response to `callback` (not
  // owned); pass it to the transport as the stream's client callback.
  static ClientStreamBridge* create(FirstResponseClientCallback* callback);

  // The consumer's reference as ClientReceiveState carries it (its release
  // cancels, as ClientDeleter does), and back.
  static ClientStreamBridgePtr toReceiveStatePtr(ClientPtr bridge) noexcept;
  static ClientPtr fromReceiveStatePtr(ClientStreamBridgePtr bridge) noexcept;

  // Consumer side.
  // Arms `consumer`: false when messages are queued (take them now); true
  // when armed, or when cancelled (then `consumer->canceled()` ran).
  bool wait(ClientStreamConsumer* consumer) { return clientWait(consumer); }
  detail::MessageQueue<corval::Try<StreamPayload>> getMessages() { return clientGetMessages(); }
  // Grants `n` (> 0) further elements.
  void requestN(std::int64_t n);
  // Asks the transport to cancel and closes the client-side queue (an armed
  // consumer is told `canceled`, queued messages are destroyed).
  void cancel();
  bool isCanceled() const noexcept { return isClientClosed(); }

  // StreamClientCallback (transport side).
  bool firstResponseArrived(FirstResponseData&& firstResponse, corval::EventBase* eventBase,
                            StreamServerCallback* serverCallback) override;
  void firstResponseFailed(corval::exception_wrapper ew) override;
  bool elementArrived(StreamPayload&& payload) override;
  void streamFailed(corval::exception_wrapper ew) override;
  void streamCompleted() override;
  bool headersArrived(HeadersPayload&& payload) override;
  void setServerCallback(StreamServerCallback& serverCallback) override;

  // Server-side consumer: the bridge waits on its own server-side queue.
  void consume();
  void canceled();

 private:
  friend class detail::TwoWayBridge<ClientStreamConsumer, corval::Try<StreamPayload>,
                                    ClientStreamBridge, std::int64_t, ClientStreamBridge>;

  explicit ClientStreamBridge(FirstResponseClientCallback* callback) noexcept
      : firstResponseCallback_(callback) {}
  ~ClientStreamBridge() override = default;

  void processServerMessages();
  // Ends the transport side: forgets the server callback and the event
  // base, drops the transport side's reference (may delete this).
  void serverCleanup();

  FirstResponseClientCallback* firstResponseCallback_;
  StreamServerCallback* serverCallback_ = nullptr;
  corval::Executor::KeepAlive<corval::EventBase> evb_;
};

// The header-frame form of a stream message: no payload buffer, the headers
// in the metadata.
StreamPayload makeHeadersStreamPayload(HeadersPayload&& headers);

}  // namespace apache::thrift::detail

namespace apache::thrift {

// The stream request's client callback for a generated call: a new bridge
// whose first response reaches `callback` as a ClientReceiveState (the
// response body, the response metadata's headers as read headers, the
// bridge, `bufferOptions`) and whose first-response error reaches it as
// notifyError. Pass the result to the channel's sendRequestStream.
StreamClientCallback* makeStreamBridgeCallback(RequestClientCallback::Ptr callback,
                                               const BufferOptions& bufferOptions);

}  // namespace apache::thrift
