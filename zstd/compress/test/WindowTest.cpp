/*
 * Follows a window's mapping between 32-bit indices and memory addresses while input is appended,
 * replaced, overwritten, cleared and rebased. Indices from dictLimit up resolve through base, and
 * those from lowLimit up to dictLimit through dictBase; byteAt applies that split and endIndex
 * gives the index where the next input would start. Most tests pass buffers to ZSTD_window_update,
 * then compare the limits with hand-counted indices. Its result is 1 when the input starts where
 * the last one ended and 0 when a new segment begins. The two overflow tests work on addresses
 * without reading them.
 */
#include "zstd/compress/Window.h"

#include <gtest/gtest.h>

#include <string>

#include "zstd/compress/test/MachineFiles.h"

namespace {

const uint8_t* bytesOf(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The byte that index i names, through whichever segment holds it.
uint8_t byteAt(const ZSTD_window_t& w, uint32_t i) {
  // A failed check is recorded but does not stop the function, so the read below still runs.
  EXPECT_GE(i, w.lowLimit);
  return i >= w.dictLimit ? *ZSTD_window_at(w.base, i) : *ZSTD_window_at(w.dictBase, i);
}

uint32_t endIndex(const ZSTD_window_t& w) {
  return static_cast<uint32_t>(ZSTD_window_indexOf(w.base, w.nextSrc));
}

TEST(WindowTest, FirstInputStartsAtIndexOne) {
  const std::string a = headerText().substr(0, 5000);
  ZSTD_window_t w;
  ZSTD_window_init(&w);
  EXPECT_EQ(w.base, nullptr);
  EXPECT_EQ(w.lowLimit, 1u);
  EXPECT_EQ(w.dictLimit, 1u);

  // The result is 0 because nothing precedes this input. Its 5000 bytes take indices 1 to 5000, so
  // the end index is 5001 and index i names byte i - 1.
  EXPECT_EQ(ZSTD_window_update(&w, a.data(), a.size()), 0u);
  EXPECT_EQ(ZSTD_window_indexOf(w.base, a.data()), 1u);
  EXPECT_EQ(w.lowLimit, 1u);
  EXPECT_EQ(w.dictLimit, 1u);
  EXPECT_FALSE(ZSTD_window_hasExtDict(w));
  EXPECT_EQ(endIndex(w), 5001u);
  for (uint32_t i = 1; i <= 5000; i += 499) EXPECT_EQ(byteAt(w, i), bytesOf(a)[i - 1]);
}

TEST(WindowTest, ContiguousInputExtendsTheCurrentSegment) {
  const std::string& text = headerText();
  ZSTD_window_t w;
  ZSTD_window_init(&w);
  ZSTD_window_update(&w, text.data(), 1000);
  const uint8_t* const base = w.base;
  // The pointer is exactly where the first 1000 bytes ended, so base must stay put and the indices
  // run on: 1 + 1000 + 3000 = 4001.
  EXPECT_EQ(ZSTD_window_update(&w, text.data() + 1000, 3000), 1u);
  EXPECT_EQ(w.base, base);
  EXPECT_EQ(w.dictLimit, 1u);
  EXPECT_EQ(endIndex(w), 4001u);
  EXPECT_EQ(byteAt(w, 2500), bytesOf(text)[2499]);
}

TEST(WindowTest, SeparateInputMakesThePreviousOneTheOlderSegment) {
  const std::string a = headerText().substr(0, 7000);
  const std::string b = headerText().substr(50000, 4000);
  const std::string c = headerText().substr(90000, 3000);
  ZSTD_window_t w;
  ZSTD_window_init(&w);
  ZSTD_window_update(&w, a.data(), a.size());
  // The three strings own separate buffers, so b neither continues a nor overlaps it. The older
  // segment therefore keeps all its indices, 1 to 7000, and b takes 7001 to 11000.
  EXPECT_EQ(ZSTD_window_update(&w, b.data(), b.size()), 0u);
  EXPECT_TRUE(ZSTD_window_hasExtDict(w));
  EXPECT_EQ(w.lowLimit, 1u);
  EXPECT_EQ(w.dictLimit, 7001u);
  EXPECT_EQ(ZSTD_window_indexOf(w.base, b.data()), 7001u);
  EXPECT_EQ(endIndex(w), 11001u);
  // Every index names its byte, across both segments.
  for (uint32_t i = 1; i < 7001; ++i) ASSERT_EQ(byteAt(w, i), bytesOf(a)[i - 1]) << i;
  for (uint32_t i = 7001; i < 11001; ++i) ASSERT_EQ(byteAt(w, i), bytesOf(b)[i - 7001]) << i;

  // A third input: the second becomes the older segment, the first is gone.
  EXPECT_EQ(ZSTD_window_update(&w, c.data(), c.size()), 0u);
  // The indices of b are unchanged, but they now resolve through dictBase; c takes 11001 to 14000.
  EXPECT_EQ(w.lowLimit, 7001u);
  EXPECT_EQ(w.dictLimit, 11001u);
  EXPECT_EQ(byteAt(w, 7001), bytesOf(b)[0]);
  EXPECT_EQ(byteAt(w, 11001), bytesOf(c)[0]);
  EXPECT_EQ(endIndex(w), 14001u);
}

TEST(WindowTest, OlderSegmentShorterThanEightBytesIsDropped) {
  const std::string& text = headerText();
  // The sizes stand on both sides of the threshold: 1 and 7 are dropped, 8 and 9 are kept. Dropped
  // bytes still use up their indices, so dictLimit is first + 1 in each case.
  for (size_t first : {1u, 7u, 8u, 9u}) {
    ZSTD_window_t w;
    ZSTD_window_init(&w);
    ZSTD_window_update(&w, text.data(), first);
    ZSTD_window_update(&w, text.data() + 1000, 100);
    EXPECT_EQ(w.dictLimit, first + 1) << first;
    EXPECT_EQ(ZSTD_window_hasExtDict(w), first >= 8) << first;
  }
}

TEST(WindowTest, SameBufferTwiceEmptiesTheOlderSegment) {
  const std::string a = headerText().substr(0, 4096);
  ZSTD_window_t w;
  ZSTD_window_init(&w);
  ZSTD_window_update(&w, a.data(), a.size());
  EXPECT_EQ(ZSTD_window_update(&w, a.data(), a.size()), 0u);
  // The new input overwrites the whole older segment's memory.
  EXPECT_EQ(w.dictLimit, 4097u);
  // lowLimit rises to meet dictLimit, which is what an empty older segment looks like. The same
  // memory is now named by indices from 4097 on.
  EXPECT_EQ(w.lowLimit, 4097u);
  EXPECT_FALSE(ZSTD_window_hasExtDict(w));
  EXPECT_EQ(byteAt(w, 4097), bytesOf(a)[0]);
}

TEST(WindowTest, InputOverwritingPartOfTheOlderSegmentRaisesLowLimit) {
  // A ring of 2000 bytes: the second half is consumed first, then the first
  // half, then the input grows into the memory the older segment occupies.
  std::string ring = headerText().substr(20000, 2000);
  const char* r = ring.data();
  ZSTD_window_t w;
  ZSTD_window_init(&w);
  ZSTD_window_update(&w, r + 1000, 1000);  // indices 1..1000
  // The last input ended at r + 2000, so going back to r starts a new segment, at index 1001.
  EXPECT_EQ(ZSTD_window_update(&w, r, 500), 0u);
  EXPECT_EQ(w.lowLimit, 1u);
  EXPECT_EQ(w.dictLimit, 1001u);
  // This continues at r + 500, hence 1, and runs to r + 1200, which is 200 bytes into the older
  // segment.
  EXPECT_EQ(ZSTD_window_update(&w, r + 500, 700), 1u);
  // [r + 1000, r + 1200) of the older segment, indices 1..200, are overwritten.
  EXPECT_EQ(w.lowLimit, 201u);
  EXPECT_EQ(w.dictLimit, 1001u);
  // Index 1 was r + 1000, so index 201 must still be r + 1200: raising lowLimit does not move
  // dictBase.
  EXPECT_EQ(ZSTD_window_at(w.dictBase, w.lowLimit), reinterpret_cast<const uint8_t*>(r + 1200));
  // Growing over all of it empties the older segment.
  ZSTD_window_update(&w, r + 1200, 800);
  // The input now reaches r + 2000, the older segment's end, so lowLimit has climbed to dictLimit.
  EXPECT_EQ(w.lowLimit, 1001u);
  EXPECT_FALSE(ZSTD_window_hasExtDict(w));
}

TEST(WindowTest, ClearInvalidatesEveryIndexSoFar) {
  const std::string& text = headerText();
  ZSTD_window_t w;
  ZSTD_window_init(&w);
  ZSTD_window_update(&w, text.data(), 3000);
  // The gap after the first 3000 bytes makes this a second segment, so clearing has to invalidate
  // two segments, indices 1 to 6000.
  ZSTD_window_update(&w, text.data() + 5000, 3000);
  const ZSTD_window_t before = w;
  ZSTD_window_clear(&w);
  EXPECT_EQ(w.lowLimit, 6001u);
  EXPECT_EQ(w.dictLimit, 6001u);
  // Clearing moves just the limits. Because nextSrc is kept, the input that follows still counts
  // as contiguous.
  EXPECT_EQ(w.base, before.base);
  EXPECT_EQ(w.dictBase, before.dictBase);
  EXPECT_EQ(w.nextSrc, before.nextSrc);
  // The next contiguous input continues at the end index.
  EXPECT_EQ(ZSTD_window_update(&w, text.data() + 8000, 100), 1u);
  EXPECT_EQ(byteAt(w, 6001), bytesOf(text)[8000]);
}

TEST(WindowTest, OverflowCorrectionIsNeededOnlyPastTheLimit) {
  // Addresses only: nothing is read.
  ZSTD_window_t w;
  ZSTD_window_init(&w);
  static const uint8_t anchor = 0;
  w.base = &anchor;
  // The limit itself is still allowed; one index further is not. The pair with 5000 and 5001
  // checks the same boundary for a limit passed by the caller.
  EXPECT_FALSE(ZSTD_window_needOverflowCorrection(w, ZSTD_window_at(w.base, ZSTD_CURRENT_MAX)));
  EXPECT_TRUE(
      ZSTD_window_needOverflowCorrection(w, ZSTD_window_at(w.base, ZSTD_CURRENT_MAX + 1ull)));
  EXPECT_FALSE(ZSTD_window_needOverflowCorrection(w, ZSTD_window_at(w.base, 5000), 5000));
  EXPECT_TRUE(ZSTD_window_needOverflowCorrection(w, ZSTD_window_at(w.base, 5001), 5000));
}

TEST(WindowTest, CorrectionKeepsTheCyclePositionAndTheAddressOfEveryIndex) {
  static const uint8_t anchor = 0;
  struct Case {
    uint32_t cycleLog;
    uint32_t maxDist;
    uint32_t current;
    uint32_t lowLimit;
    uint32_t dictLimit;
  };
  // In the first case the remainder of current is 0x1234 and maxDist is 0x08000000, so the new
  // current is 0x08001234 and the correction 0xD8000000. Neither limit exceeds that, so both
  // become 1. In the third case the correction is 0x40000000 and the limits become 0x50000000 and
  // 0x60000000.
  const Case cases[] = {
      {23, 1u << 27, 0xE0001234u, 0xD0000000u, 0xD8000000u},
      {16, 1u << 17, 0xE0000000u + 77u, 0xDFFE0000u, 0xDFFF0000u},
      {30, 1u << 31, 0xE0000001u, 0x90000000u, 0xA0000000u},
      // A window whose valid part starts further back than the correction.
      {20, 1u << 22, 0xE0100000u, 1, 1},
      {20, 1u << 22, 0xE0100000u, 1, 0xE0000000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current);
    ZSTD_window_t w{};
    w.base = &anchor;
    // The two bases differ, so a correction applied to one and not the other would show.
    w.dictBase = ZSTD_window_at(&anchor, 1u << 20);
    w.lowLimit = c.lowLimit;
    w.dictLimit = c.dictLimit;
    const ZSTD_window_t before = w;
    const uint8_t* const src = ZSTD_window_at(w.base, c.current);
    const uint32_t correction = ZSTD_window_correctOverflow(&w, c.cycleLog, c.maxDist, src);
    const uint64_t newCurrent = ZSTD_window_indexOf(w.base, src);
    EXPECT_EQ(newCurrent, c.current - uint64_t{correction});
    // The low cycleLog bits must survive. The range checked below is one cycle long, so together
    // these checks leave a single possible value.
    EXPECT_EQ(newCurrent % (1u << c.cycleLog), c.current % (1u << c.cycleLog));
    EXPECT_GE(newCurrent, c.maxDist);
    EXPECT_LT(newCurrent, uint64_t{c.maxDist} + (1u << c.cycleLog));
    // Both segments still name the same addresses.
    EXPECT_EQ(ZSTD_window_at(w.base, newCurrent - 5), ZSTD_window_at(before.base, c.current - 5));
    // An index lowered by the correction needs a base raised by the same amount to name the same
    // address.
    EXPECT_EQ(ZSTD_window_at(w.dictBase, 100),
              ZSTD_window_at(before.dictBase, 100ull + correction));
    // Comparing before subtracting keeps the unsigned value from wrapping. Limits that would fall
    // to zero or below stop at 1, the first index of a fresh window.
    const uint32_t expectedLow = c.lowLimit > correction ? c.lowLimit - correction : 1;
    const uint32_t expectedDict = c.dictLimit > correction ? c.dictLimit - correction : 1;
    EXPECT_EQ(w.lowLimit, expectedLow);
    EXPECT_EQ(w.dictLimit, expectedDict);
    EXPECT_LE(w.lowLimit, w.dictLimit);
  }
}

}  // namespace
