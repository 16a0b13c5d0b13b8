/*
 * Checks the backward bit reader against streams worked out by hand and streams made by
 * BackwardBitWriter. Initialisation loads the last bytes of the stream and skips the stop bit;
 * reads then use up bits from the top of a 64-bit window, and reloads slide that window towards
 * the start of the stream. The tests follow this through ptr, bitsConsumed and the reload status,
 * up to the exact end and one bit beyond it. The stream memory has to stay alive while its reader
 * is in use.
 */
#include "zstd/common/BitReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "zstd/common/test/EntropyTestWriters.h"

namespace {

using entropy_test::BackwardBitWriter;

// Error results are small codes negated in size_t, so code 72 becomes the value 72 below the wrap
// to zero.
constexpr size_t errorValue(unsigned code) { return static_cast<size_t>(0) - code; }

TEST(BitReaderTest, InitRefusesEmptyStreamsAndMissingStopBits) {
  BIT_DStream_t bitD;
  // The filler makes sure that the zero fields checked below were written by the failed init and
  // were not there by chance.
  memset(&bitD, 0xAB, sizeof bitD);
  EXPECT_EQ(BIT_initDStream(&bitD, "x", 0), errorValue(72));
  EXPECT_EQ(bitD.bitContainer, 0u);
  EXPECT_EQ(bitD.ptr, nullptr);

  // A zero last byte holds no stop bit. The code differs by length: 1 for a stream that fills the
  // 8-byte window, 20 for a shorter one.
  const uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 0};
  EXPECT_EQ(BIT_initDStream(&bitD, eight, 8), errorValue(1));
  const uint8_t three[3] = {1, 2, 0};
  EXPECT_EQ(BIT_initDStream(&bitD, three, 3), errorValue(20));
}

// A stream and the bits counted as consumed right after init: 8 for each byte the stream lacks of
// a full window, plus the padding and stop bit in its last byte. For {0xFF, 0x02} that is 6 * 8 =
// 48, plus 7 because the stop bit is bit 1.
struct StopBitRow {
  std::vector<uint8_t> stream;
  unsigned bitsConsumed;
};

TEST(BitReaderTest, InitSkipsTheStopBitAndAbsentBytes) {
  const StopBitRow rows[] = {
      {{0x01}, 64},                            // nothing but the stop bit
      {{0x80}, 57},                            // 7 bits below the stop bit
      {{0xFF, 0x02}, 48 + 7},                  // 1 + 8 bits
      {{0, 0, 0, 0, 0, 0, 0, 0x10}, 4},        // a full window
      {{9, 9, 9, 9, 9, 9, 9, 9, 9, 0x01}, 8},  // longer than a window
  };
  for (const StopBitRow& row : rows) {
    BIT_DStream_t bitD;
    ASSERT_EQ(BIT_initDStream(&bitD, row.stream.data(), row.stream.size()), row.stream.size());
    EXPECT_EQ(bitD.bitsConsumed, row.bitsConsumed) << row.stream.size();
    EXPECT_EQ(bitD.start, reinterpret_cast<const char*>(row.stream.data()));
  }
  BIT_DStream_t bitD;
  const uint8_t only[1] = {0x01};
  BIT_initDStream(&bitD, only, 1);
  // With 64 bits consumed and the window at the start, the stream is at its end before any read.
  EXPECT_EQ(BIT_endOfDStream(&bitD), 1u);
  EXPECT_EQ(BIT_reloadDStream(&bitD), BIT_DStream_status::completed);
}

TEST(BitReaderTest, HandWorkedStream) {
  // 0x086E0E: below the stop bit at bit 19, fields of 6, 5, 6 and 2 bits.
  const uint8_t stream[3] = {0x0E, 0x6E, 0x08};
  BIT_DStream_t bitD;
  ASSERT_EQ(BIT_initDStream(&bitD, stream, 3), 3u);
  // Init leaves 5 absent bytes and 5 top bits consumed, 45 in all. Bits 18 to 13 are 000011, which
  // gives 3, and the next five are 01110, which gives 14.
  EXPECT_EQ(BIT_readBits(&bitD, 6), 3u);
  EXPECT_EQ(BIT_readBits(&bitD, 5), 14u);
  // A look does not advance, so the read that follows must return the same 3.
  EXPECT_EQ(BIT_lookBitsFast(&bitD, 6), 3u);
  EXPECT_EQ(BIT_readBitsFast(&bitD, 6), 3u);
  EXPECT_EQ(BIT_readBits(&bitD, 0), 0u);
  // 62 bits are consumed and the window already sits at the start, so nothing moves and the last 2
  // bits stay readable.
  EXPECT_EQ(BIT_reloadDStream(&bitD), BIT_DStream_status::endOfBuffer);
  EXPECT_EQ(BIT_readBits(&bitD, 2), 2u);
  EXPECT_EQ(BIT_endOfDStream(&bitD), 1u);
  EXPECT_EQ(BIT_reloadDStream(&bitD), BIT_DStream_status::completed);
  // This takes the count to 65, past the 64 bits of the window, which is what separates overflow
  // from completed.
  BIT_skipBits(&bitD, 1);
  EXPECT_EQ(BIT_reloadDStream(&bitD), BIT_DStream_status::overflow);
  EXPECT_EQ(BIT_reloadDStream(&bitD), BIT_DStream_status::overflow);  // and it stays so
}

