#include "zstd/compress/Hashing.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <unordered_set>

#include "zstd/compress/test/MachineFiles.h"

namespace {

const uint8_t* bytesOf(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The hash as the format of the table defines it: the first `length` bytes
// as a little-endian number, shifted to the top of the word, times the
// length's prime, top `width` bits.
uint64_t referenceHash(const uint8_t* p, unsigned width, unsigned length) {
  if (length < 5 || length > 8) {
    const uint32_t word =
        uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    return static_cast<uint32_t>(word * 0x9E3779B1u) >> (32 - width);
  }
  uint64_t word = 0;
  for (unsigned i = 0; i < length; ++i) word |= uint64_t{p[i]} << (8 * i);
  const uint64_t primes[] = {0xCF1BBCDCBBull, 0xCF1BBCDCBF9Bull, 0xCF1BBCDCBFA563ull,
                             0xCF1BBCDCB7A56463ull};
  return ((word << (64 - 8 * length)) * primes[length - 5]) >> (64 - width);
}

TEST(HashingTest, HandComputedValues) {
  EXPECT_EQ(ZSTD_hash4Ptr("The quick", 10), 0x259u);
  EXPECT_EQ(ZSTD_hash5Ptr("template", 20), 0xA9E04u);
  EXPECT_EQ(ZSTD_hash6Ptr("template", 20), 0x584A1u);
  EXPECT_EQ(ZSTD_hash7Ptr("template", 20), 0x28336u);
  EXPECT_EQ(ZSTD_hash8Ptr("template", 20), 0x75131u);
  EXPECT_EQ(ZSTD_hash3Ptr("abcd", 12), 0xA1Eu);
}

TEST(HashingTest, EveryLengthAndWidthMatchesTheDefinitionOverText) {
  const std::string& text = headerText();
  const uint8_t* p = bytesOf(text);
  for (unsigned length = 3; length <= 8; ++length) {
    for (unsigned width = 6; width <= 30; ++width) {
      for (size_t pos = 0; pos + 8 <= text.size(); pos += 997) {
        const size_t h = ZSTD_hashPtr(p + pos, width, length);
        ASSERT_LT(h, size_t{1} << width);
        ASSERT_EQ(h, referenceHash(p + pos, width, length))
            << "length " << length << " width " << width << " pos " << pos;
      }
    }
  }
}

TEST(HashingTest, OnlyTheHashedBytesCount) {
  // Equal first `length` bytes, different bytes after them: same hash for
  // every width. 3 hashes 4 bytes.
  const std::string& text = headerText();
  for (unsigned length = 3; length <= 8; ++length) {
    const unsigned hashed = length == 3 ? 4 : length;
    for (size_t pos = 0; pos + 16 <= text.size(); pos += 7919) {
      std::string a = text.substr(pos, 8);
      std::string b = a;
      for (unsigned i = hashed; i < 8; ++i) b[i] = static_cast<char>(~b[i]);
      std::string c = a;
      c[hashed - 1] = static_cast<char>(c[hashed - 1] ^ 0x20);
      size_t differing = 0;
      for (unsigned width = 6; width <= 30; ++width) {
        ASSERT_EQ(ZSTD_hashPtr(a.data(), width, length), ZSTD_hashPtr(b.data(), width, length))
            << length << " " << width;
        differing += ZSTD_hashPtr(a.data(), width, length) != ZSTD_hashPtr(c.data(), width, length);
      }
      // The last hashed byte does count: most widths tell the two apart.
      EXPECT_GT(differing, 20u) << length;
    }
  }
  // The 3-byte hash ignores the fourth byte it loads.
  EXPECT_EQ(ZSTD_hash3Ptr("abcX", 17), ZSTD_hash3Ptr("abcY", 17));
  EXPECT_NE(ZSTD_hash3Ptr("abcX", 17), ZSTD_hash3Ptr("abdX", 17));
}

TEST(HashingTest, DistinctKeysOfRealDataSpreadOverTheTable) {
  // A table far larger than the key count: nearly every distinct key gets a
  // bucket of its own, in text and in machine code.
  for (const std::string* data : {&headerText(), &sharedLibraryBytes()}) {
    const uint8_t* p = bytesOf(*data);
    for (unsigned length = 4; length <= 8; ++length) {
      std::unordered_set<uint64_t> keys;
      std::unordered_set<size_t> buckets;
      for (size_t pos = 0; pos + 8 <= data->size() && keys.size() < 20000; pos += 5) {
        uint64_t key = 0;
        for (unsigned i = 0; i < length; ++i) key |= uint64_t{p[pos + i]} << (8 * i);
        if (keys.insert(key).second) buckets.insert(ZSTD_hashPtr(p + pos, 24, length));
      }
      EXPECT_GT(buckets.size(), keys.size() * 99 / 100) << length;
    }
  }
}

}  // namespace
