#include "zstd/compress/LazyMatchFinder.h"

#include <utility>

#include "zstd/compress/BinaryTreeSearch.h"
#include "zstd/compress/HashChainSearch.h"
#include "zstd/compress/MatchCount.h"
#include "zstd/compress/MatchFinderSteps.h"

namespace {

// Positions closer than this to the block end are not searched: a hash or
// a first comparison may read this many bytes.
constexpr size_t kHashReadBytes = 8;

// Repeat candidates are accepted on this many equal bytes.
constexpr size_t kRepeatPrefix = 4;

// Nothing found: the step grows by one byte per 2^kSearchStrength bytes
// since the last stored sequence.
constexpr unsigned kSearchStrength = 8;

// Offset code a search starts from: a far distance, so that a look-ahead
// search finding nothing weighs as a costly offset.
constexpr size_t kNoOffset = 999999999;

// The cost weight of an offset code in the gains: 0 for the most recent
// offset, about log2 of the distance for a new one.
inline int offsetWeight(size_t offsetCode) {
  return static_cast<int>(ZSTD_highbit32(static_cast<uint32_t>(offsetCode) + 1));
}

template <ZSTD_dictMode_e kMode>
struct search_hashChain {
  template <unsigned kLength>
  static size_t find(ZSTD_matchState_t* ms, const uint8_t* ip, const uint8_t* iend,
                     size_t* offsetPtr) {
    return ZSTD_HcFindBestMatch_fixed<kLength, kMode>(ms, ip, iend, offsetPtr);
  }
};

template <ZSTD_dictMode_e kMode>
struct search_binaryTree {
  template <unsigned kLength>
  static size_t find(ZSTD_matchState_t* ms, const uint8_t* ip, const uint8_t* iend,
                     size_t* offsetPtr) {
    return ZSTD_BtFindBestMatch(ms, ip, iend, offsetPtr, kLength, kMode);
  }
};

// Where the bytes of an index lie: the current segment only (noDict), also
// the window's older segment below dictLimit (extDict), or also an attached
// dictionary whose indices continue right below dictLimit (dictMatchState).
// Matches starting in an older segment or a dictionary run on across its
// end into the current segment.
template <ZSTD_dictMode_e kMode>
class Segments {
 public:
  Segments(const ZSTD_matchState_t* ms, const uint8_t* iend)
      : base_(ms->window.base),
        dictLimit_(ms->window.dictLimit),
        prefixStart_(ZSTD_window_at(base_, dictLimit_)),
        iend_(iend) {
    if constexpr (kMode == ZSTD_dictMatchState) {
      const ZSTD_window_t& dict = ms->dictMatchState->window;
      const uint32_t dictHighLimit = ZSTD_index32(dict.base, dict.nextSrc);
      dictBase_ = dict.base;
      dictEnd_ = dict.nextSrc;
      dictIndexDelta_ = dictLimit_ - dictHighLimit;
      lowest_ = dict.dictLimit + dictIndexDelta_;
    } else {
      dictBase_ = ms->window.dictBase;
      dictEnd_ = ZSTD_window_at(dictBase_, dictLimit_);
      lowest_ = ms->window.lowLimit;
    }
  }

  uint32_t dictLimit() const { return dictLimit_; }

  // Whether p is the current segment's first byte and nothing before it is
  // searched: always so beside an older segment (a block starting there is
  // the first of its input), but an attached dictionary with content is
  // searched from there.
  bool isUnsearchedStart(const uint8_t* p) const {
    return ZSTD_index32(base_, p) == dictLimit_ &&
           (kMode != ZSTD_dictMatchState || lowest_ == dictLimit_);
  }

