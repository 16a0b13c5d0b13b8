/*
 * Creates, sizes, resets and frees compression contexts and gets one ready for each frame.
 * ZSTD_resetCCtx_internal is the centre: it derives window and block size from the parameters,
 * computes one total size, reuses or replaces the workspace, and then carves buffers, sequences
 * and match tables from it in a fixed order. ZSTD_frameWorkspaceSize has to count what that
 * carving reserves, and the estimates build on the same sum, so a new reservation must be added in
 * both places. Setters change requestedParams, while a started frame keeps its own copy in
 * appliedParams.
 */
#include "zstd/compress/CompressionContext.h"

#include <string.h>

#include <new>

#include "zstd/common/Allocation.h"
#include "zstd/common/CpuFeatures.h"
#include "zstd/common/Errors.h"
#include "zstd/compress/BlockCompressorSelector.h"

namespace {

constexpr size_t kBlockStateSize = sizeof(ZSTD_compressedBlockState_t);
static_assert(kBlockStateSize % 8 == 0 && sizeof(ZSTD_CCtx) % 8 == 0,
              "objects keep the workspace 8-byte aligned");

// Objects every workspace starts with: the two block states and the
// entropy scratch area.
constexpr size_t kObjectsSize = 2 * kBlockStateSize + ZSTD_ENTROPY_SCRATCH_SIZE;

// Indices are restarted this far below the rebasing limit, so that a new
// frame never begins close to it.
constexpr uint64_t kIndexResetThreshold = 0xDF000000u;

// Frame starts after which an oversized workspace is given back.
constexpr int kWorkspaceMaxOversizedDuration = 128;
constexpr size_t kWorkspaceOversizedFactor = 3;

// Bytes of the optimal parsers' tables: literal, literal-length,
// match-length and offset-code frequencies, then match candidates and prices.
constexpr size_t kOptTableBytes[6] = {
    256 * 4, 36 * 4, 53 * 4, 32 * 4, (ZSTD_OPT_NUM + 1) * 8, (ZSTD_OPT_NUM + 1) * 28};
// The four frequency tables take 1024 + 144 + 212 + 128 = 1508 bytes; candidates and prices add 8
// + 28 = 36 bytes for each of ZSTD_OPT_NUM + 1 entries. The asserted total leaves 147492 bytes for
// those, which is 4097 entries.
constexpr size_t kOptSpace = kOptTableBytes[0] + kOptTableBytes[1] + kOptTableBytes[2] +
                             kOptTableBytes[3] + kOptTableBytes[4] + kOptTableBytes[5];
static_assert(kOptSpace == 149000);

// Log of the table for 3-byte matches, 0 meaning no table. It follows the window but stops at 17:
// windowLog 14 gives 2^14 entries, windowLog 20 gives 2^17. Sizing and reservation both take the
// value from here, so they cannot disagree.
unsigned hashLog3For(const ZSTD_compressionParameters& cParams, ZSTD_resetTarget_e forWho) {
  if (forWho != ZSTD_resetTarget_CCtx || cParams.minMatch != 3) return 0;
  return cParams.windowLog < 17 ? cParams.windowLog : 17;
}

// Bytes that ZSTD_reset_matchState reserves for a context, at 4 bytes per table entry. With
// chainLog 16, hashLog 17, a lazy strategy and no 3-byte table this is 4 * (65536 + 131072) =
// 786432.
size_t matchStateSize(const ZSTD_compressionParameters& cParams, ZSTD_resetTarget_e forWho) {
  const size_t chainSize = cParams.strategy == ZSTD_fast ? 0 : size_t{1} << cParams.chainLog;
  const size_t hSize = size_t{1} << cParams.hashLog;
  const unsigned hashLog3 = hashLog3For(cParams, forWho);
  const size_t h3Size = hashLog3 != 0 ? size_t{1} << hashLog3 : 0;
  const size_t optSpace = cParams.strategy >= ZSTD_btopt ? kOptSpace : 0;
  return 4 * (chainSize + hSize + h3Size) + optSpace;
}

// A window smaller than the maximum block also caps the block, so a 1000-byte window gives
// 1000-byte blocks.
size_t blockSizeFor(size_t windowSize) {
  return windowSize < ZSTD_COMPRESS_BLOCKSIZE_MAX ? windowSize : ZSTD_COMPRESS_BLOCKSIZE_MAX;
}

// Room for the sequence store: the literals of a whole block plus slack, then one entry and three
// code bytes (literal length, match length, offset) for each possible sequence.
size_t tokenSpaceFor(size_t blockSize, unsigned minMatch) {
  const size_t maxNbSeq = ZSTD_seqStore_maxSequences(blockSize, minMatch);
  return ZSTD_SEQSTORE_LITERAL_SLACK + blockSize + sizeof(seqEntry_t) * maxNbSeq + 3 * maxNbSeq;
}

// Reserves the objects of a fresh workspace.
void reserveObjects(ZSTD_CCtx* cctx) {
  ZSTD_cwksp* const ws = &cctx->workspace;
  // These pointers stay in use from frame to frame: a reused workspace is only cleared, and its
  // objects are not reserved again. They must therefore be reserved first, before any buffer or
  // table.
  cctx->blockState.prevCBlock =
      static_cast<ZSTD_compressedBlockState_t*>(ZSTD_cwksp_reserve_object(ws, kBlockStateSize));
  cctx->blockState.nextCBlock =
      static_cast<ZSTD_compressedBlockState_t*>(ZSTD_cwksp_reserve_object(ws, kBlockStateSize));
  cctx->entropyWorkspace =
      static_cast<uint32_t*>(ZSTD_cwksp_reserve_object(ws, ZSTD_ENTROPY_SCRATCH_SIZE));
}

// The memory goes back to the allocator that gave it, and the record is emptied so that the next
// frame start finds no workspace and allocates one.
void freeWorkspace(ZSTD_CCtx* cctx) {
  ZSTD_free(cctx->workspace.workspace, cctx->customMem);
  cctx->workspace = ZSTD_cwksp{};
}

// Judged by the streaming stage alone; cctx->stage is not consulted.
bool inProgress(const ZSTD_CCtx* cctx) { return cctx->streamStage != zcss_init; }

}  // namespace

