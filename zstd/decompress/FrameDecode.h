#pragma once

// Internal side of frame decoding (public operations in zstd.h): the stages
// of the buffer-less decoder and the pieces that the streaming decoder shares
// with it.
//
// Thread: one thread per context; the queries keep no state.

#include <stddef.h>
#include <stdint.h>

#include "zstd/zstd.h"

// Stage of the buffer-less decoder (ZSTD_DCtx::stage) and the input it takes.
typedef enum {
  ZSTDds_getFrameHeaderSize = 0,     // the starting input (5 bytes, 1 without magic)
  ZSTDds_decodeFrameHeader = 1,      // the rest of the frame header
  ZSTDds_decodeBlockHeader = 2,      // 3 bytes
  ZSTDds_decompressBlock = 3,        // a block's content
  ZSTDds_decompressLastBlock = 4,    // the last block's content
  ZSTDds_checkChecksum = 5,          // 4 bytes
  ZSTDds_decodeSkippableHeader = 6,  // the rest of the 8-byte skippable header
  ZSTDds_skipFrame = 7               // the user data, in one piece
} ZSTD_dStage;

// Magic number followed by the descriptor, or the descriptor alone.
constexpr size_t ZSTD_startingInputLength(ZSTD_format_e format) {
  return format == ZSTD_f_zstd1 ? ZSTD_FRAMEHEADERSIZE_PREFIX : 1;
}

// 1 when magic is one of the 16 skippable-frame magic numbers.
constexpr bool ZSTD_isSkippableMagic(uint32_t magic) {
  return (magic & ZSTD_MAGIC_SKIPPABLE_MASK) == ZSTD_MAGIC_SKIPPABLE_START;
}

// Header size from the descriptor byte (magic included for format 0), or
// error 72 when src is shorter than the starting input length.
size_t ZSTD_frameHeaderSize_internal(const void* src, size_t srcSize, ZSTD_format_e format);

// Parses the complete frame header [src, src + headerSize) into
// dctx->fParams: errors 10, 14, 16 as ZSTD_getFrameHeader_advanced, 72 when
// the header is incomplete, 32 when it names a dictionary id other than
// dctx->dictID. Starts the checksum when the frame carries one.
size_t ZSTD_decodeFrameHeader(ZSTD_DCtx* dctx, const void* src, size_t headerSize);
