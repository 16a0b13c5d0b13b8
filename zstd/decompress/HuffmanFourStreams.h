#pragma once

// Internal: splitting a four-stream Huffman input (jump table and streams)
// and its output segments.

#include <stddef.h>
#include <stdint.h>

#include "zstd/common/BitReader.h"

// The four streams of one input and the output segment of each. Segments are
// [0, seg), [seg, 2 seg), [2 seg, 3 seg), [3 seg, dstSize) with
// seg = ceil(dstSize / 4), so each lies inside dst.
struct HUF_FourStreams {
  BIT_DStream_t stream[4];
  uint8_t* segStart[4];
  uint8_t* segEnd[4];
};

// Reads the jump table at src and opens the four streams. Errors: 20 for
// fewer than 10 input bytes, a dstSize whose last segment would be negative
// (1, 2 and 5) or stream sizes beyond the input; those of BIT_initDStream
// (72 for an empty stream).
size_t HUF_openFourStreams(HUF_FourStreams* streams, void* dst, size_t dstSize, const void* src,
                           size_t srcSize);

// Decoders copy the opened streams into locals of their own, so that the
// compiler keeps each stream's state in registers through the inline bit
// reader; these helpers work on those copies.

// True when all four streams reload with more input behind them.
inline bool HUF_reloadAllUnfinished(BIT_DStream_t* s1, BIT_DStream_t* s2, BIT_DStream_t* s3,
                                    BIT_DStream_t* s4) {
  const bool r1 = BIT_reloadDStream(s1) == BIT_DStream_unfinished;
  const bool r2 = BIT_reloadDStream(s2) == BIT_DStream_unfinished;
  const bool r3 = BIT_reloadDStream(s3) == BIT_DStream_unfinished;
  const bool r4 = BIT_reloadDStream(s4) == BIT_DStream_unfinished;
  return r1 && r2 && r3 && r4;
}

// True when every stream ended exactly.
inline bool HUF_allStreamsEnded(const BIT_DStream_t* s1, const BIT_DStream_t* s2,
                                const BIT_DStream_t* s3, const BIT_DStream_t* s4) {
  return BIT_endOfDStream(s1) && BIT_endOfDStream(s2) && BIT_endOfDStream(s3) &&
         BIT_endOfDStream(s4);
}
