// CRC-32 by folding 16-byte blocks with carry-less multiplication, ending in
// a Barrett reduction to the 32-bit register. In reflected order the low
// quadword of an accumulator holds its high-order coefficients.

#include <immintrin.h>

#include "corval/hash/detail/ChecksumConstants.h"
#include "corval/hash/detail/ChecksumDetail.h"
#include "corval/hash/detail/CrcAppendZeroes.h"

#define CORVAL_CRC32_TARGET __attribute__((target("pclmul,sse4.1")))

namespace corval::detail {

namespace {

constexpr size_t kBlock = 16;

CORVAL_CRC32_TARGET inline __m128i foldConstants(const FoldPair& pair) {
  return _mm_set_epi64x(static_cast<int64_t>(pair.low), static_cast<int64_t>(pair.high));
}

// `acc` moved forward onto the position of `next` and added to it.
CORVAL_CRC32_TARGET inline __m128i fold(__m128i acc, __m128i k, __m128i next) {
  const __m128i high = _mm_clmulepi64_si128(acc, k, 0x00);
  const __m128i low = _mm_clmulepi64_si128(acc, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

// Reduces a 64-bit remainder (low 64 bits of `u`, reflected) modulo the
// polynomial.
CORVAL_CRC32_TARGET inline uint32_t barrett(__m128i u) {
  const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
  const __m128i k = _mm_set_epi64x(static_cast<int64_t>(kCrc32BarrettPoly),
                                   static_cast<int64_t>(kCrc32BarrettQuotient));
  const __m128i quotient = _mm_clmulepi64_si128(_mm_and_si128(u, mask32), k, 0x00);
  const __m128i multiple = _mm_clmulepi64_si128(_mm_and_si128(quotient, mask32), k, 0x10);
  return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(u, multiple), 1));
}

// Folds `blocks` (at least 1) 16-byte-aligned blocks into the register.
CORVAL_CRC32_TARGET uint32_t foldBlocks(const uint8_t* p, size_t blocks, uint32_t crc) {
  auto load = [p](size_t i) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(p + kBlock * i));
  };
  const __m128i start = _mm_cvtsi32_si128(static_cast<int>(crc));
  const __m128i k1024 = foldConstants(kCrc32Fold1024);
  const __m128i k512 = foldConstants(kCrc32Fold512);
  const __m128i k256 = foldConstants(kCrc32Fold256);
  const __m128i k128 = foldConstants(kCrc32Fold128);

  __m128i acc;
  size_t i;
  if (blocks >= 4) {
    __m128i x0, x1, x2, x3;
    if (blocks >= 8) {
      x0 = _mm_xor_si128(load(0), start);
      x1 = load(1);
      x2 = load(2);
      x3 = load(3);
      __m128i x4 = load(4), x5 = load(5), x6 = load(6), x7 = load(7);
      const size_t stripes = blocks & ~size_t{7};
      for (i = 8; i < stripes; i += 8) {
        x0 = fold(x0, k1024, load(i));
        x1 = fold(x1, k1024, load(i + 1));
        x2 = fold(x2, k1024, load(i + 2));
        x3 = fold(x3, k1024, load(i + 3));
        x4 = fold(x4, k1024, load(i + 4));
        x5 = fold(x5, k1024, load(i + 5));
        x6 = fold(x6, k1024, load(i + 6));
        x7 = fold(x7, k1024, load(i + 7));
      }
      x0 = fold(x0, k512, x4);
      x1 = fold(x1, k512, x5);
      x2 = fold(x2, k512, x6);
      x3 = fold(x3, k512, x7);
    } else {
      x0 = _mm_xor_si128(load(0), start);
      x1 = load(1);
      x2 = load(2);
      x3 = load(3);
      i = 4;
    }
    if (blocks - i >= 4) {
      x0 = fold(x0, k512, load(i));
      x1 = fold(x1, k512, load(i + 1));
      x2 = fold(x2, k512, load(i + 2));
      x3 = fold(x3, k512, load(i + 3));
      i += 4;
    }
    x2 = fold(x0, k256, x2);
    x3 = fold(x1, k256, x3);
    acc = fold(x2, k128, x3);
  } else {
    acc = _mm_xor_si128(load(0), start);
    i = 1;
  }
  for (; i < blocks; ++i) {
    acc = fold(acc, k128, load(i));
  }

  // 128 to 96 bits: the high-order quadword moves onto the low-order one.
  const __m128i t96 = _mm_clmulepi64_si128(acc, k128, 0x10);
  acc = _mm_xor_si128(_mm_srli_si128(acc, 8), t96);
  // 96 to 64 bits.
  const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
  const __m128i k64 = _mm_cvtsi64_si128(static_cast<int64_t>(kCrc32Fold96To64));
  const __m128i t64 = _mm_clmulepi64_si128(_mm_and_si128(acc, mask32), k64, 0x00);
  acc = _mm_xor_si128(_mm_srli_si128(acc, 4), t64);
  return barrett(acc);
}

// a * b modulo the polynomial, both reflected: the carry-less product,
// shifted into the reflected 64-bit form, reduced by Barrett reduction.
CORVAL_CRC32_TARGET inline uint32_t multiplyModulo(uint32_t a, uint32_t b) {
  const __m128i product = _mm_clmulepi64_si128(_mm_cvtsi32_si128(static_cast<int>(a)),
                                               _mm_cvtsi32_si128(static_cast<int>(b)), 0x00);
  return barrett(_mm_slli_epi64(product, 1));
}

}  // namespace

CORVAL_CRC32_TARGET uint32_t crc32_hw(const uint8_t* data, size_t nbytes,
                                      uint32_t startingChecksum) {
  size_t head = (-reinterpret_cast<uintptr_t>(data)) & (kBlock - 1);
  if (head > nbytes) {
    head = nbytes;
  }
  uint32_t crc = crc32_sw(data, head, startingChecksum);
  data += head;
  nbytes -= head;
  const size_t blocks = nbytes / kBlock;
  if (blocks != 0) {
    crc = foldBlocks(data, blocks, crc);
    data += blocks * kBlock;
    nbytes -= blocks * kBlock;
  }
  return crc32_sw(data, nbytes, crc);
}

CORVAL_CRC32_TARGET uint32_t crc32_append_zeroes_hw(uint32_t crc, size_t len) {
  return crc32_append_zeroes(crc32_sw, multiplyModulo, kCrc32Powers, crc, len);
}

}  // namespace corval::detail
