#pragma once

// What a handler learns about the connection of a call: addresses, the
// request header, and one slot of user data. This base knows nothing and
// refuses user data; connection types override what they can tell.
//
// Used by the thread that runs the call.

namespace corval {
class SocketAddress;
}

namespace apache::thrift {

namespace transport {
class THeader;
}

class TConnectionContext {
 public:
  using UserDataDestructor = void (*)(void*);

  virtual ~TConnectionContext() = default;

  virtual const corval::SocketAddress* getPeerAddress() const { return nullptr; }
  virtual const corval::SocketAddress* getLocalAddress() const { return nullptr; }
  virtual void* getUserData() const { return nullptr; }
  // Stores `data` (destroyed with `destructor`) and returns the old value.
  virtual void* setUserData(void* data, UserDataDestructor destructor) = 0;
  // The header of the request this context belongs to, or null.
  virtual transport::THeader* getHeader() const { return nullptr; }
};

}  // namespace apache::thrift
