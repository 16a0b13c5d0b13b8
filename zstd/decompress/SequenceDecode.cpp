#include "zstd/decompress/SequenceDecode.h"

#include <stdint.h>

#include <cstring>

#include "zstd/common/BitReader.h"
#include "zstd/common/Errors.h"
#include "zstd/decompress/DecompressionContext.h"

namespace {

// The per-sequence steps must be inlined into both decoder loops whatever the
// compiler's size heuristics say.
#define ZSTD_FORCE_INLINE inline __attribute__((always_inline))

struct seq_t {
  size_t litLength;
  size_t matchLength;
  size_t offset;
};

struct ZSTD_fseState {
  size_t state;
  const ZSTD_seqSymbol* table;
};

// The reach of back-references during one block.
struct History {
  const uint8_t* prefixStart;  // start of the current segment
  const uint8_t* dictEnd;      // end of the previous segment
  size_t previousLength;       // bytes of the previous segment
  const uint8_t* blockStart;   // dst
  uint64_t blockFramePos;      // bytes of the frame before dst
  uint64_t windowSize;         // window of the frame; no bound for a block on its own
};

struct seqState_t {
  BIT_DStream_t DStream;
  ZSTD_fseState stateLL;
  ZSTD_fseState stateOffb;
  ZSTD_fseState stateML;
  size_t prevOffset[3];
  // Prefetching decoder: output position, relative to prefixStart, of the
  // next sequence decoded ahead, and the output's end in the same terms.
  size_t pos;
  size_t outLimit;
};

enum ZSTD_overlap_e { ZSTD_no_overlap, ZSTD_overlap_src_before_dst };

ZSTD_FORCE_INLINE void copy4(void* dst, const void* src) { std::memcpy(dst, src, 4); }
ZSTD_FORCE_INLINE void copy8(void* dst, const void* src) { std::memcpy(dst, src, 8); }
ZSTD_FORCE_INLINE void copy16(void* dst, const void* src) { std::memcpy(dst, src, 16); }

// Copies `length` bytes and may write up to 31 bytes beyond dst + length
// (and read as far beyond src + length). With source-before-destination
// overlap the distance must be at least 8.
ZSTD_FORCE_INLINE void ZSTD_wildcopy(void* dst, const void* src, size_t length,
                                     ZSTD_overlap_e ovtype) {
  uint8_t* op = static_cast<uint8_t*>(dst);
  const uint8_t* ip = static_cast<const uint8_t*>(src);
  uint8_t* const oend = op + length;
  if (ovtype == ZSTD_overlap_src_before_dst && op - ip < 16) {
    do {
      copy8(op, ip);
      op += 8;
      ip += 8;
    } while (op < oend);
    return;
  }
  do {
    copy16(op, ip);
    copy16(op + 16, ip + 16);
    op += 32;
    ip += 32;
  } while (op < oend);
}

// Copies the first 8 bytes of a match at distance `offset` and leaves op and
// ip at least 8 apart (a multiple of a small offset), so that the rest of the
// match can be copied 8 bytes at a time.
ZSTD_FORCE_INLINE void ZSTD_overlapCopy8(uint8_t** op, const uint8_t** ip, size_t offset) {
  if (offset < 8) {
    static constexpr uint32_t kForward[8] = {0, 1, 2, 1, 4, 4, 4, 4};
    static constexpr int kBack[8] = {8, 8, 8, 7, 8, 9, 10, 11};
    (*op)[0] = (*ip)[0];
    (*op)[1] = (*ip)[1];
    (*op)[2] = (*ip)[2];
    (*op)[3] = (*ip)[3];
    *ip += kForward[offset];
    copy4(*op + 4, *ip);
    *ip -= kBack[offset];
  } else {
    copy8(*op, *ip);
  }
  *ip += 8;
  *op += 8;
}

// Copies `length` bytes without writing at or beyond oend.
void safecopy(uint8_t* op, uint8_t* const oend, const uint8_t* ip, size_t length,
              ZSTD_overlap_e ovtype) {
  if (length < 8) {
    while (length-- > 0) *op++ = *ip++;
    return;
  }
  if (ovtype == ZSTD_overlap_src_before_dst) {
    ZSTD_overlapCopy8(&op, &ip, static_cast<size_t>(op - ip));
    length -= 8;
  }
  const size_t room = static_cast<size_t>(oend - op);
  if (length + WILDCOPY_OVERLENGTH <= room) {
    ZSTD_wildcopy(op, ip, length, ovtype);
    return;
  }
  if (room > WILDCOPY_OVERLENGTH) {
    const size_t wild = room - WILDCOPY_OVERLENGTH;
    ZSTD_wildcopy(op, ip, wild, ovtype);
    op += wild;
    ip += wild;
    length -= wild;
  }
  while (length-- > 0) *op++ = *ip++;
}

// True when a match of `offset` bytes before oLitEnd lies in the history the
// block may reach: after the start of the previous segment, and within the
// frame's window unless the frame's output still fits in the window.
ZSTD_FORCE_INLINE bool offsetInReach(const History& h, const uint8_t* oLitEnd, size_t offset) {
  const size_t current = static_cast<size_t>(oLitEnd - h.prefixStart);
  if (offset - 1 >= current + h.previousLength) return false;  // 0 wraps around
  if (offset > h.windowSize) {
    const uint64_t framePos = h.blockFramePos + static_cast<size_t>(oLitEnd - h.blockStart);
    if (framePos > h.windowSize) return false;
  }
  return true;
}

// The match source for an offset already known to be in reach. A match that
// starts in the previous segment has its part there copied right away (op
// advances, *matchLength shrinks); returns null when nothing is left.
ZSTD_FORCE_INLINE const uint8_t* matchSource(const History& h, uint8_t** op, size_t offset,
                                             size_t* matchLength) {
  const size_t current = static_cast<size_t>(*op - h.prefixStart);
  if (offset <= current) return *op - offset;
  const size_t back = offset - current;
  const uint8_t* const match = h.dictEnd - back;
  if (back >= *matchLength) {
    std::memmove(*op, match, *matchLength);
    return nullptr;
  }
  std::memmove(*op, match, back);
  *op += back;
  *matchLength -= back;
  return h.prefixStart;
}

// The careful path: a sequence near the end of the output or of the literals.
// The sequence comes as its three fields so that they stay in registers.
size_t ZSTD_execSequenceEnd(uint8_t* op, uint8_t* const oend, size_t litLength, size_t matchLength,
                            size_t offset, const uint8_t** litPtr, const uint8_t* const litLimit,
                            const History& h) {
  const seq_t sequence = {litLength, matchLength, offset};
  const size_t sequenceLength = sequence.litLength + sequence.matchLength;
  if (sequenceLength > static_cast<size_t>(oend - op)) return ZSTD_ERROR(dstSize_tooSmall);
  if (sequence.litLength > static_cast<size_t>(litLimit - *litPtr))
    return ZSTD_ERROR(corruption_detected);

  safecopy(op, oend, *litPtr, sequence.litLength, ZSTD_no_overlap);
  op += sequence.litLength;
  *litPtr += sequence.litLength;

  if (!offsetInReach(h, op, sequence.offset)) return ZSTD_ERROR(corruption_detected);
  const uint8_t* const match = matchSource(h, &op, sequence.offset, &matchLength);
  if (match != nullptr) safecopy(op, oend, match, matchLength, ZSTD_overlap_src_before_dst);
  return sequenceLength;
}

// The fast path: copies in whole words, relying on the 32-byte margins after
// the sequence's end in the output and after the literals.
ZSTD_FORCE_INLINE size_t ZSTD_execSequence(uint8_t* op, uint8_t* const oend, seq_t sequence,
                                           const uint8_t** litPtr, const uint8_t* const litLimit,
                                           const History& h) {
  const size_t sequenceLength = sequence.litLength + sequence.matchLength;
  if (sequenceLength + WILDCOPY_OVERLENGTH > static_cast<size_t>(oend - op) ||
      sequence.litLength > static_cast<size_t>(litLimit - *litPtr))
    return ZSTD_execSequenceEnd(op, oend, sequence.litLength, sequence.matchLength, sequence.offset,
                                litPtr, litLimit, h);

  copy16(op, *litPtr);
  if (sequence.litLength > 16)
    ZSTD_wildcopy(op + 16, *litPtr + 16, sequence.litLength - 16, ZSTD_no_overlap);
  op += sequence.litLength;
  *litPtr += sequence.litLength;

  if (!offsetInReach(h, op, sequence.offset)) return ZSTD_ERROR(corruption_detected);
  size_t matchLength = sequence.matchLength;
  const uint8_t* match = matchSource(h, &op, sequence.offset, &matchLength);
  if (match == nullptr) return sequenceLength;
  if (sequence.offset >= 16) {
    ZSTD_wildcopy(op, match, matchLength, ZSTD_no_overlap);
    return sequenceLength;
  }
  ZSTD_overlapCopy8(&op, &match, sequence.offset);
  if (matchLength > 8) ZSTD_wildcopy(op, match, matchLength - 8, ZSTD_overlap_src_before_dst);
  return sequenceLength;
}

inline void initFseState(ZSTD_fseState* state, BIT_DStream_t* bitD, const ZSTD_seqSymbol* table) {
  state->state = BIT_readBits(bitD, ZSTD_seqTableLog(table));
  BIT_reloadDStream(bitD);
  state->table = table + 1;
}

ZSTD_FORCE_INLINE void updateFseState(ZSTD_fseState* state, BIT_DStream_t* bitD) {
  const ZSTD_seqSymbol cell = state->table[state->state];
  state->state = cell.nextState + BIT_readBits(bitD, cell.nbBits);
}

// Decodes one sequence. The states move on only when another sequence
// follows, so that a valid stream ends exactly after the last one.
ZSTD_FORCE_INLINE seq_t ZSTD_decodeSequence(seqState_t* seqState, bool last) {
  seq_t seq;
  const ZSTD_seqSymbol llDInfo = seqState->stateLL.table[seqState->stateLL.state];
  const ZSTD_seqSymbol mlDInfo = seqState->stateML.table[seqState->stateML.state];
  const ZSTD_seqSymbol ofDInfo = seqState->stateOffb.table[seqState->stateOffb.state];
  const unsigned llBits = llDInfo.nbAdditionalBits;
  const unsigned mlBits = mlDInfo.nbAdditionalBits;
  const unsigned ofBits = ofDInfo.nbAdditionalBits;
  size_t* const rep = seqState->prevOffset;

  size_t offset;
  if (ofBits > 1) {
    offset = ofDInfo.baseValue + BIT_readBitsFast(&seqState->DStream, ofBits);
    rep[2] = rep[1];
    rep[1] = rep[0];
    rep[0] = offset;
  } else {
    // Repeat codes: a literal length of 0 shifts the choice by one.
    offset = (ofBits == 0 ? 0 : ofDInfo.baseValue + BIT_readBitsFast(&seqState->DStream, 1)) +
             (llDInfo.baseValue == 0);
    if (offset != 0) {
      size_t chosen = offset == 3 ? rep[0] - 1 : rep[offset];
      chosen += (chosen == 0);
      if (offset != 1) rep[2] = rep[1];
      rep[1] = rep[0];
      rep[0] = chosen;
      offset = chosen;
    } else {
      offset = rep[0];
    }
  }
  seq.offset = offset;

  seq.matchLength =
      mlDInfo.baseValue + (mlBits > 0 ? BIT_readBitsFast(&seqState->DStream, mlBits) : 0);
  // The container holds 57 bits after a reload: room for the extra bits and
  // the three state updates unless the extra bits pass 30.
  if (llBits + mlBits + ofBits > 30) BIT_reloadDStream(&seqState->DStream);
  seq.litLength =
      llDInfo.baseValue + (llBits > 0 ? BIT_readBitsFast(&seqState->DStream, llBits) : 0);

  if (!last) {
    updateFseState(&seqState->stateLL, &seqState->DStream);
    updateFseState(&seqState->stateML, &seqState->DStream);
    updateFseState(&seqState->stateOffb, &seqState->DStream);
  }
  return seq;
}

// Touches both ends of a decoded match ahead of its execution. Only
// addresses inside the history or the output are formed.
ZSTD_FORCE_INLINE void prefetchMatch(seqState_t* seqState, const History& h, const seq_t& seq) {
  const size_t p = seqState->pos + seq.litLength;
  seqState->pos = p + seq.matchLength;
  if (seq.offset == 0 || seq.matchLength == 0) return;
  if (seq.offset > p) {
    const size_t back = seq.offset - p;
    if (back > h.previousLength) return;
    const uint8_t* const match = h.dictEnd - back;
    __builtin_prefetch(match, 0, 3);
    __builtin_prefetch(match + (back < seq.matchLength ? back : seq.matchLength) - 1, 0, 3);
    return;
  }
  const size_t start = p - seq.offset;
  if (start >= seqState->outLimit) return;
  const size_t inside = seqState->outLimit - start;
  const uint8_t* const match = h.prefixStart + start;
  __builtin_prefetch(match, 0, 3);
  __builtin_prefetch(match + (inside < seq.matchLength ? inside : seq.matchLength) - 1, 0, 3);
}

History historyOf(const ZSTD_DCtx* dctx, const uint8_t* dst, int frame) {
  History h;
  h.prefixStart = static_cast<const uint8_t*>(dctx->prefixStart);
  h.dictEnd = static_cast<const uint8_t*>(dctx->dictEnd);
  h.previousLength = h.dictEnd == nullptr ? 0
                                          : reinterpret_cast<uintptr_t>(dctx->prefixStart) -
                                                reinterpret_cast<uintptr_t>(dctx->virtualStart);
  h.blockStart = dst;
  h.blockFramePos = frame ? dctx->decodedSize : 0;
  h.windowSize = frame ? dctx->fParams.windowSize : UINT64_MAX;
  return h;
}

// Common start of both decoders; false for a bitstream that cannot start.
bool startSequences(ZSTD_DCtx* dctx, seqState_t* seqState, const void* seqStart, size_t seqSize) {
  dctx->fseEntropy = 1;
  for (int i = 0; i < 3; ++i) seqState->prevOffset[i] = dctx->entropy.rep[i];
  if (ERR_isError(BIT_initDStream(&seqState->DStream, seqStart, seqSize))) return false;
  initFseState(&seqState->stateLL, &seqState->DStream, dctx->LLTptr);
  initFseState(&seqState->stateOffb, &seqState->DStream, dctx->OFTptr);
  initFseState(&seqState->stateML, &seqState->DStream, dctx->MLTptr);
  return true;
}

// True when the sequences used the bitstream up exactly.
bool streamEndsExactly(BIT_DStream_t* bitD) {
  BIT_reloadDStream(bitD);
  return BIT_endOfDStream(bitD) != 0;
}

void storeRepeatOffsets(ZSTD_DCtx* dctx, const seqState_t& seqState) {
  for (int i = 0; i < 3; ++i) dctx->entropy.rep[i] = static_cast<uint32_t>(seqState.prevOffset[i]);
}

// The literals left after the last sequence.
size_t copyLastLiterals(uint8_t* const ostart, uint8_t* op, uint8_t* const oend,
                        const uint8_t* litPtr, const uint8_t* const litEnd) {
  const size_t lastLLSize = static_cast<size_t>(litEnd - litPtr);
  if (lastLLSize > static_cast<size_t>(oend - op)) return ZSTD_ERROR(dstSize_tooSmall);
  if (lastLLSize > 0) {
    std::memcpy(op, litPtr, lastLLSize);
    op += lastLLSize;
  }
  return static_cast<size_t>(op - ostart);
}

}  // namespace

