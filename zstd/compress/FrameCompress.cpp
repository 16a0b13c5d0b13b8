/*
 * Turns source bytes into a zstd frame, or into bare block bodies when the caller works block by
 * block. After a begin call, continue calls write the frame header once, extend the match window
 * and cut the input into blocks, and the end call adds the epilogue and resets the stage, so the
 * next frame needs a new begin. For each block a parser fills the context's sequence store and the
 * entropy stage encodes it; a raw or single-run block replaces a result that gains too little.
 * Repeat offsets and entropy tables pass between blocks in a previous/next pair, swapped only when
 * a compressed block is kept.
 */
#include "zstd/compress/FrameCompress.h"

#include <string.h>

#include <algorithm>
#include <utility>

#include "zstd/common/Errors.h"
#include "zstd/common/MemoryAccess.h"
#include "zstd/compress/BlockCompressorSelector.h"
#include "zstd/compress/LiteralsCompress.h"
#include "zstd/compress/SequenceCollector.h"
#include "zstd/compress/SequencesEncode.h"

namespace {

constexpr size_t kBlockHeaderSize = 3;
// Room a block needs at least: its header and the smallest content.
constexpr size_t kMinBlockRoom = kBlockHeaderSize + 3;
// Blocks shorter than this are stored raw without a search.
constexpr size_t kMinSearchedBlock = 7;
// A block whose compressed form is this short is checked for a single run.
constexpr size_t kRleCheckLimit = 25;
// Positions before a block that are entered late after a long match, at most.
constexpr uint32_t kLateInsertMax = 192;
// Lag behind the block start that is tolerated before positions are skipped.
constexpr uint32_t kLateInsertSlack = 384;

enum : uint32_t { kBlockRaw = 0, kBlockRle = 1, kBlockCompressed = 2 };

// Packs the last flag into bit 0, the type into bits 1 and 2 and the size above them. A last
// compressed block of 100 bytes gives 800 | 4 | 1 = 805, stored as 25 03 00 in hex.
void writeBlockHeader(uint8_t* op, size_t size, uint32_t type, bool last) {
  MEM_writeLE24(op, static_cast<uint32_t>(size << 3) | (type << 1) | (last ? 1u : 0u));
}

// Sizes 0 and 1 count as a run; the caller below passes at least kMinSearchedBlock bytes.
bool isSingleRun(const uint8_t* src, size_t size) {
  for (size_t i = 1; i < size; ++i) {
    if (src[i] != src[0]) return false;
  }
  return true;
}

// Raw block: header and source bytes.
size_t storeRawBlock(uint8_t* op, size_t capacity, const uint8_t* src, size_t size, bool last) {
  // Comparing size first keeps the subtraction from wrapping.
  ZSTD_RETURN_ERROR_IF(size > capacity || capacity - size < kBlockHeaderSize, dstSize_tooSmall);
  writeBlockHeader(op, size, kBlockRaw, last);
  memcpy(op + kBlockHeaderSize, src, size);
  return kBlockHeaderSize + size;
}

// The blocks of one chunk of the frame.
size_t compressFrameChunk(ZSTD_CCtx* cctx, uint8_t* dst, size_t dstCapacity, const uint8_t* src,
                          size_t srcSize, int lastFrameChunk) {
  // The checksum covers the source bytes, so it is fed here, whatever form the blocks take.
  if (cctx->appliedParams.fParams.checksumFlag && srcSize != 0) {
    XXH64_update(&cctx->xxhState, src, srcSize);
  }
  ZSTD_matchState_t* const ms = &cctx->blockState.matchState;
  const uint32_t maxDist = 1u << cctx->appliedParams.cParams.windowLog;
  uint8_t* op = dst;
  size_t room = dstCapacity;
  const uint8_t* ip = src;
  size_t remaining = srcSize;
  while (remaining > 0) {
    const size_t blockSize = std::min(remaining, cctx->blockSize);
    // True only for the block that uses up the input of the closing call.
    const bool last = lastFrameChunk && remaining <= cctx->blockSize;
    ZSTD_RETURN_ERROR_IF(room < kMinBlockRoom, dstSize_tooSmall);
    // Index correction and the dictionary check come before the search, because the parser works
    // with the indices and the dictionary they leave behind.
    ZSTD_overflowCorrectIfNeeded(ms, ip, ip + blockSize);
    ZSTD_checkDictValidity(&ms->window, ip + blockSize, maxDist, &ms->loadedDictEnd,
                           &ms->dictMatchState);
    // Positions below the window's low limit must not be entered into the tables any more.
    if (ms->nextToUpdate < ms->window.lowLimit) ms->nextToUpdate = ms->window.lowLimit;

    // The body goes behind a gap of three bytes; the header is filled in afterwards, once type and
    // size are known.
    const size_t cSize = ZSTD_compressBlock_internal(cctx, op + kBlockHeaderSize,
                                                     room - kBlockHeaderSize, ip, blockSize, 1);
    ZSTD_FORWARD_IF_ERROR(cSize);
    size_t written;
    if (cSize == 0) {
      // The raw copy starts at op again and overwrites whatever the attempt left there.
      written = storeRawBlock(op, room, ip, blockSize, last);
      ZSTD_FORWARD_IF_ERROR(written);
    } else if (cSize == 1) {
      // The header of a run carries the length of the run, not the stored size; its one content
      // byte is already in place behind the header.
      writeBlockHeader(op, blockSize, kBlockRle, last);
      written = kBlockHeaderSize + 1;
    } else {
      writeBlockHeader(op, cSize, kBlockCompressed, last);
      written = kBlockHeaderSize + cSize;
    }
    // Cleared after a block of any type, which allows run blocks from the second block on.
    cctx->isFirstBlock = 0;
    ip += blockSize;
    remaining -= blockSize;
    op += written;
    room -= written;
  }
  // Tells writeEpilogue that a block with the last flag is already out.
  if (lastFrameChunk && op > dst) cctx->stage = ZSTDcs_ending;
  return static_cast<size_t>(op - dst);
}

// Closes the frame and returns the bytes added. The stage goes back to created only on success,
// after which further continue or end calls fail until a new begin.
size_t writeEpilogue(ZSTD_CCtx* cctx, uint8_t* dst, size_t dstCapacity) {
  ZSTD_RETURN_ERROR_IF(cctx->stage == ZSTDcs_created, stage_wrong);
  uint8_t* op = dst;
  size_t room = dstCapacity;
  if (cctx->stage != ZSTDcs_ending) {
    // The frame has no last block yet: an empty raw one.
    ZSTD_RETURN_ERROR_IF(room < 4, dstSize_tooSmall);
    writeBlockHeader(op, 0, kBlockRaw, true);
    op += kBlockHeaderSize;
    room -= kBlockHeaderSize;
  }
  if (cctx->appliedParams.fParams.checksumFlag) {
    ZSTD_RETURN_ERROR_IF(room < 4, dstSize_tooSmall);
    // Only the low 32 bits of the 64-bit hash are stored.
    MEM_writeLE32(op, static_cast<uint32_t>(XXH64_digest(&cctx->xxhState)));
    op += 4;
  }
  cctx->stage = ZSTDcs_created;
  return static_cast<size_t>(op - dst);
}

// The block's sequences into the store: the caller's sequences when given,
// else long-distance matches with the strategy's parser between them, else
// the strategy's parser alone. The trailing literal count, or an error.
size_t parseBlock(ZSTD_CCtx* zc, const uint8_t* ip, size_t srcSize) {
  ZSTD_matchState_t* const ms = &zc->blockState.matchState;
  // The parser changes these offsets in place. Working on the next state leaves the previous one
  // intact in case the block ends up raw or as a run.
  uint32_t* const rep = zc->blockState.nextCBlock->rep;
  // Caller-supplied sequences win even when long-distance matching is enabled.
  if (zc->externSeqStore.pos < zc->externSeqStore.size) {
    return ZSTD_ldm_blockCompress(&zc->externSeqStore, ms, &zc->seqStore, rep, ip, srcSize);
  }
  if (zc->appliedParams.ldmParams.enableLdm) {
    // Starts empty for each block and borrows the context's array, so its contents last only until
    // the next block is parsed.
    rawSeqStore_t found = {zc->ldmSequences, 0, 0, zc->maxNbLdmSequences};
    ZSTD_FORWARD_IF_ERROR(ZSTD_ldm_generateSequences(&zc->ldmState, &found,
                                                     &zc->appliedParams.ldmParams, ip, srcSize));
    return ZSTD_ldm_blockCompress(&found, ms, &zc->seqStore, rep, ip, srcSize);
  }
  // Chosen anew for each block, since the window and the attached dictionary can change between
  // blocks.
  const ZSTD_blockCompressor compressor =
      ZSTD_selectBlockCompressor(zc->appliedParams.cParams.strategy, ZSTD_matchState_dictMode(ms));
  return compressor(ms, &zc->seqStore, rep, ip, srcSize);
}

// The parameters of the one-shot and begin forms: the level's parameters
// for the size, content size written, no checksum, dictionary id written.
ZSTD_CCtx_params levelParams(const ZSTD_CCtx* cctx, int level, unsigned long long sizeEstimate,
                             size_t dictSize) {
  // Starting from the requested parameters keeps settings that are not overridden below, such as
  // long-distance matching and the literal mode.
  ZSTD_CCtx_params params = cctx->requestedParams;
  params.cParams = ZSTD_getCParams(level, sizeEstimate, dictSize);
  params.fParams = ZSTD_frameParameters{1, 0, 0};
  params.compressionLevel = ZSTD_CLEVEL_DEFAULT;
  return params;
}


// A frame with dictionary bytes read in automatic mode.
size_t beginWithDict(ZSTD_CCtx* cctx, const void* dict, size_t dictSize,
                     const ZSTD_CCtx_params* params, unsigned long long pledgedSrcSize) {
  return ZSTD_compressBegin_advanced_internal(cctx, dict, dictSize, ZSTD_dct_auto, ZSTD_fillFast,
                                              nullptr, params, pledgedSrcSize);
}

}  // namespace

