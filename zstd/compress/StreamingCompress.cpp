// Streaming compression: input is collected into whole blocks in the
// context's input buffer, output that does not fit the caller's space waits
// in its output buffer. Both buffers are bypassed when the caller's memory
// allows: a frame that ends in one call with enough output room is
// compressed straight from the input, and a block whose bound fits the
// output is compressed straight into it.

#include <string.h>

#include <algorithm>

#include "zstd/common/Errors.h"
#include "zstd/compress/CompressionContext.h"
#include "zstd/compress/CompressionDictionary.h"
#include "zstd/compress/FrameCompress.h"
#include "zstd/zstd.h"

namespace {

// Ends the frame's session: the next step begins a new frame.
void endSession(ZSTD_CCtx* cctx) { ZSTD_CCtx_reset(cctx, ZSTD_reset_session_only); }

// The first step of a frame: the requested parameters, the pledged size
// (for a frame ended in this very call, the input still to consume), the
// prefix (taken for this frame only) or the context's dictionary.
size_t initStream(ZSTD_CCtx* cctx, const ZSTD_inBuffer* input, ZSTD_EndDirective endOp) {
  ZSTD_CCtx_params params = cctx->requestedParams;
  const ZSTD_prefixDict prefix = cctx->prefixDict;
  cctx->prefixDict = ZSTD_prefixDict{};
  ZSTD_FORWARD_IF_ERROR(ZSTD_initLocalDict(cctx));
  if (endOp == ZSTD_e_end) cctx->pledgedSrcSizePlusOne = input->size - input->pos + 1;
  const unsigned long long pledged = cctx->pledgedSrcSizePlusOne - 1;
  const ZSTD_CDict* const cdict = prefix.dict != nullptr ? nullptr : cctx->cdict;
  // Sized for the dictionary as well: a reloaded one must stay in the window.
  const size_t dictSize = cdict != nullptr ? cdict->dictContentSize : prefix.dictSize;
  params.cParams = ZSTD_getCParamsFromCCtxParams(&cctx->requestedParams, pledged, dictSize);
  ZSTD_FORWARD_IF_ERROR(ZSTD_compressBegin_internal(cctx, prefix.dict, prefix.dictSize,
                                                    prefix.dictContentType, ZSTD_fillFast, cdict,
                                                    &params, pledged, ZSTDb_buffered));
  cctx->inToCompress = 0;
  cctx->inBuffPos = 0;
  // A frame of exactly one block is compressed only once its end is known,
  // as the last block.
  cctx->inBuffTarget = cctx->blockSize + (cctx->blockSize == pledged ? 1 : 0);
  cctx->outBuffContentSize = 0;
  cctx->outBuffFlushedSize = 0;
  cctx->streamStage = zcss_load;
  cctx->frameEnded = 0;
  return 0;
}

// Moves as much as the buffers allow; the positions are advanced only on
// success.
size_t compressStreamGeneric(ZSTD_CCtx* zcs, ZSTD_outBuffer* output, ZSTD_inBuffer* input,
                             ZSTD_EndDirective flushMode) {
  const uint8_t* const istart = static_cast<const uint8_t*>(input->src);
  const uint8_t* const iend = istart + input->size;
  const uint8_t* ip = istart + input->pos;
  uint8_t* const ostart = static_cast<uint8_t*>(output->dst);
  uint8_t* const oend = ostart + output->size;
  uint8_t* op = ostart + output->pos;
  bool moreWork = true;
  while (moreWork) {
    if (zcs->streamStage == zcss_load) {
      const size_t inLeft = static_cast<size_t>(iend - ip);
      if (flushMode == ZSTD_e_end && zcs->inBuffPos == 0 &&
          static_cast<size_t>(oend - op) >= ZSTD_compressBound(inLeft)) {
        // The whole rest in one go, straight from the caller's memory.
        const size_t cSize = ZSTD_compressEnd(zcs, op, static_cast<size_t>(oend - op), ip, inLeft);
        ZSTD_FORWARD_IF_ERROR(cSize);
        ip = iend;
        op += cSize;
        zcs->frameEnded = 1;
        endSession(zcs);
        break;
      }
      const size_t loaded = std::min(zcs->inBuffTarget - zcs->inBuffPos, inLeft);
      if (loaded != 0) memcpy(zcs->inBuff + zcs->inBuffPos, ip, loaded);
      zcs->inBuffPos += loaded;
      ip += loaded;
      if (flushMode == ZSTD_e_continue && zcs->inBuffPos < zcs->inBuffTarget) break;
      if (flushMode == ZSTD_e_flush && zcs->inBuffPos == zcs->inToCompress) break;

      const size_t iSize = zcs->inBuffPos - zcs->inToCompress;
      const bool direct = static_cast<size_t>(oend - op) >= ZSTD_compressBound(iSize);
      uint8_t* const cDst = direct ? op : zcs->outBuff;
      const size_t oSize = direct ? static_cast<size_t>(oend - op) : zcs->outBuffSize;
      const bool lastBlock = flushMode == ZSTD_e_end && ip == iend;
      const uint8_t* const block = zcs->inBuff + zcs->inToCompress;
      const size_t cSize = lastBlock ? ZSTD_compressEnd(zcs, cDst, oSize, block, iSize)
                                     : ZSTD_compressContinue(zcs, cDst, oSize, block, iSize);
      ZSTD_FORWARD_IF_ERROR(cSize);
      zcs->frameEnded = lastBlock ? 1 : 0;
      zcs->inBuffTarget = zcs->inBuffPos + zcs->blockSize;
      if (zcs->inBuffTarget > zcs->inBuffSize) {
        zcs->inBuffPos = 0;
        zcs->inBuffTarget = zcs->blockSize;
      }
      zcs->inToCompress = zcs->inBuffPos;
      if (direct) {
        op += cSize;
        if (zcs->frameEnded) {
          endSession(zcs);
          moreWork = false;
        }
        continue;
      }
      zcs->outBuffContentSize = cSize;
      zcs->outBuffFlushedSize = 0;
      zcs->streamStage = zcss_flush;
    }
    // Flush stage.
    const size_t toFlush = zcs->outBuffContentSize - zcs->outBuffFlushedSize;
    const size_t flushed = std::min(toFlush, static_cast<size_t>(oend - op));
    if (flushed != 0) memcpy(op, zcs->outBuff + zcs->outBuffFlushedSize, flushed);
    op += flushed;
    zcs->outBuffFlushedSize += flushed;
    if (flushed != toFlush) break;
    zcs->outBuffContentSize = 0;
    zcs->outBuffFlushedSize = 0;
    if (zcs->frameEnded) {
      endSession(zcs);
      break;
    }
    zcs->streamStage = zcss_load;
  }
  input->pos = static_cast<size_t>(ip - istart);
  output->pos = static_cast<size_t>(op - ostart);
  return zcs->outBuffContentSize - zcs->outBuffFlushedSize;
}

}  // namespace

