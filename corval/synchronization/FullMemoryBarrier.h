#pragma once

// A sequentially consistent fence for code that must order a store before a
// later load of another location (the store-load case that acquire and
// release do not cover). It is an atomic exchange on a dummy word rather
// than a fence instruction so that thread sanitizers understand it.

#include <atomic>

namespace corval {

inline void fullMemoryBarrier() noexcept {
  static std::atomic<int> dummy{0};
  dummy.exchange(0, std::memory_order_seq_cst);
}

}  // namespace corval
