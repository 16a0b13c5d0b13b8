// The choice between single- and double-symbol tables for four-stream
// blocks, worked by hand from the cost table: Q = 16 * srcSize / dstSize
// (15 when srcSize >= dstSize), D = dstSize / 256, cost = fixed + per256 * D,
// the double-symbol cost raised by an eighth before the comparison.

#include <gtest/gtest.h>

#include "zstd/decompress/HuffmanDecode.h"

namespace {

TEST(HuffmanSelectTest, CostTableCases) {
  struct Case {
    size_t dstSize, srcSize;
    unsigned expected;
    const char* why;
  } cases[] = {
      {100000, 1000, 0, "Q 0: always single"},
      {1 << 20, (1 << 17) - 1, 0, "Q 1: always single"},
      {25600, 3200, 1, "Q 2, D 100: 13038 against 8713 + 1089"},
      {2560, 320, 0, "Q 2, D 10: 1338 against 2053 + 256"},
      {131072, 32768, 1, "Q 4, D 512: 66092 against 39241 + 4905"},
      {16384, 8192, 1, "Q 8, D 64: 9118 against 6413 + 801"},
      {1024, 512, 0, "Q 8, D 4: 1438 against 1913 + 239"},
      {5120, 2560, 0, "Q 8, D 20: 3486 against 3113 + 389 (the eighth decides)"},
      {5376, 2688, 1, "Q 8, D 21: 3614 against 3188 + 398"},
      {131072, 114688, 0, "Q 14, D 512: 66991 against 65910 + 8238"},
      {131072, 131072, 0, "Q 15 (equal sizes), D 512: 66258 against 76131 + 9516"},
      {1000, 2000, 0, "Q 15 (larger input), D 3: 1106 against 2326 + 290"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HUF_selectDecoder(c.dstSize, c.srcSize), c.expected) << c.why;
}

TEST(HuffmanSelectTest, SingleSymbolBelowAnEighth) {
  for (size_t dstSize : {64, 4096, 131072, 1 << 24})
    for (size_t srcSize = 1; srcSize < dstSize / 8; srcSize += dstSize / 64 + 1)
      EXPECT_EQ(HUF_selectDecoder(dstSize, srcSize), 0u) << dstSize << " from " << srcSize;
}

}  // namespace