  // The length of the match at p with the repeat offset `distance`, or 0
  // when the offset is unusable there or the first 4 bytes differ. Without
  // older segment the caller keeps every offset within the current segment.
  // Otherwise an offset must reach a valid index (above the older segment's
  // lowLimit, or at or above the dictionary's first byte: the context keeps
  // a dictionary's offsets there, the test only guards the reads) and not
  // one of the three indices right below dictLimit (whose 4-byte read would
  // run past the older segment's or dictionary's end); 0 and offsets beyond
  // index 0 are unusable.
  size_t repeatLength(const uint8_t* p, uint32_t distance) const {
    if (distance == 0) return 0;
    if constexpr (kMode == ZSTD_noDict) {
      if (!ZSTD_equal4(p, p - distance)) return 0;
      return kRepeatPrefix +
             ZSTD_countMatch(p + kRepeatPrefix, p + kRepeatPrefix - distance, iend_);
    } else {
      const uint32_t current = ZSTD_index32(base_, p);
      if (distance > current - lowest_ - (kMode == ZSTD_extDict ? 1 : 0)) return 0;
      const uint32_t repIndex = current - distance;
      if (repIndex < dictLimit_) {
        if (dictLimit_ - 1 - repIndex < 3) return 0;
        const uint8_t* const match = olderByte(repIndex);
        if (!ZSTD_equal4(p, match)) return 0;
        return kRepeatPrefix + ZSTD_countMatch2Segments(p + kRepeatPrefix, match + kRepeatPrefix,
                                                        iend_, dictEnd_, prefixStart_);
      }
      const uint8_t* const match = ZSTD_window_at(base_, repIndex);
      if (!ZSTD_equal4(p, match)) return 0;
      return kRepeatPrefix + ZSTD_countMatch(p + kRepeatPrefix, match + kRepeatPrefix, iend_);
    }
  }

  // Grows a new match at *start backwards over equal bytes, down to anchor
  // and never below the first valid byte of the segment holding the match.
  void catchUp(const uint8_t*& start, size_t& matchLength, const uint8_t* anchor,
               uint32_t distance) const {
    uint32_t matchIndex = ZSTD_index32(base_, start) - distance;
    if (kMode != ZSTD_noDict && matchIndex < dictLimit_) {
      while (start > anchor && matchIndex > lowest_ && start[-1] == *olderByte(matchIndex - 1)) {
        --start;
        --matchIndex;
        ++matchLength;
      }
      return;
    }
    while (start > anchor && matchIndex > dictLimit_ &&
           start[-1] == *ZSTD_window_at(base_, matchIndex - 1)) {
      --start;
      --matchIndex;
      ++matchLength;
    }
  }

 private:
  // The byte of an index below dictLimit, in the older segment or the
  // dictionary.
  const uint8_t* olderByte(uint32_t index) const {
    return ZSTD_window_at(dictBase_, index - dictIndexDelta_);
  }

