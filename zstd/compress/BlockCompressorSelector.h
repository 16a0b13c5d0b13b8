#pragma once

// The block compressors: one per strategy and dictionary mode, each parsing
// one block of the window's current segment into the sequence store.
//
// A block compressor appends the block's sequences (with their literals) to
// the store, enters the block's positions into the match state's tables,
// updates the three repeat offsets in place and returns the number of bytes
// at the end of the block that no sequence covers; the caller copies those
// as the last literals. It writes nothing else, never fails, and relies on
// the store being sized for the block. [src, src + srcSize) lies at or above
// the window's dictLimit and ends at most at its nextSrc.
//
// Thread: runs on the thread that owns the match state and the store.

#include <stddef.h>
#include <stdint.h>

#include "zstd/compress/MatchState.h"
#include "zstd/compress/SequenceStore.h"

typedef size_t (*ZSTD_blockCompressor)(ZSTD_matchState_t* ms, seqStore_t* seqStore,
                                       uint32_t rep[ZSTD_REP_NUM], const void* src, size_t srcSize);

// The compressor for a strategy (0, "not set", selects the fast one) and a
// dictionary mode; null for a strategy or mode outside their ranges and for
// a strategy whose match finder the library does not have, which the caller
// refuses.
ZSTD_blockCompressor ZSTD_selectBlockCompressor(ZSTD_strategy strategy, ZSTD_dictMode_e dictMode);
