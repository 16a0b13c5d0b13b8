#include "zstd/compress/FastMatchFinder.h"

#include <algorithm>
#include <utility>

#include "zstd/compress/CompressionParameters.h"
#include "zstd/compress/Hashing.h"
#include "zstd/compress/MatchCount.h"
#include "zstd/compress/MatchFinderSteps.h"

namespace {

// A hash may read this many bytes at a hashed position: no position closer
// than that to the block end is hashed.
constexpr size_t kHashReadBytes = 8;

// Candidates are accepted on this many equal bytes, whatever the hashed length.
constexpr size_t kMatchPrefix = 4;

// The stride when nothing matches: targetLength, at least 1. It is bounded by
// the largest valid targetLength whatever the match state holds, so no stride
// computation can overflow.
size_t baseStep(const ZSTD_compressionParameters& cParams) {
  return std::clamp<uint32_t>(cParams.targetLength, 1, ZSTD_TARGETLENGTH_MAX);
}

// No older segment, no dictionary: two positions per step, the most recent
// offset tried two bytes ahead.
template <unsigned kHashLength>
size_t compressBlockNoDict(ZSTD_matchState_t* ms, seqStore_t* seqStore, uint32_t rep[ZSTD_REP_NUM],
                           const uint8_t* const istart, size_t srcSize) {
  // The first step probes ip and ip + 1 and needs kHashReadBytes after both.
  if (srcSize <= kHashReadBytes + 1) return srcSize;
  const ZSTD_compressionParameters& cParams = ms->cParams;
  uint32_t* const hashTable = ms->hashTable;
  const unsigned hashLog = cParams.hashLog;
  const size_t stepSize = baseStep(cParams) + 1;
  const uint8_t* const base = ms->window.base;
  const uint8_t* const iend = istart + srcSize;
  const uint8_t* const ilimit = iend - kHashReadBytes;
  const uint8_t* const pairLimit = ilimit - 1;  // ip and ip + 1 are both below ilimit
  const uint32_t endIndex = ZSTD_index32(base, iend);
  const uint32_t prefixStartIndex =
      std::max(ms->window.dictLimit, ZSTD_matchState_blockLowestInReach(ms, endIndex));
  const uint8_t* const prefixStart = ZSTD_window_at(base, prefixStartIndex);

  const uint8_t* anchor = istart;
  // At the window's first byte nothing lies behind: start one further.
  const uint8_t* ip = istart + (istart == prefixStart ? 1 : 0);

  // Offsets that reach before the window from here are not tried (0) until a
  // new match replaces them.
  const uint32_t original1 = rep[0];
  const uint32_t original2 = rep[1];
  const uint32_t maxRep = ip > prefixStart ? static_cast<uint32_t>(ip - prefixStart) : 0;
  uint32_t rep1 = original1 > maxRep ? 0 : original1;
  uint32_t rep2 = original2 > maxRep ? 0 : original2;

  while (ip < pairLimit) {
    const uint8_t* const probe = ip;
    const uint32_t current = ZSTD_index32(base, ip);
    const size_t h0 = ZSTD_hashPtr(ip, hashLog, kHashLength);
    const size_t h1 = ZSTD_hashPtr(ip + 1, hashLog, kHashLength);
    const uint32_t candidate0 = hashTable[h0];
    const uint32_t candidate1 = hashTable[h1];
    hashTable[h0] = current;
    hashTable[h1] = current + 1;

    const uint8_t* matchStart;
    size_t length;
    uint32_t offCode;
    if (rep1 != 0 && ZSTD_equal4(ip + 2 - rep1, ip + 2)) {
      matchStart = ip + 2;
      length =
          kMatchPrefix + ZSTD_countMatch(ip + 2 + kMatchPrefix, ip + 2 + kMatchPrefix - rep1, iend);
      if (ip[1] == *(ip + 1 - rep1)) {
        matchStart = ip + 1;
        ++length;
      }
      offCode = 0;
    } else {
      const uint8_t* match;
      if (candidate0 > prefixStartIndex &&
          ZSTD_equal4(match = ZSTD_window_at(base, candidate0), ip)) {
        matchStart = ip;
      } else if (candidate1 > prefixStartIndex &&
                 ZSTD_equal4(match = ZSTD_window_at(base, candidate1), ip + 1)) {
        matchStart = ip + 1;
      } else {
        const size_t step = (static_cast<size_t>(ip - anchor) >> 7) + stepSize;
        if (!ZSTD_advanceBelow(ip, step, pairLimit)) break;
        continue;
      }
      rep2 = rep1;
      rep1 = static_cast<uint32_t>(matchStart - match);
      offCode = rep1 + ZSTD_REP_MOVE;
      length =
          kMatchPrefix + ZSTD_countMatch(matchStart + kMatchPrefix, match + kMatchPrefix, iend);
      while (matchStart > anchor && match > prefixStart && matchStart[-1] == match[-1]) {
        --matchStart;
        --match;
        ++length;
      }
    }

    ZSTD_storeSequence(seqStore, static_cast<size_t>(matchStart - anchor), anchor, iend, offCode,
                       length - ZSTD_MINMATCH);
    ip = matchStart + length;
    anchor = ip;

    if (ip <= ilimit) {
      hashTable[ZSTD_hashPtr(probe + 2, hashLog, kHashLength)] = current + 2;
      hashTable[ZSTD_hashPtr(ip - 2, hashLog, kHashLength)] = ZSTD_index32(base, ip - 2);
      // Immediate repeats of the second offset, without literals.
      while (ip <= ilimit && rep2 != 0 && ZSTD_equal4(ip, ip - rep2)) {
        const size_t repLength =
            kMatchPrefix + ZSTD_countMatch(ip + kMatchPrefix, ip + kMatchPrefix - rep2, iend);
        std::swap(rep1, rep2);
        hashTable[ZSTD_hashPtr(ip, hashLog, kHashLength)] = ZSTD_index32(base, ip);
        ZSTD_storeSequence(seqStore, 0, anchor, iend, 0, repLength - ZSTD_MINMATCH);
        ip += repLength;
        anchor = ip;
      }
    }
  }

  // An offset not tried comes back as the decoder still holds it. A zero
  // second offset after a new match is the first offset that was set aside;
  // without any new match it is the original second one.
  rep[0] = rep1 != 0 ? rep1 : original1;
  rep[1] = rep2 != 0 ? rep2 : (rep1 != 0 && original1 > maxRep ? original1 : original2);
  return static_cast<size_t>(iend - anchor);
}

// A candidate accepted by a single-position variant.
struct Candidate {
  const uint8_t* match;  // its first byte, at the position being examined
  const uint8_t* floor;  // backward extension stops at this candidate byte
  uint32_t distance;
  size_t length;
};

// Where an attached dictionary's matches come from. The dictionary lies right
// below the current segment: its index i stands for the current index
// i + indexDelta.
template <unsigned kHashLength>
class DictMatchStateSources {
 public:
  DictMatchStateSources(const ZSTD_matchState_t* ms, const uint8_t* iend)
      : base_(ms->window.base),
        prefixStartIndex_(ms->window.dictLimit),
        prefixStart_(ZSTD_window_at(base_, prefixStartIndex_)),
        iend_(iend),
        dictBase_(ms->dictMatchState->window.base),
        dictStartIndex_(ms->dictMatchState->window.dictLimit),
        dictStart_(ZSTD_window_at(dictBase_, dictStartIndex_)),
        dictEnd_(ms->dictMatchState->window.nextSrc),
        dictHashTable_(ms->dictMatchState->hashTable),
        dictHashLog_(ms->dictMatchState->cParams.hashLog),
        indexDelta_(prefixStartIndex_ - ZSTD_index32(dictBase_, dictEnd_)) {}