size_t ZSTD_CStreamInSize(void) { return ZSTD_COMPRESS_BLOCKSIZE_MAX; }

size_t ZSTD_CStreamOutSize(void) { return ZSTD_compressBound(ZSTD_COMPRESS_BLOCKSIZE_MAX) + 3 + 4; }

size_t ZSTD_compressStream2(ZSTD_CCtx* cctx, ZSTD_outBuffer* output, ZSTD_inBuffer* input,
                            ZSTD_EndDirective endOp) {
  ZSTD_RETURN_ERROR_IF(output->pos > output->size || input->pos > input->size, GENERIC);
  ZSTD_RETURN_ERROR_IF(endOp < ZSTD_e_continue || endOp > ZSTD_e_end, parameter_outOfBound);
  if (cctx->streamStage == zcss_init) ZSTD_FORWARD_IF_ERROR(initStream(cctx, input, endOp));
  return compressStreamGeneric(cctx, output, input, endOp);
}

size_t ZSTD_compressStream2_simpleArgs(ZSTD_CCtx* cctx, void* dst, size_t dstCapacity,
                                       size_t* dstPos, const void* src, size_t srcSize,
                                       size_t* srcPos, ZSTD_EndDirective endOp) {
  ZSTD_outBuffer output = {dst, dstCapacity, *dstPos};
  ZSTD_inBuffer input = {src, srcSize, *srcPos};
  const size_t r = ZSTD_compressStream2(cctx, &output, &input, endOp);
  *dstPos = output.pos;
  *srcPos = input.pos;
  return r;
}

size_t ZSTD_compressStream(ZSTD_CStream* zcs, ZSTD_outBuffer* output, ZSTD_inBuffer* input) {
  ZSTD_FORWARD_IF_ERROR(ZSTD_compressStream2(zcs, output, input, ZSTD_e_continue));
  const size_t hint = zcs->inBuffTarget - zcs->inBuffPos;
  return hint != 0 ? hint : zcs->blockSize;
}

size_t ZSTD_flushStream(ZSTD_CStream* zcs, ZSTD_outBuffer* output) {
  ZSTD_inBuffer input = {nullptr, 0, 0};
  return ZSTD_compressStream2(zcs, output, &input, ZSTD_e_flush);
}

size_t ZSTD_endStream(ZSTD_CStream* zcs, ZSTD_outBuffer* output) {
  ZSTD_inBuffer input = {nullptr, 0, 0};
  const size_t remaining = ZSTD_compressStream2(zcs, output, &input, ZSTD_e_end);
  ZSTD_FORWARD_IF_ERROR(remaining);
  if (zcs->frameEnded) return remaining;
  // The last block header and the checksum are still to be written.
  return remaining + 3 + (zcs->appliedParams.fParams.checksumFlag ? 4 : 0);
}

