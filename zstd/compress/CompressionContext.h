#pragma once

// The compression context: requested and applied parameters, the progress of
// the frame being written, the two entropy states that blocks hand on, the
// match state and sequence store, and the one workspace they are carved from.
//
// The public operations are declared in zstd.h; this header adds the
// record's layout and the frame start that the frame writer uses. An
// allocated context owns its workspace and releases it through customMem; a
// context placed in caller memory (ZSTD_initStaticCCtx) lives inside its
// workspace, never grows it and is never freed by the library.
//
// Thread: a context is used by one thread at a time; nothing is shared.

#include <stddef.h>
#include <stdint.h>

#include "zstd/common/Xxhash.h"
#include "zstd/compress/CompressionParameters.h"
#include "zstd/compress/EntropyTables.h"
#include "zstd/compress/LongDistanceMatching.h"
#include "zstd/compress/MatchState.h"
#include "zstd/compress/SequenceStore.h"
#include "zstd/compress/Workspace.h"
#include "zstd/zstd.h"

// Largest block the compressor writes.
inline constexpr size_t ZSTD_COMPRESS_BLOCKSIZE_MAX = size_t{1} << 17;

// Scratch area of the entropy coders, carved once per workspace.
inline constexpr size_t ZSTD_ENTROPY_SCRATCH_SIZE = 6144;

// What one emitted compressed block hands to the next.
struct ZSTD_compressedBlockState_t {
  ZSTD_entropyCTables_t entropy;
  uint32_t rep[ZSTD_REP_NUM];
};

// Repeat offsets 1, 4, 8; no table to repeat.
void ZSTD_reset_compressedBlockState(ZSTD_compressedBlockState_t* bs);

enum ZSTD_compressionStage_e : uint32_t {
  ZSTDcs_created = 0,  // no frame begun
  ZSTDcs_init = 1,     // frame begun, header not yet written
  ZSTDcs_ongoing = 2,
  ZSTDcs_ending = 3  // last block written, epilogue pending
};

enum ZSTD_cStreamStage : uint32_t { zcss_init = 0, zcss_load = 1, zcss_flush = 2 };

// Whether a frame start zeroes the match-state tables where they may hold
// stale data, or leaves them because the caller overwrites them.
enum ZSTD_compResetPolicy_e : uint32_t { ZSTDcrp_makeClean = 0, ZSTDcrp_leaveDirty = 1 };
// Whether the frame is streamed through the context's own input and output
// buffers.
enum ZSTD_buffered_policy_e : uint32_t { ZSTDb_not_buffered = 0, ZSTDb_buffered = 1 };
enum ZSTD_indexResetPolicy_e : uint32_t { ZSTDirp_continue = 0, ZSTDirp_reset = 1 };
enum ZSTD_resetTarget_e : uint32_t { ZSTD_resetTarget_CDict = 0, ZSTD_resetTarget_CCtx = 1 };

// Dictionary bytes loaded into a context, prepared at the next frame start.
struct ZSTD_localDict {
  void* dictBuffer;  // the context's own copy; null when referenced
  const void* dict;
  size_t dictSize;
  ZSTD_dictContentType_e dictContentType;
  ZSTD_CDict* cdict;  // prepared from dict, owned by the context
};

// Dictionary bytes for the next frame only.
struct ZSTD_prefixDict {
  const void* dict;
  size_t dictSize;
  ZSTD_dictContentType_e dictContentType;
};

