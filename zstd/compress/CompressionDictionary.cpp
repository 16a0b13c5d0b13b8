/*
 * Turns dictionary bytes into reusable compression state and starts frames from it. Bytes pass
 * through ZSTD_compress_insertDictionary, which loads a formatted dictionary's entropy tables and
 * repeat offsets, then indexes its content into a match state belonging to a ZSTD_CDict or to the
 * context itself. ZSTD_compressBegin_internal decides whether a frame shares a prepared
 * dictionary's tables, copies them, or loads the bytes anew. The context setters record one
 * dictionary source for later frames, and ZSTD_initLocalDict prepares loaded bytes on demand. A
 * prepared dictionary lives in a single workspace sized in advance, so the size estimate and the
 * reservations must agree.
 */
#include "zstd/compress/CompressionDictionary.h"

#include <string.h>

#include <algorithm>
#include <new>

#include "zstd/common/Allocation.h"
#include "zstd/common/Errors.h"
#include "zstd/common/MemoryAccess.h"
#include "zstd/compress/BinaryTreeSearch.h"
#include "zstd/compress/BlockCompressorSelector.h"
#include "zstd/compress/HashChainSearch.h"

namespace {

// Content is entered in chunks that fit the index room above the rebasing limit.
constexpr size_t kMaxLoadChunk = 0x1FFFFFFF;
// Content this short is added to the window but not entered into tables.
constexpr size_t kMinIndexedContent = 8;
constexpr size_t kFormattedHeader = 8;  // magic and id
// Three little-endian 32-bit offsets, stored between the entropy tables and the content.
constexpr size_t kRepeatOffsetsSize = 12;

// Sources up to these sizes attach a prepared dictionary of the strategy
// (index 0..9) rather than copy its tables.
constexpr size_t kAttachDictSizeCutoffs[ZSTD_btultra2 + 1] = {8192,  8192,  16384, 32768, 32768,
                                                              32768, 32768, 32768, 8192,  8192};

// A source this large, and six times the content, takes parameters of its own.
constexpr unsigned long long kLargeSource = 128 * 1024;
constexpr unsigned long long kLargeSourceDictRatio = 6;
// The window a prepared dictionary's frame grows to cover, at most.
constexpr unsigned long long kCDictWindowCover = 512 * 1024;

// Rounded up to 8 so that whatever is reserved after the record starts on an 8-byte boundary.
constexpr size_t kCDictObjectSize = (sizeof(ZSTD_CDict) + 7) & ~size_t{7};

// Rounds up to a multiple of 8: 13 gives 16, while 0 and 16 stay as they are.
size_t padded8(size_t n) { return (n + 7) & ~size_t{7}; }

// Position of the highest set bit, so 131072 gives 17. The argument must not be 0, for which
// __builtin_clzll is undefined.
unsigned highBit64(unsigned long long v) { return 63u - static_cast<unsigned>(__builtin_clzll(v)); }

// Bytes for the hash and chain tables at 4 bytes an entry. With hashLog 12 and chainLog 13 that is
// 4 * (8192 + 4096) = 49152; ZSTD_fast has no chain table, leaving 16384.
size_t cdictTablesSize(const ZSTD_compressionParameters& cParams) {
  const size_t chain = cParams.strategy == ZSTD_fast ? 0 : size_t{1} << cParams.chainLog;
  return 4 * (chain + (size_t{1} << cParams.hashLog));
}

// One FSE description of a dictionary into a compression table. The first
// `covered` codes need a nonzero count (counts past the description's end
// are 0), so the table can code whatever a block produces.
size_t readSequenceTable(FSE_CTable* table, short* counts, unsigned maxCode, unsigned maxLog,
                         unsigned covered, const uint8_t* p, const uint8_t* end, void* workspace) {
  unsigned maxSymbol = maxCode;
  unsigned tableLog = 0;
  for (unsigned s = 0; s <= maxCode; ++s) counts[s] = 0;
  const size_t size =
      FSE_readNCount(counts, &maxSymbol, &tableLog, p, static_cast<size_t>(end - p));
  // A description can parse and still ask for a larger table than this code type has room for, so
  // the log is checked before anything is built.
  ZSTD_RETURN_ERROR_IF(ZSTD_isError(size) || tableLog > maxLog, dictionary_corrupted);
  for (unsigned s = 0; s < covered; ++s) {
    ZSTD_RETURN_ERROR_IF(counts[s] == 0, dictionary_corrupted);
  }
  // The table is built over the full alphabet up to maxCode rather than up to the maxSymbol that
  // was read; this works because the counts beyond the description were zeroed above.
  ZSTD_RETURN_ERROR_IF(ZSTD_isError(FSE_buildCTable_wksp(table, counts, maxCode, tableLog,
                                                         workspace, ZSTD_ENTROPY_SCRATCH_SIZE)),
                       dictionary_corrupted);
  // The bytes consumed, by which the caller advances to the next description.
  return size;
}

// Reads a formatted dictionary's entropy section (after magic and id) into
// bs. Returns the offset of the content, or error 30.
size_t loadEntropy(ZSTD_compressedBlockState_t* bs, void* workspace, const uint8_t* dict,
                   size_t dictSize) {
  const uint8_t* const end = dict + dictSize;
  const uint8_t* p = dict + kFormattedHeader;
  ZSTD_entropyCTables_t* const entropy = &bs->entropy;

  unsigned maxSymbol = 255;
  const size_t hufSize =
      HUF_readCTable(entropy->huf.codeTable, &maxSymbol, p, static_cast<size_t>(end - p));
  // The description must reach symbol 255, otherwise some byte values would have no entry at all;
  // the loop below then rejects entries of zero length.
  ZSTD_RETURN_ERROR_IF(ZSTD_isError(hufSize) || maxSymbol < 255, dictionary_corrupted);
  // A byte without a code could not be coded with the table: refuse it
  // rather than let a block trust it.
  for (unsigned s = 0; s < 256; ++s) {
    ZSTD_RETURN_ERROR_IF(HUF_getNbBits(entropy->huf.codeTable, s) == 0, dictionary_corrupted);
  }
  p += hufSize;

  // These counts stay in an array of their own because they are checked a second time, once the
  // content size is known. That is also why the call below passes 0 for covered.
  short offcodeCounts[ZSTD_OF_CODE_MAX + 1];
  size_t size = readSequenceTable(entropy->fse.offcodeTable, offcodeCounts, ZSTD_OF_CODE_MAX,
                                  ZSTD_OF_TABLELOG_MAX, 0, p, end, workspace);
  ZSTD_FORWARD_IF_ERROR(size);
  p += size;
  // Shared by the next two reads: the literal-length call overwrites the match-length counts,
  // which nothing needs after their table is built. The match-length alphabet is the larger, so
  // the array fits both.
  short counts[ZSTD_ML_CODE_MAX + 1];
  size = readSequenceTable(entropy->fse.matchLengthTable, counts, ZSTD_ML_CODE_MAX,
                           ZSTD_ML_TABLELOG_MAX, ZSTD_ML_CODE_MAX + 1, p, end, workspace);
  ZSTD_FORWARD_IF_ERROR(size);
  p += size;
  size = readSequenceTable(entropy->fse.litLengthTable, counts, ZSTD_LL_CODE_MAX,
                           ZSTD_LL_TABLELOG_MAX, ZSTD_LL_CODE_MAX + 1, p, end, workspace);
  ZSTD_FORWARD_IF_ERROR(size);
  p += size;

  ZSTD_RETURN_ERROR_IF(static_cast<size_t>(end - p) < kRepeatOffsetsSize, dictionary_corrupted);
  for (int i = 0; i < ZSTD_REP_NUM; ++i) bs->rep[i] = MEM_readLE32(p + 4 * i);
  p += kRepeatOffsetsSize;

  // The offset table must code every distance that the content and one
  // block can give, and the repeat offsets must point into the content.
  const size_t contentSize = static_cast<size_t>(end - p);
  // For 1000 bytes of content the farthest distance is 1000 + 131072 = 132072, whose highest bit
  // is 17, so offset codes 0 to 17 must all have a count. The sum is 64-bit so that it cannot wrap
  // where size_t has 32 bits.
  const uint64_t maxOffset = uint64_t{contentSize} + ZSTD_COMPRESS_BLOCKSIZE_MAX;
  const unsigned offcodeMax = maxOffset > 0xFFFFFFFFull ? 31u : highBit64(maxOffset);
  for (unsigned code = 0; code <= offcodeMax; ++code) {
    ZSTD_RETURN_ERROR_IF(offcodeCounts[code] == 0, dictionary_corrupted);
  }
  for (int i = 0; i < ZSTD_REP_NUM; ++i) {
    // With empty content no offset can pass this test, so a formatted dictionary needs at least
    // one byte of content after its header.
    ZSTD_RETURN_ERROR_IF(bs->rep[i] == 0 || bs->rep[i] > contentSize, dictionary_corrupted);
  }

  // The first block may reuse every table without describing it.
  entropy->huf.repeatMode = HUF_repeat_valid;
  entropy->fse.offcodeRepeatMode = FSE_repeat_valid;
  entropy->fse.matchLengthRepeatMode = FSE_repeat_valid;
  entropy->fse.litLengthRepeatMode = FSE_repeat_valid;
  return static_cast<size_t>(p - dict);
}

// The size test comes first so that fewer than 4 bytes are never read; such input simply counts as
// unformatted.
bool hasDictMagic(const void* dict, size_t dictSize) {
  return dictSize >= 4 && MEM_readLE32(dict) == ZSTD_MAGIC_DICTIONARY;
}

// The dictionary setters refuse to run while this holds, because the frame being streamed may
// still be using the dictionary they would drop.
bool inProgress(const ZSTD_CCtx* cctx) { return cctx->streamStage != zcss_init; }

// A prepared dictionary is attached only where its strategy has a block
// compressor that searches it in place; otherwise its tables are copied.
bool canAttach(const ZSTD_CDict* cdict) {
  return ZSTD_selectBlockCompressor(cdict->matchState.cParams.strategy, ZSTD_dictMatchState) !=
         nullptr;
}

// Starts a frame that searches the dictionary's own tables in place through dictMatchState. The
// context then holds a pointer into cdict, so cdict has to outlive the frame.
size_t resetByAttaching(ZSTD_CCtx* cctx, const ZSTD_CDict* cdict, ZSTD_CCtx_params params,
                        unsigned long long pledgedSrcSize, ZSTD_buffered_policy_e zbuff) {
  const unsigned windowLog = params.cParams.windowLog;
  // The context's tables index just the source here, so the dictionary's parameters are shrunk to
  // the pledged size. The window log is put back afterwards because the caller has already chosen
  // it for this frame.
  params.cParams = ZSTD_adjustCParams_internal(cdict->matchState.cParams, pledgedSrcSize, 0);
  params.cParams.windowLog = windowLog;
  ZSTD_FORWARD_IF_ERROR(
      ZSTD_resetCCtx_internal(cctx, params, pledgedSrcSize, ZSTDcrp_makeClean, zbuff));
  const ZSTD_window_t& dictWindow = cdict->matchState.window;
  const uint32_t dictEnd =
      static_cast<uint32_t>(ZSTD_window_indexOf(dictWindow.base, dictWindow.nextSrc));
  // The two indices are equal when the dictionary has no content; then there is nothing to search
  // and no pointer is set.
  if (dictEnd != dictWindow.dictLimit) {
    ZSTD_matchState_t* const ms = &cctx->blockState.matchState;
    ms->dictMatchState = &cdict->matchState;
    // Every index of the frame lies above every index of the dictionary.
    if (ms->window.dictLimit < dictEnd) {
      // If the dictionary ends at index 5000 and the frame would begin at 2, the next position
      // moves to 5000 and clearing the window makes 5000 its lower limit. An index below that
      // limit can then only mean the dictionary.
      ms->window.nextSrc = ZSTD_window_at(ms->window.base, dictEnd);
      ZSTD_window_clear(&ms->window);
    }
    // Set after the move above, so it holds the final start of the frame's own data.
    ms->loadedDictEnd = ms->window.dictLimit;
  }
  return 0;
}

// Starts a frame on a private copy of the dictionary's tables. This costs a copy up front, but the
// block compressor then searches one set of tables instead of two.
size_t resetByCopying(ZSTD_CCtx* cctx, const ZSTD_CDict* cdict, ZSTD_CCtx_params params,
                      unsigned long long pledgedSrcSize, ZSTD_buffered_policy_e zbuff) {
  const ZSTD_compressionParameters& dictParams = cdict->matchState.cParams;
  const unsigned windowLog = params.cParams.windowLog;
  // The logs must equal the dictionary's, since the copies below are sized by them and an entry's
  // slot depends on its table's log. Just the window log may differ.
  params.cParams = dictParams;
  params.cParams.windowLog = windowLog;
  ZSTD_FORWARD_IF_ERROR(
      ZSTD_resetCCtx_internal(cctx, params, pledgedSrcSize, ZSTDcrp_leaveDirty, zbuff));
  ZSTD_matchState_t* const ms = &cctx->blockState.matchState;
  const ZSTD_matchState_t& dictMs = cdict->matchState;
  // From here until the matching clean mark the tables hold a mixture of old and copied entries.
  // The reset was told to leave them dirty because clearing them first would be wasted work.
  ZSTD_cwksp_mark_tables_dirty(&cctx->workspace);
  memcpy(ms->hashTable, dictMs.hashTable, 4 * (size_t{1} << dictParams.hashLog));
  if (dictParams.strategy != ZSTD_fast) {
    memcpy(ms->chainTable, dictMs.chainTable, 4 * (size_t{1} << dictParams.chainLog));
  }
  // A prepared dictionary has no 3-byte hash table to copy from, so the context's is zeroed lest
  // entries of an earlier frame survive.
  if (ms->hashLog3 != 0) memset(ms->hashTable3, 0, 4 * (size_t{1} << ms->hashLog3));
  ZSTD_cwksp_mark_tables_clean(&cctx->workspace);
  // The copied entries are indices relative to the dictionary's window, so they have meaning only
  // together with this window and the two positions that follow.
  ms->window = dictMs.window;
  ms->nextToUpdate = dictMs.nextToUpdate;
  ms->loadedDictEnd = dictMs.loadedDictEnd;
  return 0;
}

size_t resetUsingCDict(ZSTD_CCtx* cctx, const ZSTD_CDict* cdict, const ZSTD_CCtx_params* params,
                       unsigned long long pledgedSrcSize, ZSTD_buffered_policy_e zbuff) {
  // The strategy picks the cutoff: with ZSTD_dfast, entry 2, a source of 10000 bytes counts as
  // small under the 16384 limit, while one of 20000 has its tables copied unless attaching is
  // forced.
  const unsigned strategy = static_cast<unsigned>(cdict->matchState.cParams.strategy);
  const bool small = pledgedSrcSize <= kAttachDictSizeCutoffs[strategy] ||
                     pledgedSrcSize == ZSTD_SIZE_UNKNOWN ||
                     params->attachDictPref == ZSTD_dictForceAttach;
  // A forced copy, forceWindow or a strategy without an in-place search each rule out attaching,
  // even when the caller forces it.
  const bool attach = small && params->attachDictPref != ZSTD_dictForceCopy &&
                      !params->forceWindow && canAttach(cdict);
  ZSTD_FORWARD_IF_ERROR(attach ? resetByAttaching(cctx, cdict, *params, pledgedSrcSize, zbuff)
                               : resetByCopying(cctx, cdict, *params, pledgedSrcSize, zbuff));
  // Both assignments follow the reset because it also resets the block state; done earlier, the
  // dictionary's entropy tables and repeat offsets would be lost.
  cctx->dictID = cdict->dictID;
  *cctx->blockState.prevCBlock = cdict->cBlockState;
  return 0;
}

// Fills the object at the start of its workspace (cdict->workspace set up,
// the object reserved).
size_t initCDict(ZSTD_CDict* cdict, const void* dictBuffer, size_t dictSize,
                 ZSTD_dictLoadMethod_e dictLoadMethod, ZSTD_dictContentType_e dictContentType,
                 ZSTD_compressionParameters cParams) {
  ZSTD_cwksp* const ws = &cdict->workspace;
  cdict->matchState.cParams = cParams;
  // An empty dictionary is stored as given, without reserving a copy. A referenced one must stay
  // valid and unchanged as long as the object is used, because its match state points into those
  // bytes.
  if (dictLoadMethod == ZSTD_dlm_byRef || dictBuffer == nullptr || dictSize == 0) {
    cdict->dictContent = dictBuffer;
  } else {
    void* const copy = ZSTD_cwksp_reserve_object(ws, padded8(dictSize));
    ZSTD_RETURN_ERROR_IF(copy == nullptr, memory_allocation);
    memcpy(copy, dictBuffer, dictSize);
    cdict->dictContent = copy;
  }
  cdict->dictContentSize = dictSize;
  cdict->dictContentType = dictContentType;
  cdict->entropyWorkspace =
      static_cast<uint32_t*>(ZSTD_cwksp_reserve_object(ws, ZSTD_ENTROPY_SCRATCH_SIZE));
  ZSTD_RETURN_ERROR_IF(cdict->entropyWorkspace == nullptr, memory_allocation);
  // Needed here even though inserting a dictionary resets the state too: input under 8 bytes
  // returns from there before reaching its reset.
  ZSTD_reset_compressedBlockState(&cdict->cBlockState);
  ZSTD_FORWARD_IF_ERROR(ZSTD_reset_matchState(&cdict->matchState, ws, &cParams, ZSTDcrp_makeClean,
                                              ZSTDirp_reset, ZSTD_resetTarget_CDict));
  ZSTD_CCtx_params params;
  ZSTD_CCtxParams_init(&params, ZSTD_CLEVEL_DEFAULT);
  params.fParams.contentSizeFlag = 1;
  params.cParams = cParams;
  // The content is read from dictContent and not from dictBuffer, so that the window points at the
  // bytes the object keeps rather than at a caller's buffer that may go away after a copy.
  const size_t dictID = ZSTD_compress_insertDictionary(
      &cdict->cBlockState, &cdict->matchState, &params, cdict->dictContent, dictSize,
      dictContentType, ZSTD_fillFull, cdict->entropyWorkspace);
  ZSTD_FORWARD_IF_ERROR(dictID);
  cdict->dictID = static_cast<uint32_t>(dictID);
  return 0;
}

}  // namespace

