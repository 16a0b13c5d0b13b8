#pragma once

// Decoder of the older frame format 4 (magic 0xFD2FB524): the frame size
// scan, one-shot decoding, and a step-wise decoder that takes its input in
// exact pieces (the buffered stream decoder of ZstdLegacy4Buffered.h runs on
// it). The format has no content size, no checksum and no dictionary format;
// one-shot decoding takes no dictionary. There is no encoder.
//
// Frames are bounded as LegacyEscapeFrame.h describes: blocks within
// min(window, 128 KiB), offsets within the window.
//
// Results follow zstd.h: a size or an error value. Ownership: a context
// belongs to its creator and is released with ZSTD_legacy4_freeDCtx.
// Thread: a context is used by one thread at a time.

#include <stddef.h>
#include <stdint.h>

struct ZSTD_legacy4_frameParams {
  uint64_t frameContentSize;  // always 0: the header has no size
  uint32_t windowLog;         // 11..26
};

typedef struct ZSTD_legacy4_DCtx_s ZSTD_legacy4_DCtx;

// 0 when the 5-byte header was read; 5 when srcSize is smaller; error 10
// (magic) or 14 (reserved bits of the window descriptor).
size_t ZSTD_legacy4_getFrameParams(ZSTD_legacy4_frameParams* params, const void* src,
                                   size_t srcSize);

// The first frame's length up to the header of the block that ends it, and
// a bound of its content. On failure *compressedSize is the error and
// *decompressedBound 2^64 - 2.
void ZSTD_legacy4_findFrameSizeInfo(const void* src, size_t srcSize, size_t* compressedSize,
                                    unsigned long long* decompressedBound);

ZSTD_legacy4_DCtx* ZSTD_legacy4_createDCtx(void);
size_t ZSTD_legacy4_freeDCtx(ZSTD_legacy4_DCtx* dctx);

// One frame into dst, with a temporary context; error 64 when it cannot be
// made.
size_t ZSTD_legacy4_decompress(void* dst, size_t dstCapacity, const void* src, size_t srcSize);
// Begin, then one frame into dst; nothing before dst can be referred to.
size_t ZSTD_legacy4_decompressFrame(ZSTD_legacy4_DCtx* dctx, void* dst, size_t dstCapacity,
                                    const void* src, size_t srcSize);

// Begin, the dictionary's bytes (none for null or 0; used in place) as
// history, then one frame into dst: a frame decodes as it does streamed with
// the same dictionary.
size_t ZSTD_legacy4_decompress_usingDict(ZSTD_legacy4_DCtx* dctx, void* dst, size_t dstCapacity,
                                         const void* src, size_t srcSize, const void* dict,
                                         size_t dictSize);

// Begin: no history, the header step next.
size_t ZSTD_legacy4_decompressBegin(ZSTD_legacy4_DCtx* dctx);
// Places dict (used in place, to outlive the frame) as history in front of
// the next output; for stream decoding with a dictionary.
void ZSTD_legacy4_insertDictionary(ZSTD_legacy4_DCtx* dctx, const void* dict, size_t dictSize);
// Makes the output so far the previous segment when dst does not continue it.
void ZSTD_legacy4_checkContinuity(ZSTD_legacy4_DCtx* dctx, const void* dst);

// Step-wise decoding: each call passes exactly nextSrcSizeToDecompress bytes
// (else error 72) and returns the bytes written (0 for header steps). 0 from
// nextSrcSizeToDecompress means the frame is complete.
size_t ZSTD_legacy4_nextSrcSizeToDecompress(const ZSTD_legacy4_DCtx* dctx);
size_t ZSTD_legacy4_decompressContinue(ZSTD_legacy4_DCtx* dctx, void* dst, size_t dstCapacity,
                                       const void* src, size_t srcSize);
// One compressed block payload, for callers that frame blocks themselves.
size_t ZSTD_legacy4_decompressBlock(ZSTD_legacy4_DCtx* dctx, void* dst, size_t dstCapacity,
                                    const void* src, size_t srcSize);

unsigned ZSTD_legacy4_isError(size_t result);
const char* ZSTD_legacy4_getErrorName(size_t result);
