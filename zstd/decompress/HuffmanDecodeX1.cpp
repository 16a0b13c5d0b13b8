// Single-symbol Huffman tables: one byte per lookup of tableLog bits.

#include "zstd/common/EntropyCommon.h"
#include "zstd/common/Errors.h"
#include "zstd/decompress/HuffmanDTable.h"
#include "zstd/decompress/HuffmanDecode.h"
#include "zstd/decompress/HuffmanFourStreams.h"

namespace {

// Reads a tree description into a table of two-byte cells, symbol then code length, and decodes
// one or four streams with it. The reader gets the weights from HUF_readStats, gives each coded
// symbol a run of cells covering the indexes that begin with its code, and records form and table
// log in the descriptor. The decoders take the table log from there, and each lookup goes through
// decodeSymbol. The internal decoders do not check the form, so a table must have been filled by
// this reader before they run.
struct ReadWorkX1 {
  // First the number of symbols of each weight, then the next free cell of each weight.
  uint32_t rankStart[16];
  uint8_t weights[256];
};
// 16 * 4 + 256 is exactly 320 bytes, so any growth here needs a larger published work area size.
static_assert(sizeof(ReadWorkX1) <= HUF_READ_DTABLE_X1_WKSP_SIZE);

inline void decodeSymbol(BIT_DStream_t* stream, uint8_t* op, const uint8_t* cells,
                         unsigned tableLog) {
  // Looking does not consume: tableLog bits choose the cell, but only the code's own length is
  // skipped, so the surplus bits begin the next lookup.
  const size_t index = BIT_lookBitsFast(stream, tableLog);
  *op = cells[2 * index];
  BIT_skipBits(stream, cells[2 * index + 1]);
}

// Fills [op, end) from one stream. With four or more bytes to go the
// container is refilled before every four lookups (at most 4 x 12 bits, the
// longest code the tables allow); the last ones need no refill: either the
// container was just refilled or it already holds all that is left of the
// stream.
inline void decodeStream(BIT_DStream_t* stream, uint8_t* op, uint8_t* const end,
                         const uint8_t* cells, unsigned tableLog) {
  // The reload stands first so that it also runs on the check that ends the loop for lack of room;
  // the last lookups rely on that refill.
  while (BIT_reloadDStream(stream) == BIT_DStream_status::unfinished && end - op > 3) {
    decodeSymbol(stream, op, cells, tableLog);
    decodeSymbol(stream, op + 1, cells, tableLog);
    decodeSymbol(stream, op + 2, cells, tableLog);
    decodeSymbol(stream, op + 3, cells, tableLog);
    op += 4;
  }
  while (op < end) decodeSymbol(stream, op++, cells, tableLog);
}

}  // namespace

