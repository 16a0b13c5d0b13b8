#pragma once

// The multiplication step of the combine routines, shared by the software
// and hardware forms of both polynomials; each form supplies its own byte
// routine and multiplication.

#include <array>
#include <cstddef>
#include <cstdint>

#include "corval/hash/detail/ChecksumConstants.h"

namespace corval::detail {

// The register `crc` advanced over `len` zero bytes: the len % 4 bytes short
// of whole words through `feed` (a byte routine of the polynomial, called as
// feed(bytes, count, crc)), then, for each set bit k of len / 4, one
// multiply(crc, powers[k]) modulo the polynomial.
template <typename Feed, typename Multiply>
inline uint32_t crc32_append_zeroes(Feed feed, Multiply multiply,
                                    const std::array<uint32_t, kPowersCount>& powers, uint32_t crc,
                                    size_t len) {
  static constexpr uint8_t kZeroes[3] = {0, 0, 0};
  crc = feed(kZeroes, len % 4, crc);
  size_t words = len / 4;
  for (size_t k = 0; words != 0; ++k, words >>= 1) {
    if (words & 1) {
      crc = multiply(crc, powers[k]);
    }
  }
  return crc;
}

}  // namespace corval::detail
