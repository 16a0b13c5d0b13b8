/*
 * Turns an FSE-coded buffer into bytes in three stages, each also callable alone: a bit-packed
 * header becomes normalized counts, the counts become a table of state cells, and two alternating
 * states walk that table over the remaining bits. FSE_legacy6_decompress chains them, using the
 * header's size as the offset where the stream starts. The stages share only the caller's arrays,
 * so a table must be built before it is decoded with. Two further builders fill a table without
 * any counts.
 */
#include "zstd/legacy/FseLegacy6.h"

#include <stdlib.h>

#include "zstd/common/Errors.h"
#include "zstd/common/MemoryAccess.h"
#include "zstd/legacy/LegacyBitReader.h"

namespace {

constexpr unsigned kMinTableLog = 5;
constexpr unsigned kHeaderMaxTableLog = 15;

// A 32-bit little-endian window onto the input at byte offset pos; pos is
// kept at most srcSize - 4 by the caller.
inline uint32_t window(const uint8_t* in, size_t pos) { return MEM_readLE32(in + pos); }

}  // namespace

size_t FSE_legacy6_readNCount(short* normalizedCounter, unsigned* maxSymbolValuePtr,
                              unsigned* tableLogPtr, const void* src, size_t srcSize) {
  if (srcSize < 4) {
    return ZSTD_ERROR(srcSize_wrong);
  }
  const uint8_t* const in = static_cast<const uint8_t*>(src);
  const unsigned maxSymbol = *maxSymbolValuePtr;
  for (unsigned s = 0; s <= maxSymbol; ++s) {
    normalizedCounter[s] = 0;
  }
  // The window slides by whole bytes while 4 bytes stay inside the input;
  // otherwise it is pinned to the last 4 bytes and bitCount grows instead.
  const size_t lastWindow = srcSize - 4;
  size_t pos = 0;
  uint32_t bits = window(in, 0);
  unsigned nbBits = (bits & 0xF) + kMinTableLog;
  if (nbBits > kHeaderMaxTableLog) {
    return ZSTD_ERROR(tableLog_tooLarge);
  }
  *tableLogPtr = nbBits;
  bits >>= 4;
  unsigned bitCount = 4;
  // One more than the slots to hand out, so reaching 1 means the counts fill the table exactly.
  int remaining = (1 << nbBits) + 1;
  int threshold = 1 << nbBits;
  ++nbBits;
  unsigned symbol = 0;
  bool previousZero = false;
  // Moves pos without changing the absolute bit position. With srcSize 10, pos 5 and bitCount 19,
  // a two-byte move would pass lastWindow 6, so the pinned form sets pos to 6 and bitCount to 11:
  // bit 59 either way. Without pinnedShift that case changes nothing and returns false.
  const auto advance = [&](bool pinnedShift) {
    if (pos + 7 <= srcSize || pos + (bitCount >> 3) <= lastWindow) {
      pos += bitCount >> 3;
      bitCount &= 7;
    } else if (pinnedShift) {
      bitCount -= static_cast<unsigned>(8 * (lastWindow - pos));
      pos = lastWindow;
    } else {
      return false;
    }
    return true;
  };
  while (remaining > 1 && symbol <= maxSymbol) {
    if (previousZero) {
      unsigned n0 = symbol;
      // After a zero count, 2-bit fields tell how many more zeros follow; a 3 adds three and
      // announces another field. Sixteen set bits are eight such fields, hence 24.
      while ((bits & 0xFFFF) == 0xFFFF) {
        n0 += 24;
        if (pos + 5 < srcSize) {
          pos += 2;
          bits = window(in, pos) >> bitCount;
        } else {
          // Near the end the shift brings in zeros, which ends the run; bits counted past the
          // input are caught by the final size check.
          bits >>= 16;
          bitCount += 16;
        }
      }
      while ((bits & 3) == 3) {
        n0 += 3;
        bits >>= 2;
        bitCount += 2;
      }
      n0 += bits & 3;
      bitCount += 2;
      if (n0 > maxSymbol) {
        return ZSTD_ERROR(maxSymbolValue_tooSmall);
      }
      while (symbol < n0) {
        normalizedCounter[symbol++] = 0;
      }
      if (advance(false)) {
        bits = window(in, pos) >> bitCount;
      } else {
        bits >>= 2;
      }
    }
    // Values run from 0 to remaining, and the smallest max of them take one bit less. At log 5,
    // remaining is 33 and threshold 32, so max is 30: low five bits of 0 to 29 are complete, while
    // 30 and 31 need a sixth bit, giving 30 and 31 or, from 62 and 63, 32 and 33. The decrement
    // below then yields -1 to 32.
    const int max = (2 * threshold - 1) - remaining;
    int count;
    if (static_cast<int>(bits & static_cast<uint32_t>(threshold - 1)) < max) {
      count = static_cast<int>(bits & static_cast<uint32_t>(threshold - 1));
      bitCount += nbBits - 1;
    } else {
      count = static_cast<int>(bits & static_cast<uint32_t>(2 * threshold - 1));
      if (count >= threshold) {
        count -= max;
      }
      bitCount += nbBits;
    }
    --count;
    // A count of -1 still occupies one slot.
    remaining -= count < 0 ? -count : count;
    normalizedCounter[symbol++] = static_cast<short>(count);
    previousZero = count == 0;
    while (remaining < threshold) {
      --nbBits;
      threshold >>= 1;
    }
    advance(true);
    // A pinned bitCount can reach 32 or more, so the mask keeps the shift defined; reading on from
    // there makes headerSize exceed srcSize.
    bits = window(in, pos) >> (bitCount & 31);
  }
  if (remaining != 1) {
    return ZSTD_ERROR(GENERIC);
  }
  *maxSymbolValuePtr = symbol - 1;
  const size_t headerSize = pos + ((bitCount + 7) >> 3);
  if (headerSize > srcSize) {
    return ZSTD_ERROR(srcSize_wrong);
  }
  return headerSize;
}