  const uint8_t* prefixStart() const { return prefixStart_; }
  size_t hash(const uint8_t* p, unsigned hashLog) const {
    return ZSTD_hashPtr(p, hashLog, kHashLength);
  }
  // The block's first position: one further at the very first byte of a
  // frame whose dictionary is empty.
  const uint8_t* firstPosition(const uint8_t* istart) const {
    const uint32_t behind =
        static_cast<uint32_t>(istart - prefixStart_) + static_cast<uint32_t>(dictEnd_ - dictStart_);
    return istart + (behind == 0 ? 1 : 0);
  }

  // The bytes at a repeat index, and the end of their segment; false for the
  // three indices right below the prefix, whose 4-byte read would run past
  // the dictionary's end.
  bool repeatAt(uint32_t index, const uint8_t*& match, const uint8_t*& segmentEnd) const {
    if (prefixStartIndex_ - 1 - index < 3) return false;
    if (index < prefixStartIndex_) {
      match = ZSTD_window_at(dictBase_, index - indexDelta_);
      segmentEnd = dictEnd_;
    } else {
      match = ZSTD_window_at(base_, index);
      segmentEnd = iend_;
    }
    return true;
  }

  // A current-segment candidate above the prefix start, else the dictionary's
  // own candidate for ip. A current-segment candidate that fails ends the
  // search: the dictionary is not probed then.
  bool candidate(const uint8_t* ip, uint32_t current, uint32_t index, Candidate& found) const {
    if (index > prefixStartIndex_) {
      const uint8_t* const match = ZSTD_window_at(base_, index);
      if (!ZSTD_equal4(match, ip)) return false;
      found = {match, prefixStart_, current - index,
               kMatchPrefix + ZSTD_countMatch(ip + kMatchPrefix, match + kMatchPrefix, iend_)};
      return true;
    }
    const uint32_t dictIndex = dictHashTable_[hash(ip, dictHashLog_)];
    if (dictIndex <= dictStartIndex_) return false;
    const uint8_t* const match = ZSTD_window_at(dictBase_, dictIndex);
    if (!ZSTD_equal4(match, ip)) return false;
    found = {match, dictStart_, current - dictIndex - indexDelta_,
             kMatchPrefix + ZSTD_countMatch2Segments(ip + kMatchPrefix, match + kMatchPrefix, iend_,
                                                     dictEnd_, prefixStart_)};
    return true;
  }

