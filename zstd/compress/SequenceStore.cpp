#include "zstd/compress/SequenceStore.h"

void ZSTD_sequencesToCodes(seqStore_t* store) {
  const seqEntry_t* const sequences = store->firstSequence;
  const size_t count = static_cast<size_t>(store->nextSequence - sequences);
  uint8_t* const llCodes = store->litLengthCodes;
  uint8_t* const mlCodes = store->matchLengthCodes;
  uint8_t* const ofCodes = store->offsetCodes;
  for (size_t i = 0; i < count; ++i) {
    llCodes[i] = static_cast<uint8_t>(ZSTD_LLcode(sequences[i].litLength));
    ofCodes[i] = static_cast<uint8_t>(ZSTD_highbit32(sequences[i].offset));
    mlCodes[i] = static_cast<uint8_t>(ZSTD_MLcode(sequences[i].matchLength));
  }
  // The stored low 16 bits are the extra bits of these codes, whose
  // baselines are 2^16 (2^16 + 3 for match lengths).
  if (store->longLengthKind == ZSTD_llk_literalLength) llCodes[store->longLengthIndex] = 35;
  if (store->longLengthKind == ZSTD_llk_matchLength) mlCodes[store->longLengthIndex] = 52;
}
