#pragma once

// Buffered stream decoder of the older frame format 5: input and output in
// pieces of any size. Each call takes what it can from the input, writes
// what it can into the output, reports both amounts and returns a hint of the
// input to offer next (0 once the frame is complete and all of its output
// delivered). Dictionaries are those of one-shot decoding (ZstdLegacy5.h).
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

typedef struct ZSTD_legacy5_BufferedDCtx_s ZSTD_legacy5_BufferedDCtx;

// A record from the process heap, or null.
ZSTD_legacy5_BufferedDCtx* ZSTD_legacy5_createBufferedDCtx(void);
size_t ZSTD_legacy5_freeBufferedDCtx(ZSTD_legacy5_BufferedDCtx* ctx);

// Starts a frame, with a dictionary (null or size 0: none): 0, or error 30
// (the dictionary did not load; the frame then starts without it).
size_t ZSTD_legacy5_initBufferedDCtx(ZSTD_legacy5_BufferedDCtx* ctx, const void* dict,
                                     size_t dictSize);
size_t ZSTD_legacy5_initBufferedDCtxNoDict(ZSTD_legacy5_BufferedDCtx* ctx);

// Largest window a frame may ask for (kept across frames).
void ZSTD_legacy5_setBufferedWindowLimit(ZSTD_legacy5_BufferedDCtx* ctx, uint64_t windowLimit);

// On entry *dstCapacity and *srcSize are the sizes of the ranges; on return
// (unless an error is returned) the bytes written and consumed. Returns the
// hint or an error (62 when no frame was started).
size_t ZSTD_legacy5_decompressBuffered(ZSTD_legacy5_BufferedDCtx* ctx, void* dst,
                                       size_t* dstCapacity, const void* src, size_t* srcSize);

size_t ZSTD_legacy5_recommendedDInSize(void);   // a largest block and its header: 131075
size_t ZSTD_legacy5_recommendedDOutSize(void);  // a largest block: 131072
