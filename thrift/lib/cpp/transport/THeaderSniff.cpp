// Recognising the client type of a connection from its first bytes,
// including the frames of the Rocket transport.

#include "corval/io/Cursor.h"
#include "thrift/lib/cpp/transport/THeader.h"
#include "thrift/lib/cpp2/transport/rocket/framing/FrameReaders.h"

namespace apache::thrift::transport {

// Guesses the client type from the first bytes of a connection without consuming them, combining
// the word tests of removeHeader with a test for Rocket frames. This overload supplies the
// standard Rocket test to the one below.
std::uint32_t THeader::sniffClientType(const corval::IOBuf& buffer) {
  return sniffClientType(buffer, &rocket::isMaybeRocketFrame);
}

// A null isRocketFrame turns Rocket detection off. Where the Rocket test also matches, HTTP and
// header types become unknown as ambiguous, while binary and compact matches yield to Rocket.
std::uint32_t THeader::sniffClientType(const corval::IOBuf& buffer, RocketFrameTest isRocketFrame) {
  bool rocket = isRocketFrame != nullptr && isRocketFrame(buffer);
  corval::io::Cursor cursor(&buffer);
  std::uint32_t first;
  if (!cursor.tryReadBE(first)) {
    return rocket ? THRIFT_ROCKET_CLIENT_TYPE : THRIFT_UNKNOWN_CLIENT_TYPE;
  }
  if (auto type = detectUnframedClientType(first)) {
    if (!rocket) {
      return *type;
    }
    return *type == THRIFT_HTTP_SERVER_CLIENT_TYPE || *type == THRIFT_HTTP_CLIENT_TYPE
               ? THRIFT_UNKNOWN_CLIENT_TYPE
               : THRIFT_ROCKET_CLIENT_TYPE;
  }
  std::uint32_t second;
  if (!cursor.tryReadBE(second)) {
    return THRIFT_UNKNOWN_CLIENT_TYPE;
  }
  std::uint32_t type = detectFramedClientType(second);
  if (type == THRIFT_HEADER_CLIENT_TYPE) {
    return rocket ? THRIFT_UNKNOWN_CLIENT_TYPE : THRIFT_HEADER_CLIENT_TYPE;
  }
  return rocket ? THRIFT_ROCKET_CLIENT_TYPE : type;
}

}  // namespace apache::thrift::transport