size_t FSE_legacy6_buildDTable(FSE_legacy6_DTable* table, const short* normalizedCounter,
                               unsigned maxSymbolValue, unsigned tableLog) {
  if (maxSymbolValue > FSE_LEGACY6_MAX_SYMBOL_VALUE) {
    return ZSTD_ERROR(maxSymbolValue_tooLarge);
  }
  if (tableLog > FSE_LEGACY6_MAX_TABLELOG) {
    return ZSTD_ERROR(tableLog_tooLarge);
  }
  const uint32_t tableSize = 1u << tableLog;
  uint32_t* const cells = table + 1;
  uint16_t next[FSE_LEGACY6_MAX_SYMBOL_VALUE + 1];
  uint8_t symbols[1u << FSE_LEGACY6_MAX_TABLELOG];
  // Counts that do not fill the table exactly cannot be spread; a header
  // that closed gives such counts, but the builder is also a public entry.
  uint32_t total = 0;
  for (unsigned s = 0; s <= maxSymbolValue; ++s) {
    const int c = normalizedCounter[s];
    if (c < -1) {
      return ZSTD_ERROR(GENERIC);
    }
    total += c == -1 ? 1u : static_cast<uint32_t>(c);
  }
  if (total != tableSize) {
    return ZSTD_ERROR(GENERIC);
  }
  uint32_t highThreshold = tableSize - 1;
  uint32_t fastMode = 1;
  const int largeLimit = static_cast<int>(tableSize >> 1);
  for (unsigned s = 0; s <= maxSymbolValue; ++s) {
    // Symbols of count -1 take single cells from the top down, and the spread below skips them.
    // Starting at 1, such a cell reads tableLog bits and can move to any state.
    if (normalizedCounter[s] == -1) {
      symbols[highThreshold--] = static_cast<uint8_t>(s);
      next[s] = 1;
    } else {
      if (normalizedCounter[s] >= largeLimit) {
        fastMode = 0;
      }
      next[s] = static_cast<uint16_t>(normalizedCounter[s]);
    }
  }
  const uint32_t mask = tableSize - 1;
  // For 32 cells the step is 16 + 4 + 3 = 23, which is odd, so the walk visits each cell once
  // before it returns to 0.
  const uint32_t step = (tableSize >> 1) + (tableSize >> 3) + 3;
  uint32_t position = 0;
  for (unsigned s = 0; s <= maxSymbolValue; ++s) {
    for (int i = 0; i < normalizedCounter[s]; ++i) {
      symbols[position] = static_cast<uint8_t>(s);
      do {
        position = (position + step) & mask;
      } while (position > highThreshold);
    }
  }
  if (position != 0) {
    return ZSTD_ERROR(GENERIC);
  }
  for (uint32_t u = 0; u < tableSize; ++u) {
    const unsigned s = symbols[u];
    // A symbol's cells take x from its count upwards, and together their targets cover all states
    // once. With 32 cells and a count of 5, x = 5 reads 3 bits from base 8 (states 8 to 15), while
    // x = 8 reads 2 bits from base 0 (states 0 to 3).
    const uint32_t x = next[s]++;
    const unsigned nbBits = tableLog - ZSTD_highbit32(x);
    cells[u] = FSE_legacy6_cell((x << nbBits) - tableSize, s, nbBits);
  }
  table[0] = tableLog | fastMode << 16;
  return 0;
}

size_t FSE_legacy6_buildDTable_rle(FSE_legacy6_DTable* table, uint8_t symbol) {
  // Log 0 makes the starting state 0, and the cell leads back to it.
  table[0] = 0;
  table[1] = FSE_legacy6_cell(0, symbol, 0);
  return 0;
}

size_t FSE_legacy6_buildDTable_raw(FSE_legacy6_DTable* table, unsigned nbBits) {
  if (nbBits < 1) {
    return ZSTD_ERROR(GENERIC);
  }
  const uint32_t size = 1u << nbBits;
  for (uint32_t s = 0; s < size; ++s) {
    // With base 0 the next state is the bits just read, so the symbol is their low 8 bits.
    table[1 + s] = FSE_legacy6_cell(0, s & 0xFF, nbBits);
  }
  table[0] = nbBits | 1u << 16;
  return 0;
}