// Makes src part of the window and enters its positions into the tables that the strategy
// searches. The window keeps pointers to src, so the bytes must outlive the match state's use of
// them. Returns 0.
size_t ZSTD_loadDictionaryContent(ZSTD_matchState_t* ms, const ZSTD_CCtx_params* params,
                                  const void* src, size_t srcSize, ZSTD_tableFillMode_e dtlm) {
  const uint8_t* ip = static_cast<const uint8_t*>(src);
  const uint8_t* const iend = ip + srcSize;
  ZSTD_window_update(&ms->window, src, srcSize);
  // With forceWindow the end is recorded as 0, so the content gets no special treatment as a
  // dictionary and goes out of reach as the window moves on.
  ms->loadedDictEnd =
      params->forceWindow ? 0 : static_cast<uint32_t>(ZSTD_window_indexOf(ms->window.base, iend));
  if (srcSize <= kMinIndexedContent) return 0;

  // A 20-byte content is one chunk. If the last chunk would have 8 bytes or fewer, the loop stops
  // and that tail remains in the window without being indexed.
  while (static_cast<size_t>(iend - ip) > kMinIndexedContent) {
    const uint8_t* const ichunk = ip + std::min(static_cast<size_t>(iend - ip), kMaxLoadChunk);
    // This may rebase the window's indices, so it runs before the chunk is entered, and the cases
    // below compute indices from the current window.base.
    ZSTD_overflowCorrectIfNeeded(ms, ip, ichunk);
    switch (ms->cParams.strategy) {
      case ZSTD_fast:
        ZSTD_fillHashTable(ms, ichunk, dtlm);
        // The fill starts from nextToUpdate but does not advance it; without this step the next
        // chunk would start over from the old position. The double-hash case does the same.
        ms->nextToUpdate = static_cast<uint32_t>(ZSTD_window_indexOf(ms->window.base, ichunk));
        break;
      case ZSTD_dfast:
        ZSTD_fillDoubleHashTable(ms, ichunk, dtlm);
        ms->nextToUpdate = static_cast<uint32_t>(ZSTD_window_indexOf(ms->window.base, ichunk));
        break;
      case ZSTD_greedy:
      case ZSTD_lazy:
      case ZSTD_lazy2:
        if (ichunk - ip >= static_cast<ptrdiff_t>(kMinIndexedContent)) {
          // Finding a match at this position first inserts the positions before it, and that side
          // effect is what is wanted; the returned index is ignored. Stopping 8 bytes early leaves
          // room for the bytes read at a position.
          ZSTD_insertAndFindFirstIndex(ms, ichunk - kMinIndexedContent);
        }
        break;
      default:  // the binary-tree strategies: a fully sorted tree
        ZSTD_updateTree(ms, ichunk - kMinIndexedContent, ichunk);
        break;
    }
    ip = ichunk;
  }
  // Indexing of the frame resumes at the end of the content, so the unindexed last bytes are
  // skipped and not revisited.
  ms->nextToUpdate = static_cast<uint32_t>(ZSTD_window_indexOf(ms->window.base, iend));
  return 0;
}

