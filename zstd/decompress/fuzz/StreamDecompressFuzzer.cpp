// Fuzz target: streaming decoding with input and output handed out in pieces
// of random sizes, under a window limit and an output cap; whatever the
// pieces, a stream that decodes completely gives the bytes that one-shot
// decoding of the same frames gives.
//
// Input: a control byte (bits 0-3: window log limit 10..25; bits 4-7: seed
// of the piece sizes), a second byte (output cap in 8 KiB units), then the
// frames.

#include <cstdint>
#include <cstring>
#include <vector>

#include "zstd/zstd.h"

namespace {

// Piece sizes from 1 to 64 bytes, sometimes everything that is left.
class Pieces {
 public:
  explicit Pieces(uint32_t seed) : state_(seed * 2654435761u + 1) {}
  size_t next() {
    state_ = state_ * 1103515245u + 12345u;
    const uint32_t r = state_ >> 16;
    return (r & 15) == 0 ? SIZE_MAX / 4 : 1 + (r % 64);
  }

 private:
  uint32_t state_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ZSTD_DCtx* const oneShot = ZSTD_createDCtx();
  if (size < 2) return 0;
  const int windowLog = 10 + (data[0] & 15);
  Pieces pieces(data[0] >> 4);
  const size_t cap = (static_cast<size_t>(data[1]) + 1) * 8192;
  // The frames in an allocation of their own size, so that reads past them fault.
  const std::vector<uint8_t> src(data + 2, data + size);
  std::vector<uint8_t> streamed(cap), whole(cap);

  // A new stream each time: its buffers are those of this input's frames.
  ZSTD_DCtx* const zds = ZSTD_createDStream();
  ZSTD_DCtx_setParameter(zds, ZSTD_d_windowLogMax, windowLog);
  ZSTD_inBuffer in = {src.data(), 0, 0};
  ZSTD_outBuffer out = {streamed.data(), 0, 0};
  size_t result = 1;
  bool complete = src.empty();
  for (int calls = 0; calls < (1 << 20); ++calls) {
    in.size = std::min(src.size(), in.pos + std::min(pieces.next(), src.size()));
    out.size = std::min(cap, out.pos + std::min(pieces.next(), cap));
    const size_t inBefore = in.pos, outBefore = out.pos;
    result = ZSTD_decompressStream(zds, &out, &in);
    if (ZSTD_isError(result)) break;
    if (in.pos > in.size || out.pos > out.size) __builtin_trap();
    if (result == 0 && in.pos == src.size()) {
      complete = true;
      break;
    }
    // Everything handed out and nothing moved: truncated, or at the cap.
    if (in.pos == inBefore && out.pos == outBefore && in.size == src.size() && out.size == cap)
      break;
  }
  // The stream buffers never exceed the limit's window and one block.
  if (ZSTD_sizeof_DStream(zds) >
      ZSTD_estimateDCtxSize() + (size_t{1} << windowLog) + 2 * (size_t{1} << 17) + 64)
    __builtin_trap();

  ZSTD_freeDStream(zds);

  if (complete) {
    const size_t r = ZSTD_decompressDCtx(oneShot, whole.data(), cap, src.data(), src.size());
    if (!ZSTD_isError(r) && (r != out.pos || std::memcmp(whole.data(), streamed.data(), r) != 0))
      __builtin_trap();
  }
  return 0;
}
