#pragma once

// The connection context that a client call's handlers receive: it knows
// the call's request header (until the request has been written) and
// nothing else.

#include "thrift/lib/cpp/TConnectionContext.h"

namespace apache::thrift {

class Cpp2ClientRequestContext : public TConnectionContext {
 public:
  explicit Cpp2ClientRequestContext(transport::THeader* header) noexcept : header_(header) {}

  // Throws std::runtime_error "setUserData is not implemented by this
  // connection context type".
  void* setUserData(void* data, UserDataDestructor destructor) override;
  transport::THeader* getHeader() const override { return header_; }
  void setRequestHeader(transport::THeader* header) noexcept { header_ = header; }

 private:
  transport::THeader* header_;
};

}  // namespace apache::thrift
