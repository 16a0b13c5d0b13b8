/*
 * Computes 64-bit and 32-bit xxHash values, either in one call or piece by piece. Both widths
 * follow one path: four lanes derived from the seed absorb whole stripes, converge into one word,
 * the total length is added, and the leftover bytes and a final mix complete the hash. Input
 * shorter than a stripe skips the lanes and starts from the seed plus a prime. The streaming state
 * carries the lanes, the partial stripe and the length between calls; it must be reset before the
 * first update, and a digest only reads it, so more input may follow.
 */
#include "zstd/common/Xxhash.h"

#include <stdlib.h>
#include <string.h>

#include "zstd/common/MemoryAccess.h"

namespace {

// These multipliers are part of the hash definition; changing one changes the resulting hashes.
constexpr uint64_t kPrime64_1 = 0x9E3779B185EBCA87ULL;
constexpr uint64_t kPrime64_2 = 0xC2B2AE3D27D4EB4FULL;
constexpr uint64_t kPrime64_3 = 0x165667B19E3779F9ULL;
constexpr uint64_t kPrime64_4 = 0x85EBCA77C2B2AE63ULL;
constexpr uint64_t kPrime64_5 = 0x27D4EB2F165667C5ULL;

constexpr uint32_t kPrime32_1 = 0x9E3779B1U;
constexpr uint32_t kPrime32_2 = 0x85EBCA77U;
constexpr uint32_t kPrime32_3 = 0xC2B2AE3DU;
constexpr uint32_t kPrime32_4 = 0x27D4EB2FU;
constexpr uint32_t kPrime32_5 = 0x165667B1U;

// A stripe is four lanes of 8 bytes here and of 4 bytes below. Both sizes must stay powers of two,
// because the code masks with size - 1.
constexpr size_t kStripe64 = 32;
constexpr size_t kStripe32 = 16;

// The four lanes are independent chains of multiplies. Left alone, the
// compilers turn a stripe into vector code whose multiplies (emulated for 64
// bits) have a much longer latency than the scalar ones, halving the speed;
// this empty statement keeps each lane in a general register.
template <class T>
inline void keepInGeneralRegisters(T& a, T& b, T& c, T& d) {
  asm("" : "+r"(a), "+r"(b), "+r"(c), "+r"(d));
}

// r must lie in 1..63 (1..31 for the 32-bit form), since a shift by the full width is undefined;
// the callers pass constants between 1 and 31.
inline uint64_t rotl64(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }
inline uint32_t rotl32(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }

// --- XXH64 ------------------------------------------------------------------

inline uint64_t round64(uint64_t acc, uint64_t lane) {
  acc += lane * kPrime64_2;
  return rotl64(acc, 31) * kPrime64_1;
}

// The lane goes through a round of its own from a zero accumulator before it is mixed in, a step
// the 32-bit hash does not have.
inline uint64_t mergeRound64(uint64_t h, uint64_t acc) {
  h ^= round64(0, acc);
  return h * kPrime64_1 + kPrime64_4;
}

// The sums wrap modulo 2^64. The third lane must be the bare seed, because the digest of a short
// stream reads it back from there.
inline void initLanes64(uint64_t v[4], uint64_t seed) {
  v[0] = seed + kPrime64_1 + kPrime64_2;
  v[1] = seed + kPrime64_2;
  v[2] = seed;
  v[3] = seed - kPrime64_1;
}

// Folds every whole stripe of [p, p + length) into the lanes; returns the
// first byte not consumed.
inline const uint8_t* consumeStripes64(uint64_t v[4], const uint8_t* p, size_t length) {
  uint64_t v1 = v[0];
  uint64_t v2 = v[1];
  uint64_t v3 = v[2];
  uint64_t v4 = v[3];
  // The mask rounds down to whole stripes: a length of 70 gives 64, so two stripes are read and 6
  // bytes are left to the caller.
  const uint8_t* const limit = p + (length & ~(kStripe64 - 1));
  while (p < limit) {
    v1 = round64(v1, MEM_readLE64(p));
    v2 = round64(v2, MEM_readLE64(p + 8));
    v3 = round64(v3, MEM_readLE64(p + 16));
    v4 = round64(v4, MEM_readLE64(p + 24));
    keepInGeneralRegisters(v1, v2, v3, v4);
    p += kStripe64;
  }
  // Storing the lanes back lets a later call continue the same chains.
  v[0] = v1;
  v[1] = v2;
  v[2] = v3;
  v[3] = v4;
  return p;
}

inline uint64_t convergeLanes64(const uint64_t v[4]) {
  // The differing rotations make the result depend on which lane holds which value.
  uint64_t h = rotl64(v[0], 1) + rotl64(v[1], 7) + rotl64(v[2], 12) + rotl64(v[3], 18);
  for (int i = 0; i < 4; ++i) {
    h = mergeRound64(h, v[i]);
  }
  return h;
}

// The words and bytes after the last stripe (fewer than 32), then the final mix.
uint64_t finalize64(uint64_t h, const uint8_t* p, size_t length) {
  // A tail of 31 bytes is taken as three 8-byte words, one 4-byte word and three single bytes.
  for (; length >= 8; length -= 8, p += 8) {
    h ^= round64(0, MEM_readLE64(p));
    h = rotl64(h, 27) * kPrime64_1 + kPrime64_4;
  }
  if (length >= 4) {
    // Widening before the multiply keeps the full 64-bit product.
    h ^= uint64_t{MEM_readLE32(p)} * kPrime64_1;
    h = rotl64(h, 23) * kPrime64_2 + kPrime64_3;
    p += 4;
    length -= 4;
  }
  for (; length > 0; --length, ++p) {
    h ^= uint64_t{*p} * kPrime64_5;
    h = rotl64(h, 11) * kPrime64_1;
  }
  // Each shift folds high bits into low ones and each multiply carries low bits upwards, so the
  // last input bytes also reach the whole word.
  h ^= h >> 33;
  h *= kPrime64_2;
  h ^= h >> 29;
  h *= kPrime64_3;
  h ^= h >> 32;
  return h;
}

// --- XXH32 ------------------------------------------------------------------

inline uint32_t round32(uint32_t acc, uint32_t lane) {
  acc += lane * kPrime32_2;
  return rotl32(acc, 13) * kPrime32_1;
}

inline void initLanes32(uint32_t v[4], uint32_t seed) {
  v[0] = seed + kPrime32_1 + kPrime32_2;
  v[1] = seed + kPrime32_2;
  v[2] = seed;
  v[3] = seed - kPrime32_1;
}

inline const uint8_t* consumeStripes32(uint32_t v[4], const uint8_t* p, size_t length) {
  uint32_t v1 = v[0];
  uint32_t v2 = v[1];
  uint32_t v3 = v[2];
  uint32_t v4 = v[3];
  const uint8_t* const limit = p + (length & ~(kStripe32 - 1));
  while (p < limit) {
    v1 = round32(v1, MEM_readLE32(p));
    v2 = round32(v2, MEM_readLE32(p + 4));
    v3 = round32(v3, MEM_readLE32(p + 8));
    v4 = round32(v4, MEM_readLE32(p + 12));
    keepInGeneralRegisters(v1, v2, v3, v4);
    p += kStripe32;
  }
  v[0] = v1;
  v[1] = v2;
  v[2] = v3;
  v[3] = v4;
  return p;
}

inline uint32_t convergeLanes32(const uint32_t v[4]) {
  return rotl32(v[0], 1) + rotl32(v[1], 7) + rotl32(v[2], 12) + rotl32(v[3], 18);
}

// Takes fewer than 16 bytes: 15 become three words and three single bytes. Unlike the 64-bit form,
// input is added rather than xored.
uint32_t finalize32(uint32_t h, const uint8_t* p, size_t length) {
  for (; length >= 4; length -= 4, p += 4) {
    h += MEM_readLE32(p) * kPrime32_3;
    h = rotl32(h, 17) * kPrime32_4;
  }
  for (; length > 0; --length, ++p) {
    h += uint32_t{*p} * kPrime32_5;
    h = rotl32(h, 11) * kPrime32_1;
  }
  h ^= h >> 15;
  h *= kPrime32_2;
  h ^= h >> 13;
  h *= kPrime32_3;
  h ^= h >> 16;
  return h;
}

// Streaming input for either width: whole stripes go to consume (which
// returns where it stopped), a partial one waits in pending (memsize bytes
// of kStripe) until more input completes it.
template <auto consume, size_t kStripe, typename Lane>
inline void feedStripes(Lane v[4], uint8_t* pending, uint32_t* memsize, const uint8_t* p,
                        size_t length) {
  const uint8_t* const end = p + length;
  // The strict comparison sends input that exactly completes a stripe to the code below, so
  // pending holds fewer than kStripe bytes between calls.
  if (*memsize + length < kStripe) {
    memcpy(pending + *memsize, p, length);
    *memsize += static_cast<uint32_t>(length);
    return;
  }
  if (*memsize > 0) {
    // The test above guarantees that length covers fill. With 32-byte stripes, 20 pending bytes
    // and 50 new ones, 12 complete the stripe, 32 are consumed directly and 6 become pending.
    const size_t fill = kStripe - *memsize;
    memcpy(pending + *memsize, p, fill);
    consume(v, pending, kStripe);
    p += fill;
    *memsize = 0;
  }
  p = consume(v, p, static_cast<size_t>(end - p));
  // When nothing is left over, memsize is already 0 at this point.
  if (p < end) {
    memcpy(pending, p, static_cast<size_t>(end - p));
    *memsize = static_cast<uint32_t>(end - p);
  }
}

}  // namespace

