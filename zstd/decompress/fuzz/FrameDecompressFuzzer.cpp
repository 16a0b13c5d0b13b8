// Fuzz target: one-shot decoding of whole frames into a capped output, and
// the same frames through the buffer-less step-by-step decoder, which must
// agree with it; the size queries run over the same bytes.
//
// Input: one control byte (bits 0-5: output capacity in 4 KiB units, up to
// 256 KiB; bit 6: frames without magic number), then the frames.

#include <cstdint>
#include <cstring>
#include <vector>

#include "zstd/legacy/LegacyDispatch.h"
#include "zstd/zstd.h"

namespace {

struct Contexts {
  ZSTD_DCtx* oneShot = ZSTD_createDCtx();
  ZSTD_DCtx* steps = ZSTD_createDCtx();
};

// Decodes the first frame step by step into out; the bytes written, or an
// error, or 0 with `complete` false when the input ended first.
size_t decodeSteps(ZSTD_DCtx* dctx, const uint8_t* src, size_t srcSize, uint8_t* out,
                   size_t capacity, bool* complete) {
  ZSTD_decompressBegin(dctx);
  size_t in = 0, pos = 0;
  while (size_t n = ZSTD_nextSrcSizeToDecompress(dctx)) {
    if (n > srcSize - in) {
      *complete = false;
      return pos;
    }
    const size_t r = ZSTD_decompressContinue(dctx, out + pos, capacity - pos, src + in, n);
    if (ZSTD_isError(r)) return r;
    in += n;
    pos += r;
  }
  *complete = true;
  return pos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Contexts contexts;
  if (size < 1) return 0;
  const unsigned control = data[0];
  const size_t capacity = static_cast<size_t>(control & 0x3F) * 4096 + 64;
  const auto format = (control & 0x40) ? ZSTD_f_zstd1_magicless : ZSTD_f_zstd1;
  ++data;
  --size;
  // The frames in an allocation of their own size, so that reads past them fault.
  std::vector<uint8_t> src(data, data + size);
  std::vector<uint8_t> outA(capacity), outB(capacity);

  ZSTD_DCtx_setFormat(contexts.oneShot, format);
  ZSTD_DCtx_setFormat(contexts.steps, format);
  const size_t oneShot =
      ZSTD_decompressDCtx(contexts.oneShot, outA.data(), capacity, src.data(), src.size());
  if (!ZSTD_isError(oneShot) && oneShot > capacity) __builtin_trap();

  bool complete = false;
  const size_t steps =
      decodeSteps(contexts.steps, src.data(), src.size(), outB.data(), capacity, &complete);
  // A single frame that one-shot decoding accepts in full decodes the same way
  // step by step; older frames have step-wise decoders of their own, compared
  // in the older-format targets.
  if (format == ZSTD_f_zstd1 && !ZSTD_isError(oneShot) && size > 0 &&
      ZSTD_legacyVersion(src.data(), src.size()) == 0 &&
      ZSTD_findFrameCompressedSize(src.data(), src.size()) == src.size()) {
    if (!complete || steps != oneShot || std::memcmp(outA.data(), outB.data(), oneShot) != 0)
      __builtin_trap();
  }

  ZSTD_getFrameContentSize(src.data(), src.size());
  ZSTD_findDecompressedSize(src.data(), src.size());
  ZSTD_decompressBound(src.data(), src.size());
  ZSTD_getDictID_fromFrame(src.data(), src.size());
  return 0;
}
