#pragma once

// The switchboard between the current format's frame level and the decoders
// of the older formats 4 to 7: an older frame is recognised by its magic
// alone, and every question the frame level asks (content size, frame size,
// one-shot decoding, streaming) is routed by its version to that format's
// decoder. The dispatch keeps no state of its own; a stream's older-format
// decoder is held by the caller (a ZSTD_DCtx) as an untyped pointer whose
// type follows from the version it was made for.
//
// Results follow zstd.h. Thread: pure functions; a stream decoder serves one
// thread at a time.

#include <stddef.h>
#include <stdint.h>

#include "zstd/zstd.h"

// 4..7 when srcSize >= 4 and src starts with one of the older magics
// 0xFD2FB524..0xFD2FB527; otherwise 0.
uint32_t ZSTD_legacyVersion(const void* src, size_t srcSize);

// The content size an older frame declares, or 0 when its format or header
// has none (formats 4 and 5 never do) or the header cannot be read.
unsigned long long ZSTD_legacyContentSize(const void* src, size_t srcSize);

struct ZSTD_legacyFrameSize {
  size_t compressedSize;                 // or an error
  unsigned long long decompressedBound;  // ZSTD_CONTENTSIZE_ERROR on failure
};

// The first older frame's compressed size and content bound; error 72 when
// the frame runs past srcSize, 10 without an older magic.
ZSTD_legacyFrameSize ZSTD_legacyFrameSizeInfo(const void* src, size_t srcSize);

// One older frame of frameSize bytes into dst, with the dictionary (none
// when null or dictSize 0), as the stream decoder reads it. The bytes written
// or an error: 10 without an older magic, 64 when a context cannot be made.
size_t ZSTD_legacyDecompressFrame(void* dst, size_t dstCapacity, const void* src, size_t frameSize,
                                  const void* dict, size_t dictSize);

// Makes *legacyContext a stream decoder of newVersion started with the
// dictionary (which must outlive the frame): the one held is reused when
// previousVersion equals newVersion, else released and replaced. Frames
// asking for a window above windowLimit are refused by the decoder. 0, or
// error 64 with *legacyContext null. A dictionary the decoder cannot read
// leaves it without one.
size_t ZSTD_legacyStreamInit(void** legacyContext, uint32_t previousVersion, uint32_t newVersion,
                             const void* dict, size_t dictSize, uint64_t windowLimit);

// One step of an older stream over the free room of output and the unread
// bytes of input, both advanced. The hint (0 once the frame is complete and
// delivered) or an error; error 12 for a version outside 4..7.
size_t ZSTD_decompressLegacyStream(void* legacyContext, uint32_t version, ZSTD_outBuffer* output,
                                   ZSTD_inBuffer* input);

// Releases a stream decoder of that version; nothing for null or another
// version.
void ZSTD_legacyStreamFree(void* legacyContext, uint32_t version);