void ZSTD_reset_compressedBlockState(ZSTD_compressedBlockState_t* bs) {
  // The Zstandard format starts a frame with the repeat offsets 1, 4 and 8. The decoder assumes
  // the same three, so other values would make repeat codes resolve to wrong distances.
  bs->rep[0] = 1;
  bs->rep[1] = 4;
  bs->rep[2] = 8;
  ZSTD_resetEntropyTables(&bs->entropy);
}

// Workspace bytes for one frame, without the context record, which callers add where it shares the
// memory. The long-distance parameters must already be adjusted, since the table size is computed
// from them as given.
size_t ZSTD_frameWorkspaceSize(const ZSTD_compressionParameters& cParams, const ldmParams_t& ldm,
                               size_t windowSize, ZSTD_buffered_policy_e zbuff) {
  const size_t blockSize = blockSizeFor(windowSize);
  // Input room is a full window plus one block, output room one compressed block at its worst plus
  // 1 byte. For a 1000-byte window that is 2000 + ZSTD_compressBound(1000) + 1.
  const size_t buffers =
      zbuff == ZSTDb_buffered ? windowSize + blockSize + ZSTD_compressBound(blockSize) + 1 : 0;
  const size_t ldmSpace =
      ZSTD_ldm_getTableSize(ldm) + ZSTD_ldm_getMaxNbSeq(ldm, blockSize) * sizeof(rawSeq);
  return kObjectsSize + tokenSpaceFor(blockSize, cParams.minMatch) +
         matchStateSize(cParams, ZSTD_resetTarget_CCtx) + buffers + ldmSpace;
}

// Overwrites the whole record, so a context that still owns a workspace or dictionaries would lose
// track of them. The allocator is stored after that wipe.
void ZSTD_initCCtx(ZSTD_CCtx* cctx, ZSTD_customMem memManager) {
  *cctx = ZSTD_CCtx{};
  cctx->customMem = memManager;
  cctx->bmi2 = ZSTD_cpuSupportsBmi2();
  ZSTD_CCtx_reset(cctx, ZSTD_reset_parameters);
}

// Gives back the workspace only; the record and its dictionaries are left alone.
void ZSTD_freeCCtxContent(ZSTD_CCtx* cctx) { freeWorkspace(cctx); }

ZSTD_CCtx* ZSTD_createCCtx(void) { return ZSTD_createCCtx_advanced(ZSTD_defaultCMem); }

ZSTD_CCtx* ZSTD_createCCtx_advanced(ZSTD_customMem customMem) {
  if (!ZSTD_customMemIsValid(customMem)) return nullptr;
  void* const memory = ZSTD_malloc(sizeof(ZSTD_CCtx), customMem);
  if (memory == nullptr) return nullptr;
  // The allocator returns raw memory, so the object has to be constructed before ZSTD_initCCtx may
  // assign to it.
  ZSTD_CCtx* const cctx = new (memory) ZSTD_CCtx{};
  ZSTD_initCCtx(cctx, customMem);
  return cctx;
}

