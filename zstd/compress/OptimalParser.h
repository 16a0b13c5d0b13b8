#pragma once

// The block compressors of the btopt, btultra and btultra2 strategies: the
// block is parsed stretch by stretch into the cheapest path of literals and
// matches under the price model of OptimalPrices.h, with every candidate of
// the searched positions from BinaryTreeMatches.h. A stretch fills one cell
// per position (at most ZSTD_OPT_NUM) with the cheapest known way to reach it
// and the repeat offsets in force there, then walks back from its end and
// stores the chosen sequences, counting each into the statistics.
//
// btopt prices in whole bits and skips some searches and lengths that cannot
// pay (optimisation level 0); btultra prices with 8 fractional bits and tries
// every length (level 2). btultra2 is btultra, but the first block after a
// reset of a frame without earlier data is parsed twice: the first pass only
// gathers that block's own statistics (see ZSTD_compressBlock_btultra2).
//
// Each has the ZSTD_blockCompressor contract (BlockCompressorSelector.h): it
// appends the block's sequences, updates all three repeat offsets in place as
// the decoder will and returns the number of trailing literals. A block of 8
// bytes or fewer stores nothing; the first byte of the current segment is
// never searched. Requires the match state's optimal-parse tables (and
// hashTable3 for minMatch 3) carved, opt.symbolCosts and
// opt.literalCompressionMode set, as the compression context does.
//
// Thread: runs on the thread that owns the match state and the store.

#include <stddef.h>
#include <stdint.h>

#include "zstd/compress/MatchState.h"
#include "zstd/compress/SequenceStore.h"

// Price of a cell no path has reached yet.
inline constexpr int32_t ZSTD_MAX_PRICE = 1 << 30;

// One cell of a stretch: the cheapest known way to reach its position.
struct ZSTD_optimal_t {
  int32_t price;  // from the stretch start, in 1/256 bit
  uint32_t off;   // offset code of the match ending here; 0 in a literal cell
  uint32_t mlen;  // that match's length; 0: the cell is reached by a literal
  uint32_t litlen;  // literals before the match, or the run ending at a literal cell
  uint32_t rep[ZSTD_REP_NUM];  // repeat offsets once the cell's sequence is taken
};

size_t ZSTD_compressBlock_btopt(ZSTD_matchState_t* ms, seqStore_t* seqStore,
                                uint32_t rep[ZSTD_REP_NUM], const void* src, size_t srcSize);
size_t ZSTD_compressBlock_btultra(ZSTD_matchState_t* ms, seqStore_t* seqStore,
                                  uint32_t rep[ZSTD_REP_NUM], const void* src, size_t srcSize);

// btultra; when no statistics exist yet (opt.litLengthSum 0), nothing is
// stored for the block yet, the window has no older segment, the block
// starts the current segment and is longer than 1024 bytes, it is parsed
// once beforehand with the caller's repeat offsets copied. That pass's
// sequences are dropped and its statistics scaled up (c -> 16c - 1), and the
// window is shifted by the block size (base lower, dictLimit = lowLimit =
// nextToUpdate higher), so that everything the pass entered into the tables
// lies below the window and the block is parsed afresh.
size_t ZSTD_compressBlock_btultra2(ZSTD_matchState_t* ms, seqStore_t* seqStore,
                                   uint32_t rep[ZSTD_REP_NUM], const void* src, size_t srcSize);

// With an older segment: candidates there are read in it and counted on into
// the current segment; every match lies within the window.
size_t ZSTD_compressBlock_btopt_extDict(ZSTD_matchState_t* ms, seqStore_t* seqStore,
                                        uint32_t rep[ZSTD_REP_NUM], const void* src,
                                        size_t srcSize);
size_t ZSTD_compressBlock_btultra_extDict(ZSTD_matchState_t* ms, seqStore_t* seqStore,
                                          uint32_t rep[ZSTD_REP_NUM], const void* src,
                                          size_t srcSize);

// With an attached dictionary (ms->dictMatchState, its content right below
// the current segment): its tree is searched, read only, with the compares
// the working tree left.
size_t ZSTD_compressBlock_btopt_dictMatchState(ZSTD_matchState_t* ms, seqStore_t* seqStore,
                                               uint32_t rep[ZSTD_REP_NUM], const void* src,
                                               size_t srcSize);
size_t ZSTD_compressBlock_btultra_dictMatchState(ZSTD_matchState_t* ms, seqStore_t* seqStore,
                                                 uint32_t rep[ZSTD_REP_NUM], const void* src,
                                                 size_t srcSize);
