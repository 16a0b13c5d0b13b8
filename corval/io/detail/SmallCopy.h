#pragma once

// Copies of a few bytes for the append fast paths of IOBufQueue and
// QueueAppender: fixed-size moves (vector registers from 16 bytes on; the
// build assumes AVX2) instead of a call to memcpy, which would cost more
// than the copy itself. Source and destination must not overlap.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace corval {

namespace detail {

// memcpy kept out of line, so that callers copying from small fixed arrays
// do not see the large branch inlined against their bounds.
void copyLarge(uint8_t* dst, const uint8_t* src, std::size_t n) noexcept;

// Copies n bytes, 16 <= n <= 32 / 32 <= n <= 64, as two blocks that may
// overlap, held in vector registers (the build assumes AVX2).
inline void copy16To32(uint8_t* dst, const uint8_t* src, std::size_t n) noexcept {
  __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
  __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + n - 16));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), a);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + n - 16), b);
}
inline void copy32To64(uint8_t* dst, const uint8_t* src, std::size_t n) noexcept {
  __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
  __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + n - 32));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), a);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + n - 32), b);
}

// Copies n bytes (no overlap) with a few fixed-size moves when n is small,
// where a call to memcpy would cost more than the copy.
inline void copySmall(uint8_t* __restrict dst, const uint8_t* __restrict src,
                      std::size_t n) noexcept {
  if (n > 16) {
    if (n > 64) {
      copyLarge(dst, src, n);
    } else if (n > 32) {
      copy32To64(dst, src, n);
    } else {
      copy16To32(dst, src, n);
    }
  } else if (n >= 8) {
    uint64_t a;
    uint64_t b;
    std::memcpy(&a, src, 8);
    std::memcpy(&b, src + n - 8, 8);
    std::memcpy(dst, &a, 8);
    std::memcpy(dst + n - 8, &b, 8);
  } else if (n >= 4) {
    uint32_t a;
    uint32_t b;
    std::memcpy(&a, src, 4);
    std::memcpy(&b, src + n - 4, 4);
    std::memcpy(dst, &a, 4);
    std::memcpy(dst + n - 4, &b, 4);
  } else if (n != 0) {
    dst[0] = src[0];
    dst[n >> 1] = src[n >> 1];
    dst[n - 1] = src[n - 1];
  }
}

}  // namespace detail

}  // namespace corval
