#include "zstd/compress/DoubleFastMatchFinder.h"

#include <algorithm>
#include <utility>

#include "zstd/compress/Hashing.h"
#include "zstd/compress/MatchCount.h"
#include "zstd/compress/MatchFinderSteps.h"

namespace {

// A hash may read this many bytes at a hashed position, and the long table's
// candidates are accepted on as many: no position closer than that to the
// block end is hashed.
constexpr size_t kHashReadBytes = 8;
constexpr size_t kLongPrefix = 8;

// Short-table and repeat candidates are accepted on this many equal bytes,
// whatever the hashed length.
constexpr size_t kShortPrefix = 4;

inline bool equal8(const uint8_t* a, const uint8_t* b) {
  return MEM_readLE64(a) == MEM_readLE64(b);
}

// The stride when nothing matches: one more per 256 bytes since the anchor.
inline size_t stepFrom(const uint8_t* anchor, const uint8_t* ip) {
  return (static_cast<size_t>(ip - anchor) >> 8) + 1;
}

// A match with a new offset, before backward extension.
struct NewMatch {
  const uint8_t* start;      // in the block
  const uint8_t* candidate;  // the earlier bytes it repeats
  const uint8_t* floor;      // backward extension stops at this candidate byte
  uint32_t distance;
  size_t length;
};

// Extends the match backward down to the anchor and its floor, stores it and
// shifts the offsets. Returns the match end.
inline const uint8_t* storeNewMatch(seqStore_t* seqStore, NewMatch m, const uint8_t* anchor,
                                    const uint8_t* iend, uint32_t& rep1, uint32_t& rep2) {
  while (m.start > anchor && m.candidate > m.floor && m.start[-1] == m.candidate[-1]) {
    --m.start;
    --m.candidate;
    ++m.length;
  }
  rep2 = rep1;
  rep1 = m.distance;
  ZSTD_storeSequence(seqStore, static_cast<size_t>(m.start - anchor), anchor, iend,
                     m.distance + ZSTD_REP_MOVE, m.length - ZSTD_MINMATCH);
  return m.start + m.length;
}

// After a match ending at ip (at most the search limit) found while examining
// `probe`: the positions two after the probe and just before the end go into
// both tables, the long table taking the one two before the end.
template <class ShortHash>
inline void insertAroundMatch(ZSTD_matchState_t* ms, const uint8_t* base, const uint8_t* probe,
                              const uint8_t* ip, const ShortHash& shortHash) {
  uint32_t* const longTable = ms->hashTable;
  uint32_t* const shortTable = ms->chainTable;
  const unsigned longLog = ms->cParams.hashLog;
  const unsigned shortLog = ms->cParams.chainLog;
  const uint32_t afterProbe = ZSTD_index32(base, probe) + 2;
  longTable[ZSTD_hash8Ptr(probe + 2, longLog)] = afterProbe;
  longTable[ZSTD_hash8Ptr(ip - 2, longLog)] = ZSTD_index32(base, ip - 2);
  shortTable[shortHash(probe + 2, shortLog)] = afterProbe;
  shortTable[shortHash(ip - 1, shortLog)] = ZSTD_index32(base, ip - 1);
}

// An attached dictionary as the main body sees it: its index i stands for the
// current index i + indexDelta, so that its last byte lies right below the
// prefix start.
struct DictionaryView {
  DictionaryView() = default;
  DictionaryView(const ZSTD_matchState_t* dms, uint32_t prefixStartIndex)
      : base(dms->window.base),
        startIndex(dms->window.dictLimit),
        start(ZSTD_window_at(base, startIndex)),
        end(dms->window.nextSrc),
        longTable(dms->hashTable),
        shortTable(dms->chainTable),
        longLog(dms->cParams.hashLog),
        shortLog(dms->cParams.chainLog),
        indexDelta(prefixStartIndex - ZSTD_index32(base, end)) {}

