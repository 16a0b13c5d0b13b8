#pragma once

// The sequence store: the sequences and literal bytes of one block, written
// by a match finder and read back by the entropy stage.
//
// The store does not own its buffers: the compression context carves them
// from its workspace for a block size B (see ZSTD_seqStore_maxSequences and
// ZSTD_SEQSTORE_LITERAL_SLACK) and rewinds the store before every block.
// Appending never fails and never checks room: a block of at most B bytes
// cannot yield more sequences or literals than the capacities.
//
// Thread: a store belongs to one compression context, one thread at a time.

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "zstd/common/MemoryAccess.h"

// One stored sequence.
struct seqEntry_t {
  uint32_t offset;       // 1..3: a repeat offset; above 3: the match distance + 3
  uint16_t litLength;    // literal bytes before the match, low 16 bits
  uint16_t matchLength;  // match length - 3, low 16 bits
};

// Which length of the one sequence named by longLengthIndex exceeds 16 bits.
enum ZSTD_longLengthKind_e : uint32_t {
  ZSTD_llk_none = 0,
  ZSTD_llk_literalLength = 1,  // its literal length is above 65535
  ZSTD_llk_matchLength = 2     // its match length - 3 is above 65535
};

struct seqStore_t {
  seqEntry_t* firstSequence;
  seqEntry_t* nextSequence;  // one past the last stored sequence
  uint8_t* literalsStart;
  uint8_t* nextLiteral;     // one past the last stored literal byte
  uint8_t* litLengthCodes;  // one code per sequence, filled by ZSTD_sequencesToCodes
  uint8_t* matchLengthCodes;
  uint8_t* offsetCodes;
  size_t maxSequences;      // capacity of the sequence array and of each code array
  size_t maxLiterals;       // capacity of the literal buffer, slack not counted
  uint32_t longLengthKind;  // a ZSTD_longLengthKind_e
  uint32_t longLengthIndex;
};

// Shortest match a sequence can carry; stored match lengths are relative to it.
inline constexpr unsigned ZSTD_MINMATCH = 3;
// The short name of the same constant.
inline constexpr unsigned MINMATCH = ZSTD_MINMATCH;

// Repeat offsets a block carries over. An offset code below ZSTD_REP_NUM
// names one of them; a new offset at distance d has the code d + ZSTD_REP_MOVE.
inline constexpr int ZSTD_REP_NUM = 3;
inline constexpr uint32_t ZSTD_REP_MOVE = ZSTD_REP_NUM - 1;

struct ZSTD_repcodes_t {
  uint32_t rep[ZSTD_REP_NUM];
};

// The repeat offsets after a sequence of offset code offCode (ll0: no
// literals before its match), as the decoder updates them.
inline ZSTD_repcodes_t ZSTD_updateRep(const uint32_t rep[ZSTD_REP_NUM], uint32_t offCode,
                                      uint32_t ll0) {
  ZSTD_repcodes_t r;
  if (offCode >= ZSTD_REP_NUM) {
    r.rep[0] = offCode - ZSTD_REP_MOVE;
    r.rep[1] = rep[0];
    r.rep[2] = rep[1];
    return r;
  }
  const uint32_t repCode = offCode + ll0;
  if (repCode == 0) {
    r = {{rep[0], rep[1], rep[2]}};
    return r;
  }
  r.rep[0] = repCode == ZSTD_REP_NUM ? rep[0] - 1 : rep[repCode];
  r.rep[1] = rep[0];
  r.rep[2] = repCode == 1 ? rep[2] : rep[1];
  return r;
}

// The literal buffer holds maxLiterals bytes and this much more, which the
// wide literal copy may overwrite past the end of a run.
inline constexpr size_t ZSTD_SEQSTORE_LITERAL_SLACK = 32;

// Sequences that a block of blockSize bytes can yield at most.
constexpr size_t ZSTD_seqStore_maxSequences(size_t blockSize, unsigned minMatch) {
  return blockSize / (minMatch == 3 ? 3 : 4);
}

// Empties the store: no sequences, no literals, no long length.
inline void ZSTD_resetSeqStore(seqStore_t* store) {
  store->nextSequence = store->firstSequence;
  store->nextLiteral = store->literalsStart;
  store->longLengthKind = ZSTD_llk_none;
}

