// Conversions between script-side numbers and the add-on's own values.
#pragma once

#include <cstdint>
#include <optional>

#include "VeskarNative/VideoConfig.h"

namespace veskar {

// Builds the video settings from the four unsigned 32-bit numbers of the
// script call: sizes keep their low 16 bits, the bit rate keeps its 32 bits,
// the history is given in whole seconds (any 32-bit count fits).
VideoConfig videoConfigFromScript(uint32_t width, uint32_t height, uint32_t bitRate,
                                  uint32_t historySeconds);

// Converts a time in seconds into nanoseconds, truncating toward zero. Empty
// for NaN, infinities and times whose nanosecond count does not fit in a
// signed 64-bit value.
std::optional<int64_t> nanosecondsFromSeconds(double seconds);

// A sample's time as the script side receives it.
constexpr double secondsFromNanoseconds(int64_t nanoseconds) {
  return static_cast<double>(nanoseconds) / 1e9;
}

// The 16 bits of a script size.
constexpr uint16_t sizeFromScript(uint32_t value) { return static_cast<uint16_t>(value); }

}  // namespace veskar
