#pragma once
// The client end of one Rocket connection: turns requests into frames,
// batches their writes per event-loop pass, and routes incoming frames to
// the requests that wait for them.
//
// Ownership: made by `create` (or as the base of the channel); owns its
// transport and parser. Destruction goes through DelayedDestruction, so a
// callback may destroy the client's owner while the client is running.
//
// Threads: every operation on the thread of the client's event base.
//
// Every connection error is funnelled into `close`: the first recorded error
// wins and every pending request receives it once.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

#include <boost/intrusive/list.hpp>

#include "corval/ExceptionWrapper.h"
#include "corval/Function.h"
#include "corval/Try.h"
#include "corval/io/IOBuf.h"
#include "corval/io/async/AsyncTransport.h"
#include "corval/io/async/DelayedDestruction.h"
#include "corval/io/async/EventBase.h"
#include "corval/io/async/HHWheelTimer.h"
#include "thrift/lib/cpp/transport/TTransportException.h"
#include "thrift/lib/cpp2/transport/rocket/RocketException.h"
#include "thrift/lib/cpp2/async/StreamPayload.h"
#include "generated/rpcmetadata/RequestRecords.h"
#include "thrift/lib/cpp2/transport/rocket/client/RequestContext.h"
#include "thrift/lib/cpp2/transport/rocket/client/ServerCallbackUniquePtr.h"
#include "thrift/lib/cpp2/transport/rocket/client/StreamCallbacks.h"
#include "thrift/lib/cpp2/transport/rocket/client/StreamIdAllocator.h"
#include "thrift/lib/cpp2/transport/rocket/framing/Frames.h"
#include "thrift/lib/cpp2/transport/rocket/framing/Parser.h"

