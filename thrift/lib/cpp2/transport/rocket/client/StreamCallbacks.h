#pragma once
// The two sides of an open stream or sink inside a Rocket connection:
// - the server callback (implemented by the transport) turns the client
//   side's requests (credits, cancel, headers, elements, completion, errors)
//   into frames;
// - the client callback (implemented by the channel's first-response
//   processor and then by the stream or sink bridge) receives what the
//   server sent.
//
// Threads: every operation on the thread of the connection's event base.
// Any call into a client callback may release the stream and destroy its
// server callback; callers return right after such a call.
#include <cstdint>
#include <optional>
#include <string>

#include "corval/ExceptionWrapper.h"
#include "corval/io/async/EventBase.h"
#include "thrift/lib/cpp2/async/StreamPayload.h"

namespace apache::thrift {

// The first response of a stream or sink (response data and metadata);
// decoded by the channel's response handling.
struct FirstResponseData;

class StreamClientCallback;
class SinkClientCallback;

class StreamServerCallback {
 public:
  virtual ~StreamServerCallback() = default;
  // Grants `n` further elements to the server; false when the frame could
  // not be scheduled (the connection is closing).
  virtual bool requestN(uint64_t n) = 0;
  // Ends the stream from the client side; destroys this object.
  virtual void cancel() = 0;
  virtual bool sendHeaders(HeadersPayload&& payload) = 0;
  virtual void setClientCallback(StreamClientCallback& clientCallback) = 0;
  virtual void spareHook1() {}
  virtual void spareHook2() {}
};

class SinkServerCallback {
 public:
  virtual ~SinkServerCallback() = default;
  virtual bool sinkNext(StreamPayload&& payload) = 0;
  // Ends the sink with an error sent to the server; destroys this object.
  virtual void sinkError(corval::exception_wrapper ew) = 0;
  // Tells the server no more elements follow; the sink waits for the final
  // response.
  virtual bool sinkComplete() = 0;
  virtual void setClientCallback(SinkClientCallback& clientCallback) = 0;
};

class StreamClientCallback {
 public:
  virtual ~StreamClientCallback() = default;
  // Returns false when the client side has already cancelled the stream
  // (the server callback may then be gone).
  virtual bool firstResponseArrived(FirstResponseData&& firstResponse,
                                    corval::EventBase* eventBase,
                                    StreamServerCallback* serverCallback) = 0;
  virtual void firstResponseFailed(corval::exception_wrapper ew) = 0;
  virtual bool elementArrived(StreamPayload&& payload) = 0;
  virtual void streamFailed(corval::exception_wrapper ew) = 0;
  virtual void streamCompleted() = 0;
  virtual bool headersArrived(HeadersPayload&& payload) = 0;
  virtual void setServerCallback(StreamServerCallback& serverCallback) = 0;
};

class SinkClientCallback {
 public:
  virtual ~SinkClientCallback() = default;
  virtual bool firstResponseArrived(FirstResponseData&& firstResponse,
                                    corval::EventBase* eventBase,
                                    SinkServerCallback* serverCallback) = 0;
  virtual void firstResponseFailed(corval::exception_wrapper ew) = 0;
  virtual void finalResponseArrived(StreamPayload&& payload) = 0;
  virtual void finalResponseFailed(corval::exception_wrapper ew) = 0;
  virtual void creditsGranted(uint64_t credits) = 0;
  virtual void setServerCallback(SinkServerCallback& serverCallback) = 0;
};

namespace rocket {

// What the connection does with a stream after one of its frames.
enum class StreamFrameStatus : int32_t {
  OPEN = 0,                // the stream goes on
  FINISHED = 1,            // the stream ended; release it
  CONTRACT_VIOLATION = 2,  // release it and close the connection with `errorText`
};

struct StreamFrameResult {
  static StreamFrameResult open() { return {StreamFrameStatus::OPEN, std::nullopt}; }
  static StreamFrameResult finished() { return {StreamFrameStatus::FINISHED, std::nullopt}; }
  static StreamFrameResult contractViolation(std::string text) {
    return {StreamFrameStatus::CONTRACT_VIOLATION, std::move(text)};
  }

  StreamFrameStatus status;
  // Present only with CONTRACT_VIOLATION.
  std::optional<std::string> errorText;
};

// The kind of a registered server callback; kept in the two low bits of the
// stream table's pointers.
enum class ServerCallbackKind : uint8_t {
  STREAM = 0,
  STREAM_WITH_CHUNK_TIMEOUT = 1,
  SINK = 2,
};

}  // namespace rocket
}  // namespace apache::thrift