unsigned XXH_versionNumber(void) { return XXH_VERSION_NUMBER; }

// --- XXH64 ------------------------------------------------------------------

uint64_t XXH64(const void* data, size_t length, uint64_t seed) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint64_t h;
  if (length >= kStripe64) {
    uint64_t v[4];
    initLanes64(v, seed);
    p = consumeStripes64(v, p, length);
    h = convergeLanes64(v);
  } else {
    h = seed + kPrime64_5;
  }
  h += length;
  // The masked length is exactly what the stripes left over, or the whole input when it is shorter
  // than 32 bytes.
  return finalize64(h, p, length & (kStripe64 - 1));
}

// Returns null when malloc fails; the contents are indeterminate until XXH64_reset.
XXH64_state_t* XXH64_createState(void) {
  return static_cast<XXH64_state_t*>(malloc(sizeof(XXH64_state_t)));
}

XXH_errorcode XXH64_freeState(XXH64_state_t* state) {
  free(state);
  return XXH_OK;
}

// The partial stripe is copied along with the lanes, so a common prefix can be hashed once and
// continued in two ways. The two states must not overlap.
void XXH64_copyState(XXH64_state_t* destination, const XXH64_state_t* source) {
  memcpy(destination, source, sizeof(*destination));
}

XXH_errorcode XXH64_reset(XXH64_state_t* state, uint64_t seed) {
  state->total_len = 0;
  initLanes64(state->v, seed);
  memset(state->mem64, 0, sizeof(state->mem64));
  state->memsize = 0;
  state->reserved32 = 0;
  return XXH_OK;
}

