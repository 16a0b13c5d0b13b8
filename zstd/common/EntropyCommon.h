#pragma once

// Readers of the two entropy table headers: the normalized counts of an FSE
// table and the weights of a Huffman tree, with the error operations of the
// FSE and Huffman modules.
//
// Both readers treat their input as untrusted: they never read a byte
// outside [src, src + srcSize) and check every count against the limits the
// caller gives. Results follow the library convention (zstd.h): the header's
// size in bytes, or an error value.
//
// Thread: no state; outputs are caller memory.

#include <stddef.h>
#include <stdint.h>

// Accuracy logs that a normalized-count header may declare.
inline constexpr unsigned FSE_MIN_TABLELOG = 5;
inline constexpr unsigned FSE_TABLELOG_ABSOLUTE_MAX = 15;

// Largest Huffman weight a header may give plus one (weights 0..12 are
// counted), and the largest symbol of a Huffman tree.
inline constexpr unsigned HUF_TABLELOG_MAX = 12;
inline constexpr unsigned HUF_SYMBOLVALUE_MAX = 255;

// Reads one normalized-count header.
// In: *maxSymbolValuePtr is the largest symbol the caller accepts, and
// normalizedCounter has room for symbols 0..*maxSymbolValuePtr.
// Out: the counts (-1 for a probability below one cell), *maxSymbolValuePtr
// lowered to the last symbol present, *tableLogPtr.
// Errors: 44 for a table log above 15; 48 for a symbol beyond the caller's
// limit; 20 for counts that do not fill the table exactly, a single count of
// all 2^15 cells (it does not fit a short) or a header that runs past its input.
size_t FSE_readNCount(short* normalizedCounter, unsigned* maxSymbolValuePtr, unsigned* tableLogPtr,
                      const void* src, size_t srcSize);

// Reads one Huffman weight header (direct 4-bit weights or FSE-compressed).
// Out: huffWeight[0..*nbSymbolsPtr) with the implied last weight, rankStats
// (HUF_TABLELOG_MAX + 1 entries: the number of symbols of each weight),
// *nbSymbolsPtr, *tableLogPtr. hwSize (>= 1) is the capacity of huffWeight.
// Errors: 72 for an input shorter than the header says; 20 for weights that
// do not form a valid tree; those of FSE_decompress_wksp for the compressed form.
size_t HUF_readStats(uint8_t* huffWeight, size_t hwSize, uint32_t* rankStats,
                     uint32_t* nbSymbolsPtr, uint32_t* tableLogPtr, const void* src,
                     size_t srcSize);

// Version of the FSE module: 900.
unsigned FSE_versionNumber(void);

// The test and message of ZSTD_isError / ZSTD_getErrorName, for results of
// the FSE and Huffman operations.
unsigned FSE_isError(size_t code);
const char* FSE_getErrorName(size_t code);
unsigned HUF_isError(size_t code);
const char* HUF_getErrorName(size_t code);
