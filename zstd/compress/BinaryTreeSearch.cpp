#include "zstd/compress/BinaryTreeSearch.h"

#include <algorithm>

#include "zstd/common/MemoryAccess.h"
#include "zstd/compress/BinaryTreeLinks.h"
#include "zstd/compress/Hashing.h"
#include "zstd/compress/MatchCount.h"
#include "zstd/compress/MatchFinderSteps.h"
#include "zstd/compress/SequenceStore.h"

namespace {

using namespace zstd_bt;

// Whether a match of length len at distance - 1 beats the best one, of
// length best and offset code bestOffset: a gain in length is worth 4 times
// a growth of the highest bit of the distance.
inline bool isBetter(size_t len, size_t best, uint32_t distancePlusOne, size_t bestOffset) {
  const int64_t gain = 4 * static_cast<int64_t>(len - best);
  const int64_t cost = static_cast<int64_t>(ZSTD_highbit32(distancePlusOne)) -
                       static_cast<int64_t>(ZSTD_highbit32(static_cast<uint32_t>(bestOffset + 1)));
  return gain > cost;
}

// The lowest index a pending position p may link to, from the window size
// alone: a dictionary's extent plays no part in sorting.
inline uint32_t sortWindowLow(const ZSTD_matchState_t* ms, uint32_t p) {
  const uint32_t maxDistance = 1u << ms->cParams.windowLog;
  const uint32_t lowLimit = ms->window.lowLimit;
  return p - lowLimit > maxDistance ? p - maxDistance : lowLimit;
}

// Sorts the pending position p into the tree its chain link (word 0) leads
// to, comparing at most `budget` candidates and descending no candidate at or
// below floor.
template <ZSTD_dictMode_e kMode>
void sortPending(ZSTD_matchState_t* ms, const Segments& s, const uint8_t* iend, uint32_t p,
                 uint32_t budget, uint32_t floor) {
  uint32_t* const tree = ms->chainTable;
  const uint32_t btMask = btMaskOf(ms->cParams.chainLog);
  const bool inOlder = kMode == ZSTD_extDict && p < s.dictLimit;
  const Probe probe{p, ZSTD_window_at(inOlder ? s.dictBase : s.base, p),
                    inOlder ? s.dictEnd : iend};
  const uint32_t windowLow = sortWindowLow(ms, p);
  uint32_t scratch = 0;
  OpenLinks links(nodeOf(tree, btMask, p), &scratch);
  uint32_t m = *links.smaller;

  for (; budget > 0 && m > windowLow; --budget) {
    uint32_t* const node = nodeOf(tree, btMask, m);
    uint8_t rank = 0;
    const size_t len = extend<kMode>(s, probe, m, links.common(), &rank);
    if (len == probe.room()) break;  // equal up to the end: no order
    if (!links.link(rank < probe.bytes[len], m, node, len, floor)) break;
  }
  links.close();
}

// Searches the attached dictionary's tree for ip with `budget` compares, read
// only, improving *best and *offsetPtr.
void searchDictionary(const ZSTD_matchState_t* ms, const Probe& probe, uint32_t budget,
                      uint32_t mls, size_t* best, size_t* offsetPtr) {
  const ZSTD_matchState_t* const dms = ms->dictMatchState;
  const uint8_t* const dictBase = dms->window.base;
  const uint8_t* const dictEnd = dms->window.nextSrc;
  const uint32_t dictHigh = ZSTD_index32(dictBase, dictEnd);
  const uint32_t dictLow = dms->window.lowLimit;
  const uint32_t dictBtMask = btMaskOf(dms->cParams.chainLog);
  const uint32_t dictBtLow = dictBtMask < dictHigh - dictLow ? dictHigh - dictBtMask : dictLow;
  const uint32_t delta = ms->window.lowLimit - dictHigh;  // dictionary index to window index
  const uint8_t* const prefixStart = ZSTD_window_at(ms->window.base, ms->window.dictLimit);
  const uint32_t* const tree = dms->chainTable;
  uint32_t d = dms->hashTable[ZSTD_hashPtr(probe.bytes, dms->cParams.hashLog, mls)];
  size_t commonSmaller = 0;
  size_t commonLarger = 0;

  for (; budget > 0 && d > dictLow; --budget) {
    const uint32_t* const node = tree + 2 * static_cast<size_t>(d & dictBtMask);
    size_t len = std::min(commonSmaller, commonLarger);
    const uint64_t from = uint64_t{d} + len;
    // The known common part may already run past the dictionary's end; its
    // continuation is the current segment's start.
    len += from < dictHigh ? ZSTD_countMatch2Segments(probe.bytes + len,
                                                      ZSTD_window_at(dictBase, from), probe.end,
                                                      dictEnd, prefixStart)
                           : ZSTD_countMatch(probe.bytes + len, prefixStart + (from - dictHigh),
                                             probe.end);
    if (len > *best) {
      const uint32_t m = d + delta;
      if (isBetter(len, *best, probe.index - m + 1, *offsetPtr)) {
        *best = len;
        *offsetPtr = probe.index - m + ZSTD_REP_MOVE;
      }
    }
    if (len == probe.room()) break;
    const uint64_t at = uint64_t{d} + len;
    const uint8_t rank = at < dictHigh ? *ZSTD_window_at(dictBase, at) : prefixStart[at - dictHigh];
    if (d <= dictBtLow) break;
    if (rank < probe.bytes[len]) {
      commonSmaller = len;
      d = node[1];
    } else {
      commonLarger = len;
      d = node[0];
    }
  }
}

template <ZSTD_dictMode_e kMode>
size_t findBestMatch(ZSTD_matchState_t* ms, const uint8_t* ip, const uint8_t* iend,
                     size_t* offsetPtr, uint32_t mls) {
  const ZSTD_compressionParameters& cParams = ms->cParams;
  const Segments s(ms->window);
  uint32_t* const hashTable = ms->hashTable;
  uint32_t* const tree = ms->chainTable;
  const uint32_t btMask = btMaskOf(cParams.chainLog);
  const Probe probe{ZSTD_index32(s.base, ip), ip, iend};
  const uint32_t current = probe.index;
  const size_t h = ZSTD_hashPtr(ip, cParams.hashLog, mls);
  const uint32_t windowLow = ZSTD_getLowestMatchIndex(ms, current, cParams.windowLog);
  const uint32_t btLow = btLowOf(current, btMask);
  const uint32_t unsortLimit = std::max(btLow, windowLow);
  uint32_t nbCompares = 1u << cParams.searchLog;

  // Stack the bucket's pending positions, newest first, with back-links in
  // word 1; one beyond the budget leaves the tree.
  uint32_t nbCandidates = nbCompares;
  uint32_t previous = 0;
  uint32_t m = hashTable[h];
  while (m > unsortLimit) {
    uint32_t* const node = nodeOf(tree, btMask, m);
    if (node[1] != ZSTD_DUBT_UNSORTED_MARK) break;
    if (nbCandidates <= 1) {
      node[0] = 0;
      node[1] = 0;
      break;
    }
    node[1] = previous;
    previous = m;
    m = node[0];
    --nbCandidates;
  }

  // Oldest first, so that each lands in a tree already holding the older ones.
  while (previous != 0) {
    const uint32_t newer = nodeOf(tree, btMask, previous)[1];
    sortPending<kMode>(ms, s, iend, previous, nbCandidates, unsortLimit);
    previous = newer;
    ++nbCandidates;
  }

  // Insert ip at the root while searching.
  uint32_t scratch = 0;
  OpenLinks links(nodeOf(tree, btMask, current), &scratch);
  uint32_t matchEnd = current + kMatchEndSlack + 1;
  size_t best = 0;
  bool reachedEnd = false;
  m = hashTable[h];
  hashTable[h] = current;

  while (nbCompares > 0) {
    --nbCompares;
    if (m <= windowLow) break;
    uint32_t* const node = nodeOf(tree, btMask, m);
    uint8_t rank = 0;
    const size_t len = extend<kMode>(s, probe, m, links.common(), &rank);
    if (len > best) {
      matchEnd = std::max(matchEnd, static_cast<uint32_t>(m + len));
      if (isBetter(len, best, current - m + 1, *offsetPtr)) {
        best = len;
        *offsetPtr = current - m + ZSTD_REP_MOVE;
      }
    }
    if (len == probe.room()) {  // equal up to the end: ip stays a leaf
      reachedEnd = true;
      break;
    }
    if (!links.link(rank < ip[len], m, node, len, btLow)) break;
  }
  links.close();

  if (kMode == ZSTD_dictMatchState && !reachedEnd && nbCompares > 0) {
    searchDictionary(ms, probe, nbCompares, mls, &best, offsetPtr);
  }

  ms->nextToUpdate = matchEnd - kMatchEndSlack;
  return best;
}

// Sorts the position at ip, in the current segment, into its tree at once;
// returns how many positions the update may advance. extDict candidates of
// the older segment are read there and counted across its end.
template <ZSTD_dictMode_e kMode>
uint32_t ZSTD_insertBt1(ZSTD_matchState_t* ms, const Segments& s, const uint8_t* ip,
                        const uint8_t* iend) {
  const ZSTD_compressionParameters& cParams = ms->cParams;
  uint32_t* const hashTable = ms->hashTable;
  uint32_t* const tree = ms->chainTable;
  const uint32_t btMask = btMaskOf(cParams.chainLog);
  const Probe probe{ZSTD_index32(s.base, ip), ip, iend};
  const uint32_t current = probe.index;
  const size_t h = ZSTD_hashPtr(ip, cParams.hashLog, cParams.minMatch);
  const uint32_t btLow = btLowOf(current, btMask);
  const uint32_t windowLow = ms->window.lowLimit;
  uint32_t scratch = 0;
  OpenLinks links(nodeOf(tree, btMask, current), &scratch);
  uint32_t matchEnd = current + kMatchEndSlack + 1;
  size_t best = kMatchEndSlack;
  uint32_t m = hashTable[h];
  hashTable[h] = current;

  for (uint32_t budget = 1u << cParams.searchLog; budget > 0 && m >= windowLow; --budget) {
    uint32_t* const node = nodeOf(tree, btMask, m);
    uint8_t rank = 0;
    const size_t len = extend<kMode>(s, probe, m, links.common(), &rank);
    if (len > best) {
      best = len;
      matchEnd = std::max(matchEnd, static_cast<uint32_t>(m + len));
    }
    if (len == probe.room()) break;  // equal up to the end: no order
    if (!links.link(rank < ip[len], m, node, len, btLow)) break;
  }
  links.close();

  const uint32_t longSkip =
      best > kLongSkipFrom ? static_cast<uint32_t>(std::min(kLongSkipMax, best - kLongSkipFrom)) : 0;
  return std::max(longSkip, matchEnd - (current + kMatchEndSlack));
}

template <ZSTD_dictMode_e kMode>
void updateTree(ZSTD_matchState_t* ms, const uint8_t* ip, const uint8_t* iend) {
  const Segments s(ms->window);
  const uint32_t target = ZSTD_index32(s.base, ip);
  uint32_t idx = ms->nextToUpdate;
  while (idx < target) idx += ZSTD_insertBt1<kMode>(ms, s, ZSTD_window_at(s.base, idx), iend);
  ms->nextToUpdate = target;
}

}  // namespace

size_t ZSTD_DUBT_findBestMatch(ZSTD_matchState_t* ms, const uint8_t* ip, const uint8_t* iend,
                               size_t* offsetPtr, uint32_t mls, ZSTD_dictMode_e dictMode) {
  switch (dictMode) {
    case ZSTD_extDict:
      return findBestMatch<ZSTD_extDict>(ms, ip, iend, offsetPtr, mls);
    case ZSTD_dictMatchState:
      return findBestMatch<ZSTD_dictMatchState>(ms, ip, iend, offsetPtr, mls);
    default:
      return findBestMatch<ZSTD_noDict>(ms, ip, iend, offsetPtr, mls);
  }
}

void ZSTD_updateTree(ZSTD_matchState_t* ms, const uint8_t* ip, const uint8_t* iend) {
  if (ZSTD_window_hasExtDict(ms->window)) {
    updateTree<ZSTD_extDict>(ms, ip, iend);
  } else {
    updateTree<ZSTD_noDict>(ms, ip, iend);
  }
}
