#pragma once
// The reply callbacks of generated calls.
//
// RequestCallback is the base of the callbacks that the generated client
// makes: it carries the call's request context (installed while each
// notification runs), the call's thrift context (one-way flag, protocol,
// event-handler context stack; required before any notification) and the
// self-owned flag. Its notifications hand the outcome to requestSent(),
// replyReceived() and requestError(); an exception thrown by those is
// logged at ERROR and goes no further. A self-owned callback deletes itself
// after its final notification (after notifyRequestSent() for a one-way
// call).
//
// FunctionReplyCallback passes replies and failures alike to a stored
// function. ClientSyncCallback lives on the stack of a blocking caller and
// writes the outcome into the caller's state before it posts its baton.
//
// Threads: notifications on the channel's event-base thread; only
// ClientSyncCallback's baton crosses to the waiting thread.
#include <cstdint>
#include <memory>
#include <optional>

#include "corval/ExceptionWrapper.h"
#include "corval/Function.h"
#include "corval/fibers/Baton.h"
#include "corval/io/async/Request.h"
#include "thrift/lib/cpp/ContextStack.h"
#include "thrift/lib/cpp2/async/ClientReceiveState.h"
#include "thrift/lib/cpp2/async/RequestClientCallback.h"

namespace apache::thrift {

class RequestCallback : public RequestClientCallback {
 public:
  struct Context {
    bool oneWay = false;
    std::uint16_t protocolId = 0;
    ContextStack::UniquePtr ctx;
  };

  void notifyRequestSent() noexcept final;
  void notifyReply(ClientReceiveState&& state) noexcept final;
  void notifyError(corval::exception_wrapper error) noexcept final;

  // What the subclasses implement; they may throw.
  virtual void requestSent() = 0;
  virtual void replyReceived(ClientReceiveState&& state) = 0;
  virtual void requestError(ClientReceiveState&& state) = 0;

  void setRequestContext(std::shared_ptr<corval::RequestContext> requestContext) noexcept {
    requestContext_ = std::move(requestContext);
  }
  const std::shared_ptr<corval::RequestContext>& requestContext() const noexcept {
    return requestContext_;
  }
  void setThriftContext(Context context) noexcept { thriftContext_ = std::move(context); }
  const std::optional<Context>& thriftContext() const noexcept { return thriftContext_; }
  void setSelfOwned(bool selfOwned) noexcept { selfOwned_ = selfOwned; }
  bool isSelfOwned() const noexcept { return selfOwned_; }

 protected:
  std::shared_ptr<corval::RequestContext> requestContext_;
  bool selfOwned_ = false;
  std::optional<Context> thriftContext_;
};

// Hands `callback` over to a channel: records the calling thread's current
// request context and `context`, makes the callback self-owned and returns
// it as the pointer a channel takes. A null `callback` gives a null pointer.
RequestClientCallback::Ptr toRequestClientCallbackPtr(std::unique_ptr<RequestCallback> callback,
                                                      RequestCallback::Context context);

class FunctionReplyCallback : public RequestCallback {
 public:
  using Callback = corval::Function<void(ClientReceiveState&&)>;
  explicit FunctionReplyCallback(Callback callback) : callback_(std::move(callback)) {}

  void requestSent() override {}
  void replyReceived(ClientReceiveState&& state) override;
  // Logs the error at INFO when the verbosity is 1 or more, then passes the
  // state to the function, which tells it apart by isException().
  void requestError(ClientReceiveState&& state) override;

 private:
  Callback callback_;
};

// Blocking-call callback. `state` must outlive the call; read it only after
// the baton is posted. A one-way form (kOneWay) is done once the request is
// written.
template <bool kOneWay>
class ClientSyncCallback : public RequestClientCallback {
 public:
  explicit ClientSyncCallback(ClientReceiveState* state) noexcept : state_(state) {}

  void notifyRequestSent() noexcept override {
    if constexpr (kOneWay) {
      baton_.post();
    }
  }
  void notifyReply(ClientReceiveState&& state) noexcept override {
    *state_ = std::move(state);
    baton_.post();
  }
  void notifyError(corval::exception_wrapper error) noexcept override {
    *state_ = ClientReceiveState(std::move(error), nullptr);
    baton_.post();
  }
  bool isSynchronous() const noexcept override { return true; }
  bool canRunInline() const noexcept override { return true; }

  corval::fibers::Baton& baton() noexcept { return baton_; }

 private:
  ClientReceiveState* state_;
  corval::fibers::Baton baton_;
};

}  // namespace apache::thrift
