/*
 * Checks the fixed-endian loads and stores at eight successive offsets, and the bit scans on a
 * small table of values. Expected numbers are put together from single bytes with shifts, so they
 * don't depend on the byte order of the host.
 */
#include "zstd/common/MemoryAccess.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(MemoryAccessTest, LittleEndianAtEveryAlignment) {
  const uint8_t bytes[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                             0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87};
  // The largest offset, 7, reads bytes 7 to 14, which stays inside the 16.
  for (size_t at = 0; at < 8; ++at) {
    SCOPED_TRACE(at);
    uint64_t expected = 0;
    // Goes from the highest byte down, so the first byte ends up lowest: offset 0 gives
    // 0xEFCDAB8967452301.
    for (int i = 7; i >= 0; --i) {
      expected = (expected << 8) | bytes[at + static_cast<size_t>(i)];
    }
    EXPECT_EQ(MEM_readLE64(bytes + at), expected);
    EXPECT_EQ(MEM_readLE32(bytes + at), static_cast<uint32_t>(expected));
    EXPECT_EQ(MEM_readLE24(bytes + at), static_cast<uint32_t>(expected & 0xFFFFFF));
    EXPECT_EQ(MEM_readLE16(bytes + at), static_cast<uint16_t>(expected));
    EXPECT_EQ(MEM_readBE64(bytes + at), __builtin_bswap64(expected));
    EXPECT_EQ(MEM_readBE32(bytes + at), __builtin_bswap32(static_cast<uint32_t>(expected)));

    uint8_t out[16] = {};
    MEM_writeLE64(out + at, expected);
    EXPECT_EQ(memcmp(out + at, bytes + at, 8), 0);
    // The fill makes a fourth byte written by the 24-bit store visible. At offset 0 the value is
    // 0x67452301, and its top byte 0x67 must be dropped.
    memset(out, 0xFF, sizeof out);
    MEM_writeLE24(out + at, static_cast<uint32_t>(expected));
    EXPECT_EQ(memcmp(out + at, bytes + at, 3), 0);
    EXPECT_EQ(out[at + 3], 0xFF);  // exactly three bytes
    MEM_writeLE32(out + at, static_cast<uint32_t>(expected));
    EXPECT_EQ(memcmp(out + at, bytes + at, 4), 0);
    MEM_writeLE16(out + at, static_cast<uint16_t>(expected));
    EXPECT_EQ(memcmp(out + at, bytes + at, 2), 0);
    // Storing the swapped value in big-endian order must give back the original bytes.
    MEM_writeBE64(out + at, __builtin_bswap64(expected));
    EXPECT_EQ(memcmp(out + at, bytes + at, 8), 0);
    MEM_writeBE32(out + at, __builtin_bswap32(static_cast<uint32_t>(expected)));
    EXPECT_EQ(memcmp(out + at, bytes + at, 4), 0);
  }
}

TEST(MemoryAccessTest, BitScans) {
  struct Row {
    uint64_t v;
    unsigned high;
    unsigned trailing;
  };
  // Zero has no set bit, so it is not among the rows. A power of two has equal answers; 3 has its
  // highest bit at 1 and no trailing zeros.
  const Row rows[] = {{1, 0, 0},
                      {2, 1, 1},
                      {3, 1, 0},
                      {0x80, 7, 7},
                      {0x8000'0000, 31, 31},
                      {0x7FFF'FFFF, 30, 0},
                      {0x10'0000'0000, 36, 36}};
  for (const Row& row : rows) {
    // A wider value would be cut by the cast: 2^36 would become 0, which has no highest bit.
    if (row.v >> 32 == 0) {
      EXPECT_EQ(ZSTD_highbit32(static_cast<uint32_t>(row.v)), row.high) << row.v;
    }
    EXPECT_EQ(ZSTD_highbit64(row.v), row.high) << row.v;
    EXPECT_EQ(ZSTD_countTrailingZeros64(row.v), row.trailing) << row.v;
  }
}

}  // namespace
