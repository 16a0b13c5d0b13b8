#pragma once

// Internal: the frame level that the older formats 4 and 5 share (the same
// 5-byte header apart from the magic, the same blocks): header reading, the
// frame size scan, one-shot frame decoding and the step-wise decoder.
// ZstdLegacy4.h and ZstdLegacy5.h are the public faces.
//
// Beyond the formats' own checks, every frame is bounded as formats 6 and 7
// are, identically one-shot and step by step: a block decodes to at most
// min(window, 128 KiB) bytes and carries at most that many; offsets stay
// within the window, or reach into the dictionary only while the frame's
// output is not longer than the window. A raw or compressed block of size 0
// ends the frame, in the scan, one-shot and step by step alike.
//
// Thread: a context is used by one thread at a time.

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "zstd/legacy/LegacyBlock.h"

inline constexpr size_t LEGACY_ESCAPE_FRAME_HEADER_SIZE = 5;
inline constexpr uint32_t ZSTD_LEGACY4_MAGIC = 0xFD2FB524;
inline constexpr uint32_t ZSTD_LEGACY5_MAGIC = 0xFD2FB525;
inline constexpr uint32_t ZSTD_LEGACY5_DICT_MAGIC = 0xEC30A435;

struct LEGACY_EscapeDCtx {
  size_t expected;
  size_t headerSize;  // 5, or the error found in the header
  uint32_t windowLog;
  uint32_t bType;
  uint32_t stage;
  LEGACY_Format format;
  uint8_t headerBuffer[LEGACY_ESCAPE_FRAME_HEADER_SIZE];
  LEGACY_BlockContext block;  // last: its literal buffer is not copied
};

// 0 with *windowLog (11..26) when the header was read; 5 when srcSize is
// smaller; error 10 (magic) or 14 (reserved bits).
size_t LEGACY_escapeReadHeader(LEGACY_Format format, uint32_t* windowLog, const void* src,
                               size_t srcSize);

// A format's public frame parameters, filled only when the header was read
// (these headers carry no content size); results as LEGACY_escapeReadHeader.
template <class FrameParams>
size_t LEGACY_escapeGetFrameParams(LEGACY_Format format, FrameParams* params, const void* src,
                                   size_t srcSize) {
  uint32_t windowLog = 0;
  const size_t r = LEGACY_escapeReadHeader(format, &windowLog, src, srcSize);
  if (r == 0) {
    params->frameContentSize = 0;
    params->windowLog = windowLog;
  }
  return r;
}

// The first frame's length up to the header of the block that ends it, and
// a bound of its content; on failure *compressedSize is the error and
// *decompressedBound 2^64 - 2.
void LEGACY_escapeFindFrameSizeInfo(LEGACY_Format format, const void* src, size_t srcSize,
                                    size_t* compressedSize, unsigned long long* decompressedBound);

// No history, no tables to repeat, the header step next.
void LEGACY_escapeBegin(LEGACY_EscapeDCtx* dctx, LEGACY_Format format);

// A new context of a format's public type (one derived from
// LEGACY_EscapeDCtx), begun for that format; nullptr when memory is short.
// The caller releases it with free().
template <class DCtx>
DCtx* LEGACY_escapeCreateDCtx(LEGACY_Format format) {
  DCtx* const dctx = static_cast<DCtx*>(malloc(sizeof(DCtx)));
  if (dctx != nullptr) {
    LEGACY_escapeBegin(dctx, format);
  }
  return dctx;
}

// Format 5: a structured dictionary (tables, then content) or content only;
// 0, or error 30 with nothing installed. Format 4 takes content only (0).
// The bytes are used in place and must outlive the frame.
size_t LEGACY_escapeLoadDictionary(LEGACY_EscapeDCtx* dctx, const void* dict, size_t dictSize);

// One frame of src into dst with the context as it stands.
size_t LEGACY_escapeDecompressFrame(LEGACY_EscapeDCtx* dctx, void* dst, size_t dstCapacity,
                                    const void* src, size_t srcSize);

// One step of exactly dctx->expected bytes (else error 72); the bytes
// written (0 for header steps).
size_t LEGACY_escapeDecompressContinue(LEGACY_EscapeDCtx* dctx, void* dst, size_t dstCapacity,
                                       const void* src, size_t srcSize);
