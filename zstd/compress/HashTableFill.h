#pragma once

// Loading positions into the fast and double-fast tables ahead of
// compression: dictionary content, and the stretch that a long-distance
// match skipped.
//
// Both fills insert every third position from window.base + nextToUpdate
// while 10 bytes remain before `end`, overwriting what the tables held;
// nextToUpdate is read and left to the caller to advance. The bytes up to
// `end` must be readable and lie in the window's current segment.
//
// Thread: changes only the match state's table entries; one thread at a time.

#include "zstd/compress/MatchState.h"

enum ZSTD_tableFillMode_e {
  ZSTD_fillFast = 0,  // every third position only
  ZSTD_fillFull = 1   // also the two in between, where their entries are still empty
};

// Strategy fast: hashTable, keyed by the hash of minMatch bytes over hashLog bits.
void ZSTD_fillHashTable(ZSTD_matchState_t* ms, const void* end, ZSTD_tableFillMode_e mode);

// Strategy doubleFast: the short table chainTable (minMatch bytes over
// chainLog bits) and the long table hashTable (8 bytes over hashLog bits);
// only the long table receives the in-between positions.
void ZSTD_fillDoubleHashTable(ZSTD_matchState_t* ms, const void* end, ZSTD_tableFillMode_e mode);
