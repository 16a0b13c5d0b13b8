#pragma once

// The FSE operations of the older frame format 5: those of format 6
// (FseLegacy6.h), which decode its tables alike, under format 5 names.
// Contracts, ownership and threads as there.

#include "zstd/legacy/FseLegacy6.h"

// The format 5 name of the shared format 6 normalized-count reader.
inline constexpr auto& FSE_legacy5_readNCount = FSE_legacy6_readNCount;

// The format 5 names of the shared format 6 table builders.
inline constexpr auto& FSE_legacy5_buildDTable = FSE_legacy6_buildDTable;
inline constexpr auto& FSE_legacy5_buildDTable_rle = FSE_legacy6_buildDTable_rle;
inline constexpr auto& FSE_legacy5_buildDTable_raw = FSE_legacy6_buildDTable_raw;

// The format 5 names of the shared format 6 heap table's creation and release.
inline constexpr auto& FSE_legacy5_createDTable = FSE_legacy6_createDTable;
inline constexpr auto& FSE_legacy5_freeDTable = FSE_legacy6_freeDTable;

// The format 5 names of the shared format 6 two-state buffer decoders.
inline constexpr auto& FSE_legacy5_decompress_usingDTable = FSE_legacy6_decompress_usingDTable;
inline constexpr auto& FSE_legacy5_decompress = FSE_legacy6_decompress;

// The format 5 names of the shared format 6 result tests.
inline constexpr auto& FSE_legacy5_isError = FSE_legacy6_isError;
inline constexpr auto& FSE_legacy5_getErrorName = FSE_legacy6_getErrorName;