namespace apache::thrift::rocket {

class RocketClient : public virtual corval::DelayedDestruction,
                     private corval::AsyncWriter::WriteCallback {
 public:
  enum class ConnectionState : uint8_t { Connected = 0, Draining = 1, Closed = 2, Failing = 3 };

  class RequestResponseCallback : public RequestContext::WriteSuccessCallback {
   public:
    // Called exactly once with the response or the error.
    virtual void onResponsePayload(corval::Try<Payload>&& payload) noexcept = 0;
  };

  class RequestFnfCallback {
   public:
    virtual ~RequestFnfCallback() = default;
    // Called exactly once: success once written, or the error.
    virtual void onWrite(corval::Try<void> result) noexcept = 0;
  };

  // Batches the write loops of every client of one event base into one run
  // per loop pass, after the loop callbacks queued before it.
  class FlushManager : public corval::EventBase::LoopCallback {
   public:
    // One client's write loop; scheduled while linked into a FlushManager.
    class Flushable {
     public:
      virtual ~Flushable() = default;
      virtual void runFlush() noexcept = 0;
      bool isFlushScheduled() const noexcept { return hook_.is_linked(); }
      void cancelFlush() noexcept { hook_.unlink(); }

      boost::intrusive::list_member_hook<
          boost::intrusive::link_mode<boost::intrusive::auto_unlink>>
          hook_;
    };

    explicit FlushManager(corval::EventBase& eventBase) : eventBase_(eventBase) {}
    void enqueueFlush(Flushable& writeLoop);
    void runLoopCallback() noexcept override;

   private:
    using List = boost::intrusive::list<
        Flushable, boost::intrusive::constant_time_size<false>,
        boost::intrusive::member_hook<Flushable, decltype(Flushable::hook_), &Flushable::hook_>>;
    corval::EventBase& eventBase_;
    List pendingWriteLoops_;
    bool rescheduled_{false};
  };

  // Largest response that fragments may reassemble into.
  static constexpr std::size_t kDefaultMaxReassembledSize = std::size_t{64} << 20;

  using Ptr = std::unique_ptr<RocketClient, corval::DelayedDestruction::Destructor>;

  // `transport` must be connected (or connecting) on `eventBase`; the SETUP
  // frame is written in front of the first request.
  static Ptr create(corval::EventBase& eventBase, corval::AsyncTransport::UniquePtr transport,
                    std::unique_ptr<SetupFrame> setupFrame);

  RocketClient(corval::EventBase& eventBase, corval::AsyncTransport::UniquePtr transport,
               std::unique_ptr<SetupFrame> setupFrame);

  // ---- Requests ----
  // `timeout` 0 means none. The callback gets onWriteSuccess (once written)
  // and onResponsePayload exactly once.
  void sendRequestResponse(Payload&& request, std::chrono::milliseconds timeout,
                           std::unique_ptr<RequestResponseCallback> callback);
  void sendRequestFnf(Payload&& request, std::unique_ptr<RequestFnfCallback> callback);
  // Synchronous forms: the caller must run on a fiber of the event base's
  // fiber manager; the loop keeps running while it waits.
  corval::Try<Payload> sendRequestResponseSync(Payload&& request,
                                               std::chrono::milliseconds timeout,
                                               RequestContext::WriteSuccessCallback* callback);
  corval::Try<void> sendRequestFnfSync(Payload&& request);

  // ---- Streams ----
  // Opens a stream: REQUEST_STREAM asks for initialRequestN + 1 payloads
  // (the first response and initialRequestN elements; 0x7fffffff is sent
  // as is). A negative initialRequestN throws std::logic_error
  // "RequestStreamFrame's initialRequestN MUST be > 0" before anything is
  // registered. `chunkTimeout` 0: no per-element time-out;
  // `firstResponseTimeout` 0: no first-response time-out. The stream counts
  // the elements granted to the server (here and by requestN, each grant
  // clamped to 0x7fffffff); an element beyond them is a contract violation.
  // `clientCallback` must outlive the stream (until its ending delivery or
  // cancel).
  void sendRequestStream(Payload&& request, std::chrono::milliseconds firstResponseTimeout,
                         std::chrono::milliseconds chunkTimeout, int32_t initialRequestN,
                         StreamClientCallback* clientCallback);
  // Opens a sink: REQUEST_CHANNEL asks for 2 payloads (the first response
  // and the final response). `frameMode` is RocketSinkServerCallback's
  // FrameMode; `compression`, when given, applies to the elements sent.
  // `clientCallback` must outlive the sink (until its final response or
  // failure, or sinkError).
  void sendRequestSink(Payload&& request, std::chrono::milliseconds firstResponseTimeout,
                       SinkClientCallback* clientCallback, uint8_t frameMode,
                       const std::optional<CompressionSettings>& compression);
  bool hasStream(StreamId streamId) const noexcept { return streams_.count(streamId) != 0; }
  std::size_t streamCount() const noexcept { return streams_.size(); }
  // Forgets the stream (destroying its server callback) and sends CANCEL;
  // nothing for a stream that is no longer registered.
  void cancelStream(StreamId streamId);
  // Forgets the stream or sink: its callback, buffered fragments and
  // first-response wait.
  void releaseStream(StreamId streamId);
  // The headers for a stream, in the form the server's version reads
  // (EXT HEADERS_PUSH before version 7, else METADATA_PUSH); written once
  // the version is known.
  bool sendHeadersPush(StreamId streamId, HeadersPayload&& payload);
  // Ends a sink with an element the client flagged as an error: ERROR
  // APPLICATION_ERROR with its data before version 8, else PAYLOAD with
  // NEXT and COMPLETE. The stream is released first.
  bool sendSinkError(StreamId streamId, StreamPayload&& payload);
  // A PAYLOAD frame with the element (compressed as its metadata names).
  bool sendPayload(StreamId streamId, StreamPayload&& payload, Flags flags);
  // A PAYLOAD frame with COMPLETE and an empty element. With `releaseFirst`
  // the stream is released before the frame is sent; otherwise it stays
  // registered.
  bool sendCompletePayload(StreamId streamId, bool releaseFirst);

  // ---- Frames on open streams ----
  // Each queues one frame behind the requests already queued. A frame that
  // cannot be scheduled logs (at most once a second per operation) and
  // closes the client; the bool results say whether it was scheduled.
  bool sendRequestN(StreamId streamId, int32_t n);
  void sendCancel(StreamId streamId);
  // Releases the stream first.
  void sendError(StreamId streamId, RocketException&& error);
  void sendExtAlignedPage(StreamId streamId, std::unique_ptr<corval::IOBuf> data, Flags flags);
  void sendExtCustomAlloc(StreamId streamId, std::unique_ptr<corval::IOBuf> data, Flags flags);

  // Ends an interaction on the server (frame chosen by the server's version).
  void terminateInteraction(int64_t interactionId);
  void addInteraction() noexcept { ++interactionCount_; }

  // ---- Closing ----
  void close(corval::exception_wrapper ew) noexcept;
  void closeNow(transport::TTransportException ex) noexcept;

  // ---- Event base ----
  void attachEventBase(corval::EventBase& eventBase);
  // Requires isDetachable().
  void detachEventBase();
  bool isDetachable() const;
  corval::EventBase* getEventBase() const noexcept { return eventBase_; }

  // ---- State ----
  ConnectionState connectionState() const noexcept { return state_; }
  bool isAlive() const noexcept { return state_ == ConnectionState::Connected; }
  int16_t getServerVersion() const noexcept { return serverVersion_; }
  bool serverSupportsZstd() const noexcept { return serverSupportsZstd_; }
  uint32_t operationCount() const noexcept { return operationCount_; }
  uint32_t requestCount() const noexcept { return requestCount_; }
  uint64_t interactionCount() const noexcept { return interactionCount_; }
  const corval::exception_wrapper& closeError() const noexcept { return closeError_; }
  corval::AsyncTransport* getTransport() const noexcept { return transport_.get(); }
  void setCloseCallback(corval::Function<void()> cb) { closeCallback_ = std::move(cb); }
  void setOnDetachable(corval::Function<void()> cb) { detachableCallback_ = std::move(cb); }
  void setMaxReassembledSize(std::size_t bytes) noexcept { maxReassembledSize_ = bytes; }

  // Next odd stream id, skipping ids still in use once the space wrapped.
  StreamId makeStreamId();
  std::unique_ptr<SetupFrame> takeSetupFrame() noexcept { return std::move(pendingSetupFrame_); }
  void setServerVersion(int16_t version);

  // Reassembles a fragmented stream or sink element: the whole payload once
  // the fragment without FOLLOWS arrived, nothing while more follow. Beyond
  // the reassembly cap the client closes (INVALID_FRAME_SIZE) and nothing
  // is returned.
  std::optional<Payload> takeFullPayload(PayloadFrame&& frame);

  // ---- Parser owner ----
  void handleFrame(std::unique_ptr<corval::IOBuf> frame);

 protected:
  ~RocketClient() override;

 private:
  class WriteLoopCallback : public FlushManager::Flushable {
   public:
    explicit WriteLoopCallback(RocketClient& c) : client_(c) {}
    void runFlush() noexcept override { client_.writeLoop(); }

   private:
    RocketClient& client_;
  };
  class CloseLoopCallback : public corval::EventBase::LoopCallback {
   public:
    explicit CloseLoopCallback(RocketClient& c) : client_(c) {}
    void runLoopCallback() noexcept override { client_.closeNowImpl(); }

   private:
    RocketClient& client_;
  };
  class DetachableLoopCallback : public corval::EventBase::LoopCallback {
   public:
    explicit DetachableLoopCallback(RocketClient& c) : client_(c) {}
    void runLoopCallback() noexcept override;

   private:
    RocketClient& client_;
  };
  class OnEventBaseDestructionCallback : public corval::EventBase::OnDestructionCallback {
   public:
    explicit OnEventBaseDestructionCallback(RocketClient& c) : client_(c) {}
    void onEventBaseDestruction() noexcept override;

   private:
    RocketClient& client_;
  };
  class FirstResponseTimeout : public corval::HHWheelTimer::Callback {
   public:
    FirstResponseTimeout(RocketClient& c, StreamId id) : client_(c), streamId_(id), guard_(&c) {}
    void timeoutExpired() noexcept override;

   private:
    RocketClient& client_;
    StreamId streamId_;
    DestructorGuard guard_;
  };
  class ServerVersionTimeout : public corval::HHWheelTimer::Callback {
   public:
    explicit ServerVersionTimeout(RocketClient& c) : client_(c) {}
    void timeoutExpired() noexcept override;

   private:
    RocketClient& client_;
  };

  friend class RequestCountGuard;
  friend class InteractionTerminateContext;
  friend class SendFrameContext;
  friend class StreamOpenContext;

  corval::Try<void> scheduleWrite(RequestContext& ctx);
  // The common send step; `lastLogMs` rate-limits the operation's log line.
  template <class Frame>
  bool sendFrame(Frame&& frame, const char* failureText, std::atomic<int64_t>& lastLogMs);
  void scheduleWriteLoop();
  void writeLoop() noexcept;
  void writeSuccess() noexcept override;
  void writeErr(std::size_t bytesWritten, const corval::AsyncSocketException& ex) noexcept override;
  void closeNowImpl() noexcept;
  void onRequestFinished();
  // Parks `ctx` until the server's version is known.
  void scheduleVersionDependentWrite(RequestContext& ctx);
  bool sendVersionDependent(StreamId streamId, RequestContext::DeferredInit init,
                            const char* failureText, std::atomic<int64_t>& lastLogMs);

  void handleControlStreamFrame(RocketException&& error);
  void handleRequestResponseFrame(RequestContext& ctx, FrameType type, StreamId streamId,
                                  Flags flags, corval::io::Cursor& cursor,
                                  std::unique_ptr<corval::IOBuf> frame);
  void handleMetadataPush(std::unique_ptr<corval::IOBuf> frame);
  // Registers `callback`, then writes its REQUEST_STREAM or
  // REQUEST_CHANNEL frame asking for initialRequestN + 1 payloads.
  template <class Callback>
  void sendRequestStreamChannel(StreamId streamId, Payload&& request,
                                std::chrono::milliseconds firstResponseTimeout,
                                int32_t initialRequestN, std::unique_ptr<Callback> callback);
  void handleStreamChannelFrame(StreamId streamId, FrameType type, Flags flags,
                                corval::io::Cursor& cursor, std::unique_ptr<corval::IOBuf> frame);
  // The frame handlers of one stream (either stream class) or sink.
  template <class Callback>
  StreamFrameResult handleStreamFrame(Callback& callback, StreamId streamId, FrameType type,
                                      Flags flags, corval::io::Cursor& cursor,
                                      std::unique_ptr<corval::IOBuf> frame);
  template <class Callback>
  StreamFrameResult handleFirstResponse(Callback& callback, StreamId streamId, Payload&& payload,
                                        bool complete);
  StreamFrameResult handleStreamElement(RocketStreamServerCallback& stream, Payload&& payload,
                                        Flags flags);
  StreamFrameResult handleSinkFinalResponse(RocketSinkServerCallback& sink, Payload&& payload,
                                            Flags flags);
  template <class Callback>
  StreamFrameResult handleStreamExt(Callback& callback, ExtFrame&& frame);
  void armFirstResponseTimeout(StreamId streamId, std::chrono::milliseconds timeout);
  // Hands `ew` to the callback before its first response (either kind).
  static void failBeforeFirstResponse(const ServerCallbackUniquePtr& callback,
                                      corval::exception_wrapper ew);
  void failStreams() noexcept;
  corval::HHWheelTimer& timer() { return eventBase_->timer(); }

  ConnectionState state_{ConnectionState::Connected};
  int16_t serverVersion_{-1};
  bool serverSupportsZstd_{false};
  StreamIdAllocator streamIds_;
  uint32_t operationCount_{0};
  uint32_t requestCount_{0};
  corval::EventBase* eventBase_;
  RequestQueue requestQueue_;
  WriteLoopCallback writeLoopCallback_{*this};
  FlushManager* flushManager_{nullptr};
  corval::AsyncTransport::UniquePtr transport_;
  corval::Function<void()> detachableCallback_;
  corval::exception_wrapper closeError_;
  std::unordered_map<StreamId, Payload> bufferedFragments_;
  std::unordered_map<StreamId, ServerCallbackUniquePtr> streams_;
  std::unordered_map<StreamId, std::unique_ptr<FirstResponseTimeout>> pendingFirstResponses_;
  Parser<RocketClient> parser_;
  DetachableLoopCallback detachableLoopCallback_{*this};
  CloseLoopCallback closeLoopCallback_{*this};
  OnEventBaseDestructionCallback eventBaseDestructionCallback_{*this};
  corval::Function<void()> closeCallback_;
  uint64_t interactionCount_{0};
  std::unique_ptr<SetupFrame> pendingSetupFrame_;
  std::unique_ptr<ServerVersionTimeout> serverVersionTimeout_;
  std::size_t maxReassembledSize_{kDefaultMaxReassembledSize};
};

}  // namespace apache::thrift::rocket