  const uint8_t* const base_;
  const uint32_t dictLimit_;
  const uint8_t* const prefixStart_;
  const uint8_t* const iend_;
  const uint8_t* dictBase_;
  const uint8_t* dictEnd_;
  // Working index minus dictionary index; 0 for an older segment, whose
  // indices are the window's own.
  uint32_t dictIndexDelta_ = 0;
  uint32_t lowest_;  // lowest valid index below dictLimit
};

// One block of the current segment, with (kMode ZSTD_extDict) or without
// an older segment below it, or with an attached dictionary
// (ZSTD_dictMatchState). kDepth is how many positions past a found match
// are examined for a better one (0, 1 or 2). Search::find<kLength> is the
// match search of the mode.
template <ZSTD_dictMode_e kMode, class Search, unsigned kLength, int kDepth>
size_t compressBlockLazy(ZSTD_matchState_t* ms, seqStore_t* seqStore, uint32_t rep[ZSTD_REP_NUM],
                         const uint8_t* const istart, size_t srcSize) {
  if (srcSize <= kHashReadBytes) return srcSize;
  const uint8_t* const iend = istart + srcSize;
  const uint8_t* const ilimit = iend - kHashReadBytes;
  const uint8_t* const base = ms->window.base;
  const Segments<kMode> segments(ms, iend);
  const auto search = [ms, iend](const uint8_t* p, size_t* offsetPtr) {
    return Search::template find<kLength>(ms, p, iend, offsetPtr);
  };

  const uint8_t* anchor = istart;
  // A first byte with nothing before it to match.
  const uint8_t* ip = istart + (segments.isUnsearchedStart(istart) ? 1 : 0);

  uint32_t offset_1 = rep[0];
  uint32_t offset_2 = rep[1];
  // Without older segment or dictionary, offsets reaching before the
  // segment from ip are set aside for this block; otherwise the segment
  // test judges them.
  uint32_t savedOffset = 0;
  const uint32_t originalOffset2 = rep[1];
  if constexpr (kMode == ZSTD_noDict) {
    const uint32_t maxRep = ZSTD_index32(base, ip) - segments.dictLimit();
    if (offset_2 > maxRep) {
      savedOffset = offset_2;
      offset_2 = 0;
    }
    if (offset_1 > maxRep) {
      savedOffset = offset_1;
      offset_1 = 0;
    }
  }

  while (ip < ilimit) {
    // The best match so far; offset 0 is the most recent offset, any other
    // the distance + ZSTD_REP_MOVE.
    size_t matchLength = segments.repeatLength(ip + 1, offset_1);
    size_t offset = 0;
    const uint8_t* start = ip + 1;

    // Greedy stores a repeat match one byte ahead without searching.
    if (kDepth > 0 || matchLength == 0) {
      size_t offsetFound = kNoOffset;
      const size_t ml2 = search(ip, &offsetFound);
      if (ml2 > matchLength) {
        matchLength = ml2;
        start = ip;
        offset = offsetFound;
      }
      if (matchLength < 4) {
        const size_t step = (static_cast<size_t>(ip - anchor) >> kSearchStrength) + 1;
        if (step >= static_cast<size_t>(ilimit - ip)) break;
        ip += step;
        continue;
      }

      // Look ahead while a later position offers a match worth more. The
      // gains weigh each length (`weight` per byte) against the cost of its
      // offset, with a bias towards the match at hand; a tie keeps it.
      // Only with a dictionary is a repeat also tried against a repeat best.
      const auto takeRepeatIfBetter = [&](int weight) {
        if (kMode != ZSTD_dictMatchState && offset == 0) return;
        const size_t mlRep = segments.repeatLength(ip, offset_1);
        const int gain2 = static_cast<int>(mlRep) * weight;
        const int gain1 = static_cast<int>(matchLength) * weight - offsetWeight(offset) + 1;
        if (mlRep >= 4 && gain2 > gain1) {
          matchLength = mlRep;
          offset = 0;
          start = ip;
        }
      };
      const auto takeSearchIfBetter = [&](int bias) {
        size_t offset2 = kNoOffset;
        const size_t ml2 = search(ip, &offset2);
        const int gain2 = static_cast<int>(ml2) * 4 - offsetWeight(offset2);
        const int gain1 = static_cast<int>(matchLength) * 4 - offsetWeight(offset) + bias;
        if (ml2 < 4 || gain2 <= gain1) return false;
        matchLength = ml2;
        offset = offset2;
        start = ip;
        return true;
      };
      if constexpr (kDepth >= 1) {
        while (ip < ilimit) {
          ++ip;
          takeRepeatIfBetter(3);
          if (takeSearchIfBetter(4)) continue;
          if constexpr (kDepth == 2) {
            if (ip < ilimit) {
              ++ip;
              takeRepeatIfBetter(4);
              if (takeSearchIfBetter(7)) continue;
            }
          }
          break;
        }
      }

      // A new match grows backwards and becomes the most recent offset.
      if (offset != 0) {
        const uint32_t distance = static_cast<uint32_t>(offset - ZSTD_REP_MOVE);
        segments.catchUp(start, matchLength, anchor, distance);
        offset_2 = offset_1;
        offset_1 = distance;
      }
    }

    ZSTD_storeSequence(seqStore, static_cast<size_t>(start - anchor), anchor, iend,
                       static_cast<uint32_t>(offset), matchLength - ZSTD_MINMATCH);
    anchor = ip = start + matchLength;

    // Matches at the second offset right after, without literals: the
    // decoder reads offset code 0 there as the second offset and swaps.
    while (ip <= ilimit) {
      const size_t length = segments.repeatLength(ip, offset_2);
      if (length == 0) break;
      std::swap(offset_1, offset_2);
      ZSTD_storeSequence(seqStore, 0, anchor, iend, 0, length - ZSTD_MINMATCH);
      ip += length;
      anchor = ip;
    }
  }

  if constexpr (kMode == ZSTD_noDict) {
    // A set-aside offset comes back where the decoder still holds it. A zero
    // most recent offset means nothing was stored: both come back as they
    // came, the second one too (not the set-aside first one).
    if (offset_1 == 0) {
      rep[0] = savedOffset;
      rep[1] = offset_2 != 0 ? offset_2 : originalOffset2;
    } else {
      rep[0] = offset_1;
      rep[1] = offset_2 != 0 ? offset_2 : savedOffset;
    }
  } else {
    rep[0] = offset_1;
    rep[1] = offset_2;
  }
  return static_cast<size_t>(iend - anchor);
}

template <ZSTD_dictMode_e kMode, template <ZSTD_dictMode_e> class SearchOfMode, int kDepth>
size_t ZSTD_compressBlock_lazy_generic(ZSTD_matchState_t* ms, seqStore_t* seqStore,
                                       uint32_t rep[ZSTD_REP_NUM], const void* src,
                                       size_t srcSize) {
  using Search = SearchOfMode<kMode>;
  const uint8_t* const istart = static_cast<const uint8_t*>(src);
  switch (ZSTD_hcSearchLength(ms->cParams.minMatch)) {
    case 5:
      return compressBlockLazy<kMode, Search, 5, kDepth>(ms, seqStore, rep, istart, srcSize);
    case 6:
      return compressBlockLazy<kMode, Search, 6, kDepth>(ms, seqStore, rep, istart, srcSize);
    default:
      return compressBlockLazy<kMode, Search, 4, kDepth>(ms, seqStore, rep, istart, srcSize);
  }
}

}  // namespace

