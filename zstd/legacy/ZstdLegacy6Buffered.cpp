/*
 * Gives the step-wise decoder of format 6 a stream interface by plugging it into the shared
 * buffered core. The traits struct tells the core how to read a header, size the window, ask for
 * the next input size and run one step, and the public functions forward to the core's templates.
 * A caller creates a record, starts a frame with one of the init calls, then repeats the
 * decompress call until its hint is 0.
 */
#include "zstd/legacy/ZstdLegacy6Buffered.h"

#include "zstd/legacy/LegacyBufferedCore.h"
#include "zstd/legacy/ZstdLegacy6.h"

namespace {

struct Legacy6Traits {
  using DCtx = ZSTD_legacy6_DCtx;
  using FrameParams = ZSTD_legacy6_frameParams;
  static constexpr size_t kHeaderMax = ZSTD_LEGACY6_FRAME_HEADER_MAX;
  static constexpr size_t kHintExtra = 3;
  static constexpr size_t kHeaderHintExtra = 3;
  static size_t getFrameParams(FrameParams* p, const void* src, size_t size) {
    return ZSTD_legacy6_getFrameParams(p, src, size);
  }
  // The shift is done in 64 bits to match the 64-bit window limit; windowLog 12 gives 4096 bytes,
  // 27 gives 134217728.
  static uint64_t window(FrameParams* p) { return uint64_t{1} << p->windowLog; }
  static size_t stepOutputMax(size_t blockSize) { return blockSize; }
  static size_t nextSrcSize(const DCtx* zd) { return ZSTD_legacy6_nextSrcSizeToDecompress(zd); }
  // The step-wise interface of format 6 has no skip step to report, so the answer is constant.
  static bool isSkipFrame(const DCtx*) { return false; }
  static size_t decompressContinue(DCtx* zd, void* dst, size_t cap, const void* src, size_t n) {
    return ZSTD_legacy6_decompressContinue(zd, dst, cap, src, n);
  }
  // This format's context always takes the default allocator.
  static DCtx* createDCtx(ZSTD_customMem) { return ZSTD_legacy6_createDCtx(); }
  static void freeDCtx(DCtx* zd) { ZSTD_legacy6_freeDCtx(zd); }
  static size_t beginUsingDict(DCtx* zd, const void* dict, size_t size) {
    return ZSTD_legacy6_decompressBegin_usingDict(zd, dict, size);
  }
};

}  // namespace

// Deriving completes the opaque C type of the header while keeping the template out of callers'
// sight.
struct ZSTD_legacy6_BufferedDCtx_s : LEGACY_BufferedState<Legacy6Traits> {};

ZSTD_legacy6_BufferedDCtx* ZSTD_legacy6_createBufferedDCtx(void) {
  return LEGACY_createBuffered<ZSTD_legacy6_BufferedDCtx, Legacy6Traits>(ZSTD_defaultCMem);
}

size_t ZSTD_legacy6_freeBufferedDCtx(ZSTD_legacy6_BufferedDCtx* ctx) {
  return LEGACY_freeBuffered(ctx);
}

size_t ZSTD_legacy6_initBufferedDCtx(ZSTD_legacy6_BufferedDCtx* ctx, const void* dict,
                                     size_t dictSize) {
  return LEGACY_initBuffered(ctx, dict, dictSize);
}

size_t ZSTD_legacy6_initBufferedDCtxNoDict(ZSTD_legacy6_BufferedDCtx* ctx) {
  return ZSTD_legacy6_initBufferedDCtx(ctx, nullptr, 0);
}

void ZSTD_legacy6_setBufferedWindowLimit(ZSTD_legacy6_BufferedDCtx* ctx, uint64_t windowLimit) {
  // Written straight into the record, so ctx must not be null.
  ctx->windowLimit = windowLimit;
}

size_t ZSTD_legacy6_decompressBuffered(ZSTD_legacy6_BufferedDCtx* ctx, void* dst,
                                       size_t* dstCapacity, const void* src, size_t* srcSize) {
  return LEGACY_decompressBuffered<Legacy6Traits>(ctx, dst, dstCapacity, src, srcSize);
}

size_t ZSTD_legacy6_recommendedDInSize(void) { return LEGACY_BLOCK_SIZE_MAX + 3; }

size_t ZSTD_legacy6_recommendedDOutSize(void) { return LEGACY_BLOCK_SIZE_MAX; }

unsigned ZSTD_legacy6_bufferedIsError(size_t result) { return ERR_isError(result); }

const char* ZSTD_legacy6_bufferedGetErrorName(size_t result) { return ERR_getErrorName(result); }