size_t ZSTD_decompressSequences(ZSTD_DCtx* dctx, void* dst, size_t dstCapacity,
                                const void* seqStart, size_t seqSize, int nbSeq, int frame) {
  uint8_t* const ostart = static_cast<uint8_t*>(dst);
  uint8_t* const oend = ostart + dstCapacity;
  uint8_t* op = ostart;
  const uint8_t* litPtr = dctx->litPtr;
  const uint8_t* const litEnd = litPtr + dctx->litSize;

  if (nbSeq > 0) {
    const History history = historyOf(dctx, ostart, frame);
    seqState_t seqState;
    if (!startSequences(dctx, &seqState, seqStart, seqSize)) return ZSTD_ERROR(corruption_detected);
    int remaining = nbSeq;
    while (remaining > 0 && BIT_reloadDStream(&seqState.DStream) <= BIT_DStream_status::completed) {
      --remaining;
      const seq_t sequence = ZSTD_decodeSequence(&seqState, remaining == 0);
      const size_t oneSeqSize = ZSTD_execSequence(op, oend, sequence, &litPtr, litEnd, history);
      if (ERR_isError(oneSeqSize)) return oneSeqSize;
      op += oneSeqSize;
    }
    if (remaining > 0) return ZSTD_ERROR(corruption_detected);
    if (!streamEndsExactly(&seqState.DStream)) return ZSTD_ERROR(corruption_detected);
    storeRepeatOffsets(dctx, seqState);
  }
  return copyLastLiterals(ostart, op, oend, litPtr, litEnd);
}

