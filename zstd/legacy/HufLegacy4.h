#pragma once

// The Huffman operations that the decoder of the older frame format 4 uses:
// those of format 6 (HufLegacy6.h, HuffmanLegacyCore.h), which decode its
// literals alike, under format 4 names. Format 4 has no entry with shortcuts:
// its literals decoder copies and fills itself and calls one of the
// four-stream decoders. Contracts and threads as there.

#include "zstd/legacy/HufLegacy6.h"
#include "zstd/legacy/HuffmanLegacyCore.h"

// The format 4 name of the shared format 6 weight header reader.
inline constexpr auto& HUF_legacy4_readStats = HUF_legacy6_readStats;

// The format 4 names of the shared format 6 four-stream decoders with a table
// of their own (largest log 12).
inline constexpr auto& HUF_legacy4_decompress4X_single = HUF_legacy6_decompress4X_single;
inline constexpr auto& HUF_legacy4_decompress4X_double = HUF_legacy6_decompress4X_double;

// The format 4 names of the shared single- and double-symbol stream loops.
inline constexpr auto& HUF_legacy4_decodeStreamSingle = HUF_legacyDecodeStreamSingle;
inline constexpr auto& HUF_legacy4_decodeStreamDouble = HUF_legacyDecodeStreamDouble;