 private:
  const uint8_t* const base_;
  const uint32_t prefixStartIndex_;
  const uint8_t* const prefixStart_;
  const uint8_t* const iend_;
  const uint8_t* const dictBase_;
  const uint32_t dictStartIndex_;
  const uint8_t* const dictStart_;
  const uint8_t* const dictEnd_;
  const uint32_t* const dictHashTable_;
  const unsigned dictHashLog_;
  const uint32_t indexDelta_;
};

// Where matches come from with an older segment in the window: indices from
// lowestIndex up to prefixStartIndex lie at dictBase, whose logical end
// continues at the prefix start.
class ExtDictSources {
 public:
  ExtDictSources(const ZSTD_matchState_t* ms, const uint8_t* iend, uint32_t lowestIndex,
                 uint32_t prefixStartIndex, unsigned hashLength)
      : base_(ms->window.base),
        dictBase_(ms->window.dictBase),
        lowestIndex_(lowestIndex),
        prefixStartIndex_(prefixStartIndex),
        prefixStart_(ZSTD_window_at(base_, prefixStartIndex)),
        dictStart_(ZSTD_window_at(dictBase_, lowestIndex)),
        dictEnd_(ZSTD_window_at(dictBase_, prefixStartIndex)),
        iend_(iend),
        hashLength_(hashLength) {}

  const uint8_t* prefixStart() const { return prefixStart_; }
  size_t hash(const uint8_t* p, unsigned hashLog) const {
    return ZSTD_hashPtr(p, hashLog, hashLength_);
  }
  const uint8_t* firstPosition(const uint8_t* istart) const { return istart; }

  // As for a dictionary, and the index must lie above the lowest one.
  bool repeatAt(uint32_t index, const uint8_t*& match, const uint8_t*& segmentEnd) const {
    if (index <= lowestIndex_ || prefixStartIndex_ - 1 - index < 3) return false;
    locate(index, match, segmentEnd);
    return true;
  }

  bool candidate(const uint8_t* ip, uint32_t current, uint32_t index, Candidate& found) const {
    if (index < lowestIndex_) return false;
    const uint8_t* match;
    const uint8_t* segmentEnd;
    locate(index, match, segmentEnd);
    if (!ZSTD_equal4(match, ip)) return false;
    found = {match, index < prefixStartIndex_ ? dictStart_ : prefixStart_, current - index,
             kMatchPrefix + ZSTD_countMatch2Segments(ip + kMatchPrefix, match + kMatchPrefix, iend_,
                                                     segmentEnd, prefixStart_)};
    return true;
  }