// Copies whole 16-byte pieces covering length bytes: the first piece always,
// the others two per step. Reads and writes up to 31 bytes past length.
inline void ZSTD_copyLiteralsWide(uint8_t* dst, const uint8_t* src, size_t length) {
  memcpy(dst, src, 16);
  for (size_t done = 16; done < length; done += 32) {
    memcpy(dst + done, src + done, 16);
    memcpy(dst + done + 16, src + done + 16, 16);
  }
}

// Appends a sequence: litLength literal bytes read from `literals`, then a
// match of mlBase + ZSTD_MINMATCH bytes. offCode is 0..2 for the repeat
// offsets (read as the decoder reads them for this literal length) and the
// distance + ZSTD_REP_MOVE for a new offset. litLimit is the end of the
// readable source: no byte at or past it is read. The caller guarantees
// literals + litLength <= litLimit.
inline void ZSTD_storeSequence(seqStore_t* store, size_t litLength, const uint8_t* literals,
                               const uint8_t* litLimit, uint32_t offCode, size_t mlBase) {
  constexpr size_t kReadAhead = 32;
  // Room measured as sizes: no pointer is formed before the source.
  const size_t readable = static_cast<size_t>(litLimit - literals);
  uint8_t* const dst = store->nextLiteral;
  if (readable - litLength >= kReadAhead) {
    ZSTD_copyLiteralsWide(dst, literals, litLength);
  } else {
    // The run ends near the source end: the wide copy stops kReadAhead short
    // of it and the rest goes byte by byte.
    const size_t wide = readable > kReadAhead ? readable - kReadAhead : 0;
    if (wide > 0) ZSTD_copyLiteralsWide(dst, literals, wide);
    for (size_t i = wide; i < litLength; ++i) dst[i] = literals[i];
  }
  store->nextLiteral += litLength;

  const uint32_t index = static_cast<uint32_t>(store->nextSequence - store->firstSequence);
  if (litLength > 0xFFFF) {
    store->longLengthKind = ZSTD_llk_literalLength;
    store->longLengthIndex = index;
  }
  if (mlBase > 0xFFFF) {
    store->longLengthKind = ZSTD_llk_matchLength;
    store->longLengthIndex = index;
  }
  seqEntry_t* const seq = store->nextSequence;
  seq->litLength = static_cast<uint16_t>(litLength);
  seq->offset = offCode + 1;
  seq->matchLength = static_cast<uint16_t>(mlBase);
  store->nextSequence = seq + 1;
}

// The literal-length code (0..35) of a literal length.
inline unsigned ZSTD_LLcode(uint32_t litLength) {
  static constexpr uint8_t kCodes[64] = {
      0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 16, 17, 17, 18, 18,
      19, 19, 20, 20, 20, 20, 21, 21, 21, 21, 22, 22, 22, 22, 22, 22, 22, 22, 23, 23, 23, 23,
      23, 23, 23, 23, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24};
  return litLength > 63 ? ZSTD_highbit32(litLength) + 19 : kCodes[litLength];
}

// The match-length code (0..52) of a match length - 3.
inline unsigned ZSTD_MLcode(uint32_t mlBase) {
  static constexpr uint8_t kCodes[128] = {
      0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
      22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 32, 33, 33, 34, 34, 35, 35, 36, 36, 36, 36,
      37, 37, 37, 37, 38, 38, 38, 38, 38, 38, 38, 38, 39, 39, 39, 39, 39, 39, 39, 39, 40, 40,
      40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 41, 41, 41, 41, 41, 41, 41, 41,
      41, 41, 41, 41, 41, 41, 41, 41, 42, 42, 42, 42, 42, 42, 42, 42, 42, 42, 42, 42, 42, 42,
      42, 42, 42, 42, 42, 42, 42, 42, 42, 42, 42, 42, 42, 42, 42, 42, 42, 42};
  return mlBase > 127 ? ZSTD_highbit32(mlBase) + 36 : kCodes[mlBase];
}

// Fills the three code arrays for every stored sequence, the forced codes of
// a long length included (literal-length code 35, match-length code 52).
void ZSTD_sequencesToCodes(seqStore_t* store);
