/*
 * Wraps the Linux futex system call as a wait and a wake on a 32-bit word. A wait converts its
 * optional deadline, selects the matching clock and maps errno to a FutexResult. Both directions
 * use the bitset operations with the private flag, so they pair up only within one process.
 */
#include "corval/detail/Futex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace corval::detail {

namespace {

// Splits the time since the clock's epoch into whole seconds and remaining nanoseconds: 2.5 s
// becomes {2, 500000000}. A time before the epoch becomes zero, because the kernel rejects
// negative fields; zero still counts as a passed deadline.
template <class TimePoint>
timespec toTimespec(const TimePoint& at) {
  auto since = at.time_since_epoch();
  if (since.count() < 0) {
    return timespec{0, 0};
  }
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs);
  return timespec{static_cast<time_t>(secs.count()), static_cast<long>(nanos.count())};
}

}  // namespace

FutexResult futexWaitImpl(const Futex* futex, uint32_t expected,
                          const std::chrono::system_clock::time_point* absSystemTime,
                          const std::chrono::steady_clock::time_point* absSteadyTime,
                          uint32_t waitMask) noexcept {
  // FUTEX_WAIT_BITSET takes an absolute deadline: monotonic by default,
  // the real-time clock with FUTEX_CLOCK_REALTIME.
  int op = FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG;
  timespec ts{};
  timespec* timeout = nullptr;
  if (absSystemTime != nullptr) {
    op |= FUTEX_CLOCK_REALTIME;
    ts = toTimespec(*absSystemTime);
    timeout = &ts;
  } else if (absSteadyTime != nullptr) {
    ts = toTimespec(*absSteadyTime);
    timeout = &ts;
  }
  // The kernel compares the word and queues the thread as one step with respect to wakes, so a
  // wake that follows a change of the word cannot slip in between.
  long rv = ::syscall(SYS_futex, reinterpret_cast<const uint32_t*>(futex), op, expected,
                      timeout, nullptr, waitMask);
  if (rv == 0) {
    return FutexResult::AWOKEN;
  }
  switch (errno) {
    case ETIMEDOUT:
      return FutexResult::TIMEDOUT;
    case EINTR:
      return FutexResult::INTERRUPTED;
    case EWOULDBLOCK:
      return FutexResult::VALUE_CHANGED;
    default:
      // EINVAL for a mask of zero or a malformed deadline: callers re-check
      // the word either way.
      return FutexResult::VALUE_CHANGED;
  }
}

int futexWakeImpl(const Futex* futex, int count, uint32_t wakeMask) noexcept {
  long rv = ::syscall(SYS_futex, reinterpret_cast<const uint32_t*>(futex),
                      FUTEX_WAKE_BITSET | FUTEX_PRIVATE_FLAG, count, nullptr, nullptr,
                      wakeMask);
  return rv < 0 ? 0 : static_cast<int>(rv);
}

}  // namespace corval::detail
