#pragma once

// Lets a thread that has been blocked for a while give back memory it holds
// (allocator caches, unused stack) before it sleeps on, without slowing down
// short waits. Used by the blocking waits of Baton and SaturatingSemaphore.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "corval/detail/Futex.h"

namespace corval::detail {

// How long a wait lasts before the waiter counts as idle: 5 seconds, set by
// this module's static initialisation. Negative disables the idle phase;
// zero trims at once. Any thread may change it.
extern std::atomic<std::chrono::nanoseconds> defaultIdleTimeout;

struct MemoryIdler {
  static constexpr size_t kDefaultStackToRetain = 1024;
  static constexpr float kDefaultTimeoutVariationFraction = 0.5f;

  // Asks the allocator to release the calling thread's cached memory (and,
  // with --corval_memory_idler_purge_arenas, free memory of its arenas).
  // Never fails.
  static void flushLocalMallocCaches() noexcept;

  // Releases the calling thread's unused stack beyond `retain` bytes. The
  // thread stacks here are owned by the thread library, which gives no safe
  // way to do this, so this does nothing.
  static void unmapUnusedStack(size_t retain = kDefaultStackToRetain) noexcept;

  // `timeout` lengthened by a per-thread, per-moment factor in
  // [1, 1 + fraction), so that idle threads do not all trim at once.
  // Unchanged when either argument is not positive.
  static std::chrono::nanoseconds idleTimeoutWithJitter(std::chrono::nanoseconds timeout,
                                                        float fraction) noexcept;

  // Waits on `futex` until `deadline` for as long as the idle timeout; if the
  // wait is still on then, trims memory and returns nothing so that the
  // caller blocks for the rest. Returns the wait's result when it ended
  // earlier for any reason other than a time-out, and nothing without
  // waiting when the idle phase is disabled or would outlast `deadline`.
  static std::optional<FutexResult> futexWaitPreIdle(
      const Futex& futex, uint32_t expected, std::chrono::steady_clock::time_point deadline,
      std::chrono::nanoseconds idleTimeout, size_t stackToRetain, float timeoutVariationFraction,
      uint32_t waitMask = ~0u) noexcept;

  // Blocks on `futex` while it holds `expected`, until `deadline`
  // (time_point::max() for none), trimming memory once the wait has lasted
  // the idle timeout.
  static FutexResult futexWaitUntil(
      const Futex& futex, uint32_t expected, std::chrono::steady_clock::time_point deadline,
      uint32_t waitMask = ~0u,
      std::chrono::nanoseconds idleTimeout = defaultIdleTimeout.load(std::memory_order_acquire),
      size_t stackToRetain = kDefaultStackToRetain,
      float timeoutVariationFraction = kDefaultTimeoutVariationFraction) noexcept;
};

}  // namespace corval::detail
