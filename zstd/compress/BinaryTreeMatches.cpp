#include "zstd/compress/BinaryTreeMatches.h"

#include <algorithm>
#include <optional>

#include "zstd/common/MemoryAccess.h"
#include "zstd/compress/BinaryTreeLinks.h"
#include "zstd/compress/BinaryTreeSearch.h"
#include "zstd/compress/Hashing.h"
#include "zstd/compress/MatchCount.h"
#include "zstd/compress/MatchFinderSteps.h"

namespace {

using namespace zstd_bt;

// A 3-byte match farther than this costs more than its literals.
constexpr uint32_t kHash3MaxDistance = (1u << 18) - 1;

// Whether the first minMatch (3 or 4) bytes at a and b are equal; reads 4.
inline bool startsEqual(const uint8_t* a, const uint8_t* b, uint32_t minMatch) {
  const uint32_t diff = MEM_readLE32(a) ^ MEM_readLE32(b);
  return (minMatch == 3 ? diff & 0xFFFFFF : diff) == 0;
}

// Enters the positions from *nextToUpdate3 up to ip into hashTable3 and
// returns the entry of ip's 3-byte hash (possibly 0 or too old).
uint32_t ZSTD_insertAndFindFirstIndexHash3(ZSTD_matchState_t* ms, uint32_t* nextToUpdate3,
                                           const uint8_t* ip) {
  uint32_t* const table = ms->hashTable3;
  const unsigned log = ms->hashLog3;
  const uint8_t* const base = ms->window.base;
  const uint32_t target = ZSTD_index32(base, ip);
  for (uint32_t idx = *nextToUpdate3; idx < target; ++idx) {
    table[ZSTD_hash3Ptr(ZSTD_window_at(base, idx), log)] = idx;
  }
  *nextToUpdate3 = target;
  return table[ZSTD_hash3Ptr(ip, log)];
}

// The attached dictionary as the collection reads it. Dictionary index d
// stands at working index d + indexDelta: its end meets the prefix start.
struct AttachedDictionary {
  const ZSTD_matchState_t* dms;
  const uint8_t* base;
  const uint8_t* end;
  uint32_t lowLimit;
  uint32_t highLimit;
  uint32_t indexDelta;
  uint32_t btMask;
  uint32_t btLow;

