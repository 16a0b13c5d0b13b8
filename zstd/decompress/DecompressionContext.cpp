/*
 * Sets up, configures, copies and frees the decompression context, and starts each frame by
 * bringing its tables and history back to a known state. Heap and caller-memory contexts go
 * through the same initialisation and differ in staticSize, which later decides whether the
 * context may be freed. The parameter setters refuse to work while streamStage is not 0, so the
 * limits cannot change in the middle of a stream. ZSTD_decompressBegin must run before history is
 * recorded for a frame; after that, ZSTD_checkContinuity and ZSTD_insertBlock keep track of where
 * earlier output lies. The stream functions are plain aliases, because a stream is the same record
 * as a context.
 */
#include "zstd/decompress/DecompressionContext.h"

#include <cstring>

#include "zstd/common/Allocation.h"
#include "zstd/common/CpuFeatures.h"
#include "zstd/common/Errors.h"
#include "zstd/decompress/DecompressionDictionary.h"
#include "zstd/legacy/LegacyDispatch.h"

namespace {

// Largest window that a limit may name.
constexpr size_t kWindowSizeMax = size_t{1} << 31;
constexpr size_t kWindowSizeMin = size_t{1} << 10;
constexpr int kWindowLogMin = 10;
constexpr int kWindowLogMax = 31;
// Chosen when the caller passes 0 for the window log; it gives a limit of 2^27 bytes.
constexpr int kWindowLogDefault = 27;

// The defaults of a new context. Every field in front of the stream buffers is
// cleared first so that a copy never carries indeterminate bytes.
void initContext(ZSTD_DCtx* dctx, ZSTD_customMem customMem, size_t staticSize, char* inBuff) {
  // Zero also means no dictionary, no stream in progress and no stream buffers. The table pointers
  // stay null until ZSTD_decompressBegin sets them.
  std::memset(dctx, 0, offsetof(ZSTD_DCtx, litBuffer));
  dctx->customMem = customMem;
  dctx->staticSize = staticSize;
  dctx->format = ZSTD_f_zstd1;
  dctx->maxWindowSize = ZSTD_MAXWINDOWSIZE_DEFAULT;
  dctx->inBuff = inBuff;
  dctx->bmi2 = ZSTD_cpuSupportsBmi2();
}

// Points `p` at dst's copy of whatever it pointed at inside src's own
// storage [srcBase, srcBase + size); pointers elsewhere stay as they are.
template <typename T>
void rebase(T*& p, const void* srcBase, void* dstBase, size_t size) {
  const auto addr = reinterpret_cast<uintptr_t>(p);
  const auto base = reinterpret_cast<uintptr_t>(srcBase);
  // The lower bound is tested first so that the subtraction cannot wrap. With base 1000 and size
  // 100, address 1040 moves to dstBase + 40, while 1100, a null pointer or a dictionary's table is
  // left alone.
  if (addr >= base && addr - base < size)
    p = reinterpret_cast<T*>(static_cast<char*>(dstBase) + (addr - base));
}

}  // namespace

ZSTD_DCtx* ZSTD_createDCtx_advanced(ZSTD_customMem customMem) {
  if (!ZSTD_customMemIsValid(customMem)) return nullptr;
  auto* dctx = static_cast<ZSTD_DCtx*>(ZSTD_malloc(sizeof(ZSTD_DCtx), customMem));
  if (dctx == nullptr) return nullptr;
  initContext(dctx, customMem, 0, nullptr);
  return dctx;
}

ZSTD_DCtx* ZSTD_createDCtx(void) { return ZSTD_createDCtx_advanced(ZSTD_defaultCMem); }

ZSTD_DCtx* ZSTD_initStaticDCtx(void* workspace, size_t workspaceSize) {
  // The record holds 8-byte fields, so a misaligned workspace is refused. Null passes this test
  // and is caught by the next one.
  if (reinterpret_cast<uintptr_t>(workspace) & 7) return nullptr;
  if (workspace == nullptr || workspaceSize < sizeof(ZSTD_DCtx)) return nullptr;
  auto* dctx = static_cast<ZSTD_DCtx*>(workspace);
  // inBuff starts right behind the record, inside the caller's workspace, and so must never reach
  // ZSTD_free.
  initContext(dctx, ZSTD_defaultCMem, workspaceSize, reinterpret_cast<char*>(dctx + 1));
  return dctx;
}