ZSTD_CCtx* ZSTD_initStaticCCtx(void* workspace, size_t workspaceSize) {
  // Objects are laid out from the start address in sizes that are multiples of 8, so a misaligned
  // start would misalign each of them.
  if (workspace == nullptr || reinterpret_cast<uintptr_t>(workspace) % 8 != 0) return nullptr;
  if (workspaceSize <= sizeof(ZSTD_CCtx)) return nullptr;
  // The bookkeeping lives in a local at first: the record is itself carved from this workspace,
  // and ZSTD_initCCtx wipes the record's workspace field. It is copied in only afterwards.
  ZSTD_cwksp ws;
  ZSTD_cwksp_init(&ws, workspace, workspaceSize);
  void* const record = ZSTD_cwksp_reserve_object(&ws, sizeof(ZSTD_CCtx));
  ZSTD_CCtx* const cctx = new (record) ZSTD_CCtx{};
  ZSTD_initCCtx(cctx, ZSTD_defaultCMem);
  cctx->workspace = ws;
  // A nonzero staticSize marks the memory as the caller's. From here on the context is refused by
  // ZSTD_freeCCtx and cannot have its workspace replaced by a larger one.
  cctx->staticSize = workspaceSize;
  reserveObjects(cctx);
  if (cctx->workspace.allocFailed) return nullptr;
  return cctx;
}

size_t ZSTD_freeCCtx(ZSTD_CCtx* cctx) {
  if (cctx == nullptr) return 0;
  // The caller owns a static context's memory, so there is nothing here to hand to an allocator.
  // Null, by contrast, counts as success.
  ZSTD_RETURN_ERROR_IF(cctx->staticSize != 0, memory_allocation);
  ZSTD_clearAllDicts(cctx);
  const ZSTD_customMem mem = cctx->customMem;
  const bool inWorkspace = ZSTD_cwksp_owns(&cctx->workspace, cctx);
  freeWorkspace(cctx);
  if (!inWorkspace) ZSTD_free(cctx, mem);
  return 0;
}

size_t ZSTD_sizeof_CCtx(const ZSTD_CCtx* cctx) {
  if (cctx == nullptr) return 0;
  // The record of a static context sits at the very start of its workspace and is already part of
  // the workspace size; adding it again would count it twice.
  const size_t record =
      cctx->workspace.workspace == reinterpret_cast<const uint8_t*>(cctx) ? 0 : sizeof(ZSTD_CCtx);
  // Dictionary bytes count only while dictBuffer is set, that is, when the context holds a buffer
  // of its own for them.
  const size_t dictCopy = cctx->localDict.dictBuffer != nullptr ? cctx->localDict.dictSize : 0;
  return record + ZSTD_cwksp_sizeof(&cctx->workspace) + dictCopy +
         ZSTD_sizeof_CDict(cctx->localDict.cdict);
}

size_t ZSTD_CCtx_setParametersUsingCCtxParams(ZSTD_CCtx* cctx, const ZSTD_CCtx_params* params) {
  // Replacing the whole set is stricter than ZSTD_CCtx_setParameter: during a frame it is refused
  // even if only search parameters differ, and also while a CDict is referenced.
  ZSTD_RETURN_ERROR_IF(inProgress(cctx) || cctx->cdict != nullptr, stage_wrong);
  cctx->requestedParams = *params;
  return 0;
}

size_t ZSTD_CCtx_setParameter(ZSTD_CCtx* cctx, ZSTD_cParameter param, int value) {
  if (inProgress(cctx)) {
    // Only the level and the search parameters may change within a frame.
    const bool search =
        param == ZSTD_c_compressionLevel || (param >= ZSTD_c_hashLog && param <= ZSTD_c_strategy);
    // The range test needs the search parameters to be consecutive enum values from hashLog to
    // strategy. A parameter outside it, such as a frame flag, is refused until the frame ends.
    ZSTD_RETURN_ERROR_IF(!search, stage_wrong);
    // The running frame's appliedParams still hold the old value; the flag records that
    // requestedParams may have moved away from them.
    cctx->cParamsChanged = 1;
  }
  // Worker threads would need memory beyond the caller's fixed area. Setting the value 0 stays
  // allowed.
  ZSTD_RETURN_ERROR_IF(param == ZSTD_c_nbWorkers && value != 0 && cctx->staticSize != 0,
                       parameter_unsupported);
  return ZSTD_CCtxParams_setParameter(&cctx->requestedParams, param, value);
}

