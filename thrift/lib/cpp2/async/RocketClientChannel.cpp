/*
 * Sends Thrift calls over one Rocket connection and turns the replies back into what the client
 * callbacks expect. A request passes through prepareRequestMetadata, preSendValidation,
 * setCompression and packRequest, in that order, and is then handed to the RocketClient base.
 * Single calls go through sendThriftRequest and come back through a small adapter that owns the
 * callback; streams and sinks share sendFirstResponseRequest and come back through a
 * first-response processor. Failures along the way reach the callback instead of being thrown.
 * Interactions wait in pendingInteractions_ until a request first names them.
 */
#include "thrift/lib/cpp2/async/RocketClientChannel.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <glog/logging.h>

#include "corval/fibers/FiberManager.h"
#include "corval/io/IOBufQueue.h"
#include "generated/rpcmetadata/CompactRecordCodec.h"
#include "thrift/lib/cpp/transport/TTransportException.h"
#include "thrift/lib/cpp2/Flags.h"
#include "thrift/lib/cpp2/async/FirstResponseProcessors.h"
#include "thrift/lib/cpp2/async/RequestMetadataBuilder.h"
#include "thrift/lib/cpp2/async/RocketResponseDecoding.h"
#include "thrift/lib/cpp2/protocol/CompactProtocol.h"
#include "thrift/lib/cpp2/transport/rocket/PayloadCompression.h"
#include "thrift/lib/cpp2/transport/rocket/PayloadUtils.h"

