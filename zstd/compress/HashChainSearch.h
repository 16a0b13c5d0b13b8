#pragma once

// The hash-chain match search of the greedy, lazy and lazy2 strategies.
//
// ms->hashTable (2^hashLog entries) holds, per hash of a position's first
// bytes, the newest entered position; ms->chainTable (2^chainLog entries,
// used as a ring indexed by position) links every entered position to the
// previous one with the same hash. A search enters every position from
// ms->nextToUpdate up to the searched one, then walks the chain from the
// newest candidate to older ones, at most 2^searchLog of them, and keeps the
// longest match (the newest among equally long ones). A ring slot is
// overwritten 2^chainLog positions later, so a link is followed only from
// candidates less than that far behind.
//
// The search reads ip's first 8 bytes (and, to fetch the next position's
// bucket early, the 8 at ip + 1 where they lie before iLimit) and counts
// matches up to iLimit only; every candidate lies above the window's start
// (ZSTD_matchState_windowStart), in the window's current segment (or its
// older one, extDict). With an attached dictionary (dictMatchState)
// the attempts the window's chain leaves over walk the dictionary's chain,
// which is only read.
//
// Thread: runs on the thread that owns the match state.

#include <stddef.h>
#include <stdint.h>

#include "zstd/compress/Hashing.h"
#include "zstd/compress/MatchCount.h"
#include "zstd/compress/MatchState.h"
#include "zstd/compress/SequenceStore.h"

// The hashed byte count of the searches for a minimum match: 5 and 6 as
// such, 7 as 6, anything else (3 among them) as 4.
constexpr unsigned ZSTD_hcSearchLength(unsigned minMatch) {
  return minMatch == 5 ? 5 : (minMatch == 6 || minMatch == 7) ? 6 : 4;
}

namespace hash_chain_detail {

inline uint32_t indexOf(const uint8_t* base, const uint8_t* p) {
  return static_cast<uint32_t>(ZSTD_window_indexOf(base, p));
}

// The walk of the attached dictionary's chain for ip (index current, the
// window's first index prefixStartIndex at prefixStart) with the nbAttempts
// left: improves ml and *offsetPtr on a strictly longer match and returns
// ml. The dictionary's own hashLog and chainLog address its tables, which
// are only read; its indices continue right below prefixStartIndex, so a
// match reaching its end goes on at prefixStart. Its entered positions have
// 8 bytes before its end, so their first 4 bytes are read unchecked.
template <unsigned kLength>
inline size_t walkDictionaryChain(const ZSTD_matchState_t& dms, const uint8_t* ip,
                                  const uint8_t* iLimit, const uint8_t* prefixStart,
                                  uint32_t current, uint32_t prefixStartIndex, uint32_t nbAttempts,
                                  size_t ml, size_t* offsetPtr) {
  const uint8_t* const dmsBase = dms.window.base;
  const uint8_t* const dmsEnd = dms.window.nextSrc;
  const uint32_t dmsLowestIndex = dms.window.dictLimit;
  const uint32_t dmsHighLimit = indexOf(dmsBase, dmsEnd);
  const uint32_t dictIndexDelta = prefixStartIndex - dmsHighLimit;
  const uint32_t dmsChainSize = 1u << dms.cParams.chainLog;
  const uint32_t dmsChainMask = dmsChainSize - 1;
  // Taken from the dictionary's size: its ring slots were last written when
  // it was loaded.
  const uint32_t dmsMinChain = dmsHighLimit > dmsChainSize ? dmsHighLimit - dmsChainSize : 0;
  const size_t room = static_cast<size_t>(iLimit - ip);
  uint32_t matchIndex = dms.hashTable[ZSTD_hashPtr(ip, dms.cParams.hashLog, kLength)];
  while (matchIndex > dmsLowestIndex && nbAttempts > 0) {
    const uint8_t* const match = ZSTD_window_at(dmsBase, matchIndex);
    if (MEM_readLE32(match) == MEM_readLE32(ip)) {
      const size_t currentMl =
          4 + ZSTD_countMatch2Segments(ip + 4, match + 4, iLimit, dmsEnd, prefixStart);
      if (currentMl > ml) {
        ml = currentMl;
        *offsetPtr = current - (matchIndex + dictIndexDelta) + ZSTD_REP_MOVE;
        if (ml == room) break;  // nothing can be longer
      }
    }
    if (matchIndex <= dmsMinChain) break;
    --nbAttempts;
    matchIndex = dms.chainTable[matchIndex & dmsChainMask];
  }
  return ml;
}

}  // namespace hash_chain_detail

// Enters every position from ms->nextToUpdate up to, not including, ip under
// hashes of mls bytes (as ZSTD_hashPtr hashes that length) into the tables
// sized by cParams, sets ms->nextToUpdate to ip's index (also when it was
// beyond it: nothing is entered then) and returns the newest entered
// position with ip's hash (0 when none). ip must have 8 readable bytes.
// Inline so that a search with a constant mls hashes with one multiply.
inline uint32_t ZSTD_insertAndFindFirstIndex_internal(ZSTD_matchState_t* ms,
                                                      const ZSTD_compressionParameters* cParams,
                                                      const uint8_t* ip, unsigned mls) {
  uint32_t* const hashTable = ms->hashTable;
  uint32_t* const chainTable = ms->chainTable;
  const unsigned hashLog = cParams->hashLog;
  const uint32_t chainMask = (1u << cParams->chainLog) - 1;
  const uint8_t* const base = ms->window.base;
  const uint32_t target = hash_chain_detail::indexOf(base, ip);
  for (uint32_t idx = ms->nextToUpdate; idx < target; ++idx) {
    const size_t h = ZSTD_hashPtr(ZSTD_window_at(base, idx), hashLog, mls);
    chainTable[idx & chainMask] = hashTable[h];
    hashTable[h] = idx;
  }
  ms->nextToUpdate = target;
  return hashTable[ZSTD_hashPtr(ip, hashLog, mls)];
}