// Reads the requested value, which during a frame may differ from the one the frame was started
// with.
size_t ZSTD_CCtx_getParameter(const ZSTD_CCtx* cctx, ZSTD_cParameter param, int* value) {
  return ZSTD_CCtxParams_getParameter(&cctx->requestedParams, param, value);
}

size_t ZSTD_CCtx_setPledgedSrcSize(ZSTD_CCtx* cctx, unsigned long long pledgedSrcSize) {
  ZSTD_RETURN_ERROR_IF(inProgress(cctx), stage_wrong);
  // Stored plus one so that the 0 left by a session reset can mean unknown: a known size of 0 is
  // stored as 1, 100 as 101, and the all-ones value wraps to 0.
  cctx->pledgedSrcSizePlusOne = pledgedSrcSize + 1;
  return 0;
}

size_t ZSTD_CCtx_reset(ZSTD_CCtx* cctx, ZSTD_ResetDirective reset) {
  // The session part comes first, and it puts the stage back to zcss_init. A combined reset
  // therefore passes the check below even in mid-frame, while a reset of the parameters alone
  // fails there.
  if (reset == ZSTD_reset_session_only || reset == ZSTD_reset_session_and_parameters) {
    cctx->streamStage = zcss_init;
    cctx->pledgedSrcSizePlusOne = 0;
  }
  if (reset == ZSTD_reset_parameters || reset == ZSTD_reset_session_and_parameters) {
    ZSTD_RETURN_ERROR_IF(inProgress(cctx), stage_wrong);
    // Resetting parameters also drops the dictionaries; a session reset keeps both.
    ZSTD_clearAllDicts(cctx);
    ZSTD_CCtxParams_reset(&cctx->requestedParams);
  }
  return 0;
}

void ZSTD_invalidateRepCodes(ZSTD_CCtx* cctx) {
  // Distance 0 cannot name a match, so zeros disable the repeat offsets the next block would start
  // from. The block states must already be reserved.
  for (int i = 0; i < ZSTD_REP_NUM; ++i) cctx->blockState.prevCBlock->rep[i] = 0;
}

// Empties the window and reserves the tables for cParams. The caller must have finished its byte
// buffers, because this moves the workspace on to its aligned phase.
size_t ZSTD_reset_matchState(ZSTD_matchState_t* ms, ZSTD_cwksp* ws,
                             const ZSTD_compressionParameters* cParams, ZSTD_compResetPolicy_e crp,
                             ZSTD_indexResetPolicy_e forceResetIndex, ZSTD_resetTarget_e forWho) {
  const unsigned hashLog3 = hashLog3For(*cParams, forWho);
  // Once numbering restarts, indices left in the tables could pass for positions of the new
  // window, so the tables are declared dirty and cannot be reused as they are.
  if (forceResetIndex == ZSTDirp_reset) {
    ZSTD_window_init(&ms->window);
    ZSTD_cwksp_mark_tables_dirty(ws);
  }
  ms->hashLog3 = hashLog3;
  ZSTD_window_clear(&ms->window);
  // Read after the clear, so that insertion starts at the first index of the emptied window.
  ms->nextToUpdate = ms->window.dictLimit;
  ms->loadedDictEnd = 0;
  // A zero sum makes the optimal parser build its statistics afresh instead of continuing those of
  // the previous frame.
  ms->opt.litLengthSum = 0;
  ms->dictMatchState = nullptr;

  ZSTD_cwksp_enter_phase(ws, ZSTD_cwksp_alloc_aligned);
  // The fast strategy has no chain table: its pointer is null, and matchStateSize counts no bytes
  // for it.
  const size_t chainSize = cParams->strategy == ZSTD_fast ? 0 : size_t{1} << cParams->chainLog;
  ms->hashTable =
      static_cast<uint32_t*>(ZSTD_cwksp_reserve_table(ws, 4 * (size_t{1} << cParams->hashLog)));
  ms->chainTable = chainSize != 0
                       ? static_cast<uint32_t*>(ZSTD_cwksp_reserve_table(ws, 4 * chainSize))
                       : nullptr;
  ms->hashTable3 =
      hashLog3 != 0
          ? static_cast<uint32_t*>(ZSTD_cwksp_reserve_table(ws, 4 * (size_t{1} << hashLog3)))
          : nullptr;
  ZSTD_RETURN_ERROR_IF(ws->allocFailed, memory_allocation);
  // Cleaning waits until the reservations are known to have worked. With ZSTDcrp_leaveDirty the
  // caller must fill the tables itself, as ZSTD_copyCCtx does.
  if (crp == ZSTDcrp_makeClean) ZSTD_cwksp_clean_tables(ws);

  // Only a context parses blocks, so a dictionary's match state gets no parser tables. The order
  // and sizes follow kOptTableBytes.
  if (forWho == ZSTD_resetTarget_CCtx && cParams->strategy >= ZSTD_btopt) {
    ms->opt.litFreq = static_cast<uint32_t*>(ZSTD_cwksp_reserve_aligned(ws, kOptTableBytes[0]));
    ms->opt.litLengthFreq =
        static_cast<uint32_t*>(ZSTD_cwksp_reserve_aligned(ws, kOptTableBytes[1]));
    ms->opt.matchLengthFreq =
        static_cast<uint32_t*>(ZSTD_cwksp_reserve_aligned(ws, kOptTableBytes[2]));
    ms->opt.offCodeFreq = static_cast<uint32_t*>(ZSTD_cwksp_reserve_aligned(ws, kOptTableBytes[3]));
    ms->opt.matchTable =
        reinterpret_cast<ZSTD_match_t*>(ZSTD_cwksp_reserve_aligned(ws, kOptTableBytes[4]));
    ms->opt.priceTable =
        reinterpret_cast<ZSTD_optimal_t*>(ZSTD_cwksp_reserve_aligned(ws, kOptTableBytes[5]));
  }
  ms->cParams = *cParams;
  ZSTD_RETURN_ERROR_IF(ws->allocFailed, memory_allocation);
  return 0;
}

