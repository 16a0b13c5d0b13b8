#pragma once

// The block compressors of the double-fast strategy: two hash tables, one
// candidate per table and hashed position. The long table (ms->hashTable,
// 8 bytes over hashLog bits) finds long matches at once; the short table
// (ms->chainTable, minMatch bytes over chainLog bits, 4 for a minMatch of 3)
// finds the rest, and a short match is taken only after the long table has
// been looked at one byte further on.
//
// Each has the ZSTD_blockCompressor contract (BlockCompressorSelector.h): it
// appends the block's sequences to the store, enters positions of the block
// into both tables, updates rep[0] and rep[1] in place (rep[2] is neither read
// nor written) and returns the number of trailing bytes no sequence covers.
// Every stored match is at least 4 bytes long. A block of 8 bytes or fewer
// (9 when the first position is skipped at the start of the window) stores
// nothing and returns its size. The stride grows by one per 256 bytes since
// the last match; targetLength plays no part. No position or candidate is
// formed outside the block and the window.
//
// The tables and the window belong to the match state; an attached
// dictionary's match state and tables are only read. No state is kept between
// calls beyond the tables and the repeat offsets the caller carries.
//
// Thread: runs on the thread that owns the match state and the store.

#include <stddef.h>
#include <stdint.h>

#include "zstd/compress/MatchState.h"
#include "zstd/compress/SequenceStore.h"

// No older segment and no attached dictionary. Repeat offsets that reach
// before the window from the block's first position are not tried, and come
// back as the decoder holds them unless new matches displace them.
size_t ZSTD_compressBlock_doubleFast(ZSTD_matchState_t* ms, seqStore_t* seqStore,
                                     uint32_t rep[ZSTD_REP_NUM], const void* src, size_t srcSize);

// With a dictionary attached by reference (ms->dictMatchState): where the
// current segment holds no candidate in a table, the dictionary's table of the
// same kind is probed. The dictionary is treated as lying right below the
// current segment. The repeat offsets must be at least 1 and reach no further
// back than the dictionary's first byte.
size_t ZSTD_compressBlock_doubleFast_dictMatchState(ZSTD_matchState_t* ms, seqStore_t* seqStore,
                                                    uint32_t rep[ZSTD_REP_NUM], const void* src,
                                                    size_t srcSize);

// With an older segment in the window: candidates there are matched across
// its end into the current segment. When the whole older segment is out of
// the window, this is ZSTD_compressBlock_doubleFast. No repeat offset may
// exceed the index of the block's first position + 1.
size_t ZSTD_compressBlock_doubleFast_extDict(ZSTD_matchState_t* ms, seqStore_t* seqStore,
                                             uint32_t rep[ZSTD_REP_NUM], const void* src,
                                             size_t srcSize);