// A symbol of weight w has a code of tableLog + 1 - w bits and fills 2^(w - 1) cells. With
// tableLog 3 and weights 3, 2, 1, 1 for symbols 0 to 3, cells 0 and 1 hold symbols 2 and 3 (3
// bits), cells 2 and 3 hold symbol 1 (2 bits), and cells 4 to 7 hold symbol 0 (1 bit).
size_t HUF_readDTableX1_wksp(HUF_DTable* table, const void* src, size_t srcSize, void* workspace,
                             size_t wkspSize) {
  if (wkspSize < HUF_READ_DTABLE_X1_WKSP_SIZE) return ZSTD_ERROR(tableLog_tooLarge);
  ReadWorkX1* const work = static_cast<ReadWorkX1*>(workspace);

  uint32_t nbSymbols = 0;
  uint32_t tableLog = 0;
  const size_t headerSize = HUF_readStats(work->weights, sizeof(work->weights), work->rankStart,
                                          &nbSymbols, &tableLog, src, srcSize);
  if (ERR_isError(headerSize)) return headerSize;

  HUF_DTableDesc desc = HUF_getDTableDesc(table);
  // The extra 1 comes from two cells sharing a word: capacity 11 means 2048 words, or 4096 cells,
  // enough for table log 12. Nothing has been written to the table yet, so a refused description
  // leaves it as it was.
  if (tableLog > desc.maxTableLog + 1u) return ZSTD_ERROR(tableLog_tooLarge);
  desc.tableType = HUF_TABLE_TYPE_X1;
  desc.tableLog = static_cast<uint8_t>(tableLog);
  HUF_setDTableDesc(table, desc);

  // Lower weights (longer codes) come first: turn counts into first cells.
  uint32_t next = 0;
  for (uint32_t w = 1; w <= tableLog; ++w) {
    const uint32_t count = work->rankStart[w];
    // In the example above the counts 2, 1, 1 for weights 1 to 3 become starts 0, 2, 4, and next
    // ends at 8, the full table.
    work->rankStart[w] = next;
    next += count << (w - 1);
  }

  uint8_t* const cells = HUF_cellsX1(table);
  for (uint32_t symbol = 0; symbol < nbSymbols; ++symbol) {
    const uint32_t w = work->weights[symbol];
    // Weight 0 marks a symbol that does not occur; it has no code, and the shift below would be by
    // a negative amount.
    if (w == 0) continue;
    const uint32_t length = uint32_t{1} << (w - 1);
    const uint8_t nbBits = static_cast<uint8_t>(tableLog + 1 - w);
    uint8_t* cell = cells + 2 * work->rankStart[w];
    for (uint32_t i = 0; i < length; ++i, cell += 2) {
      cell[0] = static_cast<uint8_t>(symbol);
      cell[1] = nbBits;
    }
    // The next symbol of this weight continues where this one ended, so equal lengths are ordered
    // by symbol value, as the codes are.
    work->rankStart[w] += length;
  }
  // The caller needs this size to find where the compressed streams begin.
  return headerSize;
}

size_t HUF_readDTableX1(HUF_DTable* table, const void* src, size_t srcSize) {
  uint32_t workspace[HUF_DECOMPRESS_WKSP_SIZE / sizeof(uint32_t)];
  return HUF_readDTableX1_wksp(table, src, srcSize, workspace, sizeof(workspace));
}

size_t HUF_decompress1X1_usingDTable_internal(void* dst, size_t dstSize, const void* src,
                                              size_t srcSize, const HUF_DTable* table) {
  const uint8_t* const cells = HUF_cellsX1(table);
  const unsigned tableLog = HUF_getDTableDesc(table).tableLog;
  return HUF_decodeOneStream(dst, dstSize, src, srcSize,
                             [&](BIT_DStream_t* stream, uint8_t* op, uint8_t* end) {
                               decodeStream(stream, op, end, cells, tableLog);
                             });
}

// Decodes the four streams in step, four symbols each per pass, then leaves the uneven ends to
// decodeStream. With dstSize 100 each segment has 25 bytes: six passes write 24, and one byte per
// stream remains.
size_t HUF_decompress4X1_usingDTable_internal(void* dst, size_t dstSize, const void* src,
                                              size_t srcSize, const HUF_DTable* table) {
  HUF_FourStreams s;
  const size_t r = HUF_openFourStreams(&s, dst, dstSize, src, srcSize);
  if (ERR_isError(r)) return r;
  const uint8_t* const cells = HUF_cellsX1(table);
  const unsigned tableLog = HUF_getDTableDesc(table).tableLog;
  // The passes advance these copies, not the streams in s, so the copies must be handed to
  // HUF_finishFourStreams along with the write positions.
  BIT_DStream_t b1 = s.stream[0], b2 = s.stream[1], b3 = s.stream[2], b4 = s.stream[3];

  uint8_t* op1 = s.segStart[0];
  uint8_t* op2 = s.segStart[1];
  uint8_t* op3 = s.segStart[2];
  uint8_t* op4 = s.segStart[3];
  uint8_t* const end4 = s.segEnd[3];
  // Every stream writes exactly four bytes per pass and the last segment is
  // the shortest, so bounding stream 4 bounds all four.
  if (HUF_reloadAllUnfinished(&b1, &b2, &b3, &b4) && end4 - op4 > 3) {
    do {
      // The streams are independent, so one lookup from each in turn lets the processor overlap
      // their work.
      for (int i = 0; i < 4; ++i) {
        decodeSymbol(&b1, op1 + i, cells, tableLog);
        decodeSymbol(&b2, op2 + i, cells, tableLog);
        decodeSymbol(&b3, op3 + i, cells, tableLog);
        decodeSymbol(&b4, op4 + i, cells, tableLog);
      }
      op1 += 4;
      op2 += 4;
      op3 += 4;
      op4 += 4;
      HUF_reloadAllUnfinished(&b1, &b2, &b3, &b4);
    } while (end4 - op4 > 3);
  }

  // This also does the whole decoding when the passes above never ran, because the streams or the
  // last segment were too short.
  return HUF_finishFourStreams(s, dstSize, &b1, &b2, &b3, &b4, op1, op2, op3, op4,
                               [&](BIT_DStream_t* stream, uint8_t* op, uint8_t* end) {
                                 decodeStream(stream, op, end, cells, tableLog);
                               });
}

