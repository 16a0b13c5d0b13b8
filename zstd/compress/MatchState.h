#pragma once

// The match state: the window and the index tables that every match finder
// searches, with the attached dictionary's match state and the parameters in
// force; the rebasing of its indices; the dictionary-mode rule.
//
// The tables are carved from the compression context's workspace (or a
// dictionary's) and are owned by it; the match state only points at them.
// An attached dictionary's match state is only read.
//
// Thread: a match state belongs to one context, one thread at a time.

#include <stddef.h>
#include <stdint.h>

#include "zstd/compress/CompressionParameters.h"
#include "zstd/compress/Window.h"

// Types of the optimal parsers and of the entropy stage, defined with them.
struct ZSTD_match_t;
struct ZSTD_optimal_t;
struct ZSTD_entropyCTables_t;

// Positions one optimal-parse stretch covers at most; its two work tables
// hold one entry more.
inline constexpr unsigned ZSTD_OPT_NUM = 1 << 12;

enum ZSTD_OptPrice_e : uint32_t {
  zop_dynamic = 0,  // prices from the statistics
  zop_predef = 1    // fixed prices
};

// State of the optimal parsers. The context carves the six tables, sets
// litLengthSum to 0 on every reset (no statistics yet) and sets symbolCosts
// and literalCompressionMode before every block; the rest is theirs.
struct optState_t {
  uint32_t* litFreq;           // 256 counts
  uint32_t* litLengthFreq;     // 36 counts
  uint32_t* matchLengthFreq;   // 53 counts
  uint32_t* offCodeFreq;       // 32 counts
  ZSTD_match_t* matchTable;    // ZSTD_OPT_NUM + 1 entries
  ZSTD_optimal_t* priceTable;  // ZSTD_OPT_NUM + 1 entries
  uint32_t litSum;
  uint32_t litLengthSum;
  uint32_t matchLengthSum;
  uint32_t offCodeSum;
  uint32_t litSumBasePrice;
  uint32_t litLengthSumBasePrice;
  uint32_t matchLengthSumBasePrice;
  uint32_t offCodeSumBasePrice;
  ZSTD_OptPrice_e priceType;
  const ZSTD_entropyCTables_t* symbolCosts;  // the previous block's tables
  ZSTD_literalCompressionMode_e literalCompressionMode;
};

struct ZSTD_matchState_t {
  ZSTD_window_t window;
  uint32_t loadedDictEnd;  // index one past a loaded dictionary; 0 when none
  uint32_t nextToUpdate;   // first index not yet entered into the tables
  uint32_t hashLog3;       // log2 of hashTable3; 0 when there is none
  uint32_t* hashTable;     // 2^cParams.hashLog indices
  uint32_t* hashTable3;    // 2^hashLog3 indices by 3-byte hash
  uint32_t* chainTable;    // 2^cParams.chainLog entries; unused by the fast strategy
  optState_t opt;
  const ZSTD_matchState_t* dictMatchState;  // attached dictionary; null when none
  ZSTD_compressionParameters cParams;
};

// Where a block's matches may come from; also the row of the block-compressor table.
enum ZSTD_dictMode_e {
  ZSTD_noDict = 0,
  ZSTD_extDict = 1,         // the window has an older segment
  ZSTD_dictMatchState = 2,  // an attached dictionary's match state
};

inline constexpr int ZSTD_DICT_MODES = 3;

// extDict when the window has an older segment, else dictMatchState when a
// dictionary is attached, else noDict.
inline ZSTD_dictMode_e ZSTD_matchState_dictMode(const ZSTD_matchState_t* ms) {
  if (ZSTD_window_hasExtDict(ms->window)) return ZSTD_extDict;
  return ms->dictMatchState != nullptr ? ZSTD_dictMatchState : ZSTD_noDict;
}

// How far back a match starting at the position `current` may reach, by
// the window's rule with the loaded dictionary: ZSTD_window_lowestInReach
// and ZSTD_window_start. An attached dictionary lies outside the window's
// indices: it is in reach exactly while it stays attached (see
// ZSTD_checkDictValidity).
inline uint32_t ZSTD_matchState_lowestInReach(const ZSTD_matchState_t* ms, uint32_t current) {
  return ZSTD_window_lowestInReach(ms->window, ms->cParams.windowLog, ms->loadedDictEnd, current);
}
inline uint32_t ZSTD_matchState_windowStart(const ZSTD_matchState_t* ms, uint32_t current) {
  return ZSTD_window_start(ms->window, ms->cParams.windowLog, ms->loadedDictEnd, current);
}

// The lowest index every position of the block ending before blockEnd may
// reach: what its last position may.
inline uint32_t ZSTD_matchState_blockLowestInReach(const ZSTD_matchState_t* ms, uint32_t blockEnd) {
  return ZSTD_matchState_lowestInReach(ms, blockEnd - 1);
}

// The chain table's period: binary trees use two entries per position.
constexpr uint32_t ZSTD_cycleLog(uint32_t chainLog, ZSTD_strategy strategy) {
  return chainLog - (strategy >= ZSTD_btlazy2 ? 1 : 0);
}

// Tag of a binary-tree entry not yet sorted into its tree; reduction keeps it.
inline constexpr uint32_t ZSTD_DUBT_UNSORTED_MARK = 1;

// Every entry below reducer becomes 0 (empty), every other drops by it. The
// table is processed in rows of 16 entries; a table of fewer is left alone.
void ZSTD_reduceTable(uint32_t* table, uint32_t size, uint32_t reducer);
// The same, but entries holding ZSTD_DUBT_UNSORTED_MARK keep it.
void ZSTD_reduceTable_btlazy2(uint32_t* table, uint32_t size, uint32_t reducer);

// Rebases the window and every table when the end of the block at
// [blockStart, blockEnd) would pass indexLimit: the indices drop by the
// correction of ZSTD_window_correctOverflow, nextToUpdate with them, and any
// loaded or attached dictionary is dropped. Returns 1 when it rebased. The
// compression context flags its tables as not clean around the call.
uint32_t ZSTD_overflowCorrectIfNeeded(ZSTD_matchState_t* ms, const void* blockStart,
                                      const void* blockEnd, uint32_t indexLimit = ZSTD_CURRENT_MAX);

// Drops the loaded dictionary (*loadedDictEndPtr = 0) and the attached one
// (*dictMatchStatePtr = null) unless every position of the block ending at
// blockEnd may still reach it (ZSTD_window_dictionaryInReach).
void ZSTD_checkDictValidity(const ZSTD_window_t* window, const void* blockEnd, unsigned windowLog,
                            uint32_t* loadedDictEndPtr,
                            const ZSTD_matchState_t** dictMatchStatePtr);
