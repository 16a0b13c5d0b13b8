#pragma once

// The literals section of a compressed block: the literal bytes a match
// finder left in the sequence store, written raw, as one repeated byte, or
// Huffman-coded in one or four streams with a new table or with the table
// of the previous block.
//
// Results follow the library convention (zstd.h): the section's size, or an
// error value. Every write stays inside [dst, dst + dstCapacity).
//
// Thread: no state beyond the caller's entropy tables; one thread per call.

#include <stddef.h>

#include "zstd/compress/EntropyTables.h"
#include "zstd/zstd.h"

// Literal bytes a raw or run-length section can state (a 20-bit size).
inline constexpr size_t ZSTD_LITERALS_SIZE_MAX = (size_t{1} << 20) - 1;

// Raw section: header, then the bytes. Error 70 when they do not fit, 72
// above ZSTD_LITERALS_SIZE_MAX.
size_t ZSTD_writeRawLiterals(void* dst, size_t dstCapacity, const void* src, size_t srcSize);

// Run-length section: header, then src[0], which fills all srcSize bytes
// (srcSize at least 1). Error 70 when it does not fit, 72 above
// ZSTD_LITERALS_SIZE_MAX.
size_t ZSTD_writeRleLiterals(void* dst, size_t dstCapacity, const void* src, size_t srcSize);

// True when the literals of a block are stored raw without trying Huffman
// coding: mode ZSTD_lcm_uncompressed always, ZSTD_lcm_huffman never,
// automatic for the accelerated fast levels (fast strategy with a nonzero
// targetLength).
bool ZSTD_literalsCompressionDisabled(ZSTD_literalCompressionMode_e mode, ZSTD_strategy strategy,
                                      unsigned targetLength);

// Writes the literals section of src (at most 128 KiB, the store's literal
// buffer). prevHuf is the previous block's Huffman state and only read;
// nextHuf receives the state the next block inherits: prevHuf's when the
// section is raw or run-length, else the table used, in repeat mode check
// when it is new. workspace: HUF_WORKSPACE_SIZE bytes, 4-byte aligned.
// Huffman coding that fails or does not save enough falls back to raw, so
// the only error is 70 (dst too small for the header and one byte, or for a
// raw copy). bmi2 is passed to the coder and selects nothing.
size_t ZSTD_encodeLiterals(const ZSTD_hufEntropy* prevHuf, ZSTD_hufEntropy* nextHuf,
                           ZSTD_strategy strategy, int literalsDisabled, void* dst,
                           size_t dstCapacity, const void* src, size_t srcSize, void* workspace,
                           size_t wkspSize, int bmi2);
