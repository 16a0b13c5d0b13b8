#include "generated/VeskarServiceAsyncClient.h"

#include <limits>
#include <stdexcept>

#include "corval/Random.h"
#include "corval/fibers/FiberManager.h"
#include "corval/io/IOBufChecksum.h"
#include "corval/io/IOBufQueue.h"
#include "corval/io/async/EventBase.h"
#include "generated/VeskarServiceArgs.h"
#include "generated/VeskarServiceReplies.h"
#include "thrift/lib/cpp/TApplicationException.h"
#include "thrift/lib/cpp/TProcessorEventHandler.h"
#include "thrift/lib/cpp/transport/TTransportException.h"
#include "thrift/lib/cpp2/async/ClientStreamBridge.h"
#include "thrift/lib/cpp2/async/ReplyFutures.h"
#include "thrift/lib/cpp2/protocol/BinaryProtocol.h"
#include "thrift/lib/cpp2/protocol/CompactProtocol.h"

namespace VeskarThrift {

using apache::thrift::BinaryProtocolWriter;
using apache::thrift::ClientReceiveState;
using apache::thrift::ClientSyncCallback;
using apache::thrift::CompactProtocolWriter;
using apache::thrift::ContextStack;
using apache::thrift::MethodName;
using apache::thrift::RequestChannel;
using apache::thrift::RequestClientCallback;
using apache::thrift::StreamClientCallback;
using apache::thrift::TApplicationException;

namespace {

constexpr std::size_t kHeadroom = 128;
constexpr std::size_t kMaxGrowth = 16320;

[[noreturn]] void throwUnknownProtocol() { throw TApplicationException("Could not find Protocol"); }

void checkProtocol(std::uint16_t protocolId) {
  if (protocolId != apache::thrift::T_COMPACT_PROTOCOL &&
      protocolId != apache::thrift::T_BINARY_PROTOCOL) {
    throwUnknownProtocol();
  }
}

// A uniform draw from [0, bound), bound > 1, from the thread's generator;
// draws above the largest multiple of `bound` are rejected.
std::uint64_t uniformBelow(std::uint64_t bound) {
  constexpr std::uint64_t k32 = std::uint64_t{1} << 32;
  if (bound <= k32) {
    const std::uint64_t limit = k32 - k32 % bound;
    for (;;) {
      const std::uint64_t value = corval::Random::rand32();
      if (value < limit) {
        return value % bound;
      }
    }
  }
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t limit = kMax - (kMax % bound + 1) % bound;
  for (;;) {
    const std::uint64_t value =
        (std::uint64_t{corval::Random::rand32()} << 32) | corval::Random::rand32();
    if (value <= limit) {
      return value % bound;
    }
  }
}

bool shouldChecksum(const apache::thrift::RpcOptions& options, std::uint64_t samplingRate) {
  if (options.getChecksumForced()) {
    return true;
  }
  if (samplingRate <= 1) {
    return samplingRate == 1;
  }
  return uniformBelow(samplingRate) == 0;
}

// Serializes the arguments into a fresh chain with headroom for the
// transport's framing, running the event-handler write hooks.
template <class Writer, class WriteArgs>
std::unique_ptr<corval::IOBuf> prepareRequest(Writer& writer, ContextStack* ctx,
                                              std::string_view methodName, std::uint32_t sizeHint,
                                              WriteArgs&& writeArgs,
                                              const apache::thrift::RpcOptions& options,
                                              apache::thrift::transport::THeader& header,
                                              std::uint64_t samplingRate) {
  corval::IOBufQueue queue(corval::IOBufQueue::cacheChainLength());
  auto first = corval::IOBuf::create(sizeHint + kHeadroom);
  first->advance(kHeadroom);
  queue.append(std::move(first));
  writer.setOutput(&queue, std::min<std::size_t>(std::max<std::uint32_t>(sizeHint, 1), kMaxGrowth));
  if (ctx != nullptr) {
    ctx->preWrite();
  }
  try {
    writeArgs(writer);
  } catch (const apache::thrift::TException& ex) {
    if (ctx != nullptr) {
      ctx->handlerErrorWrapped(corval::exception_wrapper(std::current_exception()));
    }
    throw;
  }
  if (ctx != nullptr) {
    ctx->onWriteData(
        apache::thrift::SerializedMessageRef{Writer::protocolType(), queue.front(), methodName});
    ctx->postWrite(static_cast<std::uint32_t>(queue.chainLength()));
    ctx->resetClientRequestContextHeader();
  }
  std::unique_ptr<corval::IOBuf> request = queue.move();
  if (shouldChecksum(options, samplingRate)) {
    header.setCrc32c(corval::iobufChainCrc(*request, 0));
  }
  return request;
}

void sendOnChannel(RequestChannel& channel, const apache::thrift::RpcOptions& options,
                   MethodName name, std::unique_ptr<corval::IOBuf> request,
                   std::shared_ptr<apache::thrift::transport::THeader> header,
                   RequestClientCallback::Ptr callback) {
  channel.sendRequestResponse(options, std::move(name), std::move(request), std::move(header),
                              std::move(callback));
}

// A stream request's client callback on its way to the channel: one that
// never gets there (its task dropped with the event base's queue) fails
// with "Request dropped", so its bridge and reply callback are released.
class PendingStream {
 public:
  explicit PendingStream(StreamClientCallback* callback) noexcept : callback_(callback) {}
  PendingStream(PendingStream&& other) noexcept
      : callback_(std::exchange(other.callback_, nullptr)) {}
  PendingStream& operator=(PendingStream&&) = delete;
  ~PendingStream() {
    if (callback_ != nullptr) {
      callback_->firstResponseFailed(
          corval::make_exception_wrapper<apache::thrift::transport::TTransportException>(
              apache::thrift::transport::TTransportException::NOT_OPEN, "Request dropped"));
    }
  }
  StreamClientCallback* release() noexcept { return std::exchange(callback_, nullptr); }

