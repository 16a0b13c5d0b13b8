#pragma once
// Runtime settings of the Rocket transport. Each keeps its declared default
// unless set on the command line: rocket_parser_dont_hold_buffer_enabled
// (false), rocket_parser_hybrid_buffer_enabled (false),
// rocket_parser_resize_period_seconds (3), rocket_server_version_timeout_ms
// (500). Read them when an object is made, not per frame.
#include <cstdint>

namespace apache::thrift::rocket {

bool rocketParserDontHoldBufferEnabled();
bool rocketParserHybridBufferEnabled();
int64_t rocketParserResizePeriodSeconds();
int64_t rocketServerVersionTimeoutMs();

}  // namespace apache::thrift::rocket