size_t ZSTD_freeDCtx(ZSTD_DCtx* dctx) {
  if (dctx == nullptr) return 0;
  if (dctx->staticSize != 0) return ZSTD_ERROR(memory_allocation);
  // Taken out of the record first, since the record is itself released with it at the end.
  const ZSTD_customMem customMem = dctx->customMem;
  ZSTD_clearDict(dctx);
  // The output buffer shares this block, so it needs no release of its own.
  ZSTD_free(dctx->inBuff, customMem);
  ZSTD_legacyStreamFree(dctx->legacyContext, dctx->previousLegacyVersion);
  ZSTD_free(dctx, customMem);
  return 0;
}

void ZSTD_copyDCtx(ZSTD_DCtx* dst, const ZSTD_DCtx* src) {
  if (dst == src) return;
  // What describes dst's own memory survives the copy: taking src's
  // allocator or placement would free dst through the wrong allocator, or
  // free (or never free) memory it does not own.
  const ZSTD_customMem customMem = dst->customMem;
  const size_t staticSize = dst->staticSize;
  // Must come before the memcpy, which overwrites ddictLocal; the dictionary dst owned would
  // otherwise leak.
  ZSTD_clearDict(dst);
  // Stops at inBuff, so dst keeps its own stream buffers and window limit.
  std::memcpy(dst, src, offsetof(ZSTD_DCtx, inBuff));
  dst->customMem = customMem;
  dst->staticSize = staticSize;
  // The dictionary stays src's: dst only refers to it.
  dst->ddictLocal = nullptr;
  // Tables in force and literals that lie in src's own storage must not
  // outlive src: point them at dst's copies.
  rebase(dst->LLTptr, &src->entropy, &dst->entropy, sizeof(src->entropy));
  rebase(dst->MLTptr, &src->entropy, &dst->entropy, sizeof(src->entropy));
  rebase(dst->OFTptr, &src->entropy, &dst->entropy, sizeof(src->entropy));
  rebase(dst->HUFptr, &src->entropy, &dst->entropy, sizeof(src->entropy));
  rebase(dst->litPtr, src->litBuffer, dst->litBuffer, sizeof(src->litBuffer));
}

size_t ZSTD_sizeof_DCtx(const ZSTD_DCtx* dctx) {
  if (dctx == nullptr) return 0;
  // Counts the dictionary that the context owns, not one merely referred to through ddict.
  return sizeof(*dctx) + ZSTD_sizeof_DDict(dctx->ddictLocal) + dctx->inBuffSize +
         dctx->outBuffSize;
}

size_t ZSTD_estimateDCtxSize(void) { return sizeof(ZSTD_DCtx); }

ZSTD_DStream* ZSTD_createDStream(void) { return ZSTD_createDCtx(); }
ZSTD_DStream* ZSTD_createDStream_advanced(ZSTD_customMem customMem) {
  return ZSTD_createDCtx_advanced(customMem);
}
ZSTD_DStream* ZSTD_initStaticDStream(void* workspace, size_t workspaceSize) {
  return ZSTD_initStaticDCtx(workspace, workspaceSize);
}
size_t ZSTD_freeDStream(ZSTD_DStream* zds) { return ZSTD_freeDCtx(zds); }
size_t ZSTD_sizeof_DStream(const ZSTD_DStream* zds) { return ZSTD_sizeof_DCtx(zds); }

ZSTD_bounds ZSTD_dParam_getBounds(ZSTD_dParameter dParam) {
  ZSTD_bounds bounds = {0, 0, 0};
  switch (dParam) {
    case ZSTD_d_windowLogMax:
      bounds.lowerBound = kWindowLogMin;
      bounds.upperBound = kWindowLogMax;
      return bounds;
    case ZSTD_d_format:
      bounds.lowerBound = ZSTD_f_zstd1;
      bounds.upperBound = ZSTD_f_zstd1_magicless;
      return bounds;
  }
  // An unknown parameter is reported in the error field, with both bounds left at 0.
  bounds.error = ZSTD_ERROR(parameter_unsupported);
  return bounds;
}

size_t ZSTD_DCtx_setParameter(ZSTD_DCtx* dctx, ZSTD_dParameter param, int value) {
  if (dctx->streamStage != 0) return ZSTD_ERROR(stage_wrong);
  switch (param) {
    case ZSTD_d_windowLogMax:
      if (value == 0) value = kWindowLogDefault;
      if (value < kWindowLogMin || value > kWindowLogMax) return ZSTD_ERROR(parameter_outOfBound);
      // A value of 20, for example, allows windows up to 1 MiB.
      dctx->maxWindowSize = size_t{1} << value;
      return 0;
    case ZSTD_d_format:
      if (value < ZSTD_f_zstd1 || value > ZSTD_f_zstd1_magicless)
        return ZSTD_ERROR(parameter_outOfBound);
      dctx->format = static_cast<ZSTD_format_e>(value);
      return 0;
  }
  return ZSTD_ERROR(parameter_unsupported);
}

