#pragma once

// Decoder of the older frame format 7 (magic 0xFD2FB527), the last format
// before the current one: frame parameters (skippable frames included), the
// frame size scan, one-shot decoding with a raw or prepared dictionary, and
// a step-wise decoder that takes its input in exact pieces (the buffered
// stream decoder of ZstdLegacy7Buffered.h runs on it). There is no encoder.
//
// One-shot and step-wise decoding give the same answer for every frame:
// both write run-length blocks and compare the end block's 22-bit checksum
// (error 22), both skip empty raw blocks and refuse empty compressed ones.
// Every frame is bounded as the current format bounds its frames: a raw or
// compressed block carries and decodes to at most min(window, 128 KiB)
// bytes (the window raised to at least 1 KiB); offsets stay within the
// window, or reach into the dictionary only while the frame's output is not
// longer than the window.
//
// Results follow zstd.h. Ownership: a context is released with
// ZSTD_legacy7_freeDCtx through the allocator record it was made with; a raw
// dictionary passed to a begin call must outlive the frames decoded with it;
// a prepared dictionary owns a copy of its bytes and must outlive the
// contexts decoding with it. Thread: a context serves one thread at a time;
// a prepared dictionary is only read and may serve several at once.

#include <stddef.h>
#include <stdint.h>

#include "zstd/zstd.h"

inline constexpr uint32_t ZSTD_LEGACY7_MAGIC = 0xFD2FB527;
inline constexpr uint32_t ZSTD_LEGACY7_DICT_MAGIC = 0xEC30A437;
inline constexpr size_t ZSTD_LEGACY7_FRAME_HEADER_MAX = 18;
inline constexpr uint32_t ZSTD_LEGACY7_WINDOW_MAX = uint32_t{1} << 27;

struct ZSTD_legacy7_frameParams {
  uint64_t frameContentSize;  // 0 when absent; a skippable frame's content size
  uint32_t windowSize;        // 0 for a skippable frame
  uint32_t dictID;            // 0 when absent
  uint32_t checksumFlag;      // 1 when the end block carries a checksum
};

typedef struct ZSTD_legacy7_DCtx_s ZSTD_legacy7_DCtx;
typedef struct ZSTD_legacy7_DDict_s ZSTD_legacy7_DDict;

// 0 when the header was read (params cleared first); the bytes needed (5, 8
// for a skippable frame, else the header size); error 10 (magic), 14
// (reserved bit, window descriptor above 0x8F, window above 2^27).
size_t ZSTD_legacy7_getFrameParams(ZSTD_legacy7_frameParams* params, const void* src,
                                   size_t srcSize);
// The content size when the header reads, else 0.
unsigned long long ZSTD_legacy7_getDecompressedSize(const void* src, size_t srcSize);

// The first frame's length up to the end of its end block, and a bound of
// its content (each raw and run-length block's real size; 128 KiB per
// compressed block). On failure *compressedSize is the error and
// *decompressedBound 2^64 - 2.
void ZSTD_legacy7_findFrameSizeInfo(const void* src, size_t srcSize, size_t* compressedSize,
                                    unsigned long long* decompressedBound);

ZSTD_legacy7_DCtx* ZSTD_legacy7_createDCtx(void);
// Null for a record that sets only one function, or when allocation fails.
ZSTD_legacy7_DCtx* ZSTD_legacy7_createDCtx_advanced(ZSTD_customMem customMem);
size_t ZSTD_legacy7_freeDCtx(ZSTD_legacy7_DCtx* dctx);
size_t ZSTD_legacy7_sizeofDCtx(void);
size_t ZSTD_legacy7_estimateDCtxSize(void);
void ZSTD_legacy7_copyDCtx(ZSTD_legacy7_DCtx* dst, const ZSTD_legacy7_DCtx* src);

size_t ZSTD_legacy7_decompress_usingDict(ZSTD_legacy7_DCtx* dctx, void* dst, size_t dstCapacity,
                                         const void* src, size_t srcSize, const void* dict,
                                         size_t dictSize);
size_t ZSTD_legacy7_decompressDCtx(ZSTD_legacy7_DCtx* dctx, void* dst, size_t dstCapacity,
                                   const void* src, size_t srcSize);
size_t ZSTD_legacy7_decompress(void* dst, size_t dstCapacity, const void* src, size_t srcSize);
size_t ZSTD_legacy7_decompressFrame(ZSTD_legacy7_DCtx* dctx, void* dst, size_t dstCapacity,
                                    const void* src, size_t srcSize);

// A heap copy of the dictionary and a context that loaded it; null when an
// allocation fails or the dictionary does not load.
ZSTD_legacy7_DDict* ZSTD_legacy7_createDDict(const void* dict, size_t dictSize);
size_t ZSTD_legacy7_freeDDict(ZSTD_legacy7_DDict* ddict);
size_t ZSTD_legacy7_decompress_usingDDict(ZSTD_legacy7_DCtx* dctx, void* dst, size_t dstCapacity,
                                          const void* src, size_t srcSize,
                                          const ZSTD_legacy7_DDict* ddict);

// Begin: no history, no tables to repeat, repeat offsets 1, 4, 8, dictionary
// id 0, the header step next.
size_t ZSTD_legacy7_decompressBegin(ZSTD_legacy7_DCtx* dctx);
// Begin, then the dictionary: 0, or error 30 (fewer than 4 bytes, tables
// that do not read, bad repeat offsets) with nothing installed.
size_t ZSTD_legacy7_decompressBegin_usingDict(ZSTD_legacy7_DCtx* dctx, const void* dict,
                                              size_t dictSize);
void ZSTD_legacy7_checkContinuity(ZSTD_legacy7_DCtx* dctx, const void* dst);

// Step-wise decoding: each call passes exactly nextSrcSizeToDecompress bytes
// (else error 72) and returns the bytes written. 0 from
// nextSrcSizeToDecompress means the frame is complete.
size_t ZSTD_legacy7_nextSrcSizeToDecompress(const ZSTD_legacy7_DCtx* dctx);
// 1 while the next step is a skippable frame's content.
int ZSTD_legacy7_isSkipFrame(const ZSTD_legacy7_DCtx* dctx);
size_t ZSTD_legacy7_decompressContinue(ZSTD_legacy7_DCtx* dctx, void* dst, size_t dstCapacity,
                                       const void* src, size_t srcSize);
// One compressed block payload, for callers that frame blocks themselves.
size_t ZSTD_legacy7_decompressBlock(ZSTD_legacy7_DCtx* dctx, void* dst, size_t dstCapacity,
                                    const void* src, size_t srcSize);
// Caller-placed bytes become history; returns size.
size_t ZSTD_legacy7_insertBlock(ZSTD_legacy7_DCtx* dctx, const void* start, size_t size);

unsigned ZSTD_legacy7_isError(size_t result);
const char* ZSTD_legacy7_getErrorName(size_t result);
