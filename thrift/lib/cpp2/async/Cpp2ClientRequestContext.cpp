/*
 * Rejects every attempt to attach user data to a client call's connection context by throwing.
 */
#include "thrift/lib/cpp2/async/Cpp2ClientRequestContext.h"

#include <stdexcept>

namespace apache::thrift {

void* Cpp2ClientRequestContext::setUserData(void*, UserDataDestructor) {
  throw std::runtime_error("setUserData is not implemented by this connection context type");
}

}  // namespace apache::thrift
