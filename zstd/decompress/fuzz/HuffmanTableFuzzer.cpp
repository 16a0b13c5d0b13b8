// libFuzzer target for the Huffman table readers and stream decoders.
//
// The first two input bytes give the output size (1 to 8192), the third the
// tables' capacities; the rest is a tree description followed by streams. It
// is read into a single- and a double-symbol table, and what follows the
// description is decoded as one stream and as four, into an output of exactly
// that size (AddressSanitizer sees any byte written past it). The one-call
// forms run on the whole rest too. Any result is fine; only memory faults
// and undefined behaviour are failures.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zstd/common/Errors.h"
#include "zstd/decompress/HuffmanDecode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const size_t dstSize = 1 + ((data[0] | data[1] << 8) & 8191);
  const unsigned capacityX1 = (data[2] & 1) ? HUF_DTABLE_LOG_X1 : HUF_DTABLE_LOG_X2;
  const unsigned capacityX2 = (data[2] & 2) ? HUF_CODE_LENGTH_MAX : HUF_DTABLE_LOG_X2;
  const uint8_t* const src = data + 3;
  const size_t srcSize = size - 3;

  std::vector<uint8_t> dst(dstSize);
  std::vector<uint32_t> workspace(HUF_DECOMPRESS_WKSP_SIZE / sizeof(uint32_t));
  const size_t wkspSize = workspace.size() * sizeof(uint32_t);

  for (int form = 0; form < 2; ++form) {
    const unsigned capacity = form == 0 ? capacityX1 : capacityX2;
    std::vector<HUF_DTable> table(HUF_DTableWords(capacity));
    HUF_initDTable(table.data(), capacity);
    const size_t headerSize =
        form == 0 ? HUF_readDTableX1_wksp(table.data(), src, srcSize, workspace.data(), wkspSize)
                  : HUF_readDTableX2_wksp(table.data(), src, srcSize, workspace.data(), wkspSize);
    if (ERR_isError(headerSize) || headerSize >= srcSize) continue;
    HUF_decompress1X_usingDTable_bmi2(dst.data(), dstSize, src + headerSize, srcSize - headerSize,
                                      table.data(), form);
    HUF_decompress4X_usingDTable_bmi2(dst.data(), dstSize, src + headerSize, srcSize - headerSize,
                                      table.data(), form);
  }

  std::vector<HUF_DTable> table(HUF_DTableWords(HUF_DTABLE_LOG_X2));
  HUF_initDTable(table.data(), HUF_DTABLE_LOG_X2);
  HUF_decompress4X_hufOnly_wksp_bmi2(table.data(), dst.data(), dstSize, src, srcSize,
                                     workspace.data(), wkspSize, 0);
  HUF_initDTable(table.data(), HUF_DTABLE_LOG_X2);
  HUF_decompress1X1_DCtx_wksp_bmi2(table.data(), dst.data(), dstSize, src, srcSize,
                                   workspace.data(), wkspSize, 0);
  return 0;
}
