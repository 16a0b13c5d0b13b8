/*
 * Pins the compression level table to literal numbers and checks how a level and a source size
 * select one of its rows. The expected rows are compared first with the table itself, then with
 * what ZSTD_getCParams returns for positive and for negative levels. Each size class is probed
 * through its smallest and largest size, so those two bounds have to agree with the thresholds
 * tested last. The tests share only constant data and can run in any order.
 */
#include "zstd/compress/LevelTable.h"

#include <gtest/gtest.h>

#include "zstd/zstd.h"

namespace {

// The level table row by row: size class, row, then windowLog, chainLog,
// hashLog, searchLog, minMatch, targetLength, strategy.
struct Row {
  // Indexes both ZSTD_defaultCParameters and kClassSizes; 0 is the class of the largest sources
  // and 3 that of the smallest.
  int sizeClass;
  // Equal to the level for 1 to 22. Row 0 belongs to no positive level and is the base for
  // negative ones.
  int row;
  // The order matters: sameRow and the tests address these by position, for example 5 for
  // targetLength.
  unsigned values[7];
};

// Every row carries its own class and row number, so the loops don't depend on the order here. A
// change to a number in the level table must be repeated in this list.
const Row kRows[] = {
    // Sources above 256 KiB or of unknown size.
    {0, 0, {19, 12, 13, 1, 6, 1, 1}},
    {0, 1, {19, 13, 14, 1, 7, 0, 1}},
    {0, 2, {20, 15, 16, 1, 6, 0, 1}},
    {0, 3, {21, 16, 17, 1, 5, 0, 2}},
    {0, 4, {21, 18, 18, 1, 5, 0, 2}},
    {0, 5, {21, 18, 19, 2, 5, 2, 3}},
    {0, 6, {21, 19, 19, 3, 5, 4, 3}},
    {0, 7, {21, 19, 19, 3, 5, 8, 4}},
    {0, 8, {21, 19, 19, 3, 5, 16, 5}},
    {0, 9, {21, 19, 20, 4, 5, 16, 5}},
    {0, 10, {22, 20, 21, 4, 5, 16, 5}},
    {0, 11, {22, 21, 22, 4, 5, 16, 5}},
    {0, 12, {22, 21, 22, 5, 5, 16, 5}},
    {0, 13, {22, 21, 22, 5, 5, 32, 6}},
    {0, 14, {22, 22, 23, 5, 5, 32, 6}},
    {0, 15, {22, 23, 23, 6, 5, 32, 6}},
    {0, 16, {22, 22, 22, 5, 5, 48, 7}},
    {0, 17, {23, 23, 22, 5, 4, 64, 7}},
    {0, 18, {23, 23, 22, 6, 3, 64, 8}},
    {0, 19, {23, 24, 22, 7, 3, 256, 9}},
    {0, 20, {25, 25, 23, 7, 3, 256, 9}},
    {0, 21, {26, 26, 24, 7, 3, 512, 9}},
    {0, 22, {27, 27, 25, 9, 3, 999, 9}},
    // Above 128 KiB, at most 256 KiB.
    {1, 0, {18, 12, 13, 1, 5, 1, 1}},
    {1, 1, {18, 13, 14, 1, 6, 0, 1}},
    {1, 2, {18, 14, 14, 1, 5, 0, 2}},
    {1, 3, {18, 16, 16, 1, 4, 0, 2}},
    {1, 4, {18, 16, 17, 2, 5, 2, 3}},
    {1, 5, {18, 18, 18, 3, 5, 2, 3}},
    {1, 6, {18, 18, 19, 3, 5, 4, 4}},
    {1, 7, {18, 18, 19, 4, 4, 4, 4}},
    {1, 8, {18, 18, 19, 4, 4, 8, 5}},
    {1, 9, {18, 18, 19, 5, 4, 8, 5}},
    {1, 10, {18, 18, 19, 6, 4, 8, 5}},
    {1, 11, {18, 18, 19, 5, 4, 12, 6}},
    {1, 12, {18, 19, 19, 7, 4, 12, 6}},
    {1, 13, {18, 18, 19, 4, 4, 16, 7}},
    {1, 14, {18, 18, 19, 4, 3, 32, 7}},
    {1, 15, {18, 18, 19, 6, 3, 128, 7}},
    {1, 16, {18, 19, 19, 6, 3, 128, 8}},
    {1, 17, {18, 19, 19, 8, 3, 256, 8}},
    {1, 18, {18, 19, 19, 6, 3, 128, 9}},
    {1, 19, {18, 19, 19, 8, 3, 256, 9}},
    {1, 20, {18, 19, 19, 10, 3, 512, 9}},
    {1, 21, {18, 19, 19, 12, 3, 512, 9}},
    {1, 22, {18, 19, 19, 13, 3, 999, 9}},
    // Above 16 KiB, at most 128 KiB.
    {2, 0, {17, 12, 12, 1, 5, 1, 1}},
    {2, 1, {17, 12, 13, 1, 6, 0, 1}},
    {2, 2, {17, 13, 15, 1, 5, 0, 1}},
    {2, 3, {17, 15, 16, 2, 5, 0, 2}},
    {2, 4, {17, 17, 17, 2, 4, 0, 2}},
    {2, 5, {17, 16, 17, 3, 4, 2, 3}},
    {2, 6, {17, 17, 17, 3, 4, 4, 4}},
    {2, 7, {17, 17, 17, 3, 4, 8, 5}},
    {2, 8, {17, 17, 17, 4, 4, 8, 5}},
    {2, 9, {17, 17, 17, 5, 4, 8, 5}},
    {2, 10, {17, 17, 17, 6, 4, 8, 5}},
    {2, 11, {17, 17, 17, 5, 4, 8, 6}},
    {2, 12, {17, 18, 17, 7, 4, 12, 6}},
    {2, 13, {17, 18, 17, 3, 4, 12, 7}},
    {2, 14, {17, 18, 17, 4, 3, 32, 7}},
    {2, 15, {17, 18, 17, 6, 3, 256, 7}},
    {2, 16, {17, 18, 17, 6, 3, 128, 8}},
    {2, 17, {17, 18, 17, 8, 3, 256, 8}},
    {2, 18, {17, 18, 17, 10, 3, 512, 8}},
    {2, 19, {17, 18, 17, 5, 3, 256, 9}},
    {2, 20, {17, 18, 17, 7, 3, 512, 9}},
    {2, 21, {17, 18, 17, 9, 3, 512, 9}},
    {2, 22, {17, 18, 17, 11, 3, 999, 9}},
    // At most 16 KiB.
    {3, 0, {14, 12, 13, 1, 5, 1, 1}},
    {3, 1, {14, 14, 15, 1, 5, 0, 1}},
    {3, 2, {14, 14, 15, 1, 4, 0, 1}},
    {3, 3, {14, 14, 15, 2, 4, 0, 2}},
    {3, 4, {14, 14, 14, 4, 4, 2, 3}},
    {3, 5, {14, 14, 14, 3, 4, 4, 4}},
    {3, 6, {14, 14, 14, 4, 4, 8, 5}},
    {3, 7, {14, 14, 14, 6, 4, 8, 5}},
    {3, 8, {14, 14, 14, 8, 4, 8, 5}},
    {3, 9, {14, 15, 14, 5, 4, 8, 6}},
    {3, 10, {14, 15, 14, 9, 4, 8, 6}},
    {3, 11, {14, 15, 14, 3, 4, 12, 7}},
    {3, 12, {14, 15, 14, 4, 3, 24, 7}},
    {3, 13, {14, 15, 14, 5, 3, 32, 8}},
    {3, 14, {14, 15, 15, 6, 3, 64, 8}},
    {3, 15, {14, 15, 15, 7, 3, 256, 8}},
    {3, 16, {14, 15, 15, 5, 3, 48, 9}},
    {3, 17, {14, 15, 15, 6, 3, 128, 9}},
    {3, 18, {14, 15, 15, 7, 3, 256, 9}},
    {3, 19, {14, 15, 15, 8, 3, 256, 9}},
    {3, 20, {14, 15, 15, 8, 3, 512, 9}},
    {3, 21, {14, 15, 15, 9, 3, 512, 9}},
    {3, 22, {14, 15, 15, 10, 3, 999, 9}},
};

// The smallest and the largest estimated size of each class.
const unsigned long long kClassSizes[4][2] = {
    {262145, ZSTD_SIZE_UNKNOWN}, {131073, 262144}, {16385, 131072}, {1, 16384}};

// Taking the array by reference keeps its length in the type, so an array of any length but 7 does
// not compile.
bool sameRow(const ZSTD_compressionParameters& c, const unsigned (&v)[7]) {
  return c.windowLog == v[0] && c.chainLog == v[1] && c.hashLog == v[2] && c.searchLog == v[3] &&
         c.minMatch == v[4] && c.targetLength == v[5] && static_cast<unsigned>(c.strategy) == v[6];
}

TEST(LevelTableTest, EveryRowOfEverySizeClass) {
  // Four classes of 23 rows make 92. Without this count a row left out of kRows would simply go
  // unchecked, as the loops visit only what is listed.
  ASSERT_EQ(sizeof kRows / sizeof kRows[0], 4u * 23u);
  for (const Row& r : kRows) {
    EXPECT_TRUE(sameRow(ZSTD_defaultCParameters[r.sizeClass][r.row], r.values))
        << "class " << r.sizeClass << " row " << r.row;
  }
}

TEST(LevelTableTest, EachLevelGetsItsRowAtBothEndsOfItsSizeClass) {
  // At the largest size of a class the rows need no shrinking, so a level's
  // parameters are its row exactly.
  for (const Row& r : kRows) {
    // Level 0 means the default level, 3, so asking for it would not return row 0.
    if (r.row == 0) continue;
    const ZSTD_compressionParameters c = ZSTD_getCParams(r.row, kClassSizes[r.sizeClass][1], 0);
    EXPECT_TRUE(sameRow(c, r.values)) << "class " << r.sizeClass << " level " << r.row;
    // At the smallest size only the window and the tables may shrink.
    const ZSTD_compressionParameters small = ZSTD_getCParams(r.row, kClassSizes[r.sizeClass][0], 0);
    // Example: level 22 at 262145 bytes has a row window of 2^27, far more than the input, so the
    // first three values are not compared. The other four must still be 9, 3, 999 and 9.
    EXPECT_EQ(small.searchLog, r.values[3]);
    EXPECT_EQ(small.minMatch, r.values[4]);
    EXPECT_EQ(small.targetLength, r.values[5]);
    EXPECT_EQ(static_cast<unsigned>(small.strategy), r.values[6]);
  }
}

TEST(LevelTableTest, RowZeroServesNegativeLevelsWithTheirAcceleration) {
  for (const Row& r : kRows) {
    if (r.row != 0) continue;
    for (int level : {-1, -7, -131072}) {
      unsigned expected[7];
      for (int i = 0; i < 7; ++i) expected[i] = r.values[i];
      // The negated level replaces targetLength and the other six values stay: in class 0, level
      // -7 expects {19, 12, 13, 1, 6, 7, 1}.
      expected[5] = static_cast<unsigned>(-level);
      EXPECT_TRUE(sameRow(ZSTD_getCParams(level, kClassSizes[r.sizeClass][1], 0), expected))
          << "class " << r.sizeClass << " level " << level;
    }
  }
}

// Upper limits are inclusive: exactly 256 KiB, 262144 bytes, is already class 1, and one byte more
// is class 0.
TEST(LevelTableTest, SizeClassBoundaries) {
  EXPECT_EQ(ZSTD_levelSizeClass(ZSTD_SIZE_UNKNOWN), 0);
  EXPECT_EQ(ZSTD_levelSizeClass(262145), 0);
  EXPECT_EQ(ZSTD_levelSizeClass(262144), 1);
  EXPECT_EQ(ZSTD_levelSizeClass(131073), 1);
  EXPECT_EQ(ZSTD_levelSizeClass(131072), 2);
  EXPECT_EQ(ZSTD_levelSizeClass(16385), 2);
  EXPECT_EQ(ZSTD_levelSizeClass(16384), 3);
  // Zero counts here as a real, empty size and falls in the smallest class; an unknown size has to
  // be passed as ZSTD_SIZE_UNKNOWN.
  EXPECT_EQ(ZSTD_levelSizeClass(0), 3);
}

}  // namespace
