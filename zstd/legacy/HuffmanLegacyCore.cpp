/*
 * Does the Huffman work shared by the older formats. A weight header is expanded into one weight
 * per symbol plus counts per weight; from these a fill function builds a lookup table with one or
 * up to two symbols per cell. The decoders then open one or four bit readers, run the matching
 * stream loop over each output segment, and accept the result only if every reader ends exactly.
 * The fill functions rely on the checks made while the header is read, so weights must come from
 * there.
 */
#include "zstd/legacy/HuffmanLegacyCore.h"

#include <string.h>

#include "zstd/common/Errors.h"
#include "zstd/common/MemoryAccess.h"
#include "zstd/decompress/HuffmanDecodeChoice.h"
#include "zstd/legacy/FseLegacy6.h"
#include "zstd/legacy/LegacyBitReader.h"

namespace {

// Weight counts of the run-length header bytes 242..255 (all weights 1).
constexpr uint8_t kRunLengthCounts[14] = {1, 2, 3, 4, 7, 8, 15, 16, 31, 32, 63, 64, 127, 128};

}  // namespace

// Weight w stands for a code of tableLog + 1 - w bits, which covers 2^(w-1) of the 2^tableLog
// cells; weight 0 means that the symbol is absent. The last symbol's weight is not stored but
// worked out from the space the others leave, so weights needs room for one more entry than the
// header yields.
size_t HUF_legacyReadStats(uint8_t* weights, size_t hwSize, uint32_t* rankStats,
                           uint32_t* nbSymbolsPtr, uint32_t* tableLogPtr, const void* src,
                           size_t srcSize) {
  if (srcSize == 0) {
    return ZSTD_ERROR(srcSize_wrong);
  }
  const uint8_t* const in = static_cast<const uint8_t*>(src);
  const unsigned h = in[0];
  size_t n;
  size_t headerSize;
  // The first byte selects the form: below 128 it is the size of an FSE-compressed block, from 128
  // to 241 it gives a count of packed 4-bit weights, and from 242 it picks a run of ones.
  if (h < 128) {
    headerSize = 1 + size_t{h};
    if (headerSize > srcSize) {
      return ZSTD_ERROR(srcSize_wrong);
    }
    // One slot less than hwSize is offered, to keep room for the implied last weight.
    n = FSE_legacy6_decompress(weights, hwSize - 1, in + 1, h);
    ZSTD_FORWARD_IF_ERROR(n);
  } else if (h < 242) {
    // For example, 130 means 3 weights in 2 bytes, so the header takes 3 bytes.
    n = h - 127;
    headerSize = 1 + (n + 1) / 2;
    if (headerSize > srcSize) {
      return ZSTD_ERROR(srcSize_wrong);
    }
    // Equality is refused too, because index n must stay free for the last weight. With an odd n
    // the loop below also writes index n, from the unused low half, and that value is replaced
    // later.
    if (n >= hwSize) {
      return ZSTD_ERROR(corruption_detected);
    }
    for (size_t i = 0; i < n; i += 2) {
      weights[i] = in[1 + i / 2] >> 4;
      weights[i + 1] = in[1 + i / 2] & 15;
    }
  } else {
    n = kRunLengthCounts[h - 242];
    headerSize = 1;
    if (n >= hwSize) {
      return ZSTD_ERROR(corruption_detected);
    }
    memset(weights, 1, n);
  }
  for (unsigned w = 0; w <= HUF_LEGACY_MAX_WEIGHT; ++w) {
    rankStats[w] = 0;
  }
  uint32_t total = 0;
  for (size_t i = 0; i < n; ++i) {
    if (weights[i] >= HUF_LEGACY_MAX_WEIGHT) {
      return ZSTD_ERROR(corruption_detected);
    }
    ++rankStats[weights[i]];
    // Adds 2^(w-1) cells, and nothing for weight 0: weight 3 gives 8 >> 1 = 4.
    total += (1u << weights[i]) >> 1;
  }
  // A table with no cells has no code, and zero has no highest bit to take below.
  if (total == 0) {
    return ZSTD_ERROR(corruption_detected);
  }
  // Takes the smallest power of two strictly above total, so some space is always left for the
  // last symbol. Weights 2, 1, 1 give total 4, hence log 3, and the rest of 4 makes the last
  // weight 3.
  const unsigned tableLog = ZSTD_highbit32(total) + 1;
  if (tableLog > HUF_LEGACY_MAX_TABLELOG) {
    return ZSTD_ERROR(corruption_detected);
  }
  const uint32_t rest = (1u << tableLog) - total;
  // One symbol must fill the whole gap, and a single code can only cover a power of two.
  if ((rest & (rest - 1)) != 0) {
    return ZSTD_ERROR(corruption_detected);
  }
  const unsigned lastWeight = ZSTD_highbit32(rest) + 1;
  weights[n] = static_cast<uint8_t>(lastWeight);
  ++rankStats[lastWeight];
  // In a complete prefix code the longest codes come in pairs, so weight 1 must occur an even
  // number of times and at least twice.
  if (rankStats[1] < 2 || (rankStats[1] & 1) != 0) {
    return ZSTD_ERROR(corruption_detected);
  }
  *nbSymbolsPtr = static_cast<uint32_t>(n + 1);
  *tableLogPtr = tableLog;
  return headerSize;
}

