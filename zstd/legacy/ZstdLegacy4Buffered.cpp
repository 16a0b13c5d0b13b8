/*
 * Instantiates the shared buffered stream decoder for format 4; the template code does the
 * buffering and drives the step-wise context held in the record. A frame starts with init, may
 * then receive a dictionary, and is fed through repeated decompress calls.
 */
#include "zstd/legacy/ZstdLegacy4Buffered.h"

#include "zstd/legacy/LegacyEscapeBuffered.h"

namespace {
using Traits = LEGACY_EscapeBufferedTraits<LEGACY_format4>;
}  // namespace

struct ZSTD_legacy4_BufferedDCtx_s : LEGACY_BufferedState<Traits> {};

ZSTD_legacy4_BufferedDCtx* ZSTD_legacy4_createBufferedDCtx(void) {
  return LEGACY_createBuffered<ZSTD_legacy4_BufferedDCtx, Traits>(ZSTD_defaultCMem);
}

size_t ZSTD_legacy4_freeBufferedDCtx(ZSTD_legacy4_BufferedDCtx* ctx) {
  return LEGACY_freeBuffered(ctx);
}

size_t ZSTD_legacy4_initBufferedDCtx(ZSTD_legacy4_BufferedDCtx* ctx) {
  return LEGACY_initBuffered(ctx, nullptr, 0);
}

// Goes straight to the step-wise context, past the buffering layer. Call it after init, which
// starts the frame without history, and before the first input.
size_t ZSTD_legacy4_setBufferedDictionary(ZSTD_legacy4_BufferedDCtx* ctx, const void* dict,
                                          size_t dictSize) {
  return LEGACY_escapeLoadDictionary(ctx->zd, dict, dictSize);
}

void ZSTD_legacy4_setBufferedWindowLimit(ZSTD_legacy4_BufferedDCtx* ctx, uint64_t windowLimit) {
  ctx->windowLimit = windowLimit;
}

size_t ZSTD_legacy4_decompressBuffered(ZSTD_legacy4_BufferedDCtx* ctx, void* dst,
                                       size_t* dstCapacity, const void* src, size_t* srcSize) {
  return LEGACY_decompressBuffered<Traits>(ctx, dst, dstCapacity, src, srcSize);
}

// Advice only: smaller or larger pieces decode as well.
size_t ZSTD_legacy4_recommendedDInSize(void) { return LEGACY_BLOCK_SIZE_MAX + LEGACY_BLOCK_HEADER_SIZE; }

size_t ZSTD_legacy4_recommendedDOutSize(void) { return LEGACY_BLOCK_SIZE_MAX; }