// Prepares cctx for one frame: checks the strategy, sizes everything, settles the workspace,
// resets the frame's state, then reserves. Params comes by value because the long-distance
// settings are adjusted in place. Single reservations go unchecked; a failure stays recorded in
// the workspace and is reported by ZSTD_reset_matchState.
size_t ZSTD_resetCCtx_internal(ZSTD_CCtx* cctx, ZSTD_CCtx_params params,
                               unsigned long long pledgedSrcSize, ZSTD_compResetPolicy_e crp,
                               ZSTD_buffered_policy_e zbuff) {
  // Blocks are parsed without or with an older window segment.
  ZSTD_RETURN_ERROR_IF(
      ZSTD_selectBlockCompressor(params.cParams.strategy, ZSTD_noDict) == nullptr ||
          ZSTD_selectBlockCompressor(params.cParams.strategy, ZSTD_extDict) == nullptr,
      parameter_unsupported);
  cctx->isFirstBlock = 1;
  ldmState_t* const ldms = &cctx->ldmState;
  // A reference into params, so the adjusted values also reach the size computation and
  // appliedParams below.
  ldmParams_t& ldm = params.ldmParams;
  if (ldm.enableLdm) {
    ZSTD_ldm_adjustParameters(&ldm, &params.cParams);
    ldms->hashPower = ZSTD_ldm_hashPower(ldm.minMatchLength);
  }

  const ZSTD_compressionParameters& cParams = params.cParams;
  const unsigned long long fullWindow = 1ull << cParams.windowLog;
  // No window larger than the input is needed, and an empty input still gets 1 byte. With
  // windowLog 20, a pledge of 5000 gives 5000, 0 gives 1, and an unknown size, being the largest
  // value, gives 1048576.
  const size_t windowSize = static_cast<size_t>(
      pledgedSrcSize < fullWindow ? (pledgedSrcSize > 1 ? pledgedSrcSize : 1) : fullWindow);
  const size_t blockSize = blockSizeFor(windowSize);
  const size_t maxNbSeq = ZSTD_seqStore_maxSequences(blockSize, cParams.minMatch);
  ZSTD_matchState_t* const ms = &cctx->blockState.matchState;
  // Normally indices run on from the previous frame, which lets the tables be kept; only past the
  // threshold does numbering restart.
  ZSTD_indexResetPolicy_e needsIndexReset =
      ZSTD_window_indexOf(ms->window.base, ms->window.nextSrc) > kIndexResetThreshold
          ? ZSTDirp_reset
          : ZSTDirp_continue;

  ZSTD_cwksp* const ws = &cctx->workspace;
  // A static workspace also holds the record, so the need has to include it to compare with the
  // workspace's full size.
  const size_t recordSize = cctx->staticSize != 0 ? sizeof(ZSTD_CCtx) : 0;
  const size_t neededSpace =
      recordSize + ZSTD_frameWorkspaceSize(cParams, params.ldmParams, windowSize, zbuff);
  ++ws->workspaceOversizedDuration;
  const bool tooSmall = ZSTD_cwksp_sizeof(ws) < neededSpace;
  // Room left over from the previous layout is compared with the new need: for 1 MB, at least 3 MB
  // must be free, and the counter must have passed 128, before a large workspace is exchanged.
  const bool wasteful = ZSTD_cwksp_available(ws) >= kWorkspaceOversizedFactor * neededSpace &&
                        ws->workspaceOversizedDuration > kWorkspaceMaxOversizedDuration;
  if (tooSmall || wasteful) {
    ZSTD_RETURN_ERROR_IF(cctx->staticSize != 0, memory_allocation);
    // The old block goes before the new one is requested, so the two are not held together. If the
    // request fails the context has no workspace, and the next start tries again.
    freeWorkspace(cctx);
    void* const memory = ZSTD_malloc(neededSpace, cctx->customMem);
    ZSTD_RETURN_ERROR_IF(memory == nullptr, memory_allocation);
    ZSTD_cwksp_init(ws, memory, neededSpace);
    reserveObjects(cctx);
    ZSTD_RETURN_ERROR_IF(ws->allocFailed, memory_allocation);
    // New memory carries no usable table entries, so numbering starts over with it.
    needsIndexReset = ZSTDirp_reset;
  }
  ZSTD_cwksp_clear(ws);

  cctx->appliedParams = params;
  cctx->pledgedSrcSizePlusOne = pledgedSrcSize + 1;
  cctx->consumedSrcSize = 0;
  cctx->producedCSize = 0;
  // Must follow the copy into appliedParams. A frame of unknown size cannot announce one in its
  // header.
  if (pledgedSrcSize == ZSTD_SIZE_UNKNOWN) cctx->appliedParams.fParams.contentSizeFlag = 0;
  cctx->blockSize = blockSize;
  XXH64_reset(&cctx->xxhState, 0);
  cctx->stage = ZSTDcs_init;
  cctx->dictID = 0;
  ZSTD_reset_compressedBlockState(cctx->blockState.prevCBlock);

  seqStore_t* const store = &cctx->seqStore;
  // Byte buffers come first because they need no alignment; the aligned areas and tables follow,
  // and the workspace does not go back to an earlier phase.
  store->literalsStart =
      static_cast<uint8_t*>(ZSTD_cwksp_reserve_buffer(ws, blockSize + ZSTD_SEQSTORE_LITERAL_SLACK));
  store->maxLiterals = blockSize;
  cctx->inBuffSize = zbuff == ZSTDb_buffered ? windowSize + blockSize : 0;
  cctx->inBuff = static_cast<uint8_t*>(ZSTD_cwksp_reserve_buffer(ws, cctx->inBuffSize));
  cctx->outBuffSize = zbuff == ZSTDb_buffered ? ZSTD_compressBound(blockSize) + 1 : 0;
  cctx->outBuff = static_cast<uint8_t*>(ZSTD_cwksp_reserve_buffer(ws, cctx->outBuffSize));
  cctx->externSeqStore = rawSeqStore_t{};
  if (ldm.enableLdm) {
    // One byte per bucket: hashLog 20 with bucketSizeLog 3 gives 2^17 = 131072. It is reserved
    // here, apart from its hash table, because it belongs to the byte buffers.
    const size_t buckets = size_t{1} << (ldm.hashLog - ldm.bucketSizeLog);
    ldms->bucketOffsets = static_cast<uint8_t*>(ZSTD_cwksp_reserve_buffer(ws, buckets));
    // The failure record has not been tested yet at this point, so the pointer may be null.
    if (ldms->bucketOffsets != nullptr) memset(ldms->bucketOffsets, 0, buckets);
  }
  store->maxSequences = maxNbSeq;
  store->litLengthCodes = static_cast<uint8_t*>(ZSTD_cwksp_reserve_buffer(ws, maxNbSeq));
  store->matchLengthCodes = static_cast<uint8_t*>(ZSTD_cwksp_reserve_buffer(ws, maxNbSeq));
  store->offsetCodes = static_cast<uint8_t*>(ZSTD_cwksp_reserve_buffer(ws, maxNbSeq));
  store->firstSequence =
      static_cast<seqEntry_t*>(ZSTD_cwksp_reserve_aligned(ws, maxNbSeq * sizeof(seqEntry_t)));
  ZSTD_resetSeqStore(store);

  ZSTD_FORWARD_IF_ERROR(
      ZSTD_reset_matchState(ms, ws, &cParams, crp, needsIndexReset, ZSTD_resetTarget_CCtx));

  cctx->maxNbLdmSequences = ZSTD_ldm_getMaxNbSeq(ldm, blockSize);
  if (ldm.enableLdm) {
    const size_t entries = size_t{1} << ldm.hashLog;
    ldms->hashTable =
        static_cast<ldmEntry_t*>(ZSTD_cwksp_reserve_aligned(ws, entries * sizeof(ldmEntry_t)));
    cctx->ldmSequences = static_cast<rawSeq*>(
        ZSTD_cwksp_reserve_aligned(ws, cctx->maxNbLdmSequences * sizeof(rawSeq)));
    ZSTD_RETURN_ERROR_IF(ws->allocFailed, memory_allocation);
    // The table cleaning in ZSTD_reset_matchState does not cover this table, so it is zeroed for
    // each frame, in step with the fresh window set next.
    memset(ldms->hashTable, 0, entries * sizeof(ldmEntry_t));
    ldms->window = ZSTD_window_t{};
    ZSTD_window_clear(&ldms->window);
  }
  return 0;
}