namespace apache::thrift {

THRIFT_FLAG_DEFINE_bool(rocket_client_new_protocol_key, true);
THRIFT_FLAG_DEFINE_int64(rocket_client_max_version, 8);
THRIFT_FLAG_DEFINE_bool(rocket_client_upgrade_zlib_to_zstd_v2, true);

namespace detail {
std::optional<ClientHostMetadata> noClientHostMetadata() { return std::nullopt; }
}  // namespace detail

namespace {

using transport::TTransportException;

constexpr std::int32_t kMinVersion = 6;
constexpr std::int64_t kMaxVersion = 8;
constexpr std::uint32_t kProtocolKey = 0xF09F9A80;
constexpr std::uint32_t kLegacyProtocolKey = 1;
constexpr std::size_t kSetupGrowth = 16320;
constexpr std::int64_t kDefaultTimeoutMs = 60000;

const char* const kClientShutdown = "Client shutdown.";

// Writes the most significant byte first whatever the host's byte order: 1 becomes 00 00 00 01.
// The bytes are copied because the array lives on this stack frame.
std::unique_ptr<corval::IOBuf> bigEndian32(std::uint32_t value) {
  const unsigned char bytes[4] = {
      static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
      static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
  return corval::IOBuf::copyBuffer(bytes, sizeof(bytes));
}

const std::optional<ClientHostMetadata>& processHostMetadata() {
  // The hook is asked once per process, when the first setup frame is built; installing another
  // hook later has no effect on new channels.
  static const std::optional<ClientHostMetadata> host = detail::getClientHostMetadata();
  return host;
}

std::size_t chainLength(const std::unique_ptr<corval::IOBuf>& chain) {
  return chain ? chain->computeChainDataLength() : 0;
}

// Fills the reply THeader from the reply metadata.
std::unique_ptr<transport::THeader> replyHeader(ResponseMetadata& metadata) {
  auto header = std::make_unique<transport::THeader>();
  header->setClientType(transport::THRIFT_ROCKET_CLIENT_TYPE);
  // Moves the map out of the metadata, so the caller's record has lost its headers afterwards.
  StringMap headers = metadata.otherMetadata ? std::move(*metadata.otherMetadata) : StringMap();
  if (!headers.empty()) {
    header->setReadHeaders(std::move(headers));
  }
  if (metadata.load) {
    header->setServerLoad(*metadata.load);
  }
  if (metadata.crc32c) {
    // Undoes the signed cast used for the wire field, so -1 becomes 0xFFFFFFFF again.
    header->setCrc32c(static_cast<std::uint32_t>(*metadata.crc32c));
  }
  if (metadata.queueMetadata) {
    header->setServerQueueingTime(
        std::chrono::milliseconds(metadata.queueMetadata->queueingTimeMs));
    if (metadata.queueMetadata->queueTimeoutMs) {
      header->setServerQueueTimeout(
          std::chrono::milliseconds(*metadata.queueMetadata->queueTimeoutMs));
    }
  }
  return header;
}

}  // namespace

// ---- Reply callbacks handed to the RocketClient ----

class RocketClientChannel::SingleRequestNoResponseCallback final
    : public rocket::RocketClient::RequestFnfCallback {
 public:
  explicit SingleRequestNoResponseCallback(RequestClientCallback::Ptr callback)
      : clientCallback_(std::move(callback)) {}

  void onWrite(corval::Try<void> result) noexcept override {
    if (result.hasException()) {
      // release() comes before the notification because the callback may delete itself inside it.
      // A pointer still held here would make the deleter notify the callback a second time.
      clientCallback_.release()->notifyError(std::move(result.exception()));
    } else {
      clientCallback_.release()->notifyRequestSent();
    }
  }

 private:
  RequestClientCallback::Ptr clientCallback_;
};

// Carries one call from the write to its reply. It keeps the protocol id and method name needed to
// rebuild the reply, and the request sizes, which can no longer be measured once the payload has
// been handed over.
class RocketClientChannel::SingleRequestSingleResponseCallback final
    : public rocket::RocketClient::RequestResponseCallback {
 public:
  SingleRequestSingleResponseCallback(RequestClientCallback::Ptr callback, std::uint16_t protocolId,
                                      BorrowedOrOwnedString methodName,
                                      std::uint64_t requestSerializedSize,
                                      std::uint64_t requestWireSize)
      : clientCallback_(std::move(callback)),
        protocolId_(protocolId),
        methodName_(std::move(methodName)),
        requestSerializedSize_(requestSerializedSize),
        requestWireSize_(requestWireSize) {}

  // Keeps ownership, unlike the final notifications, because the reply or an error is still to
  // come.
  void onWriteSuccess() noexcept override { clientCallback_->notifyRequestSent(); }

  void onResponsePayload(corval::Try<rocket::Payload>&& payload) noexcept override {
    std::int32_t messageType = kMessageTypeReply;
    // Stays 0 when the reply is decoded from a RocketException, as there is then no payload to
    // measure.
    std::uint64_t responseWireSize = 0;
    corval::Try<FirstResponseData> response;
    if (payload.hasException()) {
      if (const auto* rocketError = payload.exception().get_exception<rocket::RocketException>()) {
        // get_exception yields a const pointer into the wrapper, so a copy is made that the
        // decoder can consume. Exceptions of other types are passed on unchanged.
        rocket::RocketException copy(*rocketError);
        decodeResponseError(std::move(copy), protocolId_, messageType, response);
      } else {
        response = corval::Try<FirstResponseData>(std::move(payload.exception()));
      }
    } else {
      // Must be read before the payload is moved from on the next line.
      responseWireSize = payload.value().dataSize();
      response = makeFirstResponseTry(std::move(payload.value()));
    }
    if (response.hasException()) {
      clientCallback_.release()->notifyError(std::move(response.exception()));
      return;
    }
    FirstResponseData& reply = response.value();
    // An empty wrapper converts to false and means success. A filled one ends the call with
    // notifyError, even though a reply did arrive.
    if (corval::exception_wrapper error =
            toLegacyResponse(protocolId_, methodName_.view(), reply, messageType)) {
      clientCallback_.release()->notifyError(std::move(error));
      return;
    }
    // Serialized and wire sizes differ when a body is compressed: a 1000-byte request packed into
    // 300 bytes of data reports 1000 and 300.
    MessageSizes sizes;
    sizes.requestSerialized = requestSerializedSize_;
    sizes.requestWire = requestWireSize_;
    // Measured after toLegacyResponse has run and before the payload is moved into the
    // ClientReceiveState.
    sizes.responseSerialized = reply.payload->computeChainDataLength();
    sizes.responseWire = responseWireSize;
    auto header = replyHeader(reply.metadata);
    clientCallback_.release()->notifyReply(ClientReceiveState(
        protocolId_, messageType, std::move(reply.payload), std::move(header), nullptr, sizes));
  }

 private:
  RequestClientCallback::Ptr clientCallback_;
  std::uint16_t protocolId_;
  BorrowedOrOwnedString methodName_;
  std::uint64_t requestSerializedSize_;
  std::uint64_t requestWireSize_;
};

// ---- Construction and lifecycle ----

RocketClientChannel::Ptr RocketClientChannel::newChannel(
    corval::AsyncTransport::UniquePtr transport) {
  return newChannel(std::move(transport), ConnectionSetupMetadata());
}

RocketClientChannel::Ptr RocketClientChannel::newChannel(
    corval::AsyncTransport::UniquePtr transport, const ConnectionSetupMetadata& setupMetadata) {
  // A violation aborts the process; the next statement dereferences the event base.
  CHECK(transport && transport->getEventBase() != nullptr)
      << "RocketClientChannel needs a transport attached to an event base";
  // Fetched while the transport is still owned here, because the constructor call below moves it
  // away.
  corval::EventBase& eventBase = *transport->getEventBase();
  return Ptr(new RocketClientChannel(eventBase, std::move(transport), setupMetadata));
}

// The setup frame is built while the base class is being initialized, so makeSetupFrame cannot
// rely on any member of this class. The defaults are the compact protocol, 60000 ms, and an
// in-flight limit of 4294967295.
RocketClientChannel::RocketClientChannel(corval::EventBase& eventBase,
                                         corval::AsyncTransport::UniquePtr transport,
                                         ConnectionSetupMetadata setupMetadata)
    : RocketClient(eventBase, std::move(transport), makeSetupFrame(std::move(setupMetadata))),
      protocolId_(transport::THeader::kCompactProtocolId),
      timeoutMs_(kDefaultTimeoutMs),
      maxInflightRequestsAndStreams_(std::numeric_limits<std::uint32_t>::max()),
      evb_(&eventBase) {}

RocketClientChannel::~RocketClientChannel() {
  // Cleared first so that nothing closeNow sets off can call the owner's detachable callback on a
  // channel under destruction.
  unsetOnDetachable();
  RocketClient::closeNow(TTransportException(TTransportException::INTERRUPTED, kClientShutdown));
}

void RocketClientChannel::applyHostMetadata(ClientInfo& info,
                                            const std::optional<ClientHostMetadata>& host) {
  if (!host) {
    return;
  }
  // Replaces whatever hostname and otherMetadata the caller had put in the setup metadata; without
  // host metadata the caller's values stay.
  info.hostname = host->hostname;
  info.otherMetadata = host->otherMetadata;
}

std::unique_ptr<rocket::SetupFrame> RocketClientChannel::makeSetupFrame(
    ConnectionSetupMetadata setupMetadata) {
  // Brings the flag into the 32-bit range before the cast below, with 8 as the ceiling: 20 becomes
  // 8 and 7 stays 7. Both version fields then override what the caller supplied.
  const std::int64_t maxVersion =
      std::clamp<std::int64_t>(std::min(THRIFT_FLAG(rocket_client_max_version), kMaxVersion),
                               std::numeric_limits<std::int32_t>::min(), kMaxVersion);
  setupMetadata.maxVersion = static_cast<std::int32_t>(maxVersion);
  setupMetadata.minVersion = kMinVersion;
  if (!setupMetadata.clientMetadata) {
    setupMetadata.clientMetadata.emplace();
  }
  applyHostMetadata(*setupMetadata.clientMetadata, processHostMetadata());
  // Unlike the host fields, an agent set by the caller is kept.
  if (!setupMetadata.clientMetadata->agent) {
    setupMetadata.clientMetadata->agent = "RocketClientChannel";
  }

  corval::IOBufQueue queue(corval::IOBufQueue::cacheChainLength());
  // The key has to be the first four bytes; the compact record is appended right behind it in the
  // same queue.
  queue.append(
      bigEndian32(THRIFT_FLAG(rocket_client_new_protocol_key) ? kProtocolKey : kLegacyProtocolKey));
  CompactProtocolWriter writer;
  writer.setOutput(&queue, kSetupGrowth);
  writeCompact(writer, setupMetadata);
  // Counts the key too, so a 50-byte record gives 54 and the whole buffer is marked as metadata
  // with no data part. It is read into a variable because the evaluation order of call arguments
  // is unspecified, and queue.move() empties the queue.
  const std::size_t metadataSize = queue.chainLength();
  return std::make_unique<rocket::SetupFrame>(
      rocket::Payload::makeFromMetadataAndData(queue.move(), metadataSize));
}

void RocketClientChannel::setCloseCallback(CloseCallback* callback) {
  // Captures the raw pointer by value, so each call replaces the previous target, and a null
  // callback installs a handler that does nothing.
  RocketClient::setCloseCallback([callback] {
    if (callback != nullptr) {
      callback->channelClosed();
    }
  });
}

void RocketClientChannel::closeNow() {
  RocketClient::closeNow(TTransportException(TTransportException::INTERRUPTED, kClientShutdown));
}

SaturationStatus RocketClientChannel::getSaturationStatus() {
  return SaturationStatus{1, inflightRequestsAndStreams(), maxInflightRequestsAndStreams_};
}

void RocketClientChannel::attachEventBase(corval::EventBase* eventBase) {
  CHECK(eventBase != nullptr);
  // Without a transport there is nothing to move to the new event base, but evb_ is still updated.
  if (RocketClient::getTransport() != nullptr) {
    RocketClient::attachEventBase(*eventBase);
  }
  evb_ = eventBase;
}

void RocketClientChannel::detachEventBase() {
  if (RocketClient::getTransport() != nullptr) {
    RocketClient::detachEventBase();
  }
  // A null evb_ marks the channel as detached: isDetachableNow then answers true. Attach again
  // before sending a stream or sink, whose processor is given evb_.
  evb_ = nullptr;
}

bool RocketClientChannel::isDetachable() { return isDetachableNow(); }

bool RocketClientChannel::isDetachableNow() {
  if (RocketClient::getTransport() == nullptr || evb_ == nullptr) {
    return true;
  }
  // An interaction that was created but not yet named in a request blocks detaching even when the
  // RocketClient itself is idle.
  return RocketClient::isDetachable() && pendingInteractions_.empty();
}

// Sets two things: the transport's send time-out, when there is a transport, and the default for
// later requests whose options give no time-out. With 0 such requests carry no clientTimeoutMs,
// and their first-response time-out is 0.
void RocketClientChannel::setTimeout(std::uint32_t ms) {
  if (corval::AsyncTransport* transport = RocketClient::getTransport()) {
    transport->setSendTimeout(ms);
  }
  timeoutMs_ = ms;
}

void RocketClientChannel::setOnDetachable(corval::Function<void()> onDetachable) {
  onDetachable_ = std::move(onDetachable);
  // The condition is tested again here because the RocketClient does not know about
  // pendingInteractions_. The lambda holds `this`, so it has to be removed before the channel goes
  // away.
  RocketClient::setOnDetachable([this] {
    if (isDetachableNow() && onDetachable_) {
      onDetachable_();
    }
  });
}

void RocketClientChannel::unsetOnDetachable() {
  onDetachable_ = nullptr;
  RocketClient::setOnDetachable(nullptr);
}

// ---- Interactions ----

InteractionId RocketClientChannel::registerInteraction(MethodName name, std::int64_t id) {
  CHECK(!name.view().empty());
  // Zero in the options means no interaction, so an interaction registered under 0 could not be
  // named by a request.
  CHECK_GT(id, 0);
  // Kept locally for now; the name travels with the first request that uses the id.
  pendingInteractions_.emplace(id, std::move(name));
  return createInteractionId(id);
}

void RocketClientChannel::terminateInteraction(InteractionId id) {
  // Read before the handle is given up on the next line.
  const std::int64_t value = id.value();
  id.release();
  if (pendingInteractions_.erase(value) != 0) {
    // Never named in a request: the server does not know it.
    return;
  }
  RocketClient::terminateInteraction(value);
}

// ---- Request paths ----

void RocketClientChannel::sendRequestResponse(const RpcOptions& options, MethodName methodName,
                                              std::unique_ptr<corval::IOBuf> request,
                                              std::shared_ptr<transport::THeader> header,
                                              RequestClientCallback::Ptr callback) {
  sendThriftRequest(options, CallKind::SINGLE_REQUEST_SINGLE_RESPONSE, std::move(methodName),
                    std::move(request), std::move(header), std::move(callback));
}

void RocketClientChannel::sendRequestNoResponse(const RpcOptions& options, MethodName methodName,
                                                std::unique_ptr<corval::IOBuf> request,
                                                std::shared_ptr<transport::THeader> header,
                                                RequestClientCallback::Ptr callback) {
  sendThriftRequest(options, CallKind::SINGLE_REQUEST_NO_RESPONSE, std::move(methodName),
                    std::move(request), std::move(header), std::move(callback));
}

// Gives the request its last checks and returns false after delivering exactly one error.
// Connection state and in-flight limit are tested before the interaction is touched, so a refused
// request leaves a pending interaction in place for the next one to open.
template <class DeliverError>
bool RocketClientChannel::preSendValidation(RequestMetadata& metadata, const RpcOptions& options,
                                            std::chrono::milliseconds& firstResponseTimeout,
                                            DeliverError&& deliverError) {
  if (connectionState() != ConnectionState::Connected) {
    deliverError(corval::make_exception_wrapper<TTransportException>(
        TTransportException::NOT_OPEN,
        fmt::format("Connection not open: {}", closeError().what().toStdString())));
    return false;
  }
  // With a limit of 1, a request is refused while another is in flight.
  if (inflightRequestsAndStreams() >= maxInflightRequestsAndStreams_) {
    deliverError(corval::make_exception_wrapper<TTransportException>(
        TTransportException::NETWORK_ERROR, "Too many active requests on connection"));
    return false;
  }
  // Taken before the fields may be cleared below. With a 500 ms time-out and client-only
  // time-outs, the RocketClient still gets 500 while the metadata carries none.
  firstResponseTimeout = std::chrono::milliseconds(metadata.clientTimeoutMs.value_or(0));
  if (options.getTimeoutsClientOnly()) {
    metadata.clientTimeoutMs.reset();
    metadata.queueTimeoutMs.reset();
  }
  // The first request that names an id carries interactionCreate with the name. Erasing the
  // pending entry makes later requests take the other branch and send the id alone.
  if (const std::int64_t interactionId = options.getInteractionId(); interactionId != 0) {
    if (auto pending = pendingInteractions_.find(interactionId);
        pending != pendingInteractions_.end()) {
      InteractionOpen create;
      create.interactionId = interactionId;
      create.interactionName = std::move(pending->second);
      metadata.interactionCreate = std::move(create);
      pendingInteractions_.erase(pending);
      // From now on the server knows it: the connection must end it.
      addInteraction();
    } else {
      metadata.interactionId = interactionId;
    }
  }
  return true;
}

// Only decides: it sets metadata.compression, and packRequest does the work. Without a codec
// configuration the field stays unset and the body goes out as it is.
void RocketClientChannel::setCompression(RequestMetadata& metadata, std::size_t payloadSize) {
  if (!metadata.compressionConfig || !metadata.compressionConfig->codecConfig) {
    return;
  }
  CodecSettings& codec = *metadata.compressionConfig->codecConfig;
  if (codec.getIf<CodecSettings::zlibConfig>() &&
      THRIFT_FLAG(rocket_client_upgrade_zlib_to_zstd_v2)) {
    // `codec` refers into the metadata, so the configuration sent to the server changes as well.
    // This happens before the size test and therefore applies to small bodies too.
    codec.set<CodecSettings::zstdConfig>();
  }
  const std::optional<std::int64_t>& limit = metadata.compressionConfig->compressionSizeLimit;
  // Capped before the cast so that a huge size cannot turn negative and slip under the limit.
  const auto size = static_cast<std::int64_t>(
      std::min<std::size_t>(payloadSize, std::numeric_limits<std::int64_t>::max()));
  // The limit itself is not compressed: with 1024, a body of 1024 bytes stays plain and one of
  // 1025 is compressed. Without a limit, one byte is enough.
  const bool compress = limit ? size > *limit : size >= 1;
  if (!compress) {
    return;
  }
  if (codec.getIf<CodecSettings::zstdConfig>()) {
    metadata.compression = CompressionKind::ZSTD;
  } else if (codec.getIf<CodecSettings::zlibConfig>()) {
    metadata.compression = CompressionKind::ZLIB;
  }
}

rocket::Payload RocketClientChannel::packRequest(RequestMetadata& metadata,
                                                 std::unique_ptr<corval::IOBuf> data) {
  if (!data) {
    // A missing body becomes an empty buffer, so the steps below have a chain to work on.
    data = corval::IOBuf::create(0);
  }
  if (metadata.compression) {
    rocket::compressBuffer(data, *metadata.compression);
  }
  // The metadata goes into the payload here; changes made to it afterwards do not reach the
  // server.
  return rocket::packPayload(metadata, std::move(data));
}

// Shared first step of both send paths. The header comes in by reference, so one created here is
// also seen by the caller, and sendFirstResponseRequest reads it again later.
template <class DeliverError>
bool RocketClientChannel::prepareRequestMetadata(const RpcOptions& options, CallKind kind,
                                                 MethodName methodName,
                                                 std::shared_ptr<transport::THeader>& header,
                                                 RequestMetadata& metadata,
                                                 DeliverError&& deliverError) {
  if (!header) {
    header = std::make_shared<transport::THeader>();
  }
  try {
    // Has to precede the build, which moves the write headers out of the header.
    preprocessHeader(header.get());
    metadata =
        buildRequestRpcMetadata(options, kind, static_cast<WireProtocol>(header->getProtocolId()),
                                std::move(methodName), timeoutMs_, *header);
  } catch (...) {
    // Anything thrown while preparing, for instance by the framework-metadata hook, becomes the
    // call's error instead of leaving the send.
    deliverError(corval::exception_wrapper(std::current_exception()));
    return false;
  }
  return true;
}

void RocketClientChannel::sendThriftRequest(const RpcOptions& options, CallKind kind,
                                            MethodName methodName,
                                            std::unique_ptr<corval::IOBuf> request,
                                            std::shared_ptr<transport::THeader> header,
                                            RequestClientCallback::Ptr callback) {
  // A notification may drop the last owner's hold on the channel; the guard delays destruction
  // until this function has returned.
  DestructorGuard guard(this);
  // Refers to the local callback pointer, so it may be used only while that pointer still holds
  // the callback.
  auto deliverError = [&callback](corval::exception_wrapper error) {
    callback.release()->notifyError(std::move(error));
  };
  RequestMetadata metadata;
  if (!prepareRequestMetadata(options, kind, std::move(methodName), header, metadata,
                              deliverError)) {
    return;
  }
  // Everything needed is now in the metadata, so this reference is dropped before the send. The
  // stream and sink path keeps its header.
  header.reset();
  std::chrono::milliseconds firstResponseTimeout{0};
  if (!preSendValidation(metadata, options, firstResponseTimeout, deliverError)) {
    return;
  }
  setCompression(metadata, chainLength(request));
  try {
    switch (kind) {
      case CallKind::SINGLE_REQUEST_SINGLE_RESPONSE:
        // The callback goes by reference: the catch block below sees from it whether ownership was
        // passed on before the exception.
        sendSingleRequestSingleResponse(metadata, firstResponseTimeout, std::move(request),
                                        callback);
        break;
      case CallKind::SINGLE_REQUEST_NO_RESPONSE:
        sendSingleRequestNoResponse(metadata, std::move(request), callback);
        break;
      default:
        // Streams and sinks have their own paths; the callback's deleter
        // tells the caller.
        break;
    }
  } catch (...) {
    // Compression or packing failed before the request was handed over.
    if (callback) {
      deliverError(corval::exception_wrapper(std::current_exception()));
    }
  }
}

void RocketClientChannel::sendSingleRequestNoResponse(RequestMetadata& metadata,
                                                      std::unique_ptr<corval::IOBuf> body,
                                                      RequestClientCallback::Ptr& callback) {
  // Packed before the callback is touched, so an exception here leaves it with sendThriftRequest,
  // which reports the error.
  rocket::Payload payload = packRequest(metadata, std::move(body));
  // Waiting is done only on a fiber, where it suspends the fiber and not the event-base thread. A
  // synchronous caller elsewhere takes the asynchronous path.
  if (callback->isSynchronous() && corval::fibers::onFiber()) {
    corval::Try<void> written = RocketClient::sendRequestFnfSync(std::move(payload));
    if (written.hasException()) {
      callback.release()->notifyError(std::move(written.exception()));
    } else {
      callback.release()->notifyRequestSent();
    }
    return;
  }
  RocketClient::sendRequestFnf(
      std::move(payload), std::make_unique<SingleRequestNoResponseCallback>(std::move(callback)));
}

void RocketClientChannel::sendSingleRequestSingleResponse(RequestMetadata& metadata,
                                                          std::chrono::milliseconds timeout,
                                                          std::unique_ptr<corval::IOBuf> body,
                                                          RequestClientCallback::Ptr& callback) {
  // Measured before packRequest takes the body and possibly compresses it; the wire size is read
  // from the packed payload.
  const std::uint64_t requestSerializedSize = chainLength(body);
  rocket::Payload payload = packRequest(metadata, std::move(body));
  const std::uint64_t requestWireSize = payload.dataSize();
  const auto protocolId = static_cast<std::uint16_t>(metadata.protocol.value());
  // May be moved out only now, since packRequest needed the name in the metadata.
  BorrowedOrOwnedString methodName = std::move(metadata.name.value());
  if (callback->isSynchronous() && corval::fibers::onFiber()) {
    // Can live on the stack because the fiber stays in this frame until the synchronous call
    // returns. The result is then fed through the same reply handling as the asynchronous path.
    SingleRequestSingleResponseCallback onStack(std::move(callback), protocolId,
                                                std::move(methodName), requestSerializedSize,
                                                requestWireSize);
    onStack.onResponsePayload(
        RocketClient::sendRequestResponseSync(std::move(payload), timeout, &onStack));
    return;
  }
  RocketClient::sendRequestResponse(std::move(payload), timeout,
                                    std::make_unique<SingleRequestSingleResponseCallback>(
                                        std::move(callback), protocolId, std::move(methodName),
                                        requestSerializedSize, requestWireSize));
}

// Common path of streams and sinks; Processor turns the first response into calls on the client
// callback, and `send` makes the matching RocketClient call. The client callback is not owned, so
// errors go to it through firstResponseFailed.
template <class Processor, class ClientCallback, class Send>
void RocketClientChannel::sendFirstResponseRequest(const RpcOptions& options, CallKind kind,
                                                   MethodName methodName,
                                                   std::unique_ptr<corval::IOBuf> request,
                                                   std::shared_ptr<transport::THeader> header,
                                                   ClientCallback* clientCallback, Send&& send) {
  DestructorGuard guard(this);
  auto deliverError = [clientCallback](corval::exception_wrapper error) {
    clientCallback->firstResponseFailed(std::move(error));
  };
  RequestMetadata metadata;
  if (!prepareRequestMetadata(options, kind, std::move(methodName), header, metadata,
                              deliverError)) {
    return;
  }
  std::chrono::milliseconds firstResponseTimeout{0};
  if (!preSendValidation(metadata, options, firstResponseTimeout, deliverError)) {
    return;
  }
  setCompression(metadata, chainLength(request));
  // Optional because the payload is built inside the try block but used after it.
  std::optional<rocket::Payload> payload;
  try {
    payload = packRequest(metadata, std::move(request));
  } catch (...) {
    deliverError(corval::exception_wrapper(std::current_exception()));
    return;
  }
  auto processor =
      std::make_unique<Processor>(static_cast<std::uint16_t>(header->getProtocolId()),
                                  std::move(metadata.name.value()), clientCallback, evb_);
  // The processor stays owned here while `send` runs with a raw pointer. If that throws, the
  // unique_ptr destroys the processor and the client callback hears of the failure directly.
  try {
    send(std::move(*payload), firstResponseTimeout, processor.get(), *header);
  } catch (...) {
    // Refused before anything was registered (e.g. a bad buffer size).
    deliverError(corval::exception_wrapper(std::current_exception()));
    return;
  }
  // The RocketClient calls it once; it then deletes itself.
  processor.release();
}

void RocketClientChannel::sendRequestStream(const RpcOptions& options, MethodName methodName,
                                            std::unique_ptr<corval::IOBuf> request,
                                            std::shared_ptr<transport::THeader> header,
                                            StreamClientCallback* clientCallback) {
  // The lambda may capture the options by reference because it is called before this function
  // returns.
  sendFirstResponseRequest<FirstRequestProcessorStream>(
      options, CallKind::SINGLE_REQUEST_STREAMING_RESPONSE, std::move(methodName),
      std::move(request), std::move(header), clientCallback,
      [&](rocket::Payload&& payload, std::chrono::milliseconds firstResponseTimeout,
          FirstRequestProcessorStream* processor, transport::THeader&) {
        RocketClient::sendRequestStream(std::move(payload), firstResponseTimeout,
                                        std::chrono::milliseconds(options.getChunkTimeout()),
                                        options.getChunkBufferSize(), processor);
      });
}

void RocketClientChannel::sendRequestSink(const RpcOptions& options, MethodName methodName,
                                          std::unique_ptr<corval::IOBuf> request,
                                          std::shared_ptr<transport::THeader> header,
                                          SinkClientCallback* clientCallback) {
  sendFirstResponseRequest<FirstRequestProcessorSink>(
      options, CallKind::SINK, std::move(methodName), std::move(request), std::move(header),
      clientCallback,
      [&](rocket::Payload&& payload, std::chrono::milliseconds firstResponseTimeout,
          FirstRequestProcessorSink* processor, transport::THeader& sentHeader) {
        // Unlike a stream, a sink passes on the header's compression configuration, so the header
        // must still be alive at this point.
        RocketClient::sendRequestSink(std::move(payload), firstResponseTimeout, processor,
                                      options.getSinkPayloadMode(),
                                      sentHeader.getDesiredCompressionConfig());
      });
}

}  // namespace apache::thrift
