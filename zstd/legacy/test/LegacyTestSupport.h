/*
 * Decodes older-format frames by several routes and returns each outcome as a Decoded, so that
 * tests can compare error codes and bytes alike. The format number picks the decoder family: 4, 5
 * and 6 have their own branches and any other number goes to format 7. Each of these decodes
 * creates its own context, runs it and frees it before returning, so no state carries over between
 * calls. streamInPieces differs: it drives the public streaming API on a stream that the caller
 * owns. fixed and randomSizes make the piece-size functions that buffered calls.
 */
#pragma once

// Test helpers for the older-format decoders: real input files, and the four
// ways of decoding one frame (one-shot, step by step, buffered with given
// piece sizes) so that tests can demand that they agree.

#include <stddef.h>
#include <stdint.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "zstd/common/Errors.h"
#include "zstd/decompress/test/HuffmanTestEncoder.h"
#include "zstd/legacy/ZstdLegacy4.h"
#include "zstd/legacy/ZstdLegacy4Buffered.h"
#include "zstd/legacy/ZstdLegacy5.h"
#include "zstd/legacy/ZstdLegacy5Buffered.h"
#include "zstd/legacy/ZstdLegacy6.h"
#include "zstd/legacy/ZstdLegacy6Buffered.h"
#include "zstd/legacy/ZstdLegacy7.h"
#include "zstd/legacy/ZstdLegacy7Buffered.h"
#include "zstd/zstd.h"