// Returns the dictionary ID, 0 for raw, absent or very short content, or an error. bs must already
// be reset when called, because short input returns without touching it.
size_t ZSTD_compress_insertDictionary(ZSTD_compressedBlockState_t* bs, ZSTD_matchState_t* ms,
                                      const ZSTD_CCtx_params* params, const void* dict,
                                      size_t dictSize, ZSTD_dictContentType_e dictContentType,
                                      ZSTD_tableFillMode_e dtlm, void* workspace) {
  if (dict == nullptr || dictSize < kFormattedHeader) {
    // Input too short for magic and ID is ignored as if there were no dictionary, unless the
    // caller insisted on a formatted one.
    ZSTD_RETURN_ERROR_IF(dictContentType == ZSTD_dct_fullDict, dictionary_wrong);
    return 0;
  }
  ZSTD_reset_compressedBlockState(bs);
  const bool formatted = hasDictMagic(dict, dictSize);
  // Raw content is loaded whole, even if it happens to begin with the magic number; automatic mode
  // lets the magic decide.
  if (dictContentType == ZSTD_dct_rawContent || (dictContentType == ZSTD_dct_auto && !formatted)) {
    return ZSTD_loadDictionaryContent(ms, params, dict, dictSize, dtlm);
  }
  // Reached without the magic only when a formatted dictionary was demanded.
  ZSTD_RETURN_ERROR_IF(!formatted, dictionary_wrong);

  const uint8_t* const bytes = static_cast<const uint8_t*>(dict);
  // The ID follows the 4-byte magic; the length check at the top guarantees that these 8 bytes
  // exist.
  const uint32_t dictID = params->fParams.noDictIDFlag ? 0 : MEM_readLE32(bytes + 4);
  const size_t contentStart = loadEntropy(bs, workspace, bytes, dictSize);
  ZSTD_FORWARD_IF_ERROR(contentStart);
  ZSTD_FORWARD_IF_ERROR(
      ZSTD_loadDictionaryContent(ms, params, bytes + contentStart, dictSize - contentStart, dtlm));
  return dictID;
}

