#pragma once

// What the blocking primitives share: the deadline of a relative wait, and
// the spin phase that polls a predicate with the processor's pause hint for
// at most the policy's spin limit.

#include <chrono>

#include "corval/detail/CpuPause.h"
#include "corval/synchronization/WaitPolicy.h"

namespace corval::detail {

enum class SpinResult {
  success,  // the predicate held
  timeout,  // the deadline passed first
  advance,  // the spin limit passed first: the caller should block
};

// The steady-clock time `timeout` from now; time_point::max() (no deadline)
// when that lies beyond the clock's range.
inline std::chrono::steady_clock::time_point deadlineAfter(std::chrono::nanoseconds timeout) {
  auto now = std::chrono::steady_clock::now();
  auto max = std::chrono::steady_clock::time_point::max();
  return timeout >= max - now ? max : now + timeout;
}

// `deadline` of the steady clock; time_point::max() means none.
template <class Predicate>
SpinResult spinUntil(std::chrono::steady_clock::time_point deadline, const WaitPolicy& policy,
                     Predicate predicate) {
  if (policy.spinLimit() < std::chrono::nanoseconds(1)) {
    return SpinResult::advance;
  }
  auto start = std::chrono::steady_clock::now();
  while (true) {
    if (predicate()) {
      return SpinResult::success;
    }
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      return SpinResult::timeout;
    }
    if (now < start) {
      start = now;
    }
    if (now >= start + policy.spinLimit()) {
      return SpinResult::advance;
    }
    cpuPause();
  }
}

}  // namespace corval::detail
