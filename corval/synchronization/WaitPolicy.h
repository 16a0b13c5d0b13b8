#pragma once

// How a blocking wait of Baton and SaturatingSemaphore behaves before it
// blocks: how long it spins, and whether it reports the coming block.

#include <chrono>

namespace corval {

class WaitPolicy {
 public:
  static constexpr std::chrono::nanoseconds kDefaultSpinLimit{2000};

  // The longest time to spin before blocking; 0 or less blocks at once.
  std::chrono::nanoseconds spinLimit() const noexcept { return spinLimit_; }
  WaitPolicy& spinLimit(std::chrono::nanoseconds limit) noexcept {
    spinLimit_ = limit;
    return *this;
  }

  // Whether a wait about to block reports its expected blocking time.
  bool logBlocking() const noexcept { return logBlocking_; }
  WaitPolicy& logBlocking(bool log) noexcept {
    logBlocking_ = log;
    return *this;
  }

 private:
  std::chrono::nanoseconds spinLimit_ = kDefaultSpinLimit;
  bool logBlocking_ = true;
};

namespace detail {

// Receives the expected blocking time of a wait about to block. Nothing
// listens in this library; the call marks where a profiler would hook in.
inline void reportBlockingOperation(std::chrono::milliseconds /*expected*/) noexcept {}

}  // namespace detail

}  // namespace corval
