/*
 * Binds the frame and block code shared with format 5 to format 4 by passing LEGACY_format4 into
 * it. One-shot decoding runs through ZSTD_legacy4_decompress_usingDict, which begins the context,
 * places the dictionary as history, checks continuity against dst and decodes one frame. Step-wise
 * decoding leaves that sequence to the caller: begin, optionally a dictionary, then steps of
 * exactly the size asked for. The state between calls lives in the context, so a one-shot call on
 * it discards a step-wise frame in progress.
 */
#include "zstd/legacy/ZstdLegacy4.h"

#include <stdlib.h>

#include "zstd/common/Errors.h"
#include "zstd/legacy/LegacyEscapeBlock.h"
#include "zstd/legacy/LegacyEscapeFrame.h"

// Adds no members, so a pointer converts to LEGACY_EscapeDCtx* without a cast, while contexts of
// formats 4 and 5 remain distinct types to the compiler.
struct ZSTD_legacy4_DCtx_s : LEGACY_EscapeDCtx {};

size_t ZSTD_legacy4_getFrameParams(ZSTD_legacy4_frameParams* params, const void* src,
                                   size_t srcSize) {
  return LEGACY_escapeGetFrameParams(LEGACY_format4, params, src, srcSize);
}

void ZSTD_legacy4_findFrameSizeInfo(const void* src, size_t srcSize, size_t* compressedSize,
                                    unsigned long long* decompressedBound) {
  LEGACY_escapeFindFrameSizeInfo(LEGACY_format4, src, srcSize, compressedSize, decompressedBound);
}

ZSTD_legacy4_DCtx* ZSTD_legacy4_createDCtx(void) {
  return LEGACY_escapeCreateDCtx<ZSTD_legacy4_DCtx>(LEGACY_format4);
}

// Null is accepted, as free() does nothing with it.
size_t ZSTD_legacy4_freeDCtx(ZSTD_legacy4_DCtx* dctx) {
  free(dctx);
  return 0;
}

// Begins the context through the call below, so a dictionary inserted beforehand is dropped; pass
// it to ZSTD_legacy4_decompress_usingDict instead.
size_t ZSTD_legacy4_decompressFrame(ZSTD_legacy4_DCtx* dctx, void* dst, size_t dstCapacity,
                                    const void* src, size_t srcSize) {
  return ZSTD_legacy4_decompress_usingDict(dctx, dst, dstCapacity, src, srcSize, nullptr, 0);
}

size_t ZSTD_legacy4_decompress(void* dst, size_t dstCapacity, const void* src, size_t srcSize) {
  ZSTD_legacy4_DCtx* const dctx = ZSTD_legacy4_createDCtx();
  if (dctx == nullptr) {
    return ZSTD_ERROR(memory_allocation);
  }
  const size_t result = ZSTD_legacy4_decompressFrame(dctx, dst, dstCapacity, src, srcSize);
  ZSTD_legacy4_freeDCtx(dctx);
  return result;
}

size_t ZSTD_legacy4_decompress_usingDict(ZSTD_legacy4_DCtx* dctx, void* dst, size_t dstCapacity,
                                         const void* src, size_t srcSize, const void* dict,
                                         size_t dictSize) {
  // The order matters: begin would erase a dictionary inserted before it, and the continuity check
  // must come after the insertion so that the dictionary becomes the previous segment when dst
  // lies elsewhere.
  ZSTD_legacy4_decompressBegin(dctx);
  ZSTD_legacy4_insertDictionary(dctx, dict, dictSize);
  ZSTD_legacy4_checkContinuity(dctx, dst);
  return LEGACY_escapeDecompressFrame(dctx, dst, dstCapacity, src, srcSize);
}

size_t ZSTD_legacy4_decompressBegin(ZSTD_legacy4_DCtx* dctx) {
  LEGACY_escapeBegin(dctx, LEGACY_format4);
  return 0;
}

void ZSTD_legacy4_insertDictionary(ZSTD_legacy4_DCtx* dctx, const void* dict, size_t dictSize) {
  LEGACY_escapeLoadDictionary(dctx, dict, dictSize);
}

void ZSTD_legacy4_checkContinuity(ZSTD_legacy4_DCtx* dctx, const void* dst) {
  LEGACY_checkContinuity(&dctx->block, dst);
}

size_t ZSTD_legacy4_nextSrcSizeToDecompress(const ZSTD_legacy4_DCtx* dctx) { return dctx->expected; }

size_t ZSTD_legacy4_decompressContinue(ZSTD_legacy4_DCtx* dctx, void* dst, size_t dstCapacity,
                                       const void* src, size_t srcSize) {
  return LEGACY_escapeDecompressContinue(dctx, dst, dstCapacity, src, srcSize);
}

namespace {

// The compressed-block decoder of this format. Only for a dst that continues
// the history (back-references are resolved against it), so it is not offered
// outside.
size_t ZSTD_legacy4_decompressBlock_internal(ZSTD_legacy4_DCtx* dctx, void* dst, size_t dstCapacity,
                                             const void* src, size_t srcSize) {
  return LEGACY_decompressEscapeBlock(&dctx->block, LEGACY_format4, dst, dstCapacity, src, srcSize);
}

}  // namespace

size_t ZSTD_legacy4_decompressBlock(ZSTD_legacy4_DCtx* dctx, void* dst, size_t dstCapacity,
                                    const void* src, size_t srcSize) {
  // Has to precede decoding, since back-references are resolved against the history and dst may
  // start a new segment.
  ZSTD_legacy4_checkContinuity(dctx, dst);
  return ZSTD_legacy4_decompressBlock_internal(dctx, dst, dstCapacity, src, srcSize);
}

unsigned ZSTD_legacy4_isError(size_t result) { return ERR_isError(result); }

const char* ZSTD_legacy4_getErrorName(size_t result) { return ERR_getErrorName(result); }
