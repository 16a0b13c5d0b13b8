#pragma once

// Decoding of a block's sequences bitstream and execution of the sequences:
// copy each literal run from the block's literals, then each match from the
// output written so far (or the previous segment: a dictionary or output
// written elsewhere), and finally the literals left over.
//
// Inputs from the context: the literals [litPtr, litPtr + litSize), which
// must be followed by 32 readable bytes; the tables in force (LLTptr, OFTptr,
// MLTptr, set by ZSTD_decodeSeqHeaders); the repeat offsets `rep`, updated
// at the end of a block with sequences; the history pointers, to which the
// caller has applied ZSTD_checkContinuity for dst.
//
// Untrusted bitstreams: every offset is checked against the real start of
// the history (the previous segment's first byte), and, when `frame` is 1,
// against the frame's window: an offset above fParams.windowSize is refused
// once the frame's output (decodedSize bytes before dst, plus the block's
// output so far) exceeds the window; until then a dictionary stays in reach.
// Lengths are compared as sizes. Nothing is written outside
// [dst, dst + dstCapacity) and nothing is read outside the history, the
// literals with their 32-byte margin, or the bitstream. The bitstream must be
// consumed exactly by the announced number of sequences.
//
// Both decoders give the same output and result for every input; the
// prefetching one decodes four sequences ahead of their execution and
// touches both ends of each match first, which pays off when the history is
// cold (far offsets, a dictionary not used for the previous frame).
//
// Result: bytes written (sequences and final literals), or an error: 20 for a
// corrupt bitstream, an offset out of reach or a literal run beyond the
// literals; 70 when the output is too small. Output written before an error
// stays.

#include <stddef.h>

#include "zstd/zstd.h"

size_t ZSTD_decompressSequences(ZSTD_DCtx* dctx, void* dst, size_t dstCapacity,
                                const void* seqStart, size_t seqSize, int nbSeq, int frame);
size_t ZSTD_decompressSequencesLong(ZSTD_DCtx* dctx, void* dst, size_t dstCapacity,
                                    const void* seqStart, size_t seqSize, int nbSeq, int frame);
