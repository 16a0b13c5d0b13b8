/*
 * Decodes format 6 Huffman data by fitting its two table layouts onto the shared core. A reader
 * parses the weight header, checks that the table has room and fills the cells after element 0.
 * The usingDTable decoders then take their lookup width from that element, so a table must be read
 * before it is used. The self-contained forms do both steps on a stack table, and the last entry
 * chooses between them by cost. No state outlives a call.
 */
#include "zstd/legacy/HufLegacy6.h"

#include <string.h>

#include "zstd/common/Errors.h"
#include "zstd/decompress/HuffmanDecodeChoice.h"
#include "zstd/legacy/HuffmanLegacyCore.h"

namespace {

// One uint16_t element is exactly one two-byte cell, so skipping element 0 lands on cell 0.
inline uint8_t* singleCells(uint16_t* table) { return reinterpret_cast<uint8_t*>(table + 1); }
inline const uint8_t* singleCells(const uint16_t* table) {
  return reinterpret_cast<const uint8_t*>(table + 1);
}

}  // namespace

size_t HUF_legacy6_readStats(uint8_t* huffWeight, uint32_t* rankStats, uint32_t* nbSymbolsPtr,
                             uint32_t* tableLogPtr, const void* src, size_t srcSize) {
  return HUF_legacyReadStats(huffWeight, HUF_LEGACY_MAX_SYMBOLS, rankStats, nbSymbolsPtr,
                             tableLogPtr, src, srcSize);
}

size_t HUF_legacy6_readDTableSingle(uint16_t* table, const void* src, size_t srcSize) {
  uint8_t weights[HUF_LEGACY_MAX_SYMBOLS];
  uint32_t rankStats[HUF_LEGACY_MAX_WEIGHT + 1];
  uint32_t nbSymbols = 0, tableLog = 0;
  const size_t headerSize =
      HUF_legacy6_readStats(weights, rankStats, &nbSymbols, &tableLog, src, srcSize);
  ZSTD_FORWARD_IF_ERROR(headerSize);
  // Element 0 still holds the capacity here. The test comes before any write, so a refused
  // description leaves the table as it was.
  if (tableLog > table[0]) {
    return ZSTD_ERROR(tableLog_tooLarge);
  }
  // The capacity is replaced by the actual log, which the decoders use as their peek width. Set
  // element 0 again before reusing the array: after a log 9 table, a log 11 description would be
  // refused.
  table[0] = static_cast<uint16_t>(tableLog);
  HUF_legacyFillSingle(singleCells(table), weights, nbSymbols, rankStats, tableLog);
  return headerSize;
}

size_t HUF_legacy6_readDTableDouble(uint32_t* table, const void* src, size_t srcSize) {
  const unsigned maxLog = table[0];
  // The bound is tested before the header is parsed, because the fill step keeps arrays on the
  // stack sized for the largest legacy weight.
  if (maxLog > HUF_LEGACY_MAX_TABLELOG) {
    return ZSTD_ERROR(tableLog_tooLarge);
  }
  uint8_t weights[HUF_LEGACY_MAX_SYMBOLS];
  uint32_t rankStats[HUF_LEGACY_MAX_WEIGHT + 1];
  uint32_t nbSymbols = 0, tableLog = 0;
  const size_t headerSize =
      HUF_legacy6_readStats(weights, rankStats, &nbSymbols, &tableLog, src, srcSize);
  ZSTD_FORWARD_IF_ERROR(headerSize);
  if (tableLog > maxLog) {
    return ZSTD_ERROR(tableLog_tooLarge);
  }
  // Cells are laid out for maxLog bits even when the description's log is smaller. With log 9 in a
  // 12-bit table, each code covers 8 times as many cells, and the decoders still peek 12 bits.
  // Element 0 therefore stays unchanged, and the table can be read into again.
  HUF_legacyFillDouble(table + 1, maxLog, weights, nbSymbols, rankStats, tableLog);
  return headerSize;
}

size_t HUF_legacy6_decompress1X_single_usingDTable(void* dst, size_t dstSize, const void* src,
                                                   size_t srcSize, const uint16_t* table) {
  return HUF_legacyDecode1XSingle(dst, dstSize, src, srcSize, singleCells(table), table[0]);
}

