/*
 * Parses the header of a sequences section and prepares the three tables used to decode literal
 * lengths, offsets and match lengths. ZSTD_decodeSeqHeaders reads the sequence count and a byte of
 * modes, then calls ZSTD_buildSeqTable once per kind, moving its read position by the size each
 * call returns. Depending on the mode, the context's table pointer ends up at a constant table, at
 * the context's own storage after it is refilled, or where it already was. The order is fixed,
 * since a description's length is known only once it has been parsed. The constant tables and
 * those built from input go through the same buildTable.
 */
#include "zstd/decompress/SequenceTables.h"

#include <array>

#include "zstd/common/EntropyCommon.h"
#include "zstd/common/Errors.h"
#include "zstd/decompress/DecompressionContext.h"

namespace {

// Predefined distributions, from code 0 upward.
constexpr short kLLDefaultNorm[MaxLL + 1] = {4, 3, 2, 2, 2, 2, 2, 2, 2,  2,  2,  2,
                                             2, 1, 1, 1, 2, 2, 2, 2, 2,  2,  2,  2,
                                             2, 3, 2, 1, 1, 1, 1, 1, -1, -1, -1, -1};
// The magnitudes add up to 64, one per cell at log 6, with each -1 counting as one cell.
constexpr short kMLDefaultNorm[MaxML + 1] = {
    1, 4, 3, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  1,  1,  1,  1,  1,  1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1, -1, -1};
constexpr short kOFDefaultNorm[29] = {1, 1, 1, 1, 1, 1, 2, 2, 2, 1,  1,  1,  1,  1, 1,
                                      1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1};

// v must not be 0, for which __builtin_clz is undefined; buildTable passes counters that start at
// 1 or more for any code that owns a cell. highBit(5) is 2.
constexpr unsigned highBit(uint32_t v) { return 31 - static_cast<unsigned>(__builtin_clz(v)); }

// The table construction, shared by the run-time builder and the predefined
// tables (which the compiler builds once, so predefined mode costs nothing).
constexpr void buildTable(ZSTD_seqSymbol* dt, const short* normalizedCounter,
                          unsigned maxSymbolValue, const uint32_t* baseValue,
                          const uint32_t* nbAdditionalBits, unsigned tableLog) {
  ZSTD_seqSymbol* const tableDecode = dt + 1;
  // Per code, the next sub-state to hand out: it starts at the code's count and rises by one for
  // each cell in the last pass.
  uint16_t symbolNext[MaxSeq + 1] = {};
  const uint32_t tableSize = uint32_t{1} << tableLog;
  uint32_t highThreshold = tableSize - 1;
  uint32_t fastMode = 1;
  const short largeLimit = static_cast<short>(1 << (tableLog - 1));

  // "Less than one" symbols take single cells from the top down; the cell's
  // baseValue holds the symbol until the last pass.
  for (unsigned s = 0; s <= maxSymbolValue; ++s) {
    // For the default literal lengths at log 6, codes 32 to 35 take cells 63 down to 60, leaving
    // highThreshold at 59.
    if (normalizedCounter[s] == -1) {
      tableDecode[highThreshold--].baseValue = s;
      symbolNext[s] = 1;
    } else {
      // A code with half the cells or more (32 of 64 at log 6) clears the flag; above half, some
      // of its cells read 0 bits for the next state.
      if (normalizedCounter[s] >= largeLimit) fastMode = 0;
      symbolNext[s] = static_cast<uint16_t>(normalizedCounter[s]);
    }
  }

  const uint32_t tableMask = tableSize - 1;
  // At log 6 the step is 32 + 8 + 3 = 43. Being odd, it shares no factor with the power-of-two
  // size, so the walk visits each cell once before returning to 0, and code 0 of the default
  // literal lengths gets cells 0, 43, 22 and 1.
  const uint32_t step = (tableSize >> 1) + (tableSize >> 3) + 3;
  uint32_t position = 0;
  for (unsigned s = 0; s <= maxSymbolValue; ++s) {
    // Counts of 0 and -1 both skip this loop; the -1 codes already have their cells.
    for (int i = 0; i < normalizedCounter[s]; ++i) {
      tableDecode[position].baseValue = s;
      // Steps over the cells above highThreshold, which would otherwise lose the codes placed
      // there.
      do {
        position = (position + step) & tableMask;
      } while (position > highThreshold);
    }
  }

  for (uint32_t u = 0; u < tableSize; ++u) {
    // Read the code first: baseValue is overwritten with the real base at the end of this
    // iteration.
    const uint32_t symbol = tableDecode[u].baseValue;
    const uint32_t nextState = symbolNext[symbol]++;
    // Sub-states run from count to 2 * count - 1, and the shift brings each into tableSize..2 *
    // tableSize - 1. At log 6 a count of 3 gives 3, 4, 5: 5, 4 and 4 bits with bases 32, 0 and 16,
    // so together they cover states 0 to 63 exactly once.
    const unsigned nbBits = tableLog - highBit(nextState);
    tableDecode[u].nbBits = static_cast<uint8_t>(nbBits);
    tableDecode[u].nextState = static_cast<uint16_t>((nextState << nbBits) - tableSize);
    tableDecode[u].nbAdditionalBits = static_cast<uint8_t>(nbAdditionalBits[symbol]);
    tableDecode[u].baseValue = baseValue[symbol];
  }

  dt[0] = ZSTD_seqHeaderCell(fastMode, tableLog);
}

template <size_t Log>
constexpr std::array<ZSTD_seqSymbol, ZSTD_seqTableCells(Log)> predefined(const short* norm,
                                                                         unsigned maxSymbol,
                                                                         const uint32_t* base,
                                                                         const uint32_t* bits) {
  // Log is a template parameter because it fixes the array's size: 65 cells for log 6, header
  // included.
  std::array<ZSTD_seqSymbol, ZSTD_seqTableCells(Log)> table{};
  buildTable(table.data(), norm, maxSymbol, base, bits, Log);
  return table;
}

}  // namespace

