/*
 * Ties a registered interaction to the life of a handle: construction obtains or takes over an id,
 * and destruction, assignment and explicit calls all go through terminate(), which hands the id
 * back to the channel.
 */
#include "thrift/lib/cpp2/async/InteractionHandle.h"

#include <utility>

#include "corval/io/async/EventBase.h"

namespace apache::thrift {

InteractionHandle::InteractionHandle(std::shared_ptr<RequestChannel> channel,
                                     const std::string& name)
    : GeneratedAsyncClient(std::move(channel)) {
  id_ = channel_->createInteraction(MethodName(name));
}

InteractionHandle::InteractionHandle(std::shared_ptr<RequestChannel> channel, InteractionId id)
    : GeneratedAsyncClient(std::move(channel)), id_(std::move(id)) {}

InteractionHandle& InteractionHandle::operator=(InteractionHandle&& other) noexcept {
  if (this != &other) {
    // Has to come first, since InteractionId's move assignment aborts when the target still holds
    // an id.
    terminate();
    channel_ = std::move(other.channel_);
    id_ = std::move(other.id_);
  }
  return *this;
}

InteractionHandle::~InteractionHandle() { terminate(); }

void InteractionHandle::terminate() {
  if (!channel_ || id_.value() == 0) {
    return;
  }
  corval::EventBase* evb = channel_->getEventBase();
  if (evb == nullptr) {
    channel_->terminateInteraction(std::move(id_));
    return;
  }
  // The task owns the channel and the id until it runs, so the handle may be destroyed meanwhile.
  // Moving the id out leaves 0 here, and a second terminate() does nothing.
  evb->add([keepAlive = corval::getKeepAliveToken(evb), channel = channel_,
            id = std::move(id_)]() mutable { channel->terminateInteraction(std::move(id)); });
}

}  // namespace apache::thrift
