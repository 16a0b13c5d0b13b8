#pragma once
// The content of an ERROR frame, carried undecoded to whoever can interpret
// it (request callbacks, the channel's response-error decoding). Immutable
// once built; copies share the error bytes through IOBuf clones.
#include <exception>
#include <memory>

#include "corval/io/IOBuf.h"
#include "thrift/lib/cpp2/transport/rocket/framing/ErrorCode.h"

namespace apache::thrift::rocket {

class RocketException : public std::exception {
 public:
  // `errorData` may be null (no data).
  RocketException(ErrorCode errorCode, std::unique_ptr<corval::IOBuf> errorData)
      : errorCode_(errorCode), errorData_(std::move(errorData)) {}
  explicit RocketException(ErrorCode errorCode) : errorCode_(errorCode) {}
  RocketException(const RocketException& other)
      : std::exception(other), errorCode_(other.errorCode_),
        errorData_(other.errorData_ ? other.errorData_->clone() : nullptr) {}
  RocketException& operator=(const RocketException&) = delete;
  RocketException(RocketException&&) noexcept = default;
  ~RocketException() override = default;

  // Always "RocketException": the code and data are for decoders, not logs.
  const char* what() const noexcept override { return "RocketException"; }

  ErrorCode getErrorCode() const noexcept { return errorCode_; }
  bool hasErrorData() const noexcept { return errorData_ != nullptr; }
  // Null when the frame carried no data object.
  const corval::IOBuf* errorData() const noexcept { return errorData_.get(); }
  std::unique_ptr<corval::IOBuf> moveErrorData() noexcept { return std::move(errorData_); }

 private:
  ErrorCode errorCode_;
  std::unique_ptr<corval::IOBuf> errorData_;
};

}  // namespace apache::thrift::rocket