void ZSTD_updateDUBT(ZSTD_matchState_t* ms, const uint8_t* ip, const uint8_t* /*iend*/,
                     uint32_t mls) {
  uint32_t* const hashTable = ms->hashTable;
  uint32_t* const bt = ms->chainTable;
  const unsigned hashLog = ms->cParams.hashLog;
  const uint32_t btMask = (1u << (ms->cParams.chainLog - 1)) - 1;
  const uint8_t* const base = ms->window.base;
  const uint32_t target = ZSTD_index32(base, ip);
  for (uint32_t idx = ms->nextToUpdate; idx < target; ++idx) {
    const size_t h = ZSTD_hashPtr(ZSTD_window_at(base, idx), hashLog, mls);
    uint32_t* const node = bt + 2 * (idx & btMask);
    node[0] = hashTable[h];
    node[1] = ZSTD_DUBT_UNSORTED_MARK;
    hashTable[h] = idx;
  }
  ms->nextToUpdate = target;
}

size_t ZSTD_BtFindBestMatch(ZSTD_matchState_t* ms, const uint8_t* ip, const uint8_t* iLimit,
                            size_t* offsetPtr, uint32_t mls, ZSTD_dictMode_e dictMode) {
  // A position inside a long match that an earlier search stepped over.
  if (ZSTD_index32(ms->window.base, ip) < ms->nextToUpdate) return 0;
  ZSTD_updateDUBT(ms, ip, iLimit, mls);
  return ZSTD_DUBT_findBestMatch(ms, ip, iLimit, offsetPtr, mls, dictMode);
}

size_t ZSTD_compressBlock_greedy(ZSTD_matchState_t* ms, seqStore_t* seqStore,
                                 uint32_t rep[ZSTD_REP_NUM], const void* src, size_t srcSize) {
  return ZSTD_compressBlock_lazy_generic<ZSTD_noDict, search_hashChain, 0>(ms, seqStore, rep, src,
                                                                           srcSize);
}

size_t ZSTD_compressBlock_lazy(ZSTD_matchState_t* ms, seqStore_t* seqStore,
                               uint32_t rep[ZSTD_REP_NUM], const void* src, size_t srcSize) {
  return ZSTD_compressBlock_lazy_generic<ZSTD_noDict, search_hashChain, 1>(ms, seqStore, rep, src,
                                                                           srcSize);
}

