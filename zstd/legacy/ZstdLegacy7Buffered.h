#pragma once

// Buffered stream decoder of the older frame format 7: input and output in
// pieces of any size. Each call takes what it can from the input, writes
// what it can into the output, reports both amounts and returns a hint of the
// input to offer next (0 once the frame is complete and all of its output
// delivered).
//
// Buffers are sized from the frame header (window W = the frame's window
// raised to at least 1 KiB, block size min(W, 128 KiB): an input buffer of
// one block and an output buffer of W + 512 KiB + 16 bytes, room for the
// largest run-length block), replaced only when too small, kept from frame
// to frame. A frame whose window exceeds the record's window limit (2^27
// unless set lower) is refused with error 16 before anything is allocated.
//
// Ownership: the record owns its step-wise context and buffers, all made and
// released through its allocator record; a dictionary given to init must
// outlive the frame. Thread: one thread at a time.

#include <stddef.h>
#include <stdint.h>

#include "zstd/zstd.h"

typedef struct ZSTD_legacy7_BufferedDCtx_s ZSTD_legacy7_BufferedDCtx;

ZSTD_legacy7_BufferedDCtx* ZSTD_legacy7_createBufferedDCtx(void);
// Null for a record that sets only one function, or when allocation fails.
ZSTD_legacy7_BufferedDCtx* ZSTD_legacy7_createBufferedDCtx_advanced(ZSTD_customMem customMem);
size_t ZSTD_legacy7_freeBufferedDCtx(ZSTD_legacy7_BufferedDCtx* ctx);

// Starts a frame, with a dictionary (null or size 0: none): 0 or error 30.
size_t ZSTD_legacy7_initBufferedDCtx(ZSTD_legacy7_BufferedDCtx* ctx, const void* dict,
                                     size_t dictSize);
size_t ZSTD_legacy7_initBufferedDCtxNoDict(ZSTD_legacy7_BufferedDCtx* ctx);

// Largest window a frame may ask for (kept across frames).
void ZSTD_legacy7_setBufferedWindowLimit(ZSTD_legacy7_BufferedDCtx* ctx, uint64_t windowLimit);

// On entry *dstCapacity and *srcSize are the sizes of the ranges; on return
// (unless an error is returned) the bytes written and consumed. Returns the
// hint or an error (62 when no frame was started).
size_t ZSTD_legacy7_decompressBuffered(ZSTD_legacy7_BufferedDCtx* ctx, void* dst,
                                       size_t* dstCapacity, const void* src, size_t* srcSize);

size_t ZSTD_legacy7_recommendedDInSize(void);   // 131075
size_t ZSTD_legacy7_recommendedDOutSize(void);  // 131072

unsigned ZSTD_legacy7_bufferedIsError(size_t result);
const char* ZSTD_legacy7_bufferedGetErrorName(size_t result);