constexpr std::array<ZSTD_seqSymbol, ZSTD_seqTableCells(LL_DEFAULTNORMLOG)> LL_defaultDTable =
    predefined<LL_DEFAULTNORMLOG>(kLLDefaultNorm, MaxLL, LL_base, LL_bits);
// The last code is 28, not MaxOff, because kOFDefaultNorm has only 29 entries.
constexpr std::array<ZSTD_seqSymbol, ZSTD_seqTableCells(OF_DEFAULTNORMLOG)> OF_defaultDTable =
    predefined<OF_DEFAULTNORMLOG>(kOFDefaultNorm, 28, OF_base, OF_bits);
constexpr std::array<ZSTD_seqSymbol, ZSTD_seqTableCells(ML_DEFAULTNORMLOG)> ML_defaultDTable =
    predefined<ML_DEFAULTNORMLOG>(kMLDefaultNorm, MaxML, ML_base, ML_bits);

void ZSTD_buildFSETable(ZSTD_seqSymbol* dt, const short* normalizedCounter, unsigned maxSymbolValue,
                        const uint32_t* baseValue, const uint32_t* nbAdditionalBits,
                        unsigned tableLog) {
  buildTable(dt, normalizedCounter, maxSymbolValue, baseValue, nbAdditionalBits, tableLog);
}

// *tablePtr is changed only on success, so an error leaves the earlier table selected.
size_t ZSTD_buildSeqTable(ZSTD_seqSymbol* tableSpace, const ZSTD_seqSymbol** tablePtr,
                          symbolEncodingType_e type, unsigned maxCode, unsigned maxLog,
                          const void* src, size_t srcSize, const uint32_t* baseValue,
                          const uint32_t* nbAdditionalBits, const ZSTD_seqSymbol* defaultTable,
                          uint32_t repeatAllowed, int ddictIsCold, int nbSeq) {
  switch (type) {
    case set_rle: {
      if (srcSize == 0) return ZSTD_ERROR(srcSize_wrong);
      const unsigned symbol = *static_cast<const uint8_t*>(src);
      // Must precede the lookups below, which index arrays of maxCode + 1 entries.
      if (symbol > maxCode) return ZSTD_ERROR(corruption_detected);
      // With log 0 and a cell that reads 0 state bits and leads to state 0, every sequence gets
      // the same code. Literal length code 20, for example, has base 24 and 2 extra bits, giving
      // lengths 24 to 27.
      tableSpace[0] = ZSTD_seqHeaderCell(0, 0);
      tableSpace[1] =
          ZSTD_seqSymbol{0, static_cast<uint8_t>(nbAdditionalBits[symbol]), 0, baseValue[symbol]};
      *tablePtr = tableSpace;
      return 1;
    }
    case set_basic:
      *tablePtr = defaultTable;
      return 0;
    case set_repeat:
      if (!repeatAllowed) return ZSTD_ERROR(corruption_detected);
      // A table from a dictionary that was not used for the previous frame
      // is likely out of cache; fetch it before the sequences need it.
      if (ddictIsCold && nbSeq > 24) {
        const char* const start = reinterpret_cast<const char*>(*tablePtr);
        // Sized for the largest table of this kind, whatever its actual log: at log 9 that is 513
        // cells of 8 bytes, 4104 bytes, or 65 prefetches.
        const size_t size = sizeof(ZSTD_seqSymbol) * ZSTD_seqTableCells(maxLog);
        for (size_t pos = 0; pos < size; pos += 64) __builtin_prefetch(start + pos, 0, 3);
      }
      return 0;
    case set_compressed: {
      unsigned tableLog;
      short norm[MaxSeq + 1];
      // Goes in as the highest code allowed and comes back as the highest one described, which
      // bounds the build below.
      unsigned maxSymbol = maxCode;
      const size_t headerSize = FSE_readNCount(norm, &maxSymbol, &tableLog, src, srcSize);
      if (ERR_isError(headerSize)) return ZSTD_ERROR(corruption_detected);
      // tableSpace has room for 2^maxLog cells plus the header, so a larger log has to be refused
      // before anything is written.
      if (tableLog > maxLog) return ZSTD_ERROR(corruption_detected);
      ZSTD_buildFSETable(tableSpace, norm, maxSymbol, baseValue, nbAdditionalBits, tableLog);
      *tablePtr = tableSpace;
      return headerSize;
    }
  }
  return ZSTD_ERROR(GENERIC);  // unreachable: the mode has two bits
}

