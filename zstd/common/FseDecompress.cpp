#include "zstd/common/FseDecompress.h"

#include <stdlib.h>

#include "zstd/common/Errors.h"

FSE_DTable* FSE_createDTable(unsigned tableLog) {
  if (tableLog > FSE_TABLELOG_ABSOLUTE_MAX) {
    tableLog = FSE_TABLELOG_ABSOLUTE_MAX;
  }
  return static_cast<FSE_DTable*>(malloc(FSE_DTABLE_SIZE_U32(tableLog) * sizeof(FSE_DTable)));
}

void FSE_freeDTable(FSE_DTable* dt) { free(dt); }

size_t FSE_buildDTable(FSE_DTable* dt, const short* normalizedCounter, unsigned maxSymbolValue,
                       unsigned tableLog) {
  ZSTD_RETURN_ERROR_IF(maxSymbolValue > FSE_MAX_SYMBOL_VALUE, maxSymbolValue_tooLarge);
  ZSTD_RETURN_ERROR_IF(tableLog > FSE_MAX_TABLELOG, tableLog_tooLarge);
  const unsigned tableSize = 1u << tableLog;
  const unsigned tableMask = tableSize - 1;

  // The counts come from a caller: refuse any that do not fill the table
  // exactly before a cell is written, so that the placements below stay in it.
  unsigned total = 0;
  for (unsigned s = 0; s <= maxSymbolValue; ++s) {
    const int count = normalizedCounter[s];
    ZSTD_RETURN_ERROR_IF(count < -1, GENERIC);
    total += count == -1 ? 1u : static_cast<unsigned>(count);
  }
  ZSTD_RETURN_ERROR_IF(total != tableSize, GENERIC);

  // "Less than one" symbols take single cells from the top down.
  uint16_t symbolNext[FSE_MAX_SYMBOL_VALUE + 1];
  uint8_t cellSymbol[1u << FSE_MAX_TABLELOG];
  unsigned highThreshold = tableSize - 1;
  uint16_t fastMode = 1;
  const int largeLimit = static_cast<int>(tableSize >> 1);
  for (unsigned s = 0; s <= maxSymbolValue; ++s) {
    const int count = normalizedCounter[s];
    if (count == -1) {
      cellSymbol[highThreshold--] = static_cast<uint8_t>(s);
      symbolNext[s] = 1;
    } else {
      if (count > 0 && count >= largeLimit) {
        fastMode = 0;
      }
      symbolNext[s] = static_cast<uint16_t>(count);
    }
  }

  // Spread the other symbols. An odd step visits every cell; the step is
  // even only for logs 1 and 3, which would leave cells unwritten.
  const unsigned step = (tableSize >> 1) + (tableSize >> 3) + 3;
  ZSTD_RETURN_ERROR_IF(tableSize > 1 && (step & 1) == 0, GENERIC);
  unsigned position = 0;
  for (unsigned s = 0; s <= maxSymbolValue; ++s) {
    for (int i = 0; i < normalizedCounter[s]; ++i) {
      cellSymbol[position] = static_cast<uint8_t>(s);
      do {
        position = (position + step) & tableMask;
      } while (position > highThreshold);
    }
  }
  ZSTD_RETURN_ERROR_IF(position != 0, GENERIC);

  // Each symbol's cells, in state order, take its next-state counters x
  // upwards; a cell reads enough bits to bring x back to the table's size.
  for (unsigned u = 0; u < tableSize; ++u) {
    const uint8_t symbol = cellSymbol[u];
    const unsigned x = symbolNext[symbol]++;
    const unsigned nbBits = tableLog - ZSTD_highbit32(x);
    FSE_setCell(dt, u,
                FSE_decode_t{static_cast<uint16_t>((x << nbBits) - tableSize), symbol,
                             static_cast<uint8_t>(nbBits)});
  }
  FSE_setDTableHeader(dt, FSE_DTableHeader{static_cast<uint16_t>(tableLog), fastMode});
  return 0;
}

size_t FSE_buildDTable_rle(FSE_DTable* dt, uint8_t symbolValue) {
  FSE_setDTableHeader(dt, FSE_DTableHeader{0, 0});
  FSE_setCell(dt, 0, FSE_decode_t{0, symbolValue, 0});
  return 0;
}

size_t FSE_buildDTable_raw(FSE_DTable* dt, unsigned nbBits) {
  // Above 8 bits the cell index no longer fits in a symbol.
  ZSTD_RETURN_ERROR_IF(nbBits < 1 || nbBits > 8, GENERIC);
  const unsigned tableSize = 1u << nbBits;
  FSE_setDTableHeader(dt, FSE_DTableHeader{static_cast<uint16_t>(nbBits), 1});
  for (unsigned s = 0; s < tableSize; ++s) {
    FSE_setCell(dt, s, FSE_decode_t{0, static_cast<uint8_t>(s), static_cast<uint8_t>(nbBits)});
  }
  return 0;
}