// Combines the caller's compression and frame parameters with the context's other requested
// settings. The values are not checked here; the advanced entry points call ZSTD_checkCParams
// first.
ZSTD_CCtx_params ZSTD_explicitParams(const ZSTD_CCtx* cctx, const ZSTD_parameters& given) {
  ZSTD_CCtx_params params = cctx->requestedParams;
  params.cParams = given.cParams;
  params.fParams = given.fParams;
  params.compressionLevel = ZSTD_CLEVEL_DEFAULT;
  return params;
}

// Worst-case size: the source plus 1/256 of it, plus a margin for inputs below the block size
// limit that shrinks to zero as they approach it. For 1,000,000 bytes the result is 1,000,000 +
// 3,906 = 1,003,906.
size_t ZSTD_compressBound(size_t srcSize) {
  const size_t margin =
      srcSize < ZSTD_COMPRESS_BLOCKSIZE_MAX ? (ZSTD_COMPRESS_BLOCKSIZE_MAX - srcSize) >> 11 : 0;
  return srcSize + (srcSize >> 8) + margin;
}

size_t ZSTD_writeFrameHeader(void* dst, size_t dstCapacity, const ZSTD_CCtx_params* params,
                             unsigned long long pledgedSrcSize, uint32_t dictID) {
  // Room for the largest header is demanded even when the actual one is shorter, so the writes
  // below need no checks of their own.
  ZSTD_RETURN_ERROR_IF(dstCapacity < ZSTD_WRITTEN_FRAMEHEADER_MAX, dstSize_tooSmall);
  uint8_t* const ostart = static_cast<uint8_t*>(dst);
  const ZSTD_frameParameters& f = params->fParams;
  // The dictionary code selects a field of 0, 1, 2 or 4 bytes: id 300 gives 1 + 1 + 0 = 2, hence
  // two bytes.
  const unsigned windowLog = params->cParams.windowLog;
  const unsigned dictIDCode =
      (f.noDictIDFlag || dictID == 0) ? 0 : 1 + (dictID >= 256) + (dictID >= 65536);
  const bool withSize = f.contentSizeFlag != 0;
  // When the window covers the whole content, the window byte is dropped and the content size
  // takes its place.
  const bool singleSegment = withSize && (1ull << windowLog) >= pledgedSrcSize;
  const unsigned sizeCode = withSize ? (pledgedSrcSize >= 256) + (pledgedSrcSize >= 65536 + 256) +
                                           (pledgedSrcSize >= 0xFFFFFFFFull)
                                     : 0;
  uint8_t* op = ostart;
  if (params->format == ZSTD_f_zstd1) {
    MEM_writeLE32(op, ZSTD_MAGICNUMBER);
    op += 4;
  }
  *op++ = static_cast<uint8_t>(dictIDCode | (f.checksumFlag ? 4u : 0u) |
                               (singleSegment ? 32u : 0u) | (sizeCode << 6));
  // The exponent sits in the upper five bits and counts from 10, so windowLog must be at least 10;
  // 20 gives 10 << 3 = 80.
  if (!singleSegment) *op++ = static_cast<uint8_t>((windowLog - 10) << 3);
  switch (dictIDCode) {
    case 1:
      *op++ = static_cast<uint8_t>(dictID);
      break;
    case 2:
      MEM_writeLE16(op, static_cast<uint16_t>(dictID));
      op += 2;
      break;
    case 3:
      MEM_writeLE32(op, dictID);
      op += 4;
      break;
    default:
      break;
  }
  switch (sizeCode) {
    case 0:
      // Code 0 is ambiguous by itself: the one-byte size is present only in a single-segment
      // frame.
      if (singleSegment) *op++ = static_cast<uint8_t>(pledgedSrcSize);
      break;
    case 1:
      // The two-byte form is stored less 256, which is why it reaches up to 65,791; a size of 1000
      // is written as 744.
      MEM_writeLE16(op, static_cast<uint16_t>(pledgedSrcSize - 256));
      op += 2;
      break;
    case 2:
      MEM_writeLE32(op, static_cast<uint32_t>(pledgedSrcSize));
      op += 4;
      break;
    default:
      MEM_writeLE64(op, pledgedSrcSize);
      op += 8;
      break;
  }
  return static_cast<size_t>(op - ostart);
}

