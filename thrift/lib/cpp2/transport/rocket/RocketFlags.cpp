#include "thrift/lib/cpp2/transport/rocket/RocketFlags.h"

// Parser: hand every read buffer over with its frames.
THRIFT_FLAG_DEFINE_bool(rocket_parser_dont_hold_buffer_enabled, false);
// Parser: small shared read buffer, large frames read into their own buffer.
THRIFT_FLAG_DEFINE_bool(rocket_parser_hybrid_buffer_enabled, false);
// Parser: idle seconds before a grown read buffer shrinks (0: on read).
THRIFT_FLAG_DEFINE_int64(rocket_parser_resize_period_seconds, 3);
// Client: how long a request waits for the server's version.
THRIFT_FLAG_DEFINE_int64(rocket_server_version_timeout_ms, 500);

namespace apache::thrift::rocket {

bool rocketParserDontHoldBufferEnabled() {
  return THRIFT_FLAG(rocket_parser_dont_hold_buffer_enabled);
}
bool rocketParserHybridBufferEnabled() { return THRIFT_FLAG(rocket_parser_hybrid_buffer_enabled); }
int64_t rocketParserResizePeriodSeconds() {
  return THRIFT_FLAG(rocket_parser_resize_period_seconds);
}
int64_t rocketServerVersionTimeoutMs() { return THRIFT_FLAG(rocket_server_version_timeout_ms); }

}  // namespace apache::thrift::rocket
