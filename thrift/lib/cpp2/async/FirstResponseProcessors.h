#pragma once
// One-shot callbacks that a stream or sink request interposes between the
// RocketClient and the caller's stream or sink callback. Each receives the
// first response (or the first error), turns it into the legacy message the
// generated code decodes (toLegacyResponse: a reply or exception envelope in
// front of the bare struct; ERROR frames become substitute exception
// replies), hands the outcome to the caller's callback, and deletes itself.
// From then on the RocketClient and the caller's callback talk directly.
//
// Ownership: made with new by the channel; the RocketClient calls exactly
// one of firstResponseArrived and firstResponseFailed, after which the
// processor is gone. Operations the RocketClient only uses after the first
// response are logged and ignored. Threads: the channel's event-base thread.
#include <cstdint>
#include <memory>

#include "corval/ExceptionWrapper.h"
#include "corval/io/async/EventBase.h"
#include "generated/rpcmetadata/BorrowedOrOwnedString.h"
#include "thrift/lib/cpp2/async/RocketResponseDecoding.h"
#include "thrift/lib/cpp2/transport/rocket/client/StreamCallbacks.h"

namespace apache::thrift {

class FirstRequestProcessorStream final : public StreamClientCallback, public StreamServerCallback {
 public:
  // `clientCallback` must outlive the first-response notification.
  FirstRequestProcessorStream(std::uint16_t protocolId, BorrowedOrOwnedString methodName,
                              StreamClientCallback* clientCallback, corval::EventBase* evb)
      : protocolId_(protocolId),
        methodName_(std::move(methodName)),
        clientCallback_(clientCallback),
        evb_(evb) {}

  bool firstResponseArrived(FirstResponseData&& firstResponse, corval::EventBase* eventBase,
                            StreamServerCallback* serverCallback) override;
  void firstResponseFailed(corval::exception_wrapper ew) override;
  bool elementArrived(StreamPayload&& payload) override;
  void streamFailed(corval::exception_wrapper ew) override;
  void streamCompleted() override;
  bool headersArrived(HeadersPayload&&) override { return true; }
  void setServerCallback(StreamServerCallback& serverCallback) override;

  bool requestN(std::uint64_t) override { return true; }
  void cancel() override { clientCallback_ = nullptr; }
  bool sendHeaders(HeadersPayload&&) override { return true; }
  void setClientCallback(StreamClientCallback& clientCallback) override {
    clientCallback_ = &clientCallback;
  }

 private:
  std::uint16_t protocolId_;
  BorrowedOrOwnedString methodName_;
  StreamClientCallback* clientCallback_;
  corval::EventBase* evb_;
};

class FirstRequestProcessorSink final : public SinkClientCallback, public SinkServerCallback {
 public:
  FirstRequestProcessorSink(std::uint16_t protocolId, BorrowedOrOwnedString methodName,
                            SinkClientCallback* clientCallback, corval::EventBase* evb)
      : protocolId_(protocolId),
        methodName_(std::move(methodName)),
        clientCallback_(clientCallback),
        evb_(evb) {}

  bool firstResponseArrived(FirstResponseData&& firstResponse, corval::EventBase* eventBase,
                            SinkServerCallback* serverCallback) override;
  void firstResponseFailed(corval::exception_wrapper ew) override;
  void finalResponseArrived(StreamPayload&& payload) override;
  void finalResponseFailed(corval::exception_wrapper ew) override;
  void creditsGranted(std::uint64_t credits) override;
  void setServerCallback(SinkServerCallback& serverCallback) override;

  bool sinkNext(StreamPayload&&) override { return true; }
  void sinkError(corval::exception_wrapper) override { clientCallback_ = nullptr; }
  bool sinkComplete() override { return true; }
  void setClientCallback(SinkClientCallback& clientCallback) override {
    clientCallback_ = &clientCallback;
  }

 private:
  std::uint16_t protocolId_;
  BorrowedOrOwnedString methodName_;
  SinkClientCallback* clientCallback_;
  corval::EventBase* evb_;
};

}  // namespace apache::thrift
