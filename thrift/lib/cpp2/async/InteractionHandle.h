#pragma once
// The client-side handle of one interaction (a server-side session that
// several calls share): the base of generated interaction clients. It
// terminates its interaction when destroyed or overwritten, on the
// channel's event base (queued there with a keep-alive when the channel has
// one), so an interaction is never left open.
//
// Threads: as the channel's; the termination may be requested from any
// thread.
#include <memory>
#include <string>

#include "thrift/lib/cpp2/async/GeneratedAsyncClient.h"
#include "thrift/lib/cpp2/async/Interaction.h"
#include "thrift/lib/cpp2/async/RpcOptions.h"

namespace apache::thrift {

class InteractionHandle : public GeneratedAsyncClient {
 public:
  // A new interaction named `name` on `channel` (createInteraction).
  InteractionHandle(std::shared_ptr<RequestChannel> channel, const std::string& name);
  // Takes over an interaction the channel already registered.
  InteractionHandle(std::shared_ptr<RequestChannel> channel, InteractionId id);
  InteractionHandle(InteractionHandle&&) noexcept = default;
  // Terminates this handle's interaction first.
  InteractionHandle& operator=(InteractionHandle&& other) noexcept;
  ~InteractionHandle() override;

  // Ends the interaction (nothing when there is none); the id becomes 0.
  void terminate();
  // Makes the calls made with `options` part of this interaction.
  void setInteraction(RpcOptions& options) const { options.setInteractionId(id_.value()); }
  const InteractionId& getInteractionId() const noexcept { return id_; }

 private:
  InteractionId id_;
};

}  // namespace apache::thrift
