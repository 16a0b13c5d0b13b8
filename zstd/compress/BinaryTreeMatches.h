#pragma once

// The candidate matches of one position for the optimal parsers: the repeat
// offsets that match there, a 3-byte match when the minimum match is 3, then
// every match met on the way down the position's binary tree (see
// BinaryTreeSearch.h) that is longer than all before it, and with an
// attached dictionary the same down the dictionary's tree. The position is
// entered into its tree in the same walk, after ZSTD_updateTree entered the
// positions before it.
//
// Thread: changes the match state's tables; the thread that owns it. An
// attached dictionary's match state is only read.

#include <stddef.h>
#include <stdint.h>

#include "zstd/compress/MatchState.h"
#include "zstd/compress/SequenceStore.h"

// One candidate. off is an offset code: 0..2 a repeat offset, read with the
// literal-length-0 shift of the format (with ll0, 0 is rep[1], 1 is rep[2]
// and 2 is rep[0] - 1), else the distance + ZSTD_REP_MOVE.
struct ZSTD_match_t {
  uint32_t off;
  uint32_t len;
};

// Writes the candidates of ip to matches[0..n) and returns n: lengths rise
// strictly, all at least the collection's minimum (3 when cParams.minMatch
// is 3, else 4), the last is the longest. rep are the repeat offsets in
// force at ip, ll0 is 1 when no literal precedes ip. A position below
// base + nextToUpdate (inside a long match an earlier collection covered)
// yields 0 and changes nothing. On return nextToUpdate is past ip (the end of
// the farthest-reaching match minus 8), or at ip when a repeat match longer
// than min(targetLength, 4095) or reaching iend ended the collection.
// *nextToUpdate3 is the first position not yet in hashTable3; the block's
// parse keeps it.
//
// At most 2^searchLog tree candidates are compared (working and dictionary
// tree together); a 3-byte match reaches back at most 2^18 - 1 positions.
// Requires ip + 8 <= iend, matches room for ZSTD_OPT_NUM + 1 entries and,
// with cParams.minMatch 3, hashTable3.
typedef uint32_t (*ZSTD_getAllMatchesFn)(ZSTD_match_t* matches, ZSTD_matchState_t* ms,
                                         uint32_t* nextToUpdate3, const uint8_t* ip,
                                         const uint8_t* iend, const uint32_t rep[ZSTD_REP_NUM],
                                         uint32_t ll0);

// The collection for the match state's cParams.minMatch in a dictionary mode.
ZSTD_getAllMatchesFn ZSTD_selectBtGetAllMatches(const ZSTD_matchState_t* ms,
                                                ZSTD_dictMode_e dictMode);