size_t ZSTD_writeLastEmptyBlock(void* dst, size_t dstCapacity) {
  ZSTD_RETURN_ERROR_IF(dstCapacity < kBlockHeaderSize, dstSize_tooSmall);
  writeBlockHeader(static_cast<uint8_t*>(dst), 0, kBlockRaw, true);
  return kBlockHeaderSize;
}

// Compresses one block body without its header. Returns 0 when the block should be stored raw, 1
// for a run whose byte is in dst (only with frame set), otherwise the body size or an error. The
// window must already contain src.
size_t ZSTD_compressBlock_internal(ZSTD_CCtx* zc, void* dst, size_t dstCapacity, const void* src,
                                   size_t srcSize, int frame) {
  if (srcSize < kMinSearchedBlock) {
    // Sequences supplied for these bytes must still be used up, or those for later blocks would be
    // applied at the wrong place.
    ZSTD_ldm_skipSequences(&zc->externSeqStore, srcSize, zc->appliedParams.cParams.minMatch);
    return 0;
  }
  const uint8_t* const ip = static_cast<const uint8_t*>(src);
  ZSTD_matchState_t* const ms = &zc->blockState.matchState;
  seqStore_t* const store = &zc->seqStore;
  const ZSTD_CCtx_params& params = zc->appliedParams;
  ZSTD_compressedBlockState_t* const prev = zc->blockState.prevCBlock;
  ZSTD_compressedBlockState_t* const next = zc->blockState.nextCBlock;

  ZSTD_resetSeqStore(store);
  // Set again for every block, because the previous and next states trade places.
  ms->opt.symbolCosts = &prev->entropy;
  ms->opt.literalCompressionMode = params.literalCompressionMode;

  // After a long match the tables lag behind: enter only the last positions.
  const uint32_t current = static_cast<uint32_t>(ZSTD_window_indexOf(ms->window.base, ip));
  // With nextToUpdate at 1000, a block at 1500 moves it to 1500 - min(192, 116) = 1384, and one at
  // 5000 moves it to 4808. A lag of up to 384 is left alone.
  if (current > ms->nextToUpdate + kLateInsertSlack) {
    ms->nextToUpdate =
        current - std::min(kLateInsertMax, current - ms->nextToUpdate - kLateInsertSlack);
  }

  memcpy(next->rep, prev->rep, sizeof next->rep);
  const size_t lastLiterals = parseBlock(zc, ip, srcSize);
  ZSTD_FORWARD_IF_ERROR(lastLiterals);
  // The parser only reports how many bytes follow the last match; they are appended here so that
  // the literals are complete before encoding.
  memcpy(store->nextLiteral, ip + srcSize - lastLiterals, lastLiterals);
  store->nextLiteral += lastLiterals;
  if (zc->seqCollector.collectSequences) {
    // Only the parse is wanted; the block goes out raw.
    ZSTD_copyBlockSequences(zc);
    return 0;
  }

  const int literalsDisabled = ZSTD_literalsCompressionDisabled(
      params.literalCompressionMode, params.cParams.strategy, params.cParams.targetLength);
  // Reads the previous entropy tables, which may be reused, and writes the new ones to the next
  // state.
  size_t cSize = ZSTD_encodeBlockBody(store, &prev->entropy, &next->entropy,
                                      params.cParams.strategy, literalsDisabled, dst, dstCapacity,
                                      zc->entropyWorkspace, ZSTD_ENTROPY_SCRATCH_SIZE, zc->bmi2);
  if (ZSTD_isError(cSize)) {
    // Too little room for the compressed form: raw, when that fits.
    if (ZSTD_getErrorCode(cSize) != ZSTD_error_dstSize_tooSmall || dstCapacity < srcSize) {
      return cSize;
    }
    cSize = 0;
  }
  const unsigned gainShift = params.cParams.strategy >= ZSTD_btultra
                                 ? static_cast<unsigned>(params.cParams.strategy) - 1
                                 : 6;
  // Minimum saving: at shift 6 a block of 65,536 bytes must save more than 1024 + 2 bytes. For the
  // shortest searched block of 7 bytes this is 2, so the subtraction below cannot wrap.
  const size_t minGain = (srcSize >> gainShift) + 2;
  if (cSize >= srcSize - minGain) cSize = 0;

  // The full scan comes last, after the cheap tests. A size of 0 passes the limit too, so a run
  // just judged not worth compressing is still found.
  if (frame && !zc->isFirstBlock && cSize < kRleCheckLimit && isSingleRun(ip, srcSize)) {
    static_cast<uint8_t*>(dst)[0] = ip[0];
    cSize = 1;
  }
  // Raw and run blocks carry no sequences or tables, so the decoder's state does not advance and
  // the previous state must stay the reference.
  if (cSize > 1) std::swap(zc->blockState.prevCBlock, zc->blockState.nextCBlock);
  // A trusted offset table stays trusted for one block only.
  if (zc->blockState.prevCBlock->entropy.fse.offcodeRepeatMode == FSE_repeat_valid) {
    zc->blockState.prevCBlock->entropy.fse.offcodeRepeatMode = FSE_repeat_check;
  }
  return cSize;
}