  const uint8_t* base = nullptr;
  uint32_t startIndex = 0;
  const uint8_t* start = nullptr;
  const uint8_t* end = nullptr;
  const uint32_t* longTable = nullptr;
  const uint32_t* shortTable = nullptr;
  unsigned longLog = 0;
  unsigned shortLog = 0;
  uint32_t indexDelta = 0;
};

// The main body: no older segment, with or without an attached dictionary.
template <unsigned kShortLength, bool kWithDictionary>
size_t compressBlockMain(ZSTD_matchState_t* ms, seqStore_t* seqStore, uint32_t rep[ZSTD_REP_NUM],
                         const uint8_t* const istart, size_t srcSize) {
  if (srcSize <= kHashReadBytes) return srcSize;
  const ZSTD_compressionParameters& cParams = ms->cParams;
  uint32_t* const longTable = ms->hashTable;
  uint32_t* const shortTable = ms->chainTable;
  const unsigned longLog = cParams.hashLog;
  const unsigned shortLog = cParams.chainLog;
  const uint8_t* const base = ms->window.base;
  const uint8_t* const iend = istart + srcSize;
  const uint8_t* const ilimit = iend - kHashReadBytes;
  const uint32_t endIndex = ZSTD_index32(base, iend);
  const uint32_t prefixStartIndex =
      std::max(ms->window.dictLimit, ZSTD_matchState_blockLowestInReach(ms, endIndex));
  const uint8_t* const prefixStart = ZSTD_window_at(base, prefixStartIndex);
  const auto shortHash = [](const uint8_t* p, unsigned log) {
    return ZSTD_hashPtr(p, log, kShortLength);
  };

  DictionaryView dict;
  if constexpr (kWithDictionary) dict = DictionaryView(ms->dictMatchState, prefixStartIndex);

  // The bytes at a repeat index and the end of their segment; false for the
  // three indices right below the prefix, whose 4-byte read would run past
  // the dictionary's end.
  const auto repeatAt = [&](uint32_t index, const uint8_t*& match, const uint8_t*& segmentEnd) {
    if (prefixStartIndex - 1 - index < 3) return false;
    if (index < prefixStartIndex) {
      match = ZSTD_window_at(dict.base, index - dict.indexDelta);
      segmentEnd = dict.end;
    } else {
      match = ZSTD_window_at(base, index);
      segmentEnd = iend;
    }
    return true;
  };

  const uint8_t* anchor = istart;
  // With nothing behind the block, its first byte has no candidate.
  uint32_t behind = ZSTD_index32(base, istart) - prefixStartIndex;
  if constexpr (kWithDictionary) behind += static_cast<uint32_t>(dict.end - dict.start);
  const uint8_t* ip = istart + (behind == 0 ? 1 : 0);

  // Without dictionary, offsets that reach before the window from here are
  // not tried (0) until new matches replace them.
  const uint32_t original1 = rep[0];
  const uint32_t original2 = rep[1];
  uint32_t rep1 = original1;
  uint32_t rep2 = original2;
  uint32_t maxRep = 0;
  if constexpr (!kWithDictionary) {
    const uint32_t ipIndex = ZSTD_index32(base, ip);
    maxRep = ipIndex > prefixStartIndex ? ipIndex - prefixStartIndex : 0;
    if (rep2 > maxRep) rep2 = 0;
    if (rep1 > maxRep) rep1 = 0;
  }

  while (ip < ilimit) {
    const uint8_t* const probe = ip;
    const uint32_t current = ZSTD_index32(base, ip);
    const size_t longSlot = ZSTD_hash8Ptr(ip, longLog);
    const size_t shortSlot = shortHash(ip, shortLog);
    const uint32_t longIndex = longTable[longSlot];
    const uint32_t shortIndex = shortTable[shortSlot];
    longTable[longSlot] = current;
    shortTable[shortSlot] = current;

    // The most recent offset one byte ahead.
    bool repeatFound = false;
    size_t repeatLength = 0;
    if constexpr (kWithDictionary) {
      const uint8_t* match;
      const uint8_t* segmentEnd;
      if (repeatAt(current + 1 - rep1, match, segmentEnd) && ZSTD_equal4(match, ip + 1)) {
        repeatFound = true;
        repeatLength =
            kShortPrefix + ZSTD_countMatch2Segments(ip + 1 + kShortPrefix, match + kShortPrefix,
                                                    iend, segmentEnd, prefixStart);
      }
    } else {
      if (rep1 != 0 && ZSTD_equal4(ip + 1 - rep1, ip + 1)) {
        repeatFound = true;
        repeatLength = kShortPrefix +
                       ZSTD_countMatch(ip + 1 + kShortPrefix, ip + 1 + kShortPrefix - rep1, iend);
      }
    }

    if (repeatFound) {
      ZSTD_storeSequence(seqStore, static_cast<size_t>(ip + 1 - anchor), anchor, iend, 0,
                         repeatLength - ZSTD_MINMATCH);
      ip = ip + 1 + repeatLength;
    } else {
      NewMatch m{};
      bool found = false;
      // The long candidate at ip; a failing one of the current segment ends
      // the long search there.
      if (longIndex > prefixStartIndex) {
        const uint8_t* const match = ZSTD_window_at(base, longIndex);
        if (equal8(match, ip)) {
          m = {ip, match, prefixStart, current - longIndex,
               kLongPrefix + ZSTD_countMatch(ip + kLongPrefix, match + kLongPrefix, iend)};
          found = true;
        }
      } else if constexpr (kWithDictionary) {
        const uint32_t d = dict.longTable[ZSTD_hash8Ptr(ip, dict.longLog)];
        const uint8_t* match;
        if (d > dict.startIndex && equal8(match = ZSTD_window_at(dict.base, d), ip)) {
          m = {ip, match, dict.start, current - d - dict.indexDelta,
               kLongPrefix + ZSTD_countMatch2Segments(ip + kLongPrefix, match + kLongPrefix, iend,
                                                      dict.end, prefixStart)};
          found = true;
        }
      }

      if (!found) {
        const uint8_t* shortMatch = nullptr;
        bool shortInDictionary = false;
        uint32_t shortCandidateIndex = shortIndex;
        if (shortIndex > prefixStartIndex) {
          const uint8_t* const match = ZSTD_window_at(base, shortIndex);
          if (ZSTD_equal4(match, ip)) shortMatch = match;
        } else if constexpr (kWithDictionary) {
          const uint32_t d = dict.shortTable[shortHash(ip, dict.shortLog)];
          const uint8_t* match;
          if (d > dict.startIndex && ZSTD_equal4(match = ZSTD_window_at(dict.base, d), ip)) {
            shortMatch = match;
            shortInDictionary = true;
            shortCandidateIndex = d + dict.indexDelta;
          }
        }
        if (shortMatch == nullptr) {
          if (!ZSTD_advanceBelow(ip, stepFrom(anchor, ip), ilimit)) break;
          continue;
        }

        // Before a short match, the long table one byte further on.
        const size_t nextSlot = ZSTD_hash8Ptr(ip + 1, longLog);
        const uint32_t nextIndex = longTable[nextSlot];
        longTable[nextSlot] = current + 1;
        if (nextIndex > prefixStartIndex) {
          const uint8_t* const match = ZSTD_window_at(base, nextIndex);
          if (equal8(match, ip + 1)) {
            m = {ip + 1, match, prefixStart, current + 1 - nextIndex,
                 kLongPrefix + ZSTD_countMatch(ip + 1 + kLongPrefix, match + kLongPrefix, iend)};
            found = true;
          }
        } else if constexpr (kWithDictionary) {
          const uint32_t d = dict.longTable[ZSTD_hash8Ptr(ip + 1, dict.longLog)];
          const uint8_t* match;
          if (d > dict.startIndex && equal8(match = ZSTD_window_at(dict.base, d), ip + 1)) {
            m = {ip + 1, match, dict.start, current + 1 - d - dict.indexDelta,
                 kLongPrefix + ZSTD_countMatch2Segments(ip + 1 + kLongPrefix, match + kLongPrefix,
                                                        iend, dict.end, prefixStart)};
            found = true;
          }
        }

        if (!found) {
          if (shortInDictionary) {
            m = {ip, shortMatch, dict.start, current - shortCandidateIndex,
                 kShortPrefix + ZSTD_countMatch2Segments(ip + kShortPrefix,
                                                         shortMatch + kShortPrefix, iend, dict.end,
                                                         prefixStart)};
          } else {
            m = {
                ip, shortMatch, prefixStart, current - shortCandidateIndex,
                kShortPrefix + ZSTD_countMatch(ip + kShortPrefix, shortMatch + kShortPrefix, iend)};
          }
        }
      }
      ip = storeNewMatch(seqStore, m, anchor, iend, rep1, rep2);
    }
    anchor = ip;

    if (ip <= ilimit) {
      insertAroundMatch(ms, base, probe, ip, shortHash);
      // Immediate repeats of the second offset, without literals.
      while (ip <= ilimit) {
        const uint32_t here = ZSTD_index32(base, ip);
        size_t length;
        if constexpr (kWithDictionary) {
          const uint8_t* match;
          const uint8_t* segmentEnd;
          if (!repeatAt(here - rep2, match, segmentEnd) || !ZSTD_equal4(match, ip)) break;
          length = kShortPrefix + ZSTD_countMatch2Segments(ip + kShortPrefix, match + kShortPrefix,
                                                           iend, segmentEnd, prefixStart);
        } else {
          if (rep2 == 0 || !ZSTD_equal4(ip, ip - rep2)) break;
          length =
              kShortPrefix + ZSTD_countMatch(ip + kShortPrefix, ip + kShortPrefix - rep2, iend);
        }
        std::swap(rep1, rep2);
        shortTable[shortHash(ip, shortLog)] = here;
        longTable[ZSTD_hash8Ptr(ip, longLog)] = here;
        ZSTD_storeSequence(seqStore, 0, anchor, iend, 0, length - ZSTD_MINMATCH);
        ip += length;
        anchor = ip;
      }
    }
  }

  if constexpr (kWithDictionary) {
    rep[0] = rep1;
    rep[1] = rep2;
  } else {
    // An offset not tried comes back as the decoder still holds it. A zero
    // second offset after a new match is the first offset that was set
    // aside; without any new match it is the original second one.
    rep[0] = rep1 != 0 ? rep1 : original1;
    rep[1] = rep2 != 0 ? rep2 : (rep1 != 0 && original1 > maxRep ? original1 : original2);
  }
  return static_cast<size_t>(iend - anchor);
}

// Where a table index lies with an older segment in the window: indices from
// lowestIndex up to prefixStartIndex at dictBase, whose logical end continues
// at the prefix start; the others in the current segment.
class ExtDictView {
 public:
  ExtDictView(const ZSTD_matchState_t* ms, const uint8_t* iend, uint32_t lowestIndex,
              uint32_t prefixStartIndex)
      : base_(ms->window.base),
        dictBase_(ms->window.dictBase),
        prefixStartIndex_(prefixStartIndex),
        prefixStart_(ZSTD_window_at(base_, prefixStartIndex)),
        olderStart_(ZSTD_window_at(dictBase_, lowestIndex)),
        olderEnd_(ZSTD_window_at(dictBase_, prefixStartIndex)),
        iend_(iend) {}

