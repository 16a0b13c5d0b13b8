/*
 * Elements go out through sinkNext, in the frame form chosen at construction, until sinkComplete
 * or sinkError ends the sending side. What the server sends comes in through the take functions,
 * which pass it to the client callback; for credits and the final response they return a
 * StreamFrameResult saying whether the sink stays open. completed_ links both directions: once
 * sinkComplete sets it, later credits are dropped. Functions that still need the client after a
 * possible release copy client_ and streamId_ into locals first.
 */
#include "thrift/lib/cpp2/transport/rocket/client/RocketSinkServerCallback.h"

#include <utility>

#include "thrift/lib/cpp2/async/RocketResponseDecoding.h"
#include "thrift/lib/cpp2/transport/rocket/PayloadUtils.h"
#include "thrift/lib/cpp2/transport/rocket/RocketException.h"
#include "thrift/lib/cpp2/transport/rocket/client/EncodedErrors.h"
#include "thrift/lib/cpp2/transport/rocket/client/RocketClient.h"

namespace apache::thrift::rocket {
namespace {

std::size_t dataLength(const StreamPayload& payload) {
  // Sums the whole buffer chain, not just its first buffer; a payload without a buffer counts as 0
  // bytes.
  return payload.payload ? payload.payload->computeChainDataLength() : 0;
}

}  // namespace

bool RocketSinkServerCallback::sinkNext(StreamPayload&& payload) {
  const Flags next = Flags::none().next(true);
  switch (frameMode_) {
    case kPayloadFrames:
      if (compression_) {
        // Has to come before the send, which moves the payload away together with the metadata and
        // length used here.
        applyCompressionSettings(*compression_, payload.metadata, dataLength(payload));
      }
      client_.sendPayload(streamId_, std::move(payload), next);
      break;
    case kExtAlignedPage:
      // Just the data buffer is handed over in the EXT modes, so the element's metadata is not
      // sent and compression_ plays no part.
      client_.sendExtAlignedPage(streamId_, std::move(payload.payload), next);
      break;
    case kExtCustomAlloc:
      client_.sendExtCustomAlloc(streamId_, std::move(payload.payload), next);
      break;
    default:
      break;
  }
  return true;
}

void RocketSinkServerCallback::sinkError(corval::exception_wrapper ew) {
  // Every sender below releases the sink, destroying this object.
  RocketClient& client = client_;
  const StreamId id = streamId_;
  if (const auto* rocketError = ew.get_exception<RocketException>()) {
    client.sendError(id, RocketException(*rocketError));
    return;
  }
  if (const auto* encoded = ew.get_exception<apache::thrift::detail::EncodedStreamError>()) {
    // Copied because the exception is reached through a const pointer; the copy can then take
    // compression settings and be moved into the send.
    StreamPayload element(encoded->encoded);
    if (compression_) {
      applyCompressionSettings(*compression_, element.metadata, dataLength(element));
    }
    client.sendSinkError(id, std::move(element));
    return;
  }
  const auto text = ew.what();
  client.sendError(id, RocketException(ErrorCode::APPLICATION_ERROR,
                                       corval::IOBuf::copyBuffer(text.data(), text.size())));
}

bool RocketSinkServerCallback::sinkComplete() {
  completed_ = true;
  // The sink stays registered until its final response.
  client_.sendCompletePayload(streamId_, false);
  return true;
}

bool RocketSinkServerCallback::takeFirstResponse(FirstResponseData&& firstResponse,
                                                 corval::EventBase* eventBase) {
  return clientCallback_->firstResponseArrived(std::move(firstResponse), eventBase, this);
}

void RocketSinkServerCallback::failBeforeFirstResponse(corval::exception_wrapper ew) {
  RocketClient& client = client_;
  const StreamId id = streamId_;
  clientCallback_->firstResponseFailed(std::move(ew));
  // A closing client has already forgotten its sinks: nothing to tell the
  // server then.
  if (client.hasStream(id)) {
    client.sendError(id, RocketException(ErrorCode::CANCELED));
  }
}

StreamFrameResult RocketSinkServerCallback::takeFinalResponse(StreamPayload&& payload) {
  clientCallback_->finalResponseArrived(std::move(payload));
  return StreamFrameResult::finished();
}

StreamFrameResult RocketSinkServerCallback::takeFinalResponseError(corval::exception_wrapper ew) {
  // The server version is read while the argument is built, before the callback gets a chance to
  // destroy this object.
  clientCallback_->finalResponseFailed(toStreamClientError(ew, client_.getServerVersion()));
  return StreamFrameResult::finished();
}

StreamFrameResult RocketSinkServerCallback::takeCredits(uint64_t credits) {
  if (!completed_) {
    clientCallback_->creditsGranted(credits);
  }
  return StreamFrameResult::open();
}

}  // namespace apache::thrift::rocket