size_t ZSTD_compressBegin_internal(ZSTD_CCtx* cctx, const void* dict, size_t dictSize,
                                   ZSTD_dictContentType_e dictContentType,
                                   ZSTD_tableFillMode_e dtlm, const ZSTD_CDict* cdict,
                                   const ZSTD_CCtx_params* params,
                                   unsigned long long pledgedSrcSize,
                                   ZSTD_buffered_policy_e zbuff) {
  ZSTD_FORWARD_IF_ERROR(ZSTD_checkCParams(params->cParams));
  // With 100000 bytes of content, a 500000-byte source is under the 600000 ratio limit and uses
  // the prepared tables; at 700000 the content is loaded again under parameters fit for the
  // source, provided the dictionary has a nonzero level. ZSTD_paramsForCDict applies the exact
  // opposite of this size test when it picks parameters, so the two must change together.
  if (cdict != nullptr && cdict->dictContentSize > 0 &&
      (pledgedSrcSize < kLargeSource || pledgedSrcSize == ZSTD_SIZE_UNKNOWN ||
       pledgedSrcSize < kLargeSourceDictRatio * cdict->dictContentSize ||
       cdict->compressionLevel == 0) &&
      params->attachDictPref != ZSTD_dictForceLoad) {
    return resetUsingCDict(cctx, cdict, params, pledgedSrcSize, zbuff);
  }
  // The reset comes first because the block state, match state and scratch area handed to the
  // insertion below are set up by it.
  ZSTD_FORWARD_IF_ERROR(
      ZSTD_resetCCtx_internal(cctx, *params, pledgedSrcSize, ZSTDcrp_makeClean, zbuff));
  const size_t dictID = cdict != nullptr
                            ? ZSTD_compress_insertDictionary(
                                  cctx->blockState.prevCBlock, &cctx->blockState.matchState, params,
                                  cdict->dictContent, cdict->dictContentSize,
                                  cdict->dictContentType, dtlm, cctx->entropyWorkspace)
                            : ZSTD_compress_insertDictionary(
                                  cctx->blockState.prevCBlock, &cctx->blockState.matchState, params,
                                  dict, dictSize, dictContentType, dtlm, cctx->entropyWorkspace);
  ZSTD_FORWARD_IF_ERROR(dictID);
  cctx->dictID = static_cast<uint32_t>(dictID);
  return 0;
}