 private:
  void locate(uint32_t index, const uint8_t*& match, const uint8_t*& segmentEnd) const {
    if (index < prefixStartIndex_) {
      match = ZSTD_window_at(dictBase_, index);
      segmentEnd = dictEnd_;
    } else {
      match = ZSTD_window_at(base_, index);
      segmentEnd = iend_;
    }
  }

  const uint8_t* const base_;
  const uint8_t* const dictBase_;
  const uint32_t lowestIndex_;
  const uint32_t prefixStartIndex_;
  const uint8_t* const prefixStart_;
  const uint8_t* const dictStart_;
  const uint8_t* const dictEnd_;
  const uint8_t* const iend_;
  const unsigned hashLength_;
};

// One position per step, the most recent offset tried one byte ahead, matches
// from two segments as `Sources` places them. Repeat offsets are used as they
// arrive.
template <class Sources>
size_t compressBlockSinglePosition(ZSTD_matchState_t* ms, seqStore_t* seqStore,
                                   uint32_t rep[ZSTD_REP_NUM], const uint8_t* const istart,
                                   const uint8_t* const iend, const Sources& sources) {
  const ZSTD_compressionParameters& cParams = ms->cParams;
  uint32_t* const hashTable = ms->hashTable;
  const unsigned hashLog = cParams.hashLog;
  const size_t stepSize = baseStep(cParams);
  const uint8_t* const base = ms->window.base;
  const uint8_t* const ilimit = iend - kHashReadBytes;
  const uint8_t* const prefixStart = sources.prefixStart();

  const uint8_t* anchor = istart;
  const uint8_t* ip = sources.firstPosition(istart);
  uint32_t rep1 = rep[0];
  uint32_t rep2 = rep[1];

  while (ip < ilimit) {
    const size_t h = sources.hash(ip, hashLog);
    const uint32_t current = ZSTD_index32(base, ip);
    const uint32_t candidateIndex = hashTable[h];
    hashTable[h] = current;

    const uint8_t* matchStart;
    size_t length;
    uint32_t offCode;
    const uint8_t* repMatch;
    const uint8_t* repEnd;
    Candidate found;
    if (sources.repeatAt(current + 1 - rep1, repMatch, repEnd) && ZSTD_equal4(repMatch, ip + 1)) {
      matchStart = ip + 1;
      length =
          kMatchPrefix + ZSTD_countMatch2Segments(ip + 1 + kMatchPrefix, repMatch + kMatchPrefix,
                                                  iend, repEnd, prefixStart);
      offCode = 0;
    } else if (sources.candidate(ip, current, candidateIndex, found)) {
      matchStart = ip;
      length = found.length;
      const uint8_t* match = found.match;
      while (matchStart > anchor && match > found.floor && matchStart[-1] == match[-1]) {
        --matchStart;
        --match;
        ++length;
      }
      rep2 = rep1;
      rep1 = found.distance;
      offCode = found.distance + ZSTD_REP_MOVE;
    } else {
      const size_t step = (static_cast<size_t>(ip - anchor) >> 8) + stepSize;
      if (!ZSTD_advanceBelow(ip, step, ilimit)) break;
      continue;
    }

    ZSTD_storeSequence(seqStore, static_cast<size_t>(matchStart - anchor), anchor, iend, offCode,
                       length - ZSTD_MINMATCH);
    ip = matchStart + length;
    anchor = ip;

    if (ip <= ilimit) {
      hashTable[sources.hash(ZSTD_window_at(base, current + 2), hashLog)] = current + 2;
      hashTable[sources.hash(ip - 2, hashLog)] = ZSTD_index32(base, ip - 2);
      // Immediate repeats of the second offset, without literals.
      while (ip <= ilimit) {
        const uint32_t here = ZSTD_index32(base, ip);
        if (!sources.repeatAt(here - rep2, repMatch, repEnd) || !ZSTD_equal4(repMatch, ip)) break;
        const size_t repLength =
            kMatchPrefix + ZSTD_countMatch2Segments(ip + kMatchPrefix, repMatch + kMatchPrefix,
                                                    iend, repEnd, prefixStart);
        std::swap(rep1, rep2);
        ZSTD_storeSequence(seqStore, 0, anchor, iend, 0, repLength - ZSTD_MINMATCH);
        hashTable[sources.hash(ip, hashLog)] = here;
        ip += repLength;
        anchor = ip;
      }
    }
  }

  rep[0] = rep1;
  rep[1] = rep2;
  return static_cast<size_t>(iend - anchor);
}

template <unsigned kHashLength>
size_t compressBlockDictMatchState(ZSTD_matchState_t* ms, seqStore_t* seqStore,
                                   uint32_t rep[ZSTD_REP_NUM], const uint8_t* istart,
                                   size_t srcSize) {
  if (srcSize <= kHashReadBytes) return srcSize;
  const uint8_t* const iend = istart + srcSize;
  return compressBlockSinglePosition(ms, seqStore, rep, istart, iend,
                                     DictMatchStateSources<kHashLength>(ms, iend));
}

size_t compressBlockNoDictOfLength(unsigned hashLength, ZSTD_matchState_t* ms, seqStore_t* seqStore,
                                   uint32_t rep[ZSTD_REP_NUM], const uint8_t* istart,
                                   size_t srcSize) {
  switch (hashLength) {
    case 5:
      return compressBlockNoDict<5>(ms, seqStore, rep, istart, srcSize);
    case 6:
      return compressBlockNoDict<6>(ms, seqStore, rep, istart, srcSize);
    case 7:
      return compressBlockNoDict<7>(ms, seqStore, rep, istart, srcSize);
    default:
      return compressBlockNoDict<4>(ms, seqStore, rep, istart, srcSize);
  }
}

}  // namespace

