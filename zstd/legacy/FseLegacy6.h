#pragma once

// FSE entropy decoding of the older frame formats 6 and 7 (both use these
// operations): the normalized-count header reader, the decoding table
// builders, and a two-state decoder of whole FSE-coded buffers (Huffman
// weights).
//
// A decoding table is an array of 32-bit words: word 0 holds {tableLog u16,
// fastMode u16}, then one cell {newState u16, symbol u8, nbBits u8} per state.
// A table for log L needs FSE_LEGACY6_DTABLE_SIZE_U32(L) words. The builder
// accepts logs up to 12 and symbols up to 255.
//
// Results follow zstd.h: a size or an error value. Nothing allocates except
// FSE_legacy6_createDTable. Thread: pure functions on caller memory.

#include <stddef.h>
#include <stdint.h>

inline constexpr unsigned FSE_LEGACY6_MAX_TABLELOG = 12;
inline constexpr unsigned FSE_LEGACY6_MAX_SYMBOL_VALUE = 255;

constexpr size_t FSE_LEGACY6_DTABLE_SIZE_U32(unsigned tableLog) {
  return 1 + (size_t{1} << tableLog);
}

typedef uint32_t FSE_legacy6_DTable;

// Word 0: tableLog in bits 0-15, fastMode in bits 16-31. Cells: newState in
// bits 0-15, symbol in bits 16-23, nbBits in bits 24-31 (in memory, the
// little-endian order of the fields above).
inline constexpr uint32_t FSE_legacy6_cell(uint32_t newState, uint32_t symbol, uint32_t nbBits) {
  return newState | symbol << 16 | nbBits << 24;
}
inline constexpr unsigned FSE_legacy6_cellNewState(uint32_t cell) { return cell & 0xFFFF; }
inline constexpr unsigned FSE_legacy6_cellSymbol(uint32_t cell) { return (cell >> 16) & 0xFF; }
inline constexpr unsigned FSE_legacy6_cellNbBits(uint32_t cell) { return cell >> 24; }
inline constexpr unsigned FSE_legacy6_tableLog(const FSE_legacy6_DTable* table) {
  return table[0] & 0xFFFF;
}

// Reads one header. In: *maxSymbolValuePtr, the largest symbol accepted. Out:
// counts 0..*maxSymbolValuePtr, the last symbol present, the table log.
// Returns the header's size: error 72 below 4 input bytes or when the header
// runs past the input, 44 for a log above 15, 48 for a zero run past the
// maximum, 1 when the counts do not close exactly.
size_t FSE_legacy6_readNCount(short* normalizedCounter, unsigned* maxSymbolValuePtr,
                              unsigned* tableLogPtr, const void* src, size_t srcSize);

// 0, or error 46 (symbol above 255), 44 (log above 12), 1 (the spread does not
// come back to 0). table must hold FSE_LEGACY6_DTABLE_SIZE_U32(tableLog) words.
size_t FSE_legacy6_buildDTable(FSE_legacy6_DTable* table, const short* normalizedCounter,
                               unsigned maxSymbolValue, unsigned tableLog);

// A table that always yields symbol and reads no bits (2 words).
size_t FSE_legacy6_buildDTable_rle(FSE_legacy6_DTable* table, uint8_t symbol);

// A table that reads nbBits per symbol and yields them; error 1 for 0 bits.
size_t FSE_legacy6_buildDTable_raw(FSE_legacy6_DTable* table, unsigned nbBits);

// A table from the process heap with room for min(tableLog, 15), or null.
FSE_legacy6_DTable* FSE_legacy6_createDTable(unsigned tableLog);
void FSE_legacy6_freeDTable(FSE_legacy6_DTable* table);

// Decodes a whole stream with two interleaved states; returns the symbols
// written (the stream decides how many), 70 when they do not fit.
size_t FSE_legacy6_decompress_usingDTable(void* dst, size_t dstCapacity, const void* src,
                                          size_t srcSize, const FSE_legacy6_DTable* table);

// Header then stream: 72 below 2 bytes or when the header takes all input.
size_t FSE_legacy6_decompress(void* dst, size_t dstCapacity, const void* src, size_t srcSize);

unsigned FSE_legacy6_isError(size_t result);
const char* FSE_legacy6_getErrorName(size_t result);
