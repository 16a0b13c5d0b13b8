// Double-symbol Huffman tables: a lookup of maxTableLog bits yields two bytes
// whenever the codes of both fit in those bits, else one.

#include <string.h>

#include "zstd/common/EntropyCommon.h"
#include "zstd/common/Errors.h"
#include "zstd/common/MemoryAccess.h"
#include "zstd/decompress/HuffmanDTable.h"
#include "zstd/decompress/HuffmanDecode.h"
#include "zstd/decompress/HuffmanFourStreams.h"

namespace {

struct ReadWorkX2 {
  uint32_t rankCount[13];     // symbols per weight
  uint32_t firstSorted[13];   // index in sortedSymbol of the first of each weight
  uint32_t firstCell[13];     // first cell of each weight in the full table
  uint32_t nextCell[13];      // running copy of firstCell
  uint8_t sortedSymbol[256];  // symbols of nonzero weight, by weight then value
  uint8_t sortedWeight[256];
  uint8_t weights[256];
};
static_assert(sizeof(ReadWorkX2) <= HUF_READ_DTABLE_X2_WKSP_SIZE);

inline void fillCells(HUF_DTable* cells, uint32_t count, uint32_t cell) {
  for (uint32_t i = 0; i < count; ++i) cells[i] = cell;
}

inline void decodeSymbols(BIT_DStream_t* stream, uint8_t*& op, const HUF_DTable* cells,
                          unsigned tableLog) {
  const uint32_t cell = cells[BIT_lookBitsFast(stream, tableLog)];
  MEM_writeLE16(op, static_cast<uint16_t>(cell));
  BIT_skipBits(stream, (cell >> 16) & 0xFF);
  op += cell >> 24;
}

// Fills [op, end) from one stream. A lookup always stores two bytes, so the
// loops keep two bytes of room and the last byte is written alone.
inline void decodeStream(BIT_DStream_t* stream, uint8_t* op, uint8_t* const end,
                         const HUF_DTable* cells, unsigned tableLog) {
  while (BIT_reloadDStream(stream) == BIT_DStream_status::unfinished && end - op > 7) {
    decodeSymbols(stream, op, cells, tableLog);
    decodeSymbols(stream, op, cells, tableLog);
    decodeSymbols(stream, op, cells, tableLog);
    decodeSymbols(stream, op, cells, tableLog);
  }
  while (BIT_reloadDStream(stream) == BIT_DStream_status::unfinished && end - op >= 2)
    decodeSymbols(stream, op, cells, tableLog);
  while (end - op >= 2) decodeSymbols(stream, op, cells, tableLog);
  if (op < end) {
    const uint32_t cell = cells[BIT_lookBitsFast(stream, tableLog)];
    *op = static_cast<uint8_t>(cell);
    const unsigned nbBits = (cell >> 16) & 0xFF;
    if ((cell >> 24) == 1) {
      BIT_skipBits(stream, nbBits);
    } else if (stream->bitsConsumed < 64) {
      // Only the first of the pair is wanted and its own length is not in
      // the cell: the stream may end inside the second code.
      BIT_skipBits(stream, nbBits);
      if (stream->bitsConsumed > 64) stream->bitsConsumed = 64;
    }
  }
}

}  // namespace