size_t ZSTD_copyCCtx(ZSTD_CCtx* dstCCtx, const ZSTD_CCtx* srcCCtx,
                     unsigned long long pledgedSrcSize) {
  // Only a context that has begun a frame but compressed nothing yet can be copied.
  ZSTD_RETURN_ERROR_IF(srcCCtx->stage != ZSTDcs_init, stage_wrong);
  // Here 0 stands for unknown, so an empty input cannot be pledged through this call.
  if (pledgedSrcSize == 0) pledgedSrcSize = ZSTD_SIZE_UNKNOWN;
  // The destination keeps its own allocator: the context object, its
  // dictionaries and its workspace all go back to the one that gave them.
  ZSTD_CCtx_params params = dstCCtx->requestedParams;
  // Taking the source's compression parameters gives both contexts tables of equal size, which the
  // copies below rely on. The tables may start dirty, since they are overwritten in full.
  params.cParams = srcCCtx->appliedParams.cParams;
  params.fParams = ZSTD_frameParameters{pledgedSrcSize != ZSTD_SIZE_UNKNOWN ? 1 : 0, 0, 0};
  ZSTD_FORWARD_IF_ERROR(
      ZSTD_resetCCtx_internal(dstCCtx, params, pledgedSrcSize, ZSTDcrp_leaveDirty,
                              srcCCtx->inBuffSize != 0 ? ZSTDb_buffered : ZSTDb_not_buffered));

  const ZSTD_matchState_t& srcMs = srcCCtx->blockState.matchState;
  ZSTD_matchState_t* const dstMs = &dstCCtx->blockState.matchState;
  const ZSTD_compressionParameters& cParams = srcCCtx->appliedParams.cParams;
  // Marked dirty until the copies are complete, then clean, so the workspace's record matches the
  // contents at each point.
  ZSTD_cwksp_mark_tables_dirty(&dstCCtx->workspace);
  const size_t hSize = size_t{1} << cParams.hashLog;
  memcpy(dstMs->hashTable, srcMs.hashTable, 4 * hSize);
  if (cParams.strategy != ZSTD_fast) {
    memcpy(dstMs->chainTable, srcMs.chainTable, 4 * (size_t{1} << cParams.chainLog));
  }
  if (srcMs.hashLog3 != 0) {
    memcpy(dstMs->hashTable3, srcMs.hashTable3, 4 * (size_t{1} << srcMs.hashLog3));
  }
  ZSTD_cwksp_mark_tables_clean(&dstCCtx->workspace);
  // The window consists of pointers and indices, so the input bytes it refers to are shared, not
  // duplicated, and must outlive the copy too.
  dstMs->window = srcMs.window;
  dstMs->nextToUpdate = srcMs.nextToUpdate;
  dstMs->loadedDictEnd = srcMs.loadedDictEnd;
  // Set after the reset, which put dictID back to 0.
  dstCCtx->dictID = srcCCtx->dictID;
  *dstCCtx->blockState.prevCBlock = *srcCCtx->blockState.prevCBlock;
  return 0;
}

