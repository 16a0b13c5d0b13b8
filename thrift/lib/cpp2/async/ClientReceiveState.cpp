/*
 * Builds the move-only reply record in its five forms: empty, failed, plain reply, stream reply
 * and sink reply. The plain reply constructor does the shared work, and the two bridge
 * constructors delegate to it before they add their bridge. Each constructor leaves a THeader in
 * place, so header() can be used without a null test until the header is extracted or reset.
 */
#include "thrift/lib/cpp2/async/ClientReceiveState.h"

#include <utility>

namespace apache::thrift {

ClientReceiveState::ClientReceiveState() : header_(std::make_unique<transport::THeader>()) {}

// Protocol and message type keep their defaults (0xFFFF and 1), so isException() is what tells a
// failed call from an empty state.
ClientReceiveState::ClientReceiveState(corval::exception_wrapper exception,
                                       ContextStack::UniquePtr contextStack)
    : contextStack_(std::move(contextStack)),
      header_(std::make_unique<transport::THeader>()),
      exception_(std::move(exception)) {}

ClientReceiveState::ClientReceiveState(std::uint16_t protocolId, std::int32_t messageType,
                                       std::unique_ptr<corval::IOBuf> buffer,
                                       std::unique_ptr<transport::THeader> header,
                                       ContextStack::UniquePtr contextStack,
                                       const MessageSizes& sizes)
    : protocolId_(protocolId),
      messageType_(messageType),
      contextStack_(std::move(contextStack)),
      buffer_(std::move(buffer)),
      header_(header ? std::move(header) : std::make_unique<transport::THeader>()),
      sizes_(sizes) {}

ClientReceiveState::ClientReceiveState(std::uint16_t protocolId, ClientStreamBridgePtr streamBridge,
                                       const BufferOptions& bufferOptions,
                                       std::unique_ptr<corval::IOBuf> buffer,
                                       std::unique_ptr<transport::THeader> header,
                                       ContextStack::UniquePtr contextStack)
    : ClientReceiveState(protocolId, 2, std::move(buffer), std::move(header),
                         std::move(contextStack), MessageSizes{}) {
  // Assigned in the body because a delegating constructor cannot initialise members itself. Until
  // here the state holds a null bridge, message type 2 and zero sizes.
  streamBridge_ = std::move(streamBridge);
  bufferOptions_ = bufferOptions;
}

ClientReceiveState::ClientReceiveState(std::uint16_t protocolId, ClientSinkBridgePtr sinkBridge,
                                       std::unique_ptr<corval::IOBuf> buffer,
                                       std::unique_ptr<transport::THeader> header,
                                       ContextStack::UniquePtr contextStack)
    : ClientReceiveState(protocolId, 2, std::move(buffer), std::move(header),
                         std::move(contextStack), MessageSizes{}) {
  sinkBridge_ = std::move(sinkBridge);
}

// Members are declared so that the defaults release them in the documented
// order (sink bridge first, context stack last).
ClientReceiveState& ClientReceiveState::operator=(ClientReceiveState&&) noexcept = default;
// Members are destroyed in reverse order of declaration, so reordering the fields in the header
// changes the release order.
ClientReceiveState::~ClientReceiveState() = default;

}  // namespace apache::thrift
