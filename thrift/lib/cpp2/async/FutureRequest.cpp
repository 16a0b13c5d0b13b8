/*
 * Completes a call's promise from its reply or error. SemiFutureCallback passes the state on
 * undecoded; the Unit variants run processor_ first, and an exception it returns fails the promise
 * just as a request error does.
 */
#include "thrift/lib/cpp2/async/FutureRequest.h"

#include <utility>

#include <glog/logging.h>

namespace apache::thrift {

void SemiFutureCallback::replyReceived(ClientReceiveState&& state) {
  promise_.setValue(std::move(state));
}

void SemiFutureCallback::requestError(ClientReceiveState&& state) {
  promise_.setException(state.exception());
}

template <class T>
void FutureCallbackBase<T>::requestError(ClientReceiveState&& state) {
  CHECK(state.isException());
  promise_.setException(state.exception());
}

// requestError is defined in this source file, so another T needs its own instantiation here to
// link.
template class FutureCallbackBase<corval::Unit>;
template class FutureCallbackBase<UnitWithHeader>;

void FutureCallback<corval::Unit>::replyReceived(ClientReceiveState&& state) {
  CHECK(!state.isException());
  CHECK(state.hasResponseBuffer());
  corval::exception_wrapper error = processor_(state);
  if (error) {
    promise_.setException(std::move(error));
  } else {
    promise_.setValue(corval::Unit{});
  }
}

void HeaderFutureCallback<corval::Unit>::replyReceived(ClientReceiveState&& state) {
  CHECK(!state.isException());
  CHECK(state.hasResponseBuffer());
  corval::exception_wrapper error = processor_(state);
  if (error) {
    promise_.setException(std::move(error));
  } else {
    // The header is taken out only after processor_ has run, so decoding still sees the complete
    // state.
    promise_.setValue(UnitWithHeader(corval::Unit{}, state.extractHeader()));
  }
}

}  // namespace apache::thrift
