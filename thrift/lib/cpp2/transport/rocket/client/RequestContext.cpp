/*
 * Carries requests through intrusive lists: enqueue() fills queued_, takeWriteBatch() moves all of
 * it to writing_ and joins the frames, and a mark call moves one batch on to written_. A context
 * finishes when its answer, its write or an error sets the outcome and posts the baton; the waiter
 * then collects it, or withdraws the request if its time ran out. writing_ may hold several
 * batches, told apart only by their end marks, so write results must be reported in the order the
 * batches were taken.
 */
#include "thrift/lib/cpp2/transport/rocket/client/RequestContext.h"

#include <fmt/format.h>

#include "thrift/lib/cpp/transport/TTransportException.h"
#include "thrift/lib/cpp2/transport/rocket/RocketException.h"

namespace apache::thrift::rocket {

using apache::thrift::transport::TTransportException;

RequestContext::RequestContext(RequestQueue& queue, StreamId streamId, DeferredInit deferredInit)
    : queue_(queue), streamId_(streamId), state_(RequestState::AwaitingServerVersion),
      deferredInit_(std::move(deferredInit)) {}

RequestContext::RequestContext(RequestQueue& queue, Placeholder)
    : queue_(queue), frameType_(FrameType::REQUEST_RESPONSE), state_(RequestState::Writing),
      lastInWriteBatch_(true), isBatchEndPlaceholder_(true) {}

RequestContext::~RequestContext() {
  // The list hook unlinks itself on destruction, but the map holds a raw pointer that would
  // dangle. The queue must outlive a context that is in the map.
  if (inResponseSet_) {
    queue_.eraseFromResponseSet(*this);
  }
}

corval::Try<Payload> RequestContext::getResponse() {
  // The waiter gave up early. Both calls overwrite responsePayload_, so the fragments of an
  // incomplete response are never returned as a whole one.
  if (state_ != RequestState::Done) {
    if (state_ == RequestState::Writing) {
      queue_.abortWriting(*this);
    } else {
      // Despite its name this also serves contexts that are still queued or parked.
      queue_.abortWritten(*this, corval::make_exception_wrapper<TTransportException>(
                                     TTransportException::TIMED_OUT, ""));
    }
  }
  // A context that finished just by being written holds neither a value nor an error.
  if (!responsePayload_.hasValue() && !responsePayload_.hasException()) {
    return corval::Try<Payload>(corval::make_exception_wrapper<TTransportException>(
        TTransportException::TIMED_OUT, ""));
  }
  return std::move(responsePayload_);
}

corval::Try<void> RequestContext::waitForWriteToCompleteResult() {
  if (responsePayload_.hasException()) {
    return corval::Try<void>(std::move(responsePayload_.exception()));
  }
  return corval::Try<void>();
}

corval::Try<void> RequestContext::waitForWriteToComplete() {
  baton_.wait();
  return waitForWriteToCompleteResult();
}

corval::Try<Payload> RequestContext::waitForResponse(std::chrono::milliseconds timeout) {
  if (timeout.count() > 0) {
    // The result can be ignored: getResponse() tells from state_ whether the request finished.
    baton_.try_wait_for(timeout);
  } else {
    baton_.wait();
  }
  return getResponse();
}

void RequestContext::onPayloadFrame(PayloadFrame&& frame) {
  if (responsePayload_.hasValue()) {
    responsePayload_.value().append(std::move(frame.payload()));
  } else {
    responsePayload_ = corval::Try<Payload>(std::move(frame.payload()));
  }
  if (!frame.hasFollows()) {
    queue_.complete(*this);
  }
}

void RequestContext::onErrorFrame(ErrorFrame&& frame) {
  const ErrorCode code = frame.errorCode();
  // Replaces any fragments received so far.
  responsePayload_ = corval::Try<Payload>(
      corval::make_exception_wrapper<RocketException>(code, frame.payload().moveData()));
  queue_.complete(*this);
}

RequestQueue::~RequestQueue() {
  // Placeholders are the queue's own; every other context belongs to its maker.
  writing_.remove_and_dispose_if([](const RequestContext& c) { return c.isBatchEndPlaceholder_; },
                                 [](RequestContext* c) { delete c; });
}

void RequestQueue::eraseFromResponseSet(RequestContext& ctx) noexcept {
  if (ctx.inResponseSet_) {
    auto it = responseSet_.find(ctx.streamId_);
    if (it != responseSet_.end() && it->second == &ctx) {
      responseSet_.erase(it);
    }
    ctx.inResponseSet_ = false;
  }
}

void RequestQueue::enqueue(RequestContext& ctx) {
  // A parked context keeps its state and stays out of responseSet_ until releaseParked() passes it
  // here again.
  if (parked_) {
    parked_->push_back(ctx);
    return;
  }
  ctx.state_ = RequestState::Queued;
  queued_.push_back(ctx);
  if (ctx.frameType_ == FrameType::REQUEST_RESPONSE) {
    // On a duplicate stream id the first context keeps the entry; the second leaves inResponseSet_
    // false, so its removal cannot erase the other's entry.
    if (responseSet_.emplace(ctx.streamId_, &ctx).second) {
      ctx.inResponseSet_ = true;
    }
  }
}

std::unique_ptr<corval::IOBuf> RequestQueue::takeWriteBatch() {
  std::unique_ptr<corval::IOBuf> batch;
  while (!queued_.empty()) {
    RequestContext& ctx = queued_.front();
    queued_.pop_front();
    ctx.state_ = RequestState::Writing;
    // The default time-out of 1000 ms has no effect until setTimeoutInfo() supplies a timer and
    // callback.
    if (ctx.frameType_ == FrameType::REQUEST_RESPONSE &&
        ctx.responseTimeout_ != std::chrono::milliseconds(0) && ctx.timer_ &&
        ctx.timeoutCallback_) {
      ctx.timer_->scheduleTimeout(ctx.timeoutCallback_, ctx.responseTimeout_);
    }
    writing_.push_back(ctx);
    // The context was popped above, so with A, B and C queued only C finds the list empty and
    // becomes the end mark.
    ctx.lastInWriteBatch_ = queued_.empty();
    if (batch) {
      // The chain is circular: prepending to its head puts the frame at the tail, which keeps
      // queue order.
      batch->prependChain(std::move(ctx.serializedFrame_));
    } else {
      batch = std::move(ctx.serializedFrame_);
    }
  }
  return batch;
}

void RequestQueue::markBatchWritten() {
  while (!writing_.empty()) {
    RequestContext& ctx = writing_.front();
    writing_.pop_front();
    // The batch's real last context left early, and this placeholder marks where it ended.
    if (ctx.isBatchEndPlaceholder_) {
      delete &ctx;
      return;
    }
    // Read now, because complete() posts the baton and the owner may then destroy the context.
    const bool last = ctx.lastInWriteBatch_;
    ctx.state_ = RequestState::Written;
    written_.push_back(ctx);
    if (ctx.writeSuccessCallback_) {
      std::exchange(ctx.writeSuccessCallback_, nullptr)->onWriteSuccess();
    }
    // No answer will follow for these frames, so being written finishes them.
    if (ctx.frameType_ != FrameType::REQUEST_RESPONSE) {
      complete(ctx);
    }
    if (last) {
      return;
    }
  }
}

void RequestQueue::markBatchFailed(std::size_t bytesWritten, const std::string& socketError) {
  std::vector<RequestContext*> batch;
  while (!writing_.empty()) {
    RequestContext& ctx = writing_.front();
    writing_.pop_front();
    if (ctx.isBatchEndPlaceholder_) {
      delete &ctx;
      break;
    }
    const bool last = ctx.lastInWriteBatch_;
    ctx.state_ = RequestState::Written;
    written_.push_back(ctx);
    batch.push_back(&ctx);
    if (last) {
      break;
    }
  }
  // With 0 bytes written, the whole batch fails at once. After a partial write, say 10 bytes, the
  // contexts stay in written_ unfinished, for an answer, a time-out or failWritten() to settle.
  if (bytesWritten == 0) {
    for (RequestContext* ctx : batch) {
      abortWritten(*ctx,
                   corval::make_exception_wrapper<TTransportException>(
                       TTransportException::NOT_OPEN,
                       fmt::format("Failed to write to remote endpoint. Wrote 0 bytes. "
                                   "AsyncSocketException: {}",
                                   socketError)));
    }
  }
}

void RequestQueue::unlinkFromBatch(RequestContext& ctx) {
  auto it = writing_.iterator_to(ctx);
  // With batches [A, B] and [C] in writing_, removing B without a substitute would let the mark
  // call for the first batch run on into C. Removing A needs none, since B still ends the batch.
  if (ctx.lastInWriteBatch_) {
    writing_.insert(it, *new RequestContext(*this, RequestContext::Placeholder{}));
  }
  writing_.erase(it);
}

void RequestQueue::complete(RequestContext& ctx) {
  eraseFromResponseSet(ctx);
  if (ctx.state_ == RequestState::Written) {
    ctx.queueHook_.unlink();
  } else if (ctx.state_ == RequestState::Writing) {
    unlinkFromBatch(ctx);
    // An answer can arrive before the write is reported. The context then leaves writing_, where
    // markBatchWritten() would have told the callback, so it is told here.
    if (ctx.writeSuccessCallback_) {
      std::exchange(ctx.writeSuccessCallback_, nullptr)->onWriteSuccess();
    }
  } else {
    ctx.queueHook_.unlink();
  }
  ctx.state_ = RequestState::Done;
  ctx.baton_.post();
}

void RequestQueue::abortWritten(RequestContext& ctx, corval::exception_wrapper ew) {
  // Keeps a finished context's outcome and avoids posting its baton twice.
  if (ctx.state_ == RequestState::Done) {
    return;
  }
  ctx.responsePayload_ = corval::Try<Payload>(std::move(ew));
  complete(ctx);
}

// Posts no baton, as the waiter has already stopped waiting. The frame was handed over with the
// batch and is not recalled.
void RequestQueue::abortWriting(RequestContext& ctx) {
  ctx.responsePayload_ = corval::Try<Payload>(
      corval::make_exception_wrapper<TTransportException>(TTransportException::TIMED_OUT, ""));
  eraseFromResponseSet(ctx);
  unlinkFromBatch(ctx);
  ctx.state_ = RequestState::Done;
}

void RequestQueue::failList(List& list, const corval::exception_wrapper& ew) {
  while (!list.empty()) {
    RequestContext& ctx = list.front();
    // Unlinked before the post, after which the owner may destroy the context.
    list.pop_front();
    ctx.responsePayload_ = corval::Try<Payload>(ew);
    eraseFromResponseSet(ctx);
    ctx.state_ = RequestState::Done;
    ctx.baton_.post();
  }
}

void RequestQueue::failQueued(const corval::exception_wrapper& ew) {
  auto makeError = [&] {
    return corval::make_exception_wrapper<TTransportException>(
        TTransportException::NOT_OPEN,
        fmt::format("Dropping unsent request. Connection closed after: {}", ew.what().c_str()));
  };
  failList(queued_, makeError());
  if (parked_) {
    failList(*parked_, makeError());
  }
}

// Contexts in writing_ are not covered; a mark call has to move them to written_ first.
void RequestQueue::failWritten(const corval::exception_wrapper& ew) { failList(written_, ew); }

RequestContext* RequestQueue::findRequestResponse(StreamId id) const noexcept {
  auto it = responseSet_.find(id);
  return it == responseSet_.end() ? nullptr : it->second;
}

bool RequestQueue::startParking() {
  if (parked_) {
    return false;
  }
  parked_ = std::make_unique<List>();
  return true;
}

bool RequestQueue::releaseParked(int16_t serverVersion) {
  if (!parked_) {
    return false;
  }
  // parked_ must be null before the loop, or enqueue() would park each context again and the loop
  // would not end.
  auto parked = std::move(parked_);
  bool moved = false;
  while (!parked->empty()) {
    RequestContext& ctx = parked->front();
    parked->pop_front();
    // Contexts parked behind the first waiter may already be serialized and have no initializer.
    // For the others frameType_ must be set before enqueue(), which uses it to decide on
    // registration for a response.
    if (ctx.deferredInit_) {
      auto serialized = ctx.deferredInit_(serverVersion);
      ctx.deferredInit_ = nullptr;
      ctx.serializedFrame_ = std::move(serialized.frame);
      ctx.frameType_ = serialized.frameType;
      ctx.state_ = RequestState::Created;
    }
    enqueue(ctx);
    moved = true;
  }
  return moved;
}

}  // namespace apache::thrift::rocket
