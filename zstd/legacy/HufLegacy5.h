#pragma once

// Huffman decoding of the older frame format 5. Its tables, stream decoders
// and cost model are those of format 6 (HufLegacy6.h, HuffmanLegacyCore.h),
// offered here under format 5 names; only the four-stream entry with
// shortcuts differs.
//
// Results follow zstd.h. Thread: pure functions on caller memory.

#include <stddef.h>

#include "zstd/legacy/HufLegacy6.h"
#include "zstd/legacy/HuffmanLegacyCore.h"

// The format 5 name of the shared format 6 weight header reader.
inline constexpr auto& HUF_legacy5_readStats = HUF_legacy6_readStats;

// The format 5 names of the shared format 6 table readers.
inline constexpr auto& HUF_legacy5_readDTableSingle = HUF_legacy6_readDTableSingle;
inline constexpr auto& HUF_legacy5_readDTableDouble = HUF_legacy6_readDTableDouble;

// The format 5 names of the shared format 6 decoders with a table already read.
inline constexpr auto& HUF_legacy5_decompress1X_single_usingDTable =
    HUF_legacy6_decompress1X_single_usingDTable;
inline constexpr auto& HUF_legacy5_decompress4X_single_usingDTable =
    HUF_legacy6_decompress4X_single_usingDTable;
inline constexpr auto& HUF_legacy5_decompress1X_double_usingDTable =
    HUF_legacy6_decompress1X_double_usingDTable;
inline constexpr auto& HUF_legacy5_decompress4X_double_usingDTable =
    HUF_legacy6_decompress4X_double_usingDTable;

// The format 5 names of the shared single- and double-symbol stream loops.
inline constexpr auto& HUF_legacy5_decodeStreamSingle = HUF_legacyDecodeStreamSingle;
inline constexpr auto& HUF_legacy5_decodeStreamDouble = HUF_legacyDecodeStreamDouble;

// The format 5 names of the shared format 6 decoders with a table of their
// own (single-symbol: largest log 12; double-symbol: built for 12 bits).
inline constexpr auto& HUF_legacy5_decompress1X_single = HUF_legacy6_decompress1X_single;
inline constexpr auto& HUF_legacy5_decompress4X_single = HUF_legacy6_decompress4X_single;
inline constexpr auto& HUF_legacy5_decompress1X_double = HUF_legacy6_decompress1X_double;
inline constexpr auto& HUF_legacy5_decompress4X_double = HUF_legacy6_decompress4X_double;

// Four streams with shortcuts: 70 for dstSize 0, 20 unless srcSize is below
// dstSize (equal sizes are not a copy here, unlike format 6), a fill for
// srcSize 1; otherwise format 6's cost model picks the single- or
// double-symbol decoder.
size_t HUF_legacy5_decompress(void* dst, size_t dstSize, const void* src, size_t srcSize);

// The format 5 names of the shared result tests.
inline constexpr auto& HUF_legacy5_isError = HUF_legacy6_isError;
inline constexpr auto& HUF_legacy5_getErrorName = HUF_legacy6_getErrorName;
