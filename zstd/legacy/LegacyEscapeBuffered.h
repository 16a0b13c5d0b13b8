#pragma once

// Internal: the traits that run the buffered stream decoder of
// LegacyBufferedCore.h over the step-wise decoder of formats 4 and 5
// (LegacyEscapeFrame.h). Their output buffer holds a whole window behind the
// block being written, so that matches never read bytes the block has
// already overwritten, streamed or not.
//
// Thread: a record serves one thread at a time.

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "zstd/common/Allocation.h"
#include "zstd/legacy/LegacyBufferedCore.h"
#include "zstd/legacy/LegacyEscapeFrame.h"

struct LEGACY_EscapeFrameParams {
  uint32_t windowLog;
};

template <LEGACY_Format Format>
struct LEGACY_EscapeBufferedTraits {
  using DCtx = LEGACY_EscapeDCtx;
  using FrameParams = LEGACY_EscapeFrameParams;
  static constexpr size_t kHeaderMax = LEGACY_ESCAPE_FRAME_HEADER_SIZE;
  // The next block header is asked for with each block.
  static constexpr size_t kHintExtra = LEGACY_BLOCK_HEADER_SIZE;
  static constexpr size_t kHeaderHintExtra = 0;
  static size_t getFrameParams(FrameParams* p, const void* src, size_t size) {
    return LEGACY_escapeReadHeader(Format, &p->windowLog, src, size);
  }
  static uint64_t window(FrameParams* p) { return uint64_t{1} << p->windowLog; }
  static size_t stepOutputMax(size_t blockSize) { return blockSize; }
  static size_t nextSrcSize(const DCtx* zd) { return zd->expected; }
  static bool isSkipFrame(const DCtx*) { return false; }
  static size_t decompressContinue(DCtx* zd, void* dst, size_t cap, const void* src, size_t n) {
    return LEGACY_escapeDecompressContinue(zd, dst, cap, src, n);
  }
  // These formats' contexts always take the default allocator.
  static DCtx* createDCtx(ZSTD_customMem) {
    DCtx* const zd = static_cast<DCtx*>(malloc(sizeof(DCtx)));
    if (zd != nullptr) {
      LEGACY_escapeBegin(zd, Format);
    }
    return zd;
  }
  static void freeDCtx(DCtx* zd) { free(zd); }
  static size_t beginUsingDict(DCtx* zd, const void* dict, size_t size) {
    LEGACY_escapeBegin(zd, Format);
    return LEGACY_escapeLoadDictionary(zd, dict, size);
  }
};
