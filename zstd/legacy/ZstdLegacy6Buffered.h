#pragma once

// Buffered stream decoder of the older frame format 6: input and output in
// pieces of any size. Each call takes what it can from the input, writes
// what it can into the output, reports both amounts and returns a hint of the
// input to offer next (0 once the frame is complete and all of its output
// delivered).
//
// Buffers are sized from the frame header (window W = 2^windowLog, block
// size min(W, 128 KiB): an input buffer of one block and an output buffer of
// W + one block + 16 bytes), replaced only when too small, kept from frame
// to frame. A frame whose window exceeds the record's window limit (2^27
// unless set lower) is refused with error 16 before anything is allocated.
//
// Ownership: the record owns its step-wise context and buffers; a dictionary
// given to init must outlive the frame. Thread: one thread at a time.

#include <stddef.h>
#include <stdint.h>

typedef struct ZSTD_legacy6_BufferedDCtx_s ZSTD_legacy6_BufferedDCtx;

// A record from the process heap, or null.
ZSTD_legacy6_BufferedDCtx* ZSTD_legacy6_createBufferedDCtx(void);
size_t ZSTD_legacy6_freeBufferedDCtx(ZSTD_legacy6_BufferedDCtx* ctx);

// Starts a frame, with a dictionary (null or size 0: none): 0 or error 30.
size_t ZSTD_legacy6_initBufferedDCtx(ZSTD_legacy6_BufferedDCtx* ctx, const void* dict,
                                     size_t dictSize);
size_t ZSTD_legacy6_initBufferedDCtxNoDict(ZSTD_legacy6_BufferedDCtx* ctx);

// Largest window a frame may ask for (kept across frames).
void ZSTD_legacy6_setBufferedWindowLimit(ZSTD_legacy6_BufferedDCtx* ctx, uint64_t windowLimit);

// On entry *dstCapacity and *srcSize are the sizes of the ranges; on return
// (unless an error is returned) the bytes written and consumed. Returns the
// hint or an error (62 when no frame was started).
size_t ZSTD_legacy6_decompressBuffered(ZSTD_legacy6_BufferedDCtx* ctx, void* dst,
                                       size_t* dstCapacity, const void* src, size_t* srcSize);

size_t ZSTD_legacy6_recommendedDInSize(void);   // a largest block and its header: 131075
size_t ZSTD_legacy6_recommendedDOutSize(void);  // a largest block: 131072

unsigned ZSTD_legacy6_bufferedIsError(size_t result);
const char* ZSTD_legacy6_bufferedGetErrorName(size_t result);
