/*
 * Parses a block into literals and matches by dynamic programming over price, in stretches that
 * each start where a search first finds a match. Within a stretch, the forward pass keeps the
 * cheapest known arrival at each position in opt->priceTable, and a backward walk then gathers the
 * chosen sequences in order inside that same table. Storing them updates the repeat offsets and
 * symbol counts, so each stretch shapes the prices of the next. The public functions only choose
 * the optimisation level and dictionary mode, except btultra2, which may first run a whole parse
 * just to collect statistics.
 */
#include "zstd/compress/OptimalParser.h"

#include <algorithm>

#include "zstd/compress/BinaryTreeMatches.h"
#include "zstd/compress/MatchFinderSteps.h"
#include "zstd/compress/OptimalPrices.h"

namespace {

// A match at cur within this many positions of the end of the input
// searched is not looked for: hashing reads 8 bytes.
constexpr size_t kSearchTail = 8;

// Positions covered by a cell's sequence, so subtracting this from the cell's position gives the
// cell where the preceding sequence ends.
inline uint32_t totalLength(const ZSTD_optimal_t& cell) { return cell.litlen + cell.mlen; }

// kMode only selects the search function, while kOptLevel selects the weights and the btopt
// shortcuts. The parse is otherwise the same in every instantiation.
template <int kOptLevel, ZSTD_dictMode_e kMode>
size_t ZSTD_compressBlock_opt_generic(ZSTD_matchState_t* ms, seqStore_t* seqStore,
                                      uint32_t rep[ZSTD_REP_NUM], const void* src, size_t srcSize) {
  optState_t* const opt = &ms->opt;
  const uint8_t* const istart = static_cast<const uint8_t*>(src);
  const uint8_t* const iend = istart + srcSize;
  // No search starts beyond ilimit; formed inside the block only.
  const uint8_t* const ilimit = srcSize > kSearchTail ? iend - kSearchTail : istart;
  const uint8_t* const prefixStart = ZSTD_window_at(ms->window.base, ms->window.dictLimit);
  // The cap makes every match that is not taken at once fit in the cells, whose highest priced
  // index is ZSTD_OPT_NUM - 1.
  const uint32_t sufficientLen = std::min<uint32_t>(ms->cParams.targetLength, ZSTD_OPT_NUM - 1);
  const uint32_t minMatch = ms->cParams.minMatch == 3 ? 3 : 4;
  uint32_t nextToUpdate3 = ms->nextToUpdate;
  const ZSTD_getAllMatchesFn getAllMatches = ZSTD_selectBtGetAllMatches(ms, kMode);
  ZSTD_optimal_t* const cells = opt->priceTable;
  ZSTD_match_t* const matches = opt->matchTable;
  const uint8_t* anchor = istart;
  const uint8_t* ip = istart + (istart == prefixStart ? 1 : 0);

  ZSTD_rescaleFreqs(opt, istart, srcSize, kOptLevel);

  while (ip < ilimit) {
    uint32_t cur = 0;
    uint32_t lastPos = 0;
    ZSTD_optimal_t lastSequence;
    bool decided = false;

    // The stretch's first cells: every length of the matches at ip.
    {
      const uint32_t litlen = static_cast<uint32_t>(ip - anchor);
      // Without literals before a match the format gives the repeat codes a shifted meaning, so
      // search and history update must both know it.
      const uint32_t ll0 = litlen == 0 ? 1 : 0;
      const uint32_t n = getAllMatches(matches, ms, &nextToUpdate3, ip, iend, rep, ll0);
      if (n == 0) {
        ++ip;
        continue;
      }
      // Cell 0 counts as a literal cell holding the run since anchor, so a literal step to cell 1
      // continues that run instead of starting one.
      cells[0].mlen = 0;
      cells[0].litlen = litlen;
      cells[0].price = ZSTD_literalsContribution<kOptLevel>(anchor, litlen, opt);
      std::copy(rep, rep + ZSTD_REP_NUM, cells[0].rep);

      const uint32_t maxML = matches[n - 1].len;
      const uint32_t maxOff = matches[n - 1].off;
      // A match this long is taken without pricing alternatives. Its price and rep stay zero
      // because the storing loop reads neither.
      if (maxML > sufficientLen) {
        lastSequence = {0, maxOff, maxML, litlen, {}};
        decided = true;
      } else {
        const int32_t literalsPrice =
            cells[0].price + static_cast<int32_t>(ZSTD_litLengthPrice<kOptLevel>(0, opt));
        uint32_t pos = 1;
        // No match ends this early, so the maximum price lets the literal step claim these cells.
        for (; pos < minMatch; ++pos) cells[pos].price = ZSTD_MAX_PRICE;
        for (uint32_t i = 0; i < n; ++i) {
          const ZSTD_repcodes_t history = ZSTD_updateRep(rep, matches[i].off, ll0);
          // pos carries over between matches, so each length goes to the first match that reaches
          // it. With minMatch 4 and lengths 5 and 9, the first fills cells 4 and 5, the second 6
          // to 9.
          for (; pos <= matches[i].len; ++pos) {
            ZSTD_optimal_t& c = cells[pos];
            c.mlen = pos;
            c.off = matches[i].off;
            c.litlen = litlen;
            c.price = literalsPrice +
                      static_cast<int32_t>(ZSTD_getMatchPrice<kOptLevel>(matches[i].off, pos, opt));
            std::copy(history.rep, history.rep + ZSTD_REP_NUM, c.rep);
          }
        }
        lastPos = pos - 1;
      }
    }

    // Forward: extend every reached cell by a literal and by its matches.
    for (cur = decided ? 0 : 1; !decided && cur <= lastPos; ++cur) {
      const uint8_t* const inr = ip + cur;
      {
        const ZSTD_optimal_t& prev = cells[cur - 1];
        const uint32_t litlen = prev.mlen == 0 ? prev.litlen + 1 : 1;
        // Length prices telescope: after three literals the sum holds (p1 - p0) + (p2 - p1) + (p3
        // - p2) = p3 - p0. Adding p0 in basePrice below yields the full price p3 of the run.
        const int32_t price =
            prev.price + static_cast<int32_t>(ZSTD_rawLiteralsCost<kOptLevel>(ip + cur - 1, 1, opt)) +
            static_cast<int32_t>(ZSTD_litLengthPrice<kOptLevel>(litlen, opt)) -
            static_cast<int32_t>(ZSTD_litLengthPrice<kOptLevel>(litlen - 1, opt));
        if (price <= cells[cur].price) {  // a tie goes to the literal
          ZSTD_optimal_t& c = cells[cur];
          c.mlen = 0;
          c.off = 0;
          c.litlen = litlen;
          c.price = price;
          std::copy(prev.rep, prev.rep + ZSTD_REP_NUM, c.rep);
        }
      }
      // Cells past the limit still need their literal step, hence continue and not break.
      if (inr > ilimit) continue;
      // No match reaches further, so the stretch ends here. This test must precede the next one,
      // which reads cells[cur + 1].
      if (cur == lastPos) break;
      // btopt: a next cell about as cheap already is not worth a search.
      if (kOptLevel == 0 &&
          cells[cur + 1].price <= cells[cur].price + static_cast<int32_t>(ZSTD_BITCOST_MULTIPLIER / 2)) {
        continue;
      }

      const ZSTD_optimal_t& here = cells[cur];
      const uint32_t ll0 = here.mlen != 0 ? 1 : 0;
      const uint32_t litlen = here.mlen != 0 ? 0 : here.litlen;
      const int32_t basePrice =
          here.price + static_cast<int32_t>(ZSTD_litLengthPrice<kOptLevel>(0, opt));
      // The search uses the repeat offsets of the path to this cell, not those at the start of the
      // stretch.
      const uint32_t n = getAllMatches(matches, ms, &nextToUpdate3, inr, iend, here.rep, ll0);
      if (n == 0) continue;

      const uint32_t maxML = matches[n - 1].len;
      // A match that would run past the cells also ends the stretch, which keeps every pos below
      // at ZSTD_OPT_NUM - 1 or less.
      if (maxML > sufficientLen || cur + maxML >= ZSTD_OPT_NUM) {
        lastSequence = {0, matches[n - 1].off, maxML, litlen, {}};
        // A literal run reaching back before ip starts the walk at cell 0.
        cur -= here.mlen == 0 ? here.litlen : 0;
        // The unsigned subtraction wraps when the run is longer than cur: 3 - 5 becomes a huge
        // value and is reset to 0.
        if (cur > ZSTD_OPT_NUM) cur = 0;
        decided = true;
        break;
      }

      const uint32_t hereRep[ZSTD_REP_NUM] = {here.rep[0], here.rep[1], here.rep[2]};
      for (uint32_t i = 0; i < n; ++i) {
        const uint32_t off = matches[i].off;
        const ZSTD_repcodes_t history = ZSTD_updateRep(hereRep, off, ll0);
        // Shorter lengths were already tried with the previous, shorter match.
        const uint32_t startML = i > 0 ? matches[i - 1].len + 1 : minMatch;
        for (uint32_t mlen = matches[i].len; mlen >= startML; --mlen) {
          const uint32_t pos = cur + mlen;
          const int32_t price =
              basePrice + static_cast<int32_t>(ZSTD_getMatchPrice<kOptLevel>(off, mlen, opt));
          // Cells beyond lastPos may hold prices from an earlier stretch, so the position is
          // tested before the price. Reaching 14 from lastPos 10 first resets cells 11 to 14.
          if (pos > lastPos || price < cells[pos].price) {
            for (; lastPos < pos; ++lastPos) cells[lastPos + 1].price = ZSTD_MAX_PRICE;
            ZSTD_optimal_t& c = cells[pos];
            c.mlen = mlen;
            c.off = off;
            c.litlen = litlen;
            c.price = price;
            std::copy(history.rep, history.rep + ZSTD_REP_NUM, c.rep);
          } else if (kOptLevel == 0) {
            break;  // btopt: shorter lengths of this match will not pay either
          }
        }
      }
    }

    if (!decided) {
      lastSequence = cells[lastPos];
      const uint32_t back = totalLength(lastSequence);
      // The first sequence also counts literals before ip, so back can exceed lastPos: 3 literals
      // and a match of 8 ending at cell 8 give 11, hence 0.
      cur = lastPos > back ? lastPos - back : 0;
    }

    // Backward: gather the path's cells in order in front of lastSequence.
    const uint32_t storeEnd = cur + 1;
    uint32_t storeStart = storeEnd;
    // storeEnd can equal ZSTD_OPT_NUM, so the table needs an entry at that index.
    cells[storeEnd] = lastSequence;
    // Every step back covers at least one position, so the write index never falls below the cell
    // being read. With sequences ending at 5, 9 and 14, the last goes to cell 10, cell 9 stays and
    // cell 5 moves to 8.
    for (uint32_t seqPos = cur; seqPos > 0;) {
      const uint32_t back = totalLength(cells[seqPos]);
      cells[--storeStart] = cells[seqPos];
      seqPos = seqPos > back ? seqPos - back : 0;
    }

    for (uint32_t p = storeStart; p <= storeEnd; ++p) {
      const uint32_t llen = cells[p].litlen;
      const uint32_t mlen = cells[p].mlen;
      const uint32_t off = cells[p].off;
      if (mlen == 0) {  // trailing literals lead the next stretch
        ip = anchor + llen;
        continue;
      }
      const ZSTD_repcodes_t next = ZSTD_updateRep(rep, off, llen == 0 ? 1 : 0);
      std::copy(next.rep, next.rep + ZSTD_REP_NUM, rep);
      // Both calls read the literals at anchor, so anchor may advance only afterwards.
      ZSTD_updateStats(opt, llen, anchor, off, mlen);
      ZSTD_storeSequence(seqStore, llen, anchor, iend, off, mlen - ZSTD_MINMATCH);
      anchor += llen + mlen;
      ip = anchor;
    }
    ZSTD_setBasePrices<kOptLevel>(opt);
  }
  return static_cast<size_t>(iend - anchor);
}

// The first pass of btultra2 over a frame's first block (see the header).
void ZSTD_initStats_ultra(ZSTD_matchState_t* ms, seqStore_t* seqStore,
                          const uint32_t rep[ZSTD_REP_NUM], const void* src, size_t srcSize) {
  // The parse writes its final history back. Without a copy the real parse would start from the
  // offsets of discarded sequences.
  uint32_t tmpRep[ZSTD_REP_NUM] = {rep[0], rep[1], rep[2]};
  ZSTD_compressBlock_opt_generic<2, ZSTD_noDict>(ms, seqStore, tmpRep, src, srcSize);
  ZSTD_resetSeqStore(seqStore);
  ZSTD_window_t& w = ms->window;
  // The block's bytes take indices srcSize higher: the pass's entries fall
  // below the window. The origin is moved as an address.
  w.base = reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(w.base) - srcSize);
  // src keeps its address but gains a higher index: with dictLimit 2 and 2000 bytes, the pass
  // entered indices 2 to 2001 and the block now starts at 2002.
  w.dictLimit += static_cast<uint32_t>(srcSize);
  w.lowLimit = w.dictLimit;
  ms->nextToUpdate = w.dictLimit;
  // The next ZSTD_rescaleFreqs undoes this for the code counts: 3 becomes 47, then 1 + (47 >> 4) =
  // 3. Literal counts are roughly halved, as 6 becomes 95, then 1 + (95 >> 5) = 3.
  ZSTD_upscaleStats(&ms->opt);
}

}  // namespace

