#include "VeskarNative/ScriptArguments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace veskar {
namespace {

TEST(ScriptArguments, VideoConfigFromTheFourNumbers) {
  VideoConfig config = videoConfigFromScript(1280, 720, 8'000'000, 10);
  EXPECT_EQ(config.width, 1280);
  EXPECT_EQ(config.height, 720);
  EXPECT_EQ(config.bitRate, 8'000'000);
  EXPECT_EQ(config.historyDuration, 10'000'000'000);

  config = videoConfigFromScript(65536 + 640, 65536 * 3 + 480, 0x80000000u, 0xffffffffu);
  EXPECT_EQ(config.width, 640);
  EXPECT_EQ(config.height, 480);
  EXPECT_EQ(static_cast<uint32_t>(config.bitRate), 0x80000000u);
  EXPECT_EQ(config.historyDuration, int64_t{0xffffffff} * 1'000'000'000);
}

TEST(ScriptArguments, SecondsToNanoseconds) {
  struct Case {
    double seconds;
    std::optional<int64_t> expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (const Case& c : std::initializer_list<Case>{
           {1.9999999999, 1'999'999'999},
           {-0.5, -500'000'000},
           {0.0, 0},
           {-0.0, 0},
           {9.2e9, 9'200'000'000'000'000'000},
           {-9.223372036854775808e9, std::numeric_limits<int64_t>::min()},
           {9.223372036854775808e9, std::nullopt},
           {1e10, std::nullopt},
           {-1e10, std::nullopt},
           {nan, std::nullopt},
           {inf, std::nullopt},
           {-inf, std::nullopt},
       }) {
    EXPECT_EQ(nanosecondsFromSeconds(c.seconds), c.expected) << c.seconds;
  }
}

TEST(ScriptArguments, NanosecondsToSeconds) {
  EXPECT_EQ(secondsFromNanoseconds(1'500'000'000), 1.5);
  EXPECT_EQ(secondsFromNanoseconds(-250'000'000), -0.25);
}

}  // namespace
}  // namespace veskar
