/*
 * Implements the root exceptions; the errno constructor builds its whole text up front, so ENOENT
 * with "open" gives "open: No such file or directory" and what() only returns a pointer.
 */
#include "thrift/lib/cpp/Thrift.h"

#include "thrift/lib/cpp/TOutput.h"

namespace apache::thrift {

TException::~TException() = default;

const char* TException::what() const noexcept { return "Unknown exception"; }

TLibraryException::TLibraryException(const char* message, int errnoValue)
    : message_(std::string(message) + ": " + TOutput::strerror_s(errnoValue)) {}

TLibraryException::~TLibraryException() = default;

const char* TLibraryException::what() const noexcept {
  return message_.empty() ? "Default TLibraryException." : message_.c_str();
}

}  // namespace apache::thrift
