// The choice between the two table forms and the entry points that follow a
// table's form or make that choice.

#include "zstd/decompress/HuffmanDecode.h"

#include <string.h>

#include "zstd/common/Errors.h"
#include "zstd/decompress/HuffmanDTable.h"

namespace {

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

// Blocks that need no table: an empty, oversized, stored or filled one. True
// with *result set when the block is one of these.
bool decodeWithoutTable(void* dst, size_t dstSize, const void* src, size_t srcSize,
                        size_t* result) {
  if (dstSize == 0) {
    *result = ZSTD_ERROR(dstSize_tooSmall);
  } else if (srcSize > dstSize) {
    *result = ZSTD_ERROR(corruption_detected);
  } else if (srcSize == dstSize) {
    memcpy(dst, src, dstSize);
    *result = dstSize;
  } else if (srcSize == 1) {
    memset(dst, *static_cast<const uint8_t*>(src), dstSize);
    *result = dstSize;
  } else {
    return false;
  }
  return true;
}

}  // namespace

void HUF_initDTable(HUF_DTable* table, unsigned maxTableLog) {
  const uint8_t log = static_cast<uint8_t>(maxTableLog);
  HUF_setDTableDesc(table, HUF_DTableDesc{log, HUF_TABLE_TYPE_X1, 0, log});
}

unsigned HUF_selectDecoder(size_t dstSize, size_t srcSize) {
  const uint32_t q = srcSize >= dstSize ? 15 : static_cast<uint32_t>(srcSize * 16 / dstSize);
  const uint32_t d256 = static_cast<uint32_t>(dstSize >> 8);
  const uint32_t cost1 = kDecodeCost[q][0].fixed + kDecodeCost[q][0].per256 * d256;
  uint32_t cost2 = kDecodeCost[q][1].fixed + kDecodeCost[q][1].per256 * d256;
  cost2 += cost2 >> 3;  // a margin before the larger table is preferred
  return cost2 < cost1 ? 1 : 0;
}

size_t HUF_decompress1X_usingDTable_bmi2(void* dst, size_t dstSize, const void* src, size_t srcSize,
                                         const HUF_DTable* table, int /*bmi2*/) {
  return HUF_getDTableDesc(table).tableType == HUF_TABLE_TYPE_X1
             ? HUF_decompress1X1_usingDTable_internal(dst, dstSize, src, srcSize, table)
             : HUF_decompress1X2_usingDTable_internal(dst, dstSize, src, srcSize, table);
}

size_t HUF_decompress4X_usingDTable_bmi2(void* dst, size_t dstSize, const void* src, size_t srcSize,
                                         const HUF_DTable* table, int /*bmi2*/) {
  return HUF_getDTableDesc(table).tableType == HUF_TABLE_TYPE_X1
             ? HUF_decompress4X1_usingDTable_internal(dst, dstSize, src, srcSize, table)
             : HUF_decompress4X2_usingDTable_internal(dst, dstSize, src, srcSize, table);
}

size_t HUF_decompress1X_usingDTable(void* dst, size_t dstSize, const void* src, size_t srcSize,
                                    const HUF_DTable* table) {
  return HUF_decompress1X_usingDTable_bmi2(dst, dstSize, src, srcSize, table, 0);
}

size_t HUF_decompress4X_usingDTable(void* dst, size_t dstSize, const void* src, size_t srcSize,
                                    const HUF_DTable* table) {
  return HUF_decompress4X_usingDTable_bmi2(dst, dstSize, src, srcSize, table, 0);
}

size_t HUF_decompress4X_hufOnly_wksp_bmi2(HUF_DTable* table, void* dst, size_t dstSize,
                                          const void* src, size_t srcSize, void* workspace,
                                          size_t wkspSize, int /*bmi2*/) {
  if (dstSize == 0) return ZSTD_ERROR(dstSize_tooSmall);
  if (srcSize == 0) return ZSTD_ERROR(corruption_detected);
  return HUF_selectDecoder(dstSize, srcSize)
             ? HUF_decompress4X2_DCtx_wksp(table, dst, dstSize, src, srcSize, workspace, wkspSize)
             : HUF_decompress4X1_DCtx_wksp(table, dst, dstSize, src, srcSize, workspace, wkspSize);
}

size_t HUF_decompress4X_hufOnly_wksp(HUF_DTable* table, void* dst, size_t dstSize, const void* src,
                                     size_t srcSize, void* workspace, size_t wkspSize) {
  return HUF_decompress4X_hufOnly_wksp_bmi2(table, dst, dstSize, src, srcSize, workspace, wkspSize,
                                            0);
}

size_t HUF_decompress4X_hufOnly(HUF_DTable* table, void* dst, size_t dstSize, const void* src,
                                size_t srcSize) {
  uint32_t workspace[HUF_DECOMPRESS_WKSP_SIZE / sizeof(uint32_t)];
  return HUF_decompress4X_hufOnly_wksp(table, dst, dstSize, src, srcSize, workspace,
                                       sizeof(workspace));
}

size_t HUF_decompress4X_DCtx(HUF_DTable* table, void* dst, size_t dstSize, const void* src,
                             size_t srcSize) {
  size_t result;
  if (decodeWithoutTable(dst, dstSize, src, srcSize, &result)) return result;
  return HUF_selectDecoder(dstSize, srcSize)
             ? HUF_decompress4X2_DCtx(table, dst, dstSize, src, srcSize)
             : HUF_decompress4X1_DCtx(table, dst, dstSize, src, srcSize);
}

size_t HUF_decompress1X_DCtx_wksp(HUF_DTable* table, void* dst, size_t dstSize, const void* src,
                                  size_t srcSize, void* workspace, size_t wkspSize) {
  size_t result;
  if (decodeWithoutTable(dst, dstSize, src, srcSize, &result)) return result;
  return HUF_selectDecoder(dstSize, srcSize)
             ? HUF_decompress1X2_DCtx_wksp(table, dst, dstSize, src, srcSize, workspace, wkspSize)
             : HUF_decompress1X1_DCtx_wksp(table, dst, dstSize, src, srcSize, workspace, wkspSize);
}

size_t HUF_decompress1X_DCtx(HUF_DTable* table, void* dst, size_t dstSize, const void* src,
                             size_t srcSize) {
  uint32_t workspace[HUF_DECOMPRESS_WKSP_SIZE / sizeof(uint32_t)];
  return HUF_decompress1X_DCtx_wksp(table, dst, dstSize, src, srcSize, workspace,
                                    sizeof(workspace));
}

size_t HUF_decompress(void* dst, size_t dstSize, const void* src, size_t srcSize) {
  size_t result;
  if (decodeWithoutTable(dst, dstSize, src, srcSize, &result)) return result;
  using Decompress = size_t (*)(void*, size_t, const void*, size_t);
  static constexpr Decompress kDecompress[2] = {HUF_decompress4X1, HUF_decompress4X2};
  return kDecompress[HUF_selectDecoder(dstSize, srcSize)](dst, dstSize, src, srcSize);
}
