#pragma once

// Huffman decoding of the older frame format 5. Its tables, stream decoders
// and cost model are those of format 6 (HufLegacy6.h); only the four-stream
// entry with shortcuts differs.
//
// Results follow zstd.h. Thread: pure functions on caller memory.

#include <stddef.h>

// Four streams with shortcuts: 70 for dstSize 0, 20 unless srcSize is below
// dstSize (equal sizes are not a copy here, unlike format 6), a fill for
// srcSize 1; otherwise format 6's cost model picks the single- or
// double-symbol decoder.
size_t HUF_legacy5_decompress(void* dst, size_t dstSize, const void* src, size_t srcSize);
