#pragma once

// Internal side of streaming decompression (public operations in zstd.h):
// the stages of ZSTD_DCtx::streamStage.
//
// The streaming decoder runs the buffer-less decoder over two buffers of the
// context: an input buffer that gathers a step's input (one block or the
// checksum) when it arrives split over calls, and an output buffer that
// keeps the frame's window of recent output behind the block being written.
// Both are one allocation sized from the frame's window after that window
// has been checked against ZSTD_DCtx::maxWindowSize, so a frame never makes
// the decoder hold more than the limit plus one block and a margin.
//
// Thread: one thread per context.

#include <stdint.h>

typedef enum : uint32_t {
  zdss_init = 0,        // no frame in progress
  zdss_loadHeader = 1,  // gathering the frame header in headerBuffer
  zdss_read = 2,        // ready for the next buffer-less step
  zdss_load = 3,        // gathering one step's input in inBuff
  zdss_flush = 4        // decoded bytes wait in outBuff
} ZSTD_dStreamStage;
