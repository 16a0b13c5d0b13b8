#pragma once

// Huffman decoding of the older frame format 6.
//
// Two table kinds:
// - single-symbol: an array of uint16_t. Element 0 holds, before reading, the
//   largest log the array has room for and, after reading, the table's own
//   log; then 2^log cells of 2 bytes {symbol, nbBits}. Every table of this
//   format has room for log 12: HUF_LEGACY6_SINGLE_DTABLE_SIZE elements.
// - double-symbol: an array of uint32_t. Element 0 holds the log M the table
//   is built for (12 here, set by its creator and left unchanged by reading);
//   then 2^M cells {bytes u16, nbBits u8, length u8} packed into words.
//
// In names, 1X is one stream and 4X four streams behind a 6-byte jump table.
// Results follow zstd.h. Thread: pure functions on caller memory.

#include <stddef.h>
#include <stdint.h>

inline constexpr unsigned HUF_LEGACY6_MAX_TABLELOG = 12;
inline constexpr size_t HUF_LEGACY6_SINGLE_DTABLE_SIZE = 1 + (size_t{1} << HUF_LEGACY6_MAX_TABLELOG);
inline constexpr size_t HUF_LEGACY6_DOUBLE_DTABLE_SIZE = 1 + (size_t{1} << HUF_LEGACY6_MAX_TABLELOG);

// Weight header with 256 possible symbols: weights (256 entries), counts per
// weight (17 entries), symbol count with the implied last weight, table log.
size_t HUF_legacy6_readStats(uint8_t* huffWeight, uint32_t* rankStats, uint32_t* nbSymbolsPtr,
                             uint32_t* tableLogPtr, const void* src, size_t srcSize);

// Table readers: the description's size, 44 when its log does not fit.
size_t HUF_legacy6_readDTableSingle(uint16_t* table, const void* src, size_t srcSize);
size_t HUF_legacy6_readDTableDouble(uint32_t* table, const void* src, size_t srcSize);

size_t HUF_legacy6_decompress1X_single_usingDTable(void* dst, size_t dstSize, const void* src,
                                                   size_t srcSize, const uint16_t* table);
size_t HUF_legacy6_decompress4X_single_usingDTable(void* dst, size_t dstSize, const void* src,
                                                   size_t srcSize, const uint16_t* table);
size_t HUF_legacy6_decompress1X_double_usingDTable(void* dst, size_t dstSize, const void* src,
                                                   size_t srcSize, const uint32_t* table);
size_t HUF_legacy6_decompress4X_double_usingDTable(void* dst, size_t dstSize, const void* src,
                                                   size_t srcSize, const uint32_t* table);

// Description at the start of src, read into a table of their own, then the
// stream(s); 72 when the description takes the whole input.
size_t HUF_legacy6_decompress1X_single(void* dst, size_t dstSize, const void* src, size_t srcSize);
size_t HUF_legacy6_decompress4X_single(void* dst, size_t dstSize, const void* src, size_t srcSize);
size_t HUF_legacy6_decompress1X_double(void* dst, size_t dstSize, const void* src, size_t srcSize);
size_t HUF_legacy6_decompress4X_double(void* dst, size_t dstSize, const void* src, size_t srcSize);

// Four streams with shortcuts: 70 for dstSize 0, 20 for srcSize > dstSize,
// a copy for equal sizes, a fill for srcSize 1; otherwise the cost model
// picks the single- or double-symbol decoder.
size_t HUF_legacy6_decompress(void* dst, size_t dstSize, const void* src, size_t srcSize);

unsigned HUF_legacy6_isError(size_t result);
const char* HUF_legacy6_getErrorName(size_t result);