 private:
  StreamClientCallback* callback_;
};

void sendOnChannel(RequestChannel& channel, const apache::thrift::RpcOptions& options,
                   MethodName name, std::unique_ptr<corval::IOBuf> request,
                   std::shared_ptr<apache::thrift::transport::THeader> header,
                   PendingStream callback) {
  channel.sendRequestStream(options, std::move(name), std::move(request), std::move(header),
                            callback.release());
}

// Sends on the channel's loop thread: at once when called there (or while
// no loop runs), else queued onto it. The queued task keeps the channel.
template <class Callback>
void dispatchRequest(const std::shared_ptr<RequestChannel>& channel,
                     const apache::thrift::RpcOptions& options, const char* methodName,
                     std::unique_ptr<corval::IOBuf> request,
                     std::shared_ptr<apache::thrift::transport::THeader> header,
                     Callback callback) {
  corval::EventBase* eb = channel->getEventBase();
  if (eb != nullptr && !eb->isInEventBaseThread()) {
    eb->runInEventBaseThread([channel, options, methodName, request = std::move(request),
                              header = std::move(header),
                              callback = std::move(callback)]() mutable {
      sendOnChannel(*channel, options, MethodName::borrowed(methodName), std::move(request),
                    std::move(header), std::move(callback));
    });
    return;
  }
  sendOnChannel(*channel, options, MethodName::borrowed(methodName), std::move(request),
                std::move(header), std::move(callback));
}

// Calls `send` with a new writer of the protocol (2 Compact, 0 Binary); any
// other id throws "Could not find Protocol".
template <class Send>
void withProtocolWriter(std::uint16_t protocolId, Send&& send) {
  switch (protocolId) {
    case apache::thrift::T_COMPACT_PROTOCOL: {
      CompactProtocolWriter writer;
      send(writer);
      return;
    }
    case apache::thrift::T_BINARY_PROTOCOL: {
      BinaryProtocolWriter writer;
      send(writer);
      return;
    }
    default:
      throwUnknownProtocol();
  }
}

// Serializes the arguments with `writer` and dispatches the request.
template <class Writer, class Callback, class WriteArgs, class SizeHint>
void serializeAndSend(Writer& writer, const std::shared_ptr<RequestChannel>& channel,
                      const apache::thrift::RpcOptions& options,
                      std::shared_ptr<apache::thrift::transport::THeader> header, ContextStack* ctx,
                      Callback callback, const char* methodName, WriteArgs&& writeArgs,
                      SizeHint&& sizeHint) {
  const std::uint64_t samplingRate = channel->getChecksumSamplingRate();
  std::unique_ptr<corval::IOBuf> request;
  auto prepare = [&] {
    request = prepareRequest(
        writer, ctx, methodName, sizeHint(writer), [&](auto& w) { return writeArgs(w); }, options,
        *header, samplingRate);
  };
  if (corval::fibers::onFiber()) {
    corval::fibers::FiberManager::getFiberManagerUnsafe()->runInMainContext(prepare);
  } else {
    prepare();
  }
  dispatchRequest(channel, options, methodName, std::move(request), std::move(header),
                  std::move(callback));
}

// Each method's send: its name, argument writer and size hint.
template <class Writer>
void heartbeatSend(Writer& writer, const std::shared_ptr<RequestChannel>& channel,
                   const apache::thrift::RpcOptions& options,
                   std::shared_ptr<apache::thrift::transport::THeader> header, ContextStack* ctx,
                   RequestClientCallback::Ptr callback) {
  serializeAndSend(
      writer, channel, options, std::move(header), ctx, std::move(callback), "heartbeat",
      [](auto& w) { return writeHeartbeatArgs(w); }, [](auto&) { return kHeartbeatArgsSize; });
}

template <class Writer>
void subscribeToTraceSend(Writer& writer, const std::shared_ptr<RequestChannel>& channel,
                          const apache::thrift::RpcOptions& options,
                          std::shared_ptr<apache::thrift::transport::THeader> header,
                          ContextStack* ctx, PendingStream callback,
                          const std::string& traceConfig) {
  serializeAndSend(
      writer, channel, options, std::move(header), ctx, std::move(callback), "subscribeToTrace",
      [&](auto& w) { return writeSubscribeToTraceArgs(w, traceConfig); },
      [&](auto& w) { return subscribeToTraceArgsSize(w, traceConfig); });
}

template <class Writer>
void subscribeToVideoSend(Writer& writer, const std::shared_ptr<RequestChannel>& channel,
                          const apache::thrift::RpcOptions& options,
                          std::shared_ptr<apache::thrift::transport::THeader> header,
                          ContextStack* ctx, PendingStream callback, std::int16_t width,
                          std::int16_t height, std::int32_t bitRate) {
  serializeAndSend(
      writer, channel, options, std::move(header), ctx, std::move(callback), "subscribeToVideo",
      [&](auto& w) { return writeSubscribeToVideoArgs(w, width, height, bitRate); },
      [](auto&) {
        return std::is_same_v<Writer, CompactProtocolWriter> ? kSubscribeToVideoArgsSizeCompact
                                                             : kSubscribeToVideoArgsSizeBinary;
      });
}

void moveReplyHeadersToOptions(apache::thrift::RpcOptions& options, ClientReceiveState& state) {
  if (state.header() != nullptr && !state.header()->getHeaders().empty()) {
    options.setReadHeaders(state.header()->releaseHeaders());
  }
}

template <class Stream>
Stream receiveStream(corval::exception_wrapper (*recvWrapped)(Stream&, ClientReceiveState&),
                     ClientReceiveState& state) {
  Stream stream;
  if (corval::exception_wrapper ew = recvWrapped(stream, state)) {
    ew.throw_exception();
  }
  return stream;
}

}  // namespace

// ---- Call context and sync core

VeskarServiceAsyncClient::CallContext VeskarServiceAsyncClient::makeContext(
    const char* fullMethodName, RpcOptions* options) {
  CallContext context;
  context.header = std::make_shared<THeader>(THeader::ALLOW_BIG_FRAMES);
  context.header->setProtocolId(static_cast<std::int16_t>(channel_->getProtocolId()));
  if (options != nullptr) {
    context.header->setWriteHeaders(options->releaseWriteHeaders());
  }
  context.ctx = ContextStack::createClientContextStack(getHandlers(), getServiceName(),
                                                       fullMethodName, context.header.get());
  return context;
}

RequestClientCallback::Ptr VeskarServiceAsyncClient::handOverCallbackContext(
    std::unique_ptr<RequestCallback> callback, CallContext& context) {
  if (!callback) {
    return nullptr;
  }
  return apache::thrift::toRequestClientCallbackPtr(
      std::move(callback),
      RequestCallback::Context{false, channel_->getProtocolId(), std::move(context.ctx)});
}

template <class Send>
void VeskarServiceAsyncClient::callSync(ClientReceiveState& state, Send&& send) {
  ClientSyncCallback<false> callback(&state);
  corval::EventBase* eb = channel_->getEventBase();
  if (corval::fibers::onFiber() || eb == nullptr) {
    send(&callback);
    callback.baton().wait();
  } else if (eb->isRunning()) {
    if (eb->inRunningEventBaseThread()) {
      throw std::logic_error("blocking call on the event base's own thread");
    }
    // The loop thread sends and completes the call; this thread only waits.
    send(&callback);
    callback.baton().wait();
  } else {
    // No loop runs: this thread is the loop's until the reply is there.
    send(&callback);
    while (!callback.baton().ready()) {
      eb->drive();
    }
  }
  if (state.isException()) {
    state.exception().throw_exception();
  }
}

// ---- heartbeat

void VeskarServiceAsyncClient::heartbeatImpl(const RpcOptions& options,
                                             std::shared_ptr<THeader> header, ContextStack* ctx,
                                             RequestClientCallback::Ptr callback) {
  withProtocolWriter(channel_->getProtocolId(), [&](auto& writer) {
    heartbeatSend(writer, channel_, options, std::move(header), ctx, std::move(callback));
  });
}

void VeskarServiceAsyncClient::heartbeat(RpcOptions& options,
                                         std::unique_ptr<RequestCallback> callback) {
  CallContext context = heartbeatCtx(&options);
  ContextStack* ctx = context.ctx.get();
  checkProtocol(channel_->getProtocolId());
  RequestClientCallback::Ptr ptr = handOverCallbackContext(std::move(callback), context);
  heartbeatImpl(options, std::move(context.header), ctx, std::move(ptr));
}

void VeskarServiceAsyncClient::heartbeat(std::unique_ptr<RequestCallback> callback) {
  RpcOptions options;
  heartbeat(options, std::move(callback));
}

void VeskarServiceAsyncClient::heartbeat(corval::Function<void(ClientReceiveState&&)> callback) {
  heartbeat(std::make_unique<apache::thrift::FunctionReplyCallback>(std::move(callback)));
}

void VeskarServiceAsyncClient::heartbeatSync(RpcOptions& options) {
  ClientReceiveState state;
  const std::uint16_t protocolId = channel_->getProtocolId();
  CallContext context = heartbeatCtx(&options);
  callSync(state, [&](RequestClientCallback* callback) {
    heartbeatImpl(options, context.header, context.ctx.get(), RequestClientCallback::Ptr(callback));
  });
  state.resetProtocolId(protocolId);
  state.resetCtx(std::move(context.ctx));
  try {
    recv_heartbeat(state);
  } catch (...) {
    moveReplyHeadersToOptions(options, state);
    throw;
  }
  moveReplyHeadersToOptions(options, state);
}

void VeskarServiceAsyncClient::heartbeatSync() {
  RpcOptions options;
  heartbeatSync(options);
}

corval::Future<corval::Unit> VeskarServiceAsyncClient::heartbeatFuture(RpcOptions& options) {
  corval::Promise<corval::Unit> promise;
  corval::Future<corval::Unit> future = promise.getFuture();
  heartbeat(options, std::make_unique<apache::thrift::FutureCallback<corval::Unit>>(
                         std::move(promise), &recvWrapped_heartbeat, channel_));
  return future;
}

corval::Future<corval::Unit> VeskarServiceAsyncClient::heartbeatFuture() {
  RpcOptions options;
  return heartbeatFuture(options);
}

corval::SemiFuture<corval::Unit> VeskarServiceAsyncClient::heartbeatSemiFuture(
    RpcOptions& options) {
  auto [callback, future] =
      apache::thrift::makeSemiFutureCallback(&recvWrapped_heartbeat, channel_);
  heartbeat(options, std::move(callback));
  return std::move(future);
}

corval::SemiFuture<corval::Unit> VeskarServiceAsyncClient::heartbeatSemiFuture() {
  RpcOptions options;
  return heartbeatSemiFuture(options);
}

corval::Future<VeskarServiceAsyncClient::WithHeader<corval::Unit>>
VeskarServiceAsyncClient::heartbeatHeaderFuture(RpcOptions& options) {
  corval::Promise<WithHeader<corval::Unit>> promise;
  corval::Future<WithHeader<corval::Unit>> future = promise.getFuture();
  heartbeat(options, std::make_unique<apache::thrift::HeaderFutureCallback<corval::Unit>>(
                         std::move(promise), &recvWrapped_heartbeat, channel_));
  return future;
}

corval::SemiFuture<VeskarServiceAsyncClient::WithHeader<corval::Unit>>
VeskarServiceAsyncClient::heartbeatHeaderSemiFuture(RpcOptions& options) {
  auto [callback, future] =
      apache::thrift::makeHeaderSemiFutureCallback(&recvWrapped_heartbeat, channel_);
  heartbeat(options, std::move(callback));
  return std::move(future);
}

corval::exception_wrapper VeskarServiceAsyncClient::recvWrapped_heartbeat(
    ClientReceiveState& state) {
  if (state.isException()) {
    return state.exception();
  }
  if (!state.hasResponseBuffer()) {
    return corval::make_exception_wrapper<TApplicationException>("recv_ called without result");
  }
  corval::exception_wrapper ew = decodeReplyMessage(state);
  if (ew && state.ctx() != nullptr) {
    state.ctx()->handlerErrorWrapped(ew);
  }
  return ew;
}

void VeskarServiceAsyncClient::recv_heartbeat(ClientReceiveState& state) {
  if (corval::exception_wrapper ew = recvWrapped_heartbeat(state)) {
    ew.throw_exception();
  }
}

void VeskarServiceAsyncClient::recvInstance_heartbeat(ClientReceiveState& state) {
  recv_heartbeat(state);
}

corval::exception_wrapper VeskarServiceAsyncClient::recvInstanceWrapped_heartbeat(
    ClientReceiveState& state) {
  return recvWrapped_heartbeat(state);
}

// ---- stream methods: shared decoding

namespace {

template <class Stream>
corval::exception_wrapper recvWrappedStream(Stream& stream, ClientReceiveState& state,
                                            typename Stream::DecodeFn binaryDecode,
                                            typename Stream::DecodeFn compactDecode) {
  if (state.isException()) {
    return state.exception();
  }
  if (!state.hasResponseBuffer()) {
    return corval::make_exception_wrapper<TApplicationException>("recv_ called without result");
  }
  corval::exception_wrapper ew = decodeReplyMessage(state);
  if (ew) {
    if (state.ctx() != nullptr) {
      state.ctx()->handlerErrorWrapped(ew);
    }
    return ew;
  }
  auto decode =
      state.protocolId() == apache::thrift::T_BINARY_PROTOCOL ? binaryDecode : compactDecode;
  if (!state.hasStreamBridge()) {
    return corval::make_exception_wrapper<TApplicationException>(
        TApplicationException::MISSING_RESULT, "stream reply without a stream");
  }
  stream = Stream(
      apache::thrift::detail::ClientStreamBridge::fromReceiveStatePtr(state.extractStreamBridge()),
      decode, state.bufferOptions());
  return {};
}

}  // namespace

// ---- subscribeToTrace

void VeskarServiceAsyncClient::subscribeToTraceImpl(const RpcOptions& options,
                                                    std::shared_ptr<THeader> header,
                                                    ContextStack* ctx,
                                                    StreamClientCallback* callback,
                                                    const std::string& traceConfig) {
  // Taken first, so that an unknown protocol still fails the callback.
  PendingStream pending(callback);
  withProtocolWriter(channel_->getProtocolId(), [&](auto& writer) {
    subscribeToTraceSend(writer, channel_, options, std::move(header), ctx, std::move(pending),
                         traceConfig);
  });
}

void VeskarServiceAsyncClient::subscribeToTrace(RpcOptions& options,
                                                std::unique_ptr<RequestCallback> callback,
                                                const std::string& traceConfig) {
  CallContext context = subscribeToTraceCtx(&options);
  ContextStack* ctx = context.ctx.get();
  checkProtocol(channel_->getProtocolId());
  StreamClientCallback* stream = apache::thrift::makeStreamBridgeCallback(
      handOverCallbackContext(std::move(callback), context), options.getBufferOptions());
  subscribeToTraceImpl(options, std::move(context.header), ctx, stream, traceConfig);
}

void VeskarServiceAsyncClient::subscribeToTrace(std::unique_ptr<RequestCallback> callback,
                                                const std::string& traceConfig) {
  RpcOptions options;
  subscribeToTrace(options, std::move(callback), traceConfig);
}

VeskarServiceAsyncClient::TraceStream VeskarServiceAsyncClient::subscribeToTraceSync(
    RpcOptions& options, const std::string& traceConfig) {
  ClientReceiveState state;
  const std::uint16_t protocolId = channel_->getProtocolId();
  checkProtocol(protocolId);
  CallContext context = subscribeToTraceCtx(&options);
  callSync(state, [&](RequestClientCallback* callback) {
    StreamClientCallback* stream = apache::thrift::makeStreamBridgeCallback(
        RequestClientCallback::Ptr(callback), options.getBufferOptions());
    subscribeToTraceImpl(options, context.header, context.ctx.get(), stream, traceConfig);
  });
  state.resetProtocolId(protocolId);
  state.resetCtx(std::move(context.ctx));
  try {
    TraceStream stream = recv_subscribeToTrace(state);
    moveReplyHeadersToOptions(options, state);
    return stream;
  } catch (...) {
    moveReplyHeadersToOptions(options, state);
    throw;
  }
}

VeskarServiceAsyncClient::TraceStream VeskarServiceAsyncClient::subscribeToTraceSync(
    const std::string& traceConfig) {
  RpcOptions options;
  return subscribeToTraceSync(options, traceConfig);
}

corval::SemiFuture<VeskarServiceAsyncClient::TraceStream>
VeskarServiceAsyncClient::subscribeToTraceSemiFuture(RpcOptions& options,
                                                     const std::string& traceConfig) {
  auto [callback, future] = apache::thrift::makeStreamSemiFutureCallback<TraceStream>(
      &recvWrapped_subscribeToTrace, channel_);
  subscribeToTrace(options, std::move(callback), traceConfig);
  return std::move(future);
}

corval::SemiFuture<VeskarServiceAsyncClient::TraceStream>
VeskarServiceAsyncClient::subscribeToTraceSemiFuture(const std::string& traceConfig) {
  RpcOptions options;
  return subscribeToTraceSemiFuture(options, traceConfig);
}

corval::SemiFuture<VeskarServiceAsyncClient::WithHeader<VeskarServiceAsyncClient::TraceStream>>
VeskarServiceAsyncClient::subscribeToTraceHeaderSemiFuture(RpcOptions& options,
                                                           const std::string& traceConfig) {
  auto [callback, future] = apache::thrift::makeStreamHeaderSemiFutureCallback<TraceStream>(
      &recvWrapped_subscribeToTrace, channel_);
  subscribeToTrace(options, std::move(callback), traceConfig);
  return std::move(future);
}

corval::exception_wrapper VeskarServiceAsyncClient::recvWrapped_subscribeToTrace(
    TraceStream& stream, ClientReceiveState& state) {
  return recvWrappedStream(stream, state, &decodeTraceElementBinary, &decodeTraceElementCompact);
}

VeskarServiceAsyncClient::TraceStream VeskarServiceAsyncClient::recv_subscribeToTrace(
    ClientReceiveState& state) {
  return receiveStream(&recvWrapped_subscribeToTrace, state);
}

VeskarServiceAsyncClient::TraceStream VeskarServiceAsyncClient::recvInstance_subscribeToTrace(
    ClientReceiveState& state) {
  return recv_subscribeToTrace(state);
}

corval::exception_wrapper VeskarServiceAsyncClient::recvInstanceWrapped_subscribeToTrace(
    TraceStream& stream, ClientReceiveState& state) {
  return recvWrapped_subscribeToTrace(stream, state);
}

// ---- subscribeToVideo

void VeskarServiceAsyncClient::subscribeToVideoImpl(
    const RpcOptions& options, std::shared_ptr<THeader> header, ContextStack* ctx,
    StreamClientCallback* callback, std::int16_t width, std::int16_t height, std::int32_t bitRate) {
  // Taken first, so that an unknown protocol still fails the callback.
  PendingStream pending(callback);
  withProtocolWriter(channel_->getProtocolId(), [&](auto& writer) {
    subscribeToVideoSend(writer, channel_, options, std::move(header), ctx, std::move(pending),
                         width, height, bitRate);
  });
}

void VeskarServiceAsyncClient::subscribeToVideo(RpcOptions& options,
                                                std::unique_ptr<RequestCallback> callback,
                                                std::int16_t width, std::int16_t height,
                                                std::int32_t bitRate) {
  CallContext context = subscribeToVideoCtx(&options);
  ContextStack* ctx = context.ctx.get();
  checkProtocol(channel_->getProtocolId());
  StreamClientCallback* stream = apache::thrift::makeStreamBridgeCallback(
      handOverCallbackContext(std::move(callback), context), options.getBufferOptions());
  subscribeToVideoImpl(options, std::move(context.header), ctx, stream, width, height, bitRate);
}

void VeskarServiceAsyncClient::subscribeToVideo(std::unique_ptr<RequestCallback> callback,
                                                std::int16_t width, std::int16_t height,
                                                std::int32_t bitRate) {
  RpcOptions options;
  subscribeToVideo(options, std::move(callback), width, height, bitRate);
}

VeskarServiceAsyncClient::VideoStream VeskarServiceAsyncClient::subscribeToVideoSync(
    RpcOptions& options, std::int16_t width, std::int16_t height, std::int32_t bitRate) {
  ClientReceiveState state;
  const std::uint16_t protocolId = channel_->getProtocolId();
  checkProtocol(protocolId);
  CallContext context = subscribeToVideoCtx(&options);
  callSync(state, [&](RequestClientCallback* callback) {
    StreamClientCallback* stream = apache::thrift::makeStreamBridgeCallback(
        RequestClientCallback::Ptr(callback), options.getBufferOptions());
    subscribeToVideoImpl(options, context.header, context.ctx.get(), stream, width, height,
                         bitRate);
  });
  state.resetProtocolId(protocolId);
  state.resetCtx(std::move(context.ctx));
  try {
    VideoStream stream = recv_subscribeToVideo(state);
    moveReplyHeadersToOptions(options, state);
    return stream;
  } catch (...) {
    moveReplyHeadersToOptions(options, state);
    throw;
  }
}

VeskarServiceAsyncClient::VideoStream VeskarServiceAsyncClient::subscribeToVideoSync(
    std::int16_t width, std::int16_t height, std::int32_t bitRate) {
  RpcOptions options;
  return subscribeToVideoSync(options, width, height, bitRate);
}

corval::SemiFuture<VeskarServiceAsyncClient::VideoStream>
VeskarServiceAsyncClient::subscribeToVideoSemiFuture(RpcOptions& options, std::int16_t width,
                                                     std::int16_t height, std::int32_t bitRate) {
  auto [callback, future] = apache::thrift::makeStreamSemiFutureCallback<VideoStream>(
      &recvWrapped_subscribeToVideo, channel_);
  subscribeToVideo(options, std::move(callback), width, height, bitRate);
  return std::move(future);
}

corval::SemiFuture<VeskarServiceAsyncClient::VideoStream>
VeskarServiceAsyncClient::subscribeToVideoSemiFuture(std::int16_t width, std::int16_t height,
                                                     std::int32_t bitRate) {
  RpcOptions options;
  return subscribeToVideoSemiFuture(options, width, height, bitRate);
}

corval::SemiFuture<VeskarServiceAsyncClient::WithHeader<VeskarServiceAsyncClient::VideoStream>>
VeskarServiceAsyncClient::subscribeToVideoHeaderSemiFuture(RpcOptions& options, std::int16_t width,
                                                           std::int16_t height,
                                                           std::int32_t bitRate) {
  auto [callback, future] = apache::thrift::makeStreamHeaderSemiFutureCallback<VideoStream>(
      &recvWrapped_subscribeToVideo, channel_);
  subscribeToVideo(options, std::move(callback), width, height, bitRate);
  return std::move(future);
}

corval::exception_wrapper VeskarServiceAsyncClient::recvWrapped_subscribeToVideo(
    VideoStream& stream, ClientReceiveState& state) {
  return recvWrappedStream(stream, state, &decodeVideoElementBinary, &decodeVideoElementCompact);
}

VeskarServiceAsyncClient::VideoStream VeskarServiceAsyncClient::recv_subscribeToVideo(
    ClientReceiveState& state) {
  return receiveStream(&recvWrapped_subscribeToVideo, state);
}

VeskarServiceAsyncClient::VideoStream VeskarServiceAsyncClient::recvInstance_subscribeToVideo(
    ClientReceiveState& state) {
  return recv_subscribeToVideo(state);
}

corval::exception_wrapper VeskarServiceAsyncClient::recvInstanceWrapped_subscribeToVideo(
    VideoStream& stream, ClientReceiveState& state) {
  return recvWrapped_subscribeToVideo(stream, state);
}

}  // namespace VeskarThrift
