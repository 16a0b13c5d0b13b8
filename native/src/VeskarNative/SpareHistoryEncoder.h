// Keeps the history encoder of a headset's ended video session for its next
// one, so that a reconnect goes on with an open encoder instead of opening
// another (see HistoryEncoder.h).
//
// Threads: all members are thread-safe.
#pragma once

#include <memory>
#include <mutex>

#include "VeskarNative/HistoryEncoder.h"
#include "VeskarNative/VideoConfig.h"

namespace veskar {

class SpareHistoryEncoder {
 public:
  // Keeps `encoder`, which no one uses any more, in place of the one kept.
  void put(std::unique_ptr<HistoryEncoder> encoder);

  // The kept encoder, ready for a new history, when it encodes with the
  // settings of `config`; otherwise null, and the kept one is freed.
  std::unique_ptr<HistoryEncoder> take(const VideoConfig& config);

  // Frees the kept encoder.
  void clear();

 private:
  std::mutex mutex_;
  std::unique_ptr<HistoryEncoder> encoder_;
};

}  // namespace veskar
