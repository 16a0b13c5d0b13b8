#include "VeskarNative/ScriptArguments.h"

namespace veskar {

VideoConfig videoConfigFromScript(uint32_t width, uint32_t height, uint32_t bitRate,
                                  uint32_t historySeconds) {
  VideoConfig config;
  config.width = sizeFromScript(width);
  config.height = sizeFromScript(height);
  config.bitRate = static_cast<int32_t>(bitRate);
  config.historyDuration = int64_t{historySeconds} * 1'000'000'000;
  return config;
}

std::optional<int64_t> nanosecondsFromSeconds(double seconds) {
  const double nanoseconds = seconds * 1e9;
  // From -2^63 up to, but not including, 2^63; NaN fails both tests.
  constexpr double kLimit = 9223372036854775808.0;
  if (!(nanoseconds >= -kLimit && nanoseconds < kLimit)) {
    return std::nullopt;
  }
  return static_cast<int64_t>(nanoseconds);
}

}  // namespace veskar