size_t ZSTD_compressBlock_fast(ZSTD_matchState_t* ms, seqStore_t* seqStore,
                               uint32_t rep[ZSTD_REP_NUM], const void* src, size_t srcSize) {
  return compressBlockNoDictOfLength(ZSTD_hashedLength(ms->cParams.minMatch), ms, seqStore, rep,
                                     static_cast<const uint8_t*>(src), srcSize);
}

size_t ZSTD_compressBlock_fast_dictMatchState(ZSTD_matchState_t* ms, seqStore_t* seqStore,
                                              uint32_t rep[ZSTD_REP_NUM], const void* src,
                                              size_t srcSize) {
  const uint8_t* const istart = static_cast<const uint8_t*>(src);
  switch (ZSTD_hashedLength(ms->cParams.minMatch)) {
    case 5:
      return compressBlockDictMatchState<5>(ms, seqStore, rep, istart, srcSize);
    case 6:
      return compressBlockDictMatchState<6>(ms, seqStore, rep, istart, srcSize);
    case 7:
      return compressBlockDictMatchState<7>(ms, seqStore, rep, istart, srcSize);
    default:
      return compressBlockDictMatchState<4>(ms, seqStore, rep, istart, srcSize);
  }
}

size_t ZSTD_compressBlock_fast_extDict(ZSTD_matchState_t* ms, seqStore_t* seqStore,
                                       uint32_t rep[ZSTD_REP_NUM], const void* src,
                                       size_t srcSize) {
  const uint8_t* const istart = static_cast<const uint8_t*>(src);
  const unsigned hashLength = ZSTD_hashedLength(ms->cParams.minMatch);
  const uint8_t* const iend = istart + srcSize;
  const uint32_t endIndex = ZSTD_index32(ms->window.base, iend);
  const uint32_t lowestIndex = ZSTD_matchState_blockLowestInReach(ms, endIndex);
  const uint32_t prefixStartIndex = std::max(ms->window.dictLimit, lowestIndex);
  // The whole older segment is out of the window: nothing but the prefix.
  if (prefixStartIndex == lowestIndex) {
    return compressBlockNoDictOfLength(hashLength, ms, seqStore, rep, istart, srcSize);
  }
  if (srcSize <= kHashReadBytes) return srcSize;
  return compressBlockSinglePosition(
      ms, seqStore, rep, istart, iend,
      ExtDictSources(ms, iend, lowestIndex, prefixStartIndex, hashLength));
}
