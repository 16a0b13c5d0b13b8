/*
 * Runs a full compression into a scratch buffer while the context's collector is switched on, then
 * discards the bytes and returns the number of records collected. Each block's stored sequences
 * are appended at seqIndex, with 16-bit lengths widened and offset codes resolved to real
 * distances by replaying the repeat-offset history.
 */
#include "zstd/compress/SequenceCollector.h"

#include <string.h>

#include "zstd/common/Allocation.h"
#include "zstd/common/Errors.h"

void ZSTD_copyBlockSequences(ZSTD_CCtx* zc) {
  const seqStore_t& store = zc->seqStore;
  const size_t nbSeq = static_cast<size_t>(store.nextSequence - store.firstSequence);
  auto& collector = zc->seqCollector;
  ZSTD_Sequence* const out = collector.seqStart + collector.seqIndex;
  const size_t room = collector.maxCollected - collector.seqIndex;
  const size_t count = nbSeq < room ? nbSeq : room;
  // The repeat offsets the block starts from, followed as the decoder
  // follows them, so that a repeat code reports the distance it stands for.
  ZSTD_repcodes_t history;
  // prevCBlock must still hold the offsets from before this block, or every repeat code resolves
  // wrongly.
  memcpy(history.rep, zc->blockState.prevCBlock->rep, sizeof history.rep);
  uint32_t position = 0;
  for (size_t i = 0; i < count; ++i) {
    const seqEntry_t& seq = store.firstSequence[i];
    ZSTD_Sequence& rec = out[i];
    rec.litLength = seq.litLength;
    rec.matchLength = seq.matchLength + ZSTD_MINMATCH;
    if (store.longLengthKind != ZSTD_llk_none && store.longLengthIndex == i) {
      if (store.longLengthKind == ZSTD_llk_literalLength) rec.litLength += 0x10000;
      if (store.longLengthKind == ZSTD_llk_matchLength) rec.matchLength += 0x10000;
    }
    // Taken after the long-length fix: a literal run of 65536 is stored as 0 and would otherwise
    // pass for an empty one.
    const uint32_t ll0 = rec.litLength == 0 ? 1 : 0;
    rec.rep = seq.offset > ZSTD_REP_NUM ? 0 : seq.offset + ll0;
    history = ZSTD_updateRep(history.rep, seq.offset - 1, ll0);
    // The update puts the distance just used in front: stored offset 103 gives 100.
    rec.offset = history.rep[0];
    rec.matchPos = position + rec.litLength;
    position += rec.litLength + rec.matchLength;
  }
  collector.seqIndex += count;
}

size_t ZSTD_getSequences(ZSTD_CCtx* zc, ZSTD_Sequence* outSeqs, size_t outSeqsSize, const void* src,
                         size_t srcSize) {
  const size_t dstCapacity = ZSTD_compressBound(srcSize);
  void* const dst = ZSTD_malloc(dstCapacity, ZSTD_defaultCMem);
  ZSTD_RETURN_ERROR_IF(dst == nullptr, memory_allocation);
  zc->seqCollector.collectSequences = 1;
  zc->seqCollector.seqStart = outSeqs;
  zc->seqCollector.seqIndex = 0;
  // Counted in records, not bytes.
  zc->seqCollector.maxCollected = outSeqsSize;
  ZSTD_compress2(zc, dst, dstCapacity, src, srcSize);
  ZSTD_free(dst, ZSTD_defaultCMem);
  // The records belong to this call only: later frames are written again.
  zc->seqCollector.collectSequences = 0;
  zc->seqCollector.seqStart = nullptr;
  return zc->seqCollector.seqIndex;
}
