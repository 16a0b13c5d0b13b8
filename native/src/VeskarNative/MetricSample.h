// A metric sample as handed to the script side.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace veskar {

// Receives one sample: the trace packet's time stamp in nanoseconds, the
// track's name, the process name (empty when the track has none) and the
// counter value.
using MetricSampleCallback = std::function<void(int64_t timeNs, const std::string& trackName,
                                                const std::string& processName, double value)>;

}  // namespace veskar