size_t ZSTD_referenceExternalSequences(ZSTD_CCtx* cctx, rawSeq* seq, size_t nbSeq) {
  // Must come after the frame has been set up, because that clears externSeqStore, and before its
  // first block. The array is referenced, not copied, so it has to stay in place while in use.
  ZSTD_RETURN_ERROR_IF(cctx->stage != ZSTDcs_init, stage_wrong);
  ZSTD_RETURN_ERROR_IF(cctx->appliedParams.ldmParams.enableLdm != 0, parameter_unsupported);
  cctx->externSeqStore = rawSeqStore_t{seq, 0, nbSeq, nbSeq};
  return 0;
}

ZSTD_frameProgression ZSTD_getFrameProgression(const ZSTD_CCtx* cctx) {
  // Input taken into the buffer but not yet compressed counts as ingested: 3000 bytes consumed and
  // 500 waiting give 3500. Produced and flushed output are the same number here.
  const unsigned long long buffered =
      cctx->inBuff != nullptr ? cctx->inBuffPos - cctx->inToCompress : 0;
  return ZSTD_frameProgression{cctx->consumedSrcSize + buffered,
                               cctx->consumedSrcSize,
                               cctx->producedCSize,
                               cctx->producedCSize,
                               0,
                               0};
}

size_t ZSTD_toFlushNow(ZSTD_CCtx*) { return 0; }

