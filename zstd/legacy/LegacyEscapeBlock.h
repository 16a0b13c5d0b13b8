#pragma once

// Internal: the compressed-block decoder of the older formats 4 and 5. Their
// sequences code literal and match lengths as direct symbols with an escape
// to a byte area of long lengths, offsets by a prefix table, and repeats by
// one remembered offset pair that restarts in every block. The block's
// output history, window and limits are those of LegacyBlock.h.
//
// The formats differ, by `format`: format 4 has its own literals header, a
// 2-byte sequence count, table modes {described, raw, run-length,
// described}, 24-bit long lengths, offsets restarting at 4, and a bit stream
// that must be used up exactly; format 5 shares the literals section of
// format 6 (with Huffman tables kept from a dictionary), a 1- or 2-byte
// count, modes {raw, run-length, repeat, described}, 16- or 24-bit long
// lengths stored shifted by one, offsets restarting at 1, and another order
// of the bits of a sequence.
//
// Thread: a context is used by one thread at a time.

#include <stddef.h>

#include "zstd/legacy/LegacyBlock.h"

// One compressed block payload into [dst, dst + dstCapacity); the bytes
// written or an error. Does not move previousDstEnd or frameOutput.
size_t LEGACY_decompressEscapeBlock(LEGACY_BlockContext* ctx, LEGACY_Format format, void* dst,
                                    size_t dstCapacity, const void* src, size_t srcSize);
