#pragma once

// Frames and blocks on the compression side: the frame header, the block
// step (match finder, entropy stage, raw and run-length fallbacks), the
// frame-chunk loop and the epilogue. The public entry points (ZSTD_compress,
// ZSTD_compressBegin/Continue/End, ZSTD_compressBlock, ...) are declared in
// zstd.h; this header adds the internal steps.
//
// Results follow the library convention (zstd.h). No write leaves
// [dst, dst + dstCapacity).
//
// Thread: every function works on one context, owned by the calling thread.

#include <stddef.h>

#include "zstd/compress/CompressionContext.h"
#include "zstd/compress/CompressionDictionary.h"

// Largest frame header: magic, descriptor, window, 4-byte dictionary id,
// 8-byte content size.
inline constexpr size_t ZSTD_WRITTEN_FRAMEHEADER_MAX = 18;

// Writes the frame header for params, a pledged size (ZSTD_SIZE_UNKNOWN or
// ignored without contentSizeFlag) and a dictionary id (0: none). Its
// length, or error 70 when dstCapacity is below ZSTD_WRITTEN_FRAMEHEADER_MAX.
size_t ZSTD_writeFrameHeader(void* dst, size_t dstCapacity, const ZSTD_CCtx_params* params,
                             unsigned long long pledgedSrcSize, uint32_t dictID);

// The parameters of the _advanced forms: the context's requested ones with
// the given compression parameters and frame flags, at level 3.
ZSTD_CCtx_params ZSTD_explicitParams(const ZSTD_CCtx* cctx, const ZSTD_parameters& given);

// Starts a frame without stream buffers: ZSTD_compressBegin_internal with
// ZSTDb_not_buffered (error 42 for invalid compression parameters).
inline size_t ZSTD_compressBegin_advanced_internal(
    ZSTD_CCtx* cctx, const void* dict, size_t dictSize, ZSTD_dictContentType_e dictContentType,
    ZSTD_tableFillMode_e dtlm, const ZSTD_CDict* cdict, const ZSTD_CCtx_params* params,
    unsigned long long pledgedSrcSize) {
  return ZSTD_compressBegin_internal(cctx, dict, dictSize, dictContentType, dtlm, cdict, params,
                                     pledgedSrcSize, ZSTDb_not_buffered);
}

// A whole frame of src with params and the dictionary bytes (none when
// null) read in automatic mode; pledged size srcSize. The frame's size or an
// error.
size_t ZSTD_compress_advanced_internal(ZSTD_CCtx* cctx, void* dst, size_t dstCapacity,
                                       const void* src, size_t srcSize, const void* dict,
                                       size_t dictSize, const ZSTD_CCtx_params* params);

// The 3-byte header of an empty raw last block; error 70 below 3 bytes.
size_t ZSTD_writeLastEmptyBlock(void* dst, size_t dstCapacity);

// One block's content into dst: 0 when it must be stored raw, 1 when it is a
// run of dst[0] (frame mode only, never the frame's first block), else the
// compressed content's size; or an error.
size_t ZSTD_compressBlock_internal(ZSTD_CCtx* zc, void* dst, size_t dstCapacity, const void* src,
                                   size_t srcSize, int frame);

// A chunk of the frame begun on cctx (frame = 1) or one header-less block
// (frame = 0). lastFrameChunk marks the last block of the frame.
size_t ZSTD_compressContinue_internal(ZSTD_CCtx* cctx, void* dst, size_t dstCapacity,
                                      const void* src, size_t srcSize, int frame,
                                      int lastFrameChunk);
