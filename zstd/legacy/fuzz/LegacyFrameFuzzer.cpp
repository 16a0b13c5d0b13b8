// Fuzz target: frames of the older formats 4 to 7 (the magic chooses),
// decoded one-shot and through the buffered stream decoder with piece sizes
// taken from the input, both reached through the dispatch. Every path must
// stay inside its buffers, and both must give the same answer: the same
// output, or both an error.
//
// Input: byte 0 selects a second stream of the frame through the same
// decoder (bit 0: it must repeat the first), the input and output piece
// sizes (bits 1-3, 4-6) and a dictionary (bit 7, then a 2-byte length and
// its bytes); the rest is the frame.

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "zstd/common/Errors.h"
#include "zstd/common/MemoryAccess.h"
#include "zstd/legacy/LegacyDispatch.h"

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

// One frame through the stream decoder held in *ctx (made or reused).
Result streamed(void** ctx, uint32_t version, const uint8_t* frame, size_t size,
                const uint8_t* dict, size_t dictSize, Pieces in, Pieces out) {
  Result r;
  if (ERR_isError(ZSTD_legacyStreamInit(ctx, version, version, dict, dictSize, kWindowLimit))) {
    return r;
  }
  std::vector<uint8_t> piece;
  size_t pos = 0;
  for (int idle = 0; idle < 64;) {
    size_t srcSize = in.next() + 1;
    if (srcSize > size - pos) srcSize = size - pos;
    piece.resize(out.next() + 1);
    ZSTD_outBuffer ob = {piece.data(), piece.size(), 0};
    ZSTD_inBuffer ib = {frame + pos, srcSize, 0};
    const size_t hint = ZSTD_decompressLegacyStream(*ctx, version, &ob, &ib);
    if (ERR_isError(hint)) {
      r.code = hint;
      return r;
    }
    pos += ib.pos;
    r.out.insert(r.out.end(), piece.begin(), piece.begin() + static_cast<long>(ob.pos));
    if (r.out.size() > kMaxOutput) return r;
    if (hint == 0) {
      r.ok = pos == size;
      return r;
    }
    idle = ib.pos == 0 && ob.pos == 0 ? idle + 1 : 0;
  }
  return r;  // cut short
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t control = data[0];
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
  const uint32_t version = ZSTD_legacyVersion(p, left);
  if (version == 0) return 0;
  // The frame size scan, then one-shot decoding of exactly that frame.
  ZSTD_legacyContentSize(p, left);
  const ZSTD_legacyFrameSize info = ZSTD_legacyFrameSizeInfo(p, left);
  if (ERR_isError(info.compressedSize) || info.decompressedBound > kMaxOutput) return 0;
  Result one;
  std::vector<uint8_t> out(static_cast<size_t>(info.decompressedBound));
  const size_t r = ZSTD_legacyDecompressFrame(out.data(), out.size(), p, info.compressedSize, dict, dictSize);
  one.ok = !ERR_isError(r);
  if (one.ok) one.out.assign(out.begin(), out.begin() + static_cast<long>(r));
  // The bound holds for every frame that decodes.
  if (one.ok && r > info.decompressedBound) abort();

  const Pieces in{control * 2654435761u, 1u + ((control >> 1) & 7) * 2};
  const Pieces outPieces{control * 40503u + 7u, 1u + ((control >> 4) & 7) * 3};
  void* ctx = nullptr;
  const Result s = streamed(&ctx, version, p, info.compressedSize, dict, dictSize, in, outPieces);
  // The same decoder again gives the same answer.
  if (control & 1) {
    const Result again = streamed(&ctx, version, p, info.compressedSize, dict, dictSize, in, outPieces);
    if (again.ok != s.ok || again.out != s.out) abort();
  }
  ZSTD_legacyStreamFree(ctx, version);
  // Windows beyond the limit set here are refused by the stream only.
  if (ERR_getErrorCode(s.code) == ZSTD_error_frameParameter_windowTooLarge) return 0;
  if (one.ok != s.ok) abort();
  if (one.ok && one.out != s.out) abort();
  return 0;
}