XXH_errorcode XXH64_update(XXH64_state_t* state, const void* data, size_t length) {
  // Returning here means data is not touched for an empty piece.
  if (length == 0) {
    return XXH_OK;
  }
  state->total_len += length;
  feedStripes<consumeStripes64, kStripe64>(state->v, reinterpret_cast<uint8_t*>(state->mem64),
                                           &state->memsize, static_cast<const uint8_t*>(data),
                                           length);
  return XXH_OK;
}

uint64_t XXH64_digest(const XXH64_state_t* state) {
  uint64_t h;
  // A stripe is consumed as soon as it is complete, so a total of 32 or more means that the lanes
  // hold input.
  if (state->total_len >= kStripe64) {
    h = convergeLanes64(state->v);
  } else {
    h = state->v[2] + kPrime64_5;  // the third lane still holds the seed
  }
  h += state->total_len;
  // memsize is the total length modulo 32, which gives the same tail, and so the same hash, as
  // XXH64 on the joined input.
  return finalize64(h, reinterpret_cast<const uint8_t*>(state->mem64), state->memsize);
}

// Most significant byte first, so comparing the bytes in order ranks hashes as their numbers do.
void XXH64_hashToBytes(uint8_t destination[8], uint64_t hash) { MEM_writeBE64(destination, hash); }