size_t ZSTD_decodeSeqHeaders(ZSTD_DCtx* dctx, int* nbSeqPtr, const void* src, size_t srcSize) {
  const uint8_t* const istart = static_cast<const uint8_t*>(src);
  const uint8_t* const iend = istart + srcSize;
  const uint8_t* ip = istart;

  if (srcSize == 0) return ZSTD_ERROR(srcSize_wrong);
  int nbSeq = *ip++;
  // No sequences means no modes byte and no tables: the section must be exactly this one byte, and
  // the context's tables stay as they were.
  if (nbSeq == 0) {
    *nbSeqPtr = 0;
    if (srcSize != 1) return ZSTD_ERROR(srcSize_wrong);
    return 1;
  }
  // A first byte up to 127 is the count itself. From 128 to 254 it takes one more byte: 0x81 0x05
  // gives (1 << 8) + 5 = 261, with 32511 the highest. 255 is followed by a little-endian 16-bit
  // value added to 0x7F00, so that range starts at 32512.
  if (nbSeq > 0x7F) {
    if (nbSeq == 0xFF) {
      if (iend - ip < 2) return ZSTD_ERROR(srcSize_wrong);
      nbSeq = (ip[0] | (ip[1] << 8)) + 0x7F00;
      ip += 2;
    } else {
      if (iend - ip < 1) return ZSTD_ERROR(srcSize_wrong);
      nbSeq = ((nbSeq - 0x80) << 8) + *ip++;
    }
  }
  *nbSeqPtr = nbSeq;

  if (iend - ip < 1) return ZSTD_ERROR(srcSize_wrong);
  // 0xA4, for example, is 10 10 01 00 in bits: literal lengths and offsets are set_compressed,
  // match lengths set_rle.
  const auto llType = static_cast<symbolEncodingType_e>(*ip >> 6);
  const auto ofType = static_cast<symbolEncodingType_e>((*ip >> 4) & 3);
  const auto mlType = static_cast<symbolEncodingType_e>((*ip >> 2) & 3);
  ip++;

  const size_t llhSize =
      ZSTD_buildSeqTable(dctx->entropy.LLTable, &dctx->LLTptr, llType, MaxLL, LLFSELog, ip,
                         static_cast<size_t>(iend - ip), LL_base, LL_bits, LL_defaultDTable.data(),
                         dctx->fseEntropy, dctx->ddictIsCold, nbSeq);
  // Whatever the inner error was, callers see corruption_detected.
  if (ERR_isError(llhSize)) return ZSTD_ERROR(corruption_detected);
  // Adds 0 for the predefined and repeat modes, 1 for a single code, or the length of the FSE
  // description.
  ip += llhSize;

  const size_t ofhSize =
      ZSTD_buildSeqTable(dctx->entropy.OFTable, &dctx->OFTptr, ofType, MaxOff, OffFSELog, ip,
                         static_cast<size_t>(iend - ip), OF_base, OF_bits, OF_defaultDTable.data(),
                         dctx->fseEntropy, dctx->ddictIsCold, nbSeq);
  if (ERR_isError(ofhSize)) return ZSTD_ERROR(corruption_detected);
  ip += ofhSize;

  const size_t mlhSize =
      ZSTD_buildSeqTable(dctx->entropy.MLTable, &dctx->MLTptr, mlType, MaxML, MLFSELog, ip,
                         static_cast<size_t>(iend - ip), ML_base, ML_bits, ML_defaultDTable.data(),
                         dctx->fseEntropy, dctx->ddictIsCold, nbSeq);
  if (ERR_isError(mlhSize)) return ZSTD_ERROR(corruption_detected);
  ip += mlhSize;

  // The caller finds the rest of the section this many bytes after src.
  return static_cast<size_t>(ip - istart);
}
