#pragma once

// Buffered stream decoder of the older frame format 4: input and output in
// pieces of any size. Each call takes what it can from the input, writes
// what it can into the output, reports both amounts and returns a hint of the
// input to offer next (0 once the frame is complete and all of its output
// delivered). A dictionary is content only; it is placed in front of the
// frame's output, which one-shot decoding of this format cannot do.
//
// Buffers are sized from the frame header (window W = 2^windowLog, block
// size min(W, 128 KiB): an input buffer of one block and an output buffer of
// W + one block + 16 bytes, so that the whole window stays behind the block
// being written), replaced only when too small, kept from frame to frame. A
// frame whose window exceeds the record's window limit (2^27 unless set
// lower) is refused with error 16 before anything is allocated.
//
// Ownership: the record owns its step-wise context and buffers; a dictionary
// must outlive the frame. Thread: one thread at a time.

#include <stddef.h>
#include <stdint.h>

typedef struct ZSTD_legacy4_BufferedDCtx_s ZSTD_legacy4_BufferedDCtx;

// A record from the process heap, or null.
ZSTD_legacy4_BufferedDCtx* ZSTD_legacy4_createBufferedDCtx(void);
size_t ZSTD_legacy4_freeBufferedDCtx(ZSTD_legacy4_BufferedDCtx* ctx);

// Starts a frame without dictionary: 0.
size_t ZSTD_legacy4_initBufferedDCtx(ZSTD_legacy4_BufferedDCtx* ctx);
// After init: dictSize bytes at dict (used in place, to outlive the frame)
// become history in front of the frame's output; 0.
size_t ZSTD_legacy4_setBufferedDictionary(ZSTD_legacy4_BufferedDCtx* ctx, const void* dict,
                                          size_t dictSize);

// Largest window a frame may ask for (kept across frames).
void ZSTD_legacy4_setBufferedWindowLimit(ZSTD_legacy4_BufferedDCtx* ctx, uint64_t windowLimit);

// On entry *dstCapacity and *srcSize are the sizes of the ranges; on return
// (unless an error is returned) the bytes written and consumed. Returns the
// hint or an error (62 when no frame was started).
size_t ZSTD_legacy4_decompressBuffered(ZSTD_legacy4_BufferedDCtx* ctx, void* dst,
                                       size_t* dstCapacity, const void* src, size_t* srcSize);

size_t ZSTD_legacy4_recommendedDInSize(void);   // a largest block and its header: 131075
size_t ZSTD_legacy4_recommendedDOutSize(void);  // a largest block: 131072
