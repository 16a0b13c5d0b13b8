#pragma once
// The reply callback interface that a channel talks to. For one call the
// channel calls isSynchronous() before sending, notifyRequestSent() at most
// once when the request has been handed to the transport, and then exactly
// one of notifyReply() and notifyError() (a one-way call gets only
// notifyRequestSent()). The three notifications never throw. A callback
// owns its own lifetime: it may be gone once its final notification
// returns.
//
// RequestClientCallback::Ptr is the owning pointer a channel receives:
// letting go of a pointer that still holds a callback notifies it with
// std::logic_error "Request callback detached", so a dropped call always
// completes. A channel hands the callback on with release().
//
// Threads: notifications run on the channel's event-base thread.
#include <memory>

#include "corval/ExceptionWrapper.h"
#include "thrift/lib/cpp2/async/ClientReceiveState.h"

namespace apache::thrift {

class RequestClientCallback;

struct RequestClientCallbackDeleter {
  void operator()(RequestClientCallback* callback) const noexcept;
};

class RequestClientCallback {
 public:
  using Ptr = std::unique_ptr<RequestClientCallback, RequestClientCallbackDeleter>;

  virtual ~RequestClientCallback() = default;
  virtual void notifyRequestSent() noexcept = 0;
  virtual void notifyReply(ClientReceiveState&& state) noexcept = 0;
  virtual void notifyError(corval::exception_wrapper error) noexcept = 0;
  // True: the caller blocks for the reply (the channel may wait on a fiber).
  virtual bool isSynchronous() const noexcept { return false; }
  // True: the callback may run directly on the transport's thread.
  virtual bool canRunInline() const noexcept { return false; }
};

}  // namespace apache::thrift
