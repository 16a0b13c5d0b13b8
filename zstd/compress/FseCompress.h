#pragma once

// FSE (tANS) encoding: choosing a table log, normalizing counts to a power of
// two, writing the table description, building encoding tables and coding
// backward bit streams that FseDecompress.h reads.
//
// Tables. An FSE_CTable is an array of 32-bit words owned by the caller, of
// FSE_CTABLE_SIZE_U32(tableLog, maxSymbolValue) words: a header word
// (tableLog u16, maxSymbolValue u16), the next-state table (2^tableLog u16,
// at least one word), then one FSE_symbolCompressionTransform per symbol
// 0..maxSymbolValue. The coders trust the table: pass only tables filled by a
// builder below, and code only symbols up to the table's maxSymbolValue that
// have a non-zero probability (other symbols give a stream that does not
// decode to the input).
//
// Results follow the library convention (zstd.h): a size, or an error value.
// Nothing allocates except FSE_createCTable. Every write to a destination
// stays inside its capacity; a stream that does not fit gives 0.
//
// Thread: no operation keeps state. A table is written by one thread; once
// built it may be read by several coders at a time.

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "zstd/common/EntropyCommon.h"
#include "zstd/common/FseDecompress.h"
#include "zstd/compress/BitWriter.h"

typedef uint32_t FSE_CTable;

inline constexpr unsigned FSE_DEFAULT_TABLELOG = 11;

// Per-symbol encoding parameters.
typedef struct {
  int32_t deltaFindState;  // offset of the symbol's states in the next-state table
  uint32_t deltaNbBits;    // (bits << 16) minus the smallest state that needs them
} FSE_symbolCompressionTransform;

// Words of the next-state table of a table of log tableLog.
constexpr size_t FSE_nextStateWords(unsigned tableLog) {
  return tableLog ? (size_t{1} << (tableLog - 1)) : 1;
}

// Words of a table of log tableLog for symbols 0..maxSymbolValue.
constexpr size_t FSE_CTABLE_SIZE_U32(unsigned tableLog, unsigned maxSymbolValue) {
  return 1 + FSE_nextStateWords(tableLog) + 2 * (size_t{maxSymbolValue} + 1);
}

// Words of the workspace of FSE_compress_wksp: the table, then the counting area.
constexpr size_t FSE_COMPRESS_WKSP_SIZE_U32(unsigned tableLog, unsigned maxSymbolValue) {
  return FSE_CTABLE_SIZE_U32(tableLog, maxSymbolValue) +
         (tableLog > 12 ? (size_t{1} << (tableLog - 2)) : 1024);
}

// --- Table access -----------------------------------------------------------
// Words are read through memcpy, so a table may be any array of FSE_CTable
// words without breaking the aliasing rules.
inline unsigned FSE_getCTableLog(const FSE_CTable* ct) {
  uint16_t tableLog;
  memcpy(&tableLog, ct, sizeof tableLog);
  return tableLog;
}
inline unsigned FSE_getCTableMaxSymbol(const FSE_CTable* ct) {
  uint16_t maxSymbol;
  memcpy(&maxSymbol, reinterpret_cast<const char*>(ct) + sizeof(uint16_t), sizeof maxSymbol);
  return maxSymbol;
}
inline const char* FSE_nextStateTable(const FSE_CTable* ct) {
  return reinterpret_cast<const char*>(ct + 1);
}
inline const char* FSE_symbolTransforms(const FSE_CTable* ct) {
  return reinterpret_cast<const char*>(ct + 1 + FSE_nextStateWords(FSE_getCTableLog(ct)));
}
inline FSE_symbolCompressionTransform FSE_getTransform(const char* transforms, unsigned symbol) {
  FSE_symbolCompressionTransform t;
  memcpy(&t, transforms + symbol * sizeof t, sizeof t);
  return t;
}
inline uint16_t FSE_getNextState(const char* nextStates, size_t index) {
  uint16_t v;
  memcpy(&v, nextStates + index * sizeof v, sizeof v);
  return v;
}

