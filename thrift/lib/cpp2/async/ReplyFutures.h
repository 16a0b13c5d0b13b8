#pragma once
// The futures of the generated calls: each factory makes the reply callback
// to hand to the channel together with the SemiFuture the caller gets.
// The callback fulfils a Promise<ClientReceiveState>; the reply is decoded
// by a deferred continuation, so nothing is decoded until the caller names
// an executor (via) or waits, and then on that executor. A failed request
// fails the future with its exception; a decoder's exception (an
// application exception the server sent, a protocol error) fails it too.
//
// Threads: the callback completes on the channel's event base; the decode
// runs on the caller's executor.
#include <memory>
#include <utility>

#include "corval/ExceptionWrapper.h"
#include "corval/Unit.h"
#include "corval/futures/Future.h"
#include "corval/futures/Promise.h"
#include "thrift/lib/cpp/TApplicationException.h"
#include "thrift/lib/cpp/transport/THeader.h"
#include "thrift/lib/cpp2/async/ClientReceiveState.h"
#include "thrift/lib/cpp2/async/FutureRequest.h"

namespace apache::thrift {

class RequestChannel;

template <class Value>
using SemiFutureCallbackPair =
    std::pair<std::unique_ptr<SemiFutureCallback>, corval::SemiFuture<Value>>;

// A stream method's first-response decoder: fills `result`, or returns the
// exception.
template <class Result>
using StreamReplyProcessor = corval::exception_wrapper (*)(Result& result,
                                                           ClientReceiveState& state);

template <class Result>
using WithHeader = std::pair<Result, std::unique_ptr<transport::THeader>>;

namespace detail {

// A reply state that reaches a decoder: never an exception (the callback
// fails the promise instead), and with a buffer. Throws otherwise.
void requireReply(ClientReceiveState& state);

template <class Result>
Result extractStreamResult(StreamReplyProcessor<Result> processor, ClientReceiveState& state) {
  requireReply(state);
  Result result;
  if (corval::exception_wrapper ew = processor(result, state)) {
    ew.throw_exception();
  }
  return result;
}

inline std::pair<std::unique_ptr<SemiFutureCallback>, corval::SemiFuture<ClientReceiveState>>
makeStateCallback(std::shared_ptr<RequestChannel> channel) {
  corval::Promise<ClientReceiveState> promise;
  corval::SemiFuture<ClientReceiveState> future = promise.getSemiFuture();
  return {std::make_unique<SemiFutureCallback>(std::move(promise), std::move(channel)),
          std::move(future)};
}

}  // namespace detail

SemiFutureCallbackPair<corval::Unit> makeSemiFutureCallback(
    ReplyProcessor processor, std::shared_ptr<RequestChannel> channel);
SemiFutureCallbackPair<UnitWithHeader> makeHeaderSemiFutureCallback(
    ReplyProcessor processor, std::shared_ptr<RequestChannel> channel);

template <class Result>
SemiFutureCallbackPair<Result> makeStreamSemiFutureCallback(
    StreamReplyProcessor<Result> processor, std::shared_ptr<RequestChannel> channel) {
  auto [callback, future] = detail::makeStateCallback(std::move(channel));
  return {std::move(callback),
          std::move(future).deferValue([processor](ClientReceiveState&& state) {
            return detail::extractStreamResult(processor, state);
          })};
}

template <class Result>
SemiFutureCallbackPair<WithHeader<Result>> makeStreamHeaderSemiFutureCallback(
    StreamReplyProcessor<Result> processor, std::shared_ptr<RequestChannel> channel) {
  auto [callback, future] = detail::makeStateCallback(std::move(channel));
  return {std::move(callback),
          std::move(future).deferValue([processor](ClientReceiveState&& state) {
            Result result = detail::extractStreamResult(processor, state);
            return WithHeader<Result>(std::move(result), state.extractHeader());
          })};
}

}  // namespace apache::thrift
