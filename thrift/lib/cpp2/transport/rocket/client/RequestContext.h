#pragma once
// One frame (for a connection's first request: the SETUP frame followed by
// one frame) on its way to the server, and for request-response the wait
// for the answer; and the queue that moves contexts from queued to writing
// to written. Contexts are owned by the operation that made them; the queue
// only links them (except batch-end placeholders, which it owns).
//
// Threads: everything on the owning client's event-base thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include <boost/intrusive/list.hpp>

#include "corval/ExceptionWrapper.h"
#include "corval/Function.h"
#include "corval/Try.h"
#include "corval/fibers/Baton.h"
#include "corval/io/IOBuf.h"
#include "corval/io/async/HHWheelTimer.h"
#include "thrift/lib/cpp2/transport/rocket/framing/FrameType.h"
#include "thrift/lib/cpp2/transport/rocket/framing/Frames.h"
#include "thrift/lib/cpp2/transport/rocket/framing/Payload.h"

namespace apache::thrift::rocket {

class RequestQueue;

enum class RequestState : uint8_t {
  AwaitingServerVersion = 0,
  Created = 1,
  Queued = 2,
  Writing = 3,
  Written = 4,
  Done = 5,
};

class RequestContext {
 public:
  // Told at most once, when the context's bytes are known to be written.
  class WriteSuccessCallback {
   public:
    virtual ~WriteSuccessCallback() = default;
    virtual void onWriteSuccess() noexcept = 0;
  };

  // Serializes the frame that waits for the server's protocol version.
  struct Serialized {
    std::unique_ptr<corval::IOBuf> frame;
    FrameType frameType;
  };
  using DeferredInit = corval::Function<Serialized(int16_t serverVersion)>;

  // Serializes `frame` at once; a non-null `setupFrame` is written in front
  // of it, in the same chain.
  template <class Frame>
  RequestContext(Frame&& frame, RequestQueue& queue, std::unique_ptr<SetupFrame> setupFrame,
                 WriteSuccessCallback* writeSuccessCallback = nullptr)
      : queue_(queue), streamId_(frame.streamId()), frameType_(Frame::frameType()),
        writeSuccessCallback_(writeSuccessCallback) {
    serializedFrame_ = std::move(frame).serialize();
    if (setupFrame) {
      auto chain = std::move(*setupFrame).serialize();
      chain->prependChain(std::move(serializedFrame_));
      serializedFrame_ = std::move(chain);
    }
  }

  // A frame written only once the server's version is known.
  RequestContext(RequestQueue& queue, StreamId streamId, DeferredInit deferredInit);

  RequestContext(const RequestContext&) = delete;
  RequestContext& operator=(const RequestContext&) = delete;
  ~RequestContext();

  StreamId streamId() const noexcept { return streamId_; }
  FrameType frameType() const noexcept { return frameType_; }
  RequestState state() const noexcept { return state_; }
  corval::fibers::Baton& baton() noexcept { return baton_; }

  // Time allowed for the response from when the request is taken for
  // writing; 0 means none. Armed on `timer` with `callback`.
  void setTimeoutInfo(corval::HHWheelTimer& timer, corval::HHWheelTimer::Callback& callback,
                      std::chrono::milliseconds timeout) noexcept {
    timer_ = &timer;
    timeoutCallback_ = &callback;
    responseTimeout_ = timeout;
  }

  corval::Try<Payload>& responsePayload() noexcept { return responsePayload_; }
  // Moves the outcome out: the response, the error, or TIMED_OUT when the
  // request never finished. Requires the waiter to have stopped waiting.
  corval::Try<Payload> getResponse();
  // The outcome of the write once the baton is posted: the stored error
  // (moved out), else success.
  corval::Try<void> waitForWriteToCompleteResult();
  // Waits on the baton (a fiber is suspended, a thread blocks), then
  // returns waitForWriteToCompleteResult().
  corval::Try<void> waitForWriteToComplete();
  // Waits on the baton for at most `timeout` (0: without limit), then
  // returns getResponse().
  corval::Try<Payload> waitForResponse(std::chrono::milliseconds timeout);

  // A PAYLOAD frame of the response: joined to the fragments before it;
  // without FOLLOWS it completes the request.
  void onPayloadFrame(PayloadFrame&& frame);
  // An ERROR frame answered this request.
  void onErrorFrame(ErrorFrame&& frame);

 private:
  friend class RequestQueue;
  struct Placeholder {};
  RequestContext(RequestQueue& queue, Placeholder);

  RequestQueue& queue_;
 public:
  boost::intrusive::list_member_hook<boost::intrusive::link_mode<boost::intrusive::auto_unlink>>
      queueHook_;

 private:
  std::unique_ptr<corval::IOBuf> serializedFrame_;
  StreamId streamId_{0};
  FrameType frameType_{FrameType::RESERVED};
  RequestState state_{RequestState::Created};
  bool lastInWriteBatch_{false};
  bool isBatchEndPlaceholder_{false};
  bool inResponseSet_{false};
  corval::fibers::Baton baton_;
  std::chrono::milliseconds responseTimeout_{1000};
  corval::HHWheelTimer* timer_{nullptr};
  corval::HHWheelTimer::Callback* timeoutCallback_{nullptr};
  corval::Try<Payload> responsePayload_;
  WriteSuccessCallback* writeSuccessCallback_{nullptr};
  DeferredInit deferredInit_;
};

class RequestQueue {
 public:
  using List = boost::intrusive::list<
      RequestContext, boost::intrusive::constant_time_size<false>,
      boost::intrusive::member_hook<RequestContext, decltype(RequestContext::queueHook_),
                                    &RequestContext::queueHook_>>;

  RequestQueue() = default;
  RequestQueue(const RequestQueue&) = delete;
  RequestQueue& operator=(const RequestQueue&) = delete;
  ~RequestQueue();

  // Queues a context; while a context waits for the server version every
  // context is parked instead, in arrival order.
  void enqueue(RequestContext& ctx);
  // The frames of every queued context as one chain (null when none);
  // arms the response time-outs.
  std::unique_ptr<corval::IOBuf> takeWriteBatch();
  // One batch was written (ok) or failed (`bytesWritten`, `error`).
  void markBatchWritten();
  void markBatchFailed(std::size_t bytesWritten, const std::string& socketError);
  // Finishes a context with the outcome in its response payload.
  void complete(RequestContext& ctx);
  void abortWritten(RequestContext& ctx, corval::exception_wrapper ew);
  // The waiter gave up on a context still being written.
  void abortWriting(RequestContext& ctx);
  void failQueued(const corval::exception_wrapper& ew);
  void failWritten(const corval::exception_wrapper& ew);
  // A request-response context that is queued, writing or written.
  RequestContext* findRequestResponse(StreamId id) const noexcept;
  bool hasRequestResponse(StreamId id) const noexcept { return findRequestResponse(id); }

  // Starts parking every context (first waiter for the server version).
  // Returns false when already parking.
  bool startParking();
  bool isParking() const noexcept { return parked_ != nullptr; }
  // Serializes and queues the parked contexts; whether any was moved.
  bool releaseParked(int16_t serverVersion);

  bool queuedEmpty() const noexcept { return queued_.empty(); }

 private:
  friend class RequestContext;
  void unlinkFromBatch(RequestContext& ctx);
  void failList(List& list, const corval::exception_wrapper& ew);
  void eraseFromResponseSet(RequestContext& ctx) noexcept;

  std::unordered_map<StreamId, RequestContext*> responseSet_;
  std::unique_ptr<List> parked_;
  List queued_;
  List writing_;
  List written_;
};

}  // namespace apache::thrift::rocket
