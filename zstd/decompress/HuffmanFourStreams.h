#pragma once

// Internal: splitting a four-stream Huffman input (jump table and streams)
// and its output segments, and the steps around a form's stream decoder
// that both table forms share.

#include <stddef.h>
#include <stdint.h>

#include "zstd/common/BitReader.h"
#include "zstd/common/Errors.h"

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
  const bool r1 = BIT_reloadDStream(s1) == BIT_DStream_status::unfinished;
  const bool r2 = BIT_reloadDStream(s2) == BIT_DStream_status::unfinished;
  const bool r3 = BIT_reloadDStream(s3) == BIT_DStream_status::unfinished;
  const bool r4 = BIT_reloadDStream(s4) == BIT_DStream_status::unfinished;
  return r1 && r2 && r3 && r4;
}

// True when every stream ended exactly.
inline bool HUF_allStreamsEnded(const BIT_DStream_t* s1, const BIT_DStream_t* s2,
                                const BIT_DStream_t* s3, const BIT_DStream_t* s4) {
  return BIT_endOfDStream(s1) && BIT_endOfDStream(s2) && BIT_endOfDStream(s3) &&
         BIT_endOfDStream(s4);
}

// The last bytes of each segment, from op1..op4 to the segment ends, with
// decodeStream(stream, op, end) of the table's form. Returns dstSize, or 20
// when a stream did not end exactly where its segment does.
template <class DecodeStream>
inline size_t HUF_finishFourStreams(const HUF_FourStreams& s, size_t dstSize, BIT_DStream_t* b1,
                                    BIT_DStream_t* b2, BIT_DStream_t* b3, BIT_DStream_t* b4,
                                    uint8_t* op1, uint8_t* op2, uint8_t* op3, uint8_t* op4,
                                    DecodeStream decodeStream) {
  decodeStream(b1, op1, s.segEnd[0]);
  decodeStream(b2, op2, s.segEnd[1]);
  decodeStream(b3, op3, s.segEnd[2]);
  decodeStream(b4, op4, s.segEnd[3]);
  if (!HUF_allStreamsEnded(b1, b2, b3, b4)) return ZSTD_ERROR(corruption_detected);
  return dstSize;
}

// A single-stream input [src, src + srcSize) decoded into [dst, dst +
// dstSize) with decodeStream(stream, op, end). Returns dstSize, the errors
// of BIT_initDStream, or 20 when the stream does not end exactly there.
template <class DecodeStream>
inline size_t HUF_decodeOneStream(void* dst, size_t dstSize, const void* src, size_t srcSize,
                                  DecodeStream decodeStream) {
  BIT_DStream_t stream;
  const size_t r = BIT_initDStream(&stream, src, srcSize);
  if (ERR_isError(r)) return r;
  uint8_t* const op = static_cast<uint8_t*>(dst);
  decodeStream(&stream, op, op + dstSize);
  if (!BIT_endOfDStream(&stream)) return ZSTD_ERROR(corruption_detected);
  return dstSize;
}