// Keeps the requested settings but replaces the compression parameters: those of the prepared
// dictionary when its tables will be used, or fresh ones for its level when the content will be
// loaded anew.
ZSTD_CCtx_params ZSTD_paramsForCDict(const ZSTD_CCtx_params& requested, const ZSTD_CDict* cdict,
                                     unsigned long long pledgedSrcSize) {
  ZSTD_CCtx_params params = requested;
  const bool largeSource = pledgedSrcSize != ZSTD_SIZE_UNKNOWN && pledgedSrcSize >= kLargeSource &&
                           pledgedSrcSize >= kLargeSourceDictRatio * cdict->dictContentSize &&
                           cdict->compressionLevel != 0;
  params.cParams =
      largeSource || requested.attachDictPref == ZSTD_dictForceLoad
          ? ZSTD_getCParams(cdict->compressionLevel, pledgedSrcSize, cdict->dictContentSize)
          : ZSTD_getCParamsFromCDict(cdict);
  if (pledgedSrcSize != ZSTD_SIZE_UNKNOWN) {
    const unsigned long long limited = std::min(pledgedSrcSize, kCDictWindowCover);
    // This rounds up to a power of two: 100000 gives highBit64(99999) + 1 = 17, and anything of
    // 512 KB or more gives 19. Sizes 0 and 1 are handled apart because highBit64 cannot take 0.
    const unsigned cover = limited < 2 ? 1 : highBit64(limited - 1) + 1;
    // The window is only ever raised, so a dictionary prepared with a larger one keeps it.
    params.cParams.windowLog = std::max(params.cParams.windowLog, cover);
  }
  return params;
}

