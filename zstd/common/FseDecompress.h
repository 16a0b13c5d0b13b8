#pragma once

// FSE decoding tables and the decoders that use them.
//
// Tables. An FSE_DTable is an array of 32-bit words owned by the caller:
// word 0 is an FSE_DTableHeader, then one FSE_decode_t cell per state. A
// table of accuracy log L takes FSE_DTABLE_SIZE_U32(L) words. The builders
// accept L up to FSE_MAX_TABLELOG and symbols up to FSE_MAX_SYMBOL_VALUE.
// The decoders trust the table: pass only tables filled by a builder below
// (or copies of them).
//
// States. An FSE_DState_t walks a table over a backward bit stream
// (BitReader.h). The fast decoding step needs a table whose fastMode is 1
// (every cell reads at least one bit).
//
// Results follow the library convention (zstd.h). Nothing here allocates
// except FSE_createDTable.
//
// Thread: no operation keeps state. A table is written by one thread; once
// built it may be read by several decoders at a time.

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "zstd/common/BitReader.h"
#include "zstd/common/EntropyCommon.h"

typedef uint32_t FSE_DTable;

// Limits of the table builders.
inline constexpr unsigned FSE_MAX_TABLELOG = 12;
inline constexpr unsigned FSE_MAX_SYMBOL_VALUE = 255;

// Words of a table of accuracy log maxTableLog, header included.
constexpr size_t FSE_DTABLE_SIZE_U32(unsigned maxTableLog) {
  return 1 + (size_t{1} << maxTableLog);
}

// Word 0 of a table.
typedef struct {
  uint16_t tableLog;
  uint16_t fastMode;  // 1 when no cell reads 0 bits
} FSE_DTableHeader;

// One cell per state.
typedef struct {
  uint16_t newState;  // base of the next state
  uint8_t symbol;
  uint8_t nbBits;  // bits read for the next state
} FSE_decode_t;

static_assert(sizeof(FSE_DTableHeader) == sizeof(FSE_DTable) &&
              sizeof(FSE_decode_t) == sizeof(FSE_DTable));

// Words are read and written through memcpy, so a table may be any array of
// FSE_DTable words without breaking the aliasing rules.
inline FSE_DTableHeader FSE_getDTableHeader(const FSE_DTable* dt) {
  FSE_DTableHeader header;
  memcpy(&header, dt, sizeof header);
  return header;
}
inline void FSE_setDTableHeader(FSE_DTable* dt, FSE_DTableHeader header) {
  memcpy(dt, &header, sizeof header);
}

// Cell `state` of a table (state < 2^tableLog).
inline FSE_decode_t FSE_getCell(const FSE_DTable* dt, size_t state) {
  FSE_decode_t cell;
  memcpy(&cell, dt + 1 + state, sizeof cell);
  return cell;
}
inline void FSE_setCell(FSE_DTable* dt, size_t state, FSE_decode_t cell) {
  memcpy(dt + 1 + state, &cell, sizeof cell);
}

// --- Tables -----------------------------------------------------------------
// A heap table for accuracy logs up to min(tableLog, 15), contents not
// initialised, or null. Plain process heap: release it with FSE_freeDTable.
FSE_DTable* FSE_createDTable(unsigned tableLog);
void FSE_freeDTable(FSE_DTable* dt);

// Builds the table of the normalized counts (as FSE_readNCount gives them)
// into dt, which has FSE_DTABLE_SIZE_U32(tableLog) words. Returns 0 or an
// error: 46 for maxSymbolValue above 255, 44 for tableLog above 12, 1 when
// the counts do not add up to 2^tableLog.
size_t FSE_buildDTable(FSE_DTable* dt, const short* normalizedCounter, unsigned maxSymbolValue,
                       unsigned tableLog);

// A table that always yields symbolValue and reads no bits (2 words).
size_t FSE_buildDTable_rle(FSE_DTable* dt, uint8_t symbolValue);

// A table that reads nbBits bits per symbol and yields them as the symbol
// (FSE_DTABLE_SIZE_U32(nbBits) words). Error 1 for nbBits 0 or above 8.
size_t FSE_buildDTable_raw(FSE_DTable* dt, unsigned nbBits);

// --- Whole buffers ----------------------------------------------------------
// Decodes one FSE bit stream with two interleaved states; returns the bytes
// written. The stream sets the amount of output; error 70 when it does not
// fit in dstCapacity, and the errors of BIT_initDStream.
size_t FSE_decompress_usingDTable(void* dst, size_t dstCapacity, const void* cSrc, size_t cSrcSize,
                                  const FSE_DTable* dt);

// Reads a normalized-count header, builds its table in workSpace
// (FSE_DTABLE_SIZE_U32(maxLog) words) and decodes the bytes after the header.
// Error 44 for a table log above maxLog; 72 when no payload follows the header.
size_t FSE_decompress_wksp(void* dst, size_t dstCapacity, const void* cSrc, size_t cSrcSize,
                           FSE_DTable* workSpace, unsigned maxLog);

// FSE_decompress_wksp with a table of its own and maxLog FSE_MAX_TABLELOG.
size_t FSE_decompress(void* dst, size_t dstCapacity, const void* cSrc, size_t cSrcSize);

// --- Decoding states --------------------------------------------------------
typedef struct {
  size_t state;
  const FSE_DTable* table;
} FSE_DState_t;

// Reads the initial state (tableLog bits) and reloads the reader.
inline void FSE_initDState(FSE_DState_t* DStatePtr, BIT_DStream_t* bitD, const FSE_DTable* dt) {
  DStatePtr->state = BIT_readBits(bitD, FSE_getDTableHeader(dt).tableLog);
  BIT_reloadDStream(bitD);
  DStatePtr->table = dt;
}

// The symbol of the current state, without moving.
inline uint8_t FSE_peekSymbol(const FSE_DState_t* DStatePtr) {
  return FSE_getCell(DStatePtr->table, DStatePtr->state).symbol;
}

// Moves to the next state without producing a symbol.
inline void FSE_updateState(FSE_DState_t* DStatePtr, BIT_DStream_t* bitD) {
  const FSE_decode_t cell = FSE_getCell(DStatePtr->table, DStatePtr->state);
  DStatePtr->state = cell.newState + BIT_readBits(bitD, cell.nbBits);
}

// Yields the current state's symbol and moves to the next state.
inline uint8_t FSE_decodeSymbol(FSE_DState_t* DStatePtr, BIT_DStream_t* bitD) {
  const FSE_decode_t cell = FSE_getCell(DStatePtr->table, DStatePtr->state);
  DStatePtr->state = cell.newState + BIT_readBits(bitD, cell.nbBits);
  return cell.symbol;
}

// As FSE_decodeSymbol, for tables whose fastMode is 1.
inline uint8_t FSE_decodeSymbolFast(FSE_DState_t* DStatePtr, BIT_DStream_t* bitD) {
  const FSE_decode_t cell = FSE_getCell(DStatePtr->table, DStatePtr->state);
  DStatePtr->state = cell.newState + BIT_readBitsFast(bitD, cell.nbBits);
  return cell.symbol;
}

// 1 when the state is back at 0, as at the end of a well-formed stream.
inline unsigned FSE_endOfDState(const FSE_DState_t* DStatePtr) {
  return DStatePtr->state == 0 ? 1u : 0u;
}