size_t ZSTD_DCtx_setMaxWindowSize(ZSTD_DCtx* dctx, size_t maxWindowSize) {
  if (dctx->streamStage != 0) return ZSTD_ERROR(stage_wrong);
  // Unlike the log parameter, the size need not be a power of two; both ends, 1 KiB and 2 GiB, are
  // accepted.
  if (maxWindowSize < kWindowSizeMin || maxWindowSize > kWindowSizeMax)
    return ZSTD_ERROR(parameter_outOfBound);
  dctx->maxWindowSize = maxWindowSize;
  return 0;
}

size_t ZSTD_DCtx_setFormat(ZSTD_DCtx* dctx, ZSTD_format_e format) {
  return ZSTD_DCtx_setParameter(dctx, ZSTD_d_format, static_cast<int>(format));
}

size_t ZSTD_DCtx_reset(ZSTD_DCtx* dctx, ZSTD_ResetDirective reset) {
  // The session part runs first, so a combined reset passes the stage check below even in
  // mid-stream. A reset of the parameters alone is refused there, before anything has changed.
  if (reset == ZSTD_reset_session_only || reset == ZSTD_reset_session_and_parameters) {
    dctx->streamStage = 0;
    dctx->noForwardProgress = 0;
  }
  if (reset == ZSTD_reset_parameters || reset == ZSTD_reset_session_and_parameters) {
    if (dctx->streamStage != 0) return ZSTD_ERROR(stage_wrong);
    ZSTD_clearDict(dctx);
    dctx->format = ZSTD_f_zstd1;
    dctx->maxWindowSize = ZSTD_MAXWINDOWSIZE_DEFAULT;
  }
  return 0;
}

size_t ZSTD_decompressBegin(ZSTD_DCtx* dctx) {
  // The magic number accounts for four of the five bytes; the magicless format begins with the
  // byte after it.
  dctx->expected = dctx->format == ZSTD_f_zstd1_magicless ? 1 : 5;
  dctx->stage = 0;
  dctx->decodedSize = 0;
  dctx->previousDstEnd = nullptr;
  dctx->prefixStart = nullptr;
  dctx->virtualStart = nullptr;
  dctx->dictEnd = nullptr;
  HUF_initDTable(dctx->entropy.hufTable, HufLog);
  // With both flags at 0, a block cannot reuse tables left over from the previous frame.
  dctx->litEntropy = 0;
  dctx->fseEntropy = 0;
  dctx->dictID = 0;
  std::memcpy(dctx->entropy.rep, ZSTD_repStartValue, sizeof(dctx->entropy.rep));
  // The previous frame may have left these pointing into a dictionary object, so they return to
  // the context's own tables.
  dctx->LLTptr = dctx->entropy.LLTable;
  dctx->MLTptr = dctx->entropy.MLTable;
  dctx->OFTptr = dctx->entropy.OFTable;
  dctx->HUFptr = dctx->entropy.hufTable;
  return 0;
}

// One previous segment is remembered; an older one is dropped. If the current segment is [1000,
// 1500) and dst is 4000, dictEnd becomes 1500 and virtualStart 3500. A reference to 3800 then lies
// 200 before prefixStart and is found at dictEnd - 200 = 1300.
void ZSTD_checkContinuity(ZSTD_DCtx* dctx, const void* dst) {
  if (dst == dctx->previousDstEnd) return;
  // The previous segment is addressed through virtualStart only as a length
  // (prefixStart - virtualStart); integer arithmetic keeps it well defined.
  const uintptr_t segmentLength = reinterpret_cast<uintptr_t>(dctx->previousDstEnd) -
                                  reinterpret_cast<uintptr_t>(dctx->prefixStart);
  dctx->dictEnd = dctx->previousDstEnd;
  dctx->virtualStart =
      reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(dst) - segmentLength);
  dctx->prefixStart = dst;
  dctx->previousDstEnd = dst;
}

// Records a block that is already in place as history, without copying it. The bytes must stay
// readable and unchanged as long as later blocks may refer to them.
size_t ZSTD_insertBlock(ZSTD_DCtx* dctx, const void* blockStart, size_t blockSize) {
  ZSTD_checkContinuity(dctx, blockStart);
  dctx->previousDstEnd = static_cast<const char*>(blockStart) + blockSize;
  return blockSize;
}