namespace {

// A context's size for params, its workspace with or without stream buffers.
size_t estimateForParams(const ZSTD_CCtx_params* params, ZSTD_buffered_policy_e buffers) {
  // The sum covers a single context, so settings with worker threads get an error instead of a
  // size that is too low.
  ZSTD_RETURN_ERROR_IF(params->nbWorkers > 0, GENERIC);
  const ZSTD_compressionParameters cParams =
      ZSTD_getCParamsFromCCtxParams(params, ZSTD_SIZE_UNKNOWN, 0);
  ldmParams_t ldm = params->ldmParams;
  if (ldm.enableLdm) ZSTD_ldm_adjustParameters(&ldm, &cParams);
  // Record plus workspace, for the full window: the same sum ZSTD_resetCCtx_internal demands of a
  // static context when the source size is unknown.
  return sizeof(ZSTD_CCtx) +
         ZSTD_frameWorkspaceSize(cParams, ldm, size_t{1} << cParams.windowLog, buffers);
}

size_t estimateForCParams(ZSTD_compressionParameters cParams, ZSTD_buffered_policy_e buffers) {
  ZSTD_CCtx_params params;
  ZSTD_CCtxParams_init(&params, ZSTD_CLEVEL_DEFAULT);
  params.cParams = cParams;
  return estimateForParams(&params, buffers);
}

// The largest size over the levels from min(compressionLevel, 1) up to
// compressionLevel, each for a source of unknown size.
size_t estimateForLevel(int compressionLevel, ZSTD_buffered_policy_e buffers) {
  size_t largest = 0;
  // Level 5 tries 1 to 5, level -3 only itself. A lower level can need more memory than a higher
  // one, and the result should serve them all.
  for (int level = compressionLevel < 1 ? compressionLevel : 1; level <= compressionLevel;
       ++level) {
    const size_t s = estimateForCParams(ZSTD_getCParams(level, 0, 0), buffers);
    if (s > largest) largest = s;
  }
  return largest;
}

}  // namespace

size_t ZSTD_estimateCCtxSize_usingCCtxParams(const ZSTD_CCtx_params* params) {
  return estimateForParams(params, ZSTDb_not_buffered);
}

size_t ZSTD_estimateCCtxSize_usingCParams(ZSTD_compressionParameters cParams) {
  return estimateForCParams(cParams, ZSTDb_not_buffered);
}

size_t ZSTD_estimateCCtxSize(int compressionLevel) {
  return estimateForLevel(compressionLevel, ZSTDb_not_buffered);
}

// The stream variants differ from those above only in adding the input and output buffers.
size_t ZSTD_estimateCStreamSize_usingCCtxParams(const ZSTD_CCtx_params* params) {
  return estimateForParams(params, ZSTDb_buffered);
}

size_t ZSTD_estimateCStreamSize_usingCParams(ZSTD_compressionParameters cParams) {
  return estimateForCParams(cParams, ZSTDb_buffered);
}

size_t ZSTD_estimateCStreamSize(int compressionLevel) {
  return estimateForLevel(compressionLevel, ZSTDb_buffered);
}

// A stream is a context under another name, so either family of functions may free or measure what
// the other created.
ZSTD_CStream* ZSTD_createCStream(void) { return ZSTD_createCCtx(); }
ZSTD_CStream* ZSTD_createCStream_advanced(ZSTD_customMem customMem) {
  return ZSTD_createCCtx_advanced(customMem);
}
ZSTD_CStream* ZSTD_initStaticCStream(void* workspace, size_t workspaceSize) {
  return ZSTD_initStaticCCtx(workspace, workspaceSize);
}
size_t ZSTD_freeCStream(ZSTD_CStream* zcs) { return ZSTD_freeCCtx(zcs); }
size_t ZSTD_sizeof_CStream(const ZSTD_CStream* zcs) { return ZSTD_sizeof_CCtx(zcs); }
