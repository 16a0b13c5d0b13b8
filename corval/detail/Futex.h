#pragma once

// Wait and wake on the address of a 32-bit atomic word, with 32-bit masks
// that select which waiters a wake reaches, and optional absolute deadlines.
//
// A wait blocks only while the word still holds the expected value; every
// return may be spurious, so callers always re-read the word. A wake reaches
// waiters on the same address whose wait mask shares a bit with the wake mask.
// All functions are thread-safe and never throw.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <type_traits>

namespace corval::detail {

using Futex = std::atomic<uint32_t>;

enum class FutexResult {
  VALUE_CHANGED,  // the word did not hold the expected value
  AWOKEN,         // woken by a wake (or spuriously)
  INTERRUPTED,    // a signal interrupted the wait
  TIMEDOUT,       // the deadline passed
};

// Blocks while `*futex == expected`. At most one of the deadlines may be
// given (null means none); the system-clock one follows wall-clock changes.
FutexResult futexWaitImpl(const Futex* futex, uint32_t expected,
                          const std::chrono::system_clock::time_point* absSystemTime,
                          const std::chrono::steady_clock::time_point* absSteadyTime,
                          uint32_t waitMask) noexcept;

// Wakes up to `count` waiters (INT32_MAX for all) on `futex` whose wait mask
// intersects `wakeMask`; returns how many were woken.
int futexWakeImpl(const Futex* futex, int count, uint32_t wakeMask) noexcept;

inline FutexResult futexWait(const Futex* futex, uint32_t expected,
                             uint32_t waitMask = ~0u) noexcept {
  return futexWaitImpl(futex, expected, nullptr, nullptr, waitMask);
}

// Deadline of the steady or the system clock (any duration type).
template <class Clock, class Duration>
FutexResult futexWaitUntil(const Futex* futex, uint32_t expected,
                           const std::chrono::time_point<Clock, Duration>& deadline,
                           uint32_t waitMask = ~0u) noexcept {
  static_assert(std::is_same_v<Clock, std::chrono::steady_clock> ||
                    std::is_same_v<Clock, std::chrono::system_clock>,
                "futex deadlines use the steady or the system clock");
  auto at = std::chrono::time_point_cast<typename Clock::duration>(deadline);
  if constexpr (std::is_same_v<Clock, std::chrono::steady_clock>) {
    return futexWaitImpl(futex, expected, nullptr, &at, waitMask);
  } else {
    return futexWaitImpl(futex, expected, &at, nullptr, waitMask);
  }
}

inline int futexWake(const Futex* futex, int count = INT32_MAX,
                     uint32_t wakeMask = ~0u) noexcept {
  return futexWakeImpl(futex, count, wakeMask);
}

}  // namespace corval::detail
