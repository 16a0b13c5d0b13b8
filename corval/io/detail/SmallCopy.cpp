/*
 * Holds the out-of-line memcpy that copySmall calls above 64 bytes.
 */
#include "corval/io/detail/SmallCopy.h"

namespace corval {
namespace detail {

void copyLarge(uint8_t* dst, const uint8_t* src, std::size_t n) noexcept {
  std::memcpy(dst, src, n);
}

}  // namespace detail
}  // namespace corval
