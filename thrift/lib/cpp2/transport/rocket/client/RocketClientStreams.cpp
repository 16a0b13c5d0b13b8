// RocketClient: opening streams and sinks, their first-response waits, the
// handling of the frames the server sends on them, and their release.
#include <fmt/format.h>
#include <glog/logging.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "thrift/lib/cpp2/async/RocketResponseDecoding.h"
#include "thrift/lib/cpp2/transport/rocket/StreamPayloadPacking.h"
#include "thrift/lib/cpp2/transport/rocket/client/EncodedErrors.h"
#include "thrift/lib/cpp2/transport/rocket/client/RocketClient.h"
#include "thrift/lib/cpp2/transport/rocket/framing/FrameReaders.h"

namespace apache::thrift::rocket {

using apache::thrift::transport::TTransportException;

namespace {

// Matches the exact sink class, so both stream classes, with or without a chunk time-out, take the
// non-sink branch of each `if constexpr` below. A class derived from the sink callback would take
// that branch too.
template <class Callback>
constexpr bool kIsSink = std::is_same_v<Callback, RocketSinkServerCallback>;

corval::exception_wrapper transportError(TTransportException::TTransportExceptionType type,
                                         const std::string& text) {
  return corval::make_exception_wrapper<TTransportException>(type, text);
}

// Used both for the ending handed to a client callback and for the error that closes the
// connection, so the two carry the same exception type.
corval::exception_wrapper contractViolation(const std::string& text) {
  return transportError(TTransportException::STREAMING_CONTRACT_VIOLATION, text);
}

// Payloads asked for in the opening frame: the first response comes as a
// PAYLOAD too, so one more than the elements, within what the field carries.
int32_t openingRequestCount(int32_t initialRequestN) {
  // Adding one to 2147483647 would overflow a signed int, so that value passes through unchanged.
  // Otherwise 0 becomes 1, room for the first response alone, and 5 becomes 6.
  return initialRequestN == std::numeric_limits<int32_t>::max() ? initialRequestN
                                                                 : initialRequestN + 1;
}

// The ending of a stream or sink whose connection breaks under it.
template <class Callback>
void deliverEnding(Callback& callback, corval::exception_wrapper ew) {
  // The status returned by the callback is dropped here, so the caller has to return its own
  // result for the frame.
  if constexpr (kIsSink<Callback>) {
    callback.takeFinalResponseError(std::move(ew));
  } else {
    callback.takeError(std::move(ew));
  }
}

}  // namespace

// Owns the opening request of a stream or sink until its write finished; a
// stream whose opening was never written is released with it.
class StreamOpenContext : public corval::fibers::Baton::Waiter {
 public:
  // Takes over the request context but does not register the stream: sendRequestStreamChannel must
  // have put `streamId` into streams_ beforehand.
  StreamOpenContext(RocketClient& client, StreamId streamId, std::unique_ptr<RequestContext> ctx)
      : client_(client), streamId_(streamId), ctx_(std::move(ctx)) {}
  // A copy would release the same stream a second time and break the self-deletion in post, so
  // copying is ruled out.
  StreamOpenContext(const StreamOpenContext&) = delete;
  StreamOpenContext& operator=(const StreamOpenContext&) = delete;
  // Reached with complete_ still false when scheduling the write failed, or when post reported a
  // failed write to the callback. releaseStream accepts an id that the delivery has already
  // removed, so a callback that cancels from inside its error handler does no harm here.
  ~StreamOpenContext() override {
    if (!complete_) {
      client_.releaseStream(streamId_);
    }
  }

  RequestContext& ctx() noexcept { return *ctx_; }

  // Runs when the write of the opening frame has ended, successfully or not. It settles whether
  // the stream survives, then destroys the context, so nobody may use the context after handing it
  // to the baton.
  void post() override {
    auto outcome = ctx_->waitForWriteToCompleteResult();
    auto stream = client_.streams_.find(streamId_);
    // The failure is reported only while the stream is registered and still waits for its first
    // response. If failStreams has already emptied both tables, the callback has had its ending,
    // and a second one from here would be a duplicate.
    if (outcome.hasException() && client_.pendingFirstResponses_.count(streamId_) != 0 &&
        stream != client_.streams_.end()) {
      RocketClient::failBeforeFirstResponse(stream->second, std::move(outcome.exception()));
    } else {
      complete_ = true;
    }
    delete this;
  }

