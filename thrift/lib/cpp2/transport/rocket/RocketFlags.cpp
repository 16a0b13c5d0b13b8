#include "thrift/lib/cpp2/transport/rocket/RocketFlags.h"

#include <gflags/gflags.h>

DEFINE_bool(rocket_parser_dont_hold_buffer_enabled, false,
            "Rocket parser: hand every read buffer over with its frames");
DEFINE_bool(rocket_parser_hybrid_buffer_enabled, false,
            "Rocket parser: small shared read buffer, large frames read into their own buffer");
DEFINE_int64(rocket_parser_resize_period_seconds, 3,
             "Rocket parser: idle seconds before a grown read buffer shrinks (0: on read)");
DEFINE_int64(rocket_server_version_timeout_ms, 500,
             "Rocket client: how long a request waits for the server's version");

namespace apache::thrift::rocket {

bool rocketParserDontHoldBufferEnabled() { return FLAGS_rocket_parser_dont_hold_buffer_enabled; }
bool rocketParserHybridBufferEnabled() { return FLAGS_rocket_parser_hybrid_buffer_enabled; }
int64_t rocketParserResizePeriodSeconds() { return FLAGS_rocket_parser_resize_period_seconds; }
int64_t rocketServerVersionTimeoutMs() { return FLAGS_rocket_server_version_timeout_ms; }

}  // namespace apache::thrift::rocket
