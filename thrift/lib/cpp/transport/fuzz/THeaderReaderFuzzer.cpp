// libFuzzer target: byte streams cut into messages by THeader::removeHeader.
//
// The first byte picks the options (big frames, a forced client type, a
// small frame limit) and the piece size in which the bytes arrive. Checks:
// a call that returns no message leaves the queue as it was; failures are
// the library's exceptions; a header-framed message written back with
// addHeader reads back the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include "corval/io/IOBufQueue.h"
#include "thrift/lib/cpp/TApplicationException.h"
#include "thrift/lib/cpp/Thrift.h"
#include "thrift/lib/cpp/transport/THeader.h"

using apache::thrift::TApplicationException;
using apache::thrift::TLibraryException;
using apache::thrift::transport::StringToStringMap;
using apache::thrift::transport::THeader;

namespace {

void checkRoundTrip(const THeader& reader, const corval::IOBuf& payload) {
  if (reader.getClientType() != apache::thrift::transport::THRIFT_HEADER_CLIENT_TYPE ||
      !reader.getReadTransforms().empty() || reader.getProtocolId() == THeader::kJsonProtocolId) {
    return;
  }
  THeader writer;
  writer.setProtocolId(reader.getProtocolId());
  writer.setSequenceNumber(reader.getSequenceNumber());
  writer.setFlags(reader.getFlags());
  writer.setWriteHeaders(StringToStringMap(reader.getHeaders()));
  StringToStringMap persistent;
  corval::IOBufQueue queue(corval::IOBufQueue::cacheChainLength());
  queue.append(writer.addHeader(payload.clone(), persistent, false));
  THeader again;
  std::size_t needed = 0;
  auto back = again.removeHeader(&queue, needed, persistent);
  if (!back || back->toString() != payload.toString() ||
      again.getHeaders() != reader.getHeaders() ||
      again.getSequenceNumber() != reader.getSequenceNumber() ||
      again.getFlags() != reader.getFlags()) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  std::uint8_t options = data[0];
  ++data;
  --size;
  THeader header((options & 1) ? THeader::ALLOW_BIG_FRAMES : 0);
  if (options & 2) {
    header.setClientType((options >> 4) % 9);
    header.forceClientType(true);
  }
  if (options & 4) {
    header.setMaxFrameSize(1024);
  }
  std::size_t step = (options & 8) ? 1 + (options >> 4) : size;
  corval::IOBufQueue queue(corval::IOBufQueue::cacheChainLength());
  StringToStringMap persistent;
  std::size_t fed = 0;
  try {
    while (fed < size) {
      std::size_t n = std::min(step, size - fed);
      queue.append(data + fed, n);
      fed += n;
      for (;;) {
        std::size_t before = queue.chainLength();
        std::size_t needed = 0;
        auto message = header.removeHeader(&queue, needed, persistent);
        if (!message) {
          if (queue.chainLength() != before || needed == 0) {
            std::abort();
          }
          break;
        }
        if (queue.chainLength() >= before && before != 0 &&
            header.getClientType() != apache::thrift::transport::THRIFT_HTTP_SERVER_CLIENT_TYPE) {
          std::abort();  // a message must consume input
        }
        checkRoundTrip(header, *message);
        if (queue.empty()) {
          break;
        }
      }
    }
  } catch (const TLibraryException&) {
  } catch (const TApplicationException&) {
  } catch (const std::out_of_range&) {
  }
  return 0;
}
