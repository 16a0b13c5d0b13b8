/*
 * Limits how often a message is logged, using one shared atomic timestamp.
 */
#include "thrift/lib/cpp2/async/ClientBufferedStream.h"

namespace apache::thrift::detail {

bool shouldLogHeaderFrame(std::atomic<std::int64_t>& lastLogMs) noexcept {
  const std::int64_t nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
  std::int64_t last = lastLogMs.load(std::memory_order_relaxed);
  // Zero means never logged; with last at 5000, a call at 5999 is refused and one at 6000 goes on.
  if (last != 0 && nowMs - last < 1000) {
    return false;
  }
  return lastLogMs.compare_exchange_strong(last, nowMs, std::memory_order_relaxed);
}

}  // namespace apache::thrift::detail
