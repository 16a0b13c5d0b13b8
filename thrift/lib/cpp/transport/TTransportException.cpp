/*
 * Settles a transport error's text in two stages. Both constructors pass the caller's message
 * through messageOrInvalidType before the base class stores it, so an empty message with an
 * out-of-range type turns into a text naming the number. what() then prefers the stored message
 * and turns to the fixed table when there is none.
 */
#include "thrift/lib/cpp/transport/TTransportException.h"

#include <iterator>

#include "corval/Conv.h"
#include "thrift/lib/cpp/TOutput.h"

namespace apache::thrift::transport {

namespace {

constexpr const char* kInvalidTypeText = "TTransportException: (Invalid exception type)";

// Indexed by the numeric type code, so the order must follow the enum. Slot 14 has to stay filled:
// without it NETWORK_ERROR (15) would show the text of 16.
constexpr const char* kTypeTexts[] = {
    "TTransportException: Unknown transport exception",
    "TTransportException: Transport not open",
    "TTransportException: Transport already open",
    "TTransportException: Timed out",
    "TTransportException: End of file",
    "TTransportException: Interrupted",
    "TTransportException: Invalid arguments",
    "TTransportException: Corrupted Data",
    "TTransportException: Internal error",
    "TTransportException: Not supported",
    "TTransportException: Invalid state",
    "TTransportException: Invalid frame size",
    "TTransportException: SSL error",
    "TTransportException: Could not bind",
    kInvalidTypeText,  // 14 has no meaning of its own
    "TTransportException: Network Error",
    "TTransportException: Early data rejected",
    "TTransportException: Streaming contract violation",
};

std::string messageOrInvalidType(std::int32_t type, const std::string& message) {
  // The unsigned cast also catches negative codes: -1 becomes 4294967295, past the 18 entries,
  // while the text still prints -1.
  if (message.empty() && static_cast<std::uint32_t>(type) >= std::size(kTypeTexts)) {
    return "TTransportException: (Invalid exception type '" + corval::to<std::string>(type) + "')";
  }
  return message;
}

}  // namespace

TTransportException::TTransportException(TTransportExceptionType type, const std::string& message)
    : TLibraryException(messageOrInvalidType(type, message)), type_(type) {}

TTransportException::TTransportException(TTransportExceptionType type, const std::string& message,
                                         int errnoValue)
    : TLibraryException(messageOrInvalidType(type, message)), type_(type), errno_(errnoValue) {
  // Zero stands for no system error: nothing is appended, so an empty message still selects the
  // fixed text in what().
  if (errnoValue != 0) {
    message_ += ": ";
    message_ += TOutput::strerror_s(errnoValue);
  }
}

TTransportException::~TTransportException() = default;

const char* TTransportException::what() const noexcept {
  if (!message_.empty()) {
    return message_.c_str();
  }
  auto index = static_cast<std::uint32_t>(type_);
  return index < std::size(kTypeTexts) ? kTypeTexts[index] : kInvalidTypeText;
}

}  // namespace apache::thrift::transport
