#pragma once

// The block compressors of the fast strategy: one hash table, one candidate
// per hashed position, no chains, and a stride that grows the longer nothing
// matches.
//
// Each has the ZSTD_blockCompressor contract (BlockCompressorSelector.h): it
// appends the block's sequences to the store, enters positions of the block
// into ms->hashTable, updates rep[0] and rep[1] in place (rep[2] is neither
// read nor written) and returns the number of trailing bytes no sequence
// covers. Every stored match is at least 4 bytes long; a minMatch of 3 is
// searched as 4. A block too short to hash (at most 9 bytes for the search
// without dictionary, 8 for the others) stores nothing and returns its size.
// The stride never exceeds what the largest valid targetLength gives, and no
// position or candidate is formed outside the block and the window.
//
// The tables and the window belong to the match state; an attached
// dictionary's match state is only read. No state is kept between calls
// beyond the hash table and the repeat offsets the caller carries.
//
// Thread: runs on the thread that owns the match state and the store.

#include <stddef.h>
#include <stdint.h>

#include "zstd/compress/MatchState.h"
#include "zstd/compress/SequenceStore.h"

// No older segment and no attached dictionary. Two positions are probed per
// step and the most recent offset is tried two bytes ahead. Repeat offsets
// that reach before the window from the block's first position are not tried,
// and come back as they were unless a new match displaces them.
size_t ZSTD_compressBlock_fast(ZSTD_matchState_t* ms, seqStore_t* seqStore,
                               uint32_t rep[ZSTD_REP_NUM], const void* src, size_t srcSize);

// With a dictionary attached by reference (ms->dictMatchState): where the
// current segment holds no candidate, the dictionary's hash table is probed.
// The dictionary is treated as lying right below the current segment. The
// repeat offsets must reach no further back than the dictionary's first byte.
size_t ZSTD_compressBlock_fast_dictMatchState(ZSTD_matchState_t* ms, seqStore_t* seqStore,
                                              uint32_t rep[ZSTD_REP_NUM], const void* src,
                                              size_t srcSize);

// With an older segment in the window: candidates there are matched across
// its end into the current segment. When the whole older segment is out of
// the window, this is ZSTD_compressBlock_fast. No repeat offset may exceed the
// index of the block's first position + 1.
size_t ZSTD_compressBlock_fast_extDict(ZSTD_matchState_t* ms, seqStore_t* seqStore,
                                       uint32_t rep[ZSTD_REP_NUM], const void* src, size_t srcSize);