uint64_t XXH64_hashFromBytes(const uint8_t source[8]) { return MEM_readBE64(source); }

// --- XXH32 ------------------------------------------------------------------

uint32_t XXH32(const void* data, size_t length, uint32_t seed) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint32_t h;
  if (length >= kStripe32) {
    uint32_t v[4];
    initLanes32(v, seed);
    p = consumeStripes32(v, p, length);
    h = convergeLanes32(v);
  } else {
    h = seed + kPrime32_5;
  }
  // Only the low 32 bits of the length enter the hash, which matches the wrapped total that
  // streaming keeps.
  h += static_cast<uint32_t>(length);
  return finalize32(h, p, length & (kStripe32 - 1));
}

XXH32_state_t* XXH32_createState(void) {
  return static_cast<XXH32_state_t*>(malloc(sizeof(XXH32_state_t)));
}

XXH_errorcode XXH32_freeState(XXH32_state_t* state) {
  free(state);
  return XXH_OK;
}

void XXH32_copyState(XXH32_state_t* destination, const XXH32_state_t* source) {
  memcpy(destination, source, sizeof(*destination));
}

XXH_errorcode XXH32_reset(XXH32_state_t* state, uint32_t seed) {
  state->total_len_32 = 0;
  // A flag left set from an earlier input would make a short one converge lanes that absorbed
  // nothing.
  state->large_len = 0;
  initLanes32(state->v, seed);
  memset(state->mem32, 0, sizeof(state->mem32));
  state->memsize = 0;
  state->reserved = 0;
  return XXH_OK;
}

XXH_errorcode XXH32_update(XXH32_state_t* state, const void* data, size_t length) {
  if (length == 0) {
    return XXH_OK;
  }
  state->total_len_32 += static_cast<uint32_t>(length);
  // The total is kept modulo 2^32, so the flag remembers a long input.
  state->large_len |= (length >= kStripe32 || state->total_len_32 >= kStripe32) ? 1u : 0u;
  feedStripes<consumeStripes32, kStripe32>(state->v, reinterpret_cast<uint8_t*>(state->mem32),
                                           &state->memsize, static_cast<const uint8_t*>(data),
                                           length);
  return XXH_OK;
}

uint32_t XXH32_digest(const XXH32_state_t* state) {
  uint32_t h;
  // After 2^32 + 5 bytes total_len_32 is 5, yet the flag still selects the lanes.
  if (state->large_len) {
    h = convergeLanes32(state->v);
  } else {
    h = state->v[2] + kPrime32_5;  // the third lane still holds the seed
  }
  h += state->total_len_32;
  return finalize32(h, reinterpret_cast<const uint8_t*>(state->mem32), state->memsize);
}

void XXH32_hashToBytes(uint8_t destination[4], uint32_t hash) { MEM_writeBE32(destination, hash); }

uint32_t XXH32_hashFromBytes(const uint8_t source[4]) { return MEM_readBE32(source); }
