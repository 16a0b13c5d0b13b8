#pragma once

// The entropy tables one compressed block hands to the next: the Huffman
// code of the literals and the three FSE tables of the sequence codes, each
// with the mode that says whether the next block may reuse it.
//
// A compression context keeps two of these, the state confirmed by the last
// emitted compressed block (read only while a block is coded) and the
// scratch state of the block being built; they swap when a block is emitted
// compressed. A dictionary's tables preload the confirmed state. The
// optimal parsers read the confirmed state for their prices.
//
// Plain data, copied with memcpy. Thread: owned by one context, one thread
// at a time; a dictionary's copy is read only.

#include <stdint.h>

#include "zstd/compress/FseCompress.h"
#include "zstd/compress/HuffmanCompress.h"

// May an FSE table of an earlier block be reused?
typedef enum {
  FSE_repeat_none = 0,   // no table to reuse
  FSE_repeat_check = 1,  // usable once it gives every present code a non-zero probability
  FSE_repeat_valid = 2   // known to code every code of its kind (a dictionary's)
} FSE_repeat;

// Largest code and table log of each sequence code kind on the encoding side.
inline constexpr unsigned ZSTD_LL_CODE_MAX = 35;
inline constexpr unsigned ZSTD_ML_CODE_MAX = 52;
inline constexpr unsigned ZSTD_OF_CODE_MAX = 31;
inline constexpr unsigned ZSTD_LL_TABLELOG_MAX = 9;
inline constexpr unsigned ZSTD_ML_TABLELOG_MAX = 9;
inline constexpr unsigned ZSTD_OF_TABLELOG_MAX = 8;

struct ZSTD_hufEntropy {
  HUF_codeEntry codeTable[HUF_CTABLE_SIZE];  // entries above the largest symbol are zero
  HUF_repeat repeatMode;
};

struct ZSTD_fseEntropy {
  FSE_CTable offcodeTable[FSE_CTABLE_SIZE_U32(ZSTD_OF_TABLELOG_MAX, ZSTD_OF_CODE_MAX)];
  FSE_CTable matchLengthTable[FSE_CTABLE_SIZE_U32(ZSTD_ML_TABLELOG_MAX, ZSTD_ML_CODE_MAX)];
  FSE_CTable litLengthTable[FSE_CTABLE_SIZE_U32(ZSTD_LL_TABLELOG_MAX, ZSTD_LL_CODE_MAX)];
  FSE_repeat offcodeRepeatMode;
  FSE_repeat matchLengthRepeatMode;
  FSE_repeat litLengthRepeatMode;
};

struct ZSTD_entropyCTables_t {
  ZSTD_hufEntropy huf;
  ZSTD_fseEntropy fse;
};

static_assert(sizeof(ZSTD_fseEntropy::offcodeTable) == 193 * sizeof(FSE_CTable));
static_assert(sizeof(ZSTD_fseEntropy::matchLengthTable) == 363 * sizeof(FSE_CTable));
static_assert(sizeof(ZSTD_fseEntropy::litLengthTable) == 329 * sizeof(FSE_CTable));

// No table to reuse: every repeat mode none (the tables' contents are then
// never read).
inline void ZSTD_resetEntropyTables(ZSTD_entropyCTables_t* tables) {
  tables->huf.repeatMode = HUF_repeat_none;
  tables->fse.offcodeRepeatMode = FSE_repeat_none;
  tables->fse.matchLengthRepeatMode = FSE_repeat_none;
  tables->fse.litLengthRepeatMode = FSE_repeat_none;
}