void HUF_legacyFillSingle(uint8_t* cells, const uint8_t* weights, uint32_t nbSymbols,
                          const uint32_t* rankStats, unsigned tableLog) {
  uint32_t start[HUF_LEGACY_MAX_WEIGHT + 1];
  uint32_t next = 0;
  // Weights are laid out in ascending order, so the longest codes get the lowest cells. No weight
  // can exceed tableLog, since its cells would not fit.
  for (unsigned w = 1; w <= tableLog; ++w) {
    start[w] = next;
    next += rankStats[w] << (w - 1);
  }
  for (uint32_t s = 0; s < nbSymbols; ++s) {
    const unsigned w = weights[s];
    if (w == 0) {
      continue;
    }
    // With weights 2, 1, 1 and log 2, symbols 1 and 2 take cells 0 and 1 with 2 bits each, and
    // symbol 0 takes cells 2 and 3 with 1 bit.
    const uint32_t length = 1u << (w - 1);
    const uint8_t nbBits = static_cast<uint8_t>(tableLog + 1 - w);
    for (uint32_t u = start[w]; u < start[w] + length; ++u) {
      cells[2 * u] = static_cast<uint8_t>(s);
      cells[2 * u + 1] = nbBits;
    }
    start[w] += length;
  }
}

// Builds cells indexed by targetLog bits, which must be at least tableLog. Each first symbol owns
// a block of cells; where enough index bits follow its code, the block is split again by the
// second symbol.
void HUF_legacyFillDouble(uint32_t* cells, unsigned targetLog, const uint8_t* weights,
                          uint32_t nbSymbols, const uint32_t* rankStats, unsigned tableLog) {
  unsigned maxW = tableLog;
  // Finds the heaviest weight in use, that is, the shortest code. It stops because weight 1 is
  // present in every accepted header.
  while (rankStats[maxW] == 0) {
    --maxW;
  }
  // Symbols sorted by weight, by symbol within a weight; weight 0 left out.
  uint32_t rankStart[HUF_LEGACY_MAX_WEIGHT + 2];
  uint32_t sortedSize = 0;
  for (unsigned w = 1; w <= maxW; ++w) {
    rankStart[w] = sortedSize;
    sortedSize += rankStats[w];
  }
  rankStart[maxW + 1] = sortedSize;
  uint8_t sortedSymbol[HUF_LEGACY_MAX_SYMBOLS];
  uint8_t sortedWeight[HUF_LEGACY_MAX_SYMBOLS];
  {
    uint32_t fill[HUF_LEGACY_MAX_WEIGHT + 2];
    // A copy is advanced, because rankStart is needed intact to find where the second symbols
    // begin.
    memcpy(fill, rankStart, sizeof fill);
    for (uint32_t s = 0; s < nbSymbols; ++s) {
      const unsigned w = weights[s];
      if (w == 0) {
        continue;
      }
      sortedSymbol[fill[w]] = static_cast<uint8_t>(s);
      sortedWeight[fill[w]] = static_cast<uint8_t>(w);
      ++fill[w];
    }
  }
  // First cell of each weight in a table of targetLog bits; the same for a
  // sub-table of targetLog - c bits is this shifted right by c.
  uint32_t rankVal0[HUF_LEGACY_MAX_WEIGHT + 2];
  {
    const unsigned rescale = targetLog - tableLog;  // weight w takes 2^(w + rescale - 1) cells
    uint32_t next = 0;
    for (unsigned w = 1; w <= maxW; ++w) {
      rankVal0[w] = next;
      next += rankStats[w] << (w + rescale - 1);
    }
  }
  const unsigned baseline = tableLog + 1;
  const unsigned minBits = baseline - maxW;
  uint32_t running[HUF_LEGACY_MAX_WEIGHT + 2];
  memcpy(running, rankVal0, sizeof running);
  for (uint32_t i = 0; i < sortedSize; ++i) {
    const uint32_t s = sortedSymbol[i];
    const unsigned w = sortedWeight[i];
    const unsigned nbBits = baseline - w;
    const uint32_t start = running[w];
    const uint32_t length = 1u << (targetLog - nbBits);
    const unsigned sizeLog = targetLog - nbBits;
    // sizeLog is the number of index bits left after the first code. A second symbol is possible
    // only if at least the shortest code fits in them.
    if (sizeLog >= minBits) {
      // Room for a second symbol: a sub-table indexed by the bits that
      // follow this code.
      uint32_t* const sub = cells + start;
      // Solves for the lightest weight whose code still fits. With targetLog 12, tableLog 11 and a
      // 5-bit first code, 7 bits are left and the result is 5 + 12 - 12 = 5, whose code has
      // exactly 7 bits.
      const int mw = static_cast<int>(nbBits + baseline) - static_cast<int>(targetLog);
      const unsigned minWeight = mw < 1 ? 1u : static_cast<unsigned>(mw);
      uint32_t pos[HUF_LEGACY_MAX_WEIGHT + 2];
      for (unsigned v = 1; v <= maxW; ++v) {
        pos[v] = rankVal0[v] >> nbBits;
      }
      // The cells below the first fitting weight start with codes too long to be complete in the
      // index, so they yield the first symbol alone and leave the rest for the next lookup.
      if (minWeight > 1) {
        const uint32_t one = HUF_legacyDoubleCell(s, nbBits, 1);
        for (uint32_t u = 0; u < pos[minWeight]; ++u) {
          sub[u] = one;
        }
      }
      for (uint32_t j = rankStart[minWeight]; j < sortedSize; ++j) {
        const unsigned w2 = sortedWeight[j];
        const unsigned nbBits2 = baseline - w2;
        const uint32_t length2 = 1u << (sizeLog - nbBits2);
        // The first symbol sits in the low byte, so a little-endian store writes the pair in
        // output order. The bit count covers both codes, letting one skip consume them together.
        const uint32_t two = HUF_legacyDoubleCell(s | uint32_t{sortedSymbol[j]} << 8,
                                                  nbBits + nbBits2, 2);
        for (uint32_t u = pos[w2]; u < pos[w2] + length2; ++u) {
          sub[u] = two;
        }
        pos[w2] += length2;
      }
    } else {
      const uint32_t one = HUF_legacyDoubleCell(s, nbBits, 1);
      for (uint32_t u = start; u < start + length; ++u) {
        cells[u] = one;
      }
    }
    // Moves on to the block of the next symbol with the same weight.
    running[w] += length;
  }
}