size_t HUF_legacy6_decompress4X_single_usingDTable(void* dst, size_t dstSize, const void* src,
                                                   size_t srcSize, const uint16_t* table) {
  return HUF_legacyDecode4XSingle(dst, dstSize, src, srcSize, singleCells(table), table[0]);
}

size_t HUF_legacy6_decompress1X_double_usingDTable(void* dst, size_t dstSize, const void* src,
                                                   size_t srcSize, const uint32_t* table) {
  return HUF_legacyDecode1XDouble(dst, dstSize, src, srcSize, table + 1, table[0]);
}

size_t HUF_legacy6_decompress4X_double_usingDTable(void* dst, size_t dstSize, const void* src,
                                                   size_t srcSize, const uint32_t* table) {
  return HUF_legacyDecode4XDouble(dst, dstSize, src, srcSize, table + 1, table[0]);
}

size_t HUF_legacy6_decompress1X_single(void* dst, size_t dstSize, const void* src, size_t srcSize) {
  // The initializer puts 12 in element 0 as the capacity that the reader tests, and zeroes the
  // cells.
  uint16_t table[HUF_LEGACY6_SINGLE_DTABLE_SIZE] = {HUF_LEGACY6_MAX_TABLELOG};
  return HUF_legacyReadThenDecode(table, dst, dstSize, src, srcSize, HUF_legacy6_readDTableSingle,
                                  HUF_legacy6_decompress1X_single_usingDTable);
}

size_t HUF_legacy6_decompress4X_single(void* dst, size_t dstSize, const void* src, size_t srcSize) {
  uint16_t table[HUF_LEGACY6_SINGLE_DTABLE_SIZE] = {HUF_LEGACY6_MAX_TABLELOG};
  return HUF_legacyReadThenDecode(table, dst, dstSize, src, srcSize, HUF_legacy6_readDTableSingle,
                                  HUF_legacy6_decompress4X_single_usingDTable);
}

size_t HUF_legacy6_decompress1X_double(void* dst, size_t dstSize, const void* src, size_t srcSize) {
  // Here the 12 is the width the table is built for, not just a limit. The array takes 4097 words,
  // or 16388 bytes, of stack.
  uint32_t table[HUF_LEGACY6_DOUBLE_DTABLE_SIZE] = {HUF_LEGACY6_MAX_TABLELOG};
  return HUF_legacyReadThenDecode(table, dst, dstSize, src, srcSize, HUF_legacy6_readDTableDouble,
                                  HUF_legacy6_decompress1X_double_usingDTable);
}

size_t HUF_legacy6_decompress4X_double(void* dst, size_t dstSize, const void* src, size_t srcSize) {
  uint32_t table[HUF_LEGACY6_DOUBLE_DTABLE_SIZE] = {HUF_LEGACY6_MAX_TABLELOG};
  return HUF_legacyReadThenDecode(table, dst, dstSize, src, srcSize, HUF_legacy6_readDTableDouble,
                                  HUF_legacy6_decompress4X_double_usingDTable);
}

size_t HUF_legacy6_decompress(void* dst, size_t dstSize, const void* src, size_t srcSize) {
  size_t result;
  // A true return means that the sizes alone settled the outcome, so result, be it a length or an
  // error code, is final and no table is built.
  if (HUF_decodeWithoutTable(dst, dstSize, src, srcSize, &result)) {
    return result;
  }
  // The margin shift of 4 belongs to this format; format 7 passes 3 to the same model, so the two
  // can pick different decoders for equal sizes.
  return HUF_legacyPrefersDouble(dstSize, srcSize, 4)
             ? HUF_legacy6_decompress4X_double(dst, dstSize, src, srcSize)
             : HUF_legacy6_decompress4X_single(dst, dstSize, src, srcSize);
}

unsigned HUF_legacy6_isError(size_t result) { return ERR_isError(result); }

const char* HUF_legacy6_getErrorName(size_t result) { return ERR_getErrorName(result); }