// --- Prepared dictionaries --------------------------------------------------

size_t ZSTD_estimateCDictSize_advanced(size_t dictSize, ZSTD_compressionParameters cParams,
                                       ZSTD_dictLoadMethod_e dictLoadMethod) {
  // Must add up to what createCDict and initCDict reserve: the record, the scratch area, the
  // padded copy and the tables. A new reservation there needs a matching term here.
  const size_t copy = dictLoadMethod == ZSTD_dlm_byRef ? 0 : padded8(dictSize);
  return kCDictObjectSize + ZSTD_ENTROPY_SCRATCH_SIZE + copy + cdictTablesSize(cParams);
}

size_t ZSTD_estimateCDictSize(size_t dictSize, int compressionLevel) {
  return ZSTD_estimateCDictSize_advanced(dictSize, ZSTD_getCParams(compressionLevel, 0, dictSize),
                                         ZSTD_dlm_byCopy);
}

namespace {

// A prepared dictionary on the heap, or null with *error telling why: error
// 64 without memory, else what preparing the bytes refused.
ZSTD_CDict* createCDict(const void* dict, size_t dictSize, ZSTD_dictLoadMethod_e dictLoadMethod,
                        ZSTD_dictContentType_e dictContentType,
                        ZSTD_compressionParameters cParams, ZSTD_customMem customMem,
                        size_t* error) {
  *error = ZSTD_ERROR(memory_allocation);
  // On this return and the next, *error still holds the memory error set on entry.
  if (!ZSTD_customMemIsValid(customMem)) return nullptr;
  const size_t size = ZSTD_estimateCDictSize_advanced(dictSize, cParams, dictLoadMethod);
  void* const memory = ZSTD_malloc(size, customMem);
  if (memory == nullptr) return nullptr;
  ZSTD_cwksp ws;
  ZSTD_cwksp_init(&ws, memory, size);
  ZSTD_CDict* const cdict = new (ZSTD_cwksp_reserve_object(&ws, kCDictObjectSize)) ZSTD_CDict{};
  // The workspace is copied in after the record was reserved, so initCDict continues behind the
  // record instead of over it. Both fields must be set before initCDict, since the failure path
  // frees through them.
  cdict->workspace = ws;
  cdict->customMem = customMem;
  *error = initCDict(cdict, dict, dictSize, dictLoadMethod, dictContentType, cParams);
  if (ZSTD_isError(*error)) {
    ZSTD_freeCDict(cdict);
    return nullptr;
  }
  return cdict;
}

}  // namespace

ZSTD_CDict* ZSTD_createCDict_advanced(const void* dict, size_t dictSize,
                                      ZSTD_dictLoadMethod_e dictLoadMethod,
                                      ZSTD_dictContentType_e dictContentType,
                                      ZSTD_compressionParameters cParams,
                                      ZSTD_customMem customMem) {
  size_t error = 0;
  return createCDict(dict, dictSize, dictLoadMethod, dictContentType, cParams, customMem, &error);
}

ZSTD_CDict* ZSTD_createCDict(const void* dict, size_t dictSize, int compressionLevel) {
  ZSTD_CDict* const cdict =
      ZSTD_createCDict_advanced(dict, dictSize, ZSTD_dlm_byCopy, ZSTD_dct_auto,
                                ZSTD_getCParams(compressionLevel, 0, dictSize), ZSTD_defaultCMem);
  if (cdict != nullptr) {
    // Level 0 is stored as the default level because a stored 0 tells the frame start that there
    // is no level to derive new parameters from.
    cdict->compressionLevel = compressionLevel == 0 ? ZSTD_CLEVEL_DEFAULT : compressionLevel;
  }
  return cdict;
}

