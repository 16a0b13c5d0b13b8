/*
 * Destroys the owned callback according to its tag: the address and kind are unpacked first, since
 * clearing bits_ erases both.
 */
#include "thrift/lib/cpp2/transport/rocket/client/ServerCallbackUniquePtr.h"

namespace apache::thrift::rocket {

void ServerCallbackUniquePtr::reset() noexcept {
  if (bits_ == 0) {
    return;
  }
  void* object = address();
  const ServerCallbackKind callbackKind = kind();
  // Cleared before the delete, so the pointer already reads as empty while the callback's
  // destructor runs.
  bits_ = 0;
  switch (callbackKind) {
    case ServerCallbackKind::STREAM:
    case ServerCallbackKind::STREAM_WITH_CHUNK_TIMEOUT:
      // Virtual destructor: both stream classes are stored as the base.
      delete static_cast<RocketStreamServerCallback*>(object);
      return;
    case ServerCallbackKind::SINK:
      delete static_cast<RocketSinkServerCallback*>(object);
      return;
  }
}

}  // namespace apache::thrift::rocket
