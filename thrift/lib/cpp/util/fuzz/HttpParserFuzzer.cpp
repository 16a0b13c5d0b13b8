// libFuzzer target: HTTP responses fed to the client parser in pieces.
//
// The first byte picks the piece size; the rest is the received stream.
// Every failure must be a TTransportException, and the parser's counters
// must stay consistent whatever the input.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "thrift/lib/cpp/transport/TMemoryBuffer.h"
#include "thrift/lib/cpp/transport/TTransportException.h"
#include "thrift/lib/cpp/util/THttpClientParser.h"

using apache::thrift::transport::TMemoryBuffer;
using apache::thrift::transport::TTransportException;
using apache::thrift::util::THttpClientParser;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  std::size_t step = data[0] % 17 == 0 ? size : data[0] % 17;
  ++data;
  --size;
  THttpClientParser parser;
  TMemoryBuffer body;
  parser.setDataBuffer(&body);
  std::size_t fed = 0;
  try {
    while (fed < size) {
      auto [space, room] = parser.reserveReadSpace();
      std::size_t n = std::min({step, static_cast<std::size_t>(room), size - fed});
      std::memcpy(space, data + fed, n);
      fed += n;
      bool complete = parser.onBytesRead(static_cast<std::uint32_t>(n));
      if (parser.getUnparsedDataLen() > parser.getBufferSize()) {
        std::abort();
      }
      if (complete && body.unreadBytes().size() > fed) {
        std::abort();  // a body cannot be longer than the bytes received
      }
      parser.minBytesNeeded();
    }
  } catch (const TTransportException&) {
  }
  return 0;
}
