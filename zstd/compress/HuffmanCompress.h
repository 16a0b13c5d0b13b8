#pragma once

// Huffman coding of literals: length-limited canonical codes built from byte
// counts, their tree descriptions (direct or FSE-compressed weights), one or
// four backward bit streams that HuffmanDecode.h reads, and the choice
// between a new table and the one of an earlier block.
//
// Tables. A code table is 256 HUF_codeEntry owned by the caller, one per
// byte value; nbBits 0 means the byte has no code, and entries above the
// table's largest symbol are zero. The stream coders trust the table: pass
// only tables filled by HUF_buildCTable* or HUF_readCTable, and code only
// bytes that have a code. The block entries (the *_repeat, *_wksp and
// allocating forms) check this themselves before reusing a table.
//
// Results follow the library convention (zstd.h): a size, or an error value.
// For the block entries 0 means "not compressible, store the bytes raw" and
// 1 means "one byte value fills the input, code it as RLE" (that byte is
// written to dst[0]). Every write stays inside dstCapacity; a stream that
// does not fit gives 0. Nothing here allocates.
//
// The `bmi2` flag is the processor query made once by the compression
// context; every entry accepts it and there is one implementation.
//
// Thread: no operation keeps state. A table is written by one thread; once
// built it may be read by several coders at a time.

#include <stddef.h>
#include <stdint.h>

#include "zstd/common/EntropyCommon.h"

typedef struct {
  uint16_t val;    // the code's bits, right-aligned
  uint8_t nbBits;  // code length; 0: the byte has no code
} HUF_codeEntry;

inline constexpr size_t HUF_CTABLE_SIZE = HUF_SYMBOLVALUE_MAX + 1;  // entries

// The code length the literal coder asks for (the decoder's limit).
inline constexpr unsigned HUF_TABLELOG_DEFAULT = 11;
// Largest input of one block entry.
inline constexpr size_t HUF_BLOCKSIZE_MAX = 128 * 1024;

// Work areas, in bytes, 4-byte aligned: the tree builder's, and that of the
// block entries (byte counts, a candidate table, then the builder's area).
inline constexpr size_t HUF_BUILD_CTABLE_WKSP_SIZE = 4096;
inline constexpr size_t HUF_WORKSPACE_SIZE = 6144;

// State of a table that an earlier block left for reuse.
typedef enum {
  HUF_repeat_none = 0,   // no table to reuse
  HUF_repeat_check = 1,  // usable once it is known to code every byte present
  HUF_repeat_valid = 2   // codes every byte value 0..255
} HUF_repeat;

constexpr size_t HUF_compressBound(size_t size) { return size + (size >> 8) + 137; }

// --- Tables -----------------------------------------------------------------
// Builds a code for count[0..maxSymbolValue] with lengths at most maxNbBits
// (0 means 11; at most 12) into table (entries above maxSymbolValue are left
// alone). Returns the largest code length; error 1 for a misaligned
// workspace, fewer than two symbols present or counts summing to 2^30 or
// more, 66 for a workspace below HUF_BUILD_CTABLE_WKSP_SIZE, 46 for
// maxSymbolValue above 255.
size_t HUF_buildCTable_wksp(HUF_codeEntry* table, const unsigned* count, unsigned maxSymbolValue,
                            unsigned maxNbBits, void* workSpace, size_t wkspSize);
size_t HUF_buildCTable(HUF_codeEntry* table, const unsigned* count, unsigned maxSymbolValue,
                       unsigned maxNbBits);

// Writes the tree description of table's symbols 0..maxSymbolValue, whose
// longest code is huffLog bits. Returns its size; error 46 for
// maxSymbolValue above 255, 1 when the direct form is needed for more than
// 128 symbols, 70 when it does not fit.
size_t HUF_writeCTable(void* dst, size_t dstCapacity, const HUF_codeEntry* table,
                       unsigned maxSymbolValue, unsigned huffLog);

