#pragma once
// The client channel over one Rocket connection. It is at the same time the
// connection's RocketClient (a base part of the same object), so it owns the
// transport. Built by newChannel over a connected transport; the SETUP frame
// is prepared at construction and written by the RocketClient in front of
// the first request.
//
// Sends: each call gets its RequestMetadata built from its options and
// prepared header, is checked against the connection state and the
// in-flight limit (failures go to the callback, no frame is sent), may be
// compressed, and is handed to the RocketClient. Replies are decoded into a
// ClientReceiveState for request-response calls; stream and sink calls go
// through a one-shot first-response processor.
//
// Ownership: always on the heap; destroyed through DelayedDestruction
// (Ptr's deleter). Destruction closes the connection with "Client
// shutdown." for every outstanding request and stream.
//
// Threads: everything on the event-base thread of the transport.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "corval/io/async/AsyncTransport.h"
#include "corval/io/async/EventBase.h"
#include "generated/rpcmetadata/RpcMetadata.h"
#include "thrift/lib/cpp2/PluggableFunction.h"
#include "thrift/lib/cpp2/async/ClientChannel.h"
#include "thrift/lib/cpp2/transport/rocket/client/RocketClient.h"

namespace apache::thrift {

// What the SETUP metadata may tell the server about this host.
struct ClientHostMetadata {
  std::optional<std::string> hostname;
  std::optional<StringMap> otherMetadata;
};

namespace detail {
// No provider by default: the host's name is not sent unless the program
// installs one (before the first channel is built; it is asked once).
std::optional<ClientHostMetadata> noClientHostMetadata();
inline PluggableFunction<std::optional<ClientHostMetadata>()> getClientHostMetadata(
    &noClientHostMetadata);
}  // namespace detail

class RocketClientChannel final : public ClientChannel, public rocket::RocketClient {
 public:
  using Ptr = std::unique_ptr<RocketClientChannel, corval::DelayedDestruction::Destructor>;

  // `transport` must be connected and attached to its event base.
  static Ptr newChannel(corval::AsyncTransport::UniquePtr transport);
  static Ptr newChannel(corval::AsyncTransport::UniquePtr transport,
                        const ConnectionSetupMetadata& setupMetadata);

  // The SETUP frame for `setupMetadata`: versions 6 to min(flag
  // rocket_client_max_version, 8), an empty client description when there is
  // none, the host metadata when a provider gives some, the agent
  // "RocketClientChannel" unless one is set; its metadata is the 4-byte
  // protocol key (0xF09F9A80, or 1 with the flag rocket_client_new_protocol_key
  // off) followed by the Compact record.
  static std::unique_ptr<rocket::SetupFrame> makeSetupFrame(ConnectionSetupMetadata setupMetadata);
  // Step of makeSetupFrame: puts `host` (when present) into `info`.
  static void applyHostMetadata(ClientInfo& info, const std::optional<ClientHostMetadata>& host);

  // ---- RequestChannel ----
  using RequestChannel::sendRequestNoResponse;
  using RequestChannel::sendRequestResponse;
  using RequestChannel::sendRequestSink;
  using RequestChannel::sendRequestStream;
  void sendRequestResponse(const RpcOptions& options, MethodName methodName,
                           std::unique_ptr<corval::IOBuf> request,
                           std::shared_ptr<transport::THeader> header,
                           RequestClientCallback::Ptr callback) override;
  void sendRequestNoResponse(const RpcOptions& options, MethodName methodName,
                             std::unique_ptr<corval::IOBuf> request,
                             std::shared_ptr<transport::THeader> header,
                             RequestClientCallback::Ptr callback) override;
  void sendRequestStream(const RpcOptions& options, MethodName methodName,
                         std::unique_ptr<corval::IOBuf> request,
                         std::shared_ptr<transport::THeader> header,
                         StreamClientCallback* clientCallback) override;
  void sendRequestSink(const RpcOptions& options, MethodName methodName,
                       std::unique_ptr<corval::IOBuf> request,
                       std::shared_ptr<transport::THeader> header,
                       SinkClientCallback* clientCallback) override;

  void setCloseCallback(CloseCallback* callback) override;
  corval::EventBase* getEventBase() const override { return evb_; }
  std::uint16_t getProtocolId() override { return protocolId_; }
  // A registered interaction the server never heard of is forgotten without
  // a frame; any other is ended with the interaction-terminate push.
  void terminateInteraction(InteractionId id) override;
  // Requires a non-empty name and an id above 0 (programming errors).
  InteractionId registerInteraction(MethodName name, std::int64_t id) override;