// Fields of widths 0..31 taken from real bytes come back in reverse order,
// the stream ends exactly, and one more bit overflows.
TEST(BitReaderTest, FieldsComeBackLastFirstOverEveryLength) {
  const char* const text =
      "Every length, count, offset, table description and window size in a frame is untrusted.";
  // Growing the field count shifts the stop bit within its byte and takes the stream from shorter
  // than the window to much longer.
  for (size_t nbFields = 1; nbFields < strlen(text); ++nbFields) {
    SCOPED_TRACE(nbFields);
    std::vector<std::pair<uint32_t, unsigned>> fields;
    for (size_t i = 0; i < nbFields; ++i) {
      const unsigned width = static_cast<unsigned>((text[i] * 7 + i) % 32);
      // The mask is built in 64 bits and cuts the value to its width; width 0 gives mask 0 and so
      // value 0.
      const uint32_t value = (static_cast<uint32_t>(text[i]) * 0x9E3779B1u) & ((1ull << width) - 1);
      fields.emplace_back(value, width);
    }
    BackwardBitWriter writer;
    for (const auto& f : fields) {
      writer.write(f.first, f.second);
    }
    const std::vector<uint8_t> stream = writer.finish();
    BIT_DStream_t bitD;
    ASSERT_EQ(BIT_initDStream(&bitD, stream.data(), stream.size()), stream.size());
    for (size_t i = nbFields; i-- > 0;) {
      // Reload comes before each read because a window that moved freely keeps at most 7 consumed
      // bits, leaving at least 57 for a field of up to 31.
      ASSERT_NE(BIT_reloadDStream(&bitD), BIT_DStream_status::overflow) << i;
      ASSERT_EQ(BIT_readBits(&bitD, fields[i].second), fields[i].first) << i;
    }
    EXPECT_EQ(BIT_endOfDStream(&bitD), 1u);
    EXPECT_EQ(BIT_reloadDStream(&bitD), BIT_DStream_status::completed);
    BIT_readBits(&bitD, 1);
    EXPECT_EQ(BIT_reloadDStream(&bitD), BIT_DStream_status::overflow);
  }
}

// The steps share one reader, so each starts where the last one stopped, and their reads add up to
// the 152 bits of the stream. While ptr is at least 8 bytes from the start a full move always
// fits; closer in, the bytes left may limit it.
TEST(BitReaderTest, ReloadMovesByWholeBytesAndStopsAtTheStart) {
  std::vector<uint8_t> stream(20, 0x5A);
  stream.back() = 0x01;  // 152 bits below the stop bit
  BIT_DStream_t bitD;
  ASSERT_EQ(BIT_initDStream(&bitD, stream.data(), stream.size()), 20u);
  const char* const start = reinterpret_cast<const char*>(stream.data());
  EXPECT_EQ(bitD.ptr, start + 12);
  // Bits to read before one reload, then the status, window offset and consumed count expected
  // after it.
  struct Step {
    unsigned read;
    BIT_DStream_status status;
    size_t ptrOffset;
    unsigned bitsConsumed;
  };
  const Step steps[] = {
      {29, BIT_DStream_status::unfinished, 8, 5},    // 37 consumed: 4 whole bytes back
      {31, BIT_DStream_status::unfinished, 4, 4},    // still a full move from start + 8
      {12, BIT_DStream_status::unfinished, 2, 0},    // below start + 8, 2 of 4 bytes: not limited
      {62, BIT_DStream_status::endOfBuffer, 0, 46},  // 7 bytes wanted, 2 left
      {18, BIT_DStream_status::completed, 0, 64},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.read);
    for (unsigned left = step.read; left > 0;) {
      // Reads are cut to 31 bits at most, so the 62-bit step takes two reads with no reload
      // between them.
      const unsigned n = left > 31 ? 31 : left;
      BIT_readBits(&bitD, n);
      left -= n;
    }
    EXPECT_EQ(BIT_reloadDStream(&bitD), step.status);
    EXPECT_EQ(bitD.ptr, start + step.ptrOffset);
    EXPECT_EQ(bitD.bitsConsumed, step.bitsConsumed);
  }
  EXPECT_EQ(BIT_endOfDStream(&bitD), 1u);
}

TEST(BitReaderTest, ReloadNearTheStartIsLimited) {
  std::vector<uint8_t> stream(10, 0xC3);
  stream.back() = 0x01;
  BIT_DStream_t bitD;
  ASSERT_EQ(BIT_initDStream(&bitD, stream.data(), stream.size()), 10u);
  const char* const start = reinterpret_cast<const char*>(stream.data());
  EXPECT_EQ(bitD.ptr, start + 2);
  BIT_readBits(&bitD, 30);  // 38 consumed: 4 bytes wanted, 2 available
  EXPECT_EQ(BIT_reloadDStream(&bitD), BIT_DStream_status::endOfBuffer);
  EXPECT_EQ(bitD.ptr, start);
  // Only the 2 bytes really moved are taken off the count, leaving 22; taking off the 4 wanted
  // would give 6 and lose the position.
  EXPECT_EQ(bitD.bitsConsumed, 38u - 16u);
}

}  // namespace
