#pragma once

// Long-distance matching: long repeats far back in a large window, found
// before the block compressor runs. A rolling hash over minMatchLength bytes
// is taken at every position; only positions whose hash carries a full tag
// are entered into (and looked up in) a bucketed table, so the cost per byte
// is one rolling step. Each match found becomes a raw sequence, and the
// strategy's block compressor then parses only the literal runs between them.
//
// The table, its bucket cursors and the window are carved from the
// compression context's workspace and owned by it; the raw sequence store's
// array likewise. A caller's external sequences are the caller's memory.
//
// Thread: one context's state, used by the thread that owns the context.

#include <stddef.h>
#include <stdint.h>

#include "zstd/compress/CompressionParameters.h"
#include "zstd/compress/MatchState.h"
#include "zstd/compress/SequenceStore.h"

// The multiplier of the rolling hash.
inline constexpr uint64_t ZSTD_LDM_HASH_PRIME = 0xCF1BBCDCB7A56463ull;

struct ldmEntry_t {
  uint32_t offset;    // window index of the position
  uint32_t checksum;  // 32 bits of the rolling hash below the bucket number
};

struct ldmState_t {
  ZSTD_window_t window;
  ldmEntry_t* hashTable;   // 2^hashLog entries in buckets of 2^bucketSizeLog
  uint8_t* bucketOffsets;  // per bucket: the slot the next insertion overwrites
  uint64_t hashPower;      // the multiplier to the power minMatchLength - 1
};

// One match: literals before it, then matchLength bytes at distance offset.
struct rawSeq {
  uint32_t offset;
  uint32_t litLength;
  uint32_t matchLength;
};

struct rawSeqStore_t {
  rawSeq* seq;
  size_t pos;  // next unconsumed sequence
  size_t size;
  size_t capacity;
};

// Completes params for a frame with cParams: windowLog = the frame's;
// fields left 0 get bucketSizeLog 3, minMatchLength 64 (at least
// targetLength for the optimal strategies), hashLog max(6, windowLog - 7),
// hashRateLog windowLog - hashLog (0 below); bucketSizeLog <= hashLog.
void ZSTD_ldm_adjustParameters(ldmParams_t* params, const ZSTD_compressionParameters* cParams);

// Workspace bytes of the table and bucket cursors, and the raw sequences one
// block of blockSize can hold; both 0 when matching is off.
size_t ZSTD_ldm_getTableSize(const ldmParams_t& params);
size_t ZSTD_ldm_getMaxNbSeq(const ldmParams_t& params, size_t maxChunkSize);

// ZSTD_LDM_HASH_PRIME ^ (minMatchLength - 1), modulo 2^64.
uint64_t ZSTD_ldm_hashPower(uint32_t minMatchLength);

// Appends the matches of [src, src + srcSize), which the state's window
// already holds, to sequences. 0, or error 70 when the store fills up.
// sequences->size grows; pos is left alone.
size_t ZSTD_ldm_generateSequences(ldmState_t* ldms, rawSeqStore_t* sequences,
                                  const ldmParams_t* params, const void* src, size_t srcSize);

// A block compressor (BlockCompressorSelector.h) driven by the raw
// sequences from rawSeqStore->pos on: the strategy's compressor parses the
// literal runs, each raw match is stored as a new offset. Consumes what the
// block covers (a match crossing the block end is split). Returns the
// trailing literal count.
size_t ZSTD_ldm_blockCompress(rawSeqStore_t* rawSeqStore, ZSTD_matchState_t* ms,
                              seqStore_t* seqStore, uint32_t rep[ZSTD_REP_NUM], const void* src,
                              size_t srcSize);

// Consumes srcSize bytes of raw sequences without emitting them; a match cut
// below minMatch is dropped, its rest added to the next sequence's literals.
void ZSTD_ldm_skipSequences(rawSeqStore_t* rawSeqStore, size_t srcSize, uint32_t minMatch);
