/*
 * Builds the callback and future pairs for calls with a void result. The callback fulfils a
 * promise of the raw reply state; a deferred step then checks that state, runs the processor on it
 * and throws the error it returns, which fails the future.
 */
#include "thrift/lib/cpp2/async/ReplyFutures.h"

namespace apache::thrift {

namespace detail {

void requireReply(ClientReceiveState& state) {
  if (state.isException()) {
    state.exception().throw_exception();
  }
  if (!state.hasResponseBuffer()) {
    throw TApplicationException("recv_ called without result");
  }
}

}  // namespace detail

namespace {

// The reply check both void-result futures share; throws the reply's error.
void decodeReply(ReplyProcessor processor, ClientReceiveState& state) {
  // The check comes first so that the processor gets a state with a response buffer.
  detail::requireReply(state);
  if (corval::exception_wrapper ew = processor(state)) {
    ew.throw_exception();
  }
}

}  // namespace

SemiFutureCallbackPair<corval::Unit> makeSemiFutureCallback(
    ReplyProcessor processor, std::shared_ptr<RequestChannel> channel) {
  auto [callback, future] = detail::makeStateCallback(std::move(channel));
  return {std::move(callback),
          std::move(future).deferValue(
              [processor](ClientReceiveState&& state) { decodeReply(processor, state); })};
}

SemiFutureCallbackPair<UnitWithHeader> makeHeaderSemiFutureCallback(
    ReplyProcessor processor, std::shared_ptr<RequestChannel> channel) {
  auto [callback, future] = detail::makeStateCallback(std::move(channel));
  return {std::move(callback),
          std::move(future).deferValue([processor](ClientReceiveState&& state) {
            // A decoding error leaves here, so the header is handed out with a successful reply
            // alone.
            decodeReply(processor, state);
            return UnitWithHeader(corval::unit, state.extractHeader());
          })};
}

}  // namespace apache::thrift
