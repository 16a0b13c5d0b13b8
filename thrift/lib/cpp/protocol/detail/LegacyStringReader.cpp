/*
 * Turns a length or size that a protocol has already read into a string body or a checked count.
 * Bad numbers are rejected before `out` is touched, then the body comes from the transport's
 * window or, failing that, in bounded pieces.
 */
#include "thrift/lib/cpp/protocol/detail/LegacyStringReader.h"

#include <algorithm>

#include "thrift/lib/cpp/protocol/TProtocolException.h"
#include "thrift/lib/cpp2/protocol/ProtocolErrors.h"

namespace apache::thrift::protocol::detail {

void readLegacyString(transport::TBufferBase& transport, std::int32_t length,
                      std::int32_t stringLimit, std::string& out) {
  if (length < 0) {
    TProtocolException::throwNegativeSize();
  }
  if (stringLimit > 0 && length > stringLimit) {
    throwProtocolSizeLimit(static_cast<std::uint64_t>(length),
                           static_cast<std::uint64_t>(stringLimit));
  }
  out.clear();
  if (length == 0) {
    return;
  }
  auto n = static_cast<std::uint32_t>(length);
  std::uint32_t available = n;
  if (const std::uint8_t* data = transport.borrow(nullptr, &available)) {
    // `borrow` may raise `available` to the whole readable window, so the copy and the consume
    // both use `n`.
    out.assign(reinterpret_cast<const char*>(data), n);
    transport.consume(n);
    return;
  }
  constexpr std::uint32_t kPiece = 1048576;
  std::uint32_t done = 0;
  while (done < n) {
    // A declared 3 MiB with 10 bytes present grows `out` to 1 MiB, then `readAll` throws.
    std::uint32_t piece = std::min(kPiece, n - done);
    out.resize(done + piece);
    transport.readAll(reinterpret_cast<std::uint8_t*>(out.data()) + done, piece);
    done += piece;
  }
}

std::uint32_t checkLegacyContainerSize(std::int32_t size, std::int32_t containerLimit) {
  if (size < 0) {
    TProtocolException::throwNegativeSize();
  }
  if (containerLimit != 0 && size > containerLimit) {
    TProtocolException::throwExceededSizeLimit();
  }
  return static_cast<std::uint32_t>(size);
}

}  // namespace apache::thrift::protocol::detail
