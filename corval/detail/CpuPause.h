#pragma once

// The processor's spin-wait hint: tells the core that the caller is busy
// waiting, which saves power and frees resources for a sibling hyper-thread.

#include <immintrin.h>

namespace corval::detail {

inline void cpuPause() noexcept {
  _mm_pause();
}

}  // namespace corval::detail