// Common path of the frame and block calls. With frame set it writes the header when due and cuts
// src into blocks; otherwise src is one block and only its body is produced.
size_t ZSTD_compressContinue_internal(ZSTD_CCtx* cctx, void* dst, size_t dstCapacity,
                                      const void* src, size_t srcSize, int frame,
                                      int lastFrameChunk) {
  ZSTD_RETURN_ERROR_IF(cctx->stage == ZSTDcs_created, stage_wrong);
  uint8_t* op = static_cast<uint8_t*>(dst);
  size_t room = dstCapacity;
  size_t fhSize = 0;
  if (frame && cctx->stage == ZSTDcs_init) {
    // A stored 0 means no pledge and wraps here to the largest value, the marker for unknown size.
    fhSize = ZSTD_writeFrameHeader(op, room, &cctx->appliedParams, cctx->pledgedSrcSizePlusOne - 1,
                                   cctx->dictID);
    ZSTD_FORWARD_IF_ERROR(fhSize);
    op += fhSize;
    room -= fhSize;
    cctx->stage = ZSTDcs_ongoing;
  }
  // Without input no block is written and the window stays untouched; a closing call then leaves
  // the last block to writeEpilogue.
  if (srcSize == 0) return fhSize;

  ZSTD_matchState_t* const ms = &cctx->blockState.matchState;
  // When src does not continue the previous input, a new segment starts and table filling resumes
  // at its first index.
  if (!ZSTD_window_update(&ms->window, src, srcSize)) ms->nextToUpdate = ms->window.dictLimit;
  if (cctx->appliedParams.ldmParams.enableLdm) {
    // The long-distance matcher keeps a window of its own, which has to follow the same input.
    ZSTD_window_update(&cctx->ldmState.window, src, srcSize);
  }
  const uint8_t* const ip = static_cast<const uint8_t*>(src);
  // In frame mode compressFrameChunk does this before each block.
  if (!frame) ZSTD_overflowCorrectIfNeeded(ms, ip, ip + srcSize);

  const size_t cSize = frame ? compressFrameChunk(cctx, op, room, ip, srcSize, lastFrameChunk)
                             : ZSTD_compressBlock_internal(cctx, op, room, ip, srcSize, 0);
  ZSTD_FORWARD_IF_ERROR(cSize);
  cctx->consumedSrcSize += srcSize;
  cctx->producedCSize += cSize + fhSize;
  // Both sides count one extra: a pledge of 100 is held as 101, so consuming 101 bytes gives 102
  // and fails. The test runs after the output has been written.
  ZSTD_RETURN_ERROR_IF(
      cctx->pledgedSrcSizePlusOne != 0 && cctx->consumedSrcSize + 1 > cctx->pledgedSrcSizePlusOne,
      srcSize_wrong);
  return cSize + fhSize;
}

