#pragma once

// Internal: the Huffman decoding steps that the older formats 6 and 7 share
// (weight headers, the two table constructions, the stream decoders and the
// cost model that picks a construction). HufLegacy6.h and HufLegacy7.h wrap
// them in each format's table layout.
//
// Cells: a single-symbol cell is 2 bytes {symbol, nbBits}; a double-symbol
// cell is one 32-bit word holding the bytes produced in bits 0-15 (the first
// in the low byte), the bits consumed in bits 16-23 and the number of bytes
// produced (1 or 2) in bits 24-31.
//
// Thread: pure functions on caller memory.

#include <stddef.h>
#include <stdint.h>

#include "zstd/common/Errors.h"
#include "zstd/legacy/LegacyBitReader.h"

inline constexpr unsigned HUF_LEGACY_MAX_TABLELOG = 16;   // largest log a weight header gives
inline constexpr unsigned HUF_LEGACY_MAX_WEIGHT = 16;     // weights are below this
inline constexpr size_t HUF_LEGACY_MAX_SYMBOLS = 256;

inline constexpr uint32_t HUF_legacyDoubleCell(uint32_t sequence, uint32_t nbBits, uint32_t length) {
  return sequence | nbBits << 16 | length << 24;
}

// Reads a weight header. weights needs hwSize entries, rankStats 17.
// Returns the header size; *nbSymbolsPtr counts the implied last weight.
size_t HUF_legacyReadStats(uint8_t* weights, size_t hwSize, uint32_t* rankStats,
                           uint32_t* nbSymbolsPtr, uint32_t* tableLogPtr, const void* src,
                           size_t srcSize);

// Fills 2^tableLog single-symbol cells.
void HUF_legacyFillSingle(uint8_t* cells, const uint8_t* weights, uint32_t nbSymbols,
                          const uint32_t* rankStats, unsigned tableLog);

// Fills 2^targetLog double-symbol cells; tableLog <= targetLog <= 16.
void HUF_legacyFillDouble(uint32_t* cells, unsigned targetLog, const uint8_t* weights,
                          uint32_t nbSymbols, const uint32_t* rankStats, unsigned tableLog);

// Stream loops: fill [op, end) with symbols read from a started reader. The
// caller checks afterwards that the stream was used up exactly.
void HUF_legacyDecodeStreamSingle(LEGACY_BitReader* bits, uint8_t* op, uint8_t* end,
                                  const uint8_t* cells, unsigned tableLog);
void HUF_legacyDecodeStreamDouble(LEGACY_BitReader* bits, uint8_t* op, uint8_t* end,
                                  const uint32_t* cells, unsigned tableLog);

// Stream decoders: dstSize bytes from one stream or from four streams behind
// their 6-byte jump table. Each stream must be used up exactly (error 20).
size_t HUF_legacyDecode1XSingle(void* dst, size_t dstSize, const void* src, size_t srcSize,
                                const uint8_t* cells, unsigned tableLog);
size_t HUF_legacyDecode4XSingle(void* dst, size_t dstSize, const void* src, size_t srcSize,
                                const uint8_t* cells, unsigned tableLog);
size_t HUF_legacyDecode1XDouble(void* dst, size_t dstSize, const void* src, size_t srcSize,
                                const uint32_t* cells, unsigned tableLog);
size_t HUF_legacyDecode4XDouble(void* dst, size_t dstSize, const void* src, size_t srcSize,
                                const uint32_t* cells, unsigned tableLog);

// 1 when the double-symbol decoder is cheaper for srcSize bytes decoding to
// dstSize bytes (srcSize < dstSize, dstSize > 0); its cost is raised by
// cost >> marginShift before the comparison (format 6: 4, format 7: 3). The
// current format's cost model.
unsigned HUF_legacyPrefersDouble(size_t dstSize, size_t srcSize, unsigned marginShift);

// Reads a description into table with read(table, src, srcSize), then
// decodes what follows it with decode(dst, dstSize, rest, restSize, table);
// 72 when the description takes the whole input.
template <typename Table, typename Reader, typename Decoder>
size_t HUF_legacyReadThenDecode(Table* table, void* dst, size_t dstSize, const void* src,
                                size_t srcSize, Reader read, Decoder decode) {
  const size_t headerSize = read(table, src, srcSize);
  if (ERR_isError(headerSize)) {
    return headerSize;
  }
  if (headerSize >= srcSize) {
    return ZSTD_ERROR(srcSize_wrong);
  }
  return decode(dst, dstSize, static_cast<const uint8_t*>(src) + headerSize, srcSize - headerSize,
                table);
}
