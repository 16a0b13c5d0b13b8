#pragma once

// Decoding of one block: the block header, the literals section and a
// compressed block's content (literals, then sequences run by one of the two
// sequence decoders).
//
// State: everything lives in the decompression context. The literals of the
// current block are [litPtr, litPtr + litSize), always followed by 32
// readable bytes (zeros or the run byte, or more block input). The Huffman
// table in force (HUFptr) and litEntropy carry over from block to block so
// that treeless literals reuse the last table; a frame or dictionary start
// sets them.
//
// Untrusted input: sizes are checked against the input before any byte is
// read; nothing is written outside [dst, dst + dstCapacity) or the literals
// buffer. Thread: one thread per context.

#include <stddef.h>
#include <stdint.h>

#include "zstd/zstd.h"

// Block types of the block header.
typedef enum { bt_raw = 0, bt_rle = 1, bt_compressed = 2, bt_reserved = 3 } blockType_e;

inline constexpr size_t ZSTD_blockHeaderSize = 3;

// A parsed block header.
typedef struct {
  uint32_t blockType;  // a blockType_e
  uint32_t lastBlock;  // 1 on the frame's last block
  uint32_t origSize;   // the 21-bit size field
} blockProperties_t;

// Reads the 3-byte block header into *bpPtr. Result: the bytes of block
// content that follow (1 for a run-length block, the size field otherwise),
// error 72 below 3 bytes, error 20 for the reserved type.
size_t ZSTD_getcBlockSize(const void* src, size_t srcSize, blockProperties_t* bpPtr);

// Decodes the literals section at src into the context (litPtr, litSize);
// result: the section's size, or an error (20 for a section that does not fit
// the input or a Huffman stream that fails, 30 for treeless literals without
// a table in force).
size_t ZSTD_decodeLiteralsBlock(ZSTD_DCtx* dctx, const void* src, size_t srcSize);

// Decodes a compressed block's content (after its header) into dst. `frame`
// is 1 inside a frame whose header the context holds: the output is then
// bounded by the frame's block maximum (more is error 20) and offsets by the
// frame's window; 0 for a block on its own. The caller has applied
// ZSTD_checkContinuity to dst. Result: bytes written or an error (72 for
// content of more than 128 KiB; 70 when dst is too small).
size_t ZSTD_decompressBlock_internal(ZSTD_DCtx* dctx, void* dst, size_t dstCapacity,
                                     const void* src, size_t srcSize, int frame);

// True when the prefetching sequence decoder should run for a block of nbSeq
// sequences with the offset table now in force: a cold dictionary, or a far
// window (above 16 MiB, or no frame) with enough long offsets.
bool ZSTD_preferLongSequenceDecoder(const ZSTD_DCtx* dctx, int nbSeq, int frame, int ddictIsCold);