size_t HUF_decompress1X1_usingDTable(void* dst, size_t dstSize, const void* src, size_t srcSize,
                                     const HUF_DTable* table) {
  // The table comes from the caller here, so its form is compared with X1 before the unchecked
  // internal decoder runs.
  return HUF_decodeWithTableOfType<HUF_TABLE_TYPE_X1, HUF_decompress1X1_usingDTable_internal>(
      dst, dstSize, src, srcSize, table);
}

size_t HUF_decompress4X1_usingDTable(void* dst, size_t dstSize, const void* src, size_t srcSize,
                                     const HUF_DTable* table) {
  return HUF_decodeWithTableOfType<HUF_TABLE_TYPE_X1, HUF_decompress4X1_usingDTable_internal>(
      dst, dstSize, src, srcSize, table);
}

size_t HUF_decompress1X1_DCtx_wksp_bmi2(HUF_DTable* table, void* dst, size_t dstSize,
                                        const void* src, size_t srcSize, void* workspace,
                                        size_t wkspSize, int /*bmi2*/) {
  return HUF_decompress1X1_DCtx_wksp(table, dst, dstSize, src, srcSize, workspace, wkspSize);
}

size_t HUF_decompress1X1_DCtx_wksp(HUF_DTable* table, void* dst, size_t dstSize, const void* src,
                                   size_t srcSize, void* workspace, size_t wkspSize) {
  // Reader and decoder must be of the same form: the decoder takes the cells as the reader laid
  // them out, with no check in between.
  return HUF_readTableThenDecode<HUF_readDTableX1_wksp, HUF_decompress1X1_usingDTable_internal>(
      table, dst, dstSize, src, srcSize, workspace, wkspSize);
}

size_t HUF_decompress4X1_DCtx_wksp(HUF_DTable* table, void* dst, size_t dstSize, const void* src,
                                   size_t srcSize, void* workspace, size_t wkspSize) {
  return HUF_readTableThenDecode<HUF_readDTableX1_wksp, HUF_decompress4X1_usingDTable_internal>(
      table, dst, dstSize, src, srcSize, workspace, wkspSize);
}

size_t HUF_decompress1X1_DCtx(HUF_DTable* table, void* dst, size_t dstSize, const void* src,
                              size_t srcSize) {
  return HUF_readTableThenDecodeOnStack<HUF_readDTableX1_wksp,
                                        HUF_decompress1X1_usingDTable_internal>(table, dst, dstSize,
                                                                                src, srcSize);
}

size_t HUF_decompress4X1_DCtx(HUF_DTable* table, void* dst, size_t dstSize, const void* src,
                              size_t srcSize) {
  return HUF_readTableThenDecodeOnStack<HUF_readDTableX1_wksp,
                                        HUF_decompress4X1_usingDTable_internal>(table, dst, dstSize,
                                                                                src, srcSize);
}

size_t HUF_decompress1X1(void* dst, size_t dstSize, const void* src, size_t srcSize) {
  // Capacity 11 is enough for any description up to table log 12, as the reader accepts one more
  // than the capacity.
  return HUF_decodeWithStackTable<HUF_DTABLE_LOG_X1, HUF_decompress1X1_DCtx>(dst, dstSize, src,
                                                                             srcSize);
}

size_t HUF_decompress4X1(void* dst, size_t dstSize, const void* src, size_t srcSize) {
  return HUF_decodeWithStackTable<HUF_DTABLE_LOG_X1, HUF_decompress4X1_DCtx>(dst, dstSize, src,
                                                                             srcSize);
}
