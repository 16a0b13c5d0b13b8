#pragma once

// The exception through which the automatic codec passes on a candidate's
// failure: it keeps the message text but not the class it was raised with.

#include <exception>
#include <string>

namespace corval::io {

class CodecError : public std::exception {
 public:
  explicit CodecError(std::string message) : message_(std::move(message)) {}

  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

}  // namespace corval::io
