/*
 * Checks SpookyHashV2 against published values and then against itself: incremental hashing must
 * match the one-shot call however the input is cut, and the address of the data must not matter.
 * Most tests build input with countingBytes and take oneShot as the reference. The chosen lengths
 * cluster around 192 bytes, below which the one-shot call gives the result of the short form, and
 * around other multiples of 96.
 */
#include "corval/hash/SpookyHashV2.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace corval::hash {
namespace {

// Byte i is i + 128 modulo 256, so the values wrap to 0 at i = 128.
std::vector<uint8_t> countingBytes(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) {
    v[i] = static_cast<uint8_t>(i + 128);
  }
  return v;
}

struct Hash {
  uint64_t h1;
  uint64_t h2;
  bool operator==(const Hash&) const = default;
};

// Hash128 reads the seeds through the same two pointers it writes the result to, so h must hold
// them before the call.
Hash oneShot(const void* data, size_t n, uint64_t seed1 = 0, uint64_t seed2 = 0) {
  Hash h{seed1, seed2};
  SpookyHashV2::Hash128(data, n, &h.h1, &h.h2);
  return h;
}

// The published check values: the low 32 bits of the hash with both seeds 0
// of the bytes i + 128, for the first lengths.
TEST(SpookyHashV2Test, PublishedShortValues) {
  const uint32_t expected[] = {0x6bf50919, 0x70de1d26, 0xa2b37298, 0x35bc5fbf,
                               0x8223b279, 0x5bcb315e, 0x53fe88a1, 0xf9f1a233};
  const auto data = countingBytes(8);
  for (size_t n = 0; n < 8; ++n) {
    EXPECT_EQ(expected[n], SpookyHashV2::Hash32(data.data(), n, 0)) << n;
  }
}

TEST(SpookyHashV2Test, OneShotEqualsIncrementalForEverySplit) {
  const auto data = countingBytes(600);
  for (size_t n : {size_t{0}, size_t{15}, size_t{16}, size_t{31}, size_t{32}, size_t{95},
                   size_t{96}, size_t{97}, size_t{191}, size_t{192}, size_t{193}, size_t{288},
                   size_t{383}, size_t{384}, size_t{600}}) {
    const Hash expected = oneShot(data.data(), n, 7, 11);
    // Splits 0 and n make one of the two updates empty, which must not affect the result.
    for (size_t split = 0; split <= n; ++split) {
      SpookyHashV2 h;
      h.Init(7, 11);
      h.Update(data.data(), split);
      h.Update(data.data() + split, n - split);
      Hash got{};
      h.Final(&got.h1, &got.h2);
      ASSERT_EQ(expected, got) << "length " << n << " split " << split;
    }
  }
}

TEST(SpookyHashV2Test, ByteAtATimeEqualsOneShot) {
  const auto data = countingBytes(1000);
  SpookyHashV2 h;
  h.Init(0, 0);
  for (size_t i = 0; i < data.size(); ++i) {
    h.Update(&data[i], 1);
    Hash got{};
    // Final runs after every byte, so it must leave the state fit for further updates.
    h.Final(&got.h1, &got.h2);
    ASSERT_EQ(oneShot(data.data(), i + 1), got) << i + 1;
  }
}

TEST(SpookyHashV2Test, ShortFormServesUnder192Bytes) {
  const auto data = countingBytes(192);
  for (size_t n : {size_t{0}, size_t{100}, size_t{191}}) {
    Hash s{0, 0};
    SpookyHashV2::Short(data.data(), n, &s.h1, &s.h2);
    EXPECT_EQ(s, oneShot(data.data(), n)) << n;
  }
  Hash s{0, 0};
  SpookyHashV2::Short(data.data(), 192, &s.h1, &s.h2);
  // At exactly 192 bytes the one-shot call must have left the short form, which pins the limit
  // from above as 191 pins it from below.
  EXPECT_NE(s, oneShot(data.data(), 192));
}

TEST(SpookyHashV2Test, IndependentOfAlignment) {
  const auto data = countingBytes(500);
  // The 8 spare bytes cover the largest case, offset 7 with 500 bytes.
  std::vector<uint8_t> shifted(data.size() + 8);
  for (size_t n : {size_t{13}, size_t{100}, size_t{191}, size_t{192}, size_t{500}}) {
    const Hash expected = oneShot(data.data(), n);
    for (size_t offset = 1; offset < 8; ++offset) {
      std::memcpy(shifted.data() + offset, data.data(), n);
      EXPECT_EQ(expected, oneShot(shifted.data() + offset, n)) << n << " at " << offset;
    }
  }
}

TEST(SpookyHashV2Test, SeedsAndBytesChangeTheHash) {
  const auto data = countingBytes(300);
  for (size_t n : {size_t{0}, size_t{20}, size_t{300}}) {
    EXPECT_NE(oneShot(data.data(), n, 0, 0), oneShot(data.data(), n, 1, 0));
    EXPECT_NE(oneShot(data.data(), n, 0, 0), oneShot(data.data(), n, 0, 1));
  }
  auto changed = data;
  changed[250] ^= 1;
  EXPECT_NE(oneShot(data.data(), 300), oneShot(changed.data(), 300));
  // The 64-bit hash is the first word of the 128-bit one when both seeds equal its single seed,
  // here 0.
  EXPECT_EQ(oneShot(data.data(), 20).h1, SpookyHashV2::Hash64(data.data(), 20, 0));
}

}  // namespace
}  // namespace corval::hash
