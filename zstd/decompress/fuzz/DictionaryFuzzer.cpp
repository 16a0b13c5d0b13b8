// Fuzz target: dictionary loading (entropy section, prepared objects, the
// context's slots) and decoding against the dictionary: a frame decodes to
// the same result whether its dictionary is installed from the bytes or from
// a prepared object, in one shot or streamed.
//
// Input: a control byte (bit 0: content type full dictionary, else
// automatic; bit 1: by reference, else by copy), a 2-byte dictionary size,
// the dictionary, then the frames.

#include <cstdint>
#include <cstring>
#include <vector>

#include "zstd/common/MemoryAccess.h"
#include "zstd/decompress/DecompressionContext.h"
#include "zstd/decompress/DecompressionDictionary.h"
#include "zstd/zstd.h"

namespace {

constexpr size_t kCapacity = 1 << 18;

struct Contexts {
  ZSTD_DCtx* bytes = ZSTD_createDCtx();
  ZSTD_DCtx* object = ZSTD_createDCtx();
  ZSTD_DCtx* stream = ZSTD_createDStream();
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Contexts contexts;
  if (size < 3) return 0;
  const unsigned control = data[0];
  const size_t dictSize = MEM_readLE16(data + 1) < size - 3 ? MEM_readLE16(data + 1) : size - 3;
  // Dictionary and frames in allocations of their own size, so that reads
  // past either fault.
  const std::vector<uint8_t> dict(data + 3, data + 3 + dictSize);
  const std::vector<uint8_t> src(data + 3 + dictSize, data + size);
  const auto contentType = (control & 1) ? ZSTD_dct_fullDict : ZSTD_dct_auto;
  const auto method = (control & 2) ? ZSTD_dlm_byRef : ZSTD_dlm_byCopy;

  ZSTD_getDictID_fromDict(dict.data(), dict.size());
  ZSTD_entropyDTables_t entropy;
  ZSTD_loadDEntropy(&entropy, dict.data(), dict.size());

  ZSTD_DDict* const ddict =
      ZSTD_createDDict_advanced(dict.data(), dict.size(), method, contentType, ZSTD_defaultCMem);
  // The context's own load accepts exactly what the object accepts, and
  // names the bytes, not memory, when it refuses them.
  ZSTD_DCtx_reset(contexts.stream, ZSTD_reset_session_only);
  const size_t loaded = ZSTD_DCtx_loadDictionary_advanced(contexts.stream, dict.data(), dict.size(),
                                                          method, contentType);
  if (!dict.empty() && (ddict != nullptr) != (loaded == 0)) __builtin_trap();
  if (ZSTD_getErrorCode(loaded) == ZSTD_error_memory_allocation) __builtin_trap();
  if (ddict == nullptr) return 0;
  ZSTD_getDictID_fromDDict(ddict);

  std::vector<uint8_t> a(kCapacity), b(kCapacity), c(kCapacity);
  const size_t byObject = ZSTD_decompress_usingDDict(contexts.object, b.data(), kCapacity,
                                                     src.data(), src.size(), ddict);
  const size_t byBytes = ZSTD_decompress_usingDict(contexts.bytes, a.data(), kCapacity, src.data(),
                                                   src.size(), dict.data(), dict.size());
  if (byBytes != byObject) __builtin_trap();
  if (!ZSTD_isError(byBytes) && std::memcmp(a.data(), b.data(), byBytes) != 0) __builtin_trap();

  ZSTD_initDStream_usingDDict(contexts.stream, ddict);
  ZSTD_inBuffer in = {src.data(), src.size(), 0};
  ZSTD_outBuffer out = {c.data(), kCapacity, 0};
  size_t r = 1;
  for (int calls = 0; calls < 64 && !ZSTD_isError(r) && !(r == 0 && in.pos == src.size()); ++calls)
    r = ZSTD_decompressStream(contexts.stream, &out, &in);
  if (r == 0 && in.pos == src.size() && !ZSTD_isError(byObject) &&
      (out.pos != byObject || std::memcmp(c.data(), b.data(), byObject) != 0))
    __builtin_trap();
  ZSTD_DCtx_refDDict(contexts.stream, nullptr);
  ZSTD_freeDDict(ddict);
  return 0;
}
