#include "zstd/compress/OptimalPrices.h"

#include "zstd/compress/EntropyTables.h"
#include "zstd/compress/Histogram.h"

namespace {

// Longest Huffman code the seeding scale covers; a dictionary's table may
// hold longer codes, which count as rare as the longest.
constexpr unsigned kSeedLiteralBitsMax = 11;
// Most bits an FSE table of the sequence codes spends on one symbol.
constexpr unsigned kSeedCodeBitsMax = 10;

// Counts for the codes 0..lastCode from the bits an FSE table spends on each:
// 2^(10 - bits), 1 for a code without cost (or beyond the table's symbols,
// whose entries the table never wrote).
uint32_t seedFromFseTable(uint32_t* freq, unsigned lastCode, const FSE_CTable* table) {
  const unsigned maxSymbol = FSE_getCTableMaxSymbol(table);
  uint32_t sum = 0;
  for (unsigned code = 0; code <= lastCode; ++code) {
    const unsigned bits = code <= maxSymbol ? FSE_getMaxNbBits(table, code) : 0;
    freq[code] = bits != 0 && bits < kSeedCodeBitsMax ? 1u << (kSeedCodeBitsMax - bits) : 1;
    sum += freq[code];
  }
  return sum;
}

uint32_t fillOnes(uint32_t* freq, unsigned lastCode) {
  for (unsigned code = 0; code <= lastCode; ++code) freq[code] = 1;
  return lastCode + 1;
}

uint32_t ZSTD_upscaleStat(uint32_t* table, uint32_t lastIndex) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i <= lastIndex; ++i) {
    table[i] = (table[i] << ZSTD_FREQ_DIV) - 1;
    sum += table[i];
  }
  return sum;
}

}  // namespace

uint32_t ZSTD_downscaleStat(uint32_t* table, uint32_t lastIndex, int extraShift) {
  const unsigned shift = ZSTD_FREQ_DIV + static_cast<unsigned>(extraShift);
  uint32_t sum = 0;
  for (uint32_t i = 0; i <= lastIndex; ++i) {
    table[i] = 1 + (table[i] >> shift);
    sum += table[i];
  }
  return sum;
}

void ZSTD_rescaleFreqs(optState_t* opt, const uint8_t* src, size_t srcSize, int optLevel) {
  const bool compressedLiterals = ZSTD_compressedLiterals(opt);
  opt->priceType = zop_dynamic;

  if (opt->litLengthSum == 0) {
    // No statistics yet: the first block after a reset.
    if (srcSize <= ZSTD_PREDEF_THRESHOLD) opt->priceType = zop_predef;
    const ZSTD_entropyCTables_t* const costs = opt->symbolCosts;
    if (costs->huf.repeatMode == HUF_repeat_valid) {
      // The previous tables' code lengths say how frequent each symbol was.
      opt->priceType = zop_dynamic;
      if (compressedLiterals) {
        opt->litSum = 0;
        for (unsigned v = 0; v <= MaxLit; ++v) {
          const unsigned bits = HUF_getNbBits(costs->huf.codeTable, v);
          opt->litFreq[v] =
              bits != 0 && bits < kSeedLiteralBitsMax ? 1u << (kSeedLiteralBitsMax - bits) : 1;
          opt->litSum += opt->litFreq[v];
        }
      }
      opt->litLengthSum = seedFromFseTable(opt->litLengthFreq, MaxLL, costs->fse.litLengthTable);
      opt->matchLengthSum =
          seedFromFseTable(opt->matchLengthFreq, MaxML, costs->fse.matchLengthTable);
      opt->offCodeSum = seedFromFseTable(opt->offCodeFreq, MaxOff, costs->fse.offcodeTable);
    } else {
      if (compressedLiterals) {
        unsigned maxSymbol = MaxLit;
        HIST_count_simple(opt->litFreq, &maxSymbol, src, srcSize);
        opt->litSum = ZSTD_downscaleStat(opt->litFreq, MaxLit, 1);
      }
      opt->litLengthSum = fillOnes(opt->litLengthFreq, MaxLL);
      opt->matchLengthSum = fillOnes(opt->matchLengthFreq, MaxML);
      opt->offCodeSum = fillOnes(opt->offCodeFreq, MaxOff);
    }
  } else {
    if (compressedLiterals) opt->litSum = ZSTD_downscaleStat(opt->litFreq, MaxLit, 1);
    opt->litLengthSum = ZSTD_downscaleStat(opt->litLengthFreq, MaxLL, 0);
    opt->matchLengthSum = ZSTD_downscaleStat(opt->matchLengthFreq, MaxML, 0);
    opt->offCodeSum = ZSTD_downscaleStat(opt->offCodeFreq, MaxOff, 0);
  }

  if (optLevel != 0) {
    ZSTD_setBasePrices<2>(opt);
  } else {
    ZSTD_setBasePrices<0>(opt);
  }
}

void ZSTD_upscaleStats(optState_t* opt) {
  if (ZSTD_compressedLiterals(opt)) opt->litSum = ZSTD_upscaleStat(opt->litFreq, MaxLit);
  opt->litLengthSum = ZSTD_upscaleStat(opt->litLengthFreq, MaxLL);
  opt->matchLengthSum = ZSTD_upscaleStat(opt->matchLengthFreq, MaxML);
  opt->offCodeSum = ZSTD_upscaleStat(opt->offCodeFreq, MaxOff);
}