size_t ZSTD_compressBlock_lazy2(ZSTD_matchState_t* ms, seqStore_t* seqStore,
                                uint32_t rep[ZSTD_REP_NUM], const void* src, size_t srcSize) {
  return ZSTD_compressBlock_lazy_generic<ZSTD_noDict, search_hashChain, 2>(ms, seqStore, rep, src,
                                                                           srcSize);
}

size_t ZSTD_compressBlock_greedy_extDict(ZSTD_matchState_t* ms, seqStore_t* seqStore,
                                         uint32_t rep[ZSTD_REP_NUM], const void* src,
                                         size_t srcSize) {
  return ZSTD_compressBlock_lazy_generic<ZSTD_extDict, search_hashChain, 0>(ms, seqStore, rep, src,
                                                                            srcSize);
}

size_t ZSTD_compressBlock_lazy_extDict(ZSTD_matchState_t* ms, seqStore_t* seqStore,
                                       uint32_t rep[ZSTD_REP_NUM], const void* src,
                                       size_t srcSize) {
  return ZSTD_compressBlock_lazy_generic<ZSTD_extDict, search_hashChain, 1>(ms, seqStore, rep, src,
                                                                            srcSize);
}

size_t ZSTD_compressBlock_lazy2_extDict(ZSTD_matchState_t* ms, seqStore_t* seqStore,
                                        uint32_t rep[ZSTD_REP_NUM], const void* src,
                                        size_t srcSize) {
  return ZSTD_compressBlock_lazy_generic<ZSTD_extDict, search_hashChain, 2>(ms, seqStore, rep, src,
                                                                            srcSize);
}

size_t ZSTD_compressBlock_btlazy2(ZSTD_matchState_t* ms, seqStore_t* seqStore,
                                  uint32_t rep[ZSTD_REP_NUM], const void* src, size_t srcSize) {
  return ZSTD_compressBlock_lazy_generic<ZSTD_noDict, search_binaryTree, 2>(ms, seqStore, rep, src,
                                                                            srcSize);
}

size_t ZSTD_compressBlock_btlazy2_extDict(ZSTD_matchState_t* ms, seqStore_t* seqStore,
                                          uint32_t rep[ZSTD_REP_NUM], const void* src,
                                          size_t srcSize) {
  return ZSTD_compressBlock_lazy_generic<ZSTD_extDict, search_binaryTree, 2>(ms, seqStore, rep, src,
                                                                             srcSize);
}

size_t ZSTD_compressBlock_greedy_dictMatchState(ZSTD_matchState_t* ms, seqStore_t* seqStore,
                                                uint32_t rep[ZSTD_REP_NUM], const void* src,
                                                size_t srcSize) {
  return ZSTD_compressBlock_lazy_generic<ZSTD_dictMatchState, search_hashChain, 0>(
      ms, seqStore, rep, src, srcSize);
}

size_t ZSTD_compressBlock_lazy_dictMatchState(ZSTD_matchState_t* ms, seqStore_t* seqStore,
                                              uint32_t rep[ZSTD_REP_NUM], const void* src,
                                              size_t srcSize) {
  return ZSTD_compressBlock_lazy_generic<ZSTD_dictMatchState, search_hashChain, 1>(
      ms, seqStore, rep, src, srcSize);
}

size_t ZSTD_compressBlock_lazy2_dictMatchState(ZSTD_matchState_t* ms, seqStore_t* seqStore,
                                               uint32_t rep[ZSTD_REP_NUM], const void* src,
                                               size_t srcSize) {
  return ZSTD_compressBlock_lazy_generic<ZSTD_dictMatchState, search_hashChain, 2>(
      ms, seqStore, rep, src, srcSize);
}

size_t ZSTD_compressBlock_btlazy2_dictMatchState(ZSTD_matchState_t* ms, seqStore_t* seqStore,
                                                 uint32_t rep[ZSTD_REP_NUM], const void* src,
                                                 size_t srcSize) {
  return ZSTD_compressBlock_lazy_generic<ZSTD_dictMatchState, search_binaryTree, 2>(
      ms, seqStore, rep, src, srcSize);
}
