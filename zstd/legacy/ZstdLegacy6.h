#pragma once

// Decoder of the older frame format 6 (magic 0xFD2FB526): frame parameters,
// the frame size scan, one-shot decoding with an optional dictionary, and a
// step-wise decoder that takes its input in exact pieces (the buffered
// stream decoder of ZstdLegacy6Buffered.h runs on it). There is no encoder.
//
// Beyond the format's own checks, every frame is bounded as the current
// format bounds its frames, identically one-shot and step by step: a block
// decodes to at most min(window, 128 KiB) bytes and carries at most that many
// (raw and compressed alike); offsets stay within the window, or reach into
// the dictionary only while the frame's output is not longer than the
// window; empty raw blocks are skipped, empty compressed blocks are corrupt.
//
// Results follow zstd.h: a size or an error value. Ownership: a context
// belongs to its creator and is released with ZSTD_legacy6_freeDCtx; a
// dictionary passed to a begin call must outlive the frames decoded with it.
// Thread: a context is used by one thread at a time.

#include <stddef.h>
#include <stdint.h>

inline constexpr uint32_t ZSTD_LEGACY6_MAGIC = 0xFD2FB526;
inline constexpr uint32_t ZSTD_LEGACY6_DICT_MAGIC = 0xEC30A436;
inline constexpr size_t ZSTD_LEGACY6_FRAME_HEADER_MAX = 13;

struct ZSTD_legacy6_frameParams {
  uint64_t frameContentSize;  // 0 when the header has no size field
  uint32_t windowLog;         // 12..27
};

typedef struct ZSTD_legacy6_DCtx_s ZSTD_legacy6_DCtx;

// 0 when the whole header was read; the bytes needed (5, or the header size)
// when srcSize is smaller; error 10 (magic) or 14 (reserved bit).
size_t ZSTD_legacy6_getFrameParams(ZSTD_legacy6_frameParams* params, const void* src,
                                   size_t srcSize);

// The first frame's length up to the end of its end block, and a bound of
// its content (each block's real size; 128 KiB per compressed block). On
// failure *compressedSize is the error and *decompressedBound 2^64 - 2.
void ZSTD_legacy6_findFrameSizeInfo(const void* src, size_t srcSize, size_t* compressedSize,
                                    unsigned long long* decompressedBound);

ZSTD_legacy6_DCtx* ZSTD_legacy6_createDCtx(void);
size_t ZSTD_legacy6_freeDCtx(ZSTD_legacy6_DCtx* dctx);
size_t ZSTD_legacy6_sizeofDCtx(void);

// Begin (with the dictionary when it loads), then one frame of src into dst.
size_t ZSTD_legacy6_decompress_usingDict(ZSTD_legacy6_DCtx* dctx, void* dst, size_t dstCapacity,
                                         const void* src, size_t srcSize, const void* dict,
                                         size_t dictSize);
// Begin without dictionary, then one frame.
size_t ZSTD_legacy6_decompressDCtx(ZSTD_legacy6_DCtx* dctx, void* dst, size_t dstCapacity,
                                   const void* src, size_t srcSize);
// The same with a temporary context; error 64 when it cannot be made.
size_t ZSTD_legacy6_decompress(void* dst, size_t dstCapacity, const void* src, size_t srcSize);
// One frame with the context as it stands.
size_t ZSTD_legacy6_decompressFrame(ZSTD_legacy6_DCtx* dctx, void* dst, size_t dstCapacity,
                                    const void* src, size_t srcSize);
// Copies a prepared context (one that loaded a dictionary), then one frame.
size_t ZSTD_legacy6_decompress_usingPreparedDCtx(ZSTD_legacy6_DCtx* dctx,
                                                 const ZSTD_legacy6_DCtx* preparedDCtx, void* dst,
                                                 size_t dstCapacity, const void* src,
                                                 size_t srcSize);
// Every field but the literal and header buffers.
void ZSTD_legacy6_copyDCtx(ZSTD_legacy6_DCtx* dst, const ZSTD_legacy6_DCtx* src);

// Begin: no history, no tables to repeat, the header step next.
size_t ZSTD_legacy6_decompressBegin(ZSTD_legacy6_DCtx* dctx);
// Begin, then the dictionary: 0, or error 30 (a structured dictionary whose
// tables do not read, or fewer than 4 bytes) with nothing installed.
size_t ZSTD_legacy6_decompressBegin_usingDict(ZSTD_legacy6_DCtx* dctx, const void* dict,
                                              size_t dictSize);
// Makes the output so far the previous segment when dst does not continue it.
void ZSTD_legacy6_checkContinuity(ZSTD_legacy6_DCtx* dctx, const void* dst);

// Step-wise decoding: each call passes exactly nextSrcSizeToDecompress bytes
// (else error 72) and returns the bytes written (0 for header steps). 0 from
// nextSrcSizeToDecompress means the frame is complete.
size_t ZSTD_legacy6_nextSrcSizeToDecompress(const ZSTD_legacy6_DCtx* dctx);
size_t ZSTD_legacy6_decompressContinue(ZSTD_legacy6_DCtx* dctx, void* dst, size_t dstCapacity,
                                       const void* src, size_t srcSize);
// One compressed block payload, for callers that frame blocks themselves.
size_t ZSTD_legacy6_decompressBlock(ZSTD_legacy6_DCtx* dctx, void* dst, size_t dstCapacity,
                                    const void* src, size_t srcSize);

unsigned ZSTD_legacy6_isError(size_t result);
const char* ZSTD_legacy6_getErrorName(size_t result);