size_t ZSTD_decompressSequencesLong(ZSTD_DCtx* dctx, void* dst, size_t dstCapacity,
                                    const void* seqStart, size_t seqSize, int nbSeq, int frame) {
  uint8_t* const ostart = static_cast<uint8_t*>(dst);
  uint8_t* const oend = ostart + dstCapacity;
  uint8_t* op = ostart;
  const uint8_t* litPtr = dctx->litPtr;
  const uint8_t* const litEnd = litPtr + dctx->litSize;

  if (nbSeq > 0) {
    constexpr int kAhead = 4;  // a power of two: ring slots are taken modulo it
    const History history = historyOf(dctx, ostart, frame);
    seqState_t seqState;
    if (!startSequences(dctx, &seqState, seqStart, seqSize)) return ZSTD_ERROR(corruption_detected);
    seqState.pos = static_cast<size_t>(op - history.prefixStart);
    seqState.outLimit = static_cast<size_t>(oend - history.prefixStart);

    // A ring of the sequences decoded but not yet executed, one array per
    // field (a ring of records would be rebuilt through memory with wide
    // loads that cannot take the narrow stores' values directly). Execution
    // keeps the regular decoder's order of effects: every sequence decoded
    // is executed before a failure to decode the next one is reported.
    size_t litLengths[kAhead], matchLengths[kAhead], offsets[kAhead];
    const auto executeOldest = [&](int slot) {
      const seq_t sequence = {litLengths[slot], matchLengths[slot], offsets[slot]};
      return ZSTD_execSequence(op, oend, sequence, &litPtr, litEnd, history);
    };
    int decoded = 0;
    int executed = 0;
    while (decoded < nbSeq &&
           BIT_reloadDStream(&seqState.DStream) <= BIT_DStream_status::completed) {
      const seq_t sequence = ZSTD_decodeSequence(&seqState, decoded == nbSeq - 1);
      prefetchMatch(&seqState, history, sequence);
      if (decoded >= kAhead) {
        const size_t oneSeqSize = executeOldest(executed & (kAhead - 1));
        if (ERR_isError(oneSeqSize)) return oneSeqSize;
        op += oneSeqSize;
        ++executed;
      }
      const int slot = decoded & (kAhead - 1);
      litLengths[slot] = sequence.litLength;
      matchLengths[slot] = sequence.matchLength;
      offsets[slot] = sequence.offset;
      ++decoded;
    }
    for (; executed < decoded; ++executed) {
      const size_t oneSeqSize = executeOldest(executed & (kAhead - 1));
      if (ERR_isError(oneSeqSize)) return oneSeqSize;
      op += oneSeqSize;
    }
    if (decoded < nbSeq) return ZSTD_ERROR(corruption_detected);
    if (!streamEndsExactly(&seqState.DStream)) return ZSTD_ERROR(corruption_detected);
    storeRepeatOffsets(dctx, seqState);
  }
  return copyLastLiterals(ostart, op, oend, litPtr, litEnd);
}
