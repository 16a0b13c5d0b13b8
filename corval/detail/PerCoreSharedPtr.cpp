/*
 * Turns the machine's cache layout into a slot count, computed once and kept.
 */
#include "corval/detail/PerCoreSharedPtr.h"

#include <algorithm>

namespace corval::detail {

size_t perCoreSlotCount(const CacheLocality& locality) noexcept {
  size_t caches = locality.numCachesByLevel.empty() ? 1 : locality.numCachesByLevel.front();
  // 16 caches give 4 slots, 0 give 1.
  return std::clamp<size_t>(caches, 1, kPerCoreMaxSlots);
}

size_t perCoreSlots() noexcept {
  static const size_t slots = perCoreSlotCount(CacheLocality::system());
  return slots;
}

}  // namespace corval::detail
