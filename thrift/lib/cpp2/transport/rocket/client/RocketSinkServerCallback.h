#pragma once
// The transport's side of one open sink: sends the client side's elements,
// completion and errors as frames on its RocketClient, and delivers the
// server's first response, credits and final response to the sink's client
// callback.
//
// Ownership: owned by the client's stream table; released (destroyed) when
// the sink ends. sinkError and failBeforeFirstResponse release it, and any
// delivery may, so no member is touched after such a call.
//
// Threads: every operation on the thread of the client's event base.
#include <cstdint>
#include <memory>
#include <optional>

#include "corval/ExceptionWrapper.h"
#include "generated/rpcmetadata/RequestRecords.h"
#include "thrift/lib/cpp2/transport/rocket/client/StreamCallbacks.h"
#include "thrift/lib/cpp2/transport/rocket/framing/FrameType.h"

namespace apache::thrift::rocket {

class RocketClient;

class RocketSinkServerCallback : public SinkServerCallback {
 public:
  // How sinkNext sends an element.
  enum FrameMode : uint8_t {
    kPayloadFrames = 0,     // PAYLOAD with NEXT, metadata and (compressed) data
    kExtAlignedPage = 1,    // EXT ALIGNED_PAGE with the data only
    kExtCustomAlloc = 2,    // EXT CUSTOM_ALLOC with the data only
  };

  // `frameMode` outside FrameMode: elements are dropped. `compression`, when
  // present, is applied to elements sent as PAYLOAD and to encoded errors.
  RocketSinkServerCallback(StreamId streamId, RocketClient& client,
                           SinkClientCallback& clientCallback, uint8_t frameMode,
                           std::unique_ptr<CompressionSettings> compression)
      : client_(client), clientCallback_(&clientCallback), streamId_(streamId),
        frameMode_(frameMode), compression_(std::move(compression)) {}

  // ---- SinkServerCallback ----
  // Always true: a frame that cannot be scheduled closes the client.
  bool sinkNext(StreamPayload&& payload) override;
  // RocketException: sent as is; EncodedStreamError: its element, in the
  // form the server's version reads; anything else: APPLICATION_ERROR with
  // the error's text. Releases the sink first.
  void sinkError(corval::exception_wrapper ew) override;
  // PAYLOAD with COMPLETE; the sink stays registered for its final reply.
  bool sinkComplete() override;
  void setClientCallback(SinkClientCallback& clientCallback) override {
    clientCallback_ = &clientCallback;
  }

  // ---- Deliveries ----
  // False: the client side cancelled; this object may be gone.
  bool takeFirstResponse(FirstResponseData&& firstResponse, corval::EventBase* eventBase);
  // Reports the failure, then ends the sink with ERROR CANCELED (destroys
  // this object).
  void failBeforeFirstResponse(corval::exception_wrapper ew);
  StreamFrameResult takeFinalResponse(StreamPayload&& payload);
  // A RocketException becomes an encoded error by the server's version.
  StreamFrameResult takeFinalResponseError(corval::exception_wrapper ew);
  // Ignored once the client completed the sink.
  StreamFrameResult takeCredits(uint64_t credits);

  StreamId streamId() const noexcept { return streamId_; }
  bool completed() const noexcept { return completed_; }

 private:
  RocketClient& client_;
  SinkClientCallback* clientCallback_;
  StreamId streamId_;
  uint8_t frameMode_;
  bool completed_{false};
  std::unique_ptr<CompressionSettings> compression_;
};

}  // namespace apache::thrift::rocket
