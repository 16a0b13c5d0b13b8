/*
 * Checks the bit writer from both ends: fields written by writeFields are read back with the bit
 * reader, and short buffers are probed for overflow. The stream works like a stack, so the reader
 * starts at the stop bit in the last byte and returns the last field first. Both helpers are
 * deterministic, which lets the overflow test rebuild one stream at several capacities.
 */
#include "zstd/compress/BitWriter.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

#include "zstd/common/BitReader.h"

namespace {

using Field = std::pair<uint32_t, unsigned>;  // value, width

// Writes the fields, flushing after every `perFlush` of them.
std::vector<uint8_t> writeFields(const std::vector<Field>& fields, size_t capacity, size_t perFlush,
                                 size_t* size) {
  // The 16 guard bytes lie outside the capacity given to the writer, so a store that runs over
  // changes 0xAB.
  std::vector<uint8_t> out(capacity + 16, 0xAB);
  BIT_CStream_t bitC;
  EXPECT_EQ(BIT_initCStream(&bitC, out.data(), capacity), 0u);
  for (size_t i = 0; i < fields.size(); ++i) {
    BIT_addBits(&bitC, fields[i].first, fields[i].second);
    if ((i + 1) % perFlush == 0) {
      BIT_flushBits(&bitC);
    }
  }
  *size = BIT_closeCStream(&bitC);
  for (size_t i = capacity; i < out.size(); ++i) {
    EXPECT_EQ(out[i], 0xAB) << "store beyond the capacity at " << i;
  }
  return out;
}

std::vector<Field> randomFields(size_t n, unsigned maxWidth, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<Field> fields;
  for (size_t i = 0; i < n; ++i) {
    // Widths run from 0 to maxWidth inclusive, so empty fields occur too.
    const unsigned width = rng() % (maxWidth + 1);
    // Bits above the width must be ignored by BIT_addBits.
    fields.emplace_back(static_cast<uint32_t>(rng()), width);
  }
  return fields;
}

TEST(BitWriterTest, FieldsReadBackLastFirst) {
  const struct {
    size_t count;
    unsigned maxWidth;
    size_t perFlush;
  } cases[] = {{1, 7, 1}, {3, 13, 3}, {1000, 11, 4}, {5000, 14, 4}, {2000, 25, 2}};
  for (const auto& c : cases) {
    const std::vector<Field> fields =
        randomFields(c.count, c.maxWidth, static_cast<uint32_t>(c.count));
    size_t size = 0;
    // Four bytes per field cover the widest case of 25 bits; the 16 extra leave room for the stop
    // bit and the writer's reserve.
    const std::vector<uint8_t> out = writeFields(fields, c.count * 4 + 16, c.perFlush, &size);
    ASSERT_GT(size, 0u);
    ASSERT_NE(out[size - 1], 0) << "the stop bit is in the last byte";

    BIT_DStream_t bitD;
    ASSERT_EQ(BIT_initDStream(&bitD, out.data(), size), size);
    for (size_t i = fields.size(); i-- > 0;) {
      const unsigned width = fields[i].second;
      const uint32_t mask = width ? static_cast<uint32_t>((uint64_t{1} << width) - 1) : 0;
      ASSERT_EQ(BIT_readBits(&bitD, width), fields[i].first & mask) << "field " << i;
      BIT_reloadDStream(&bitD);
    }
    // Holds only when the reads consumed exactly the bits written, with none left over.
    EXPECT_EQ(BIT_endOfDStream(&bitD), 1u);
  }
}

TEST(BitWriterTest, StopBitOnlyStream) {
  // Nine bytes is the smallest capacity the writer accepts.
  uint8_t out[9] = {};
  BIT_CStream_t bitC;
  ASSERT_EQ(BIT_initCStream(&bitC, out, sizeof out), 0u);
  EXPECT_EQ(BIT_closeCStream(&bitC), 1u);
  EXPECT_EQ(out[0], 1);
}

TEST(BitWriterTest, CapacityOfEightOrLessIsRefused) {
  uint8_t out[8];
  BIT_CStream_t bitC;
  EXPECT_EQ(BIT_initCStream(&bitC, out, 8), ZSTD_ERROR(dstSize_tooSmall));
  EXPECT_EQ(BIT_initCStream(&bitC, out, 0), ZSTD_ERROR(dstSize_tooSmall));
}

// A stream longer than its buffer: every store stays inside the capacity and
// closing reports the overflow with 0, whatever the capacity.
TEST(BitWriterTest, OverflowIsReportedWithoutStoringPastTheEnd) {
  const std::vector<Field> fields = randomFields(4000, 12, 7);
  size_t fullSize = 0;
  // 4000 fields of at most 12 bits need 6000 bytes, so 10000 cannot overflow and gives the true
  // size.
  writeFields(fields, 10000, 4, &fullSize);
  ASSERT_GT(fullSize, 100u);
  // The last two capacities could hold the finished stream, yet are refused because the reserve is
  // missing.
  for (size_t capacity : {size_t{9}, size_t{10}, size_t{17}, fullSize, fullSize + 7}) {
    size_t size = 1;
    writeFields(fields, capacity, 4, &size);
    EXPECT_EQ(size, 0u) << "capacity " << capacity;
  }
  // The writer keeps 8 bytes of reserve for its last store.
  size_t size = 0;
  writeFields(fields, fullSize + 9, 4, &size);
  EXPECT_EQ(size, fullSize);
}

}  // namespace
