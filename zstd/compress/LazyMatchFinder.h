#pragma once

// The block compressors of the greedy, lazy, lazy2 and btlazy2 strategies:
// at each examined position the most recent offset one byte ahead and the
// best match of a hash chain (HashChainSearch.h; btlazy2: of a lazily sorted
// binary tree, BinaryTreeSearch.h) are tried; lazy looks one position and
// lazy2 and btlazy2 up to two positions further for a match worth more
// before storing, weighing lengths against the cost of the offsets. After
// every stored match, matches at the second most recent offset that follow
// at once are stored without literals.
//
// Each has the ZSTD_blockCompressor contract (BlockCompressorSelector.h): it
// appends the block's sequences to the store, enters the block's positions
// into ms->hashTable and ms->chainTable as far as it searched (btlazy2 skips
// the positions inside long matches), updates rep[0] and rep[1] in place
// (rep[2] is neither read nor written) and returns the number of trailing
// bytes no sequence covers. Every stored match is at least 4 bytes long. A
// block of 8 bytes or fewer stores nothing and returns its size; the first
// byte of the current segment is never searched unless a dictionary with
// content is attached. Incompressible stretches
// are crossed with a step that grows by one byte per 256 bytes since the
// last match. No position or candidate is formed outside the block and the
// window's segments.
//
// The tables and the window belong to the match state; no state is kept
// between calls beyond the tables, ms->nextToUpdate and the repeat offsets
// the caller carries.
//
// Thread: runs on the thread that owns the match state and the store.

#include <stddef.h>
#include <stdint.h>

#include "zstd/compress/MatchState.h"
#include "zstd/compress/SequenceStore.h"

// The search method of btlazy2. ZSTD_updateDUBT enters every position from
// ms->nextToUpdate up to, not including, ip into its bucket's tree as
// unsorted (hashing mls bytes; requires ip + 8 <= iend) and sets
// ms->nextToUpdate to ip's index. ZSTD_BtFindBestMatch returns 0 at once for
// a position below ms->nextToUpdate (inside a match an earlier search
// stepped over), else enters the pending positions and returns
// ZSTD_DUBT_findBestMatch's result for ip in dictMode, *offsetPtr as that
// function leaves it.
void ZSTD_updateDUBT(ZSTD_matchState_t* ms, const uint8_t* ip, const uint8_t* iend, uint32_t mls);
size_t ZSTD_BtFindBestMatch(ZSTD_matchState_t* ms, const uint8_t* ip, const uint8_t* iLimit,
                            size_t* offsetPtr, uint32_t mls, ZSTD_dictMode_e dictMode);

// No older segment and no attached dictionary. Repeat offsets that reach
// before the current segment from the block's first position are not tried
// for this block, and come back as the decoder holds them unless new matches
// displace them.
//
// Greedy: one search per examined position, a repeat match one byte ahead
// stored without searching.
size_t ZSTD_compressBlock_greedy(ZSTD_matchState_t* ms, seqStore_t* seqStore,
                                 uint32_t rep[ZSTD_REP_NUM], const void* src, size_t srcSize);

// The same, looking one position ahead before storing.
size_t ZSTD_compressBlock_lazy(ZSTD_matchState_t* ms, seqStore_t* seqStore,
                               uint32_t rep[ZSTD_REP_NUM], const void* src, size_t srcSize);

// The same, looking up to two positions ahead before storing.
size_t ZSTD_compressBlock_lazy2(ZSTD_matchState_t* ms, seqStore_t* seqStore,
                                uint32_t rep[ZSTD_REP_NUM], const void* src, size_t srcSize);

// lazy2's parse over the binary-tree search.
size_t ZSTD_compressBlock_btlazy2(ZSTD_matchState_t* ms, seqStore_t* seqStore,
                                  uint32_t rep[ZSTD_REP_NUM], const void* src, size_t srcSize);

// With an older segment in the window: candidates and repeat offsets there
// are matched across its end into the current segment. Repeat offsets are
// used as they come wherever they reach a valid index (never one of the
// three right below the current segment, whose 4 bytes would run past the
// older segment's end) and come back as the parse leaves them.
size_t ZSTD_compressBlock_greedy_extDict(ZSTD_matchState_t* ms, seqStore_t* seqStore,
                                         uint32_t rep[ZSTD_REP_NUM], const void* src,
                                         size_t srcSize);
size_t ZSTD_compressBlock_lazy_extDict(ZSTD_matchState_t* ms, seqStore_t* seqStore,
                                       uint32_t rep[ZSTD_REP_NUM], const void* src, size_t srcSize);
size_t ZSTD_compressBlock_lazy2_extDict(ZSTD_matchState_t* ms, seqStore_t* seqStore,
                                        uint32_t rep[ZSTD_REP_NUM], const void* src,
                                        size_t srcSize);
size_t ZSTD_compressBlock_btlazy2_extDict(ZSTD_matchState_t* ms, seqStore_t* seqStore,
                                          uint32_t rep[ZSTD_REP_NUM], const void* src,
                                          size_t srcSize);

// With a dictionary attached (ms->dictMatchState, a window without older
// segment): every search goes on into the dictionary's hash chains (its
// fully sorted trees for btlazy2) with the compares the window's own left,
// reading its tables with its own hashLog and chainLog and writing nothing
// of it. Dictionary indices continue right below the window's dictLimit, so
// offsets into it are measured across that boundary and a match reaching
// its end goes on at the current segment's start. Repeat offsets are used
// as they come wherever they reach the dictionary or the current segment
// (never one of the three indices right below dictLimit) and come back as
// the parse leaves them; the caller keeps them within the dictionary and
// the input before the block, as a frame's start and its matches do.
//
// The dictionary's match state must stay unchanged, with its content in
// memory, while it is attached; it may be shared by threads that only read it.
size_t ZSTD_compressBlock_greedy_dictMatchState(ZSTD_matchState_t* ms, seqStore_t* seqStore,
                                                uint32_t rep[ZSTD_REP_NUM], const void* src,
                                                size_t srcSize);
size_t ZSTD_compressBlock_lazy_dictMatchState(ZSTD_matchState_t* ms, seqStore_t* seqStore,
                                              uint32_t rep[ZSTD_REP_NUM], const void* src,
                                              size_t srcSize);
size_t ZSTD_compressBlock_lazy2_dictMatchState(ZSTD_matchState_t* ms, seqStore_t* seqStore,
                                               uint32_t rep[ZSTD_REP_NUM], const void* src,
                                               size_t srcSize);
size_t ZSTD_compressBlock_btlazy2_dictMatchState(ZSTD_matchState_t* ms, seqStore_t* seqStore,
                                                 uint32_t rep[ZSTD_REP_NUM], const void* src,
                                                 size_t srcSize);
