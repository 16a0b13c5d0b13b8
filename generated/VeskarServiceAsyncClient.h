#pragma once
// The client of the companion service's VeskarService interface:
//   void heartbeat()
//   stream<binary> subscribeToTrace(1: binary traceConfig)
//   stream<VideoPacket> subscribeToVideo(1: i16 width, 2: i16 height, 3: i32 bitRate)
//
// Each method comes in several calling forms that all end in one send per
// method: callback forms, blocking forms (`...Sync`), future forms. The
// arguments are serialized on the calling thread in the channel's protocol
// (2 Compact, 0 Binary; any other id throws TApplicationException "Could
// not find Protocol" before anything is sent); the request is then handed
// to the channel on the channel's event-base thread, queued there when the
// call comes from another thread.
//
// Replies: callbacks and future continuations complete on the event base
// (a SemiFuture's decode runs on the executor given to `via`). Errors never
// throw out of a callback or future form; the blocking forms throw them.
//
// Blocking forms: from a thread that is not the event base's while its
// loop runs on another thread, the call waits on a baton; with no loop
// running anywhere, the calling thread drives the event base itself until
// the reply is there; inside a fiber the fiber waits. Calling one from the
// loop thread outside a fiber would deadlock: it throws std::logic_error.
//
// Stream results (ClientBufferedStream) must be subscribed or dropped;
// dropping one cancels the stream.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "corval/ExceptionWrapper.h"
#include "corval/Function.h"
#include "corval/Unit.h"
#include "corval/futures/Future.h"
#include "generated/VideoPacket.h"
#include "thrift/lib/cpp/ContextStack.h"
#include "thrift/lib/cpp/transport/THeader.h"
#include "thrift/lib/cpp2/async/ClientBufferedStream.h"
#include "thrift/lib/cpp2/async/ClientReceiveState.h"
#include "thrift/lib/cpp2/async/GeneratedAsyncClient.h"
#include "thrift/lib/cpp2/async/RequestCallback.h"
#include "thrift/lib/cpp2/async/RequestChannel.h"
#include "thrift/lib/cpp2/async/RpcOptions.h"

namespace VeskarThrift {

class VeskarServiceAsyncClient : public apache::thrift::GeneratedAsyncClient {
 public:
  using RpcOptions = apache::thrift::RpcOptions;
  using RequestCallback = apache::thrift::RequestCallback;
  using ClientReceiveState = apache::thrift::ClientReceiveState;
  using THeader = apache::thrift::transport::THeader;
  template <class T>
  using WithHeader = std::pair<T, std::unique_ptr<THeader>>;
  using TraceStream = apache::thrift::ClientBufferedStream<std::string>;
  using VideoStream = apache::thrift::ClientBufferedStream<VideoPacket>;

  // `channel` is used on its event base's thread; hold it with
  // DelayedDestruction::Destructor as deleter.
  explicit VeskarServiceAsyncClient(std::shared_ptr<apache::thrift::RequestChannel> channel)
      : GeneratedAsyncClient(std::move(channel)) {}
  ~VeskarServiceAsyncClient() override = default;

  const char* getServiceName() const noexcept override { return "VeskarService"; }

  // ---- heartbeat
  // The function receives the reply or the failure (tell them apart by
  // isException()); decode it with recv_heartbeat / recvWrapped_heartbeat.
  virtual void heartbeat(corval::Function<void(ClientReceiveState&&)> callback);
  virtual void heartbeat(RpcOptions& options, std::unique_ptr<RequestCallback> callback);
  virtual void heartbeat(std::unique_ptr<RequestCallback> callback);
  virtual void heartbeatSync(RpcOptions& options);
  virtual void heartbeatSync();
  virtual corval::Future<corval::Unit> heartbeatFuture(RpcOptions& options);
  virtual corval::Future<corval::Unit> heartbeatFuture();
  virtual corval::SemiFuture<corval::Unit> heartbeatSemiFuture(RpcOptions& options);
  virtual corval::SemiFuture<corval::Unit> heartbeatSemiFuture();
  virtual corval::Future<WithHeader<corval::Unit>> heartbeatHeaderFuture(RpcOptions& options);
  virtual corval::SemiFuture<WithHeader<corval::Unit>> heartbeatHeaderSemiFuture(
      RpcOptions& options);
  virtual void recvInstance_heartbeat(ClientReceiveState& state);
  virtual corval::exception_wrapper recvInstanceWrapped_heartbeat(ClientReceiveState& state);

