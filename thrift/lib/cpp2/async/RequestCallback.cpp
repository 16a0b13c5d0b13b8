/*
 * Delivers a call's outcome to the subclass hooks and settles who frees the callback.
 * toRequestClientCallbackPtr prepares the object and gives up ownership; each notification then
 * installs the saved request context, runs one hook with its exceptions contained, and deletes a
 * self-owned object once nothing more is due.
 */
#include "thrift/lib/cpp2/async/RequestCallback.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include <glog/logging.h>

#include "corval/ExceptionString.h"

namespace apache::thrift {

namespace {

// Runs one subclass hook; what it throws is logged, never passed on.
template <class Hook>
void runLogged(const char* what, Hook&& hook) noexcept {
  // The notifications are noexcept, so an exception that got past this point would terminate the
  // process.
  try {
    hook();
  } catch (...) {
    LOG(ERROR) << "Exception thrown while executing " << what << " callback. "
               << "Exception: " << corval::exceptionStr(std::current_exception());
  }
}

}  // namespace

void RequestClientCallbackDeleter::operator()(RequestClientCallback* callback) const noexcept {
  // Dropping the pointer reports an error instead of deleting, so a call whose callback is
  // discarded still completes; a self-owned callback then frees itself in notifyError.
  callback->notifyError(
      corval::make_exception_wrapper<std::logic_error>("Request callback detached"));
}

void RequestCallback::notifyRequestSent() noexcept {
  CHECK(thriftContext_);
  const bool oneWay = thriftContext_->oneWay;
  {
    // A one-way call gives its context up: nothing else will run with it.
    corval::RequestContextScopeGuard guard(oneWay ? std::move(requestContext_) : requestContext_);
    runLogged("requestSent()", [&] { requestSent(); });
  }
  // Runs after the guard's scope has closed. A two-way callback must live on for its reply or
  // error.
  if (selfOwned_ && oneWay) {
    delete this;
  }
}

void RequestCallback::notifyReply(ClientReceiveState&& state) noexcept {
  CHECK(thriftContext_);
  state.resetProtocolId(thriftContext_->protocolId);
  // The context stack moves into the state, so it goes to the hook together with the reply.
  state.resetCtx(std::move(thriftContext_->ctx));
  {
    corval::RequestContextScopeGuard guard(std::move(requestContext_));
    runLogged("replyReceived()", [&] { replyReceived(std::move(state)); });
  }
  if (selfOwned_) {
    delete this;
  }
}

void RequestCallback::notifyError(corval::exception_wrapper error) noexcept {
  CHECK(thriftContext_);
  {
    corval::RequestContextScopeGuard guard(std::move(requestContext_));
    runLogged("requestError()",
              [&] { requestError(ClientReceiveState(error, std::move(thriftContext_->ctx))); });
  }
  if (selfOwned_) {
    delete this;
  }
}

RequestClientCallback::Ptr toRequestClientCallbackPtr(std::unique_ptr<RequestCallback> callback,
                                                      RequestCallback::Context context) {
  if (!callback) {
    return nullptr;
  }
  callback->setRequestContext(corval::RequestContext::getStaticContext().requestContext);
  callback->setThriftContext(std::move(context));
  // The returned pointer's deleter only notifies, so without this flag nothing here would free the
  // object after its final notification.
  callback->setSelfOwned(true);
  return RequestClientCallback::Ptr(callback.release());
}

void FunctionReplyCallback::replyReceived(ClientReceiveState&& state) {
  callback_(std::move(state));
}

void FunctionReplyCallback::requestError(ClientReceiveState&& state) {
  VLOG(1) << "Got an exception in FunctionReplyCallback replyReceiveError: "
          << state.exception().what();
  callback_(std::move(state));
}

}  // namespace apache::thrift
