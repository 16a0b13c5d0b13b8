/*
 * Checks a 32-bit and a 64-bit hash against fixed known results, against plain reference
 * implementations written out here, and against themselves, one-shot versus streamed. Streamed
 * checks take a state through reset, any number of updates and then digest, and expect the result
 * to depend on the bytes alone, not on how they were split. Longer checks share one input buffer
 * built on first use; its content varies between builds, so their expected values are computed at
 * run time. Other tests cover state copying, the fields after reset and the byte order of stored
 * hashes.
 */
#include "zstd/common/Xxhash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Vector {
  std::string input;
  uint64_t xxh64;
  uint32_t xxh32;
};

// Published values for seed 0.
const Vector kVectors[] = {
    {"", 0xEF46DB3751D8E999ULL, 0x02CC5D05U},
    {"a", 0xD24EC4F1A98C6E5BULL, 0x550D7456U},
    {"abc", 0x44BC2CF5AD770999ULL, 0x32D153FFU},
    {"abcabcabc", 0x2C74371717524657ULL, 0xA6AC54C1U},
    {"Nobody inspects the spammish repetition", 0xFBCEA83C8A378BF1ULL, 0xE2293B2FU},
};

// Real bytes: the project's read-me followed by the start of this test
// program's own executable.
const std::vector<uint8_t>& longInput() {
  // Built once, on the first call, so every test in a run sees the same bytes and the returned
  // reference stays valid.
  static const std::vector<uint8_t> data = [] {
    std::vector<uint8_t> bytes;
    for (const char* path : {NATIVE_SOURCE_DIR "/README.md", "/proc/self/exe"}) {
      // A file that cannot be opened adds no bytes and raises no error; the size assertion in the
      // long-input test is what notices.
      std::ifstream in(path, std::ios::binary);
      std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
      // The minimum means resize can only shrink. The cap bounds the run time, as the long-input
      // test hashes the whole buffer 64 times for each of three seeds.
      file.resize(std::min<size_t>(file.size(), 300000));
      bytes.insert(bytes.end(), file.begin(), file.end());
    }
    return bytes;
  }();
  return data;
}

