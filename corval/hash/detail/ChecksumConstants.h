#pragma once

// Constant tables of the CRC routines, computed at compile time from the two
// reflected polynomials. A 32-bit value in reflected form holds the
// coefficient of x^(31-i) in bit i.

#include <array>
#include <cstddef>
#include <cstdint>

namespace corval::detail {

inline constexpr uint32_t kCrc32cPoly = 0x82F63B78;
inline constexpr uint32_t kCrc32Poly = 0xEDB88320;

// Multiplies a reflected remainder by x modulo the polynomial.
constexpr uint32_t timesX(uint32_t r, uint32_t poly) { return (r & 1) ? (r >> 1) ^ poly : r >> 1; }

// x^e modulo the polynomial, reflected.
constexpr uint32_t xPowMod(uint64_t e, uint32_t poly) {
  uint32_t r = 0x80000000;  // x^0
  for (uint64_t i = 0; i < e; ++i) {
    r = timesX(r, poly);
  }
  return r;
}

// a * b modulo the polynomial, both reflected.
constexpr uint32_t gf2MultiplyMod(uint32_t a, uint32_t b, uint32_t poly) {
  uint32_t product = 0;
  for (int bit = 31; bit >= 0; --bit) {
    if ((b >> bit) & 1) {
      product ^= a;
    }
    a = timesX(a, poly);
  }
  return product;
}

// Byte table: entry i is the register after feeding byte i into a zero register.
constexpr std::array<uint32_t, 256> makeByteTable(uint32_t poly) {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i;
    for (int k = 0; k < 8; ++k) {
      r = timesX(r, poly);
    }
    table[i] = r;
  }
  return table;
}

inline constexpr std::array<uint32_t, 256> kCrc32cByteTable = makeByteTable(kCrc32cPoly);
inline constexpr std::array<uint32_t, 256> kCrc32ByteTable = makeByteTable(kCrc32Poly);

// Entry k is x^(32 * 2^k) modulo the polynomial: multiplying by it advances a
// register over 4 * 2^k zero bytes.
inline constexpr size_t kPowersCount = 62;
constexpr std::array<uint32_t, kPowersCount> makePowers(uint32_t poly) {
  std::array<uint32_t, kPowersCount> powers{};
  powers[0] = xPowMod(32, poly);
  for (size_t k = 1; k < kPowersCount; ++k) {
    powers[k] = gf2MultiplyMod(powers[k - 1], powers[k - 1], poly);
  }
  return powers;
}

inline constexpr std::array<uint32_t, kPowersCount> kCrc32cPowers = makePowers(kCrc32cPoly);
inline constexpr std::array<uint32_t, kPowersCount> kCrc32Powers = makePowers(kCrc32Poly);

// Merge constants of the three-stream CRC-32C path. Pair b-1 serves a block
// of b rows of three 8-byte words: its values advance the first stream over
// 128b bits and the second over 64b bits. Each is x^(n - 32) reflected and
// shifted left by one, because a carry-less product of two reflected values
// lands one bit short of the reflected 64-bit form the CRC32 instruction reads.
struct MergePair {
  uint64_t first;
  uint64_t second;
};
inline constexpr size_t kMergeRows = 128;
constexpr std::array<MergePair, kMergeRows> makeMergeTable() {
  std::array<MergePair, kMergeRows> table{};
  const uint32_t x64 = xPowMod(64, kCrc32cPoly);
  const uint32_t x128 = xPowMod(128, kCrc32cPoly);
  uint32_t first = xPowMod(128 - 32, kCrc32cPoly);
  uint32_t second = xPowMod(64 - 32, kCrc32cPoly);
  for (size_t b = 0; b < kMergeRows; ++b) {
    table[b] = {static_cast<uint64_t>(first) << 1, static_cast<uint64_t>(second) << 1};
    first = gf2MultiplyMod(first, x128, kCrc32cPoly);
    second = gf2MultiplyMod(second, x64, kCrc32cPoly);
  }
  return table;
}

inline constexpr std::array<MergePair, kMergeRows> kCrc32cMerge = makeMergeTable();

// Folding constants of the carry-less CRC-32 path. Folding a 128-bit
// accumulator forward by n bits multiplies its high-order 64 bits (the low
// quadword, in reflected order) by x^(n + 31) and its low-order 64 bits by
// x^(n - 33); the offsets place the 95-bit products where the next block's
// bits of the same degree sit.
struct FoldPair {
  uint64_t high;  // for the low quadword
  uint64_t low;   // for the high quadword
};
constexpr FoldPair foldBy(uint64_t bits, uint32_t poly = kCrc32Poly) {
  return {xPowMod(bits + 31, poly), xPowMod(bits - 33, poly)};
}
inline constexpr FoldPair kCrc32Fold1024 = foldBy(1024);
inline constexpr FoldPair kCrc32Fold512 = foldBy(512);
inline constexpr FoldPair kCrc32Fold256 = foldBy(256);
inline constexpr FoldPair kCrc32Fold128 = foldBy(128);
// Reduces the 96-bit remainder to 64 bits.
inline constexpr uint64_t kCrc32Fold96To64 = xPowMod(63, kCrc32Poly);
// Barrett reduction of 64 bits to the 32-bit register: the quotient of x^64
// by the polynomial and the polynomial itself, both reflected over 33 bits.
// In this 33-bit form bit j holds the coefficient of x^(32-j).
constexpr uint64_t barrettQuotient(uint32_t reflectedPoly) {
  uint64_t poly = 1;  // x^32 term, then the others in normal (unreflected) order
  for (int i = 0; i < 32; ++i) {
    poly = (poly << 1) | ((reflectedPoly >> i) & 1);
  }
  // Long division of x^64 by the polynomial, one quotient bit per degree
  // from 32 down to 0; `rem` holds the coefficients x^(d)..x^(d-32).
  unsigned __int128 rem = static_cast<unsigned __int128>(1) << 64;
  uint64_t quotient = 0;
  for (int d = 64; d >= 32; --d) {
    if ((rem >> d) & 1) {
      quotient |= uint64_t{1} << (d - 32);
      rem ^= static_cast<unsigned __int128>(poly) << (d - 32);
    }
  }
  uint64_t reflected = 0;
  for (int d = 0; d <= 32; ++d) {
    reflected |= ((quotient >> d) & 1) << (32 - d);
  }
  return reflected;
}
inline constexpr uint64_t kCrc32BarrettQuotient = barrettQuotient(kCrc32Poly);
inline constexpr uint64_t kCrc32BarrettPoly = (static_cast<uint64_t>(kCrc32Poly) << 1) | 1;

// Constants of the 512-bit folding path for one polynomial: four
// accumulators of four lanes each fold 256 bytes per step.
struct WideFoldConstants {
  FoldPair by2048;
  FoldPair by1024;
  FoldPair by512;
  FoldPair by384;
  FoldPair by256;
  FoldPair by128;
};
constexpr WideFoldConstants wideFoldConstants(uint32_t poly) {
  return {foldBy(2048, poly), foldBy(1024, poly), foldBy(512, poly),
          foldBy(384, poly),  foldBy(256, poly),  foldBy(128, poly)};
}
inline constexpr WideFoldConstants kCrc32cWideFold = wideFoldConstants(kCrc32cPoly);
inline constexpr WideFoldConstants kCrc32WideFold = wideFoldConstants(kCrc32Poly);

}  // namespace corval::detail
