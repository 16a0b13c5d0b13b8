// libFuzzer target for the Rocket frame parser and frame readers.
//
// The first input byte picks the parser's buffering strategy and the size
// of the reads; the rest is fed as a byte stream from the peer. Every frame
// the parser cuts is read with the record of its type, as the client does.
// A malformed frame must close the owner through the parser's error path;
// nothing may crash or escape.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "corval/ExceptionWrapper.h"
#include "corval/experimental/observer/detail/ObserverManager.h"
#include "corval/io/Cursor.h"
#include "corval/io/async/DelayedDestruction.h"
#include "corval/io/async/EventBase.h"
#include "thrift/lib/cpp2/transport/rocket/RocketFlags.h"
#include "thrift/lib/cpp2/transport/rocket/framing/FrameReaders.h"
#include "thrift/lib/cpp2/transport/rocket/framing/Frames.h"
#include "thrift/lib/cpp2/transport/rocket/framing/Parser.h"

namespace {

using namespace apache::thrift::rocket;

class FuzzOwner : public corval::DelayedDestruction {
 public:
  void handleFrame(std::unique_ptr<corval::IOBuf> frame) {
    corval::io::Cursor cursor(frame.get());
    const StreamId id = readStreamId(cursor);
    const auto [type, flags] = readFrameTypeAndFlags(cursor);
    switch (type) {
      case FrameType::SETUP: SetupFrame{std::move(frame)}; break;
      case FrameType::KEEPALIVE: KeepAliveFrame{std::move(frame)}; break;
      case FrameType::REQUEST_RESPONSE: RequestResponseFrame(id, flags, cursor, std::move(frame)); break;
      case FrameType::REQUEST_FNF: RequestFnfFrame(id, flags, cursor, std::move(frame)); break;
      case FrameType::REQUEST_STREAM: RequestStreamFrame(id, flags, cursor, std::move(frame)); break;
      case FrameType::REQUEST_CHANNEL: RequestChannelFrame(id, flags, cursor, std::move(frame)); break;
      case FrameType::REQUEST_N: RequestNFrame(id, flags, cursor); break;
      case FrameType::CANCEL: CancelFrame{std::move(frame)}; break;
      case FrameType::PAYLOAD: PayloadFrame(id, flags, cursor, std::move(frame)); break;
      case FrameType::ERROR: ErrorFrame(id, flags, cursor, std::move(frame)); break;
      case FrameType::METADATA_PUSH: MetadataPushFrame::fromFrame(std::move(frame)); break;
      case FrameType::EXT: ExtFrame(id, flags, cursor, std::move(frame)); break;
      default: break;
    }
  }
  void close(corval::exception_wrapper) { closed = true; }
  corval::EventBase* getEventBase() { return &evb; }

  corval::EventBase evb;
  bool closed{false};
};

// Mocks the parser's runtime settings for the strategy bits of `mode`;
// only when they change, since a mock takes an observer update to show.
void useParserSettings(uint8_t mode) {
  static int current = -1;
  if (current == mode) {
    return;
  }
  current = mode;
  THRIFT_FLAG_SET_MOCK(rocket_parser_dont_hold_buffer_enabled, (mode & 3) == 1);
  THRIFT_FLAG_SET_MOCK(rocket_parser_hybrid_buffer_enabled, (mode & 3) == 2);
  THRIFT_FLAG_SET_MOCK(rocket_parser_resize_period_seconds, (mode & 4) ? 0 : 3);
  corval::observer_detail::ObserverManager::waitForUpdates();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) {
    return 0;
  }
  const uint8_t mode = data[0];
  useParserSettings(mode & 7);
  const std::size_t chunk = 1 + (mode >> 3) * 37;
  const bool movable = (mode & 3) == 3;
  std::unique_ptr<FuzzOwner, corval::DelayedDestruction::Destructor> owner(new FuzzOwner);
  Parser<FuzzOwner> parser(*owner);
  std::size_t pos = 1;
  while (pos < size && !owner->closed) {
    if (movable) {
      const std::size_t n = std::min(chunk, size - pos);
      parser.readBufferAvailable(corval::IOBuf::copyBuffer(data + pos, n));
      pos += n;
      continue;
    }
    void* buf = nullptr;
    std::size_t len = 0;
    parser.getReadBuffer(&buf, &len);
    const std::size_t n = std::min({len, chunk, size - pos});
    std::memcpy(buf, data + pos, n);
    pos += n;
    parser.readDataAvailable(n);
  }
  parser.cancelTimeout();
  return 0;
}