// Straightforward forms of the two hashes, one step of the published
// algorithm per line, to check the library's stripe loops on long inputs.
uint64_t rotl64(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }
// r must stay within 1 to 31, since shifting a 32-bit value by 32 is undefined; the callers here
// pass 1 to 18.
uint32_t rotl32(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }
// Works from the last byte down, so p[0] ends up lowest whatever the host's byte order, and p
// needs no alignment.
uint64_t le64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
uint32_t le32(const uint8_t* p) {
  uint32_t v = 0;
  // Bytes 57 46 52 17 build up as 0x17, 0x1752, 0x175246, 0x17524657.
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Consumes 32-byte stripes, then 8-byte words, then at most one 4-byte word, then single bytes,
// with i carried through all of them. For n = 45 that is 32 + 8 + 4 + 1. With n = 0 nothing is
// read from p.
uint64_t referenceXxh64(const uint8_t* p, size_t n, uint64_t seed) {
  const uint64_t P1 = 0x9E3779B185EBCA87ULL, P2 = 0xC2B2AE3D27D4EB4FULL, P3 = 0x165667B19E3779F9ULL,
                 P4 = 0x85EBCA77C2B2AE63ULL, P5 = 0x27D4EB2F165667C5ULL;
  auto round = [&](uint64_t acc, uint64_t lane) { return rotl64(acc + lane * P2, 31) * P1; };
  size_t i = 0;
  uint64_t h;
  if (n >= 32) {
    // Unsigned arithmetic wraps modulo 2^64, so seed - P1 is well defined even for seed 0. The
    // hash relies on this wrapping throughout.
    uint64_t v[4] = {seed + P1 + P2, seed + P2, seed, seed - P1};
    for (; i + 32 <= n; i += 32) {
      for (int k = 0; k < 4; ++k) v[k] = round(v[k], le64(p + i + 8 * k));
    }
    h = rotl64(v[0], 1) + rotl64(v[1], 7) + rotl64(v[2], 12) + rotl64(v[3], 18);
    for (int k = 0; k < 4; ++k) h = (h ^ round(0, v[k])) * P1 + P4;
  } else {
    // Below one stripe the four lanes are never set up, so the seed enters here instead.
    h = seed + P5;
  }
  // The full length goes in, not just the bytes left after the stripes.
  h += n;
  for (; i + 8 <= n; i += 8) h = rotl64(h ^ round(0, le64(p + i)), 27) * P1 + P4;
  // A single test is enough: the loop before it leaves at most 7 bytes.
  if (i + 4 <= n) {
    // P1 is 64 bits wide, so the 32-bit word is widened before the multiplication and no high bits
    // are lost.
    h = rotl64(h ^ (le32(p + i) * P1), 23) * P2 + P3;
    i += 4;
  }
  for (; i < n; ++i) h = rotl64(h ^ (p[i] * P5), 11) * P1;
  h ^= h >> 33;
  h *= P2;
  h ^= h >> 29;
  h *= P3;
  h ^= h >> 32;
  return h;
}

// Same outline as the 64-bit form with 16-byte stripes and 4-byte lanes, but the lanes are not
// folded in a second time after the merge.
uint32_t referenceXxh32(const uint8_t* p, size_t n, uint32_t seed) {
  const uint32_t P1 = 0x9E3779B1U, P2 = 0x85EBCA77U, P3 = 0xC2B2AE3DU, P4 = 0x27D4EB2FU,
                 P5 = 0x165667B1U;
  size_t i = 0;
  uint32_t h;
  if (n >= 16) {
    uint32_t v[4] = {seed + P1 + P2, seed + P2, seed, seed - P1};
    for (; i + 16 <= n; i += 16) {
      for (int k = 0; k < 4; ++k) v[k] = rotl32(v[k] + le32(p + i + 4 * k) * P2, 13) * P1;
    }
    h = rotl32(v[0], 1) + rotl32(v[1], 7) + rotl32(v[2], 12) + rotl32(v[3], 18);
  } else {
    h = seed + P5;
  }
  // The length counts modulo 2^32 here.
  h += static_cast<uint32_t>(n);
  for (; i + 4 <= n; i += 4) h = rotl32(h + le32(p + i) * P3, 17) * P4;
  for (; i < n; ++i) h = rotl32(h + p[i] * P5, 11) * P1;
  h ^= h >> 15;
  h *= P2;
  h ^= h >> 13;
  h *= P3;
  h ^= h >> 16;
  return h;
}

TEST(XxhashTest, PublishedVectorsOneShotAndStreamed) {
  for (const Vector& v : kVectors) {
    SCOPED_TRACE(v.input);
    EXPECT_EQ(XXH64(v.input.data(), v.input.size(), 0), v.xxh64);
    EXPECT_EQ(XXH32(v.input.data(), v.input.size(), 0), v.xxh32);

    XXH64_state_t s64;
    XXH32_state_t s32;
    ASSERT_EQ(XXH64_reset(&s64, 0), XXH_OK);
    ASSERT_EQ(XXH32_reset(&s32, 0), XXH_OK);
    // One byte per call makes the state gather stripes itself. Only the 39-byte vector fills any:
    // one of 32 bytes, or two of 16. The empty vector gets no update at all.
    for (char c : v.input) {
      ASSERT_EQ(XXH64_update(&s64, &c, 1), XXH_OK);
      ASSERT_EQ(XXH32_update(&s32, &c, 1), XXH_OK);
    }
    EXPECT_EQ(XXH64_digest(&s64), v.xxh64);
    EXPECT_EQ(XXH32_digest(&s32), v.xxh32);
  }
}

TEST(XxhashTest, EmptyStreamWithoutUpdates) {
  XXH64_state_t s64;
  XXH32_state_t s32;
  XXH64_reset(&s64, 0);
  XXH32_reset(&s32, 0);
  EXPECT_EQ(XXH64_digest(&s64), 0xEF46DB3751D8E999ULL);
  EXPECT_EQ(XXH32_digest(&s32), 0x02CC5D05U);
  // A null pointer with length 0 must leave the digest unchanged.
  XXH64_update(&s64, nullptr, 0);
  EXPECT_EQ(XXH64_digest(&s64), 0xEF46DB3751D8E999ULL);
}

TEST(XxhashTest, StripeBoundariesWholeOrByteByByte) {
  const std::vector<uint8_t>& data = longInput();
  // One below, at and one above 16, 32 and 64 bytes, where a stripe has just failed to fill, has
  // filled exactly, or has left one byte over.
  for (size_t n : {15u, 16u, 17u, 31u, 32u, 33u, 63u, 64u, 65u}) {
    SCOPED_TRACE(n);
    XXH64_state_t whole, bytes;
    XXH32_state_t whole32, bytes32;
    XXH64_reset(&whole, 0);
    XXH64_reset(&bytes, 0);
    XXH32_reset(&whole32, 0);
    XXH32_reset(&bytes32, 0);
    XXH64_update(&whole, data.data(), n);
    XXH32_update(&whole32, data.data(), n);
    for (size_t i = 0; i < n; ++i) {
      XXH64_update(&bytes, &data[i], 1);
      XXH32_update(&bytes32, &data[i], 1);
    }
    const uint64_t expected = XXH64(data.data(), n, 0);
    // The independent result catches an error that the one-shot and streamed paths might share.
    EXPECT_EQ(expected, referenceXxh64(data.data(), n, 0));
    EXPECT_EQ(XXH64_digest(&whole), expected);
    EXPECT_EQ(XXH64_digest(&bytes), expected);
    const uint32_t expected32 = XXH32(data.data(), n, 0);
    EXPECT_EQ(expected32, referenceXxh32(data.data(), n, 0));
    EXPECT_EQ(XXH32_digest(&whole32), expected32);
    EXPECT_EQ(XXH32_digest(&bytes32), expected32);
  }
}

TEST(XxhashTest, LongInputStreamedInPiecesOfEverySize) {
  const std::vector<uint8_t>& data = longInput();
  // Without enough data the loops below would compare little or nothing and still pass.
  ASSERT_GT(data.size(), 100000u);
  // The last seed needs all 64 bits and equals P1, so the lane seed - P1 starts at 0; the 32-bit
  // hash takes its low half, 0x85EBCA87.
  for (uint64_t seed : {uint64_t{0}, uint64_t{1}, uint64_t{0x9E3779B185EBCA87ULL}}) {
    SCOPED_TRACE(seed);
    const uint64_t expected = XXH64(data.data(), data.size(), seed);
    const uint32_t expected32 = XXH32(data.data(), data.size(), static_cast<uint32_t>(seed));
    EXPECT_EQ(expected, referenceXxh64(data.data(), data.size(), seed));
    EXPECT_EQ(expected32, referenceXxh32(data.data(), data.size(), static_cast<uint32_t>(seed)));
    // Sizes that do not divide a stripe shift the pending count. With pieces of 5, six calls leave
    // 30 bytes; the seventh completes a 32-byte stripe with 2 and keeps 3.
    for (size_t piece = 1; piece <= 64; ++piece) {
      SCOPED_TRACE(piece);
      XXH64_state_t s64;
      XXH32_state_t s32;
      XXH64_reset(&s64, seed);
      XXH32_reset(&s32, static_cast<uint32_t>(seed));
      for (size_t pos = 0; pos < data.size(); pos += piece) {
        const size_t n = std::min(piece, data.size() - pos);
        XXH64_update(&s64, data.data() + pos, n);
        XXH32_update(&s32, data.data() + pos, n);
      }
      ASSERT_EQ(XXH64_digest(&s64), expected);
      ASSERT_EQ(XXH32_digest(&s32), expected32);
    }
  }
}

TEST(XxhashTest, DigestMidStreamLeavesStateIntact) {
  const std::vector<uint8_t>& data = longInput();
  // 1001 is 31 * 32 + 9 and also 62 * 16 + 9.
  const size_t half = 1001;  // leaves bytes pending in both hashes
  XXH64_state_t s64;
  XXH32_state_t s32;
  XXH64_reset(&s64, 0);
  XXH32_reset(&s32, 0);
  XXH64_update(&s64, data.data(), half);
  XXH32_update(&s32, data.data(), half);
  EXPECT_EQ(XXH64_digest(&s64), XXH64(data.data(), half, 0));
  EXPECT_EQ(XXH32_digest(&s32), XXH32(data.data(), half, 0));
  // Continues the same states after their digests; had a digest consumed the pending bytes or
  // altered the lanes, the totals over 6001 bytes would differ.
  XXH64_update(&s64, data.data() + half, 5000);
  XXH32_update(&s32, data.data() + half, 5000);
  EXPECT_EQ(XXH64_digest(&s64), XXH64(data.data(), half + 5000, 0));
  EXPECT_EQ(XXH32_digest(&s32), XXH32(data.data(), half + 5000, 0));
}

TEST(XxhashTest, CopiedStateCarriesPendingBytesAndIsIndependent) {
  const std::vector<uint8_t>& data = longInput();
  XXH64_state_t* source = XXH64_createState();
  XXH32_state_t* source32 = XXH32_createState();
  ASSERT_NE(source, nullptr);
  ASSERT_NE(source32, nullptr);
  XXH64_reset(source, 7);
  XXH32_reset(source32, 7);
  XXH64_update(source, data.data(), 45);    // one stripe and 13 pending bytes
  XXH32_update(source32, data.data(), 13);  // below a stripe: the small-input form
  XXH64_state_t copy;
  XXH32_state_t copy32;
  XXH64_copyState(&copy, source);
  XXH32_copyState(&copy32, source32);
  // Comparing whole objects includes padding and unused buffer bytes, so copying only the
  // meaningful fields could fail here.
  EXPECT_EQ(memcmp(&copy, source, sizeof copy), 0);
  EXPECT_EQ(memcmp(&copy32, source32, sizeof copy32), 0);

  const uint64_t before = XXH64_digest(&copy);
  const uint32_t before32 = XXH32_digest(&copy32);
  XXH64_update(source, data.data() + 45, 100);
  XXH32_update(source32, data.data() + 13, 100);
  EXPECT_EQ(XXH64_digest(&copy), before);  // the copy did not see the source's update
  EXPECT_EQ(XXH32_digest(&copy32), before32);
  // Gives the copy the bytes the source already received, bringing both to 45 + 100 = 145 and 13 +
  // 100 = 113 bytes.
  XXH64_update(&copy, data.data() + 45, 100);
  XXH32_update(&copy32, data.data() + 13, 100);
  EXPECT_EQ(XXH64_digest(&copy), XXH64_digest(source));
  EXPECT_EQ(XXH32_digest(&copy32), XXH32_digest(source32));
  EXPECT_EQ(XXH64_digest(&copy), XXH64(data.data(), 145, 7));
  EXPECT_EQ(XXH32_digest(&copy32), XXH32(data.data(), 113, 7));
  EXPECT_EQ(XXH64_freeState(source), XXH_OK);
  EXPECT_EQ(XXH32_freeState(source32), XXH_OK);
}

TEST(XxhashTest, ResetInitialisesTheStateFields) {
  XXH64_state_t s64;
  // Non-zero filler makes a field that reset skips show up, where fresh memory might happen to
  // hold zero.
  memset(&s64, 0xCC, sizeof s64);
  XXH64_reset(&s64, 0);
  EXPECT_EQ(s64.total_len, 0u);
  EXPECT_EQ(s64.v[0], 0x9E3779B185EBCA87ULL + 0xC2B2AE3D27D4EB4FULL);
  EXPECT_EQ(s64.v[1], 0xC2B2AE3D27D4EB4FULL);
  EXPECT_EQ(s64.v[2], 0u);
  // The 0u is widened to 64 bits first, so this is 2^64 minus the constant, as in the reference's
  // fourth lane for seed 0.
  EXPECT_EQ(s64.v[3], 0u - 0x9E3779B185EBCA87ULL);
  EXPECT_EQ(s64.memsize, 0u);
  EXPECT_EQ(s64.reserved32, 0u);
  XXH32_state_t s32;
  memset(&s32, 0xCC, sizeof s32);
  XXH32_reset(&s32, 0);
  EXPECT_EQ(s32.total_len_32, 0u);
  EXPECT_EQ(s32.large_len, 0u);
  EXPECT_EQ(s32.memsize, 0u);
  EXPECT_EQ(s32.reserved, 0u);
}

TEST(XxhashTest, CanonicalBytesAreBigEndian) {
  uint8_t b8[8];
  uint8_t b4[4];
  XXH64_hashToBytes(b8, 1);
  XXH32_hashToBytes(b4, 1);
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(std::vector<uint8_t>(b8, b8 + 8), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(std::vector<uint8_t>(b4, b4 + 4), (std::vector<uint8_t>{0, 0, 0, 1}));
  EXPECT_EQ(XXH64_hashFromBytes(b8), 1u);
  EXPECT_EQ(XXH32_hashFromBytes(b4), 1u);
  // A round trip would succeed in either byte order, so it only complements the fixed patterns.
  for (const Vector& v : kVectors) {
    XXH64_hashToBytes(b8, v.xxh64);
    XXH32_hashToBytes(b4, v.xxh32);
    EXPECT_EQ(XXH64_hashFromBytes(b8), v.xxh64);
    EXPECT_EQ(XXH32_hashFromBytes(b4), v.xxh32);
  }
  XXH64_hashToBytes(b8, 0x0102030405060708ULL);
  EXPECT_EQ(b8[0], 1);
  EXPECT_EQ(b8[7], 8);
}

TEST(XxhashTest, FrameChecksumIsLow32BitsLittleEndian) {
  // "abcabcabc" ends its frame with 57 46 52 17.
  const uint64_t h = XXH64("abcabcabc", 9, 0);
  // Keeps 0x17524657 of 0x2C74371717524657; stored lowest byte first, the reverse of the canonical
  // order, it reads 57 46 52 17.
  const uint32_t low = static_cast<uint32_t>(h);
  const uint8_t field[4] = {static_cast<uint8_t>(low), static_cast<uint8_t>(low >> 8),
                            static_cast<uint8_t>(low >> 16), static_cast<uint8_t>(low >> 24)};
  EXPECT_EQ(std::vector<uint8_t>(field, field + 4), (std::vector<uint8_t>{0x57, 0x46, 0x52, 0x17}));
}

TEST(XxhashTest, VersionNumber) { EXPECT_EQ(XXH_versionNumber(), 602u); }

}  // namespace