  AttachedDictionary(const ZSTD_matchState_t* d, uint32_t windowLow)
      : dms(d),
        base(d->window.base),
        end(d->window.nextSrc),
        lowLimit(d->window.lowLimit),
        highLimit(ZSTD_index32(base, end)),
        indexDelta(windowLow - highLimit),
        btMask(btMaskOf(d->cParams.chainLog)),
        btLow(btMask < highLimit - lowLimit ? highLimit - btMask : lowLimit) {}
};

// The collection's running result: the candidates so far and the longest.
struct Collected {
  ZSTD_match_t* matches;
  uint32_t count = 0;
  size_t bestLength;
  void add(uint32_t off, size_t len) {
    matches[count++] = {off, static_cast<uint32_t>(len)};
    bestLength = len;
  }
};

// The length of the repeat candidate repOffset at current in a dictionary
// mode's older data (extDict: the older segment; dictMatchState: the attached
// dictionary), 0 when it lies outside it or within 4 bytes of its end.
template <ZSTD_dictMode_e kMode>
size_t repeatOutsidePrefix(const Segments& s, const AttachedDictionary* dict, uint32_t windowLow,
                           const Probe& p, uint32_t repOffset, uint32_t minMatch) {
  const uint32_t current = p.index;
  const uint32_t repIndex = current - repOffset;
  // Its first 4 bytes must lie below the prefix start.
  if (s.dictLimit - 1 - repIndex < 3) return 0;
  const uint8_t* match = nullptr;
  const uint8_t* matchEnd = nullptr;
  if constexpr (kMode == ZSTD_extDict) {
    if (repOffset - 1 >= current - windowLow) return 0;
    match = ZSTD_window_at(s.dictBase, repIndex);
    matchEnd = s.dictEnd;
  } else {
    if (repOffset - 1 >= current - (dict->lowLimit + dict->indexDelta)) return 0;
    match = ZSTD_window_at(dict->base, repIndex - dict->indexDelta);
    matchEnd = dict->end;
  }
  if (!startsEqual(p.bytes, match, minMatch)) return 0;
  return minMatch + ZSTD_countMatch2Segments(p.bytes + minMatch, match + minMatch, p.end, matchEnd,
                                             s.prefixStart);
}

// Walks the attached dictionary's tree for the probe with `budget`
// compares, read only, appending every match longer than all before it.
void collectFromDictionary(const AttachedDictionary& d, const Segments& s, const Probe& p,
                           uint32_t mls, uint32_t budget, uint32_t* matchEndIdx, Collected* out) {
  const uint32_t* const tree = d.dms->chainTable;
  uint32_t m = d.dms->hashTable[ZSTD_hashPtr(p.bytes, d.dms->cParams.hashLog, mls)];
  size_t commonSmaller = 0;
  size_t commonLarger = 0;
  for (; budget > 0 && m > d.lowLimit; --budget) {
    const uint32_t* const node = tree + 2 * static_cast<size_t>(m & d.btMask);
    size_t len = std::min(commonSmaller, commonLarger);
    const uint64_t from = uint64_t{m} + len;
    // The known common part may already run past the dictionary's end; its
    // continuation is the prefix.
    len += from < d.highLimit
               ? ZSTD_countMatch2Segments(p.bytes + len, ZSTD_window_at(d.base, from), p.end,
                                          d.end, s.prefixStart)
               : ZSTD_countMatch(p.bytes + len, s.prefixStart + (from - d.highLimit), p.end);
    if (len > out->bestLength) {
      const uint32_t matchIndex = m + d.indexDelta;
      if (len > *matchEndIdx - matchIndex) *matchEndIdx = matchIndex + static_cast<uint32_t>(len);
      out->add(p.index - matchIndex + ZSTD_REP_MOVE, len);
      if (len > ZSTD_OPT_NUM || len == p.room()) break;
    }
    if (m <= d.btLow) break;
    const uint64_t at = uint64_t{m} + len;
    const uint8_t rank =
        at < d.highLimit ? *ZSTD_window_at(d.base, at) : s.prefixStart[at - d.highLimit];
    if (rank < p.bytes[len]) {
      commonSmaller = len;
      m = node[1];
    } else {
      commonLarger = len;
      m = node[0];
    }
  }
}

template <ZSTD_dictMode_e kMode, uint32_t kMls>
uint32_t ZSTD_insertBtAndGetAllMatches(ZSTD_match_t* matches, ZSTD_matchState_t* ms,
                                       uint32_t* nextToUpdate3, const uint8_t* ip,
                                       const uint8_t* iend, const uint32_t rep[ZSTD_REP_NUM],
                                       uint32_t ll0) {
  const ZSTD_compressionParameters& cParams = ms->cParams;
  const uint32_t sufficientLen = std::min<uint32_t>(cParams.targetLength, ZSTD_OPT_NUM - 1);
  const uint32_t minMatch = kMls == 3 ? 3 : 4;
  const Segments s(ms->window);
  const Probe probe{ZSTD_index32(s.base, ip), ip, iend};
  const uint32_t current = probe.index;
  uint32_t* const hashTable = ms->hashTable;
  uint32_t* const tree = ms->chainTable;
  const size_t h = ZSTD_hashPtr(ip, cParams.hashLog, kMls);
  uint32_t m = hashTable[h];
  const uint32_t btMask = btMaskOf(cParams.chainLog);
  const uint32_t btLow = btLowOf(current, btMask);
  const uint32_t windowLow = ZSTD_getLowestMatchIndex(ms, current, cParams.windowLog);
  const uint32_t matchLow = windowLow != 0 ? windowLow : 1;
  uint32_t matchEndIdx = current + kMatchEndSlack + 1;
  Collected out{matches, 0, minMatch - 1};
  [[maybe_unused]] const AttachedDictionary* dict = nullptr;
  [[maybe_unused]] std::optional<AttachedDictionary> dictStorage;
  if constexpr (kMode == ZSTD_dictMatchState) {
    dictStorage.emplace(ms->dictMatchState, windowLow);
    dict = &*dictStorage;
  }

  // Repeat offsets; with ll0 the first is no candidate (it would need
  // literals) and rep[0] - 1 comes last.
  for (uint32_t repCode = ll0; repCode < ZSTD_REP_NUM + ll0; ++repCode) {
    const uint32_t repOffset = repCode == ZSTD_REP_NUM ? rep[0] - 1 : rep[repCode];
    size_t len = 0;
    if (repOffset - 1 < current - s.dictLimit) {
      if (startsEqual(ip, ip - repOffset, minMatch)) {
        len = minMatch + ZSTD_countMatch(ip + minMatch, ip + minMatch - repOffset, iend);
      }
    } else if constexpr (kMode != ZSTD_noDict) {
      len = repeatOutsidePrefix<kMode>(s, dict, windowLow, probe, repOffset, minMatch);
    }
    if (len > out.bestLength) {
      out.add(repCode - ll0, len);
      // Long enough to take at once: ip is entered by the next update.
      if (len > sufficientLen || len == probe.room()) return out.count;
    }
  }

  if (kMls == 3 && out.bestLength < 3) {
    const uint32_t m3 = ZSTD_insertAndFindFirstIndexHash3(ms, nextToUpdate3, ip);
    if (m3 >= matchLow && current - m3 <= kHash3MaxDistance) {
      const size_t len =
          kMode == ZSTD_extDict && m3 < s.dictLimit
              ? ZSTD_countMatch2Segments(ip, ZSTD_window_at(s.dictBase, m3), iend, s.dictEnd,
                                         s.prefixStart)
              : ZSTD_countMatch(ip, ZSTD_window_at(s.base, m3), iend);
      if (len >= 3) {
        out.add(current - m3 + ZSTD_REP_MOVE, len);
        if (len > sufficientLen || len == probe.room()) {
          ms->nextToUpdate = current + 1;
          return out.count;
        }
      }
    }
  }

  hashTable[h] = current;
  uint32_t scratch = 0;
  OpenLinks links(nodeOf(tree, btMask, current), &scratch);
  uint32_t budget = 1u << cParams.searchLog;
  bool stoppedOnLongMatch = false;
  while (budget > 0) {
    --budget;
    if (m < matchLow) break;
    uint32_t* const node = nodeOf(tree, btMask, m);
    uint8_t rank = 0;
    const size_t len = extend<kMode>(s, probe, m, links.common(), &rank);
    if (len > out.bestLength) {
      if (len > matchEndIdx - m) matchEndIdx = m + static_cast<uint32_t>(len);
      out.add(current - m + ZSTD_REP_MOVE, len);
      // A match reaching iend is always longer than all before it.
      if (len > ZSTD_OPT_NUM || len == probe.room()) {
        stoppedOnLongMatch = true;
        break;
      }
    }
    if (!links.link(rank < ip[len], m, node, len, btLow)) break;
  }
  links.close();

  if constexpr (kMode == ZSTD_dictMatchState) {
    if (!stoppedOnLongMatch && budget > 0) {
      collectFromDictionary(*dict, s, probe, kMls, budget, &matchEndIdx, &out);
    }
  }

  ms->nextToUpdate = matchEndIdx - kMatchEndSlack;
  return out.count;
}

template <ZSTD_dictMode_e kMode, uint32_t kMls>
uint32_t ZSTD_BtGetAllMatches(ZSTD_match_t* matches, ZSTD_matchState_t* ms, uint32_t* nextToUpdate3,
                              const uint8_t* ip, const uint8_t* iend,
                              const uint32_t rep[ZSTD_REP_NUM], uint32_t ll0) {
  if (ZSTD_index32(ms->window.base, ip) < ms->nextToUpdate) return 0;
  ZSTD_updateTree(ms, ip, iend);
  return ZSTD_insertBtAndGetAllMatches<kMode, kMls>(matches, ms, nextToUpdate3, ip, iend, rep, ll0);
}

template <ZSTD_dictMode_e kMode>
ZSTD_getAllMatchesFn selectForMode(unsigned minMatch) {
  switch (minMatch) {
    case 3:
      return ZSTD_BtGetAllMatches<kMode, 3>;
    case 5:
      return ZSTD_BtGetAllMatches<kMode, 5>;
    case 6:
    case 7:  // 7 bytes hash no better than 6 for finding every match
      return ZSTD_BtGetAllMatches<kMode, 6>;
    default:
      return ZSTD_BtGetAllMatches<kMode, 4>;
  }
}

}  // namespace

ZSTD_getAllMatchesFn ZSTD_selectBtGetAllMatches(const ZSTD_matchState_t* ms,
                                                ZSTD_dictMode_e dictMode) {
  const unsigned minMatch = ms->cParams.minMatch;
  switch (dictMode) {
    case ZSTD_extDict:
      return selectForMode<ZSTD_extDict>(minMatch);
    case ZSTD_dictMatchState:
      return selectForMode<ZSTD_dictMatchState>(minMatch);
    default:
      return selectForMode<ZSTD_noDict>(minMatch);
  }
}