size_t ZSTD_compressBlock_btopt(ZSTD_matchState_t* ms, seqStore_t* seqStore,
                                uint32_t rep[ZSTD_REP_NUM], const void* src, size_t srcSize) {
  return ZSTD_compressBlock_opt_generic<0, ZSTD_noDict>(ms, seqStore, rep, src, srcSize);
}

size_t ZSTD_compressBlock_btultra(ZSTD_matchState_t* ms, seqStore_t* seqStore,
                                  uint32_t rep[ZSTD_REP_NUM], const void* src, size_t srcSize) {
  return ZSTD_compressBlock_opt_generic<2, ZSTD_noDict>(ms, seqStore, rep, src, srcSize);
}

size_t ZSTD_compressBlock_btultra2(ZSTD_matchState_t* ms, seqStore_t* seqStore,
                                   uint32_t rep[ZSTD_REP_NUM], const void* src, size_t srcSize) {
  const ZSTD_window_t& w = ms->window;
  const uint32_t current = ZSTD_index32(w.base, static_cast<const uint8_t*>(src));
  // The window shift relies on these conditions: src must sit at dictLimit, and an older segment
  // would fall out of the window. The pass leaves litLengthSum nonzero, so later blocks skip it
  // until the statistics are reset.
  if (ms->opt.litLengthSum == 0 && seqStore->nextSequence == seqStore->firstSequence &&
      w.dictLimit == w.lowLimit && current == w.dictLimit && srcSize > ZSTD_PREDEF_THRESHOLD) {
    ZSTD_initStats_ultra(ms, seqStore, rep, src, srcSize);
  }
  return ZSTD_compressBlock_opt_generic<2, ZSTD_noDict>(ms, seqStore, rep, src, srcSize);
}

