/*
 * Binds the shared frame and block code to format 5 and adds the ways of preparing a context:
 * plain begin, begin with a dictionary, or a copy of a context prepared earlier. The one-shot
 * calls differ only in which of these they use; each then checks continuity and hands over to
 * ZSTD_legacy5_decompressFrame, which works on the context as it finds it. Step-wise callers
 * prepare the context themselves and then pass exactly the number of bytes asked for. Dictionary
 * bytes are used in place, so they must stay alive as long as any context, copied or not, still
 * decodes with them.
 */
#include "zstd/legacy/ZstdLegacy5.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "zstd/common/Errors.h"
#include "zstd/legacy/LegacyEscapeBlock.h"
#include "zstd/legacy/LegacyEscapeFrame.h"

struct ZSTD_legacy5_DCtx_s : LEGACY_EscapeDCtx {};

size_t ZSTD_legacy5_getFrameParams(ZSTD_legacy5_frameParams* params, const void* src,
                                   size_t srcSize) {
  return LEGACY_escapeGetFrameParams(LEGACY_format5, params, src, srcSize);
}

void ZSTD_legacy5_findFrameSizeInfo(const void* src, size_t srcSize, size_t* compressedSize,
                                    unsigned long long* decompressedBound) {
  LEGACY_escapeFindFrameSizeInfo(LEGACY_format5, src, srcSize, compressedSize, decompressedBound);
}

ZSTD_legacy5_DCtx* ZSTD_legacy5_createDCtx(void) {
  return LEGACY_escapeCreateDCtx<ZSTD_legacy5_DCtx>(LEGACY_format5);
}

size_t ZSTD_legacy5_freeDCtx(ZSTD_legacy5_DCtx* dctx) {
  free(dctx);
  return 0;
}

// Covers the whole context with its literal buffer, but not the bytes of a dictionary, which stay
// with the caller.
size_t ZSTD_legacy5_sizeofDCtx(void) { return sizeof(ZSTD_legacy5_DCtx); }

void ZSTD_legacy5_copyDCtx(ZSTD_legacy5_DCtx* dst, const ZSTD_legacy5_DCtx* src) {
  // One copy of everything in front of the literal buffer. The length is the offset of block in
  // the context plus the offset of litBuffer in block, so it holds only while both stay the last
  // members; a field placed after either would silently not be copied. The casts to the base match
  // the type the offsets are taken from.
  memcpy(static_cast<LEGACY_EscapeDCtx*>(dst), static_cast<const LEGACY_EscapeDCtx*>(src),
         offsetof(LEGACY_EscapeDCtx, block) + offsetof(LEGACY_BlockContext, litBuffer));
}

size_t ZSTD_legacy5_decompressBegin(ZSTD_legacy5_DCtx* dctx) {
  LEGACY_escapeBegin(dctx, LEGACY_format5);
  return 0;
}

size_t ZSTD_legacy5_decompressBegin_usingDict(ZSTD_legacy5_DCtx* dctx, const void* dict,
                                              size_t dictSize) {
  // Beginning first means that a dictionary that fails to load still leaves a context ready to
  // decode without one.
  ZSTD_legacy5_decompressBegin(dctx);
  return LEGACY_escapeLoadDictionary(dctx, dict, dictSize);
}

void ZSTD_legacy5_checkContinuity(ZSTD_legacy5_DCtx* dctx, const void* dst) {
  LEGACY_checkContinuity(&dctx->block, dst);
}

// Does not begin the context, unlike the format 4 function of the same name. The caller must have
// begun or copied it and, if history or a new dst is involved, checked continuity.
size_t ZSTD_legacy5_decompressFrame(ZSTD_legacy5_DCtx* dctx, void* dst, size_t dstCapacity,
                                    const void* src, size_t srcSize) {
  return LEGACY_escapeDecompressFrame(dctx, dst, dstCapacity, src, srcSize);
}

