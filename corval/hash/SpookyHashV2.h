#pragma once

// SpookyHash version 2: a fast non-cryptographic 128-bit hash of byte strings
// (64-bit words read little-endian). It is the library's general hash of
// bytes: hash tables of strings, dynamic values and buffer chains use the
// first 64-bit word of the result computed with both seeds 0.
//
// Inputs under 192 bytes take the short form; longer ones are mixed in
// 96-byte blocks. The one-shot `Hash128` and the incremental
// `Init`/`Update`/`Final` give the same result for any split of the input,
// and neither depends on the input's alignment in memory.
//
// A `SpookyHashV2` object is a plain value without locking: one thread at a
// time may feed it. The static functions are reentrant.

#include <cstddef>
#include <cstdint>

namespace corval::hash {

class SpookyHashV2 {
 public:
  // One-shot hash of `length` bytes at `message`. `*hash1` and `*hash2` carry
  // the two seeds in and the two result words out.
  static void Hash128(const void* message, size_t length, uint64_t* hash1, uint64_t* hash2);

  // The first result word of `Hash128` with both seeds set to `seed`.
  static uint64_t Hash64(const void* message, size_t length, uint64_t seed) {
    uint64_t hash1 = seed;
    uint64_t hash2 = seed;
    Hash128(message, length, &hash1, &hash2);
    return hash1;
  }

  // The low 32 bits of `Hash64`.
  static uint32_t Hash32(const void* message, size_t length, uint32_t seed) {
    return static_cast<uint32_t>(Hash64(message, length, seed));
  }

  // The short form, valid for any length but meant for inputs under 192
  // bytes; same seed/result convention as `Hash128`.
  static void Short(const void* message, size_t length, uint64_t* hash1, uint64_t* hash2);

  // Starts a new incremental hash with the two seeds.
  void Init(uint64_t seed1, uint64_t seed2);

  // Appends `length` bytes. Requires a prior `Init`.
  void Update(const void* message, size_t length);

  // Writes the hash of everything appended since `Init`. Leaves the state
  // unchanged, so more bytes may still be appended afterwards.
  void Final(uint64_t* hash1, uint64_t* hash2) const;

  static constexpr size_t kNumVars = 12;
  static constexpr size_t kBlockSize = kNumVars * 8;
  static constexpr size_t kBufSize = 2 * kBlockSize;
  static constexpr uint64_t kConst = 0xDEADBEEFDEADBEEFULL;

 private:
  uint64_t data_[2 * kNumVars];  // bytes not yet mixed
  uint64_t state_[kNumVars];
  uint64_t length_;    // total bytes appended
  uint8_t remainder_;  // bytes waiting in data_
};

}  // namespace corval::hash
