#include "zstd/compress/BinaryTreeSearch.h"

#include <algorithm>

#include "zstd/common/MemoryAccess.h"
#include "zstd/compress/Hashing.h"
#include "zstd/compress/MatchCount.h"
#include "zstd/compress/MatchFinderSteps.h"
#include "zstd/compress/SequenceStore.h"

namespace {

// A long match lets the tree update skip up to this many positions inside
// it, once it is longer than kLongSkipFrom bytes.
constexpr size_t kLongSkipFrom = 384;
constexpr size_t kLongSkipMax = 192;

// A match must run past its position + kMatchEndSlack to advance
// nextToUpdate beyond the next position.
constexpr uint32_t kMatchEndSlack = 8;

// The two words of the node of index i.
inline uint32_t* nodeOf(uint32_t* tree, uint32_t btMask, uint32_t i) {
  return tree + 2 * static_cast<size_t>(i & btMask);
}

inline uint32_t btMaskOf(unsigned chainLog) { return (1u << (chainLog - 1)) - 1; }

// Nodes at or below this index may link to overwritten nodes: they are the
// last visited on their branch.
inline uint32_t btLowOf(uint32_t current, uint32_t btMask) {
  return current > btMask ? current - btMask : 0;
}

// The segments of a window as a descent reads them. Candidates below
// dictLimit lie at dictBase + index, the others at base + index.
struct Segments {
  const uint8_t* base;
  const uint8_t* dictBase;
  uint32_t dictLimit;
  const uint8_t* prefixStart;  // first byte of the current segment
  const uint8_t* dictEnd;      // end of the older segment

  explicit Segments(const ZSTD_window_t& w)
      : base(w.base),
        dictBase(w.dictBase),
        dictLimit(w.dictLimit),
        prefixStart(ZSTD_window_at(w.base, w.dictLimit)),
        dictEnd(ZSTD_window_at(w.dictBase, w.dictLimit)) {}
};

// The position being compared: its index, its bytes and the end of what may
// be compared of them.
struct Probe {
  uint32_t index;
  const uint8_t* bytes;
  const uint8_t* end;
  size_t room() const { return static_cast<size_t>(end - bytes); }
};

// The two open links of a position being inserted into a tree: candidates
// ordering below it hang on `smaller`, the others on `larger`, and each side
// knows how many leading bytes all its candidates share with the position.
// A side whose branch ended points at `scratch`, a word of the caller's that
// outlives it (kept out of the object so that the links stay in registers).
struct OpenLinks {
  uint32_t* smaller;
  uint32_t* larger;
  uint32_t* const scratch;
  size_t commonSmaller = 0;
  size_t commonLarger = 0;

  OpenLinks(uint32_t* node, uint32_t* scratchWord)
      : smaller(node), larger(node + 1), scratch(scratchWord) {}

  // The length every candidate still to be compared shares with the position.
  size_t common() const { return std::min(commonSmaller, commonLarger); }

  // Hangs candidate m, whose node is `node` and which shares len bytes, on
  // the side its order gives and moves m to its child on the position's
  // side. False when m is at or below floor: its branch ends there.
  bool link(bool below, uint32_t& m, uint32_t* node, size_t len, uint32_t floor) {
    if (below) {
      *smaller = m;
      commonSmaller = len;
      if (m <= floor) {
        smaller = scratch;
        return false;
      }
      smaller = node + 1;
      m = node[1];
    } else {
      *larger = m;
      commonLarger = len;
      if (m <= floor) {
        larger = scratch;
        return false;
      }
      larger = node;
      m = node[0];
    }
    return true;
  }

  // Ends both sides.
  void close() {
    *smaller = 0;
    *larger = 0;
  }
};

// Extends the known common length `len` of probe and candidate m. Unless the
// result reaches the probe's end, *rank receives the candidate's byte at the
// result, which orders it against the probe. Only extDict candidates of a
// probe in the current segment cross from the older segment into it; a probe
// of the older segment is compared within that segment.
template <ZSTD_dictMode_e kMode>
inline size_t extend(const Segments& s, const Probe& p, uint32_t m, size_t len, uint8_t* rank) {
  const uint64_t from = uint64_t{m} + len;
  if (kMode == ZSTD_extDict && p.index < s.dictLimit) {
    len += ZSTD_countMatch(p.bytes + len, ZSTD_window_at(s.dictBase, from), p.end);
    if (len < p.room()) *rank = *ZSTD_window_at(s.dictBase, uint64_t{m} + len);
    return len;
  }
  if (kMode == ZSTD_extDict && from < s.dictLimit) {
    len += ZSTD_countMatch2Segments(p.bytes + len, ZSTD_window_at(s.dictBase, from), p.end,
                                    s.dictEnd, s.prefixStart);
  } else {
    len += ZSTD_countMatch(p.bytes + len, ZSTD_window_at(s.base, from), p.end);
  }
  if (len < p.room()) {
    const uint64_t at = uint64_t{m} + len;
    *rank = kMode == ZSTD_extDict && at < s.dictLimit ? *ZSTD_window_at(s.dictBase, at)
                                                      : *ZSTD_window_at(s.base, at);
  }
  return len;
}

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

// Sorts the position at ip into its tree at once; returns how many positions
// the update may advance.
uint32_t insertSorted(ZSTD_matchState_t* ms, const uint8_t* ip, const uint8_t* iend) {
  const ZSTD_compressionParameters& cParams = ms->cParams;
  const uint8_t* const base = ms->window.base;
  uint32_t* const hashTable = ms->hashTable;
  uint32_t* const tree = ms->chainTable;
  const uint32_t btMask = btMaskOf(cParams.chainLog);
  const uint32_t current = ZSTD_index32(base, ip);
  const size_t h = ZSTD_hashPtr(ip, cParams.hashLog, cParams.minMatch);
  const uint32_t btLow = btLowOf(current, btMask);
  const uint32_t windowLow = ms->window.lowLimit;
  const size_t room = static_cast<size_t>(iend - ip);
  uint32_t scratch = 0;
  OpenLinks links(nodeOf(tree, btMask, current), &scratch);
  uint32_t matchEnd = current + kMatchEndSlack + 1;
  size_t best = kMatchEndSlack;
  uint32_t m = hashTable[h];
  hashTable[h] = current;

  for (uint32_t budget = 1u << cParams.searchLog; budget > 0 && m >= windowLow; --budget) {
    uint32_t* const node = nodeOf(tree, btMask, m);
    size_t len = links.common();
    const uint8_t* const match = ZSTD_window_at(base, m);
    len += ZSTD_countMatch(ip + len, match + len, iend);
    if (len > best) {
      best = len;
      matchEnd = std::max(matchEnd, static_cast<uint32_t>(m + len));
    }
    if (len == room) break;  // equal up to the end: no order
    if (!links.link(match[len] < ip[len], m, node, len, btLow)) break;
  }
  links.close();

  const uint32_t longSkip =
      best > kLongSkipFrom ? static_cast<uint32_t>(std::min(kLongSkipMax, best - kLongSkipFrom)) : 0;
  return std::max(longSkip, matchEnd - (current + kMatchEndSlack));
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
  const uint8_t* const base = ms->window.base;
  const uint32_t target = ZSTD_index32(base, ip);
  uint32_t idx = ms->nextToUpdate;
  while (idx < target) idx += insertSorted(ms, ZSTD_window_at(base, idx), iend);
  ms->nextToUpdate = target;
}