struct ZSTD_CCtx_s {
  ZSTD_compressionStage_e stage;
  int cParamsChanged;
  int bmi2;
  ZSTD_CCtx_params requestedParams;
  ZSTD_CCtx_params appliedParams;
  uint32_t dictID;
  ZSTD_cwksp workspace;
  size_t blockSize;
  unsigned long long pledgedSrcSizePlusOne;  // 0: no promise
  unsigned long long consumedSrcSize;
  unsigned long long producedCSize;
  XXH64_state_t xxhState;
  ZSTD_customMem customMem;
  size_t staticSize;  // size of the caller memory; 0 for an allocated context
  // Sequence collection (ZSTD_getSequences): records instead of output.
  struct {
    int collectSequences;
    ZSTD_Sequence* seqStart;
    size_t seqIndex;
    size_t maxCollected;
  } seqCollector;
  int isFirstBlock;
  seqStore_t seqStore;
  struct {
    ZSTD_compressedBlockState_t* prevCBlock;  // confirmed by the last compressed block
    ZSTD_compressedBlockState_t* nextCBlock;  // scratch of the block being built
    ZSTD_matchState_t matchState;
  } blockState;
  uint32_t* entropyWorkspace;  // ZSTD_ENTROPY_SCRATCH_SIZE bytes
  // Long-distance matching: its table and window, the matches of the block
  // being compressed, and sequences the caller supplied for the frame.
  ldmState_t ldmState;
  rawSeq* ldmSequences;
  size_t maxNbLdmSequences;
  rawSeqStore_t externSeqStore;
  // At most one dictionary source is in force (each setter clears all three).
  ZSTD_localDict localDict;
  const ZSTD_CDict* cdict;  // localDict.cdict or the caller's
  ZSTD_prefixDict prefixDict;
  // Streaming: input collected into whole blocks (the last window stays in
  // place until loading wraps) and output that did not fit the caller's.
  uint8_t* inBuff;
  size_t inBuffSize;
  size_t inToCompress;  // start of the bytes not yet compressed
  size_t inBuffPos;     // end of the loaded bytes
  size_t inBuffTarget;  // where loading stops for the next block
  uint8_t* outBuff;
  size_t outBuffSize;
  size_t outBuffContentSize;
  size_t outBuffFlushedSize;
  ZSTD_cStreamStage streamStage;
  int frameEnded;  // the frame's last block is in outBuff or delivered
};

// The context's sequence store: the sequences and literals of its current block.
inline const seqStore_t* ZSTD_getSeqStore(const ZSTD_CCtx* cctx) { return &cctx->seqStore; }

// The workspace bytes a frame with these parameters needs (without the
// context record itself), for a window of windowSize bytes.
// ldm: completed long-distance parameters (enableLdm 0: none).
size_t ZSTD_frameWorkspaceSize(const ZSTD_compressionParameters& cParams, const ldmParams_t& ldm,
                               size_t windowSize, ZSTD_buffered_policy_e zbuff);

// Starts a frame with parameters params and a pledged size (ZSTD_SIZE_UNKNOWN:
// none), with the stream buffers when zbuff says so: sizes and, when needed, replaces the
// workspace, carves the buffers and tables, resets the block state. 0, or error 64 (no memory, or a
// context in caller memory too small), or error 40 for a strategy without
// its match finder. Long-distance parameters are completed for the frame.
size_t ZSTD_resetCCtx_internal(ZSTD_CCtx* cctx, ZSTD_CCtx_params params,
                               unsigned long long pledgedSrcSize, ZSTD_compResetPolicy_e crp,
                               ZSTD_buffered_policy_e zbuff);

// Carves a match state's tables from ws (see the .cpp for the order).
// Error 64 when they do not fit.
size_t ZSTD_reset_matchState(ZSTD_matchState_t* ms, ZSTD_cwksp* ws,
                             const ZSTD_compressionParameters* cParams, ZSTD_compResetPolicy_e crp,
                             ZSTD_indexResetPolicy_e forceResetIndex, ZSTD_resetTarget_e forWho);

// Makes the blocks of the frame just begun (nothing written yet, else error
// 60) take their matches from seq[0, nbSeq) instead of searching; the caller
// keeps the array until the frame ends. Error 40 with long-distance matching.
size_t ZSTD_referenceExternalSequences(ZSTD_CCtx* cctx, rawSeq* seq, size_t nbSeq);

// Forgets every dictionary of the context, freeing what it owns.
void ZSTD_clearAllDicts(ZSTD_CCtx* cctx);

// A context on the caller's storage (for ZSTD_compress): zeroed, default
// parameters, default allocator. ZSTD_freeCCtxContent releases what it
// allocated.
void ZSTD_initCCtx(ZSTD_CCtx* cctx, ZSTD_customMem memManager);
void ZSTD_freeCCtxContent(ZSTD_CCtx* cctx);
