#pragma once

// The price model of the optimal parsers: symbol counts of literals,
// literal-length codes, match-length codes and offset symbols, kept in the
// match state's optState_t and carried from block to block, and the prices
// drawn from them.
//
// A price counts 1/256 bit (ZSTD_BITCOST_MULTIPLIER per bit). The price of a
// symbol seen x times out of a sum s is W(s) - W(x), about log2(s / x) bits,
// with a weight W taken from the highest set bit of the count: whole bits at
// optimisation level 0 (btopt), 8 fractional bits at level 2 (btultra and
// btultra2). No floating point and no table.
//
// Use per block: ZSTD_rescaleFreqs before the first price; prices while a
// stretch is parsed; for each sequence the stretch stores, ZSTD_updateStats;
// once per stretch, ZSTD_setBasePrices. The cached base prices lag behind
// the sums in between, which keeps a stretch's prices stable.
//
// The tables are carved by the compression context; nothing here allocates
// or fails. Thread: the thread that owns the match state.

#include <stddef.h>
#include <stdint.h>

#include "zstd/common/MemoryAccess.h"
#include "zstd/compress/MatchState.h"
#include "zstd/compress/SequenceStore.h"
#include "zstd/decompress/SequenceTables.h"

// Largest literal byte value: litFreq has MaxLit + 1 counts.
inline constexpr unsigned MaxLit = 255;

inline constexpr unsigned ZSTD_BITCOST_ACCURACY = 8;
inline constexpr uint32_t ZSTD_BITCOST_MULTIPLIER = 1u << ZSTD_BITCOST_ACCURACY;

// A first block this short is priced with fixed prices unless the previous
// entropy tables give counts.
inline constexpr size_t ZSTD_PREDEF_THRESHOLD = 1024;

// Later blocks keep 1/2^ZSTD_FREQ_DIV of the previous counts (literals one
// more halving); every stored literal adds ZSTD_LITFREQ_ADD to its count.
inline constexpr unsigned ZSTD_FREQ_DIV = 4;
inline constexpr uint32_t ZSTD_LITFREQ_ADD = 2;

// Whole bits: highbit(count + 1).
inline uint32_t ZSTD_bitWeight(uint32_t count) {
  return ZSTD_highbit32(count + 1) * ZSTD_BITCOST_MULTIPLIER;
}

// The highest bit of count + 1 and the 8 bits below it: about
// 256 * (log2(count + 1) + 1).
inline uint32_t ZSTD_fracWeight(uint32_t count) {
  const uint32_t stat = count + 1;
  const uint32_t hb = ZSTD_highbit32(stat);
  const uint32_t bWeight = hb * ZSTD_BITCOST_MULTIPLIER;
  const uint32_t fWeight = (stat << ZSTD_BITCOST_ACCURACY) >> hb;
  return bWeight + fWeight;
}

template <int kOptLevel>
inline uint32_t ZSTD_weight(uint32_t count) {
  return kOptLevel != 0 ? ZSTD_fracWeight(count) : ZSTD_bitWeight(count);
}

inline bool ZSTD_compressedLiterals(const optState_t* opt) {
  return opt->literalCompressionMode != ZSTD_lcm_uncompressed;
}

// The offset symbol of an offset code (0..2 a repeat code, else distance + 2).
inline uint32_t ZSTD_offsetSymbol(uint32_t offCode) { return ZSTD_highbit32(offCode + 1); }

// Sets up the counts, sums, price type and base prices for a block of
// srcSize bytes at src. The first block after a reset (litLengthSum 0) takes
// its counts from the previous entropy tables when their Huffman table may be
// reused, else from the block's bytes and ones (fixed prices for a block of
// at most ZSTD_PREDEF_THRESHOLD bytes); a later block scales the previous
// counts down. With raw literals the literal counts are left alone.
void ZSTD_rescaleFreqs(optState_t* opt, const uint8_t* src, size_t srcSize, int optLevel);

// Every count of table[0..lastIndex] becomes 1 + (count >> (ZSTD_FREQ_DIV +
// extraShift)); returns the new sum.
uint32_t ZSTD_downscaleStat(uint32_t* table, uint32_t lastIndex, int extraShift);

// Refreshes the four base prices from the sums (the literal one only while
// literals are compressed).
template <int kOptLevel>
inline void ZSTD_setBasePrices(optState_t* opt) {
  if (ZSTD_compressedLiterals(opt)) opt->litSumBasePrice = ZSTD_weight<kOptLevel>(opt->litSum);
  opt->litLengthSumBasePrice = ZSTD_weight<kOptLevel>(opt->litLengthSum);
  opt->matchLengthSumBasePrice = ZSTD_weight<kOptLevel>(opt->matchLengthSum);
  opt->offCodeSumBasePrice = ZSTD_weight<kOptLevel>(opt->offCodeSum);
}

