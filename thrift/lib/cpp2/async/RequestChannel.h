#pragma once
// The interface through which generated clients send requests. A channel
// takes one call at a time as (options, method name, serialized request
// body, request THeader, callback) and reports the outcome to the callback
// only (nothing is thrown out of a send). Request-response and one-way calls
// take an owning RequestClientCallback pointer; stream and sink calls take
// the transport-side stream or sink callback (not owned; it must live until
// its first-response notification).
//
// Channels are destroyed through DelayedDestruction (hold them in a pointer
// whose deleter is DelayedDestruction::Destructor).
//
// Threads: every operation on the channel's event-base thread, except
// createInteraction's id counter, which is process-wide and atomic.
#include <cstdint>
#include <memory>

#include "corval/io/IOBuf.h"
#include "corval/io/async/DelayedDestruction.h"
#include "corval/io/async/EventBase.h"
#include "generated/rpcmetadata/BorrowedOrOwnedString.h"
#include "thrift/lib/cpp/transport/THeader.h"
#include "thrift/lib/cpp2/async/Interaction.h"
#include "thrift/lib/cpp2/async/RequestClientCallback.h"
#include "thrift/lib/cpp2/async/RpcOptions.h"

namespace apache::thrift {

class StreamClientCallback;
class SinkClientCallback;

// The method name that travels with a request: a view of a name in static
// storage, or an owned string.
using MethodName = BorrowedOrOwnedString;

// Told once when the channel's connection has closed.
class CloseCallback {
 public:
  virtual ~CloseCallback() = default;
  virtual void channelClosed() = 0;
};

class RequestChannel : public virtual corval::DelayedDestruction {
 public:
  using Ptr = std::unique_ptr<RequestChannel, corval::DelayedDestruction::Destructor>;

  // Each first overload forwards its arguments unchanged to the second.
  virtual void sendRequestResponse(RpcOptions&& options, MethodName methodName,
                                   std::unique_ptr<corval::IOBuf> request,
                                   std::shared_ptr<transport::THeader> header,
                                   RequestClientCallback::Ptr callback);
  virtual void sendRequestResponse(const RpcOptions& options, MethodName methodName,
                                   std::unique_ptr<corval::IOBuf> request,
                                   std::shared_ptr<transport::THeader> header,
                                   RequestClientCallback::Ptr callback) = 0;

  virtual void sendRequestNoResponse(RpcOptions&& options, MethodName methodName,
                                     std::unique_ptr<corval::IOBuf> request,
                                     std::shared_ptr<transport::THeader> header,
                                     RequestClientCallback::Ptr callback);
  virtual void sendRequestNoResponse(const RpcOptions& options, MethodName methodName,
                                     std::unique_ptr<corval::IOBuf> request,
                                     std::shared_ptr<transport::THeader> header,
                                     RequestClientCallback::Ptr callback) = 0;

  virtual void sendRequestStream(RpcOptions&& options, MethodName methodName,
                                 std::unique_ptr<corval::IOBuf> request,
                                 std::shared_ptr<transport::THeader> header,
                                 StreamClientCallback* clientCallback);
  virtual void sendRequestStream(const RpcOptions& options, MethodName methodName,
                                 std::unique_ptr<corval::IOBuf> request,
                                 std::shared_ptr<transport::THeader> header,
                                 StreamClientCallback* clientCallback) = 0;

  virtual void sendRequestSink(RpcOptions&& options, MethodName methodName,
                               std::unique_ptr<corval::IOBuf> request,
                               std::shared_ptr<transport::THeader> header,
                               SinkClientCallback* clientCallback);
  virtual void sendRequestSink(const RpcOptions& options, MethodName methodName,
                               std::unique_ptr<corval::IOBuf> request,
                               std::shared_ptr<transport::THeader> header,
                               SinkClientCallback* clientCallback) = 0;

  // `callback` (may be null) must outlive the channel or be replaced.
  virtual void setCloseCallback(CloseCallback* callback) = 0;
  virtual corval::EventBase* getEventBase() const = 0;
  // 0 Binary, 2 Compact: the protocol of request and reply bodies.
  virtual std::uint16_t getProtocolId() = 0;

  // Defaults: std::runtime_error "This channel doesn't support
  // interactions".
  virtual void terminateInteraction(InteractionId id);
  // Takes the next id of the process-wide counter (the first is 1) and
  // registers it under `name`.
  virtual InteractionId createInteraction(MethodName name);
  virtual InteractionId registerInteraction(MethodName name, std::int64_t id);

  // The CRC-32C sampling rate of this channel's requests (0: never, 1:
  // always, n: one request in n on average); fixed at construction.
  std::uint64_t getChecksumSamplingRate() const noexcept { return checksumSamplingRate_; }

 protected:
  ~RequestChannel() override = default;
  static InteractionId createInteractionId(std::int64_t id) noexcept { return InteractionId(id); }
  void setChecksumSamplingRate(std::uint64_t rate) noexcept { checksumSamplingRate_ = rate; }

 private:
  std::uint64_t checksumSamplingRate_ = 0;
};

}  // namespace apache::thrift
