/*
 * Splits a long futex wait into a short idle phase and the remaining wait, trimming free heap
 * memory in between. futexWaitUntil first calls futexWaitPreIdle; a result from there ends the
 * wait, while nullopt sends it on to block until the real deadline. The idle phase is stretched by
 * a factor hashed from thread and time, which spreads out the trims of threads that went to sleep
 * together.
 */
#include "corval/detail/MemoryIdler.h"

#include <malloc.h>
#include <pthread.h>

#include <algorithm>

#include <gflags/gflags.h>

DEFINE_bool(corval_memory_idler_purge_arenas, true,
            "Return free memory of the malloc arenas to the system when a thread goes idle");

namespace corval::detail {

std::atomic<std::chrono::nanoseconds> defaultIdleTimeout{std::chrono::seconds(5)};

namespace {

// FNV-1a over the eight bytes of the value, lowest byte first.
uint64_t fnv64(uint64_t value) noexcept {
  uint64_t hash = 0xCBF29CE484222325ULL;
  for (int i = 0; i < 8; ++i) {
    hash ^= (value >> (8 * i)) & 0xFF;
    hash *= 0x100000001B3ULL;
  }
  return hash;
}

// Folds two hashes into one; the arguments are not interchangeable, since upper enters twice.
uint64_t hash128to64(uint64_t upper, uint64_t lower) noexcept {
  constexpr uint64_t kMul = 0x9DDFEA08EB382D69ULL;
  uint64_t a = (lower ^ upper) * kMul;
  a ^= (a >> 47);
  uint64_t b = (upper ^ a) * kMul;
  b ^= (b >> 47);
  return b * kMul;
}

uint64_t wangMix64(uint64_t key) noexcept {
  key = (~key) + (key << 21);
  key = key ^ (key >> 24);
  key = (key + (key << 3)) + (key << 8);
  key = key ^ (key >> 14);
  key = (key + (key << 2)) + (key << 4);
  key = key ^ (key >> 28);
  key = key + (key << 31);
  return key;
}

}  // namespace

void MemoryIdler::flushLocalMallocCaches() noexcept {
  // The C library's allocator offers no control over its per-thread cache;
  // what it offers is trimming the free memory of its arenas.
  if (FLAGS_corval_memory_idler_purge_arenas) {
    ::malloc_trim(0);
  }
}

void MemoryIdler::unmapUnusedStack(size_t /*retain*/) noexcept {}

std::chrono::nanoseconds MemoryIdler::idleTimeoutWithJitter(std::chrono::nanoseconds timeout,
                                                            float fraction) noexcept {
  // Written as a negated comparison so that a NaN fraction also returns the timeout unchanged.
  if (!(fraction > 0.0f) || timeout.count() <= 0) {
    return timeout;
  }
  // The thread id separates threads that arrive in the same 100 ns clock tick; the time varies the
  // result between waits of one thread.
  uint64_t threadHash = fnv64(static_cast<uint64_t>(::pthread_self()));
  auto ticks = std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, 10000000>>>(
      std::chrono::system_clock::now().time_since_epoch());
  uint64_t timeHash = fnv64(static_cast<uint64_t>(ticks.count()));
  uint64_t h = wangMix64(hash128to64(threadHash, timeHash));
  // Dividing by 2^64 maps the hash to a fraction of the range: with 5 s, fraction 0.5 and a hash
  // of 2^63, scale is 1.25 and the result about 6.25 s.
  float scale = 1.0f + fraction * (static_cast<float>(h) / 18446744073709551616.0f);
  return std::chrono::nanoseconds(static_cast<int64_t>(static_cast<float>(timeout.count()) * scale));
}

std::optional<FutexResult> MemoryIdler::futexWaitPreIdle(
    const Futex& futex, uint32_t expected, std::chrono::steady_clock::time_point deadline,
    std::chrono::nanoseconds idleTimeout, size_t stackToRetain, float timeoutVariationFraction,
    uint32_t waitMask) noexcept {
  if (idleTimeout.count() < 0) {
    return std::nullopt;
  }
  // Zero skips both jitter and waiting and goes straight to the trim.
  if (idleTimeout.count() > 0) {
    idleTimeout = std::max(std::chrono::nanoseconds(0),
                           idleTimeoutWithJitter(idleTimeout, timeoutVariationFraction));
  }
  if (idleTimeout.count() > 0) {
    auto now = std::chrono::steady_clock::now();
    // No trim happens when the deadline falls within the idle phase. Passing this check also means
    // now + idleTimeout lies before the deadline, so the sum cannot overflow.
    if (deadline <= now || deadline - now <= idleTimeout) {
      return std::nullopt;
    }
    auto idleDeadline = now + idleTimeout;
    FutexResult rv = detail::futexWaitUntil(&futex, expected, idleDeadline, waitMask);
    // Only a time-out means the thread is idle; any other result goes back to the caller
    // untrimmed.
    if (rv != FutexResult::TIMEDOUT) {
      return rv;
    }
  }
  flushLocalMallocCaches();
  unmapUnusedStack(stackToRetain);
  return std::nullopt;
}

FutexResult MemoryIdler::futexWaitUntil(const Futex& futex, uint32_t expected,
                                        std::chrono::steady_clock::time_point deadline,
                                        uint32_t waitMask, std::chrono::nanoseconds idleTimeout,
                                        size_t stackToRetain,
                                        float timeoutVariationFraction) noexcept {
  if (auto rv = futexWaitPreIdle(futex, expected, deadline, idleTimeout, stackToRetain,
                                 timeoutVariationFraction, waitMask)) {
    return *rv;
  }
  // max() stands for no deadline, so the untimed wait is used.
  if (deadline == std::chrono::steady_clock::time_point::max()) {
    return futexWait(&futex, expected, waitMask);
  }
  return detail::futexWaitUntil(&futex, expected, deadline, waitMask);
}

}  // namespace corval::detail
