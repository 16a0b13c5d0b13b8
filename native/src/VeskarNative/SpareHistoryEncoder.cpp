/*
 * Hands one encoder from an ending video session to the next through a single mutex-guarded slot,
 * which put fills and take empties.
 */
#include "VeskarNative/SpareHistoryEncoder.h"

#include <utility>

namespace veskar {

void SpareHistoryEncoder::put(std::unique_ptr<HistoryEncoder> encoder) {
  std::unique_ptr<HistoryEncoder> old;
  // Declared after old, so the lock is released before the replaced encoder is destroyed.
  std::lock_guard lock(mutex_);
  old = std::exchange(encoder_, std::move(encoder));
}

std::unique_ptr<HistoryEncoder> SpareHistoryEncoder::take(const VideoConfig& config) {
  std::unique_ptr<HistoryEncoder> kept;
  {
    std::lock_guard lock(mutex_);
    kept = std::move(encoder_);
  }
  if (!kept || !kept->encodes(config)) {
    return nullptr;
  }
  kept->startNewHistory();
  return kept;
}

void SpareHistoryEncoder::clear() {
  std::unique_ptr<HistoryEncoder> old;
  std::lock_guard lock(mutex_);
  old = std::move(encoder_);
}

}  // namespace veskar