  // ---- ClientChannel ----
  corval::AsyncTransport* getTransport() override { return RocketClient::getTransport(); }
  bool good() override { return connectionState() == ConnectionState::Connected; }
  SaturationStatus getSaturationStatus() override;
  void attachEventBase(corval::EventBase* eventBase) override;
  void detachEventBase() override;
  bool isDetachable() override;
  std::uint32_t getTimeout() override { return static_cast<std::uint32_t>(timeoutMs_); }
  // Also the transport's send time-out.
  void setTimeout(std::uint32_t ms) override;
  // Fails everything outstanding with TTransportException INTERRUPTED
  // "Client shutdown.".
  void closeNow() override;
  std::uint16_t getClientType() override { return transport::THRIFT_ROCKET_CLIENT_TYPE; }
  void setOnDetachable(corval::Function<void()> onDetachable) override;
  void unsetOnDetachable() override;

  // The limit on in-flight requests plus streams (no practical limit by
  // default).
  void setMaxPendingRequests(std::uint32_t limit) noexcept {
    maxInflightRequestsAndStreams_ = limit;
  }

 private:
  class SingleRequestSingleResponseCallback;
  class SingleRequestNoResponseCallback;

  RocketClientChannel(corval::EventBase& eventBase, corval::AsyncTransport::UniquePtr transport,
                      ConnectionSetupMetadata setupMetadata);
  ~RocketClientChannel() override;

  void sendThriftRequest(const RpcOptions& options, CallKind kind, MethodName methodName,
                         std::unique_ptr<corval::IOBuf> request,
                         std::shared_ptr<transport::THeader> header,
                         RequestClientCallback::Ptr callback);
  // Gives the call a THeader if it has none, lets the header be
  // preprocessed and builds the request metadata from both. On false the
  // error has been delivered through `deliverError` and nothing may be sent.
  template <class DeliverError>
  bool prepareRequestMetadata(const RpcOptions& options, CallKind kind, MethodName methodName,
                              std::shared_ptr<transport::THeader>& header,
                              RequestMetadata& metadata, DeliverError&& deliverError);
  // Checks that the call may go out and completes its metadata (client-only
  // time-outs, interaction). On false the error has been delivered through
  // `deliverError` and nothing may be sent.
  template <class DeliverError>
  bool preSendValidation(RequestMetadata& metadata, const RpcOptions& options,
                         std::chrono::milliseconds& firstResponseTimeout,
                         DeliverError&& deliverError);
  void setCompression(RequestMetadata& metadata, std::size_t payloadSize);
  static rocket::Payload packRequest(RequestMetadata& metadata,
                                     std::unique_ptr<corval::IOBuf> data);
  // Both take `callback` over only once the request is packed: when
  // packing throws, the caller still holds it.
  void sendSingleRequestNoResponse(RequestMetadata& metadata, std::unique_ptr<corval::IOBuf> body,
                                   RequestClientCallback::Ptr& callback);
  void sendSingleRequestSingleResponse(RequestMetadata& metadata, std::chrono::milliseconds timeout,
                                       std::unique_ptr<corval::IOBuf> body,
                                       RequestClientCallback::Ptr& callback);
  // The path streams and sinks share: builds, validates, compresses and
  // packs the request, then makes a `Processor` over `clientCallback` and
  // calls `send(payload, firstResponseTimeout, processor, header)`. Every
  // failure before the processor is handed over, `send` throwing included,
  // reaches `clientCallback->firstResponseFailed`.
  template <class Processor, class ClientCallback, class Send>
  void sendFirstResponseRequest(const RpcOptions& options, CallKind kind, MethodName methodName,
                                std::unique_ptr<corval::IOBuf> request,
                                std::shared_ptr<transport::THeader> header,
                                ClientCallback* clientCallback, Send&& send);
  std::uint32_t inflightRequestsAndStreams() const noexcept {
    return requestCount() + static_cast<std::uint32_t>(streamCount());
  }
  // No transport or no event base, or nothing in flight and no interaction
  // waiting to be named.
  bool isDetachableNow();

  std::uint16_t protocolId_;
  std::int64_t timeoutMs_;
  std::uint32_t maxInflightRequestsAndStreams_;
  corval::EventBase* evb_;
  std::unordered_map<std::int64_t, MethodName> pendingInteractions_;
};

}  // namespace apache::thrift
