#pragma once
// Reply callbacks that complete a promise, for the future-returning calls:
// - SemiFutureCallback fulfils a Promise<ClientReceiveState> with the state
//   (decoding happens later, in the semi-future's continuation);
// - FutureCallback<Unit> and HeaderFutureCallback<Unit> decode the reply
//   with the call's reply processor at once and complete a Promise<Unit>
//   (or a promise of Unit with the reply's THeader).
// Each keeps the channel alive through a shared pointer until it is
// destroyed; destroying one with its promise unfulfilled breaks the promise.
//
// Threads: notifications on the channel's event-base thread.
#include <memory>
#include <utility>

#include "corval/ExceptionWrapper.h"
#include "corval/Unit.h"
#include "corval/futures/Promise.h"
#include "thrift/lib/cpp/transport/THeader.h"
#include "thrift/lib/cpp2/async/ClientReceiveState.h"
#include "thrift/lib/cpp2/async/RequestCallback.h"

namespace apache::thrift {

class RequestChannel;

// Decodes a reply; an empty result means success.
using ReplyProcessor = corval::exception_wrapper (*)(ClientReceiveState& state);

class SemiFutureCallback : public RequestCallback {
 public:
  SemiFutureCallback(corval::Promise<ClientReceiveState>&& promise,
                     std::shared_ptr<RequestChannel> channel)
      : promise_(std::move(promise)), channel_(std::move(channel)) {}
  // Releases the channel before the promise.
  ~SemiFutureCallback() override { channel_.reset(); }

  bool canRunInline() const noexcept override { return true; }
  void requestSent() override {}
  void replyReceived(ClientReceiveState&& state) override;
  void requestError(ClientReceiveState&& state) override;

 private:
  corval::Promise<ClientReceiveState> promise_;
  std::shared_ptr<RequestChannel> channel_;
};

template <class T>
class FutureCallbackBase : public RequestCallback {
 public:
  FutureCallbackBase(corval::Promise<T>&& promise, std::shared_ptr<RequestChannel> channel)
      : promise_(std::move(promise)), channel_(std::move(channel)) {}
  ~FutureCallbackBase() override { channel_.reset(); }

  void requestSent() override {}
  // Requires state.isException(); fails the promise with a copy of it.
  void requestError(ClientReceiveState&& state) override;

 protected:
  corval::Promise<T> promise_;
  std::shared_ptr<RequestChannel> channel_;
};

template <class T>
class FutureCallback;

template <>
class FutureCallback<corval::Unit> : public FutureCallbackBase<corval::Unit> {
 public:
  FutureCallback(corval::Promise<corval::Unit>&& promise, ReplyProcessor processor,
                 std::shared_ptr<RequestChannel> channel)
      : FutureCallbackBase(std::move(promise), std::move(channel)), processor_(processor) {}

  // Requires a reply (no exception, a response buffer).
  void replyReceived(ClientReceiveState&& state) override;

 private:
  ReplyProcessor processor_;
};

using UnitWithHeader = std::pair<corval::Unit, std::unique_ptr<transport::THeader>>;

template <class T>
class HeaderFutureCallback;

template <>
class HeaderFutureCallback<corval::Unit> : public FutureCallbackBase<UnitWithHeader> {
 public:
  HeaderFutureCallback(corval::Promise<UnitWithHeader>&& promise, ReplyProcessor processor,
                       std::shared_ptr<RequestChannel> channel)
      : FutureCallbackBase(std::move(promise), std::move(channel)), processor_(processor) {}

  // Requires a reply; on success the promise gets the reply's THeader.
  void replyReceived(ClientReceiveState&& state) override;

 private:
  ReplyProcessor processor_;
};

extern template class FutureCallbackBase<corval::Unit>;
extern template class FutureCallbackBase<UnitWithHeader>;

}  // namespace apache::thrift