namespace {

inline uint8_t lookupSingle(LEGACY_BitReader* bits, const uint8_t* cells, unsigned tableLog) {
  const size_t v = LEGACY_peekBits(bits, tableLog);
  LEGACY_skipBits(bits, cells[2 * v + 1]);
  return cells[2 * v];
}

}  // namespace

void HUF_legacyDecodeStreamSingle(LEGACY_BitReader* bits, uint8_t* op, uint8_t* const end,
                                  const uint8_t* cells, unsigned tableLog) {
  // A refilled container holds at least 57 unused bits.
  const size_t perRefill = tableLog <= 14 ? 4 : 2;
  // Refilled before the count is tested, so that the loop never ends with
  // the last symbols' bits still outside the container.
  while (LEGACY_reloadBits(bits) == LEGACY_bitsUnfinished && static_cast<size_t>(end - op) > 3) {
    // Four lookups of at most 14 bits use 56 bits, within the 57 available. The loop condition
    // leaves room for four bytes, so the bound needs no test inside.
    for (size_t i = 0; i < perRefill; ++i) {
      *op++ = lookupSingle(bits, cells, tableLog);
    }
  }
  // Either at most 3 symbols (48 bits) are left in a container just
  // refilled, or the window has reached the first byte and holds every
  // remaining bit.
  while (op < end) {
    *op++ = lookupSingle(bits, cells, tableLog);
  }
}

