// Fuzz target: inputs of older frames (alone or among current and
// skippable frames) through the current decoder's size queries, one-shot
// ZSTD_decompressDCtx and ZSTD_decompressStream. Every path must stay inside
// its buffers; the content bound holds; and every input decodes both ways,
// to the same bytes, or neither way.
//
// Input: a control byte (seed of the output piece sizes), then the frames.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zstd/zstd.h"

namespace {

constexpr size_t kMaxOutput = size_t{4} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ZSTD_DCtx* const oneShot = ZSTD_createDCtx();
  if (size < 2) return 0;
  uint32_t state = data[0] * 2654435761u + 1;
  // The frames in an allocation of their own size, so that reads past them fault.
  const std::vector<uint8_t> src(data + 1, data + size);
  ZSTD_isFrame(src.data(), src.size());
  ZSTD_getFrameContentSize(src.data(), src.size());
  ZSTD_findDecompressedSize(src.data(), src.size());
  const unsigned long long bound = ZSTD_decompressBound(src.data(), src.size());
  if (bound == ZSTD_CONTENTSIZE_ERROR || bound > kMaxOutput) return 0;

  std::vector<uint8_t> whole(static_cast<size_t>(bound));
  const size_t r = ZSTD_decompressDCtx(oneShot, whole.data(), whole.size(), src.data(), src.size());
  if (!ZSTD_isError(r) && r > bound) abort();

  // The whole remaining input in every call (an older frame is recognised
  // only when a call starts with it); the output in pieces.
  ZSTD_DStream* const zds = ZSTD_createDStream();
  std::vector<uint8_t> streamed(static_cast<size_t>(bound));
  ZSTD_inBuffer in = {src.data(), src.size(), 0};
  ZSTD_outBuffer out = {streamed.data(), 0, 0};
  bool complete = src.empty();
  size_t result = 0;
  for (int calls = 0; calls < (1 << 20); ++calls) {
    state = state * 1103515245u + 12345u;
    const size_t piece = (state >> 16) % 8 == 0 ? streamed.size() : 1 + ((state >> 16) % 97);
    out.size = std::min(streamed.size(), out.pos + piece);
    const size_t inBefore = in.pos, outBefore = out.pos;
    result = ZSTD_decompressStream(zds, &out, &in);
    if (ZSTD_isError(result)) break;
    if (in.pos > in.size || out.pos > out.size) abort();
    if (result == 0 && in.pos == src.size()) {
      complete = true;
      break;
    }
    if (in.pos == inBefore && out.pos == outBefore && out.size == streamed.size()) break;
  }
  ZSTD_freeDStream(zds);

  // Both ways or neither (unless a window is above the stream's limit, which
  // one-shot decoding does not have).
  if (ZSTD_isError(r) == complete &&
      ZSTD_getErrorCode(result) != ZSTD_error_frameParameter_windowTooLarge)
    abort();
  if (complete && (r != out.pos || (r != 0 && std::memcmp(whole.data(), streamed.data(), r) != 0)))
    abort();
  return 0;
}