// The most bits the table spends on one occurrence of the symbol.
inline unsigned FSE_getMaxNbBits(const FSE_CTable* ct, unsigned symbol) {
  return (FSE_getTransform(FSE_symbolTransforms(ct), symbol).deltaNbBits + 0xFFFF) >> 16;
}

// Cost of one occurrence of the symbol in 1/256 bit. A symbol of probability
// 0 costs at least (tableLog + 1) * 256.
inline unsigned FSE_bitCost(const FSE_CTable* ct, unsigned symbol) {
  const unsigned tableLog = FSE_getCTableLog(ct);
  const uint32_t deltaNbBits = FSE_getTransform(FSE_symbolTransforms(ct), symbol).deltaNbBits;
  const uint32_t minNbBits = deltaNbBits >> 16;
  const uint32_t threshold = (minNbBits + 1) << 16;
  const uint32_t deltaFromThreshold = threshold - (deltaNbBits + (uint32_t{1} << tableLog));
  return (minNbBits + 1) * 256 - ((deltaFromThreshold << 8) >> tableLog);
}

// --- Encoding states --------------------------------------------------------
typedef struct {
  size_t value;  // current state, in [2^stateLog, 2^(stateLog+1)) once started
  const char* stateTable;
  const char* symbolTT;
  unsigned stateLog;
} FSE_CState_t;

inline void FSE_initCState(FSE_CState_t* statePtr, const FSE_CTable* ct) {
  statePtr->stateLog = FSE_getCTableLog(ct);
  statePtr->value = size_t{1} << statePtr->stateLog;
  statePtr->stateTable = FSE_nextStateTable(ct);
  statePtr->symbolTT = FSE_symbolTransforms(ct);
}

// Starts on the first state of `symbol` without writing bits: the decoder's
// last state then reads at least one bit.
inline void FSE_initCState2(FSE_CState_t* statePtr, const FSE_CTable* ct, unsigned symbol) {
  FSE_initCState(statePtr, ct);
  const FSE_symbolCompressionTransform t = FSE_getTransform(statePtr->symbolTT, symbol);
  const uint32_t nbBitsOut = (t.deltaNbBits + (1u << 15)) >> 16;
  const uint32_t value = (nbBitsOut << 16) - t.deltaNbBits;
  statePtr->value = FSE_getNextState(
      statePtr->stateTable,
      static_cast<size_t>(static_cast<int64_t>(value >> nbBitsOut) + t.deltaFindState));
}

inline void FSE_encodeSymbol(BIT_CStream_t* bitC, FSE_CState_t* statePtr, unsigned symbol) {
  const FSE_symbolCompressionTransform t = FSE_getTransform(statePtr->symbolTT, symbol);
  const unsigned nbBitsOut = static_cast<unsigned>((statePtr->value + t.deltaNbBits) >> 16);
  BIT_addBits(bitC, statePtr->value, nbBitsOut);
  statePtr->value = FSE_getNextState(
      statePtr->stateTable,
      static_cast<size_t>(static_cast<int64_t>(statePtr->value >> nbBitsOut) + t.deltaFindState));
}

// Writes the final state (the decoder's initial one) and flushes.
inline void FSE_flushCState(BIT_CStream_t* bitC, const FSE_CState_t* statePtr) {
  BIT_addBits(bitC, statePtr->value, statePtr->stateLog);
  BIT_flushBits(bitC);
}

// --- Table log and normalization ---------------------------------------------
// The table log for coding srcSize symbols up to maxSymbolValue, at most
// maxTableLog (0 means 11), lowered for short inputs by `minus` fewer bits
// than the input's size needs (2 for FSE users, 1 for Huffman weights), and
// kept within 5..12.
unsigned FSE_chooseTableLog(unsigned maxTableLog, size_t srcSize, unsigned maxSymbolValue,
                            unsigned minus);