namespace {

inline void lookupDouble(LEGACY_BitReader* bits, uint8_t** op, const uint32_t* cells,
                         unsigned tableLog) {
  const uint32_t cell = cells[LEGACY_peekBits(bits, tableLog)];
  // Two bytes are stored even for a one-symbol cell, so callers need two bytes of room. The
  // surplus byte is overwritten by the next symbol, as op advances only by the cell's length.
  MEM_writeLE16(*op, static_cast<uint16_t>(cell));
  LEGACY_skipBits(bits, (cell >> 16) & 0xFF);
  *op += cell >> 24;
}

}  // namespace

void HUF_legacyDecodeStreamDouble(LEGACY_BitReader* bits, uint8_t* op, uint8_t* const end,
                                  const uint32_t* cells, unsigned tableLog) {
  const size_t perRefill = tableLog <= 14 ? 4 : 3;
  // More than 7 free bytes are needed because four lookups can write 8.
  while (static_cast<size_t>(end - op) > 7 && LEGACY_reloadBits(bits) == LEGACY_bitsUnfinished) {
    for (size_t i = 0; i < perRefill; ++i) {
      lookupDouble(bits, &op, cells, tableLog);
    }
  }
  // Near the end each lookup gets its own refill, since fewer than 8 bytes may be left.
  while (static_cast<size_t>(end - op) >= 2 && LEGACY_reloadBits(bits) == LEGACY_bitsUnfinished) {
    lookupDouble(bits, &op, cells, tableLog);
  }
  // No further full refill is possible here, so the remaining pairs come from bits already in the
  // container.
  while (static_cast<size_t>(end - op) >= 2) {
    lookupDouble(bits, &op, cells, tableLog);
  }
  if (op < end) {
    // The last byte takes only the first symbol of its cell.
    const uint32_t cell = cells[LEGACY_peekBits(bits, tableLog)];
    *op = static_cast<uint8_t>(cell);
    const unsigned nbBits = (cell >> 16) & 0xFF;
    // For a two-symbol cell the count includes a second code that yields no output and may reach
    // past the stream's end. It is capped at 64, the container's size: 60 bits used plus a 7-bit
    // pair gives 64, not 67.
    if ((cell >> 24) == 1) {
      LEGACY_skipBits(bits, nbBits);
    } else if (bits->bitsConsumed < 64) {
      bits->bitsConsumed += nbBits;
      if (bits->bitsConsumed > 64) {
        bits->bitsConsumed = 64;
      }
    }
  }
}