// The same with the match state's own parameters, over cParams.minMatch
// bytes as stored (7 hashes 7 bytes, unlike the searches): the entry point
// of dictionary loading.
uint32_t ZSTD_insertAndFindFirstIndex(ZSTD_matchState_t* ms, const uint8_t* ip);

// The best match at ip, found over hashes of kLength bytes (4, 5 or 6):
// returns its length, or 3 when no candidate agrees on 4 bytes or more. A
// match of 4 or more writes its offset code (distance + ZSTD_REP_MOVE) to
// *offsetPtr; otherwise *offsetPtr keeps the caller's value. Requires
// ip + 8 <= iLimit and ip in the window's current segment.
//
// kMode ZSTD_extDict also takes candidates of the window's older segment:
// they are accepted on 4 equal bytes and matched on across its end into the
// current segment. Entered positions of the older segment have 8 bytes
// before its end (positions are entered only that far from an input's end),
// so their first 4 bytes are read unchecked.
//
// kMode ZSTD_dictMatchState, for a window without older segment: once the
// window's chain ends with attempts left (and no match reaching iLimit), the
// attached dictionary's chain is walked with them. A dictionary candidate
// replaces the best only when strictly longer; it may lie any distance
// behind ip, as the dictionary stays valid while it is attached.
template <unsigned kLength, ZSTD_dictMode_e kMode = ZSTD_noDict>
inline size_t ZSTD_HcFindBestMatch_fixed(ZSTD_matchState_t* ms, const uint8_t* const ip,
                                         const uint8_t* const iLimit, size_t* offsetPtr) {
  static_assert(kLength >= 4 && kLength <= 6, "the searches hash 4, 5 or 6 bytes");
  const ZSTD_compressionParameters& cParams = ms->cParams;
  const uint32_t* const chainTable = ms->chainTable;
  const uint32_t chainSize = 1u << cParams.chainLog;
  const uint32_t chainMask = chainSize - 1;
  const uint8_t* const base = ms->window.base;
  const uint8_t* const dictBase = ms->window.dictBase;
  const uint32_t dictLimit = ms->window.dictLimit;
  const uint8_t* const prefixStart = ZSTD_window_at(base, dictLimit);
  const uint8_t* const dictEnd = ZSTD_window_at(dictBase, dictLimit);
  const uint32_t current = hash_chain_detail::indexOf(base, ip);
  const uint32_t minChain = current > chainSize ? current - chainSize : 0;
  const uint32_t windowStart = ZSTD_matchState_windowStart(ms, current);
  // Room from ip to the limit, as a size: no pointer is formed past it.
  const size_t room = static_cast<size_t>(iLimit - ip);
  uint32_t nbAttempts = 1u << cParams.searchLog;
  size_t ml = ZSTD_MINMATCH;

  uint32_t matchIndex = ZSTD_insertAndFindFirstIndex_internal(ms, &cParams, ip, kLength);
  // The next search is most often one position on (a look-ahead, or a
  // stretch without matches): its bucket head loads while this chain is
  // walked, which waits on memory anyway.
  if (room > 8) {
    __builtin_prefetch(&ms->hashTable[ZSTD_hashPtr(ip + 1, cParams.hashLog, kLength)]);
  }
  while (matchIndex > windowStart && nbAttempts > 0) {
    size_t currentMl = 0;
    if (kMode != ZSTD_extDict || matchIndex >= dictLimit) {
      const uint8_t* const match = ZSTD_window_at(base, matchIndex);
      // A candidate differing at the byte past the best length cannot beat it.
      if (match[ml] == ip[ml]) currentMl = ZSTD_countMatch(ip, match, iLimit);
    } else {
      const uint8_t* const match = ZSTD_window_at(dictBase, matchIndex);
      if (MEM_readLE32(match) == MEM_readLE32(ip)) {
        currentMl = 4 + ZSTD_countMatch2Segments(ip + 4, match + 4, iLimit, dictEnd, prefixStart);
      }
    }
    if (currentMl > ml) {
      ml = currentMl;
      *offsetPtr = current - matchIndex + ZSTD_REP_MOVE;
      if (ml == room) break;  // nothing can be longer
    }
    if (matchIndex <= minChain) break;  // its ring slot may hold a newer link
    --nbAttempts;
    matchIndex = chainTable[matchIndex & chainMask];
  }
  if constexpr (kMode == ZSTD_dictMatchState) {
    if (nbAttempts > 0 && ml != room) {
      ml = hash_chain_detail::walkDictionaryChain<kLength>(*ms->dictMatchState, ip, iLimit,
                                                           prefixStart, current, dictLimit,
                                                           nbAttempts, ml, offsetPtr);
    }
  }
  return ml;
}

// The searches with the hashed length given at run time: 4, 5 or 6 (any
// other value searches as ZSTD_hcSearchLength maps it).
size_t ZSTD_HcFindBestMatch(ZSTD_matchState_t* ms, const uint8_t* ip, const uint8_t* iLimit,
                            size_t* offsetPtr, unsigned mls);
size_t ZSTD_HcFindBestMatch_extDict(ZSTD_matchState_t* ms, const uint8_t* ip, const uint8_t* iLimit,
                                    size_t* offsetPtr, unsigned mls);
size_t ZSTD_HcFindBestMatch_dictMatchState(ZSTD_matchState_t* ms, const uint8_t* ip,
                                           const uint8_t* iLimit, size_t* offsetPtr, unsigned mls);