// Reads a tree description (from a dictionary) into table. Bytes of weight 0
// get no code (nbBits 0), so a table that does not cover a byte says so.
// *maxSymbolValuePtr: in, the largest symbol accepted; out, the largest
// symbol described. Returns the description's size; error 44 for codes
// longer than 12 bits, 48 for more symbols than accepted, and the errors of
// HUF_readStats.
size_t HUF_readCTable(HUF_codeEntry* table, unsigned* maxSymbolValuePtr, const void* src,
                      size_t srcSize);

inline unsigned HUF_getNbBits(const HUF_codeEntry* table, unsigned symbol) {
  return table[symbol].nbBits;
}

// The code length limit for srcSize bytes up to maxSymbolValue, at most
// maxTableLog (0 means 11).
unsigned HUF_optimalTableLog(unsigned maxTableLog, size_t srcSize, unsigned maxSymbolValue);

// 1 when every byte with a non-zero count[0..maxSymbolValue] has a code.
int HUF_validateCTable(const HUF_codeEntry* table, const unsigned* count, unsigned maxSymbolValue);

// Bytes the counted input takes with table (the bits rounded down).
size_t HUF_estimateCompressedSize(const HUF_codeEntry* table, const unsigned* count,
                                  unsigned maxSymbolValue);

// --- Streams with a given table ---------------------------------------------
// One stream, or a 6-byte jump table and four streams. Return the size; 0
// when it does not fit, for a table with a code longer than 12 bits, or, in
// four streams, for inputs below 12 bytes or a stream beyond the 65535 bytes
// the jump table can state.
size_t HUF_compress1X_usingCTable(void* dst, size_t dstCapacity, const void* src, size_t srcSize,
                                  const HUF_codeEntry* table);
size_t HUF_compress4X_usingCTable(void* dst, size_t dstCapacity, const void* src, size_t srcSize,
                                  const HUF_codeEntry* table);

// --- Block entries ----------------------------------------------------------
// Code at most HUF_BLOCKSIZE_MAX bytes of src, a new table's description
// first, or with prevTable when *repeat allows it and it pays (then no
// description is written). maxSymbolValue 0 means 255, huffLog 0 means 11.
// A reused table is first checked to code every byte present: a "check"
// table lacking one becomes none; a "valid" table is taken as such only when
// it codes all 256 byte values, and is checked like a "check" one otherwise.
// When a new table is used, it is copied into prevTable and *repeat becomes
// none. Errors: 1 misaligned workspace, 66 workspace below
// HUF_WORKSPACE_SIZE, 72 srcSize above HUF_BLOCKSIZE_MAX, 44 huffLog above
// 12, 46 maxSymbolValue above 255.
size_t HUF_compress1X_repeat(void* dst, size_t dstCapacity, const void* src, size_t srcSize,
                             unsigned maxSymbolValue, unsigned huffLog, void* workSpace,
                             size_t wkspSize, HUF_codeEntry* prevTable, HUF_repeat* repeat,
                             int preferRepeat, int bmi2);
size_t HUF_compress4X_repeat(void* dst, size_t dstCapacity, const void* src, size_t srcSize,
                             unsigned maxSymbolValue, unsigned huffLog, void* workSpace,
                             size_t wkspSize, HUF_codeEntry* prevTable, HUF_repeat* repeat,
                             int preferRepeat, int bmi2);

// Without a previous table.
size_t HUF_compress1X_wksp(void* dst, size_t dstCapacity, const void* src, size_t srcSize,
                           unsigned maxSymbolValue, unsigned huffLog, void* workSpace,
                           size_t wkspSize);
size_t HUF_compress4X_wksp(void* dst, size_t dstCapacity, const void* src, size_t srcSize,
                           unsigned maxSymbolValue, unsigned huffLog, void* workSpace,
                           size_t wkspSize);

// With a workspace of their own: one stream, four streams.
size_t HUF_compress1X(void* dst, size_t dstCapacity, const void* src, size_t srcSize,
                      unsigned maxSymbolValue, unsigned huffLog);
size_t HUF_compress2(void* dst, size_t dstCapacity, const void* src, size_t srcSize,
                     unsigned maxSymbolValue, unsigned huffLog);
// HUF_compress2 with maxSymbolValue 255 and huffLog 11.
size_t HUF_compress(void* dst, size_t dstCapacity, const void* src, size_t srcSize);