  const uint8_t* prefixStart() const { return prefixStart_; }

  struct Place {
    const uint8_t* bytes;
    const uint8_t* segmentEnd;
    const uint8_t* floor;
  };
  Place at(uint32_t index) const {
    if (index < prefixStartIndex_) {
      return {ZSTD_window_at(dictBase_, index), olderEnd_, olderStart_};
    }
    return {ZSTD_window_at(base_, index), iend_, prefixStart_};
  }

  // The match length at ip for the candidate at `place` that agrees on its
  // first `checked` bytes, across the older segment's end if need be.
  size_t length(const uint8_t* ip, const Place& place, size_t checked) const {
    return checked + ZSTD_countMatch2Segments(ip + checked, place.bytes + checked, iend_,
                                              place.segmentEnd, prefixStart_);
  }

 private:
  const uint8_t* const base_;
  const uint8_t* const dictBase_;
  const uint32_t prefixStartIndex_;
  const uint8_t* const prefixStart_;
  const uint8_t* const olderStart_;
  const uint8_t* const olderEnd_;
  const uint8_t* const iend_;
};

// With an older segment: one position per step, repeat offsets used as they
// arrive, candidates matched across the older segment's end.
size_t compressBlockExtDict(ZSTD_matchState_t* ms, seqStore_t* seqStore, uint32_t rep[ZSTD_REP_NUM],
                            const uint8_t* const istart, size_t srcSize, uint32_t lowestIndex,
                            uint32_t prefixStartIndex, unsigned shortLength) {
  if (srcSize <= kHashReadBytes) return srcSize;
  const ZSTD_compressionParameters& cParams = ms->cParams;
  uint32_t* const longTable = ms->hashTable;
  uint32_t* const shortTable = ms->chainTable;
  const unsigned longLog = cParams.hashLog;
  const unsigned shortLog = cParams.chainLog;
  const uint8_t* const base = ms->window.base;
  const uint8_t* const iend = istart + srcSize;
  const uint8_t* const ilimit = iend - kHashReadBytes;
  const ExtDictView view(ms, iend, lowestIndex, prefixStartIndex);
  const auto shortHash = [shortLength](const uint8_t* p, unsigned log) {
    return ZSTD_hashPtr(p, log, shortLength);
  };
  // A repeat index must lie in the window and not among the three indices
  // right below the prefix, whose 4-byte read would run past the older
  // segment's end.
  const auto repeatUsable = [&](uint32_t index) {
    return index > lowestIndex && prefixStartIndex - 1 - index >= 3;
  };

  const uint8_t* anchor = istart;
  const uint8_t* ip = istart;
  uint32_t rep1 = rep[0];
  uint32_t rep2 = rep[1];

  while (ip < ilimit) {
    const uint8_t* const probe = ip;
    const uint32_t current = ZSTD_index32(base, ip);
    const size_t shortSlot = shortHash(ip, shortLog);
    const size_t longSlot = ZSTD_hash8Ptr(ip, longLog);
    const uint32_t shortIndex = shortTable[shortSlot];
    const uint32_t longIndex = longTable[longSlot];
    shortTable[shortSlot] = current;
    longTable[longSlot] = current;

    const uint32_t repIndex = current + 1 - rep1;
    ExtDictView::Place place{};
    if (repeatUsable(repIndex) && ZSTD_equal4((place = view.at(repIndex)).bytes, ip + 1)) {
      const size_t length = view.length(ip + 1, place, kShortPrefix);
      ZSTD_storeSequence(seqStore, static_cast<size_t>(ip + 1 - anchor), anchor, iend, 0,
                         length - ZSTD_MINMATCH);
      ip = ip + 1 + length;
    } else {
      NewMatch m{};
      if (longIndex > lowestIndex && equal8((place = view.at(longIndex)).bytes, ip)) {
        m = {ip, place.bytes, place.floor, current - longIndex,
             view.length(ip, place, kLongPrefix)};
      } else if (shortIndex > lowestIndex && ZSTD_equal4((place = view.at(shortIndex)).bytes, ip)) {
        const size_t nextSlot = ZSTD_hash8Ptr(ip + 1, longLog);
        const uint32_t nextIndex = longTable[nextSlot];
        longTable[nextSlot] = current + 1;
        ExtDictView::Place next{};
        if (nextIndex > lowestIndex && equal8((next = view.at(nextIndex)).bytes, ip + 1)) {
          m = {ip + 1, next.bytes, next.floor, current + 1 - nextIndex,
               view.length(ip + 1, next, kLongPrefix)};
        } else {
          m = {ip, place.bytes, place.floor, current - shortIndex,
               view.length(ip, place, kShortPrefix)};
        }
      } else {
        if (!ZSTD_advanceBelow(ip, stepFrom(anchor, ip), ilimit)) break;
        continue;
      }
      ip = storeNewMatch(seqStore, m, anchor, iend, rep1, rep2);
    }
    anchor = ip;

    if (ip <= ilimit) {
      insertAroundMatch(ms, base, probe, ip, shortHash);
      // Immediate repeats of the second offset, without literals.
      while (ip <= ilimit) {
        const uint32_t here = ZSTD_index32(base, ip);
        const uint32_t repeatIndex = here - rep2;
        if (!repeatUsable(repeatIndex)) break;
        const ExtDictView::Place repeat = view.at(repeatIndex);
        if (!ZSTD_equal4(repeat.bytes, ip)) break;
        const size_t length = view.length(ip, repeat, kShortPrefix);
        std::swap(rep1, rep2);
        ZSTD_storeSequence(seqStore, 0, anchor, iend, 0, length - ZSTD_MINMATCH);
        shortTable[shortHash(ip, shortLog)] = here;
        longTable[ZSTD_hash8Ptr(ip, longLog)] = here;
        ip += length;
        anchor = ip;
      }
    }
  }

  rep[0] = rep1;
  rep[1] = rep2;
  return static_cast<size_t>(iend - anchor);
}

template <bool kWithDictionary>
size_t compressBlockMainOfLength(unsigned shortLength, ZSTD_matchState_t* ms, seqStore_t* seqStore,
                                 uint32_t rep[ZSTD_REP_NUM], const void* src, size_t srcSize) {
  const uint8_t* const istart = static_cast<const uint8_t*>(src);
  switch (shortLength) {
    case 5:
      return compressBlockMain<5, kWithDictionary>(ms, seqStore, rep, istart, srcSize);
    case 6:
      return compressBlockMain<6, kWithDictionary>(ms, seqStore, rep, istart, srcSize);
    case 7:
      return compressBlockMain<7, kWithDictionary>(ms, seqStore, rep, istart, srcSize);
    default:
      return compressBlockMain<4, kWithDictionary>(ms, seqStore, rep, istart, srcSize);
  }
}

}  // namespace