size_t ZSTD_initCStream(ZSTD_CStream* zcs, int compressionLevel) {
  ZSTD_CCtx_reset(zcs, ZSTD_reset_session_only);
  ZSTD_FORWARD_IF_ERROR(ZSTD_CCtx_refCDict(zcs, nullptr));
  ZSTD_FORWARD_IF_ERROR(ZSTD_CCtx_setParameter(zcs, ZSTD_c_compressionLevel, compressionLevel));
  return 0;
}

size_t ZSTD_initCStream_usingDict(ZSTD_CStream* zcs, const void* dict, size_t dictSize,
                                  int compressionLevel) {
  ZSTD_CCtx_reset(zcs, ZSTD_reset_session_only);
  ZSTD_FORWARD_IF_ERROR(ZSTD_CCtx_setParameter(zcs, ZSTD_c_compressionLevel, compressionLevel));
  return ZSTD_CCtx_loadDictionary(zcs, dict, dictSize);
}

size_t ZSTD_initCStream_usingCDict(ZSTD_CStream* zcs, const ZSTD_CDict* cdict) {
  ZSTD_CCtx_reset(zcs, ZSTD_reset_session_only);
  return ZSTD_CCtx_refCDict(zcs, cdict);
}

namespace {

// A new frame with a whole parameter set and the pledged size as given; a
// copy of the dictionary bytes, else a reference to the prepared dictionary.
size_t ZSTD_initCStream_internal(ZSTD_CStream* zcs, const void* dict, size_t dictSize,
                                 const ZSTD_CDict* cdict, const ZSTD_CCtx_params* params,
                                 unsigned long long pledgedSrcSize) {
  ZSTD_CCtx_reset(zcs, ZSTD_reset_session_only);
  ZSTD_FORWARD_IF_ERROR(ZSTD_CCtx_setPledgedSrcSize(zcs, pledgedSrcSize));
  zcs->requestedParams = *params;
  if (dict != nullptr) return ZSTD_CCtx_loadDictionary(zcs, dict, dictSize);
  return ZSTD_CCtx_refCDict(zcs, cdict);
}

}  // namespace

size_t ZSTD_initCStream_advanced(ZSTD_CStream* zcs, const void* dict, size_t dictSize,
                                 ZSTD_parameters params, unsigned long long pledgedSrcSize) {
  // 0 stands for an unknown size only where the frame does not record one.
  const unsigned long long pledged = pledgedSrcSize == 0 && params.fParams.contentSizeFlag == 0
                                         ? ZSTD_CONTENTSIZE_UNKNOWN
                                         : pledgedSrcSize;
  ZSTD_CCtx_reset(zcs, ZSTD_reset_session_only);
  ZSTD_FORWARD_IF_ERROR(ZSTD_CCtx_setPledgedSrcSize(zcs, pledged));
  ZSTD_FORWARD_IF_ERROR(ZSTD_checkCParams(params.cParams));
  const ZSTD_CCtx_params explicitParams = ZSTD_explicitParams(zcs, params);
  return ZSTD_initCStream_internal(zcs, dict, dictSize, nullptr, &explicitParams, pledged);
}

size_t ZSTD_initCStream_usingCDict_advanced(ZSTD_CStream* zcs, const ZSTD_CDict* cdict,
                                            ZSTD_frameParameters fParams,
                                            unsigned long long pledgedSrcSize) {
  ZSTD_CCtx_params params = zcs->requestedParams;
  params.fParams = fParams;
  return ZSTD_initCStream_internal(zcs, nullptr, 0, cdict, &params, pledgedSrcSize);
}

size_t ZSTD_initCStream_srcSize(ZSTD_CStream* zcs, int compressionLevel,
                                unsigned long long pledgedSrcSize) {
  ZSTD_FORWARD_IF_ERROR(ZSTD_initCStream(zcs, compressionLevel));
  return ZSTD_CCtx_setPledgedSrcSize(
      zcs, pledgedSrcSize != 0 ? pledgedSrcSize : ZSTD_CONTENTSIZE_UNKNOWN);
}

size_t ZSTD_resetCStream(ZSTD_CStream* zcs, unsigned long long pledgedSrcSize) {
  ZSTD_CCtx_reset(zcs, ZSTD_reset_session_only);
  return ZSTD_CCtx_setPledgedSrcSize(
      zcs, pledgedSrcSize != 0 ? pledgedSrcSize : ZSTD_CONTENTSIZE_UNKNOWN);
}

size_t ZSTD_compress2(ZSTD_CCtx* cctx, void* dst, size_t dstCapacity, const void* src,
                      size_t srcSize) {
  ZSTD_CCtx_reset(cctx, ZSTD_reset_session_only);
  size_t dstPos = 0;
  size_t srcPos = 0;
  const size_t remaining = ZSTD_compressStream2_simpleArgs(cctx, dst, dstCapacity, &dstPos, src,
                                                           srcSize, &srcPos, ZSTD_e_end);
  ZSTD_FORWARD_IF_ERROR(remaining);
  // Output still waiting: the frame did not fit.
  ZSTD_RETURN_ERROR_IF(remaining != 0, dstSize_tooSmall);
  return dstPos;
}
