/*
 * Binds the shared buffered decoding templates to format 7. The public functions hand their record
 * to the LEGACY_ templates, which reach the step-wise decoder through the static functions of a
 * traits struct, so the code here holds no buffering logic. A caller creates a record, starts a
 * frame with one of the init calls, then calls decompressBuffered repeatedly until it returns 0 or
 * an error.
 */
#include "zstd/legacy/ZstdLegacy7Buffered.h"

#include "zstd/legacy/LegacyBufferedCore.h"
#include "zstd/legacy/ZstdLegacy7.h"

namespace {

constexpr uint32_t kWindowMin = 1024;
// A run-length block may write up to its 19-bit size.
constexpr size_t kRunLengthBlockMax = (size_t{1} << 19) - 1;

struct Legacy7Traits {
  using DCtx = ZSTD_legacy7_DCtx;
  using FrameParams = ZSTD_legacy7_frameParams;
  static constexpr size_t kHeaderMax = ZSTD_LEGACY7_FRAME_HEADER_MAX;
  static constexpr size_t kHintExtra = 0;
  static constexpr size_t kHeaderHintExtra = 3;
  static size_t getFrameParams(FrameParams* p, const void* src, size_t size) {
    return ZSTD_legacy7_getFrameParams(p, src, size);
  }
  // Writes the raised value back into the parameters, so a later reader of the same struct sees it
  // too: a windowSize of 1 becomes 1024, and so does the 0 of a skippable frame.
  static uint64_t window(FrameParams* p) {
    if (p->windowSize < kWindowMin) {
      p->windowSize = kWindowMin;
    }
    return p->windowSize;
  }
  // The type's limit can exceed the block size, because a run-length block stores one byte however
  // much it writes: for a blockSize of 131072 the result is 524287.
  static size_t stepOutputMax(size_t blockSize) {
    return blockSize > kRunLengthBlockMax ? blockSize : kRunLengthBlockMax;
  }
  static size_t nextSrcSize(const DCtx* zd) { return ZSTD_legacy7_nextSrcSizeToDecompress(zd); }
  static bool isSkipFrame(const DCtx* zd) { return ZSTD_legacy7_isSkipFrame(zd) != 0; }
  static size_t decompressContinue(DCtx* zd, void* dst, size_t cap, const void* src, size_t n) {
    return ZSTD_legacy7_decompressContinue(zd, dst, cap, src, n);
  }
  static DCtx* createDCtx(ZSTD_customMem mem) { return ZSTD_legacy7_createDCtx_advanced(mem); }
  static void freeDCtx(DCtx* zd) { ZSTD_legacy7_freeDCtx(zd); }
  static size_t beginUsingDict(DCtx* zd, const void* dict, size_t size) {
    return ZSTD_legacy7_decompressBegin_usingDict(zd, dict, size);
  }
};

}  // namespace

// Completes the type the header only declares; it adds no members, so the templates work on it
// through its base.
struct ZSTD_legacy7_BufferedDCtx_s : LEGACY_BufferedState<Legacy7Traits> {};

ZSTD_legacy7_BufferedDCtx* ZSTD_legacy7_createBufferedDCtx(void) {
  return ZSTD_legacy7_createBufferedDCtx_advanced(ZSTD_defaultCMem);
}

ZSTD_legacy7_BufferedDCtx* ZSTD_legacy7_createBufferedDCtx_advanced(ZSTD_customMem customMem) {
  return LEGACY_createBuffered<ZSTD_legacy7_BufferedDCtx, Legacy7Traits>(customMem);
}

size_t ZSTD_legacy7_freeBufferedDCtx(ZSTD_legacy7_BufferedDCtx* ctx) {
  return LEGACY_freeBuffered(ctx);
}

size_t ZSTD_legacy7_initBufferedDCtx(ZSTD_legacy7_BufferedDCtx* ctx, const void* dict,
                                     size_t dictSize) {
  return LEGACY_initBuffered(ctx, dict, dictSize);
}

size_t ZSTD_legacy7_initBufferedDCtxNoDict(ZSTD_legacy7_BufferedDCtx* ctx) {
  return ZSTD_legacy7_initBufferedDCtx(ctx, nullptr, 0);
}

// Stored unchecked; ctx must not be null.
void ZSTD_legacy7_setBufferedWindowLimit(ZSTD_legacy7_BufferedDCtx* ctx, uint64_t windowLimit) {
  ctx->windowLimit = windowLimit;
}

size_t ZSTD_legacy7_decompressBuffered(ZSTD_legacy7_BufferedDCtx* ctx, void* dst,
                                       size_t* dstCapacity, const void* src, size_t* srcSize) {
  return LEGACY_decompressBuffered<Legacy7Traits>(ctx, dst, dstCapacity, src, srcSize);
}

size_t ZSTD_legacy7_recommendedDInSize(void) { return LEGACY_BLOCK_SIZE_MAX + 3; }

size_t ZSTD_legacy7_recommendedDOutSize(void) { return LEGACY_BLOCK_SIZE_MAX; }

unsigned ZSTD_legacy7_bufferedIsError(size_t result) { return ERR_isError(result); }

const char* ZSTD_legacy7_bufferedGetErrorName(size_t result) { return ERR_getErrorName(result); }