// The price of litLength literal bytes alone; raw literals cost 8 bits each.
template <int kOptLevel>
inline uint32_t ZSTD_rawLiteralsCost(const uint8_t* literals, uint32_t litLength,
                                     const optState_t* opt) {
  if (litLength == 0) return 0;
  if (!ZSTD_compressedLiterals(opt)) return (litLength << 3) * ZSTD_BITCOST_MULTIPLIER;
  if (opt->priceType == zop_predef) return (litLength * 6) * ZSTD_BITCOST_MULTIPLIER;
  uint32_t price = litLength * opt->litSumBasePrice;
  for (uint32_t i = 0; i < litLength; ++i) price -= ZSTD_weight<kOptLevel>(opt->litFreq[literals[i]]);
  return price;
}

// The price of a literal length: its code and extra bits.
template <int kOptLevel>
inline uint32_t ZSTD_litLengthPrice(uint32_t litLength, const optState_t* opt) {
  if (opt->priceType == zop_predef) return ZSTD_weight<kOptLevel>(litLength);
  const unsigned llCode = ZSTD_LLcode(litLength);
  return LL_bits[llCode] * ZSTD_BITCOST_MULTIPLIER + opt->litLengthSumBasePrice -
         ZSTD_weight<kOptLevel>(opt->litLengthFreq[llCode]);
}

// The price of a literal length relative to length 0; negative when its code
// is the more frequent and carries no extra bits.
template <int kOptLevel>
inline int32_t ZSTD_litLengthContribution(uint32_t litLength, const optState_t* opt) {
  if (opt->priceType == zop_predef) return static_cast<int32_t>(ZSTD_weight<kOptLevel>(litLength));
  const unsigned llCode = ZSTD_LLcode(litLength);
  return static_cast<int32_t>(LL_bits[llCode] * ZSTD_BITCOST_MULTIPLIER) +
         static_cast<int32_t>(ZSTD_weight<kOptLevel>(opt->litLengthFreq[0])) -
         static_cast<int32_t>(ZSTD_weight<kOptLevel>(opt->litLengthFreq[llCode]));
}

// The starting price of a run of litLength literals.
template <int kOptLevel>
inline int32_t ZSTD_literalsContribution(const uint8_t* literals, uint32_t litLength,
                                         const optState_t* opt) {
  return static_cast<int32_t>(ZSTD_rawLiteralsCost<kOptLevel>(literals, litLength, opt)) +
         ZSTD_litLengthContribution<kOptLevel>(litLength, opt);
}

// The price of a match's offset and length (matchLength >= ZSTD_MINMATCH).
// At level 0 offsets from 2^20 on pay 2 bits per further bit of distance,
// to keep far matches for when they are much longer.
template <int kOptLevel>
inline uint32_t ZSTD_getMatchPrice(uint32_t offCode, uint32_t matchLength, const optState_t* opt) {
  const uint32_t offSymbol = ZSTD_offsetSymbol(offCode);
  const uint32_t mlBase = matchLength - ZSTD_MINMATCH;
  if (opt->priceType == zop_predef) {
    return ZSTD_weight<kOptLevel>(mlBase) + (16 + offSymbol) * ZSTD_BITCOST_MULTIPLIER;
  }
  uint32_t price = offSymbol * ZSTD_BITCOST_MULTIPLIER + opt->offCodeSumBasePrice -
                   ZSTD_weight<kOptLevel>(opt->offCodeFreq[offSymbol]);
  if (kOptLevel < 2 && offSymbol >= 20) price += (offSymbol - 19) * 2 * ZSTD_BITCOST_MULTIPLIER;
  const unsigned mlCode = ZSTD_MLcode(mlBase);
  price += ML_bits[mlCode] * ZSTD_BITCOST_MULTIPLIER + opt->matchLengthSumBasePrice -
           ZSTD_weight<kOptLevel>(opt->matchLengthFreq[mlCode]);
  // A small surcharge per sequence: fewer, longer matches decode faster.
  price += ZSTD_BITCOST_MULTIPLIER / 5;
  return price;
}

// Counts one stored sequence: its literals (while literals are compressed),
// its literal-length code, offset symbol and match-length code. The base
// prices are left for ZSTD_setBasePrices.
inline void ZSTD_updateStats(optState_t* opt, uint32_t litLength, const uint8_t* literals,
                             uint32_t offCode, uint32_t matchLength) {
  if (ZSTD_compressedLiterals(opt)) {
    for (uint32_t i = 0; i < litLength; ++i) opt->litFreq[literals[i]] += ZSTD_LITFREQ_ADD;
    opt->litSum += litLength * ZSTD_LITFREQ_ADD;
  }
  opt->litLengthFreq[ZSTD_LLcode(litLength)] += 1;
  opt->litLengthSum += 1;
  opt->offCodeFreq[ZSTD_offsetSymbol(offCode)] += 1;
  opt->offCodeSum += 1;
  opt->matchLengthFreq[ZSTD_MLcode(matchLength - ZSTD_MINMATCH)] += 1;
  opt->matchLengthSum += 1;
}

// Gives the counts of a first statistics pass more weight: every count c
// becomes 16c - 1 (literal counts only while literals are compressed).
void ZSTD_upscaleStats(optState_t* opt);
