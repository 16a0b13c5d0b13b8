// CRC-32C with the processor's CRC32 instruction. Long inputs run three
// independent instruction streams to hide the instruction's latency and merge
// them with one carry-less multiplication per block. Longer inputs also fold
// a leading part with carry-less multiplication while the streams run: the
// two use different execution units, so together they pass the one-word-
// per-cycle limit of the CRC32 instruction.

#include <immintrin.h>

#include <cstring>

#include "corval/hash/detail/ChecksumConstants.h"
#include "corval/hash/detail/ChecksumDetail.h"
#include "corval/hash/detail/CrcAppendZeroes.h"

#define CORVAL_CRC32C_TARGET __attribute__((target("sse4.2,pclmul")))

namespace corval::detail {

namespace {

// Below this the three-stream set-up costs more than it saves.
constexpr size_t kStreamsThreshold = 216;
constexpr size_t kRowBytes = 24;
// From this length on, the folding runs beside the streams; below it the
// final shift over the streams' bytes costs more than the folding saves.
constexpr size_t kFusedThreshold = 2048;
// Each step folds 64 bytes (four 16-byte accumulators) per eight rows (192
// bytes) of the streams: the split that ran fastest on the machines tried.
constexpr size_t kFoldStepBytes = 64;
constexpr size_t kRowsPerFoldStep = 8;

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

CORVAL_CRC32C_TARGET inline __m128i foldConstants(const FoldPair& pair) {
  return _mm_set_epi64x(static_cast<int64_t>(pair.low), static_cast<int64_t>(pair.high));
}

// `acc` moved forward onto the position of `next` and added to it.
CORVAL_CRC32C_TARGET inline __m128i fold(__m128i acc, __m128i k, __m128i next) {
  const __m128i high = _mm_clmulepi64_si128(acc, k, 0x00);
  const __m128i low = _mm_clmulepi64_si128(acc, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

CORVAL_CRC32C_TARGET inline __m128i load128(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Four accumulators folding a stretch 64 bytes at a time.
struct FoldLanes {
  __m128i x0, x1, x2, x3;
  const uint8_t* next;
};

CORVAL_CRC32C_TARGET inline void foldStep(FoldLanes& f, __m128i k512) {
  f.x0 = fold(f.x0, k512, load128(f.next));
  f.x1 = fold(f.x1, k512, load128(f.next + 16));
  f.x2 = fold(f.x2, k512, load128(f.next + 32));
  f.x3 = fold(f.x3, k512, load128(f.next + 48));
  f.next += kFoldStepBytes;
}

// threeStreams over `rows` rows (a multiple of kRowsPerFoldStep), with one
// folding step per kRowsPerFoldStep rows interleaved.
CORVAL_CRC32C_TARGET inline uint64_t threeStreamsFolding(uint64_t crc, const uint8_t* p,
                                                         size_t rows, FoldLanes& f,
                                                         __m128i k512) {
  const uint8_t* s0 = p;
  const uint8_t* s1 = p + 8 * rows;
  const uint8_t* s2 = p + 16 * rows;
  uint64_t c0 = crc;
  uint64_t c1 = 0;
  uint64_t c2 = 0;
  for (size_t i = 0; i + kRowsPerFoldStep < rows; i += kRowsPerFoldStep) {
    for (size_t j = i; j < i + kRowsPerFoldStep; ++j) {
      c0 = _mm_crc32_u64(c0, load64(s0 + 8 * j));
      c1 = _mm_crc32_u64(c1, load64(s1 + 8 * j));
      c2 = _mm_crc32_u64(c2, load64(s2 + 8 * j));
    }
    foldStep(f, k512);
  }
  for (size_t j = rows - kRowsPerFoldStep; j + 1 < rows; ++j) {
    c0 = _mm_crc32_u64(c0, load64(s0 + 8 * j));
    c1 = _mm_crc32_u64(c1, load64(s1 + 8 * j));
    c2 = _mm_crc32_u64(c2, load64(s2 + 8 * j));
  }
  foldStep(f, k512);
  const size_t last = 8 * (rows - 1);
  c0 = _mm_crc32_u64(c0, load64(s0 + last));
  c1 = _mm_crc32_u64(c1, load64(s1 + last));
  const MergePair& k = kCrc32cMerge[rows - 1];
  const uint64_t merged = clmulLow(c0, k.first) ^ clmulLow(c1, k.second);
  return _mm_crc32_u64(c2, merged ^ load64(s2 + last));
}

// The reflected register holding the polynomial 1.
constexpr uint32_t kOne = 0x80000000U;

// a * b modulo the polynomial, both reflected: the product, shifted into the
// CRC32 instruction's 64-bit order, is reduced by feeding its high-order
// half into a zero register.
CORVAL_CRC32C_TARGET inline uint32_t multiplyModulo(uint32_t a, uint32_t b) {
  const uint64_t product = clmulLow(a, b) << 1;
  return _mm_crc32_u32(0, static_cast<uint32_t>(product)) ^ static_cast<uint32_t>(product >> 32);
}

// The register after `steps` steps over the input at `data`, from `crc`:
// the first 64 * (steps + 1) bytes are folded, the next 192 * steps bytes
// run through the streams from a zero register, and the two registers are
// joined by shifting the folded one over the streams' bytes.
CORVAL_CRC32C_TARGET uint64_t foldedAndStreamed(uint64_t crc, const uint8_t* data, size_t steps) {
  const __m128i k512 = foldConstants(kCrc32cWideFold.by512);
  FoldLanes f;
  f.x0 = _mm_xor_si128(load128(data), _mm_cvtsi32_si128(static_cast<int>(crc)));
  f.x1 = load128(data + 16);
  f.x2 = load128(data + 32);
  f.x3 = load128(data + 48);
  f.next = data + kFoldStepBytes;
  const uint8_t* streams = data + kFoldStepBytes * (steps + 1);

  size_t rows = steps * kRowsPerFoldStep;
  // x^(8 * the streams' bytes) modulo the polynomial, the shift of the
  // folded register, worked out from the register that holds 1; it depends
  // on the length only, so it proceeds beside the loop.
  const uint32_t shift = crc32c_append_zeroes_hw(kOne, rows * kRowBytes);
  size_t blockRows = rows % kMergeRows;
  if (blockRows == 0) {
    blockRows = kMergeRows;
  }
  uint64_t streamed = 0;
  while (rows != 0) {
    streamed = threeStreamsFolding(streamed, streams, blockRows, f, k512);
    streams += kRowBytes * blockRows;
    rows -= blockRows;
    blockRows = kMergeRows;
  }

  // The four accumulators collapse into one 16-byte block whose register
  // from zero is that of the folded bytes from `crc`.
  const __m128i x2 = fold(f.x0, foldConstants(kCrc32cWideFold.by256), f.x2);
  const __m128i x3 = fold(f.x1, foldConstants(kCrc32cWideFold.by256), f.x3);
  const __m128i block = fold(x2, foldConstants(kCrc32cWideFold.by128), x3);
  uint64_t folded = _mm_crc32_u64(0, static_cast<uint64_t>(_mm_cvtsi128_si64(block)));
  folded = _mm_crc32_u64(folded, static_cast<uint64_t>(_mm_extract_epi64(block, 1)));
  return multiplyModulo(static_cast<uint32_t>(folded), shift) ^ streamed;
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

      if (nbytes >= kFusedThreshold) {
        const size_t steps =
            (nbytes - kFoldStepBytes) / (kFoldStepBytes + kRowsPerFoldStep * kRowBytes);
        crc = foldedAndStreamed(crc, data, steps);
        const size_t done = kFoldStepBytes + steps * (kFoldStepBytes + kRowsPerFoldStep * kRowBytes);
        data += done;
        nbytes -= done;
      }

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
  return crc32_append_zeroes(crc32c_hw, multiplyModulo, kCrc32cPowers, crc, len);
}

}  // namespace corval::detail
