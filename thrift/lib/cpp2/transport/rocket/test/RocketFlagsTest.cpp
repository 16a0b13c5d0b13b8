#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "corval/experimental/observer/detail/ObserverManager.h"
#include "thrift/lib/cpp2/transport/rocket/RocketFlags.h"

namespace apache::thrift::rocket {
namespace {

using corval::observer_detail::ObserverManager;

// The flags backend of this system knows no values: every setting reads the
// default of its declaration.
TEST(RocketFlags, EverySettingKeepsItsDeclaredDefault) {
  struct Case {
    const char* name;
    std::function<int64_t()> read;
    int64_t expected;
  };
  const Case cases[] = {
      {"rocket_parser_dont_hold_buffer_enabled",
       [] { return int64_t{rocketParserDontHoldBufferEnabled()}; }, 0},
      {"rocket_parser_hybrid_buffer_enabled",
       [] { return int64_t{rocketParserHybridBufferEnabled()}; }, 0},
      {"rocket_parser_resize_period_seconds", rocketParserResizePeriodSeconds, 3},
      {"rocket_server_version_timeout_ms", rocketServerVersionTimeoutMs, 500},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.read(), c.expected) << c.name;
  }
}

// They are flags of the backend, not command-line flags: a mock reaches the
// readers and unmocking restores the default.
TEST(RocketFlags, ReadThroughTheFlagsBackend) {
  THRIFT_FLAG_SET_MOCK(rocket_server_version_timeout_ms, 20);
  THRIFT_FLAG_SET_MOCK(rocket_parser_hybrid_buffer_enabled, true);
  ObserverManager::waitForUpdates();
  EXPECT_EQ(rocketServerVersionTimeoutMs(), 20);
  EXPECT_TRUE(rocketParserHybridBufferEnabled());
  THRIFT_FLAG_UNMOCK(rocket_server_version_timeout_ms);
  THRIFT_FLAG_UNMOCK(rocket_parser_hybrid_buffer_enabled);
  ObserverManager::waitForUpdates();
  EXPECT_EQ(rocketServerVersionTimeoutMs(), 500);
  EXPECT_FALSE(rocketParserHybridBufferEnabled());
}

}  // namespace
}  // namespace apache::thrift::rocket
