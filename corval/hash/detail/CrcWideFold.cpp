// The 512-bit folding paths: sixteen 128-bit accumulators (four registers of
// four lanes) fold 256 bytes per step, then collapse into one 16-byte block
// whose CRC from a zero register equals that of the input from its start.
// The block and whatever follows the folded bulk go through the 128-bit
// hardware paths.

#include <immintrin.h>

#include <cstring>

#include "corval/hash/detail/ChecksumConstants.h"
#include "corval/hash/detail/ChecksumDetail.h"

#define CORVAL_WIDE_FOLD_TARGET __attribute__((target("avx512f,vpclmulqdq,pclmul,sse4.2")))

namespace corval::detail {

namespace {

constexpr size_t kStep = 256;
// Below this the collapse costs more than the wide steps save.
constexpr size_t kWideThreshold = 512;

// Lanes from the highest down, each a (low quadword, high quadword) pair.
CORVAL_WIDE_FOLD_TARGET inline __m512i lanes(const FoldPair& l3, const FoldPair& l2,
                                             const FoldPair& l1, const FoldPair& l0) {
  auto q = [](uint64_t v) { return static_cast<int64_t>(v); };
  return _mm512_set_epi64(q(l3.low), q(l3.high), q(l2.low), q(l2.high), q(l1.low), q(l1.high),
                          q(l0.low), q(l0.high));
}

CORVAL_WIDE_FOLD_TARGET inline __m512i broadcastPair(const FoldPair& k) {
  return lanes(k, k, k, k);
}

CORVAL_WIDE_FOLD_TARGET inline __m512i load(const uint8_t* p) { return _mm512_loadu_si512(p); }

CORVAL_WIDE_FOLD_TARGET inline __m512i fold(__m512i acc, __m512i k, __m512i next) {
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(acc, k, 0x00),
                                   _mm512_clmulepi64_epi128(acc, k, 0x11), next, 0x96);
}

// Sixteen 128-bit accumulators over one 256-byte stretch.
struct Accumulators {
  __m512i z0, z1, z2, z3;
};

// The first 256 bytes at `p`, fed from register `crc`.
CORVAL_WIDE_FOLD_TARGET inline Accumulators startFold(const uint8_t* p, uint32_t crc) {
  const __m512i start = _mm512_set_epi64(0, 0, 0, 0, 0, 0, 0, crc);
  return {_mm512_xor_si512(load(p), start), load(p + 64), load(p + 128), load(p + 192)};
}

// Moves the accumulators onto the next 256 bytes at `p`.
CORVAL_WIDE_FOLD_TARGET inline void foldStep(Accumulators& a, const uint8_t* p, __m512i k2048) {
  a.z0 = fold(a.z0, k2048, load(p));
  a.z1 = fold(a.z1, k2048, load(p + 64));
  a.z2 = fold(a.z2, k2048, load(p + 128));
  a.z3 = fold(a.z3, k2048, load(p + 192));
}

// Collapses the accumulators into the 16 bytes at `out`, whose CRC from a
// zero register is that of everything folded.
CORVAL_WIDE_FOLD_TARGET void collapse(const Accumulators& a, const WideFoldConstants& c,
                                      uint8_t* out) {
  const __m512i z2 = fold(a.z0, broadcastPair(c.by1024), a.z2);
  __m512i z3 = fold(a.z1, broadcastPair(c.by1024), a.z3);
  z3 = fold(z2, broadcastPair(c.by512), z3);

  // Lanes 0 to 2 sit 384, 256 and 128 bits before lane 3; lane 3 is already
  // in place and is added as it is.
  const __m512i k = lanes(FoldPair{0, 0}, c.by128, c.by256, c.by384);
  const __m512i moved = _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(z3, k, 0x00),
                                                  _mm512_clmulepi64_epi128(z3, k, 0x11),
                                                  _mm512_maskz_mov_epi64(0xC0, z3), 0x96);
  alignas(64) uint64_t words[8];
  _mm512_store_si512(words, moved);
  const uint64_t low = words[0] ^ words[2] ^ words[4] ^ words[6];
  const uint64_t high = words[1] ^ words[3] ^ words[5] ^ words[7];
  std::memcpy(out, &low, sizeof low);
  std::memcpy(out + 8, &high, sizeof high);
}

// Folds `nbytes` (a positive multiple of 256) fed from register `crc` into
// the 16 bytes at `out`.
CORVAL_WIDE_FOLD_TARGET void foldToBlock(const uint8_t* p, size_t nbytes, uint32_t crc,
                                         const WideFoldConstants& c, uint8_t* out) {
  Accumulators a = startFold(p, crc);
  const __m512i k2048 = broadcastPair(c.by2048);
  for (size_t offset = kStep; offset < nbytes; offset += kStep) {
    foldStep(a, p + offset, k2048);
  }
  collapse(a, c, out);
}

template <uint32_t (*Rest)(const uint8_t*, size_t, uint32_t)>
uint32_t wideCrc(const WideFoldConstants& constants, const uint8_t* data, size_t nbytes,
                 uint32_t crc) {
  if (nbytes >= kWideThreshold) {
    const size_t bulk = nbytes & ~(kStep - 1);
    alignas(16) uint8_t block[16];
    foldToBlock(data, bulk, crc, constants, block);
    crc = Rest(block, sizeof block, 0);
    data += bulk;
    nbytes -= bulk;
  }
  return Rest(data, nbytes, crc);
}

}  // namespace

uint32_t crc32c_vpclmul(const uint8_t* data, size_t nbytes, uint32_t startingChecksum) {
  return wideCrc<crc32c_hw>(kCrc32cWideFold, data, nbytes, startingChecksum);
}

uint32_t crc32_vpclmul(const uint8_t* data, size_t nbytes, uint32_t startingChecksum) {
  return wideCrc<crc32_hw>(kCrc32WideFold, data, nbytes, startingChecksum);
}

}  // namespace corval::detail
