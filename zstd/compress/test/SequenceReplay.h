#pragma once

// Checks a block compressor's output the way a decoder will use it: the
// stored sequences (literals, then a match whose offset code is read with the
// repeat-offset rules of the format, literal-length-0 rule included) and the
// trailing literals are replayed over the window the compressor searched, and
// must rebuild the block's input exactly.
//
// Matches may reach into the block's own output, the current segment before
// the block, the window's older segment (extDict) or an attached dictionary's
// content, which lies right below the current segment (dictMatchState). The
// replay refuses any offset that reaches outside those, past maxDistance, or
// that resolves to 0.
//
// BlockSequenceStore owns a sequence store sized for one block, as the
// compression context carves it.

#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <string>
#include <vector>

#include "zstd/compress/MatchState.h"
#include "zstd/compress/SequenceStore.h"

class BlockSequenceStore {
 public:
  explicit BlockSequenceStore(size_t blockSize, unsigned minMatch = 4)
      : sequences_(ZSTD_seqStore_maxSequences(blockSize, minMatch) + 1),
        literals_(blockSize + ZSTD_SEQSTORE_LITERAL_SLACK),
        codes_(3 * sequences_.size()) {
    store_.firstSequence = sequences_.data();
    store_.literalsStart = literals_.data();
    store_.litLengthCodes = codes_.data();
    store_.matchLengthCodes = codes_.data() + sequences_.size();
    store_.offsetCodes = codes_.data() + 2 * sequences_.size();
    store_.maxSequences = sequences_.size();
    store_.maxLiterals = blockSize;
    ZSTD_resetSeqStore(&store_);
  }
  BlockSequenceStore(const BlockSequenceStore&) = delete;
  BlockSequenceStore& operator=(const BlockSequenceStore&) = delete;

  seqStore_t* get() { return &store_; }
  const seqStore_t& store() const { return store_; }
  size_t sequenceCount() const {
    return static_cast<size_t>(store_.nextSequence - store_.firstSequence);
  }

 private:
  std::vector<seqEntry_t> sequences_;
  std::vector<uint8_t> literals_;
  std::vector<uint8_t> codes_;
  seqStore_t store_{};
};

// One sequence as the decoder reads it.
struct ReplayedSequence {
  size_t litLength;
  size_t matchLength;
  uint32_t offsetValue;  // as stored: 1..3 a repeat code, else distance + 3
  uint32_t distance;     // the offset it resolved to
};

struct SequenceReplay {
  std::string error;            // empty when the replay succeeded
  std::vector<uint8_t> output;  // the rebuilt block
  uint32_t rep[ZSTD_REP_NUM];   // the decoder's repeat offsets after the block
  std::vector<ReplayedSequence> sequences;
};

namespace sequence_replay_detail {

// The byte at a logical index below the block: current segment, older
// segment, or the attached dictionary below the current segment. Null when
// the index lies in none of them.
inline const uint8_t* windowByte(const ZSTD_matchState_t& ms, int64_t index) {
  const ZSTD_window_t& w = ms.window;
  if (index >= static_cast<int64_t>(w.dictLimit))
    return ZSTD_window_at(w.base, static_cast<uint64_t>(index));
  switch (ZSTD_matchState_dictMode(&ms)) {
    case ZSTD_extDict:
      if (index >= static_cast<int64_t>(w.lowLimit)) {
        return ZSTD_window_at(w.dictBase, static_cast<uint64_t>(index));
      }
      return nullptr;
    case ZSTD_dictMatchState: {
      const ZSTD_window_t& d = ms.dictMatchState->window;
      const int64_t dictEnd = static_cast<int64_t>(ZSTD_window_indexOf(d.base, d.nextSrc));
      const int64_t dictIndex = index - static_cast<int64_t>(w.dictLimit) + dictEnd;
      if (dictIndex >= static_cast<int64_t>(d.dictLimit) && dictIndex < dictEnd) {
        return ZSTD_window_at(d.base, static_cast<uint64_t>(dictIndex));
      }
      return nullptr;
    }
    default:
      return nullptr;
  }
}

}  // namespace sequence_replay_detail

