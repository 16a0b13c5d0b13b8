/*
 * Supplies the text of an application exception: the stored message if there is one, otherwise a
 * fixed text looked up by type code.
 */
#include "thrift/lib/cpp/TApplicationException.h"

#include <cstdint>
#include <iterator>

namespace apache::thrift {

namespace {

// Indexed directly by the numeric type code, so entry order must follow the enum, 0 to 15.
constexpr const char* kTypeTexts[] = {
    "TApplicationException: Unknown application exception",
    "TApplicationException: Unknown method",
    "TApplicationException: Invalid message type",
    "TApplicationException: Wrong method name",
    "TApplicationException: Bad sequence identifier",
    "TApplicationException: Missing result",
    "TApplicationException: Internal error",
    "TApplicationException: Protocol error",
    "TApplicationException: Invalid transform",
    "TApplicationException: Invalid protocol",
    "TApplicationException: Unsupported client type",
    "TApplicationException: Loadshedding",
    "TApplicationException: Timeout",
    "TApplicationException: Injected failure",
    "TApplicationException: Checksum mismatch",
    "TApplicationException: interruption",
};

}  // namespace

TApplicationException::~TApplicationException() = default;

const char* TApplicationException::what() const noexcept {
  if (!message_.empty()) {
    return message_.c_str();
  }
  // The unsigned cast lets one comparison reject both ends: -1 becomes 4294967295 and fails the
  // bound just as 16 does.
  auto index = static_cast<std::uint32_t>(type_);
  if (index < std::size(kTypeTexts)) {
    return kTypeTexts[index];
  }
  return "TApplicationException: (Invalid exception type)";
}

}  // namespace apache::thrift
