/*
 * Keeps credits_ as the count of elements the server may still send: requestN raises it,
 * takeElement lowers it, and an element arriving at zero ends the stream as a contract violation.
 * Deliveries update this state before calling the client callback, since that call may destroy the
 * object or re-enter requestN. The chunk time-out class hooks into the same points, so its timer
 * runs while credits are outstanding once the first response is in.
 */
#include "thrift/lib/cpp2/transport/rocket/client/RocketStreamServerCallback.h"

#include <algorithm>
#include <utility>

#include "thrift/lib/cpp/transport/TTransportException.h"
#include "thrift/lib/cpp2/async/RocketResponseDecoding.h"
#include "thrift/lib/cpp2/transport/rocket/client/EncodedErrors.h"
#include "thrift/lib/cpp2/transport/rocket/client/RocketClient.h"

namespace apache::thrift::rocket {

bool RocketStreamServerCallback::requestN(uint64_t n) {
  // A request for 0x80000000 is cut to 0x7fffffff, which keeps the int32_t cast below positive. A
  // request for 0 succeeds without sending a frame.
  const uint64_t granted = std::min(n, kMaxRequestN);
  if (granted == 0) {
    return true;
  }
  // Runs before the addition because the hook needs the old count to tell a first grant from a
  // top-up.
  onCreditsGranted(credits_);
  credits_ += granted;
  return client_.sendRequestN(streamId_, static_cast<int32_t>(granted));
}

void RocketStreamServerCallback::cancel() { client_.cancelStream(streamId_); }

bool RocketStreamServerCallback::sendHeaders(HeadersPayload&& payload) {
  return client_.sendHeadersPush(streamId_, std::move(payload));
}

bool RocketStreamServerCallback::takeFirstResponse(FirstResponseData&& firstResponse,
                                                   corval::EventBase* eventBase) {
  onFirstResponse();
  return clientCallback_->firstResponseArrived(std::move(firstResponse), eventBase, this);
}

void RocketStreamServerCallback::failBeforeFirstResponse(corval::exception_wrapper ew) {
  RocketClient& client = client_;
  const StreamId id = streamId_;
  clientCallback_->firstResponseFailed(std::move(ew));
  client.cancelStream(id);
}

StreamFrameResult RocketStreamServerCallback::takeElement(StreamPayload&& payload) {
  if (credits_ == 0) {
    return beyondCredits();
  }
  --credits_;
  // Precedes the delivery so a nested requestN works: with 1 credit the count drops to 0 and the
  // timer is released, then requestN(5) inside the callback sees 0 and arms a new one.
  onElementReceived();
  clientCallback_->elementArrived(std::move(payload));
  return StreamFrameResult::open();
}

StreamFrameResult RocketStreamServerCallback::takeFinalElement(StreamPayload&& payload) {
  // The final element needs a credit like any other; the stream ends with
  // it, so nothing is counted down.
  if (credits_ == 0) {
    return beyondCredits();
  }
  RocketClient& client = client_;
  const StreamId id = streamId_;
  clientCallback_->elementArrived(std::move(payload));
  if (!client.hasStream(id)) {
    // The callback already released the stream, so OPEN asks the connection for nothing more;
    // completion must not be delivered through a destroyed object.
    return StreamFrameResult::open();
  }
  return takeCompletion();
}

StreamFrameResult RocketStreamServerCallback::beyondCredits() {
  static constexpr const char* kText = "Received stream payload frame beyond the granted credits";
  // Its FINISHED result is dropped in favour of CONTRACT_VIOLATION, which ends the connection as
  // well as the stream.
  takeError(corval::make_exception_wrapper<transport::TTransportException>(
      transport::TTransportException::STREAMING_CONTRACT_VIOLATION, kText));
  return StreamFrameResult::contractViolation(kText);
}

StreamFrameResult RocketStreamServerCallback::takeCompletion() {
  clientCallback_->streamCompleted();
  return StreamFrameResult::finished();
}

StreamFrameResult RocketStreamServerCallback::takeError(corval::exception_wrapper ew) {
  clientCallback_->streamFailed(toStreamClientError(ew, client_.getServerVersion()));
  return StreamFrameResult::finished();
}

bool RocketStreamServerCallback::takeHeaders(HeadersPayload&& payload) {
  return clientCallback_->headersArrived(std::move(payload));
}

// ---- Chunk time-out ----

void RocketStreamServerCallbackWithChunkTimeout::scheduleChunkTimeout() {
  if (!timer_) {
    timer_ = std::make_unique<TimeoutCallback>(*this);
  }
  // A zero time-out means no limit: nothing is scheduled.
  if (chunkTimeout_.count() == 0) {
    return;
  }
  client_.getEventBase()->timer().scheduleTimeout(timer_.get(), chunkTimeout_);
}

void RocketStreamServerCallbackWithChunkTimeout::chunkTimeoutExpired() noexcept {
  RocketClient& client = client_;
  const StreamId id = streamId_;
  takeError(corval::make_exception_wrapper<transport::TTransportException>(
      transport::TTransportException::TIMED_OUT, "stream chunk timeout"));
  // The delivery may have cancelled (and destroyed) the stream already.
  client.cancelStream(id);
}

void RocketStreamServerCallbackWithChunkTimeout::onCreditsGranted(uint64_t before) {
  // Topping up does not extend a running wait: going from 3 to 5 credits leaves the deadline
  // alone, while going from 0 to 2 starts one.
  if (before == 0) {
    scheduleChunkTimeout();
  }
}

void RocketStreamServerCallbackWithChunkTimeout::onElementReceived() {
  if (credits_ == 0) {
    releaseChunkTimer();
  } else {
    scheduleChunkTimeout();
  }
}

void RocketStreamServerCallbackWithChunkTimeout::onFirstResponse() {
  // Credits from the opening frame do not pass through requestN, so their wait starts here.
  if (credits_ != 0) {
    scheduleChunkTimeout();
  }
}

}  // namespace apache::thrift::rocket