 private:
  RocketClient& client_;
  StreamId streamId_;
  std::unique_ptr<RequestContext> ctx_;
  // True once the stream's life no longer depends on this context; the destructor then leaves the
  // stream registered.
  bool complete_{false};
};

// ---- Opening ----

void RocketClient::sendRequestStream(Payload&& request,
                                     std::chrono::milliseconds firstResponseTimeout,
                                     std::chrono::milliseconds chunkTimeout,
                                     int32_t initialRequestN,
                                     StreamClientCallback* clientCallback) {
  // Checked before anything is registered: a rejected opening leaves no
  // stream behind and delivers nothing.
  if (initialRequestN < 0) {
    throw std::logic_error("RequestStreamFrame's initialRequestN MUST be > 0");
  }
  // Taken after the argument check, so a rejected call does not use up a stream id.
  const StreamId id = makeStreamId();
  // Exactly the elements the opening frame grants beyond the first response.
  const auto credits = static_cast<uint64_t>(openingRequestCount(initialRequestN) - 1);
  // The credits match what the frame grants: with initialRequestN 5 the frame asks for 6 payloads
  // and credits is 5; with 0 it asks for 1 and credits is 0. At 2147483647 the frame carries that
  // same number, of which one payload is the first response, leaving 2147483646 credits.
  if (chunkTimeout.count() != 0) {
    sendRequestStreamChannel(id, std::move(request), firstResponseTimeout, initialRequestN,
                             std::make_unique<RocketStreamServerCallbackWithChunkTimeout>(
                                 id, *this, *clientCallback, chunkTimeout, credits));
  } else {
    sendRequestStreamChannel(
        id, std::move(request), firstResponseTimeout, initialRequestN,
        std::make_unique<RocketStreamServerCallback>(id, *this, *clientCallback, credits));
  }
}

void RocketClient::sendRequestSink(Payload&& request,
                                   std::chrono::milliseconds firstResponseTimeout,
                                   SinkClientCallback* clientCallback, uint8_t frameMode,
                                   const std::optional<CompressionSettings>& compression) {
  const StreamId id = makeStreamId();
  // The settings are copied because the sink callback outlives this call, while `compression` is
  // only a reference to the caller's object. Null means that none were given.
  auto settings = compression ? std::make_unique<CompressionSettings>(*compression) : nullptr;
  // The 1 stands for the final response; openingRequestCount turns it into the 2 payloads that the
  // frame asks for.
  sendRequestStreamChannel(id, std::move(request), firstResponseTimeout, 1,
                           std::make_unique<RocketSinkServerCallback>(
                               id, *this, *clientCallback, frameMode, std::move(settings)));
}

// Order matters throughout: the callback is registered first, then the frame is built and
// scheduled, then the first-response wait is recorded, and the write's waiter is attached last.
// Each failure on the way has to undo the registration, either through releaseStream directly or
// through the destructor of StreamOpenContext.
template <class Callback>
void RocketClient::sendRequestStreamChannel(StreamId streamId, Payload&& request,
                                            std::chrono::milliseconds firstResponseTimeout,
                                            int32_t initialRequestN,
                                            std::unique_ptr<Callback> callback) {
  // Keeps the client alive to the end of the call even if a callback told of a failure drops the
  // client's owner.
  DestructorGuard guard(this);
  // Saved because the owning pointer moves into streams_ on the next statement, while the
  // scheduling failure below still has to reach the callback.
  Callback* serverCallback = callback.get();
  const bool inserted =
      streams_.emplace(streamId, ServerCallbackUniquePtr(std::move(callback))).second;
  CHECK(inserted) << "stream id " << streamId << " handed out twice";

  const int32_t requested = openingRequestCount(initialRequestN);
  std::unique_ptr<RequestContext> ctx;
  try {
    // takeSetupFrame moves the pending SETUP frame out, so the first request built carries it and
    // later ones get null.
    if constexpr (kIsSink<Callback>) {
      ctx = std::make_unique<RequestContext>(
          RequestChannelFrame(streamId, std::move(request), requested), requestQueue_,
          takeSetupFrame());
    } else {
      ctx = std::make_unique<RequestContext>(
          RequestStreamFrame(streamId, std::move(request), requested), requestQueue_,
          takeSetupFrame());
    }
  } catch (...) {
    // The caller learns of this failure from the exception, so the stream is dropped without a
    // delivery to the client callback.
    releaseStream(streamId);
    throw;
  }
  // Allocated without an owner on purpose: it is deleted by the failure branch below or by its own
  // post.
  auto* opening = new StreamOpenContext(*this, streamId, std::move(ctx));
  auto scheduled = scheduleWrite(opening->ctx());
  if (scheduled.hasException()) {
    // No first-response entry exists yet at this point, so the callback is told directly. Deleting
    // the context afterwards releases the stream, because complete_ is still false.
    serverCallback->failBeforeFirstResponse(std::move(scheduled.exception()));
    delete opening;
    return;
  }
  // Must come before setWaiter: post looks for this entry to decide whether a failed write still
  // has to be reported. Without it the failure would count as a completed opening and the callback
  // would not hear of it.
  armFirstResponseTimeout(streamId, firstResponseTimeout);
  opening->ctx().baton().setWaiter(*opening);
}

// ---- First-response waits ----

void RocketClient::armFirstResponseTimeout(StreamId streamId, std::chrono::milliseconds timeout) {
  if (timeout.count() == 0) {
    // The null entry still marks the stream as waiting for its first response. The code tests for
    // the presence of the key, not for a timer, so an opening without a time-out needs it as well.
    pendingFirstResponses_.emplace(streamId, nullptr);
    return;
  }
  auto expiry = std::make_unique<FirstResponseTimeout>(*this, streamId);
  // The timer holds a raw pointer, so the map entry made next has to own the object for as long as
  // the wait lasts.
  timer().scheduleTimeout(expiry.get(), timeout);
  pendingFirstResponses_.emplace(streamId, std::move(expiry));
}

void RocketClient::FirstResponseTimeout::timeoutExpired() noexcept {
  // The entry stays (empty) until the stream is released; this object is
  // destroyed when the handler returns, not before.
  auto self = std::move(client_.pendingFirstResponses_.at(streamId_));
  auto stream = client_.streams_.find(streamId_);
  // Holds because releaseStream and failStreams take a stream out of both tables together, which
  // leaves no armed wait behind for a stream that is gone.
  CHECK(stream != client_.streams_.end());
  failBeforeFirstResponse(stream->second, corval::make_exception_wrapper<TTransportException>(
                                              TTransportException::TIMED_OUT, ""));
}

// A null sink() means that the entry holds a stream callback; a registered entry is expected to
// hold one of the two.
void RocketClient::failBeforeFirstResponse(const ServerCallbackUniquePtr& callback,
                                           corval::exception_wrapper ew) {
  if (auto* sink = callback.sink()) {
    sink->failBeforeFirstResponse(std::move(ew));
  } else {
    callback.stream()->failBeforeFirstResponse(std::move(ew));
  }
}

// ---- Release ----

void RocketClient::releaseStream(StreamId streamId) {
  DestructorGuard guard(this);
  // Moved out first: destroying the callback must not find it half-erased.
  ServerCallbackUniquePtr released;
  // A missing entry is accepted, since a delivery may already have cancelled the stream before the
  // caller gets here to release it.
  if (auto it = streams_.find(streamId); it != streams_.end()) {
    released = std::move(it->second);
    streams_.erase(it);
  }
  // Drops a partly reassembled payload, so leftover fragments cannot outlive the stream they
  // belong to.
  bufferedFragments_.erase(streamId);
  pendingFirstResponses_.erase(streamId);
  // The callback is destroyed only after all three tables have forgotten the id, so code run by
  // its destructor sees the stream as gone. The guard above keeps the client alive through this
  // and the step after it.
  released.reset();
  onRequestFinished();
}

void RocketClient::failStreams() noexcept {
  // Taken out first: the deliveries may cancel streams, which then find
  // nothing left to release or to send.
  auto streams = std::move(streams_);
  auto pending = std::move(pendingFirstResponses_);
  // A moved-from map is valid but its contents are unspecified; clearing makes both tables
  // certainly empty before the callbacks run.
  streams_.clear();
  pendingFirstResponses_.clear();
  for (auto& [id, callback] : streams) {
    // Chooses the ending by how far the stream had come: still waiting for its first response, an
    // open sink, or an open stream. closeError_ is not moved from, because each remaining stream
    // needs it too.
    if (pending.count(id) != 0) {
      failBeforeFirstResponse(callback, closeError_);
    } else if (auto* sink = callback.sink()) {
      sink->takeFinalResponseError(closeError_);
    } else {
      callback.stream()->takeError(closeError_);
    }
  }
}

// ---- Incoming frames ----

void RocketClient::handleStreamChannelFrame(StreamId streamId, FrameType type, Flags flags,
                                            corval::io::Cursor& cursor,
                                            std::unique_ptr<corval::IOBuf> frame) {
  auto it = streams_.find(streamId);
  if (it == streams_.end()) {
    // A frame for a stream that already ended or was cancelled.
    onRequestFinished();
    return;
  }
  switch (type) {
    case FrameType::REQUEST_N:
    case FrameType::CANCEL:
    case FrameType::PAYLOAD:
    case FrameType::ERROR:
    case FrameType::EXT:
      break;
    default:
      // Nothing has been delivered to this stream yet, so it is left registered, unlike in the
      // contract violation case below.
      close(transportError(TTransportException::NETWORK_ERROR,
                           fmt::format("Client attempting to handle unhandleable frame type: {}",
                                       static_cast<int>(type))));
      return;
  }
  // `it` is not used past this point: the handlers' deliveries may change
  // the table.
  const StreamFrameResult result =
      it->second.sink() != nullptr
          ? handleStreamFrame(*it->second.sink(), streamId, type, flags, cursor, std::move(frame))
          : handleStreamFrame(*it->second.stream(), streamId, type, flags, cursor,
                              std::move(frame));
  // The handlers only report a status; the table is changed here, after they have returned, so the
  // callback is not destroyed by this function while one of its methods is running.
  switch (result.status) {
    case StreamFrameStatus::OPEN:
      return;
    case StreamFrameStatus::FINISHED:
      releaseStream(streamId);
      return;
    case StreamFrameStatus::CONTRACT_VIOLATION:
      // Released before closing: the violations raised by the handlers below have already given
      // the callback its ending, and a stream still registered would receive the connection error
      // on top of it.
      releaseStream(streamId);
      close(contractViolation(
          fmt::format("Streaming contract violation: {}. Closing the connection.",
                      result.errorText.value_or("Unknown error"))));
      return;
  }
}

template <class Callback>
StreamFrameResult RocketClient::handleStreamFrame(Callback& callback, StreamId streamId,
                                                  FrameType type, Flags flags,
                                                  corval::io::Cursor& cursor,
                                                  std::unique_ptr<corval::IOBuf> frame) {
  // Read once, before the wait can be erased, so the branches below judge the frame by the state
  // it arrived in. An entry with a null timer counts as waiting.
  const bool awaitingFirst = pendingFirstResponses_.count(streamId) != 0;
  switch (type) {
    case FrameType::PAYLOAD: {
      PayloadFrame payloadFrame(streamId, flags, cursor, std::move(frame));
      // The flags of the last fragment count for the whole payload.
      const Flags lastFlags = payloadFrame.flags();
      auto full = takeFullPayload(std::move(payloadFrame));
      // Empty either because more fragments follow or because the reassembly cap was passed and
      // the client is closing; in both cases there is nothing to deliver.
      if (!full) {
        return StreamFrameResult::open();
      }
      if (awaitingFirst) {
        // Erased only once the payload is whole, so with a response in three fragments the
        // time-out keeps running until the third. From here on, a connection error reaches the
        // callback as the ending of an open stream, not as a failed first response.
        pendingFirstResponses_.erase(streamId);
        if (!lastFlags.next()) {
          static const std::string kText = "Received payload frame but missing initial response";
          callback.failBeforeFirstResponse(contractViolation(kText));
          return StreamFrameResult::contractViolation(kText);
        }
        return handleFirstResponse(callback, streamId, std::move(*full), lastFlags.complete());
      }
      if constexpr (kIsSink<Callback>) {
        return handleSinkFinalResponse(callback, std::move(*full), lastFlags);
      } else {
        return handleStreamElement(callback, std::move(*full), lastFlags);
      }
    }
    case FrameType::ERROR: {
      ErrorFrame errorFrame(streamId, flags, cursor, std::move(frame));
      auto error = corval::make_exception_wrapper<RocketException>(
          errorFrame.errorCode(), errorFrame.payload().moveData());
      if (awaitingFirst) {
        pendingFirstResponses_.erase(streamId);
        callback.failBeforeFirstResponse(std::move(error));
        // An ERROR frame ends this stream alone: FINISHED releases it and leaves the connection
        // open.
        return StreamFrameResult::finished();
      }
      if constexpr (kIsSink<Callback>) {
        return callback.takeFinalResponseError(std::move(error));
      } else {
        return callback.takeError(std::move(error));
      }
    }
    case FrameType::REQUEST_N: {
      RequestNFrame requestN(streamId, flags, cursor);
      if (awaitingFirst) {
        static const std::string kText = "Received RequestN frame but missing initial response";
        callback.failBeforeFirstResponse(contractViolation(kText));
        return StreamFrameResult::contractViolation(kText);
      }
      if constexpr (kIsSink<Callback>) {
        // The field carries 1..2^31-1; anything else would grant nothing or,
        // read unsigned, billions of credits.
        if (requestN.requestN() <= 0) {
          static const std::string kText = "Received RequestN frame with invalid count";
          callback.takeFinalResponseError(contractViolation(kText));
          return StreamFrameResult::contractViolation(kText);
        }
        return callback.takeCredits(static_cast<uint64_t>(requestN.requestN()));
      } else {
        // Elements of a stream flow from server to client only, so the server has nothing to ask
        // for; the count in the frame is not even looked at.
        static const std::string kText = "Received RequestN frame for stream";
        callback.takeError(contractViolation(kText));
        return StreamFrameResult::contractViolation(kText);
      }
    }
    case FrameType::CANCEL: {
      static const std::string kText = "Received Cancel frame";
      if (awaitingFirst) {
        static const std::string kBeforeFirst = "Received Cancel frame but missing initial response";
        callback.failBeforeFirstResponse(contractViolation(kBeforeFirst));
        return StreamFrameResult::contractViolation(kBeforeFirst);
      }
      if constexpr (kIsSink<Callback>) {
        // The two kinds see different errors, INTERRUPTED for a sink and a contract violation for
        // a stream, yet the status returned below closes the connection for both.
        callback.takeFinalResponseError(transportError(TTransportException::INTERRUPTED, kText));
      } else {
        callback.takeError(contractViolation(kText));
      }
      return StreamFrameResult::contractViolation(kText);
    }
    case FrameType::EXT: {
      ExtFrame ext(streamId, flags, cursor, std::move(frame));
      if (awaitingFirst) {
        static const std::string kText = "Received Ext frame but missing initial response";
        callback.failBeforeFirstResponse(contractViolation(kText));
        return StreamFrameResult::contractViolation(kText);
      }
      return handleStreamExt(callback, std::move(ext));
    }
    default:
      // Not reached through handleStreamChannelFrame, which lets through just the five types
      // handled above.
      return StreamFrameResult::open();
  }
}

template <class Callback>
StreamFrameResult RocketClient::handleFirstResponse(Callback& callback, StreamId streamId,
                                                    Payload&& payload, bool complete) {
  auto firstResponse = makeFirstResponseTry(std::move(payload));
  if (firstResponse.hasException()) {
    // A response that cannot be decoded, or that decodes to an error, fails this request only; the
    // connection stays open.
    callback.failBeforeFirstResponse(std::move(firstResponse.exception()));
    return StreamFrameResult::finished();
  }
  // False: the client side cancelled during the delivery. The stream is
  // looked up again rather than trusting the callback to still exist.
  if (!callback.takeFirstResponse(std::move(firstResponse.value()), eventBase_) || !complete ||
      !hasStream(streamId)) {
    // Also the result after a cancel during the delivery: the stream has then been dealt with
    // already, and `callback` may no longer be used.
    return StreamFrameResult::open();
  }
  // COMPLETE on the very first payload means that nothing follows. A sink then gets an empty final
  // response, and a stream ends without a single element.
  if constexpr (kIsSink<Callback>) {
    return callback.takeFinalResponse(StreamPayload());
  } else {
    return callback.takeCompletion();
  }
}

StreamFrameResult RocketClient::handleStreamElement(RocketStreamServerCallback& stream,
                                                    Payload&& payload, Flags flags) {
  // NEXT alone is an ordinary element, NEXT with COMPLETE the last one, COMPLETE alone an ending
  // without data; a frame with neither flag is a breach.
  if (flags.next()) {
    auto element = unpackStreamPayload(std::move(payload));
    if (element.hasException()) {
      return stream.takeError(std::move(element.exception()));
    }
    const auto& descriptor = element.value().metadata.payloadMetadata;
    // Checked before COMPLETE, so an element that carries an exception ends the stream even if the
    // server did not set that flag.
    if (descriptor && descriptor->getType() == PayloadDescriptor::exceptionMetadata) {
      return stream.takeError(
          corval::make_exception_wrapper<apache::thrift::detail::EncodedStreamError>(
              std::move(element.value())));
    }
    if (flags.complete()) {
      return stream.takeFinalElement(std::move(element.value()));
    }
    return stream.takeElement(std::move(element.value()));
  }
  if (flags.complete()) {
    return stream.takeCompletion();
  }
  static const std::string kText =
      "Received stream payload frame with both next and complete flags not set";
  stream.takeError(contractViolation(kText));
  return StreamFrameResult::contractViolation(kText);
}

StreamFrameResult RocketClient::handleSinkFinalResponse(RocketSinkServerCallback& sink,
                                                        Payload&& payload, Flags flags) {
  // Set on each path that does not return, so it is non-null when the code below the branches uses
  // it.
  const char* breach = nullptr;
  if (flags.next()) {
    auto element = unpackStreamPayload(std::move(payload));
    if (element.hasException()) {
      return sink.takeFinalResponseError(std::move(element.exception()));
    }
    const auto& descriptor = element.value().metadata.payloadMetadata;
    if (descriptor && descriptor->getType() == PayloadDescriptor::exceptionMetadata) {
      return sink.takeFinalResponseError(
          corval::make_exception_wrapper<apache::thrift::detail::EncodedStreamError>(
              std::move(element.value())));
    }
    // NEXT with COMPLETE is the one valid shape of a final response. COMPLETE alone, a normal
    // ending for a stream, is a breach here because the sink would be left without its response.
    if (flags.complete()) {
      return sink.takeFinalResponse(std::move(element.value()));
    }
    breach = "Received sink payload frame with next flag set but complete flag not set";
  } else if (flags.complete()) {
    breach = "Received sink payload frame with complete flag set but next flag not set";
  } else {
    breach = "Received sink payload frame with both next and complete flags not set";
  }
  sink.takeFinalResponseError(contractViolation(breach));
  return StreamFrameResult::contractViolation(breach);
}

template <class Callback>
StreamFrameResult RocketClient::handleStreamExt(Callback& callback, ExtFrame&& frame) {
  if (frame.extFrameType() == ExtFrameType::HEADERS_PUSH) {
    // Headers that cannot be unpacked end the stream or sink with that error, without a contract
    // violation being raised here.
    auto headers = unpackHeadersPayload(std::move(frame.payload()));
    if (headers.hasException()) {
      if constexpr (kIsSink<Callback>) {
        return callback.takeFinalResponseError(std::move(headers.exception()));
      } else {
        return callback.takeError(std::move(headers.exception()));
      }
    }
    // Sinks take no headers.
    if constexpr (!kIsSink<Callback>) {
      callback.takeHeaders(std::move(headers.value()));
    }
    return StreamFrameResult::open();
  }
  // The ignore flag lets the sender mark an extension that a receiver may skip, so an unknown type
  // carrying it leaves the stream untouched.
  if (frame.hasIgnore()) {
    return StreamFrameResult::open();
  }
  auto text = fmt::format("Received unhandleable ext frame type ({}) without ignore flag",
                          static_cast<uint32_t>(frame.extFrameType()));
  auto error = transportError(TTransportException::NOT_SUPPORTED, text);
  // Closing comes first so that NOT_SUPPORTED is the recorded error. The status returned below
  // makes handleStreamChannelFrame call close again with a contract violation, which no longer
  // replaces it. The error is copied here because deliverEnding still needs it.
  close(error);
  // Released next: its client callback must learn that it ended.
  deliverEnding(callback, std::move(error));
  return StreamFrameResult::contractViolation(std::move(text));
}

}  // namespace apache::thrift::rocket