  // ---- subscribeToTrace
  virtual void subscribeToTrace(RpcOptions& options, std::unique_ptr<RequestCallback> callback,
                                const std::string& traceConfig);
  virtual void subscribeToTrace(std::unique_ptr<RequestCallback> callback,
                                const std::string& traceConfig);
  virtual TraceStream subscribeToTraceSync(RpcOptions& options, const std::string& traceConfig);
  virtual TraceStream subscribeToTraceSync(const std::string& traceConfig);
  virtual corval::SemiFuture<TraceStream> subscribeToTraceSemiFuture(
      RpcOptions& options, const std::string& traceConfig);
  virtual corval::SemiFuture<TraceStream> subscribeToTraceSemiFuture(
      const std::string& traceConfig);
  virtual corval::SemiFuture<WithHeader<TraceStream>> subscribeToTraceHeaderSemiFuture(
      RpcOptions& options, const std::string& traceConfig);
  virtual TraceStream recvInstance_subscribeToTrace(ClientReceiveState& state);
  virtual corval::exception_wrapper recvInstanceWrapped_subscribeToTrace(TraceStream& stream,
                                                                         ClientReceiveState& state);

  // ---- subscribeToVideo
  virtual void subscribeToVideo(RpcOptions& options, std::unique_ptr<RequestCallback> callback,
                                std::int16_t width, std::int16_t height, std::int32_t bitRate);
  virtual void subscribeToVideo(std::unique_ptr<RequestCallback> callback, std::int16_t width,
                                std::int16_t height, std::int32_t bitRate);
  virtual VideoStream subscribeToVideoSync(RpcOptions& options, std::int16_t width,
                                           std::int16_t height, std::int32_t bitRate);
  virtual VideoStream subscribeToVideoSync(std::int16_t width, std::int16_t height,
                                           std::int32_t bitRate);
  virtual corval::SemiFuture<VideoStream> subscribeToVideoSemiFuture(RpcOptions& options,
                                                                     std::int16_t width,
                                                                     std::int16_t height,
                                                                     std::int32_t bitRate);
  virtual corval::SemiFuture<VideoStream> subscribeToVideoSemiFuture(std::int16_t width,
                                                                     std::int16_t height,
                                                                     std::int32_t bitRate);
  virtual corval::SemiFuture<WithHeader<VideoStream>> subscribeToVideoHeaderSemiFuture(
      RpcOptions& options, std::int16_t width, std::int16_t height, std::int32_t bitRate);
  virtual VideoStream recvInstance_subscribeToVideo(ClientReceiveState& state);
  virtual corval::exception_wrapper recvInstanceWrapped_subscribeToVideo(VideoStream& stream,
                                                                         ClientReceiveState& state);

  // Decoders: empty on success; the recv_ forms throw.
  static corval::exception_wrapper recvWrapped_heartbeat(ClientReceiveState& state);
  static void recv_heartbeat(ClientReceiveState& state);
  static corval::exception_wrapper recvWrapped_subscribeToTrace(TraceStream& stream,
                                                                ClientReceiveState& state);
  static TraceStream recv_subscribeToTrace(ClientReceiveState& state);
  static corval::exception_wrapper recvWrapped_subscribeToVideo(VideoStream& stream,
                                                                ClientReceiveState& state);
  static VideoStream recv_subscribeToVideo(ClientReceiveState& state);

 private:
  // The call context: the event-handler stack (null without handlers) and
  // the request header, which takes the options' write headers.
  struct CallContext {
    apache::thrift::ContextStack::UniquePtr ctx;
    std::shared_ptr<THeader> header;
  };
  CallContext makeContext(const char* fullMethodName, RpcOptions* options);
  // Each method's call context (its full name is what the handlers see).
  CallContext heartbeatCtx(RpcOptions* options) {
    return makeContext("VeskarService.heartbeat", options);
  }
  CallContext subscribeToTraceCtx(RpcOptions* options) {
    return makeContext("VeskarService.subscribeToTrace", options);
  }
  CallContext subscribeToVideoCtx(RpcOptions* options) {
    return makeContext("VeskarService.subscribeToVideo", options);
  }

  void heartbeatImpl(const RpcOptions& options, std::shared_ptr<THeader> header,
                     apache::thrift::ContextStack* ctx,
                     apache::thrift::RequestClientCallback::Ptr callback);
  void subscribeToTraceImpl(const RpcOptions& options, std::shared_ptr<THeader> header,
                            apache::thrift::ContextStack* ctx,
                            apache::thrift::StreamClientCallback* callback,
                            const std::string& traceConfig);
  void subscribeToVideoImpl(const RpcOptions& options, std::shared_ptr<THeader> header,
                            apache::thrift::ContextStack* ctx,
                            apache::thrift::StreamClientCallback* callback, std::int16_t width,
                            std::int16_t height, std::int32_t bitRate);

  // Hands `callback` (when given) the call's context stack; null stays null.
  apache::thrift::RequestClientCallback::Ptr handOverCallbackContext(
      std::unique_ptr<RequestCallback> callback, CallContext& context);

  // The blocking core: sends with `send(callback)` and waits for the state.
  template <class Send>
  void callSync(ClientReceiveState& state, Send&& send);
};

}  // namespace VeskarThrift