size_t HUF_readDTableX2_wksp(HUF_DTable* table, const void* src, size_t srcSize, void* workspace,
                             size_t wkspSize) {
  if (wkspSize < HUF_READ_DTABLE_X2_WKSP_SIZE) return ZSTD_ERROR(tableLog_tooLarge);
  ReadWorkX2* const work = static_cast<ReadWorkX2*>(workspace);
  memset(work->rankCount, 0, sizeof(work->rankCount));
  memset(work->firstSorted, 0, sizeof(work->firstSorted));
  HUF_DTableDesc desc = HUF_getDTableDesc(table);
  const uint32_t target = desc.maxTableLog;
  if (target > HUF_DTABLE_LOG_X2) return ZSTD_ERROR(tableLog_tooLarge);

  uint32_t nbSymbols = 0;
  uint32_t tableLog = 0;
  const size_t headerSize = HUF_readStats(work->weights, sizeof(work->weights), work->rankCount,
                                          &nbSymbols, &tableLog, src, srcSize);
  if (ERR_isError(headerSize)) return headerSize;
  if (tableLog > target) return ZSTD_ERROR(tableLog_tooLarge);

  uint32_t maxWeight = tableLog;
  while (work->rankCount[maxWeight] == 0) --maxWeight;

  // Sort by weight, then by symbol value.
  uint32_t nbSorted = 0;
  for (uint32_t w = 1; w <= maxWeight; ++w) {
    work->firstSorted[w] = nbSorted;
    nbSorted += work->rankCount[w];
  }
  uint32_t* const nextSorted = work->nextCell;  // borrowed until the cells are placed
  memcpy(nextSorted, work->firstSorted, sizeof(work->firstSorted));
  for (uint32_t symbol = 0; symbol < nbSymbols; ++symbol) {
    const uint32_t w = work->weights[symbol];
    if (w == 0) continue;
    const uint32_t r = nextSorted[w]++;
    work->sortedSymbol[r] = static_cast<uint8_t>(symbol);
    work->sortedWeight[r] = static_cast<uint8_t>(w);
  }

  // A code of weight w takes 2^(target - nbBits(w)) cells of the full table.
  uint32_t next = 0;
  for (uint32_t w = 1; w <= maxWeight; ++w) {
    work->firstCell[w] = next;
    next += work->rankCount[w] << (w + target - tableLog - 1);
  }
  memcpy(work->nextCell, work->firstCell, sizeof(work->firstCell));

  const uint32_t baseline = tableLog + 1;
  const uint32_t minBits = baseline - maxWeight;  // shortest code
  HUF_DTable* const cells = table + 1;
  for (uint32_t i = 0; i < nbSorted; ++i) {
    const uint32_t symbol = work->sortedSymbol[i];
    const uint32_t w = work->sortedWeight[i];
    const uint32_t nbBits = baseline - w;
    const uint32_t freeBits = target - nbBits;
    HUF_DTable* sub = cells + work->nextCell[w];
    work->nextCell[w] += uint32_t{1} << freeBits;
    if (freeBits < minBits) {
      fillCells(sub, uint32_t{1} << freeBits, HUF_cellX2(symbol, nbBits, 1));
      continue;
    }
    // The cells after this code: the codes that fit in the free bits follow
    // it; the longer ones (the first cells, lowest weights) do not.
    const uint32_t minWeight = nbBits + baseline > target + 1 ? nbBits + baseline - target : 1;
    const uint32_t skip = work->firstCell[minWeight] >> nbBits;
    fillCells(sub, skip, HUF_cellX2(symbol, nbBits, 1));
    sub += skip;
    for (uint32_t j = work->firstSorted[minWeight]; j < nbSorted; ++j) {
      const uint32_t nbBits2 = baseline - work->sortedWeight[j];
      const uint32_t count = uint32_t{1} << (freeBits - nbBits2);
      fillCells(sub, count,
                HUF_cellX2(symbol | uint32_t{work->sortedSymbol[j]} << 8, nbBits + nbBits2, 2));
      sub += count;
    }
  }

  desc.tableType = HUF_TABLE_TYPE_X2;
  desc.tableLog = static_cast<uint8_t>(target);
  HUF_setDTableDesc(table, desc);
  return headerSize;
}

size_t HUF_readDTableX2(HUF_DTable* table, const void* src, size_t srcSize) {
  uint32_t workspace[HUF_DECOMPRESS_WKSP_SIZE / sizeof(uint32_t)];
  return HUF_readDTableX2_wksp(table, src, srcSize, workspace, sizeof(workspace));
}

size_t HUF_decompress1X2_usingDTable_internal(void* dst, size_t dstSize, const void* src,
                                              size_t srcSize, const HUF_DTable* table) {
  const HUF_DTable* const cells = table + 1;
  const unsigned tableLog = HUF_getDTableDesc(table).tableLog;
  return HUF_decodeOneStream(dst, dstSize, src, srcSize,
                             [&](BIT_DStream_t* stream, uint8_t* op, uint8_t* end) {
                               decodeStream(stream, op, end, cells, tableLog);
                             });
}

