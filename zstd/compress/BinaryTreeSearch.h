#pragma once

// Binary search trees of window positions, one per hashTable bucket, ordered
// by the bytes that follow each position, so that the longest earlier match
// of a position is found by one descent instead of a chain walk.
//
// The node of index i is the pair chainTable[2 * (i & btMask)] and
// chainTable[2 * (i & btMask) + 1], btMask = 2^(chainLog - 1) - 1: word 0
// links to the older positions whose bytes compare smaller, word 1 to those
// comparing larger; 0 ends a branch. Only the btMask + 1 most recent positions
// have nodes, so a descent never goes below the position current - btMask.
// The bucket's hashTable entry is the most recent position, the tree's root.
//
// Lazily sorted trees (the btlazy2 strategy): the block compressor enters a
// position unsorted, as word 0 = the bucket's previous root and word 1 =
// ZSTD_DUBT_UNSORTED_MARK, and the search sorts a bucket's pending positions
// just before it descends the tree.
//
// Bytes are read only inside the window's segments and before iend; lengths
// are measured as sizes. The tables belong to the match state; an attached
// dictionary's match state is only read.
//
// Thread: changes the match state's tables; the thread that owns it.

#include <stddef.h>
#include <stdint.h>

#include "zstd/compress/MatchState.h"

// The initial offset code of a search, far enough that the first match found
// is always accepted.
inline constexpr size_t ZSTD_DUBT_NO_OFFSET = 999999999;

// Finds the best match of ip (index current) in the lazily sorted tree of its
// bucket, hashing mls bytes (4, 5 or 6), and returns its length, 0 when none.
//
// *offsetPtr holds an offset code (distance + ZSTD_REP_MOVE): on entry the
// caller's best so far, on exit that of the best match when one was accepted.
// A longer match is accepted when 4 x its gain in length exceeds the growth of
// the highest bit of (distance + 1) over that of (*offsetPtr + 1), so a
// farther match must be markedly longer. At most 2^searchLog candidates are
// compared, all above the window's start for current
// (ZSTD_matchState_windowStart). Pending positions of the bucket are sorted into
// the tree first, oldest first, within the same budget; one found beyond the
// budget is cut off (both words 0). ip becomes the bucket's sorted root; a
// match reaching iend leaves it a leaf, since nothing orders it further.
//
// dictMode ZSTD_extDict reads candidates of the older segment and counts them
// across its end into the current segment; ZSTD_dictMatchState then searches
// the attached dictionary's (fully sorted) tree with the compares left, unless
// a match reached iend.
//
// Requires ip + 8 <= iend, ip in the current segment at or above
// base + nextToUpdate, and every position from nextToUpdate to ip - 1 entered
// unsorted, nextToUpdate then set to ip's index. On return nextToUpdate is the
// end of the longest match compared minus 8, at least current + 1: positions
// inside a long repeat are never entered.
size_t ZSTD_DUBT_findBestMatch(ZSTD_matchState_t* ms, const uint8_t* ip, const uint8_t* iend,
                               size_t* offsetPtr, uint32_t mls, ZSTD_dictMode_e dictMode);

// Sorts every position from nextToUpdate up to ip - 1 into its tree at once,
// hashing minMatch bytes (3 hashes as 4) and comparing bytes up to iend, at
// most 2^searchLog candidates per position; then nextToUpdate = ip's index. A
// position whose match runs past its own position + 8 skips the positions
// inside it (and a match longer than 384 bytes up to 192 of them).
//
// In a window with an older segment, candidates there are read in it and
// counted on into the current segment; every candidate lies at or above the
// window's lowLimit. Requires nextToUpdate at or above dictLimit and
// ip + 8 <= iend.
void ZSTD_updateTree(ZSTD_matchState_t* ms, const uint8_t* ip, const uint8_t* iend);
