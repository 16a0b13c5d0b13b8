/*
 * Completes the window-based transport with a read that loops until the full length has arrived
 * and a consume that steps past borrowed bytes.
 */
#include "thrift/lib/cpp/transport/TBufferBase.h"

#include <string>

#include "thrift/lib/cpp/transport/TTransportException.h"

namespace apache::thrift::transport {

std::uint32_t TBufferBase::readAll(std::uint8_t* buffer, std::uint32_t length) {
  if (readable() >= length) {
    copyOut(buffer, length);
    return length;
  }
  std::uint32_t got = 0;
  while (got < length) {
    std::uint32_t want = length - got;
    std::uint32_t n;
    // A slow read may deliver less than asked and leave more in the window, so the window is tried
    // again each round.
    if (readable() >= want) {
      copyOut(buffer + got, want);
      n = want;
    } else {
      n = readSlow(buffer + got, want);
    }
    if (n == 0) {
      throw TTransportException(TTransportException::END_OF_FILE,
                                "No more data to read. Attempted blocking readAll for " +
                                    std::to_string(length) + " bytes, but only able to fetch " +
                                    std::to_string(got));
    }
    got += n;
  }
  return got;
}

void TBufferBase::consume(std::uint32_t length) {
  // Without this check `rBase_` could pass `rBound_`, and `readable()` would wrap to a huge count.
  if (readable() < length) {
    throw TTransportException(TTransportException::BAD_ARGS, "consume did not follow a borrow.");
  }
  rBase_ += length;
}

}  // namespace apache::thrift::transport