size_t ZSTD_compressContinue(ZSTD_CCtx* cctx, void* dst, size_t dstCapacity, const void* src,
                             size_t srcSize) {
  return ZSTD_compressContinue_internal(cctx, dst, dstCapacity, src, srcSize, 1, 0);
}

size_t ZSTD_compressEnd(ZSTD_CCtx* cctx, void* dst, size_t dstCapacity, const void* src,
                        size_t srcSize) {
  const size_t cSize = ZSTD_compressContinue_internal(cctx, dst, dstCapacity, src, srcSize, 1, 1);
  ZSTD_FORWARD_IF_ERROR(cSize);
  // The epilogue goes right behind the blocks, in the room they left.
  const size_t endSize =
      writeEpilogue(cctx, static_cast<uint8_t*>(dst) + cSize, dstCapacity - cSize);
  ZSTD_FORWARD_IF_ERROR(endSize);
  // Too much input has failed earlier, so this catches too little: 90 bytes against a pledge of
  // 100 compares 101 with 91.
  ZSTD_RETURN_ERROR_IF(
      cctx->pledgedSrcSizePlusOne != 0 && cctx->pledgedSrcSizePlusOne != cctx->consumedSrcSize + 1,
      srcSize_wrong);
  return cSize + endSize;
}

// Reads the applied parameters, so the answer holds for the frame begun last.
size_t ZSTD_getBlockSize(const ZSTD_CCtx* cctx) {
  const size_t window = size_t{1} << cctx->appliedParams.cParams.windowLog;
  return std::min(window, ZSTD_COMPRESS_BLOCKSIZE_MAX);
}

