// Tree descriptions of Huffman code tables: writing (the weights direct or
// FSE-compressed) and reading one back for reuse.

#include <string.h>

#include "zstd/common/Errors.h"
#include "zstd/compress/FseCompress.h"
#include "zstd/compress/Histogram.h"
#include "zstd/compress/HuffmanCompress.h"

namespace {

// The weights' FSE table stays small: a description is a few dozen bytes.
constexpr unsigned kWeightTableLogMax = 6;
constexpr unsigned kMaxWeight = HUF_TABLELOG_MAX;

// Codes the weights with FSE. Returns the size, 0 when the form does not
// apply or does not fit, 1 when every weight is the same.
size_t compressWeights(uint8_t* dst, size_t dstCapacity, const uint8_t* weights, size_t wtSize) {
  if (wtSize <= 1) {
    return 0;
  }
  unsigned maxSymbolValue = kMaxWeight;
  unsigned count[kMaxWeight + 1];
  const unsigned maxCount = HIST_count_simple(count, &maxSymbolValue, weights, wtSize);
  if (maxCount == wtSize) {
    return 1;
  }
  if (maxCount == 1) {
    return 0;  // every weight once: no gain
  }

  const unsigned tableLog = FSE_chooseTableLog(kWeightTableLogMax, wtSize, maxSymbolValue, 2);
  short norm[kMaxWeight + 1];
  ZSTD_FORWARD_IF_ERROR(FSE_normalizeCount(norm, tableLog, count, wtSize, maxSymbolValue));

  const size_t hSize = FSE_writeNCount(dst, dstCapacity, norm, maxSymbolValue, tableLog);
  ZSTD_FORWARD_IF_ERROR(hSize);

  FSE_CTable ct[FSE_CTABLE_SIZE_U32(kWeightTableLogMax, kMaxWeight)];
  uint8_t scratch[size_t{1} << kWeightTableLogMax];
  ZSTD_FORWARD_IF_ERROR(
      FSE_buildCTable_wksp(ct, norm, maxSymbolValue, tableLog, scratch, sizeof scratch));
  const size_t cSize =
      FSE_compress_usingCTable(dst + hSize, dstCapacity - hSize, weights, wtSize, ct);
  if (cSize == 0) {
    return 0;
  }
  return hSize + cSize;
}

}  // namespace

size_t HUF_writeCTable(void* dst, size_t dstCapacity, const HUF_codeEntry* table,
                       unsigned maxSymbolValue, unsigned huffLog) {
  ZSTD_RETURN_ERROR_IF(maxSymbolValue > HUF_SYMBOLVALUE_MAX, maxSymbolValue_tooLarge);
  ZSTD_RETURN_ERROR_IF(dstCapacity < 1, dstSize_tooSmall);
  uint8_t* const op = static_cast<uint8_t*>(dst);

  // The last symbol's weight is implied by the others.
  uint8_t weights[HUF_SYMBOLVALUE_MAX];
  for (unsigned n = 0; n < maxSymbolValue; ++n) {
    const unsigned nbBits = table[n].nbBits;
    weights[n] = static_cast<uint8_t>(nbBits ? huffLog + 1 - nbBits : 0);
  }

  const size_t hSize = compressWeights(op + 1, dstCapacity - 1, weights, maxSymbolValue);
  ZSTD_FORWARD_IF_ERROR(hSize);
  if (hSize > 1 && hSize < maxSymbolValue / 2) {
    op[0] = static_cast<uint8_t>(hSize);
    return hSize + 1;
  }

  // Direct form: two 4-bit weights per byte, the first in the high nibble.
  ZSTD_RETURN_ERROR_IF(maxSymbolValue > 128, GENERIC);
  const size_t size = (maxSymbolValue + 1) / 2 + 1;
  ZSTD_RETURN_ERROR_IF(size > dstCapacity, dstSize_tooSmall);
  op[0] = static_cast<uint8_t>(128 - 1 + maxSymbolValue);
  weights[maxSymbolValue] = 0;  // pairs a final odd weight
  for (unsigned n = 0; n < maxSymbolValue; n += 2) {
    op[n / 2 + 1] = static_cast<uint8_t>((weights[n] << 4) + weights[n + 1]);
  }
  return size;
}

size_t HUF_readCTable(HUF_codeEntry* table, unsigned* maxSymbolValuePtr, const void* src,
                      size_t srcSize) {
  uint8_t huffWeight[HUF_SYMBOLVALUE_MAX + 1];
  uint32_t rankVal[HUF_TABLELOG_MAX + 1];
  uint32_t tableLog = 0;
  uint32_t nbSymbols = 0;
  const size_t readSize =
      HUF_readStats(huffWeight, sizeof huffWeight, rankVal, &nbSymbols, &tableLog, src, srcSize);
  ZSTD_FORWARD_IF_ERROR(readSize);
  ZSTD_RETURN_ERROR_IF(tableLog > HUF_TABLELOG_MAX, tableLog_tooLarge);
  ZSTD_RETURN_ERROR_IF(nbSymbols > *maxSymbolValuePtr + 1, maxSymbolValue_tooSmall);

  // A byte of weight 0 gets no code: coding it would go unnoticed otherwise,
  // and the table's users test nbBits to see what it covers.
  memset(table, 0, HUF_CTABLE_SIZE * sizeof(HUF_codeEntry));
  uint16_t nbPerRank[HUF_TABLELOG_MAX + 2] = {};
  for (uint32_t n = 0; n < nbSymbols; ++n) {
    const uint32_t w = huffWeight[n];
    table[n].nbBits = static_cast<uint8_t>(w ? tableLog + 1 - w : 0);
    ++nbPerRank[table[n].nbBits];
  }
  uint16_t valPerRank[HUF_TABLELOG_MAX + 2] = {};
  uint16_t minVal = 0;
  for (uint32_t n = tableLog; n > 0; --n) {
    valPerRank[n] = minVal;
    minVal = static_cast<uint16_t>(minVal + nbPerRank[n]);
    minVal >>= 1;
  }
  for (uint32_t n = 0; n < nbSymbols; ++n) {
    if (table[n].nbBits) {
      table[n].val = valPerRank[table[n].nbBits]++;
    }
  }
  *maxSymbolValuePtr = nbSymbols - 1;
  return readSize;
}