size_t ZSTD_compressBlock_doubleFast(ZSTD_matchState_t* ms, seqStore_t* seqStore,
                                     uint32_t rep[ZSTD_REP_NUM], const void* src, size_t srcSize) {
  return compressBlockMainOfLength<false>(ZSTD_hashedLength(ms->cParams.minMatch), ms, seqStore,
                                          rep, src, srcSize);
}

size_t ZSTD_compressBlock_doubleFast_dictMatchState(ZSTD_matchState_t* ms, seqStore_t* seqStore,
                                                    uint32_t rep[ZSTD_REP_NUM], const void* src,
                                                    size_t srcSize) {
  return compressBlockMainOfLength<true>(ZSTD_hashedLength(ms->cParams.minMatch), ms, seqStore, rep,
                                         src, srcSize);
}

size_t ZSTD_compressBlock_doubleFast_extDict(ZSTD_matchState_t* ms, seqStore_t* seqStore,
                                             uint32_t rep[ZSTD_REP_NUM], const void* src,
                                             size_t srcSize) {
  const uint8_t* const istart = static_cast<const uint8_t*>(src);
  const unsigned shortLength = ZSTD_hashedLength(ms->cParams.minMatch);
  const uint32_t endIndex = ZSTD_index32(ms->window.base, istart + srcSize);
  const uint32_t lowestIndex = ZSTD_matchState_blockLowestInReach(ms, endIndex);
  const uint32_t prefixStartIndex = std::max(ms->window.dictLimit, lowestIndex);
  // The whole older segment is out of the window: nothing but the prefix.
  if (prefixStartIndex == lowestIndex) {
    return compressBlockMainOfLength<false>(shortLength, ms, seqStore, rep, src, srcSize);
  }
  return compressBlockExtDict(ms, seqStore, rep, istart, srcSize, lowestIndex, prefixStartIndex,
                              shortLength);
}
