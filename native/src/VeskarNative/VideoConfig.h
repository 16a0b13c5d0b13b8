// The video settings chosen by the script side.
#pragma once

#include <cstdint>

namespace veskar {

// A plain record: the script interface fills it, the global context and the
// device session share it, the video session only reads it.
struct VideoConfig {
  // Frame size asked of the service and given to the encoder.
  uint16_t width = 0;
  uint16_t height = 0;
  // Bits per second asked of the service; the encoder reads the same 32 bits
  // as an unsigned value.
  int32_t bitRate = 0;
  // Length of the re-encoded history, in nanoseconds.
  int64_t historyDuration = 0;
};

}  // namespace veskar
