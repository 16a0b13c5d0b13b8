#pragma once
// Owning pointer to the server callback of one open stream or sink, as the
// client's stream table keeps it: the object's address with its kind
// (ServerCallbackKind) in the two low bits, so one table holds all three
// callback classes and frames are routed by the tag without a virtual call.
//
// Ownership: sole owner; destroying or resetting it destroys the callback
// through its own class. Threads: the client's event-base thread.
#include <cstdint>
#include <memory>
#include <utility>

#include "thrift/lib/cpp2/transport/rocket/client/RocketSinkServerCallback.h"
#include "thrift/lib/cpp2/transport/rocket/client/RocketStreamServerCallback.h"
#include "thrift/lib/cpp2/transport/rocket/client/StreamCallbacks.h"

namespace apache::thrift::rocket {

class ServerCallbackUniquePtr {
 public:
  ServerCallbackUniquePtr() noexcept = default;
  explicit ServerCallbackUniquePtr(std::unique_ptr<RocketStreamServerCallback> callback) noexcept
      : bits_(tag(callback.release(), ServerCallbackKind::STREAM)) {}
  explicit ServerCallbackUniquePtr(
      std::unique_ptr<RocketStreamServerCallbackWithChunkTimeout> callback) noexcept
      : bits_(tag(static_cast<RocketStreamServerCallback*>(callback.release()),
                  ServerCallbackKind::STREAM_WITH_CHUNK_TIMEOUT)) {}
  explicit ServerCallbackUniquePtr(std::unique_ptr<RocketSinkServerCallback> callback) noexcept
      : bits_(tag(callback.release(), ServerCallbackKind::SINK)) {}

  ServerCallbackUniquePtr(ServerCallbackUniquePtr&& other) noexcept
      : bits_(std::exchange(other.bits_, 0)) {}
  ServerCallbackUniquePtr& operator=(ServerCallbackUniquePtr&& other) noexcept {
    if (this != &other) {
      reset();
      bits_ = std::exchange(other.bits_, 0);
    }
    return *this;
  }
  ServerCallbackUniquePtr(const ServerCallbackUniquePtr&) = delete;
  ServerCallbackUniquePtr& operator=(const ServerCallbackUniquePtr&) = delete;
  ~ServerCallbackUniquePtr() { reset(); }

  explicit operator bool() const noexcept { return bits_ != 0; }
  // Requires a callback.
  ServerCallbackKind kind() const noexcept { return static_cast<ServerCallbackKind>(bits_ & kTagMask); }
  // Either stream class (both are kept as base pointers, so the chunk
  // time-out class is a downcast of this); null for a sink or when empty.
  RocketStreamServerCallback* stream() const noexcept {
    return bits_ != 0 && kind() != ServerCallbackKind::SINK
               ? static_cast<RocketStreamServerCallback*>(address())
               : nullptr;
  }
  // Null unless the callback is a sink.
  RocketSinkServerCallback* sink() const noexcept {
    return bits_ != 0 && kind() == ServerCallbackKind::SINK
               ? static_cast<RocketSinkServerCallback*>(address())
               : nullptr;
  }

  void reset() noexcept;

 private:
  static constexpr uintptr_t kTagMask = 3;
  static_assert(alignof(RocketStreamServerCallback) > kTagMask &&
                alignof(RocketSinkServerCallback) > kTagMask);

  template <class Callback>
  static uintptr_t tag(Callback* callback, ServerCallbackKind kind) noexcept {
    return callback == nullptr ? 0
                               : reinterpret_cast<uintptr_t>(callback) |
                                     static_cast<uintptr_t>(kind);
  }
  void* address() const noexcept { return reinterpret_cast<void*>(bits_ & ~kTagMask); }

  uintptr_t bits_{0};
};

}  // namespace apache::thrift::rocket
