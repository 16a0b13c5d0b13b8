// Fuzz target: frames of the older formats 6 and 7, decoded one-shot, step by
// step and through the buffered stream decoder with piece sizes taken from
// the input. Every path must stay inside its buffers, and all of them must
// give the same answer: the same output, or all an error.
//
// Input: byte 0 selects the format (bit 0), the input and output piece
// sizes (bits 1-3, 4-6) and a dictionary (bit 7, then a 2-byte length and
// its bytes); the rest is the frame.

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "zstd/common/Errors.h"
#include "zstd/common/MemoryAccess.h"
#include "zstd/legacy/ZstdLegacy6.h"
#include "zstd/legacy/ZstdLegacy6Buffered.h"
#include "zstd/legacy/ZstdLegacy7.h"
#include "zstd/legacy/ZstdLegacy7Buffered.h"

namespace {

constexpr size_t kMaxOutput = size_t{4} << 20;
constexpr uint64_t kWindowLimit = uint64_t{1} << 22;

struct Pieces {
  uint32_t state;
  unsigned log;
  size_t next() {
    state = state * 1103515245u + 12345u;
    return (state >> 8) & ((size_t{1} << log) - 1);
  }
};

struct Result {
  bool ok = false;
  size_t code = 0;
  std::vector<uint8_t> out;
};

template <typename Ctx, typename Init, typename Step, typename Limit>
Result streamed(Ctx* ctx, Init init, Step step, Limit limit, const uint8_t* frame, size_t size,
                const uint8_t* dict, size_t dictSize, Pieces in, Pieces out) {
  Result r;
  limit(ctx, kWindowLimit);
  init(ctx, dict, dictSize);
  std::vector<uint8_t> piece;
  size_t pos = 0;
  for (int idle = 0; idle < 64;) {
    size_t srcSize = in.next() + 1;
    if (srcSize > size - pos) srcSize = size - pos;
    size_t dstCapacity = out.next() + 1;
    piece.resize(dstCapacity);
    const size_t hint = step(ctx, piece.data(), &dstCapacity, frame + pos, &srcSize);
    if (ERR_isError(hint)) {
      r.code = hint;
      return r;
    }
    pos += srcSize;
    r.out.insert(r.out.end(), piece.begin(), piece.begin() + dstCapacity);
    if (r.out.size() > kMaxOutput) return r;
    if (hint == 0) {
      r.ok = pos == size;
      return r;
    }
    idle = srcSize == 0 && dstCapacity == 0 ? idle + 1 : 0;
  }
  return r;  // cut short
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t control = data[0];
  const unsigned format = (control & 1) ? 7 : 6;
  const uint8_t* p = data + 1;
  size_t left = size - 1;
  const uint8_t* dict = nullptr;
  size_t dictSize = 0;
  if (control & 0x80) {
    if (left < 2) return 0;
    dictSize = MEM_readLE16(p);
    p += 2;
    left -= 2;
    if (dictSize > left) return 0;
    dict = p;
    p += dictSize;
    left -= dictSize;
  }
  // The frame size scan, then one-shot decoding of exactly that frame.
  size_t frameSize = 0;
  unsigned long long bound = 0;
  if (format == 6) {
    ZSTD_legacy6_findFrameSizeInfo(p, left, &frameSize, &bound);
  } else {
    ZSTD_legacy7_findFrameSizeInfo(p, left, &frameSize, &bound);
  }
  ZSTD_legacy6_frameParams p6;
  ZSTD_legacy7_frameParams p7;
  if (format == 6) {
    ZSTD_legacy6_getFrameParams(&p6, p, left);
  } else {
    ZSTD_legacy7_getFrameParams(&p7, p, left);
  }
  if (ERR_isError(frameSize) || bound > kMaxOutput) return 0;
  Result one;
  std::vector<uint8_t> out(static_cast<size_t>(bound));
  size_t r;
  if (format == 6) {
    ZSTD_legacy6_DCtx* dctx = ZSTD_legacy6_createDCtx();
    r = ZSTD_legacy6_decompress_usingDict(dctx, out.data(), out.size(), p, frameSize, dict, dictSize);
    ZSTD_legacy6_freeDCtx(dctx);
  } else {
    ZSTD_legacy7_DCtx* dctx = ZSTD_legacy7_createDCtx();
    r = ZSTD_legacy7_decompress_usingDict(dctx, out.data(), out.size(), p, frameSize, dict, dictSize);
    ZSTD_legacy7_freeDCtx(dctx);
  }
  one.ok = !ERR_isError(r);
  if (one.ok) one.out.assign(out.begin(), out.begin() + static_cast<long>(r));
  // The bound holds for every frame that decodes.
  if (one.ok && r > bound) abort();

  const Pieces in{control * 2654435761u, 1u + ((control >> 1) & 7) * 2};
  const Pieces outPieces{control * 40503u + 7u, 1u + ((control >> 4) & 7) * 3};
  Result s;
  if (format == 6) {
    ZSTD_legacy6_BufferedDCtx* ctx = ZSTD_legacy6_createBufferedDCtx();
    s = streamed(ctx, ZSTD_legacy6_initBufferedDCtx, ZSTD_legacy6_decompressBuffered,
                 ZSTD_legacy6_setBufferedWindowLimit, p, frameSize, dict, dictSize, in, outPieces);
    ZSTD_legacy6_freeBufferedDCtx(ctx);
  } else {
    ZSTD_legacy7_BufferedDCtx* ctx = ZSTD_legacy7_createBufferedDCtx();
    s = streamed(ctx, ZSTD_legacy7_initBufferedDCtx, ZSTD_legacy7_decompressBuffered,
                 ZSTD_legacy7_setBufferedWindowLimit, p, frameSize, dict, dictSize, in, outPieces);
    ZSTD_legacy7_freeBufferedDCtx(ctx);
  }
  // Windows beyond the limit set here are refused by the stream only.
  if (ERR_getErrorCode(s.code) == ZSTD_error_frameParameter_windowTooLarge) return 0;
  if (one.ok != s.ok) abort();
  if (one.ok && one.out != s.out) abort();
  return 0;
}