namespace {

// Output is written before the end test, so dst may hold decoded bytes even when an error is
// returned.
template <typename Cells, typename DecodeSegment>
size_t decodeOne(void* dst, size_t dstSize, const void* src, size_t srcSize, Cells cells,
                 unsigned tableLog, DecodeSegment decodeSegment) {
  LEGACY_BitReader bits;
  ZSTD_FORWARD_IF_ERROR(LEGACY_initBitReader(&bits, src, srcSize));
  uint8_t* const out = static_cast<uint8_t*>(dst);
  decodeSegment(&bits, out, out + dstSize, cells, tableLog);
  if (!LEGACY_bitsEnded(&bits)) {
    return ZSTD_ERROR(corruption_detected);
  }
  return dstSize;
}

// Four streams, each over its segment of ceil(dstSize / 4) bytes (the last
// takes the rest). For outputs below 9 bytes the segments reach past
// dstSize; they are then decoded into a scratch area.
template <typename Cells, typename DecodeSegment>
size_t decodeFour(void* dst, size_t dstSize, const void* src, size_t srcSize, Cells cells,
                  unsigned tableLog, DecodeSegment decodeSegment) {
  // Ten bytes are the 6-byte jump table plus at least one byte for each stream.
  if (srcSize < 10) {
    return ZSTD_ERROR(corruption_detected);
  }
  const uint8_t* const in = static_cast<const uint8_t*>(src);
  const size_t size1 = MEM_readLE16(in), size2 = MEM_readLE16(in + 2), size3 = MEM_readLE16(in + 4);
  // Guards the subtraction that yields the fourth size. With srcSize 100 and sizes 20, 25 and 30,
  // the last stream gets 94 - 75 = 19 bytes.
  if (size1 + size2 + size3 > srcSize - 6) {
    return ZSTD_ERROR(corruption_detected);
  }
  const size_t size4 = srcSize - 6 - size1 - size2 - size3;
  LEGACY_BitReader bits[4];
  const uint8_t* streamStart = in + 6;
  const size_t sizes[4] = {size1, size2, size3, size4};
  // All four readers are opened before decoding, so a stream that fails to open leaves the output
  // unwritten.
  for (int k = 0; k < 4; ++k) {
    ZSTD_FORWARD_IF_ERROR(LEGACY_initBitReader(&bits[k], streamStart, sizes[k]));
    streamStart += sizes[k];
  }
  const size_t segment = (dstSize + 3) / 4;
  uint8_t scratch[16];
  // This happens only for sizes 1, 2 and 5. For 5 the segments end at 2, 4, 6 and 6, so 6 bytes go
  // to scratch and 5 are copied out.
  uint8_t* const out = 3 * segment > dstSize ? scratch : static_cast<uint8_t*>(dst);
  const size_t ends[4] = {segment, 2 * segment, 3 * segment,
                          dstSize > 3 * segment ? dstSize : 3 * segment};
  size_t begin = 0;
  for (int k = 0; k < 4; ++k) {
    decodeSegment(&bits[k], out + begin, out + ends[k], cells, tableLog);
    begin = ends[k];
  }
  for (int k = 0; k < 4; ++k) {
    if (!LEGACY_bitsEnded(&bits[k])) {
      return ZSTD_ERROR(corruption_detected);
    }
  }
  if (out == scratch) {
    memcpy(dst, scratch, dstSize);
  }
  return dstSize;
}

}  // namespace

// These four wrappers pair a cell layout with the stream loop that understands it; the cells and
// the log must come from the matching fill function.
size_t HUF_legacyDecode1XSingle(void* dst, size_t dstSize, const void* src, size_t srcSize,
                                const uint8_t* cells, unsigned tableLog) {
  return decodeOne(dst, dstSize, src, srcSize, cells, tableLog, HUF_legacyDecodeStreamSingle);
}

size_t HUF_legacyDecode4XSingle(void* dst, size_t dstSize, const void* src, size_t srcSize,
                                const uint8_t* cells, unsigned tableLog) {
  return decodeFour(dst, dstSize, src, srcSize, cells, tableLog, HUF_legacyDecodeStreamSingle);
}

size_t HUF_legacyDecode1XDouble(void* dst, size_t dstSize, const void* src, size_t srcSize,
                                const uint32_t* cells, unsigned tableLog) {
  return decodeOne(dst, dstSize, src, srcSize, cells, tableLog, HUF_legacyDecodeStreamDouble);
}

size_t HUF_legacyDecode4XDouble(void* dst, size_t dstSize, const void* src, size_t srcSize,
                                const uint32_t* cells, unsigned tableLog) {
  return decodeFour(dst, dstSize, src, srcSize, cells, tableLog, HUF_legacyDecodeStreamDouble);
}

// Format 6 passes a margin shift of 4 and format 7 passes 3; the model itself is shared.
unsigned HUF_legacyPrefersDouble(size_t dstSize, size_t srcSize, unsigned marginShift) {
  return HUF_prefersDoubleSymbol(dstSize, srcSize, marginShift);
}
