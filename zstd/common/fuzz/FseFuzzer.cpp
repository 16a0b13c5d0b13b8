// libFuzzer target for the entropy table readers: normalized-count headers
// with table building and decoding, the same through FSE_decompress_wksp,
// and Huffman weight headers.
//
// Input: one byte of symbol limit, one byte of output capacity, then the
// header and payload. Beyond the sanitizers, the target traps when a
// successful result breaks a promise of the interface.

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "zstd/common/EntropyCommon.h"
#include "zstd/common/FseDecompress.h"

namespace {

void require(bool condition) {
  if (!condition) {
    __builtin_trap();
  }
}

void fuzzNormalizedCounts(unsigned limit, size_t capacity, const uint8_t* src, size_t srcSize) {
  std::vector<short> counts(limit + 1);
  unsigned maxSymbolValue = limit;
  unsigned tableLog = 0;
  const size_t headerSize = FSE_readNCount(counts.data(), &maxSymbolValue, &tableLog, src, srcSize);
  if (FSE_isError(headerSize)) {
    return;
  }
  require(headerSize <= srcSize && maxSymbolValue <= limit);
  require(tableLog >= FSE_MIN_TABLELOG && tableLog <= FSE_TABLELOG_ABSOLUTE_MAX);
  long total = 0;
  for (unsigned s = 0; s <= maxSymbolValue; ++s) {
    require(counts[s] >= -1);
    total += counts[s] == -1 ? 1 : counts[s];
  }
  require(total == (1L << tableLog));
  if (tableLog > FSE_MAX_TABLELOG) {
    return;
  }
  std::vector<FSE_DTable> dt(FSE_DTABLE_SIZE_U32(tableLog));
  const size_t built = FSE_buildDTable(dt.data(), counts.data(), maxSymbolValue, tableLog);
  require(!FSE_isError(built));
  std::vector<uint8_t> out(capacity);
  const size_t written = FSE_decompress_usingDTable(out.data(), capacity, src + headerSize,
                                                    srcSize - headerSize, dt.data());
  require(FSE_isError(written) || written <= capacity);
}

void fuzzWholeBuffer(size_t capacity, const uint8_t* src, size_t srcSize) {
  std::vector<uint8_t> out(capacity);
  std::vector<FSE_DTable> wksp(FSE_DTABLE_SIZE_U32(FSE_MAX_TABLELOG));
  const size_t written =
      FSE_decompress_wksp(out.data(), capacity, src, srcSize, wksp.data(), FSE_MAX_TABLELOG);
  require(FSE_isError(written) || written <= capacity);
}

void fuzzHuffmanWeights(const uint8_t* src, size_t srcSize) {
  uint8_t weights[HUF_SYMBOLVALUE_MAX + 1];
  uint32_t rankStats[HUF_TABLELOG_MAX + 1];
  uint32_t nbSymbols = 0;
  uint32_t tableLog = 0;
  const size_t headerSize =
      HUF_readStats(weights, sizeof weights, rankStats, &nbSymbols, &tableLog, src, srcSize);
  if (HUF_isError(headerSize)) {
    return;
  }
  require(headerSize <= srcSize && nbSymbols >= 2 && nbSymbols <= HUF_SYMBOLVALUE_MAX + 1);
  require(tableLog >= 1 && tableLog <= HUF_TABLELOG_MAX);
  uint32_t total = 0;
  for (uint32_t s = 0; s < nbSymbols; ++s) {
    total += (1u << weights[s]) >> 1;
  }
  require(total == (1u << tableLog));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) {
    return 0;
  }
  const unsigned limit = data[0];
  const size_t capacity = size_t{data[1]} * 8;
  // An exactly sized copy: any read past the input is caught.
  const std::vector<uint8_t> input(data + 2, data + size);
  const uint8_t* const src = input.empty() ? nullptr : input.data();
  fuzzNormalizedCounts(limit, capacity, src, input.size());
  fuzzWholeBuffer(capacity, src, input.size());
  fuzzHuffmanWeights(src, input.size());
  return 0;
}