namespace {

template <bool kFast>
inline uint8_t decodeSymbol(FSE_DState_t* state, BIT_DStream_t* bitD) {
  return kFast ? FSE_decodeSymbolFast(state, bitD) : FSE_decodeSymbol(state, bitD);
}

template <bool kFast>
size_t decompressWithTable(uint8_t* const ostart, size_t dstCapacity, const void* cSrc,
                           size_t cSrcSize, const FSE_DTable* dt) {
  uint8_t* op = ostart;
  uint8_t* const oend = ostart + dstCapacity;
  BIT_DStream_t bitD;
  ZSTD_FORWARD_IF_ERROR(BIT_initDStream(&bitD, cSrc, cSrcSize));
  FSE_DState_t state1;
  FSE_DState_t state2;
  FSE_initDState(&state1, &bitD, dt);
  FSE_initDState(&state2, &bitD, dt);

  // Four symbols per reload: a container that reloaded as unfinished holds at
  // least 57 bits, and a cell reads at most FSE_MAX_TABLELOG of them.
  while (BIT_reloadDStream(&bitD) == BIT_DStream_status::unfinished && oend - op > 3) {
    op[0] = decodeSymbol<kFast>(&state1, &bitD);
    op[1] = decodeSymbol<kFast>(&state2, &bitD);
    op[2] = decodeSymbol<kFast>(&state1, &bitD);
    op[3] = decodeSymbol<kFast>(&state2, &bitD);
    op += 4;
  }

  // The last symbols, one reload each; the stream ends when a reload
  // overflows, and the other state then holds the final symbol.
  for (;;) {
    ZSTD_RETURN_ERROR_IF(oend - op < 2, dstSize_tooSmall);
    *op++ = decodeSymbol<kFast>(&state1, &bitD);
    if (BIT_reloadDStream(&bitD) == BIT_DStream_status::overflow) {
      *op++ = decodeSymbol<kFast>(&state2, &bitD);
      break;
    }
    ZSTD_RETURN_ERROR_IF(oend - op < 2, dstSize_tooSmall);
    *op++ = decodeSymbol<kFast>(&state2, &bitD);
    if (BIT_reloadDStream(&bitD) == BIT_DStream_status::overflow) {
      *op++ = decodeSymbol<kFast>(&state1, &bitD);
      break;
    }
  }
  return static_cast<size_t>(op - ostart);
}

}  // namespace

size_t FSE_decompress_usingDTable(void* dst, size_t dstCapacity, const void* cSrc, size_t cSrcSize,
                                  const FSE_DTable* dt) {
  uint8_t* const ostart = static_cast<uint8_t*>(dst);
  if (FSE_getDTableHeader(dt).fastMode) {
    return decompressWithTable<true>(ostart, dstCapacity, cSrc, cSrcSize, dt);
  }
  return decompressWithTable<false>(ostart, dstCapacity, cSrc, cSrcSize, dt);
}

size_t FSE_decompress_wksp(void* dst, size_t dstCapacity, const void* cSrc, size_t cSrcSize,
                           FSE_DTable* workSpace, unsigned maxLog) {
  short counting[FSE_MAX_SYMBOL_VALUE + 1];
  unsigned maxSymbolValue = FSE_MAX_SYMBOL_VALUE;
  unsigned tableLog;
  const size_t headerSize = FSE_readNCount(counting, &maxSymbolValue, &tableLog, cSrc, cSrcSize);
  ZSTD_FORWARD_IF_ERROR(headerSize);
  ZSTD_RETURN_ERROR_IF(tableLog > maxLog, tableLog_tooLarge);
  ZSTD_FORWARD_IF_ERROR(FSE_buildDTable(workSpace, counting, maxSymbolValue, tableLog));
  const uint8_t* const payload = static_cast<const uint8_t*>(cSrc) + headerSize;
  return FSE_decompress_usingDTable(dst, dstCapacity, payload, cSrcSize - headerSize, workSpace);
}

size_t FSE_decompress(void* dst, size_t dstCapacity, const void* cSrc, size_t cSrcSize) {
  FSE_DTable table[FSE_DTABLE_SIZE_U32(FSE_MAX_TABLELOG)];
  return FSE_decompress_wksp(dst, dstCapacity, cSrc, cSrcSize, table, FSE_MAX_TABLELOG);
}