ZSTD_CDict* ZSTD_createCDict_byReference(const void* dict, size_t dictSize, int compressionLevel) {
  return ZSTD_createCDict_advanced(dict, dictSize, ZSTD_dlm_byRef, ZSTD_dct_auto,
                                   ZSTD_getCParams(compressionLevel, 0, dictSize),
                                   ZSTD_defaultCMem);
}

// Builds the object inside the caller's memory, which must be 8-byte aligned and at least the
// estimated size. The caller keeps ownership: the result must not go to ZSTD_freeCDict, which
// would pass that memory to the default allocator. Any failure gives null.
const ZSTD_CDict* ZSTD_initStaticCDict(void* workspace, size_t workspaceSize, const void* dict,
                                       size_t dictSize, ZSTD_dictLoadMethod_e dictLoadMethod,
                                       ZSTD_dictContentType_e dictContentType,
                                       ZSTD_compressionParameters cParams) {
  if (workspace == nullptr || reinterpret_cast<uintptr_t>(workspace) % 8 != 0) return nullptr;
  if (workspaceSize < ZSTD_estimateCDictSize_advanced(dictSize, cParams, dictLoadMethod)) {
    return nullptr;
  }
  ZSTD_cwksp ws;
  ZSTD_cwksp_init(&ws, workspace, workspaceSize);
  ZSTD_CDict* const cdict = new (ZSTD_cwksp_reserve_object(&ws, kCDictObjectSize)) ZSTD_CDict{};
  cdict->workspace = ws;
  cdict->customMem = ZSTD_defaultCMem;
  if (ZSTD_isError(initCDict(cdict, dict, dictSize, dictLoadMethod, dictContentType, cParams))) {
    return nullptr;
  }
  return cdict;
}

size_t ZSTD_freeCDict(ZSTD_CDict* cdict) {
  if (cdict == nullptr) return 0;
  // The allocator and the ownership test are read out first, because the record normally sits
  // inside the workspace that the next call releases.
  const ZSTD_customMem mem = cdict->customMem;
  const bool inWorkspace = ZSTD_cwksp_owns(&cdict->workspace, cdict);
  ZSTD_free(cdict->workspace.workspace, mem);
  if (!inWorkspace) ZSTD_free(cdict, mem);
  return 0;
}

size_t ZSTD_sizeof_CDict(const ZSTD_CDict* cdict) {
  if (cdict == nullptr) return 0;
  // A record inside the workspace is already part of the workspace's size and would otherwise be
  // counted twice.
  const size_t record = ZSTD_cwksp_owns(&cdict->workspace, cdict) ? 0 : sizeof(ZSTD_CDict);
  return record + ZSTD_cwksp_sizeof(&cdict->workspace);
}

// Unlike the ID getter below, this needs a non-null dictionary.
ZSTD_compressionParameters ZSTD_getCParamsFromCDict(const ZSTD_CDict* cdict) {
  return cdict->matchState.cParams;
}

unsigned ZSTD_getDictID_fromCDict(const ZSTD_CDict* cdict) {
  return cdict == nullptr ? 0 : cdict->dictID;
}

// --- Frames -----------------------------------------------------------------

size_t ZSTD_compressBegin_usingCDict_advanced(ZSTD_CCtx* const cctx, const ZSTD_CDict* const cdict,
                                              ZSTD_frameParameters const fParams,
                                              unsigned long long const pledgedSrcSize) {
  ZSTD_RETURN_ERROR_IF(cdict == nullptr, dictionary_wrong);
  ZSTD_CCtx_params params = ZSTD_paramsForCDict(cctx->requestedParams, cdict, pledgedSrcSize);
  params.fParams = fParams;
  // No raw bytes are passed; if the content has to be loaded anew, it is taken from cdict.
  return ZSTD_compressBegin_internal(cctx, nullptr, 0, ZSTD_dct_auto, ZSTD_fillFast, cdict, &params,
                                     pledgedSrcSize, ZSTDb_not_buffered);
}

size_t ZSTD_compressBegin_usingCDict(ZSTD_CCtx* cctx, const ZSTD_CDict* cdict) {
  // The size is not known here, so the frame cannot state it; the one-shot
  // ZSTD_compress_usingCDict sets the first flag because it does know the size.
  return ZSTD_compressBegin_usingCDict_advanced(cctx, cdict, ZSTD_frameParameters{0, 0, 0},
                                                ZSTD_SIZE_UNKNOWN);
}

size_t ZSTD_compress_usingCDict_advanced(ZSTD_CCtx* cctx, void* dst, size_t dstCapacity,
                                         const void* src, size_t srcSize, const ZSTD_CDict* cdict,
                                         ZSTD_frameParameters fParams) {
  // srcSize is pledged exactly, which lets the frame start choose between attaching, copying and
  // loading by the true size.
  ZSTD_FORWARD_IF_ERROR(ZSTD_compressBegin_usingCDict_advanced(cctx, cdict, fParams, srcSize));
  return ZSTD_compressEnd(cctx, dst, dstCapacity, src, srcSize);
}

