// Fuzz target: compression-dictionary loading. Arbitrary bytes become a
// prepared compression dictionary (or are refused); an accepted one then
// compresses the rest of the input, attached, copied or reloaded, and the
// frames must decode to the input with the same dictionary. The context's
// own load of the same bytes must agree.
//
// Input: a control byte (bits 0-1: content type 0..2; bit 2: by reference;
// bits 3-5: the level, 1..8; bits 6-7: the attach preference), a 2-byte
// dictionary size, the dictionary, then the data to compress.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "zstd/common/MemoryAccess.h"
#include "zstd/zstd.h"

namespace {

void checkRoundTrip(ZSTD_DCtx* dctx, const std::vector<uint8_t>& frame, size_t frameSize,
                    const ZSTD_DDict* ddict, const std::vector<uint8_t>& src) {
  std::vector<uint8_t> back(src.size() + 1);
  const size_t n =
      ZSTD_decompress_usingDDict(dctx, back.data(), back.size(), frame.data(), frameSize, ddict);
  if (ZSTD_isError(n) || n != src.size() || !std::equal(src.begin(), src.end(), back.begin())) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ZSTD_CCtx* const cctx = ZSTD_createCCtx();
  static ZSTD_DCtx* const dctx = ZSTD_createDCtx();
  if (size < 3) return 0;
  const unsigned control = data[0];
  const size_t dictSize = MEM_readLE16(data + 1) < size - 3 ? MEM_readLE16(data + 1) : size - 3;
  // Dictionary and data in allocations of their own size, so that reads
  // past either fault.
  const std::vector<uint8_t> dict(data + 3, data + 3 + dictSize);
  const std::vector<uint8_t> src(data + 3 + dictSize, data + size);
  const auto contentType = static_cast<ZSTD_dictContentType_e>((control & 3) % 3);
  const auto method = (control & 4) ? ZSTD_dlm_byRef : ZSTD_dlm_byCopy;
  const int level = 1 + static_cast<int>((control >> 3) & 7);
  const auto preference = static_cast<ZSTD_dictAttachPref_e>(control >> 6);

  ZSTD_CDict* const cdict =
      ZSTD_createCDict_advanced(dict.data(), dict.size(), method, contentType,
                                ZSTD_getCParams(level, src.size(), dict.size()), ZSTD_defaultCMem);
  ZSTD_CCtx_reset(cctx, ZSTD_reset_session_and_parameters);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_forceAttachDict, preference);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, level);
  ZSTD_CCtx_loadDictionary_advanced(cctx, dict.data(), dict.size(), method, contentType);
  std::vector<uint8_t> frame(ZSTD_compressBound(src.size()));
  const size_t loaded = ZSTD_compress2(cctx, frame.data(), frame.size(), src.data(), src.size());
  // Both paths accept the same dictionaries (no bytes load no dictionary).
  if (!dict.empty() && (cdict != nullptr) != !ZSTD_isError(loaded)) __builtin_trap();
  if (cdict == nullptr) return 0;

  ZSTD_DDict* const ddict = ZSTD_createDDict_advanced(dict.data(), dict.size(), ZSTD_dlm_byCopy,
                                                      contentType, ZSTD_defaultCMem);
  if (ddict == nullptr) __builtin_trap();  // the encoder is the stricter reader
  checkRoundTrip(dctx, frame, loaded, ddict, src);
  const size_t n =
      ZSTD_compress_usingCDict(cctx, frame.data(), frame.size(), src.data(), src.size(), cdict);
  if (ZSTD_isError(n)) __builtin_trap();
  checkRoundTrip(dctx, frame, n, ddict, src);
  ZSTD_freeDDict(ddict);
  ZSTD_freeCDict(cdict);
  return 0;
}
