#pragma once

// Sequence decoding tables: the cells that turn an FSE state into a literal
// length, match length or offset code (with the code's base value and
// extra-bit count already resolved), the predefined tables, and the reader of
// a sequences section header that puts the three tables in force.
//
// Tables are plain arrays owned by the caller (a decompression context or a
// dictionary); the predefined tables are constants shared by every thread.
// Nothing here allocates.

#include <stddef.h>
#include <stdint.h>

#include <array>

struct ZSTD_DCtx_s;

// One cell of a sequence decoding table.
typedef struct {
  uint16_t nextState;        // base of the next state
  uint8_t nbAdditionalBits;  // extra bits read for this cell's code
  uint8_t nbBits;            // bits read for the next state
  uint32_t baseValue;        // base value of this cell's code
} ZSTD_seqSymbol;

// The cell in front of every table; decoders read only tableLog.
typedef struct {
  uint32_t fastMode;
  uint32_t tableLog;
} ZSTD_seqSymbol_header;

static_assert(sizeof(ZSTD_seqSymbol) == sizeof(ZSTD_seqSymbol_header));

// The header cell of a table, and the table log that a header cell holds.
constexpr ZSTD_seqSymbol ZSTD_seqHeaderCell(uint32_t fastMode, uint32_t tableLog) {
  return __builtin_bit_cast(ZSTD_seqSymbol, (ZSTD_seqSymbol_header{fastMode, tableLog}));
}
constexpr uint32_t ZSTD_seqTableLog(const ZSTD_seqSymbol* table) {
  return __builtin_bit_cast(ZSTD_seqSymbol_header, table[0]).tableLog;
}

// Largest code of each kind.
inline constexpr unsigned MaxLL = 35;
inline constexpr unsigned MaxOff = 31;
inline constexpr unsigned MaxML = 52;
inline constexpr unsigned MaxSeq = MaxML;  // the largest of the three

// Largest accuracy log of each kind.
inline constexpr unsigned LLFSELog = 9;
inline constexpr unsigned OffFSELog = 8;
inline constexpr unsigned MLFSELog = 9;

// Accuracy logs of the predefined tables.
inline constexpr unsigned LL_DEFAULTNORMLOG = 6;
inline constexpr unsigned OF_DEFAULTNORMLOG = 5;
inline constexpr unsigned ML_DEFAULTNORMLOG = 6;

// Cells of a table with the given log, header included.
constexpr size_t ZSTD_seqTableCells(unsigned log) { return 1 + (size_t{1} << log); }

// Symbol compression modes of a sequences section header.
typedef enum {
  set_basic = 0,
  set_rle = 1,
  set_compressed = 2,
  set_repeat = 3
} symbolEncodingType_e;

// Base values and extra-bit counts per code. For offsets the extra-bit count
// is the code and the base value is (1 << code) - 3 (0 and 1 for codes 0, 1),
// so that base + extra bits is the offset minus 3, or a repeat index.
inline constexpr uint32_t LL_base[MaxLL + 1] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,   9,   10,  11,   12,   13,   14,   15,    16,    18,
    20, 22, 24, 28, 32, 40, 48, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536};
inline constexpr uint32_t LL_bits[MaxLL + 1] = {0, 0, 0, 0, 0, 0,  0,  0,  0,  0,  0,  0,
                                                0, 0, 0, 0, 1, 1,  1,  1,  2,  2,  3,  3,
                                                4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
inline constexpr uint32_t ML_base[MaxML + 1] = {
    3,  4,  5,  6,  7,  8,  9,  10,  11,  12,  13,   14,   15,   16,   17,    18,    19,   20,
    21, 22, 23, 24, 25, 26, 27, 28,  29,  30,  31,   32,   33,   34,   35,    37,    39,   41,
    43, 47, 51, 59, 67, 83, 99, 131, 259, 515, 1027, 2051, 4099, 8195, 16387, 32771, 65539};
inline constexpr uint32_t ML_bits[MaxML + 1] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  0,  0,  0, 0,
    0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 4, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
inline constexpr uint32_t OF_base[MaxOff + 1] = {
    0,        1,         1,         5,         0xD,       0x1D,       0x3D,       0x7D,
    0xFD,     0x1FD,     0x3FD,     0x7FD,     0xFFD,     0x1FFD,     0x3FFD,     0x7FFD,
    0xFFFD,   0x1FFFD,   0x3FFFD,   0x7FFFD,   0xFFFFD,   0x1FFFFD,   0x3FFFFD,   0x7FFFFD,
    0xFFFFFD, 0x1FFFFFD, 0x3FFFFFD, 0x7FFFFFD, 0xFFFFFFD, 0x1FFFFFFD, 0x3FFFFFFD, 0x7FFFFFFD};
inline constexpr uint32_t OF_bits[MaxOff + 1] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                                 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                                 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};

// The predefined tables, header cell first.
extern const std::array<ZSTD_seqSymbol, ZSTD_seqTableCells(LL_DEFAULTNORMLOG)> LL_defaultDTable;
extern const std::array<ZSTD_seqSymbol, ZSTD_seqTableCells(OF_DEFAULTNORMLOG)> OF_defaultDTable;
extern const std::array<ZSTD_seqSymbol, ZSTD_seqTableCells(ML_DEFAULTNORMLOG)> ML_defaultDTable;

// Builds the decoding table `dt` (header + 2^tableLog cells) from normalized
// counts (-1 for a "less than one" probability). The caller guarantees that
// maxSymbolValue <= MaxSeq, tableLog is within the kind's limit and the
// counts add up to 2^tableLog (as FSE_readNCount ensures).
void ZSTD_buildFSETable(ZSTD_seqSymbol* dt, const short* normalizedCounter, unsigned maxSymbolValue,
                        const uint32_t* baseValue, const uint32_t* nbAdditionalBits,
                        unsigned tableLog);

// Sets up one table by `type` and points *tablePtr at the table in force:
// the predefined one, `tableSpace` filled from src (one-symbol or FSE
// description), or the one already in force (repeat). Returns the bytes of
// src consumed, or an error. tableSpace holds ZSTD_seqTableCells(maxLog)
// cells. A repeat is refused unless repeatAllowed; with ddictIsCold and more
// than 24 sequences the repeated table is prefetched.
size_t ZSTD_buildSeqTable(ZSTD_seqSymbol* tableSpace, const ZSTD_seqSymbol** tablePtr,
                          symbolEncodingType_e type, unsigned maxCode, unsigned maxLog,
                          const void* src, size_t srcSize, const uint32_t* baseValue,
                          const uint32_t* nbAdditionalBits, const ZSTD_seqSymbol* defaultTable,
                          uint32_t repeatAllowed, int ddictIsCold, int nbSeq);

// Reads a sequences section header and its table descriptions; stores the
// number of sequences in *nbSeqPtr and puts the three tables in force in
// dctx (LLTptr, OFTptr, MLTptr). Returns the header's size, or an error.
size_t ZSTD_decodeSeqHeaders(struct ZSTD_DCtx_s* dctx, int* nbSeqPtr, const void* src,
                             size_t srcSize);
