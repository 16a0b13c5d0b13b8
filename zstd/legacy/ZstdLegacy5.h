#pragma once

// Decoder of the older frame format 5 (magic 0xFD2FB525): frame parameters,
// the frame size scan, one-shot decoding with an optional dictionary, and a
// step-wise decoder that takes its input in exact pieces (the buffered
// stream decoder of ZstdLegacy5Buffered.h runs on it). The header has no
// content size. There is no encoder.
//
// A dictionary starting with 0xEC30A435 holds entropy tables (a Huffman
// table and three sequence tables that every block of the frame may reuse)
// and then content; any other dictionary is content only; one shorter than
// 4 bytes is refused. Frames are bounded as LegacyEscapeFrame.h describes.
//
// Results follow zstd.h: a size or an error value. Ownership: a context
// belongs to its creator and is released with ZSTD_legacy5_freeDCtx; a
// dictionary passed to a begin call must outlive the frames decoded with it.
// Thread: a context is used by one thread at a time.

#include <stddef.h>
#include <stdint.h>

struct ZSTD_legacy5_frameParams {
  uint64_t frameContentSize;  // always 0: the header has no size
  uint32_t windowLog;         // 11..26
};

typedef struct ZSTD_legacy5_DCtx_s ZSTD_legacy5_DCtx;

// 0 when the 5-byte header was read; 5 when srcSize is smaller; error 10
// (magic) or 14 (reserved bits).
size_t ZSTD_legacy5_getFrameParams(ZSTD_legacy5_frameParams* params, const void* src,
                                   size_t srcSize);

// As ZSTD_legacy4_findFrameSizeInfo.
void ZSTD_legacy5_findFrameSizeInfo(const void* src, size_t srcSize, size_t* compressedSize,
                                    unsigned long long* decompressedBound);

ZSTD_legacy5_DCtx* ZSTD_legacy5_createDCtx(void);
size_t ZSTD_legacy5_freeDCtx(ZSTD_legacy5_DCtx* dctx);
size_t ZSTD_legacy5_sizeofDCtx(void);

// Begin (with the dictionary when it loads), then one frame of src into dst.
size_t ZSTD_legacy5_decompress_usingDict(ZSTD_legacy5_DCtx* dctx, void* dst, size_t dstCapacity,
                                         const void* src, size_t srcSize, const void* dict,
                                         size_t dictSize);
// Begin without dictionary, then one frame.
size_t ZSTD_legacy5_decompressDCtx(ZSTD_legacy5_DCtx* dctx, void* dst, size_t dstCapacity,
                                   const void* src, size_t srcSize);
// The same with a temporary context; error 64 when it cannot be made.
size_t ZSTD_legacy5_decompress(void* dst, size_t dstCapacity, const void* src, size_t srcSize);
// One frame with the context as it stands.
size_t ZSTD_legacy5_decompressFrame(ZSTD_legacy5_DCtx* dctx, void* dst, size_t dstCapacity,
                                    const void* src, size_t srcSize);
// Copies a prepared context (one that loaded a dictionary), then one frame.
size_t ZSTD_legacy5_decompress_usingPreparedDCtx(ZSTD_legacy5_DCtx* dctx,
                                                 const ZSTD_legacy5_DCtx* preparedDCtx, void* dst,
                                                 size_t dstCapacity, const void* src,
                                                 size_t srcSize);
// Every field but the literal buffer.
void ZSTD_legacy5_copyDCtx(ZSTD_legacy5_DCtx* dst, const ZSTD_legacy5_DCtx* src);

// Begin: no history, no tables to repeat, the header step next.
size_t ZSTD_legacy5_decompressBegin(ZSTD_legacy5_DCtx* dctx);
// Begin, then the dictionary: 0, or error 30 (a structured dictionary whose
// tables do not read, or fewer than 4 bytes) with nothing installed.
size_t ZSTD_legacy5_decompressBegin_usingDict(ZSTD_legacy5_DCtx* dctx, const void* dict,
                                              size_t dictSize);
// Makes the output so far the previous segment when dst does not continue it.
void ZSTD_legacy5_checkContinuity(ZSTD_legacy5_DCtx* dctx, const void* dst);

// Step-wise decoding, as ZSTD_legacy4_decompressContinue.
size_t ZSTD_legacy5_nextSrcSizeToDecompress(const ZSTD_legacy5_DCtx* dctx);
size_t ZSTD_legacy5_decompressContinue(ZSTD_legacy5_DCtx* dctx, void* dst, size_t dstCapacity,
                                       const void* src, size_t srcSize);
// One compressed block payload, for callers that frame blocks themselves.
size_t ZSTD_legacy5_decompressBlock(ZSTD_legacy5_DCtx* dctx, void* dst, size_t dstCapacity,
                                    const void* src, size_t srcSize);

unsigned ZSTD_legacy5_isError(size_t result);
const char* ZSTD_legacy5_getErrorName(size_t result);