size_t ZSTD_legacy5_decompress_usingDict(ZSTD_legacy5_DCtx* dctx, void* dst, size_t dstCapacity,
                                         const void* src, size_t srcSize, const void* dict,
                                         size_t dictSize) {
  // A dictionary that does not load leaves the context without one.
  ZSTD_legacy5_decompressBegin_usingDict(dctx, dict, dictSize);
  // Comes after loading, so that the dictionary is already the history that dst is compared with.
  ZSTD_legacy5_checkContinuity(dctx, dst);
  return ZSTD_legacy5_decompressFrame(dctx, dst, dstCapacity, src, srcSize);
}

size_t ZSTD_legacy5_decompressDCtx(ZSTD_legacy5_DCtx* dctx, void* dst, size_t dstCapacity,
                                   const void* src, size_t srcSize) {
  ZSTD_legacy5_decompressBegin(dctx);
  // A null dst gives no output position to compare, so the context stays as begin left it.
  if (dst != nullptr) {
    ZSTD_legacy5_checkContinuity(dctx, dst);
  }
  return ZSTD_legacy5_decompressFrame(dctx, dst, dstCapacity, src, srcSize);
}

size_t ZSTD_legacy5_decompress(void* dst, size_t dstCapacity, const void* src, size_t srcSize) {
  ZSTD_legacy5_DCtx* const dctx = ZSTD_legacy5_createDCtx();
  if (dctx == nullptr) {
    return ZSTD_ERROR(memory_allocation);
  }
  // The result is a plain value, so the temporary context can be released on success and failure
  // alike before returning.
  const size_t result = ZSTD_legacy5_decompressDCtx(dctx, dst, dstCapacity, src, srcSize);
  ZSTD_legacy5_freeDCtx(dctx);
  return result;
}

size_t ZSTD_legacy5_decompress_usingPreparedDCtx(ZSTD_legacy5_DCtx* dctx,
                                                 const ZSTD_legacy5_DCtx* preparedDCtx, void* dst,
                                                 size_t dstCapacity, const void* src,
                                                 size_t srcSize) {
  // The copy takes the place of a begin: what dctx held before no longer matters. The prepared
  // context is only read, so it can serve many frames without loading its dictionary again.
  ZSTD_legacy5_copyDCtx(dctx, preparedDCtx);
  ZSTD_legacy5_checkContinuity(dctx, dst);
  return ZSTD_legacy5_decompressFrame(dctx, dst, dstCapacity, src, srcSize);
}

size_t ZSTD_legacy5_nextSrcSizeToDecompress(const ZSTD_legacy5_DCtx* dctx) { return dctx->expected; }

size_t ZSTD_legacy5_decompressContinue(ZSTD_legacy5_DCtx* dctx, void* dst, size_t dstCapacity,
                                       const void* src, size_t srcSize) {
  return LEGACY_escapeDecompressContinue(dctx, dst, dstCapacity, src, srcSize);
}

namespace {

// The compressed-block decoder of this format. Only for a dst that continues
// the history (back-references are resolved against it), so it is not offered
// outside.
size_t ZSTD_legacy5_decompressBlock_internal(ZSTD_legacy5_DCtx* dctx, void* dst, size_t dstCapacity,
                                             const void* src, size_t srcSize) {
  return LEGACY_decompressEscapeBlock(&dctx->block, LEGACY_format5, dst, dstCapacity, src, srcSize);
}

}  // namespace

size_t ZSTD_legacy5_decompressBlock(ZSTD_legacy5_DCtx* dctx, void* dst, size_t dstCapacity,
                                    const void* src, size_t srcSize) {
  // Switches the history to dst's segment before any back-reference is resolved.
  ZSTD_legacy5_checkContinuity(dctx, dst);
  return ZSTD_legacy5_decompressBlock_internal(dctx, dst, dstCapacity, src, srcSize);
}

unsigned ZSTD_legacy5_isError(size_t result) { return ERR_isError(result); }

const char* ZSTD_legacy5_getErrorName(size_t result) { return ERR_getErrorName(result); }
