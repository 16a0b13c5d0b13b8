#pragma once

// The FSE operations that the decoder of the older frame format 4 uses: those
// of format 6 (FseLegacy6.h), which decode its tables alike, under format 4
// names. Contracts, ownership and threads as there.

#include "zstd/legacy/FseLegacy6.h"

// The format 4 name of the shared format 6 normalized-count reader.
inline constexpr auto& FSE_legacy4_readNCount = FSE_legacy6_readNCount;
// The format 4 name of the shared format 6 table builder.
inline constexpr auto& FSE_legacy4_buildDTable = FSE_legacy6_buildDTable;