// Produces a body without any header. A result of 0 means the block did not compress, and the
// caller has to keep the source bytes and record that itself.
size_t ZSTD_compressBlock(ZSTD_CCtx* cctx, void* dst, size_t dstCapacity, const void* src,
                          size_t srcSize) {
  ZSTD_RETURN_ERROR_IF(srcSize > ZSTD_getBlockSize(cctx), srcSize_wrong);
  return ZSTD_compressContinue_internal(cctx, dst, dstCapacity, src, srcSize, 0, 0);
}

size_t ZSTD_compressBegin_usingDict(ZSTD_CCtx* cctx, const void* dict, size_t dictSize,
                                    int compressionLevel) {
  const ZSTD_CCtx_params params =
      levelParams(cctx, compressionLevel, ZSTD_CONTENTSIZE_UNKNOWN, dictSize);
  return beginWithDict(cctx, dict, dictSize, &params, ZSTD_CONTENTSIZE_UNKNOWN);
}

size_t ZSTD_compressBegin(ZSTD_CCtx* cctx, int compressionLevel) {
  return ZSTD_compressBegin_usingDict(cctx, nullptr, 0, compressionLevel);
}

size_t ZSTD_compressBegin_advanced(ZSTD_CCtx* cctx, const void* dict, size_t dictSize,
                                   ZSTD_parameters params, unsigned long long pledgedSrcSize) {
  // Explicit parameters come from the caller and are checked before the context is touched.
  ZSTD_FORWARD_IF_ERROR(ZSTD_checkCParams(params.cParams));
  const ZSTD_CCtx_params cctxParams = ZSTD_explicitParams(cctx, params);
  return beginWithDict(cctx, dict, dictSize, &cctxParams, pledgedSrcSize);
}

