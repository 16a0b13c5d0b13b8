#pragma once

// The pieces every walk down a binary search tree of positions shares (see
// BinaryTreeSearch.h for the trees): node addressing, the window's segments
// as a walk reads them, the two open links of a position being inserted, and
// the extension of a candidate's common length with the byte that ranks it.
//
// Thread: pure functions and plain locals of one walk.

#include <stddef.h>
#include <stdint.h>

#include <algorithm>

#include "zstd/compress/MatchCount.h"
#include "zstd/compress/MatchState.h"

namespace zstd_bt {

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

}  // namespace zstd_bt