size_t HUF_decompress4X2_usingDTable_internal(void* dst, size_t dstSize, const void* src,
                                              size_t srcSize, const HUF_DTable* table) {
  HUF_FourStreams s;
  const size_t r = HUF_openFourStreams(&s, dst, dstSize, src, srcSize);
  if (ERR_isError(r)) return r;
  const HUF_DTable* const cells = table + 1;
  const unsigned tableLog = HUF_getDTableDesc(table).tableLog;
  BIT_DStream_t b1 = s.stream[0], b2 = s.stream[1], b3 = s.stream[2], b4 = s.stream[3];

  uint8_t* op1 = s.segStart[0];
  uint8_t* op2 = s.segStart[1];
  uint8_t* op3 = s.segStart[2];
  uint8_t* op4 = s.segStart[3];
  uint8_t* const end1 = s.segEnd[0];
  uint8_t* const end2 = s.segEnd[1];
  uint8_t* const end3 = s.segEnd[2];
  uint8_t* const end4 = s.segEnd[3];
  // Only stream 4 is bounded in the passes. A lookup advances one or two
  // bytes, so streams 1 to 3 move at most twice as far as stream 4, whose
  // segment is the shortest: a corrupt stream may run into the next segment
  // but never past dst, and such a run is refused below.
  while (HUF_reloadAllUnfinished(&b1, &b2, &b3, &b4) && end4 - op4 > 7) {
    for (int i = 0; i < 4; ++i) {
      decodeSymbols(&b1, op1, cells, tableLog);
      decodeSymbols(&b2, op2, cells, tableLog);
      decodeSymbols(&b3, op3, cells, tableLog);
      decodeSymbols(&b4, op4, cells, tableLog);
    }
  }
  if (op1 > end1 || op2 > end2 || op3 > end3) return ZSTD_ERROR(corruption_detected);

  return HUF_finishFourStreams(s, dstSize, &b1, &b2, &b3, &b4, op1, op2, op3, op4,
                               [&](BIT_DStream_t* stream, uint8_t* op, uint8_t* end) {
                                 decodeStream(stream, op, end, cells, tableLog);
                               });
}

size_t HUF_decompress1X2_usingDTable(void* dst, size_t dstSize, const void* src, size_t srcSize,
                                     const HUF_DTable* table) {
  return HUF_decodeWithTableOfType<HUF_TABLE_TYPE_X2, HUF_decompress1X2_usingDTable_internal>(
      dst, dstSize, src, srcSize, table);
}

size_t HUF_decompress4X2_usingDTable(void* dst, size_t dstSize, const void* src, size_t srcSize,
                                     const HUF_DTable* table) {
  return HUF_decodeWithTableOfType<HUF_TABLE_TYPE_X2, HUF_decompress4X2_usingDTable_internal>(
      dst, dstSize, src, srcSize, table);
}

size_t HUF_decompress1X2_DCtx_wksp(HUF_DTable* table, void* dst, size_t dstSize, const void* src,
                                   size_t srcSize, void* workspace, size_t wkspSize) {
  return HUF_readTableThenDecode<HUF_readDTableX2_wksp, HUF_decompress1X2_usingDTable_internal>(
      table, dst, dstSize, src, srcSize, workspace, wkspSize);
}

size_t HUF_decompress4X2_DCtx_wksp(HUF_DTable* table, void* dst, size_t dstSize, const void* src,
                                   size_t srcSize, void* workspace, size_t wkspSize) {
  return HUF_readTableThenDecode<HUF_readDTableX2_wksp, HUF_decompress4X2_usingDTable_internal>(
      table, dst, dstSize, src, srcSize, workspace, wkspSize);
}

size_t HUF_decompress1X2_DCtx(HUF_DTable* table, void* dst, size_t dstSize, const void* src,
                              size_t srcSize) {
  return HUF_readTableThenDecodeOnStack<HUF_readDTableX2_wksp,
                                        HUF_decompress1X2_usingDTable_internal>(table, dst, dstSize,
                                                                                src, srcSize);
}

size_t HUF_decompress4X2_DCtx(HUF_DTable* table, void* dst, size_t dstSize, const void* src,
                              size_t srcSize) {
  return HUF_readTableThenDecodeOnStack<HUF_readDTableX2_wksp,
                                        HUF_decompress4X2_usingDTable_internal>(table, dst, dstSize,
                                                                                src, srcSize);
}

size_t HUF_decompress1X2(void* dst, size_t dstSize, const void* src, size_t srcSize) {
  return HUF_decodeWithStackTable<HUF_DTABLE_LOG_X2, HUF_decompress1X2_DCtx>(dst, dstSize, src,
                                                                             srcSize);
}

size_t HUF_decompress4X2(void* dst, size_t dstSize, const void* src, size_t srcSize) {
  return HUF_decodeWithStackTable<HUF_DTABLE_LOG_X2, HUF_decompress4X2_DCtx>(dst, dstSize, src,
                                                                             srcSize);
}
