#pragma once
// The base of generated service clients: the client event handlers copied
// from the process-wide registry when the client is built, and the channel
// every call goes through (shared: future callbacks keep it alive past the
// client).
//
// Threads: as the channel's (see each generated client).
#include <memory>
#include <utility>

#include "thrift/lib/cpp/EventHandlerBase.h"
#include "thrift/lib/cpp2/async/RequestChannel.h"

namespace apache::thrift {

class GeneratedAsyncClient : public TClientBase {
 public:
  explicit GeneratedAsyncClient(std::shared_ptr<RequestChannel> channel)
      : channel_(std::move(channel)) {}
  ~GeneratedAsyncClient() override { channel_.reset(); }

  virtual const char* getServiceName() const noexcept = 0;

  RequestChannel* getChannel() const noexcept { return channel_.get(); }
  const std::shared_ptr<RequestChannel>& getChannelShared() const noexcept { return channel_; }

 protected:
  std::shared_ptr<RequestChannel> channel_;
};

}  // namespace apache::thrift