size_t ZSTD_compress_usingCDict(ZSTD_CCtx* cctx, void* dst, size_t dstCapacity, const void* src,
                                size_t srcSize, const ZSTD_CDict* cdict) {
  return ZSTD_compress_usingCDict_advanced(cctx, dst, dstCapacity, src, srcSize, cdict,
                                           ZSTD_frameParameters{1, 0, 0});
}

// --- The context's dictionary ---------------------------------------------

void ZSTD_clearAllDicts(ZSTD_CCtx* cctx) {
  ZSTD_free(cctx->localDict.dictBuffer, cctx->customMem);
  ZSTD_freeCDict(cctx->localDict.cdict);
  cctx->localDict = ZSTD_localDict{};
  cctx->prefixDict = ZSTD_prefixDict{};
  // This may point at the localDict.cdict freed just above, so it must not survive the call. A
  // dictionary that came from the caller is merely forgotten, not freed.
  cctx->cdict = nullptr;
}

// Only records the bytes; ZSTD_initLocalDict prepares them later. When loaded by reference they
// must therefore stay valid beyond this call, for as long as the context uses them.
size_t ZSTD_CCtx_loadDictionary_advanced(ZSTD_CCtx* cctx, const void* dict, size_t dictSize,
                                         ZSTD_dictLoadMethod_e dictLoadMethod,
                                         ZSTD_dictContentType_e dictContentType) {
  ZSTD_RETURN_ERROR_IF(inProgress(cctx), stage_wrong);
  ZSTD_RETURN_ERROR_IF(cctx->staticSize != 0, memory_allocation);
  // Clearing before the empty check means that a null or empty dictionary unloads the current one.
  // It also means that a failed copy below leaves the context without a dictionary.
  ZSTD_clearAllDicts(cctx);
  if (dict == nullptr || dictSize == 0) return 0;
  if (dictLoadMethod == ZSTD_dlm_byRef) {
    cctx->localDict.dict = dict;
  } else {
    void* const copy = ZSTD_malloc(dictSize, cctx->customMem);
    ZSTD_RETURN_ERROR_IF(copy == nullptr, memory_allocation);
    memcpy(copy, dict, dictSize);
    cctx->localDict.dictBuffer = copy;
    cctx->localDict.dict = copy;
  }
  cctx->localDict.dictSize = dictSize;
  cctx->localDict.dictContentType = dictContentType;
  return 0;
}

size_t ZSTD_CCtx_loadDictionary(ZSTD_CCtx* cctx, const void* dict, size_t dictSize) {
  return ZSTD_CCtx_loadDictionary_advanced(cctx, dict, dictSize, ZSTD_dlm_byCopy, ZSTD_dct_auto);
}

size_t ZSTD_CCtx_loadDictionary_byReference(ZSTD_CCtx* cctx, const void* dict, size_t dictSize) {
  return ZSTD_CCtx_loadDictionary_advanced(cctx, dict, dictSize, ZSTD_dlm_byRef, ZSTD_dct_auto);
}

// The context does not take ownership, so cdict must outlive its use here. Passing null leaves the
// context with no dictionary.
size_t ZSTD_CCtx_refCDict(ZSTD_CCtx* cctx, const ZSTD_CDict* cdict) {
  ZSTD_RETURN_ERROR_IF(inProgress(cctx), stage_wrong);
  ZSTD_clearAllDicts(cctx);
  cctx->cdict = cdict;
  return 0;
}

size_t ZSTD_CCtx_refPrefix_advanced(ZSTD_CCtx* cctx, const void* prefix, size_t prefixSize,
                                    ZSTD_dictContentType_e dictContentType) {
  ZSTD_RETURN_ERROR_IF(inProgress(cctx), stage_wrong);
  ZSTD_clearAllDicts(cctx);
  if (prefix != nullptr && prefixSize > 0) {
    cctx->prefixDict = ZSTD_prefixDict{prefix, prefixSize, dictContentType};
  }
  return 0;
}

size_t ZSTD_CCtx_refPrefix(ZSTD_CCtx* cctx, const void* prefix, size_t prefixSize) {
  // A prefix counts as raw content, so its bytes are not parsed as a formatted dictionary even if
  // they start with the magic number.
  return ZSTD_CCtx_refPrefix_advanced(cctx, prefix, prefixSize, ZSTD_dct_rawContent);
}

size_t ZSTD_initLocalDict(ZSTD_CCtx* cctx) {
  ZSTD_localDict* const dl = &cctx->localDict;
  // Nothing was loaded, or it is already prepared: repeated calls reuse the first result, along
  // with the parameters requested at that time.
  if (dl->dict == nullptr || dl->cdict != nullptr) return 0;
  // Bytes that do not prepare are refused as such, not as a lack of memory.
  size_t error = 0;
  // By reference, since localDict already holds or refers to the bytes; the prepared object
  // depends on them, and ZSTD_clearAllDicts drops both together.
  dl->cdict = createCDict(dl->dict, dl->dictSize, ZSTD_dlm_byRef, dl->dictContentType,
                          ZSTD_getCParamsFromCCtxParams(&cctx->requestedParams, 0, dl->dictSize),
                          cctx->customMem, &error);
  // cdict stays null after a failure, so a later call tries the preparation again.
  if (dl->cdict == nullptr) return error;
  cctx->cdict = dl->cdict;
  return 0;
}