namespace legacy_test {

using Bytes = std::vector<uint8_t>;

inline Bytes textFile(size_t size = 200000) {
  return huffman_fixture::readFile("/usr/include/c++/12/bits/stl_algo.h", 0, size);
}
inline Bytes binaryFile(size_t size = 200000) {
  return huffman_fixture::readFile("/usr/lib/x86_64-linux-gnu/libz.so.1.2.13", 0, size);
}

// Result of a decode: an error value, or the output.
struct Decoded {
  // Either an encoded error or the number of bytes decoded; check ok() before using it as a size.
  size_t result = 0;
  // Left empty by the helpers below when the decode fails, so two failed decodes compare equal
  // here and differ only in result.
  Bytes out;
  bool ok() const { return !ERR_isError(result); }
  ZSTD_ErrorCode code() const { return ERR_getErrorCode(result); }
};

// Format 4 decodes one-shot without dictionary.
inline Decoded oneShot(unsigned format, const Bytes& frame, size_t capacity, const Bytes& dict = {}) {
  Decoded d;
  // The decoder gets exactly `capacity` bytes of room, so a test can pass too little on purpose.
  // The vector is cut down to the decoded size at the end.
  d.out.resize(capacity);
  if (format == 4) {
    d.result = ZSTD_legacy4_decompress(d.out.data(), capacity, frame.data(), frame.size());
  } else if (format == 5) {
    ZSTD_legacy5_DCtx* dctx = ZSTD_legacy5_createDCtx();
    d.result = ZSTD_legacy5_decompress_usingDict(dctx, d.out.data(), capacity, frame.data(),
                                                 frame.size(), dict.data(), dict.size());
    ZSTD_legacy5_freeDCtx(dctx);
  } else if (format == 6) {
    ZSTD_legacy6_DCtx* dctx = ZSTD_legacy6_createDCtx();
    d.result = ZSTD_legacy6_decompress_usingDict(dctx, d.out.data(), capacity, frame.data(),
                                                 frame.size(), dict.data(), dict.size());
    ZSTD_legacy6_freeDCtx(dctx);
  } else {
    ZSTD_legacy7_DCtx* dctx = ZSTD_legacy7_createDCtx();
    d.result = ZSTD_legacy7_decompress_usingDict(dctx, d.out.data(), capacity, frame.data(),
                                                 frame.size(), dict.data(), dict.size());
    ZSTD_legacy7_freeDCtx(dctx);
  }
  d.out.resize(d.ok() ? d.result : 0);
  return d;
}

// Step by step, each block written right after the previous one.
inline Decoded stepwise(unsigned format, const Bytes& frame, size_t capacity, const Bytes& dict = {}) {
  Decoded d;
  d.out.resize(capacity);
  size_t in = 0, out = 0;
  // The loop that the four formats share, generic because each has its own context type. A
  // `return` inside leaves only the lambda, so the context is still freed after run() comes back.
  auto run = [&](auto* dctx, auto begin, auto next, auto step) {
    d.result = begin(dctx, dict.data(), dict.size());
    if (ERR_isError(d.result)) d.result = 0;  // decoded on without it, as one-shot does
    // The decoder dictates the size of each step, and a next size of 0 means that the frame is
    // finished.
    for (size_t n; (n = next(dctx)) != 0;) {
      // `in` never passes frame.size(), so the subtraction cannot wrap. A frame cut short is
      // reported here instead of being read past its end.
      if (frame.size() - in < n) {
        d.result = ZSTD_ERROR(srcSize_wrong);
        return;
      }
      const size_t r = step(dctx, d.out.data() + out, capacity - out, frame.data() + in, n);
      if (ERR_isError(r)) {
        d.result = r;
        return;
      }
      in += n;
      // r is the number of bytes this step produced; it can be 0, as for a step that only reads a
      // header.
      out += r;
    }
    // Bytes left over after the frame count as an error too, so the frame must fill its buffer
    // exactly.
    d.result = in == frame.size() ? out : ZSTD_ERROR(srcSize_wrong);
  };
  if (format == 4) {
    ZSTD_legacy4_DCtx* dctx = ZSTD_legacy4_createDCtx();
    // Format 4 starts a decode and takes its dictionary in two calls, so this adapter gives them
    // the single-call shape that run() expects. It returns 0, so run() sees no error from this
    // start.
    const auto begin = [](ZSTD_legacy4_DCtx* c, const void* dict, size_t size) {
      ZSTD_legacy4_decompressBegin(c);
      ZSTD_legacy4_insertDictionary(c, dict, size);
      return size_t{0};
    };
    run(dctx, begin, ZSTD_legacy4_nextSrcSizeToDecompress, ZSTD_legacy4_decompressContinue);
    ZSTD_legacy4_freeDCtx(dctx);
  } else if (format == 5) {
    ZSTD_legacy5_DCtx* dctx = ZSTD_legacy5_createDCtx();
    run(dctx, ZSTD_legacy5_decompressBegin_usingDict, ZSTD_legacy5_nextSrcSizeToDecompress,
        ZSTD_legacy5_decompressContinue);
    ZSTD_legacy5_freeDCtx(dctx);
  } else if (format == 6) {
    ZSTD_legacy6_DCtx* dctx = ZSTD_legacy6_createDCtx();
    run(dctx, ZSTD_legacy6_decompressBegin_usingDict, ZSTD_legacy6_nextSrcSizeToDecompress,
        ZSTD_legacy6_decompressContinue);
    ZSTD_legacy6_freeDCtx(dctx);
  } else {
    ZSTD_legacy7_DCtx* dctx = ZSTD_legacy7_createDCtx();
    run(dctx, ZSTD_legacy7_decompressBegin_usingDict, ZSTD_legacy7_nextSrcSizeToDecompress,
        ZSTD_legacy7_decompressContinue);
    ZSTD_legacy7_freeDCtx(dctx);
  }
  d.out.resize(d.ok() ? d.result : 0);
  return d;
}

// One-shot and step-by-step decoding of a frame, which must agree in result
// and output; the one-shot decode.
inline Decoded oneShotAndStepwise(unsigned format, const Bytes& frame, size_t capacity,
                                  const Bytes& dict = {}) {
  // For format 4 the dictionary reaches only the stepwise decode, so the two get equal inputs
  // there only when `dict` is empty.
  const Decoded one = oneShot(format, frame, capacity, dict);
  const Decoded step = stepwise(format, frame, capacity, dict);
  // Errors are encoded in the result, so this also demands the same error code. EXPECT is needed
  // because gtest's ASSERT macros cannot be used in a function that returns a value.
  EXPECT_EQ(one.result, step.result)
      << ERR_getErrorName(one.result) << " / " << ERR_getErrorName(step.result);
  EXPECT_EQ(one.out, step.out);
  return one;
}

// Buffered, with input and output offered in pieces chosen by the two
// functions (called once per step). The hints are recorded.
inline Decoded buffered(unsigned format, const Bytes& frame, const std::function<size_t()>& inPiece,
                        const std::function<size_t()>& outPiece, const Bytes& dict = {},
                        std::vector<size_t>* hints = nullptr) {
  Decoded d;
  size_t in = 0;
  Bytes piece;
  auto run = [&](auto* ctx, auto init, auto step) {
    init(ctx, dict.data(), dict.size());
    // The bound ends a run that cannot advance, such as one whose functions keep returning 0.
    for (int guard = 0; guard < 100000000; ++guard) {
      // Both sizes go in as what is offered and come back as what was used: srcSize as bytes
      // consumed, dstCapacity as bytes written.
      size_t srcSize = std::min(inPiece(), frame.size() - in);
      size_t dstCapacity = outPiece();
      piece.resize(dstCapacity);
      const size_t r = step(ctx, piece.data(), &dstCapacity, frame.data() + in, &srcSize);
      if (ERR_isError(r)) {
        d.result = r;
        return;
      }
      if (hints) hints->push_back(r);
      in += srcSize;
      d.out.insert(d.out.end(), piece.begin(), piece.begin() + dstCapacity);
      if (r == 0) break;
      // An empty output piece may stall the decoder without anything being wrong, so only a step
      // that had room for output counts as no progress.
      if (in == frame.size() && srcSize == 0 && dstCapacity == 0 && piece.size() > 0) {
        d.result = ZSTD_ERROR(srcSize_wrong);  // no progress: the frame is cut short
        return;
      }
    }
    // Reaching the end of the frame with input left over is an error, as in stepwise.
    d.result = in == frame.size() ? d.out.size() : ZSTD_ERROR(srcSize_wrong);
  };
  if (format == 4) {
    ZSTD_legacy4_BufferedDCtx* ctx = ZSTD_legacy4_createBufferedDCtx();
    const auto init = [](ZSTD_legacy4_BufferedDCtx* c, const void* dict, size_t size) {
      ZSTD_legacy4_initBufferedDCtx(c);
      return ZSTD_legacy4_setBufferedDictionary(c, dict, size);
    };
    run(ctx, init, ZSTD_legacy4_decompressBuffered);
    ZSTD_legacy4_freeBufferedDCtx(ctx);
  } else if (format == 5) {
    ZSTD_legacy5_BufferedDCtx* ctx = ZSTD_legacy5_createBufferedDCtx();
    run(ctx, ZSTD_legacy5_initBufferedDCtx, ZSTD_legacy5_decompressBuffered);
    ZSTD_legacy5_freeBufferedDCtx(ctx);
  } else if (format == 6) {
    ZSTD_legacy6_BufferedDCtx* ctx = ZSTD_legacy6_createBufferedDCtx();
    run(ctx, ZSTD_legacy6_initBufferedDCtx, ZSTD_legacy6_decompressBuffered);
    ZSTD_legacy6_freeBufferedDCtx(ctx);
  } else {
    ZSTD_legacy7_BufferedDCtx* ctx = ZSTD_legacy7_createBufferedDCtx();
    run(ctx, ZSTD_legacy7_initBufferedDCtx, ZSTD_legacy7_decompressBuffered);
    ZSTD_legacy7_freeBufferedDCtx(ctx);
  }
  // Output gathered before the error is dropped, to match the other helpers.
  if (!d.ok()) d.out.clear();
  return d;
}

// Streams src through ZSTD_decompressStream with the input offered in
// pieces, the first of firstPiece bytes, then of piece bytes each, and the
// output in pieces of outPiece bytes; the output, or the first error.
inline Decoded streamInPieces(ZSTD_DStream* zds, const Bytes& src, size_t firstPiece, size_t piece,
                              size_t outPiece = 4096) {
  // zds is neither reset nor freed here, so parameters and a dictionary set on it beforehand
  // apply.
  Decoded d;
  ZSTD_inBuffer in = {src.data(), std::min(src.size(), firstPiece), 0};
  Bytes out(outPiece);
  for (int guard = 0; guard < 10000000; ++guard) {
    // The window of visible input grows only once it is used up. With 10 bytes, firstPiece 3 and
    // piece 4, in.size goes 3, 7, 10. After that, calls without new input still let the decoder
    // flush its output.
    if (in.pos == in.size) in.size = std::min(src.size(), in.size + piece);
    ZSTD_outBuffer o = {out.data(), out.size(), 0};
    const size_t r = ZSTD_decompressStream(zds, &o, &in);
    if (ZSTD_isError(r)) {
      d.result = r;
      d.out.clear();
      return d;
    }
    d.out.insert(d.out.end(), out.begin(), out.begin() + static_cast<long>(o.pos));
    // A result of 0 ends one frame only; src may hold more, so the loop also waits for the end of
    // the input.
    if (r == 0 && in.pos == src.size()) break;
  }
  d.result = d.out.size();
  return d;
}

// Offers the same size at each step.
inline std::function<size_t()> fixed(size_t n) {
  return [n] { return n; };
}
// Sizes from 0 to max inclusive, so empty offers occur too. The generator is held by a shared_ptr
// so that copies of the returned function continue one sequence instead of repeating it.
inline std::function<size_t()> randomSizes(uint32_t seed, size_t max) {
  auto rng = std::make_shared<std::mt19937>(seed);
  return [rng, max] { return std::uniform_int_distribution<size_t>(0, max)(*rng); };
}

}  // namespace legacy_test
