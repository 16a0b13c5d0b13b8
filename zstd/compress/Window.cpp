#include "zstd/compress/Window.h"

void ZSTD_window_init(ZSTD_window_t* window) {
  window->base = nullptr;
  window->dictBase = nullptr;
  window->dictLimit = 1;
  window->lowLimit = 1;
  // One past a null origin: no input can start there, so the first one never
  // counts as contiguous and starts at index 1.
  window->nextSrc = ZSTD_window_at(window->base, 1);
}

void ZSTD_window_clear(ZSTD_window_t* window) {
  const uint32_t end = static_cast<uint32_t>(ZSTD_window_indexOf(window->base, window->nextSrc));
  window->lowLimit = end;
  window->dictLimit = end;
}

uint32_t ZSTD_window_update(ZSTD_window_t* window, const void* src, size_t srcSize) {
  const uint8_t* const ip = static_cast<const uint8_t*>(src);
  uint32_t contiguous = 1;
  if (ip != window->nextSrc) {
    // The new input continues the index sequence where the old one stopped.
    const uint32_t distance =
        static_cast<uint32_t>(ZSTD_window_indexOf(window->base, window->nextSrc));
    window->lowLimit = window->dictLimit;
    window->dictLimit = distance;
    window->dictBase = window->base;
    window->base = ZSTD_window_at(ip, 0 - uint64_t{distance});
    if (window->dictLimit - window->lowLimit < ZSTD_WINDOW_MIN_OLDER_SEGMENT) {
      window->lowLimit = window->dictLimit;
    }
    contiguous = 0;
  }
  window->nextSrc = ip + srcSize;

  // Compared as addresses: the older segment may lie anywhere relative to the input.
  const uintptr_t inputStart = reinterpret_cast<uintptr_t>(ip);
  const uintptr_t inputEnd = inputStart + srcSize;
  const uintptr_t dictBase = reinterpret_cast<uintptr_t>(window->dictBase);
  if (inputEnd > dictBase + window->lowLimit && inputStart < dictBase + window->dictLimit) {
    const uint64_t overwrittenEnd = inputEnd - dictBase;
    window->lowLimit = overwrittenEnd > window->dictLimit ? window->dictLimit
                                                          : static_cast<uint32_t>(overwrittenEnd);
  }
  return contiguous;
}

uint32_t ZSTD_window_correctOverflow(ZSTD_window_t* window, uint32_t cycleLog, uint32_t maxDist,
                                     const void* src) {
  const uint32_t cycleMask = (1u << cycleLog) - 1;
  const uint32_t current = static_cast<uint32_t>(ZSTD_window_indexOf(window->base, src));
  const uint32_t newCurrent = (current & cycleMask) + maxDist;
  if (current <= newCurrent) return 0;
  const uint32_t correction = current - newCurrent;
  window->base = ZSTD_window_at(window->base, correction);
  window->dictBase = ZSTD_window_at(window->dictBase, correction);
  // A limit further back than the correction names positions beyond the
  // window, which the rebase drops: it becomes the lowest valid index, 1.
  window->lowLimit = window->lowLimit > correction ? window->lowLimit - correction : 1;
  window->dictLimit = window->dictLimit > correction ? window->dictLimit - correction : 1;
  return correction;
}
