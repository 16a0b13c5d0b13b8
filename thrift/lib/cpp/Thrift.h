#pragma once

// Roots of the library's exception family.
//
// `TException` is the base of every error the RPC layers raise;
// `TLibraryException` adds a message and is the base of the transport and
// protocol errors. Both are immutable after construction and may be read from
// any thread; copies keep every field.

#include <exception>
#include <string>

namespace apache::thrift {

class TException : public std::exception {
 public:
  TException() = default;
  ~TException() override;

  // "Unknown exception": a bare TException carries no text of its own.
  const char* what() const noexcept override;
};

class TLibraryException : public TException {
 public:
  TLibraryException() = default;
  explicit TLibraryException(const std::string& message) : message_(message) {}
  // `message`, ": " and the system's text for `errnoValue`.
  TLibraryException(const char* message, int errnoValue);
  ~TLibraryException() override;

  // The message, or "Default TLibraryException." when it is empty.
  const char* what() const noexcept override;

 protected:
  std::string message_;
};

}  // namespace apache::thrift
