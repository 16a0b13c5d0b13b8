// The entry points that follow a table's form or choose one.

#include "zstd/decompress/HuffmanDecode.h"

#include "zstd/common/Errors.h"
#include "zstd/decompress/HuffmanDTable.h"
#include "zstd/decompress/HuffmanDecodeChoice.h"

// Routes Huffman decoding calls to the single-symbol or double-symbol implementation. Calls on a
// filled table take the form from its descriptor. Calls that start from a tree description compare
// estimated costs through HUF_selectDecoder, and the chosen reader records its form in the table.
// A table therefore needs its capacity from HUF_initDTable before a reader sees it, and must be
// filled before a usingDTable call.
void HUF_initDTable(HUF_DTable* table, unsigned maxTableLog) {
  const uint8_t log = static_cast<uint8_t>(maxTableLog);
  // The readers load this descriptor, change only form and table log, and store it back, so the
  // capacity set here survives each refill.
  HUF_setDTableDesc(table, HUF_DTableDesc{log, HUF_TABLE_TYPE_X1, 0, log});
}

// Shift 3 raises the double-symbol estimate by an eighth. For 512 bytes decoding to 1024,
// single-symbol costs 926 + 4 * 128 = 1438 and double-symbol 1613 + 4 * 75 = 1913, raised to 2152,
// so the result is 0. At the same ratio, 65536 output bytes give 33694 against 23414, and the
// result is 1.
unsigned HUF_selectDecoder(size_t dstSize, size_t srcSize) {
  // A margin before the larger table is preferred.
  return HUF_prefersDoubleSymbol(dstSize, srcSize, 3);
}

size_t HUF_decompress1X_usingDTable_bmi2(void* dst, size_t dstSize, const void* src, size_t srcSize,
                                         const HUF_DTable* table, int /*bmi2*/) {
  // The internal decoders do not check the form, so this test keeps cells from being read in the
  // wrong layout: byte pairs for X1, 32-bit words for X2.
  return HUF_getDTableDesc(table).tableType == HUF_TABLE_TYPE_X1
             ? HUF_decompress1X1_usingDTable_internal(dst, dstSize, src, srcSize, table)
             : HUF_decompress1X2_usingDTable_internal(dst, dstSize, src, srcSize, table);
}

size_t HUF_decompress4X_usingDTable_bmi2(void* dst, size_t dstSize, const void* src, size_t srcSize,
                                         const HUF_DTable* table, int /*bmi2*/) {
  return HUF_getDTableDesc(table).tableType == HUF_TABLE_TYPE_X1
             ? HUF_decompress4X1_usingDTable_internal(dst, dstSize, src, srcSize, table)
             : HUF_decompress4X2_usingDTable_internal(dst, dstSize, src, srcSize, table);
}

size_t HUF_decompress1X_usingDTable(void* dst, size_t dstSize, const void* src, size_t srcSize,
                                    const HUF_DTable* table) {
  return HUF_decompress1X_usingDTable_bmi2(dst, dstSize, src, srcSize, table, 0);
}

size_t HUF_decompress4X_usingDTable(void* dst, size_t dstSize, const void* src, size_t srcSize,
                                    const HUF_DTable* table) {
  return HUF_decompress4X_usingDTable_bmi2(dst, dstSize, src, srcSize, table, 0);
}

// Unlike HUF_decompress4X_DCtx, this has no stored or repeated-byte case: a srcSize equal to
// dstSize, or of 1, still goes to a table reader.
size_t HUF_decompress4X_hufOnly_wksp_bmi2(HUF_DTable* table, void* dst, size_t dstSize,
                                          const void* src, size_t srcSize, void* workspace,
                                          size_t wkspSize, int /*bmi2*/) {
  if (dstSize == 0) return ZSTD_ERROR(dstSize_tooSmall);
  if (srcSize == 0) return ZSTD_ERROR(corruption_detected);
  return HUF_selectDecoder(dstSize, srcSize)
             ? HUF_decompress4X2_DCtx_wksp(table, dst, dstSize, src, srcSize, workspace, wkspSize)
             : HUF_decompress4X1_DCtx_wksp(table, dst, dstSize, src, srcSize, workspace, wkspSize);
}

size_t HUF_decompress4X_hufOnly_wksp(HUF_DTable* table, void* dst, size_t dstSize, const void* src,
                                     size_t srcSize, void* workspace, size_t wkspSize) {
  return HUF_decompress4X_hufOnly_wksp_bmi2(table, dst, dstSize, src, srcSize, workspace, wkspSize,
                                            0);
}

size_t HUF_decompress4X_hufOnly(HUF_DTable* table, void* dst, size_t dstSize, const void* src,
                                size_t srcSize) {
  // Declared as words to give the 4-byte alignment the readers need; 2048 bytes cover both the 320
  // of the X1 reader and the 1500 of the X2 reader.
  uint32_t workspace[HUF_DECOMPRESS_WKSP_SIZE / sizeof(uint32_t)];
  return HUF_decompress4X_hufOnly_wksp(table, dst, dstSize, src, srcSize, workspace,
                                       sizeof(workspace));
}

size_t HUF_decompress4X_DCtx(HUF_DTable* table, void* dst, size_t dstSize, const void* src,
                             size_t srcSize) {
  size_t result;
  // result is set only when this returns true. An empty src with a nonzero dstSize is not settled
  // here and goes on to the reader.
  if (HUF_decodeWithoutTable(dst, dstSize, src, srcSize, &result)) return result;
  return HUF_selectDecoder(dstSize, srcSize)
             ? HUF_decompress4X2_DCtx(table, dst, dstSize, src, srcSize)
             : HUF_decompress4X1_DCtx(table, dst, dstSize, src, srcSize);
}

size_t HUF_decompress1X_DCtx_wksp(HUF_DTable* table, void* dst, size_t dstSize, const void* src,
                                  size_t srcSize, void* workspace, size_t wkspSize) {
  size_t result;
  if (HUF_decodeWithoutTable(dst, dstSize, src, srcSize, &result)) return result;
  return HUF_selectDecoder(dstSize, srcSize)
             ? HUF_decompress1X2_DCtx_wksp(table, dst, dstSize, src, srcSize, workspace, wkspSize)
             : HUF_decompress1X1_DCtx_wksp(table, dst, dstSize, src, srcSize, workspace, wkspSize);
}

size_t HUF_decompress1X_DCtx(HUF_DTable* table, void* dst, size_t dstSize, const void* src,
                             size_t srcSize) {
  uint32_t workspace[HUF_DECOMPRESS_WKSP_SIZE / sizeof(uint32_t)];
  return HUF_decompress1X_DCtx_wksp(table, dst, dstSize, src, srcSize, workspace,
                                    sizeof(workspace));
}

size_t HUF_decompress(void* dst, size_t dstSize, const void* src, size_t srcSize) {
  size_t result;
  if (HUF_decodeWithoutTable(dst, dstSize, src, srcSize, &result)) return result;
  using Decompress = size_t (*)(void*, size_t, const void*, size_t);
  // The order must match HUF_selectDecoder, whose 0 or 1 is the index.
  static constexpr Decompress kDecompress[2] = {HUF_decompress4X1, HUF_decompress4X2};
  return kDecompress[HUF_selectDecoder(dstSize, srcSize)](dst, dstSize, src, srcSize);
}
