#include "thrift/lib/cpp/protocol/TProtocolException.h"

#include <iterator>

#include <fmt/format.h>

namespace apache::thrift::protocol {

namespace {

constexpr const char* kTypeTexts[] = {
    "TProtocolException: Unknown protocol exception",
    "TProtocolException: Invalid data",
    "TProtocolException: Negative size",
    "TProtocolException: Exceeded size limit",
    "TProtocolException: Invalid version",
    "TProtocolException: Not implemented",
    "TProtocolException: Missing required field",
    "TProtocolException: Checksum mismatch",
};

}  // namespace

TProtocolException::~TProtocolException() = default;

const char* TProtocolException::what() const noexcept {
  if (!message_.empty()) {
    return message_.c_str();
  }
  auto index = static_cast<std::uint32_t>(type_);
  if (index < std::size(kTypeTexts)) {
    return kTypeTexts[index];
  }
  return "TProtocolException: (Invalid exception type)";
}

void TProtocolException::throwExceededSizeLimit() { throw TProtocolException(SIZE_LIMIT); }

void TProtocolException::throwNegativeSize() { throw TProtocolException(NEGATIVE_SIZE); }

void TProtocolException::throwUnionMissingStop() {
  throw TProtocolException(INVALID_DATA, "missing stop marker to terminate a union");
}

void TProtocolException::throwReportedTypeMismatch() {
  throw TProtocolException(
      INVALID_DATA, "The reported type of thrift element does not match the serialized type");
}

void TProtocolException::throwCorruptedFieldStream() {
  throw TProtocolException(INVALID_DATA, "The field stream contains corrupted data");
}

void TProtocolException::throwBoolValueOutOfRange(std::uint8_t value) {
  throw TProtocolException(
      INVALID_DATA,
      fmt::format("Attempt to interpret value {} as bool, probably the data is corrupted",
                  static_cast<unsigned>(value)));
}

}  // namespace apache::thrift::protocol
