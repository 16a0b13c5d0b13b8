#pragma once
// The transport's side of one open stream: turns the client side's credits,
// cancellation and headers into frames on its RocketClient, and delivers
// what the server sent to the stream's client callback.
//
// Ownership: owned by the client's stream table; released (destroyed) when
// the stream ends or is cancelled. Any delivery may release it, so the
// delivery operations touch no member after calling the client callback.
//
// Threads: every operation on the thread of the client's event base.
#include <chrono>
#include <cstdint>
#include <memory>

#include "corval/ExceptionWrapper.h"
#include "corval/io/async/HHWheelTimer.h"
#include "thrift/lib/cpp2/transport/rocket/client/StreamCallbacks.h"
#include "thrift/lib/cpp2/transport/rocket/framing/FrameType.h"

namespace apache::thrift::rocket {

class RocketClient;

class RocketStreamServerCallback : public StreamServerCallback {
 public:
  // `credits` are the elements granted in the opening frame (beyond the
  // first response).
  RocketStreamServerCallback(StreamId streamId, RocketClient& client,
                             StreamClientCallback& clientCallback, uint64_t credits)
      : client_(client), clientCallback_(&clientCallback), streamId_(streamId), credits_(credits) {}

  // The most a single REQUEST_N grants: larger requests are clamped so the
  // credits sent and the credits counted agree.
  static constexpr uint64_t kMaxRequestN = 0x7fffffff;

  // ---- StreamServerCallback ----
  bool requestN(uint64_t n) override;
  void cancel() override;
  bool sendHeaders(HeadersPayload&& payload) override;
  void setClientCallback(StreamClientCallback& clientCallback) override {
    clientCallback_ = &clientCallback;
  }

  // ---- Deliveries ----
  // False: the client side cancelled; this object may be gone.
  bool takeFirstResponse(FirstResponseData&& firstResponse, corval::EventBase* eventBase);
  // Reports the failure, then cancels the stream (destroys this object).
  void failBeforeFirstResponse(corval::exception_wrapper ew);
  // An element within the granted credits; CONTRACT_VIOLATION (delivered as
  // streamFailed) when the server sends more than it was granted.
  StreamFrameResult takeElement(StreamPayload&& payload);
  // The element of a frame with NEXT and COMPLETE; FINISHED unless the
  // client side cancelled during the delivery. Needs a credit too.
  StreamFrameResult takeFinalElement(StreamPayload&& payload);
  StreamFrameResult takeCompletion();
  // A RocketException becomes an encoded error by the server's version.
  StreamFrameResult takeError(corval::exception_wrapper ew);
  bool takeHeaders(HeadersPayload&& payload);

  StreamId streamId() const noexcept { return streamId_; }
  uint64_t credits() const noexcept { return credits_; }

 protected:
  // Hooks of the chunk time-out: credits were granted / an element used one.
  virtual void onCreditsGranted(uint64_t /*before*/) {}
  virtual void onElementReceived() {}
  virtual void onFirstResponse() {}

  // Delivers the breach of an element the server had no credit for.
  StreamFrameResult beyondCredits();

  RocketClient& client_;
  StreamClientCallback* clientCallback_;
  StreamId streamId_;
  uint64_t credits_;
};

// A stream that fails with "stream chunk timeout" when no element arrives
// for `chunkTimeout` while credits are outstanding.
class RocketStreamServerCallbackWithChunkTimeout : public RocketStreamServerCallback {
 public:
  RocketStreamServerCallbackWithChunkTimeout(StreamId streamId, RocketClient& client,
                                             StreamClientCallback& clientCallback,
                                             std::chrono::milliseconds chunkTimeout,
                                             uint64_t credits)
      : RocketStreamServerCallback(streamId, client, clientCallback, credits),
        chunkTimeout_(chunkTimeout) {}

  void scheduleChunkTimeout();
  void chunkTimeoutExpired() noexcept;
  void releaseChunkTimer() noexcept { timer_.reset(); }
  bool isChunkTimerScheduled() const noexcept { return timer_ && timer_->isScheduled(); }

 private:
  class TimeoutCallback : public corval::HHWheelTimer::Callback {
   public:
    explicit TimeoutCallback(RocketStreamServerCallbackWithChunkTimeout& parent)
        : parent_(parent) {}
    void timeoutExpired() noexcept override { parent_.chunkTimeoutExpired(); }

   private:
    RocketStreamServerCallbackWithChunkTimeout& parent_;
  };

  void onCreditsGranted(uint64_t before) override;
  void onElementReceived() override;
  void onFirstResponse() override;

  std::chrono::milliseconds chunkTimeout_;
  std::unique_ptr<TimeoutCallback> timer_;
};

}  // namespace apache::thrift::rocket