FSE_legacy6_DTable* FSE_legacy6_createDTable(unsigned tableLog) {
  if (tableLog > kHeaderMaxTableLog) {
    tableLog = kHeaderMaxTableLog;
  }
  // The words are uninitialized until a builder fills them.
  return static_cast<FSE_legacy6_DTable*>(malloc(FSE_LEGACY6_DTABLE_SIZE_U32(tableLog) * 4));
}

void FSE_legacy6_freeDTable(FSE_legacy6_DTable* table) { free(table); }

namespace {

struct FseState {
  size_t state;
  const uint32_t* cells;
};

// The symbol comes from the current cell; the bits read only choose the next state. A state
// therefore still holds one symbol when the input has run out.
inline unsigned decodeSymbol(FseState* st, LEGACY_BitReader* bits) {
  const uint32_t cell = st->cells[st->state];
  st->state = FSE_legacy6_cellNewState(cell) + LEGACY_readBits(bits, FSE_legacy6_cellNbBits(cell));
  return FSE_legacy6_cellSymbol(cell);
}

}  // namespace

size_t FSE_legacy6_decompress_usingDTable(void* dst, size_t dstCapacity, const void* src,
                                          size_t srcSize, const FSE_legacy6_DTable* table) {
  uint8_t* const out = static_cast<uint8_t*>(dst);
  LEGACY_BitReader bits;
  ZSTD_FORWARD_IF_ERROR(LEGACY_initBitReader(&bits, src, srcSize));
  const unsigned tableLog = FSE_legacy6_tableLog(table);
  FseState s1{LEGACY_readBits(&bits, tableLog), table + 1};
  LEGACY_reloadBits(&bits);
  FseState s2{LEGACY_readBits(&bits, tableLog), table + 1};
  LEGACY_reloadBits(&bits);
  size_t op = 0;
  // Four symbols of at most 12 bits each fit the refilled container.
  while (LEGACY_reloadBits(&bits) == LEGACY_bitsUnfinished && op + 3 < dstCapacity) {
    // Both states draw on one bit stream, so their alternation must stay fixed.
    out[op] = static_cast<uint8_t>(decodeSymbol(&s1, &bits));
    out[op + 1] = static_cast<uint8_t>(decodeSymbol(&s2, &bits));
    out[op + 2] = static_cast<uint8_t>(decodeSymbol(&s1, &bits));
    out[op + 3] = static_cast<uint8_t>(decodeSymbol(&s2, &bits));
    op += 4;
  }
  // The stream ends when a reload overflows; the other state then holds
  // one last symbol.
  for (;;) {
    // Room for two, because an overflow after this symbol writes the other state's last one
    // without a further check.
    if (dstCapacity - op < 2) {
      return ZSTD_ERROR(dstSize_tooSmall);
    }
    out[op++] = static_cast<uint8_t>(decodeSymbol(&s1, &bits));
    if (LEGACY_reloadBits(&bits) == LEGACY_bitsOverflow) {
      out[op++] = static_cast<uint8_t>(decodeSymbol(&s2, &bits));
      break;
    }
    if (dstCapacity - op < 2) {
      return ZSTD_ERROR(dstSize_tooSmall);
    }
    out[op++] = static_cast<uint8_t>(decodeSymbol(&s2, &bits));
    if (LEGACY_reloadBits(&bits) == LEGACY_bitsOverflow) {
      out[op++] = static_cast<uint8_t>(decodeSymbol(&s1, &bits));
      break;
    }
  }
  return op;
}

size_t FSE_legacy6_decompress(void* dst, size_t dstCapacity, const void* src, size_t srcSize) {
  if (srcSize < 2) {
    return ZSTD_ERROR(srcSize_wrong);
  }
  short counts[FSE_LEGACY6_MAX_SYMBOL_VALUE + 1];
  unsigned maxSymbol = FSE_LEGACY6_MAX_SYMBOL_VALUE;
  unsigned tableLog = 0;
  const size_t headerSize = FSE_legacy6_readNCount(counts, &maxSymbol, &tableLog, src, srcSize);
  ZSTD_FORWARD_IF_ERROR(headerSize);
  if (headerSize >= srcSize) {
    return ZSTD_ERROR(srcSize_wrong);
  }
  // Sized for log 12: the reader lets logs up to 15 through, but the builder refuses those above
  // 12 before it writes.
  FSE_legacy6_DTable table[FSE_LEGACY6_DTABLE_SIZE_U32(FSE_LEGACY6_MAX_TABLELOG)];
  ZSTD_FORWARD_IF_ERROR(FSE_legacy6_buildDTable(table, counts, maxSymbol, tableLog));
  return FSE_legacy6_decompress_usingDTable(dst, dstCapacity, static_cast<const uint8_t*>(src) + headerSize,
                                            srcSize - headerSize, table);
}

unsigned FSE_legacy6_isError(size_t result) { return ERR_isError(result); }

const char* FSE_legacy6_getErrorName(size_t result) { return ERR_getErrorName(result); }
