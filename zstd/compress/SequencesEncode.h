#pragma once

// The sequences section of a compressed block and the block body that holds
// it after the literals: for literal lengths, offsets and match lengths the
// choice of table (predefined, a single code, a new table with its
// description, or the previous block's table) by what each costs, the
// encoding tables, and the backward bit stream that interleaves the three
// FSE-coded codes of every sequence with their extra bits.
//
// Results follow the library convention (zstd.h): a size, or an error value.
// Every write stays inside [dst, dst + dstCapacity). Nothing allocates.
//
// Thread: no state beyond the caller's entropy tables and sequence store;
// one thread per call.

#include <stddef.h>
#include <stdint.h>

#include "zstd/compress/EntropyTables.h"
#include "zstd/compress/SequenceStore.h"
#include "zstd/decompress/SequenceTables.h"
#include "zstd/zstd.h"

// How one code kind is coded, as the mode byte states it (set_basic:
// predefined distribution, set_rle: one code, set_compressed: a new table,
// set_repeat: the previous block's table).
using ZSTD_tableMode = symbolEncodingType_e;

// May the predefined distribution code this block's codes?
typedef enum { ZSTD_defaultDisallowed = 0, ZSTD_defaultAllowed = 1 } ZSTD_defaultPolicy_e;

// The predefined distributions (accuracy logs LL_DEFAULTNORMLOG,
// OF_DEFAULTNORMLOG, ML_DEFAULTNORMLOG); -1 is a probability below one cell.
inline constexpr unsigned ZSTD_LL_DEFAULT_CODE_MAX = 35;
inline constexpr unsigned ZSTD_OF_DEFAULT_CODE_MAX = 28;
inline constexpr unsigned ZSTD_ML_DEFAULT_CODE_MAX = 52;
extern const short LL_defaultNorm[ZSTD_LL_DEFAULT_CODE_MAX + 1];
extern const short OF_defaultNorm[ZSTD_OF_DEFAULT_CODE_MAX + 1];
extern const short ML_defaultNorm[ZSTD_ML_DEFAULT_CODE_MAX + 1];

// Entry n: the cost in 1/256 bit of a symbol of probability n/256
// (floor(256 * log2(256 / n)); entry 0 is 0).
extern const unsigned ZSTD_costPerProbability[256];

// Workspace of ZSTD_buildSequenceTable and of the block body: the code
// counts and the table spread (also enough for the literals' Huffman coder).
inline constexpr size_t ZSTD_ENTROPY_WORKSPACE_SIZE = HUF_WORKSPACE_SIZE;

// Picks the table mode of one code kind from the counts of its codes
// (count[0..maxCode], mostFrequent the largest count, nbSeq the total, at
// least 1), the previous block's table and its repeat mode, the kind's
// predefined distribution and the strategy. *repeatMode is updated: none
// after predefined or one code, check after a new table, unchanged after a
// repeat. A repeat is picked only for a table that gives every present code
// a non-zero probability.
ZSTD_tableMode ZSTD_chooseTableMode(FSE_repeat* repeatMode, const unsigned* count, unsigned maxCode,
                                    size_t mostFrequent, size_t nbSeq, unsigned tableLogMax,
                                    const FSE_CTable* prevCTable, const short* defaultNorm,
                                    unsigned defaultNormLog, ZSTD_defaultPolicy_e isDefaultAllowed,
                                    ZSTD_strategy strategy);

// Builds the encoding table of the chosen mode into nextCTable (room for
// tableLogMax and maxCode) and writes what the mode needs into dst: the code
// for set_rle (1 byte), the table description for set_compressed, nothing
// otherwise. count may be changed. codes: the kind's code of each of the
// nbSeq sequences. prevCTable (prevCTableSize bytes) is copied for
// set_repeat. workspace: at least 2^tableLogMax bytes. Returns the bytes
// written, or an error (70 when dst is too small, the errors of
// normalization and table building).
size_t ZSTD_buildSequenceTable(void* dst, size_t dstCapacity, FSE_CTable* nextCTable,
                               unsigned tableLogMax, ZSTD_tableMode mode, unsigned* count,
                               unsigned maxCode, const uint8_t* codes, size_t nbSeq,
                               const short* defaultNorm, unsigned defaultNormLog,
                               unsigned defaultMaxCode, const FSE_CTable* prevCTable,
                               size_t prevCTableSize, void* workspace, size_t wkspSize);

// Writes the bit stream of nbSeq (at least 1) sequences with their codes and
// the three tables. Returns its size; error 70 when it does not fit
// (dstCapacity 8 or less included), 1 for no sequence.
size_t ZSTD_writeSequenceBitstream(void* dst, size_t dstCapacity, const FSE_CTable* mlCTable,
                                   const uint8_t* mlCodes, const FSE_CTable* ofCTable,
                                   const uint8_t* ofCodes, const FSE_CTable* llCTable,
                                   const uint8_t* llCodes, const seqEntry_t* sequences,
                                   size_t nbSeq);

// Writes the sequences section of the store's sequences: their count, and
// when there are any, the mode byte, the table descriptions and the bit
// stream. Fills the store's code arrays. prevFse is the previous block's
// FSE state (read only); nextFse receives the state the next block inherits
// (prevFse's whole when there is no sequence). *lastDescription is set to
// where the last new table's description begins in dst, or null when none
// was written. Error 70 when dst is too small.
size_t ZSTD_encodeSequences(seqStore_t* seqStore, const ZSTD_fseEntropy* prevFse,
                            ZSTD_fseEntropy* nextFse, ZSTD_strategy strategy, void* dst,
                            size_t dstCapacity, const uint8_t** lastDescription, void* workspace,
                            size_t wkspSize);

// Writes a compressed block's content (no block header): the literals
// section of the store's literal bytes, then the sequences section, from
// the previous block's tables prev into next. workspace:
// ZSTD_ENTROPY_WORKSPACE_SIZE bytes, 4-byte aligned. Returns the content's
// size; 0 when the block must be stored raw instead (a new table's
// description would end fewer than 4 bytes before the content's end, which
// some decoders read past); an error otherwise (70 when dst is too small).
// Whether a result saves enough to be emitted is the caller's choice, and
// next becomes the confirmed state only once the block is emitted
// compressed.
size_t ZSTD_encodeBlockBody(seqStore_t* seqStore, const ZSTD_entropyCTables_t* prev,
                            ZSTD_entropyCTables_t* next, ZSTD_strategy strategy,
                            int literalsDisabled, void* dst, size_t dstCapacity, void* workspace,
                            size_t wkspSize, int bmi2);
