// The inputs that need no table and the cost model of the two table forms.

#include "zstd/decompress/HuffmanDecodeChoice.h"

#include <string.h>

#include "zstd/common/Errors.h"

namespace {

// Answers the inputs that need no Huffman table, and estimates for the others which table form
// costs less. An estimate is a fixed part plus a part for each 256 output bytes, both picked by
// compression ratio. At most ratios the double-symbol form has the higher fixed part and the lower
// running part, so it pays off only on larger outputs.
struct DecodeCost {
  uint32_t fixed;
  uint32_t per256;
};

// Measured decoding costs {single-symbol, double-symbol}, by compression
// ratio in sixteenths (srcSize * 16 / dstSize).
constexpr DecodeCost kDecodeCost[16][2] = {
    {{0, 0}, {1, 1}},          {{0, 0}, {1, 1}},           {{38, 130}, {1313, 74}},
    {{448, 128}, {1353, 74}},  {{556, 128}, {1353, 74}},   {{714, 128}, {1418, 74}},
    {{883, 128}, {1437, 74}},  {{897, 128}, {1515, 75}},   {{926, 128}, {1613, 75}},
    {{947, 128}, {1729, 77}},  {{1107, 128}, {2083, 81}},  {{1177, 128}, {2379, 87}},
    {{1242, 128}, {2415, 93}}, {{1349, 128}, {2644, 106}}, {{1455, 128}, {2422, 124}},
    {{722, 128}, {1891, 145}},
};

}  // namespace

bool HUF_decodeWithoutTable(void* dst, size_t dstSize, const void* src, size_t srcSize,
                            size_t* result) {
  if (dstSize == 0) {
    *result = ZSTD_ERROR(dstSize_tooSmall);
  } else if (srcSize > dstSize) {
    *result = ZSTD_ERROR(corruption_detected);
  } else if (srcSize == dstSize) {
    memcpy(dst, src, dstSize);
    *result = dstSize;
  } else if (srcSize == 1) {
    // A dstSize of 1 never gets here, since the equal-size copy above takes it.
    memset(dst, *static_cast<const uint8_t*>(src), dstSize);
    *result = dstSize;
  } else {
    return false;
  }
  return true;
}

unsigned HUF_prefersDoubleSymbol(size_t dstSize, size_t srcSize, unsigned marginShift) {
  // Capping at 15 keeps the index inside the table when src is not smaller than dst; 700 bytes for
  // 1000 give 11.
  const uint32_t q = srcSize >= dstSize ? 15 : static_cast<uint32_t>(srcSize * 16 / dstSize);
  const uint32_t d256 = static_cast<uint32_t>(dstSize >> 8);
  const uint32_t cost1 = kDecodeCost[q][0].fixed + kDecodeCost[q][0].per256 * d256;
  uint32_t cost2 = kDecodeCost[q][1].fixed + kDecodeCost[q][1].per256 * d256;
  cost2 += cost2 >> marginShift;
  // A tie goes to the single-symbol form.
  return cost2 < cost1 ? 1 : 0;
}