size_t ZSTD_compress_advanced_internal(ZSTD_CCtx* cctx, void* dst, size_t dstCapacity,
                                       const void* src, size_t srcSize, const void* dict,
                                       size_t dictSize, const ZSTD_CCtx_params* params) {
  // Pledges the exact source size, so the header can carry it and the end call can verify it.
  ZSTD_FORWARD_IF_ERROR(beginWithDict(cctx, dict, dictSize, params, srcSize));
  return ZSTD_compressEnd(cctx, dst, dstCapacity, src, srcSize);
}

size_t ZSTD_compress_usingDict(ZSTD_CCtx* cctx, void* dst, size_t dstCapacity, const void* src,
                               size_t srcSize, const void* dict, size_t dictSize,
                               int compressionLevel) {
  // An empty source is estimated as 1 byte when choosing parameters, while the real size is still
  // the one pledged. A null dictionary counts as size 0 here.
  const ZSTD_CCtx_params params = levelParams(cctx, compressionLevel, srcSize != 0 ? srcSize : 1,
                                              dict != nullptr ? dictSize : 0);
  return ZSTD_compress_advanced_internal(cctx, dst, dstCapacity, src, srcSize, dict, dictSize,
                                         &params);
}

size_t ZSTD_compressCCtx(ZSTD_CCtx* cctx, void* dst, size_t dstCapacity, const void* src,
                         size_t srcSize, int compressionLevel) {
  return ZSTD_compress_usingDict(cctx, dst, dstCapacity, src, srcSize, nullptr, 0,
                                 compressionLevel);
}

size_t ZSTD_compress_advanced(ZSTD_CCtx* cctx, void* dst, size_t dstCapacity, const void* src,
                              size_t srcSize, const void* dict, size_t dictSize,
                              ZSTD_parameters params) {
  ZSTD_FORWARD_IF_ERROR(ZSTD_checkCParams(params.cParams));
  const ZSTD_CCtx_params cctxParams = ZSTD_explicitParams(cctx, params);
  return ZSTD_compress_advanced_internal(cctx, dst, dstCapacity, src, srcSize, dict, dictSize,
                                         &cctxParams);
}

size_t ZSTD_compress(void* dst, size_t dstCapacity, const void* src, size_t srcSize,
                     int compressionLevel) {
  ZSTD_CCtx cctx;
  ZSTD_initCCtx(&cctx, ZSTD_defaultCMem);
  // The result may be an error code; it is held until the context's contents are released, so both
  // outcomes free them.
  const size_t result = ZSTD_compressCCtx(&cctx, dst, dstCapacity, src, srcSize, compressionLevel);
  ZSTD_freeCCtxContent(&cctx);
  return result;
}