size_t ZSTD_compressBlock_btopt_extDict(ZSTD_matchState_t* ms, seqStore_t* seqStore,
                                        uint32_t rep[ZSTD_REP_NUM], const void* src,
                                        size_t srcSize) {
  return ZSTD_compressBlock_opt_generic<0, ZSTD_extDict>(ms, seqStore, rep, src, srcSize);
}

size_t ZSTD_compressBlock_btultra_extDict(ZSTD_matchState_t* ms, seqStore_t* seqStore,
                                          uint32_t rep[ZSTD_REP_NUM], const void* src,
                                          size_t srcSize) {
  return ZSTD_compressBlock_opt_generic<2, ZSTD_extDict>(ms, seqStore, rep, src, srcSize);
}

size_t ZSTD_compressBlock_btopt_dictMatchState(ZSTD_matchState_t* ms, seqStore_t* seqStore,
                                               uint32_t rep[ZSTD_REP_NUM], const void* src,
                                               size_t srcSize) {
  return ZSTD_compressBlock_opt_generic<0, ZSTD_dictMatchState>(ms, seqStore, rep, src, srcSize);
}

// No statistics pass runs here, so a first block is priced from what ZSTD_rescaleFreqs sets up.
size_t ZSTD_compressBlock_btultra_dictMatchState(ZSTD_matchState_t* ms, seqStore_t* seqStore,
                                                 uint32_t rep[ZSTD_REP_NUM], const void* src,
                                                 size_t srcSize) {
  return ZSTD_compressBlock_opt_generic<2, ZSTD_dictMatchState>(ms, seqStore, rep, src, srcSize);
}