// Scales count[0..maxSymbolValue] (summing to total) to normalizedCounter,
// which then sums to 2^tableLog with -1 standing for a probability below one
// cell (counted as 1). tableLog 0 means 11. Returns tableLog; 0 when one
// symbol has every occurrence (code it as RLE); error 1 for a tableLog below
// 5 or too small for the symbols and total, 44 above 12, 1 for total 0.
size_t FSE_normalizeCount(short* normalizedCounter, unsigned tableLog, const unsigned* count,
                          size_t total, unsigned maxSymbolValue);

// --- Table description ------------------------------------------------------
// Room a description can need.
constexpr size_t FSE_NCountWriteBound(unsigned maxSymbolValue, unsigned tableLog) {
  return maxSymbolValue ? ((size_t{maxSymbolValue} + 1) * tableLog) / 8 + 3 : 512;
}

// Writes the description of a normalized distribution. Returns its size;
// error 44 for tableLog above 12, 1 below 5 or for counts that do not sum to
// 2^tableLog, 70 when it does not fit in dstCapacity.
size_t FSE_writeNCount(void* dst, size_t dstCapacity, const short* normalizedCounter,
                       unsigned maxSymbolValue, unsigned tableLog);

// --- Tables -----------------------------------------------------------------
// Builds the table of a normalized distribution into ct
// (FSE_CTABLE_SIZE_U32(tableLog, maxSymbolValue) words); the symbol spread
// uses workSpace (2^tableLog bytes). Returns 0, or error 44 for a small
// workspace or tableLog above 12, 46 for maxSymbolValue above 255, 1 for
// counts that do not sum to 2^tableLog.
size_t FSE_buildCTable_wksp(FSE_CTable* ct, const short* normalizedCounter, unsigned maxSymbolValue,
                            unsigned tableLog, void* workSpace, size_t wkspSize);
size_t FSE_buildCTable(FSE_CTable* ct, const short* normalizedCounter, unsigned maxSymbolValue,
                       unsigned tableLog);

// A table of log 0 on which every occurrence of symbolValue costs no bits
// (FSE_CTABLE_SIZE_U32(0, symbolValue) words).
size_t FSE_buildCTable_rle(FSE_CTable* ct, uint8_t symbolValue);

// Every symbol 0..2^nbBits - 1 written as nbBits plain bits
// (FSE_CTABLE_SIZE_U32(nbBits, 2^nbBits - 1) words). Error 1 for nbBits 0,
// 44 above 8.
size_t FSE_buildCTable_raw(FSE_CTable* ct, unsigned nbBits);

// A heap table for the given log (capped at 15) and symbols, contents not
// initialised, or null. Release it with FSE_freeCTable.
FSE_CTable* FSE_createCTable(unsigned tableLog, unsigned maxSymbolValue);
void FSE_freeCTable(FSE_CTable* ct);

// --- Coding -----------------------------------------------------------------
// Codes src with two interleaved states. Returns the stream's size; 0 when
// srcSize is 2 or less or the stream does not fit.
size_t FSE_compress_usingCTable(void* dst, size_t dstCapacity, const void* src, size_t srcSize,
                                const FSE_CTable* ct);

constexpr size_t FSE_compressBound(size_t size) { return size + size / 128 + 524; }

// Description and stream of a whole buffer, in the workspace's table
// (FSE_COMPRESS_WKSP_SIZE_U32 words). maxSymbolValue 0 means 255, tableLog 0
// means 11. Returns the size; 1 when one byte value fills src (code it as
// RLE); 0 when src does not compress (srcSize 1 or less, too flat, or no
// gain); error 44 for a small workspace, 48 for a byte above maxSymbolValue,
// and the errors of normalization and description.
size_t FSE_compress_wksp(void* dst, size_t dstCapacity, const void* src, size_t srcSize,
                         unsigned maxSymbolValue, unsigned tableLog, void* workSpace,
                         size_t wkspSize);
// The same with a workspace of its own; tableLog above 12 is error 44.
size_t FSE_compress2(void* dst, size_t dstCapacity, const void* src, size_t srcSize,
                     unsigned maxSymbolValue, unsigned tableLog);
// FSE_compress2 with maxSymbolValue 255 and tableLog 11.
size_t FSE_compress(void* dst, size_t dstCapacity, const void* src, size_t srcSize);
