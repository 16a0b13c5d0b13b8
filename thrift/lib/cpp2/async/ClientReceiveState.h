#pragma once
// The record in which one reply travels from the channel to the reply
// callback and on to the generated decoding code: the serialized reply as a
// legacy message, envelope then record (or the failure), its protocol and
// message type, the reply THeader, the call's event-handler context stack
// and, for stream and sink methods, the bridge that carries the rest of the
// stream.
//
// Moved, never copied. Every state owns a THeader (a new empty one unless
// one is given). One thread at a time.
#include <cstdint>
#include <memory>

#include "corval/ExceptionWrapper.h"
#include "corval/io/IOBuf.h"
#include "thrift/lib/cpp/ContextStack.h"
#include "thrift/lib/cpp/transport/THeader.h"
#include "thrift/lib/cpp2/async/RpcOptions.h"

namespace apache::thrift {

namespace detail {
class ClientStreamBridge;
class ClientSinkBridge;
}  // namespace detail

// An owning handle on a bridge whose release operation belongs to the
// bridge's own code: `release` runs once when the handle lets go (null
// `release`: the handle releases nothing).
template <class Bridge>
struct BridgeReleaser {
  using Release = void (*)(Bridge*) noexcept;
  Release release = nullptr;
  void operator()(Bridge* bridge) const noexcept {
    if (release != nullptr) {
      release(bridge);
    }
  }
};
using ClientStreamBridgePtr =
    std::unique_ptr<detail::ClientStreamBridge, BridgeReleaser<detail::ClientStreamBridge>>;
using ClientSinkBridgePtr =
    std::unique_ptr<detail::ClientSinkBridge, BridgeReleaser<detail::ClientSinkBridge>>;

// Byte counts of one call as measured by the channel.
struct MessageSizes {
  std::uint64_t requestSerialized = 0;   // request body before compression
  std::uint64_t requestWire = 0;         // request data part as sent
  std::uint64_t responseSerialized = 0;  // reply data as handed over
  std::uint64_t responseWire = 0;        // reply payload less its metadata
};

class ClientReceiveState {
 public:
  // No protocol yet (0xFFFF), message type 1, no buffer, no exception: the
  // destination of a blocking call's reply.
  ClientReceiveState();
  // A failed call.
  ClientReceiveState(corval::exception_wrapper exception, ContextStack::UniquePtr contextStack);
  // A reply. A null `header` is replaced by a new empty one.
  ClientReceiveState(std::uint16_t protocolId, std::int32_t messageType,
                     std::unique_ptr<corval::IOBuf> buffer,
                     std::unique_ptr<transport::THeader> header,
                     ContextStack::UniquePtr contextStack, const MessageSizes& sizes = {});
  // The first response of a stream, with the bridge and the subscription's
  // buffer options.
  ClientReceiveState(std::uint16_t protocolId, ClientStreamBridgePtr streamBridge,
                     const BufferOptions& bufferOptions, std::unique_ptr<corval::IOBuf> buffer,
                     std::unique_ptr<transport::THeader> header,
                     ContextStack::UniquePtr contextStack);
  // The first response of a sink, with its bridge.
  ClientReceiveState(std::uint16_t protocolId, ClientSinkBridgePtr sinkBridge,
                     std::unique_ptr<corval::IOBuf> buffer,
                     std::unique_ptr<transport::THeader> header,
                     ContextStack::UniquePtr contextStack);

  ClientReceiveState(ClientReceiveState&&) noexcept = default;
  // Takes every owned member over (releasing what this state held) and
  // copies the plain fields.
  ClientReceiveState& operator=(ClientReceiveState&&) noexcept;
  ClientReceiveState(const ClientReceiveState&) = delete;
  ClientReceiveState& operator=(const ClientReceiveState&) = delete;
  // Releases the sink bridge, the stream bridge, the exception, the header,
  // the buffer and the context stack, in this order.
  ~ClientReceiveState();

  static constexpr std::uint16_t kNoProtocol = 0xFFFF;

  std::uint16_t protocolId() const noexcept { return protocolId_; }
  void resetProtocolId(std::uint16_t protocolId) noexcept { protocolId_ = protocolId; }
  std::int32_t messageType() const noexcept { return messageType_; }
  void setMessageType(std::int32_t messageType) noexcept { messageType_ = messageType; }

  bool isException() const noexcept { return static_cast<bool>(exception_); }
  const corval::exception_wrapper& exception() const noexcept { return exception_; }
  corval::exception_wrapper& exception() noexcept { return exception_; }

  bool hasResponseBuffer() const noexcept { return buffer_ != nullptr; }
  const corval::IOBuf* serializedResponse() const noexcept { return buffer_.get(); }
  std::unique_ptr<corval::IOBuf> extractSerializedResponse() noexcept { return std::move(buffer_); }
  void resetResponseBuffer(std::unique_ptr<corval::IOBuf> buffer) noexcept {
    buffer_ = std::move(buffer);
  }

  // Null only after extractHeader.
  transport::THeader* header() const noexcept { return header_.get(); }
  std::unique_ptr<transport::THeader> extractHeader() noexcept { return std::move(header_); }
  void resetHeader(std::unique_ptr<transport::THeader> header) noexcept {
    header_ = std::move(header);
  }

  ContextStack* ctx() const noexcept { return contextStack_.get(); }
  void resetCtx(ContextStack::UniquePtr contextStack) noexcept {
    contextStack_ = std::move(contextStack);
  }
  ContextStack::UniquePtr extractCtx() noexcept { return std::move(contextStack_); }

  bool hasStreamBridge() const noexcept { return streamBridge_ != nullptr; }
  ClientStreamBridgePtr extractStreamBridge() noexcept { return std::move(streamBridge_); }
  bool hasSinkBridge() const noexcept { return sinkBridge_ != nullptr; }
  ClientSinkBridgePtr extractSinkBridge() noexcept { return std::move(sinkBridge_); }
  const BufferOptions& bufferOptions() const noexcept { return bufferOptions_; }

  const MessageSizes& sizes() const noexcept { return sizes_; }

 private:
  std::uint16_t protocolId_ = kNoProtocol;
  std::int32_t messageType_ = 1;
  ContextStack::UniquePtr contextStack_;
  std::unique_ptr<corval::IOBuf> buffer_;
  std::unique_ptr<transport::THeader> header_;
  corval::exception_wrapper exception_;
  ClientStreamBridgePtr streamBridge_;
  ClientSinkBridgePtr sinkBridge_;
  BufferOptions bufferOptions_;
  MessageSizes sizes_;
};

}  // namespace apache::thrift
