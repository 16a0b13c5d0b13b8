#pragma once
// Runtime settings of the Rocket transport, read through the library's
// flags backend (thrift/lib/cpp2/Flags.h). The backend of this system knows
// no values, so each keeps its declared default unless a test mocks it:
// rocket_parser_dont_hold_buffer_enabled (false),
// rocket_parser_hybrid_buffer_enabled (false),
// rocket_parser_resize_period_seconds (3),
// rocket_server_version_timeout_ms (500).
// Read them when an object is made, not per frame. Tests that mock one must
// wait for the observer updates before the new value is read
// (corval::observer_detail::ObserverManager::waitForUpdates).
#include <cstdint>

#include "thrift/lib/cpp2/Flags.h"

THRIFT_FLAG_DECLARE_bool(rocket_parser_dont_hold_buffer_enabled);
THRIFT_FLAG_DECLARE_bool(rocket_parser_hybrid_buffer_enabled);
THRIFT_FLAG_DECLARE_int64(rocket_parser_resize_period_seconds);
THRIFT_FLAG_DECLARE_int64(rocket_server_version_timeout_ms);

namespace apache::thrift::rocket {

bool rocketParserDontHoldBufferEnabled();
bool rocketParserHybridBufferEnabled();
int64_t rocketParserResizePeriodSeconds();
int64_t rocketServerVersionTimeoutMs();

}  // namespace apache::thrift::rocket