// Replays the store's sequences and lastLiterals trailing bytes of
// [src, src + srcSize) starting from the decoder's repeat offsets repBefore.
// maxDistance 0 means no window limit beyond the segments.
inline SequenceReplay replaySequences(const ZSTD_matchState_t& ms, const seqStore_t& store,
                                      const uint32_t repBefore[ZSTD_REP_NUM], const uint8_t* src,
                                      size_t srcSize, size_t lastLiterals,
                                      uint64_t maxDistance = 0) {
  SequenceReplay r;
  for (int i = 0; i < ZSTD_REP_NUM; ++i) r.rep[i] = repBefore[i];
  const int64_t blockStart = static_cast<int64_t>(ZSTD_window_indexOf(ms.window.base, src));
  const uint8_t* literal = store.literalsStart;
  const uint8_t* const literalsEnd = store.nextLiteral;
  const size_t count = static_cast<size_t>(store.nextSequence - store.firstSequence);
  auto fail = [&](const std::string& why, size_t sequence) {
    r.error = why + " at sequence " + std::to_string(sequence) + " of " + std::to_string(count);
    return r;
  };

  for (size_t i = 0; i < count; ++i) {
    const seqEntry_t& s = store.firstSequence[i];
    ReplayedSequence seq{s.litLength, s.matchLength + size_t{ZSTD_MINMATCH}, s.offset, 0};
    if (store.longLengthIndex == i && store.longLengthKind == ZSTD_llk_literalLength) {
      seq.litLength += 0x10000;
    }
    if (store.longLengthIndex == i && store.longLengthKind == ZSTD_llk_matchLength) {
      seq.matchLength += 0x10000;
    }

    if (seq.litLength > static_cast<size_t>(literalsEnd - literal))
      return fail("literals overrun", i);
    r.output.insert(r.output.end(), literal, literal + seq.litLength);
    literal += seq.litLength;

    uint32_t* const rep = r.rep;
    if (seq.offsetValue > ZSTD_REP_NUM) {
      seq.distance = seq.offsetValue - ZSTD_REP_NUM;
      rep[2] = rep[1];
      rep[1] = rep[0];
      rep[0] = seq.distance;
    } else if (seq.offsetValue == 0) {
      return fail("offset value 0", i);
    } else {
      // Which entry the code names shifts by one without literals; the
      // third choice without literals is the most recent offset minus one.
      const uint32_t entry = seq.offsetValue - 1 + (seq.litLength == 0 ? 1 : 0);
      if (entry == 0) {
        seq.distance = rep[0];
      } else if (entry == 1) {
        seq.distance = rep[1];
        rep[1] = rep[0];
        rep[0] = seq.distance;
      } else {
        seq.distance = entry == 2 ? rep[2] : rep[0] - 1;
        rep[2] = rep[1];
        rep[1] = rep[0];
        rep[0] = seq.distance;
      }
    }
    if (seq.distance == 0) return fail("offset 0", i);
    if (maxDistance != 0 && seq.distance > maxDistance) return fail("offset beyond the window", i);
    if (seq.matchLength > srcSize - std::min(srcSize, r.output.size())) {
      return fail("match runs past the block", i);
    }

    for (size_t k = 0; k < seq.matchLength; ++k) {
      const size_t at = r.output.size();
      if (seq.distance <= at) {
        r.output.push_back(r.output[at - seq.distance]);
        continue;
      }
      const uint8_t* const byte = sequence_replay_detail::windowByte(
          ms, blockStart + static_cast<int64_t>(at) - static_cast<int64_t>(seq.distance));
      if (byte == nullptr) return fail("offset reaches outside the window", i);
      r.output.push_back(*byte);
    }
    r.sequences.push_back(seq);
  }

  if (literal != literalsEnd) return fail("literals left over", count);
  if (lastLiterals > srcSize) return fail("more last literals than the block", count);
  r.output.insert(r.output.end(), src + srcSize - lastLiterals, src + srcSize);
  if (r.output.size() != srcSize) return fail("block size differs", count);
  return r;
}
