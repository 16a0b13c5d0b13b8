#pragma once

// Huffman decoding of the older frame format 7.
//
// One table layout for both kinds: an array of uint32_t whose element 0 is a
// descriptor {maxTableLog, tableType (0 single-, 1 double-symbol), tableLog,
// reserved} in byte order, followed by 2^maxTableLog words. A single-symbol
// table stores 2^tableLog cells of 2 bytes {symbol, nbBits} there (tableLog up
// to maxTableLog + 1); a double-symbol table stores 2^maxTableLog cells
// {bytes u16, nbBits u8, length u8} and records tableLog = maxTableLog.
// HUF_legacy7_initDTable makes an empty table.
//
// In names, 1X is one stream and 4X four streams behind a 6-byte jump table;
// usingDTable decodes with a table already read, DCtx reads the description
// into the caller's table first, and the forms with neither use a table of
// their own (single-symbol maxTableLog 11, double-symbol 12).
// Results follow zstd.h. Thread: pure functions on caller memory.

#include <stddef.h>
#include <stdint.h>

inline constexpr unsigned HUF_LEGACY7_MAX_TABLELOG = 12;

constexpr size_t HUF_LEGACY7_DTABLE_SIZE(unsigned maxTableLog) {
  return 1 + (size_t{1} << maxTableLog);
}

// Descriptor bytes (maxTableLog, 0, 0, maxTableLog).
void HUF_legacy7_initDTable(uint32_t* table, unsigned maxTableLog);

size_t HUF_legacy7_readStats(uint8_t* huffWeight, size_t hwSize, uint32_t* rankStats,
                             uint32_t* nbSymbolsPtr, uint32_t* tableLogPtr, const void* src,
                             size_t srcSize);

size_t HUF_legacy7_readDTableSingle(uint32_t* table, const void* src, size_t srcSize);
size_t HUF_legacy7_readDTableDouble(uint32_t* table, const void* src, size_t srcSize);

// Error 1 when the table is not of the kind named.
size_t HUF_legacy7_decompress1X_single_usingDTable(void* dst, size_t dstSize, const void* src,
                                                   size_t srcSize, const uint32_t* table);
size_t HUF_legacy7_decompress4X_single_usingDTable(void* dst, size_t dstSize, const void* src,
                                                   size_t srcSize, const uint32_t* table);
size_t HUF_legacy7_decompress1X_double_usingDTable(void* dst, size_t dstSize, const void* src,
                                                   size_t srcSize, const uint32_t* table);
size_t HUF_legacy7_decompress4X_double_usingDTable(void* dst, size_t dstSize, const void* src,
                                                   size_t srcSize, const uint32_t* table);
// By the table's kind.
size_t HUF_legacy7_decompress1X_usingDTable(void* dst, size_t dstSize, const void* src,
                                            size_t srcSize, const uint32_t* table);
size_t HUF_legacy7_decompress4X_usingDTable(void* dst, size_t dstSize, const void* src,
                                            size_t srcSize, const uint32_t* table);

size_t HUF_legacy7_decompress1X_single_DCtx(uint32_t* table, void* dst, size_t dstSize,
                                            const void* src, size_t srcSize);
size_t HUF_legacy7_decompress1X_double_DCtx(uint32_t* table, void* dst, size_t dstSize,
                                            const void* src, size_t srcSize);
size_t HUF_legacy7_decompress4X_single_DCtx(uint32_t* table, void* dst, size_t dstSize,
                                            const void* src, size_t srcSize);
size_t HUF_legacy7_decompress4X_double_DCtx(uint32_t* table, void* dst, size_t dstSize,
                                            const void* src, size_t srcSize);

size_t HUF_legacy7_decompress1X_single(void* dst, size_t dstSize, const void* src, size_t srcSize);
size_t HUF_legacy7_decompress1X_double(void* dst, size_t dstSize, const void* src, size_t srcSize);
size_t HUF_legacy7_decompress4X_single(void* dst, size_t dstSize, const void* src, size_t srcSize);
size_t HUF_legacy7_decompress4X_double(void* dst, size_t dstSize, const void* src, size_t srcSize);

// 1 when the cost model picks the double-symbol decoder (srcSize < dstSize,
// dstSize > 0).
unsigned HUF_legacy7_selectDecoder(size_t dstSize, size_t srcSize);

// With shortcuts (70 for dstSize 0, 20 for srcSize > dstSize, copy for equal
// sizes, fill for srcSize 1), then the cost model: own tables, the caller's
// table with four streams, the caller's table with one stream.
size_t HUF_legacy7_decompress(void* dst, size_t dstSize, const void* src, size_t srcSize);
size_t HUF_legacy7_decompress4X_DCtx(uint32_t* table, void* dst, size_t dstSize, const void* src,
                                     size_t srcSize);
size_t HUF_legacy7_decompress1X_DCtx(uint32_t* table, void* dst, size_t dstSize, const void* src,
                                     size_t srcSize);

// Four streams into the caller's table with the cost model and no
// shortcuts: 70 for dstSize 0, 20 when srcSize is not below dstSize or is
// below 2.
size_t HUF_legacy7_decompress4X_hufOnly(uint32_t* table, void* dst, size_t dstSize,
                                        const void* src, size_t srcSize);

unsigned HUF_legacy7_isError(size_t result);
const char* HUF_legacy7_getErrorName(size_t result);
