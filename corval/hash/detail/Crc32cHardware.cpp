// CRC-32C with the processor's CRC32 instruction. Long inputs run three
// independent instruction streams to hide the instruction's latency and merge
// them with one carry-less multiplication per block.

#include <immintrin.h>

#include <cstring>

#include "corval/hash/detail/ChecksumConstants.h"
#include "corval/hash/detail/ChecksumDetail.h"

#define CORVAL_CRC32C_TARGET __attribute__((target("sse4.2,pclmul")))

namespace corval::detail {

namespace {

// Below this the three-stream set-up costs more than it saves.
constexpr size_t kStreamsThreshold = 216;
constexpr size_t kRowBytes = 24;

inline uint64_t load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline uint16_t load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

CORVAL_CRC32C_TARGET inline uint64_t clmulLow(uint64_t a, uint64_t b) {
  return static_cast<uint64_t>(
      _mm_cvtsi128_si64(_mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<int64_t>(a)),
                                             _mm_cvtsi64_si128(static_cast<int64_t>(b)), 0x00)));
}

// Feeds the 0 to 7 bytes of `n` below 8 as 4-, 2- and 1-byte steps.
CORVAL_CRC32C_TARGET inline uint64_t feedTail(uint64_t crc, const uint8_t* p, size_t n) {
  if (n & 4) {
    crc = _mm_crc32_u32(static_cast<uint32_t>(crc), load32(p));
    p += 4;
  }
  if (n & 2) {
    crc = _mm_crc32_u16(static_cast<uint32_t>(crc), load16(p));
    p += 2;
  }
  if (n & 1) {
    crc = _mm_crc32_u8(static_cast<uint32_t>(crc), *p);
  }
  return crc;
}

// One block of `rows` rows: three consecutive segments of `rows` words,
// each with its own register; the last word of the third segment carries the
// merged first two registers into the third.
CORVAL_CRC32C_TARGET inline uint64_t threeStreams(uint64_t crc, const uint8_t* p, size_t rows) {
  const uint8_t* s0 = p;
  const uint8_t* s1 = p + 8 * rows;
  const uint8_t* s2 = p + 16 * rows;
  uint64_t c0 = crc;
  uint64_t c1 = 0;
  uint64_t c2 = 0;
  for (size_t i = 0; i + 1 < rows; ++i) {
    c0 = _mm_crc32_u64(c0, load64(s0 + 8 * i));
    c1 = _mm_crc32_u64(c1, load64(s1 + 8 * i));
    c2 = _mm_crc32_u64(c2, load64(s2 + 8 * i));
  }
  const size_t last = 8 * (rows - 1);
  c0 = _mm_crc32_u64(c0, load64(s0 + last));
  c1 = _mm_crc32_u64(c1, load64(s1 + last));
  const MergePair& k = kCrc32cMerge[rows - 1];
  const uint64_t merged = clmulLow(c0, k.first) ^ clmulLow(c1, k.second);
  return _mm_crc32_u64(c2, merged ^ load64(s2 + last));
}

}  // namespace

CORVAL_CRC32C_TARGET uint32_t crc32c_hw(const uint8_t* data, size_t nbytes,
                                        uint32_t startingChecksum) {
  uint64_t crc = startingChecksum;
  if (nbytes >= 8) {
    if (nbytes > kStreamsThreshold) {
      const size_t misalignment = (-reinterpret_cast<uintptr_t>(data)) & 7;
      if (misalignment & 1) {
        crc = _mm_crc32_u8(static_cast<uint32_t>(crc), *data);
        data += 1;
      }
      if (misalignment & 2) {
        crc = _mm_crc32_u16(static_cast<uint32_t>(crc), load16(data));
        data += 2;
      }
      if (misalignment & 4) {
        crc = _mm_crc32_u32(static_cast<uint32_t>(crc), load32(data));
        data += 4;
      }
      nbytes -= misalignment;

      size_t rows = nbytes / kRowBytes;
      nbytes %= kRowBytes;
      size_t blockRows = rows % kMergeRows;
      if (blockRows == 0) {
        blockRows = kMergeRows;
      }
      while (rows != 0) {
        crc = threeStreams(crc, data, blockRows);
        data += kRowBytes * blockRows;
        rows -= blockRows;
        blockRows = kMergeRows;
      }
    }
    for (; nbytes >= 8; nbytes -= 8, data += 8) {
      crc = _mm_crc32_u64(crc, load64(data));
    }
  }
  return static_cast<uint32_t>(feedTail(crc, data, nbytes));
}

CORVAL_CRC32C_TARGET uint32_t crc32c_append_zeroes_hw(uint32_t crc, size_t len) {
  static constexpr uint8_t kZeroes[3] = {0, 0, 0};
  crc = crc32c_hw(kZeroes, len % 4, crc);
  size_t words = len / 4;
  for (size_t k = 0; words != 0; ++k, words >>= 1) {
    if (words & 1) {
      // The product, shifted into the CRC32 instruction's 64-bit order, is
      // reduced by feeding its high-order half into a zero register.
      const uint64_t product = clmulLow(crc, kCrc32cPowers[k]) << 1;
      crc = _mm_crc32_u32(0, static_cast<uint32_t>(product)) ^ static_cast<uint32_t>(product >> 32);
    }
  }
  return crc;
}

}  // namespace corval::detail
