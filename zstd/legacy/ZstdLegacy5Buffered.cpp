/*
 * Instantiates the shared buffered stream decoder for format 5. Unlike format 4, the dictionary
 * goes in with the init call that starts the frame, and repeated decompress calls then carry the
 * frame through the record's buffers.
 */
#include "zstd/legacy/ZstdLegacy5Buffered.h"

#include "zstd/legacy/LegacyEscapeBuffered.h"

namespace {
using Traits = LEGACY_EscapeBufferedTraits<LEGACY_format5>;
}  // namespace

struct ZSTD_legacy5_BufferedDCtx_s : LEGACY_BufferedState<Traits> {};

ZSTD_legacy5_BufferedDCtx* ZSTD_legacy5_createBufferedDCtx(void) {
  return LEGACY_createBuffered<ZSTD_legacy5_BufferedDCtx, Traits>(ZSTD_defaultCMem);
}

// Releases through the shared code, because the record owns a step-wise context and buffers
// besides itself; a plain free() of the record would lose them.
size_t ZSTD_legacy5_freeBufferedDCtx(ZSTD_legacy5_BufferedDCtx* ctx) {
  return LEGACY_freeBuffered(ctx);
}

size_t ZSTD_legacy5_initBufferedDCtx(ZSTD_legacy5_BufferedDCtx* ctx, const void* dict,
                                     size_t dictSize) {
  return LEGACY_initBuffered(ctx, dict, dictSize);
}

// A null dictionary of size 0 means none, so this cannot fail with the dictionary error.
size_t ZSTD_legacy5_initBufferedDCtxNoDict(ZSTD_legacy5_BufferedDCtx* ctx) {
  return ZSTD_legacy5_initBufferedDCtx(ctx, nullptr, 0);
}

// Set it before the frame's header is decoded, as the limit is applied when the buffers are sized.
void ZSTD_legacy5_setBufferedWindowLimit(ZSTD_legacy5_BufferedDCtx* ctx, uint64_t windowLimit) {
  ctx->windowLimit = windowLimit;
}

size_t ZSTD_legacy5_decompressBuffered(ZSTD_legacy5_BufferedDCtx* ctx, void* dst,
                                       size_t* dstCapacity, const void* src, size_t* srcSize) {
  return LEGACY_decompressBuffered<Traits>(ctx, dst, dstCapacity, src, srcSize);
}

size_t ZSTD_legacy5_recommendedDInSize(void) { return LEGACY_BLOCK_SIZE_MAX + LEGACY_BLOCK_HEADER_SIZE; }

size_t ZSTD_legacy5_recommendedDOutSize(void) { return LEGACY_BLOCK_SIZE_MAX; }
