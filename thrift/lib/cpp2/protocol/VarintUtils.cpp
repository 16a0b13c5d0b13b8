/*
 * Decodes one varint from a raw byte range, lowest group first: AC 02 gives 0x2C | (2 << 7) = 300.
 */
#include "thrift/lib/cpp2/protocol/VarintUtils.h"

#include "thrift/lib/cpp/TApplicationException.h"

namespace apache::thrift::util {

std::uint64_t readVarintBounded(const std::uint8_t*& begin, const std::uint8_t* end) {
  std::uint64_t result = 0;
  for (std::uint32_t i = 0;; ++i) {
    // Tested before the length limit, so ten continuation bytes that exhaust the range report the
    // boundary error.
    if (begin == end) {
      throw TApplicationException(TApplicationException::INVALID_MESSAGE_TYPE,
                                  "Trying to read past header boundary");
    }
    if (i == 10) {
      throwInvalidVarint();
    }
    std::uint64_t byte = *begin++;
    result |= (byte & 0x7F) << (7 * i);
    if (byte < 0x80) {
      return result;
    }
  }
}

}  // namespace apache::thrift::util
