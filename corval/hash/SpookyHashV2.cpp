/*
 * Hashes bytes by one of two routes chosen by total length. Below kBufSize, four words are stirred
 * by shortMix and finished by shortEnd; from there on, a 12-word state absorbs whole blocks
 * through mix, and end adds a padded last block. The incremental methods keep bytes in data_ until
 * that choice is settled, then carry the state in state_ between calls. Init has to come first,
 * and both routes must use the same threshold and padding as the one-shot function for the results
 * to agree.
 */
#include "corval/hash/SpookyHashV2.h"

#include <bit>
#include <cstring>

namespace corval::hash {

namespace {

using State = uint64_t[SpookyHashV2::kNumVars];

inline uint64_t rot64(uint64_t x, int k) { return std::rotl(x, k); }

// Unaligned little-endian loads; the processors this builds for are
// little-endian, so a copy is the conversion.
inline uint64_t load64(const uint8_t* p) {
  uint64_t v;
  // memcpy has no alignment requirement, while reading through a cast pointer would be undefined
  // at an odd address.
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// clang-format off
// One 96-byte block into the 12-word state.
inline void mix(const uint8_t* data, State& s) {
  // Row i adds input word i to s[i], then stirs s[i+2], s[i+11] and s[i] itself, with indexes
  // taken modulo 12. Rows read words changed by the rows before them, so neither the rows nor the
  // statements within one can be reordered without changing the hash.
  s[0] += load64(data + 0);   s[2] ^= s[10];  s[11] ^= s[0];  s[0] = rot64(s[0], 11);   s[11] += s[1];
  s[1] += load64(data + 8);   s[3] ^= s[11];  s[0] ^= s[1];   s[1] = rot64(s[1], 32);   s[0] += s[2];
  s[2] += load64(data + 16);  s[4] ^= s[0];   s[1] ^= s[2];   s[2] = rot64(s[2], 43);   s[1] += s[3];
  s[3] += load64(data + 24);  s[5] ^= s[1];   s[2] ^= s[3];   s[3] = rot64(s[3], 31);   s[2] += s[4];
  s[4] += load64(data + 32);  s[6] ^= s[2];   s[3] ^= s[4];   s[4] = rot64(s[4], 17);   s[3] += s[5];
  s[5] += load64(data + 40);  s[7] ^= s[3];   s[4] ^= s[5];   s[5] = rot64(s[5], 28);   s[4] += s[6];
  s[6] += load64(data + 48);  s[8] ^= s[4];   s[5] ^= s[6];   s[6] = rot64(s[6], 39);   s[5] += s[7];
  s[7] += load64(data + 56);  s[9] ^= s[5];   s[6] ^= s[7];   s[7] = rot64(s[7], 57);   s[6] += s[8];
  s[8] += load64(data + 64);  s[10] ^= s[6];  s[7] ^= s[8];   s[8] = rot64(s[8], 55);   s[7] += s[9];
  s[9] += load64(data + 72);  s[11] ^= s[7];  s[8] ^= s[9];   s[9] = rot64(s[9], 54);   s[8] += s[10];
  s[10] += load64(data + 80); s[0] ^= s[8];   s[9] ^= s[10];  s[10] = rot64(s[10], 22); s[9] += s[11];
  s[11] += load64(data + 88); s[1] ^= s[9];   s[10] ^= s[11]; s[11] = rot64(s[11], 46); s[10] += s[0];
}

// Stirs the state without taking input. Additions, XORs and rotations are all reversible, so no
// two states are merged by a pass.
inline void endPartial(State& h) {
  h[11] += h[1];  h[2] ^= h[11];  h[1] = rot64(h[1], 44);
  h[0] += h[2];   h[3] ^= h[0];   h[2] = rot64(h[2], 15);
  h[1] += h[3];   h[4] ^= h[1];   h[3] = rot64(h[3], 34);
  h[2] += h[4];   h[5] ^= h[2];   h[4] = rot64(h[4], 21);
  h[3] += h[5];   h[6] ^= h[3];   h[5] = rot64(h[5], 38);
  h[4] += h[6];   h[7] ^= h[4];   h[6] = rot64(h[6], 33);
  h[5] += h[7];   h[8] ^= h[5];   h[7] = rot64(h[7], 10);
  h[6] += h[8];   h[9] ^= h[6];   h[8] = rot64(h[8], 13);
  h[7] += h[9];   h[10] ^= h[7];  h[9] = rot64(h[9], 38);
  h[8] += h[10];  h[11] ^= h[8];  h[10] = rot64(h[10], 53);
  h[9] += h[11];  h[0] ^= h[9];   h[11] = rot64(h[11], 42);
  h[10] += h[0];  h[1] ^= h[10];  h[0] = rot64(h[0], 54);
}

// clang-format on

// Adds the padded last block and mixes the state thoroughly.
inline void end(const uint8_t* data, State& h) {
  // The last block is added to the words in one go, without mix, which leaves the stirring to the
  // three passes that follow.
  for (size_t i = 0; i < SpookyHashV2::kNumVars; ++i) {
    h[i] += load64(data + 8 * i);
  }
  endPartial(h);
  endPartial(h);
  endPartial(h);
}

// clang-format off
inline void shortMix(uint64_t& h0, uint64_t& h1, uint64_t& h2, uint64_t& h3) {
  // Each step rotates a word, adds its neighbour and XORs the sum into the word two places on.
  // Twelve steps take the four words through three full rounds.
  h2 = rot64(h2, 50);  h2 += h3;  h0 ^= h2;
  h3 = rot64(h3, 52);  h3 += h0;  h1 ^= h3;
  h0 = rot64(h0, 30);  h0 += h1;  h2 ^= h0;
  h1 = rot64(h1, 41);  h1 += h2;  h3 ^= h1;
  h2 = rot64(h2, 54);  h2 += h3;  h0 ^= h2;
  h3 = rot64(h3, 48);  h3 += h0;  h1 ^= h3;
  h0 = rot64(h0, 38);  h0 += h1;  h2 ^= h0;
  h1 = rot64(h1, 37);  h1 += h2;  h3 ^= h1;
  h2 = rot64(h2, 62);  h2 += h3;  h0 ^= h2;
  h3 = rot64(h3, 34);  h3 += h0;  h1 ^= h3;
  h0 = rot64(h0, 5);   h0 += h1;  h2 ^= h0;
  h1 = rot64(h1, 36);  h1 += h2;  h3 ^= h1;
}

// The sequence stops after updating h0 and then h1, the two words that Short returns.
inline void shortEnd(uint64_t& h0, uint64_t& h1, uint64_t& h2, uint64_t& h3) {
  h3 ^= h2;  h2 = rot64(h2, 15);  h3 += h2;
  h0 ^= h3;  h3 = rot64(h3, 52);  h0 += h3;
  h1 ^= h0;  h0 = rot64(h0, 26);  h1 += h0;
  h2 ^= h1;  h1 = rot64(h1, 51);  h2 += h1;
  h3 ^= h2;  h2 = rot64(h2, 28);  h3 += h2;
  h0 ^= h3;  h3 = rot64(h3, 9);   h0 += h3;
  h1 ^= h0;  h0 = rot64(h0, 47);  h1 += h0;
  h2 ^= h1;  h1 = rot64(h1, 54);  h2 += h1;
  h3 ^= h2;  h2 = rot64(h2, 32);  h3 += h2;
  h0 ^= h3;  h3 = rot64(h3, 25);  h0 += h3;
  h1 ^= h0;  h0 = rot64(h0, 63);  h1 += h0;
}

// clang-format on

inline void initState(State& h, uint64_t seed1, uint64_t seed2) {
  // The pattern seed1, seed2, constant repeats four times to fill the twelve words.
  h[0] = h[3] = h[6] = h[9] = seed1;
  h[1] = h[4] = h[7] = h[10] = seed2;
  h[2] = h[5] = h[8] = h[11] = SpookyHashV2::kConst;
}

}  // namespace

void SpookyHashV2::Short(const void* message, size_t length, uint64_t* hash1, uint64_t* hash2) {
  const auto* p = static_cast<const uint8_t*>(message);
  size_t remainder = length % 32;
  uint64_t a = *hash1;
  uint64_t b = *hash2;
  uint64_t c = kConst;
  uint64_t d = kConst;

  if (length > 15) {
    // For 50 bytes, one 32-byte round runs and 18 bytes remain; the 16-byte step below takes the
    // count to 2, which the switch handles.
    const uint8_t* endOfRounds = p + (length / 32) * 32;
    for (; p < endOfRounds; p += 32) {
      c += load64(p);
      d += load64(p + 8);
      shortMix(a, b, c, d);
      // These two words go in after the mixing, so they are stirred by the next shortMix or by
      // shortEnd.
      a += load64(p + 16);
      b += load64(p + 24);
    }
    if (remainder >= 16) {
      c += load64(p);
      d += load64(p + 8);
      shortMix(a, b, c, d);
      p += 16;
      remainder -= 16;
    }
  }

  // The last 0 to 15 bytes, and the length.
  d += static_cast<uint64_t>(length) << 56;
  // The length was put in the top byte of d, which the tail bytes leave free: the highest, p[14],
  // ends at bit 55. The shift keeps the low 8 bits of the length, which is the whole length for
  // inputs below 192 bytes.
  switch (remainder) {
    case 15:
      d += static_cast<uint64_t>(p[14]) << 48;
      [[fallthrough]];
    case 14:
      d += static_cast<uint64_t>(p[13]) << 40;
      [[fallthrough]];
    case 13:
      d += static_cast<uint64_t>(p[12]) << 32;
      [[fallthrough]];
    case 12:
      // Bytes 8 to 11 fill the low half of d under any bytes added above, and bytes 0 to 7 go to
      // c. With 13 bytes left, p[12] lands at bit 32, just above this load.
      d += load32(p + 8);
      c += load64(p);
      break;
    case 11:
      d += static_cast<uint64_t>(p[10]) << 16;
      [[fallthrough]];
    case 10:
      d += static_cast<uint64_t>(p[9]) << 8;
      [[fallthrough]];
    case 9:
      d += static_cast<uint64_t>(p[8]);
      [[fallthrough]];
    case 8:
      c += load64(p);
      break;
    case 7:
      c += static_cast<uint64_t>(p[6]) << 48;
      [[fallthrough]];
    case 6:
      c += static_cast<uint64_t>(p[5]) << 40;
      [[fallthrough]];
    case 5:
      c += static_cast<uint64_t>(p[4]) << 32;
      [[fallthrough]];
    case 4:
      c += load32(p);
      break;
    case 3:
      c += static_cast<uint64_t>(p[2]) << 16;
      [[fallthrough]];
    case 2:
      c += static_cast<uint64_t>(p[1]) << 8;
      [[fallthrough]];
    case 1:
      c += static_cast<uint64_t>(p[0]);
      break;
    case 0:
      // With no tail bytes, constants take their place. An empty message arrives here without the
      // pointer being read.
      c += kConst;
      d += kConst;
      break;
  }
  shortEnd(a, b, c, d);
  *hash1 = a;
  *hash2 = b;
}

void SpookyHashV2::Hash128(const void* message, size_t length, uint64_t* hash1, uint64_t* hash2) {
  // Final tests its total against the same limit; changing only one of them would make the two
  // ways of hashing disagree.
  if (length < kBufSize) {
    Short(message, length, hash1, hash2);
    return;
  }

  State h;
  initState(h, *hash1, *hash2);
  const auto* p = static_cast<const uint8_t*>(message);
  const uint8_t* endOfBlocks = p + (length / kBlockSize) * kBlockSize;
  for (; p < endOfBlocks; p += kBlockSize) {
    mix(p, h);
  }

  // The last partial block, zero-padded, with its length in the last byte.
  const size_t remainder = length % kBlockSize;
  // For 200 bytes, two blocks are mixed and 8 bytes remain: last holds those 8, then zeros, with 8
  // in its final byte. The remainder is at most 95, so that byte is free. An exact multiple of 96
  // still gets a closing block, all zeros.
  uint8_t last[kBlockSize];
  std::memcpy(last, endOfBlocks, remainder);
  std::memset(last + remainder, 0, kBlockSize - remainder);
  last[kBlockSize - 1] = static_cast<uint8_t>(remainder);
  end(last, h);
  *hash1 = h[0];
  *hash2 = h[1];
}

void SpookyHashV2::Init(uint64_t seed1, uint64_t seed2) {
  length_ = 0;
  remainder_ = 0;
  // Until the first block is mixed, only these two words of state_ mean anything, and they hold
  // the plain seeds.
  state_[0] = seed1;
  state_[1] = seed2;
}

void SpookyHashV2::Update(const void* message, size_t length) {
  auto* buffered = reinterpret_cast<uint8_t*>(data_);
  const auto* p = static_cast<const uint8_t*>(message);
  const size_t newLength = length + remainder_;

  // Too little to mix yet: keep it.
  if (newLength < kBufSize) {
    std::memcpy(buffered + remainder_, p, length);
    length_ += length;
    // The value is below 192 here, so it fits in the 8-bit field.
    remainder_ = static_cast<uint8_t>(newLength);
    return;
  }

  State h;
  // A total below kBufSize means that everything so far is still buffered and state_ holds just
  // seeds. The test needs the old total, so it must come before length_ is increased.
  if (length_ < kBufSize) {
    initState(h, state_[0], state_[1]);
  } else {
    std::memcpy(h, state_, sizeof h);
  }
  length_ += length;

  // Complete and mix the two buffered blocks first.
  if (remainder_ != 0) {
    // The new total is at least 192, so the input is long enough to fill the buffer. With 150
    // bytes waiting and 100 arriving, 42 complete the two blocks and 58 are left over.
    const size_t prefix = kBufSize - remainder_;
    std::memcpy(buffered + remainder_, p, prefix);
    mix(buffered, h);
    mix(buffered + kBlockSize, h);
    p += prefix;
    length -= prefix;
  }

  const uint8_t* endOfBlocks = p + (length / kBlockSize) * kBlockSize;
  // Whole blocks are mixed straight from the caller's memory, without passing through the buffer.
  for (; p < endOfBlocks; p += kBlockSize) {
    mix(p, h);
  }

  // At most 95 bytes are left here, but later short calls can grow the buffer to 191 before
  // anything more is mixed.
  remainder_ = static_cast<uint8_t>(length % kBlockSize);
  std::memcpy(buffered, endOfBlocks, remainder_);
  std::memcpy(state_, h, sizeof h);
}

void SpookyHashV2::Final(uint64_t* hash1, uint64_t* hash2) const {
  const auto* buffered = reinterpret_cast<const uint8_t*>(data_);
  if (length_ < kBufSize) {
    *hash1 = state_[0];
    *hash2 = state_[1];
    // Nothing has been mixed yet, so data_ holds the whole message from its start and length_
    // equals the buffered count.
    Short(buffered, length_, hash1, hash2);
    return;
  }

  State h;
  // Working on a copy leaves the stored state ready for further Update calls.
  std::memcpy(h, state_, sizeof h);
  size_t remainder = remainder_;
  if (remainder >= kBlockSize) {
    // The buffer may hold one whole block before the partial one.
    mix(buffered, h);
    // With 158 bytes waiting, the first 96 are mixed as an ordinary block and 62 go to the padded
    // one, the same division Hash128 makes. The padding below has room for less than one block, so
    // this step must come first.
    buffered += kBlockSize;
    remainder -= kBlockSize;
  }

  uint8_t last[kBlockSize];
  std::memcpy(last, buffered, remainder);
  std::memset(last + remainder, 0, kBlockSize - remainder);
  last[kBlockSize - 1] = static_cast<uint8_t>(remainder);
  end(last, h);
  *hash1 = h[0];
  *hash2 = h[1];
}

}  // namespace corval::hash
