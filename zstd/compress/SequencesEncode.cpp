/*
 * Turns a block's stored sequences into the sequences section and places it behind the literals
 * section. The section writer puts down the sequence count, reserves the mode byte, derives the
 * three code arrays, then handles literal lengths, offsets and match lengths in turn: count the
 * codes, choose a mode, build the table in the next entropy state and write what the mode needs.
 * Only then can the bit stream be written, because it reads the tables from that next state. The
 * previous state is read but not changed, so a block that is not emitted compressed leaves it
 * usable.
 */
#include "zstd/compress/SequencesEncode.h"

#include <string.h>

#include "zstd/common/Errors.h"
#include "zstd/common/MemoryAccess.h"
#include "zstd/compress/Histogram.h"
#include "zstd/compress/LiteralsCompress.h"

// With -1 counted as one cell, the entries add up to 64, which fills a table of accuracy log 6. A
// change to one entry must be balanced by another.
const short LL_defaultNorm[ZSTD_LL_DEFAULT_CODE_MAX + 1] = {4, 3, 2, 2, 2, 2, 2, 2, 2,  2,  2,  2,
                                                            2, 1, 1, 1, 2, 2, 2, 2, 2,  2,  2,  2,
                                                            2, 3, 2, 1, 1, 1, 1, 1, -1, -1, -1, -1};
// Fills 32 cells, accuracy log 5, counting each -1 as one. It ends at code 28, so a block with a
// larger offset code cannot use it.
const short OF_defaultNorm[ZSTD_OF_DEFAULT_CODE_MAX + 1] = {
    1, 1, 1, 1, 1, 1, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1};
// Fills 64 cells, accuracy log 6, counting each -1 as one.
const short ML_defaultNorm[ZSTD_ML_DEFAULT_CODE_MAX + 1] = {
    1, 4, 3, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  1,  1,  1,  1,  1,  1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1, -1, -1};

// Entry 64, a probability of one quarter, is 512, or 2 bits. Entry 0 would price a present code as
// free, so lookups for present codes have to use an index of at least 1.
const unsigned ZSTD_costPerProbability[256] = {
    0,    2048, 1792, 1642, 1536, 1453, 1386, 1329, 1280, 1236, 1197, 1162, 1130, 1100, 1073, 1047,
    1024, 1001, 980,  960,  941,  923,  906,  889,  874,  859,  844,  830,  817,  804,  791,  779,
    768,  756,  745,  734,  724,  714,  704,  694,  685,  676,  667,  658,  650,  642,  633,  626,
    618,  610,  603,  595,  588,  581,  574,  567,  561,  554,  548,  542,  535,  529,  523,  517,
    512,  506,  500,  495,  489,  484,  478,  473,  468,  463,  458,  453,  448,  443,  438,  434,
    429,  424,  420,  415,  411,  407,  402,  398,  394,  390,  386,  382,  377,  373,  370,  366,
    362,  358,  354,  350,  347,  343,  339,  336,  332,  329,  325,  322,  318,  315,  311,  308,
    305,  302,  298,  295,  292,  289,  286,  282,  279,  276,  273,  270,  267,  264,  261,  258,
    256,  253,  250,  247,  244,  241,  239,  236,  233,  230,  228,  225,  222,  220,  217,  215,
    212,  209,  207,  204,  202,  199,  197,  194,  192,  190,  187,  185,  182,  180,  178,  175,
    173,  171,  168,  166,  164,  162,  159,  157,  155,  153,  151,  149,  146,  144,  142,  140,
    138,  136,  134,  132,  130,  128,  126,  123,  121,  119,  117,  115,  114,  112,  110,  108,
    106,  104,  102,  100,  98,   96,   94,   93,   91,   89,   87,   85,   83,   82,   80,   78,
    76,   74,   73,   71,   69,   67,   66,   64,   62,   61,   59,   57,   55,   54,   52,   50,
    49,   47,   46,   44,   42,   41,   39,   37,   36,   34,   33,   31,   30,   28,   26,   25,
    23,   22,   20,   19,   17,   16,   14,   13,   11,   10,   8,    7,    5,    4,    2,    1};

namespace {

// A cost that rules its mode out.
constexpr size_t kUnusable = ~size_t{0};

// Bits the codes take with a normalized distribution of the given accuracy
// (a -1 probability counts as one cell).
size_t crossEntropyCost(const short* norm, unsigned accuracyLog, const unsigned* count,
                        unsigned maxCode) {
  // Scales cells to 256ths, so accuracyLog must not exceed 8. With accuracy log 6, 2 cells become
  // a share of 8, whose cost of 1280 is 5 bits.
  const unsigned shift = 8 - accuracyLog;
  size_t cost = 0;
  for (unsigned s = 0; s <= maxCode; ++s) {
    const unsigned cells = norm[s] == -1 ? 1u : static_cast<unsigned>(norm[s]);
    const unsigned share = cells << shift;
    cost += size_t{count[s]} * ZSTD_costPerProbability[share < 256 ? share : 255];
  }
  // Divided once after the sum, so the fractions of a bit of the single codes are not lost.
  return cost >> 8;
}

// Bits the codes take with an existing table; unusable when the table lacks
// a present code.
size_t tableCost(const FSE_CTable* ct, const unsigned* count, unsigned maxCode) {
  const unsigned tableLog = FSE_getCTableLog(ct);
  // A one-code table codes nothing but its code, and a single present code
  // never gets this far.
  if (tableLog == 0 || FSE_getCTableMaxSymbol(ct) < maxCode) return kUnusable;
  // A code with a cell costs at most tableLog bits, so a cost of one bit more marks a code the
  // table cannot encode.
  const unsigned zeroProbabilityCost = (tableLog + 1) << 8;
  size_t cost = 0;
  for (unsigned s = 0; s <= maxCode; ++s) {
    // An absent code may lack a cell without making the table unusable.
    if (count[s] == 0) continue;
    const unsigned bitCost = FSE_bitCost(ct, s);
    if (bitCost >= zeroProbabilityCost) return kUnusable;
    cost += size_t{count[s]} * bitCost;
  }
  return cost >> 8;
}

// Bits of a new table: its description and the codes coded with the
// counts' own distribution.
size_t newTableCost(const unsigned* count, unsigned maxCode, size_t nbSeq, unsigned tableLogMax) {
  // Same arguments as in ZSTD_buildSequenceTable, so the estimate is made at the accuracy the real
  // table would have.
  const unsigned tableLog = FSE_chooseTableLog(tableLogMax, nbSeq, maxCode, 2);
  short norm[MaxSeq + 1];
  if (ERR_isError(FSE_normalizeCount(norm, tableLog, count, nbSeq, maxCode))) return kUnusable;
  // Written just to learn its size; the bytes are dropped.
  uint8_t description[512];
  const size_t descriptionSize =
      FSE_writeNCount(description, sizeof description, norm, maxCode, tableLog);
  if (ERR_isError(descriptionSize)) return kUnusable;

  size_t cost = 0;
  for (unsigned s = 0; s <= maxCode; ++s) {
    if (count[s] == 0) continue;
    size_t share = (size_t{256} * count[s]) / nbSeq;
    // A rare code must not reach the free entry 0: 3 of 1000 gives 768 / 1000 = 0, raised to 1,
    // which costs 8 bits per occurrence.
    if (share == 0) share = 1;
    if (share > 255) share = 255;
    cost += size_t{count[s]} * ZSTD_costPerProbability[share];
  }
  // The description size is in bytes, hence times 8 to add it to the bits of the codes.
  return (descriptionSize << 3) + (cost >> 8);
}

// The number of sequences: 1, 2 or 3 bytes.
size_t writeSequenceCount(uint8_t* op, size_t nbSeq) {
  // The first byte tells the reader the form: below 128 it is the count itself, 128 to 254 starts
  // two bytes, 255 starts three. No capacity is checked here; the caller makes sure of 4 bytes
  // beforehand.
  if (nbSeq < 128) {
    op[0] = static_cast<uint8_t>(nbSeq);
    return 1;
  }
  if (nbSeq < 0x7F00) {
    // A count of 300 is 0x012C and becomes 0x81, 0x2C. The limit 0x7F00 keeps this byte at 0xFE or
    // less, clear of the three-byte mark.
    op[0] = static_cast<uint8_t>((nbSeq >> 8) + 0x80);
    op[1] = static_cast<uint8_t>(nbSeq);
    return 2;
  }
  op[0] = 0xFF;
  // The 16-bit remainder reaches a count of 0x7F00 + 0xFFFF = 98047.
  MEM_writeLE16(op + 1, static_cast<uint16_t>(nbSeq - 0x7F00));
  return 3;
}

// One code kind: its counts, mode and table, the description after op.
struct CodeKind {
  const uint8_t* codes;
  // Largest code the kind can have; it bounds the histogram, while defaultMaxCode bounds the
  // predefined distribution.
  unsigned codeMax;
  unsigned tableLogMax;
  const short* defaultNorm;
  unsigned defaultNormLog;
  unsigned defaultMaxCode;
  const FSE_CTable* prevTable;
  // Size in bytes of the whole table array, since a repeat copies all of it.
  size_t prevTableSize;
  FSE_repeat prevRepeat;
  FSE_CTable* nextTable;
  // Starts as prevRepeat and is then updated by the mode choice.
  FSE_repeat* nextRepeat;
};

}  // namespace

ZSTD_tableMode ZSTD_chooseTableMode(FSE_repeat* repeatMode, const unsigned* count, unsigned maxCode,
                                    size_t mostFrequent, size_t nbSeq, unsigned tableLogMax,
                                    const FSE_CTable* prevCTable, const short* defaultNorm,
                                    unsigned defaultNormLog, ZSTD_defaultPolicy_e isDefaultAllowed,
                                    ZSTD_strategy strategy) {
  // Tested first because a single present code cannot be normalized into a table, and the cost
  // functions below rely on at least two.
  if (mostFrequent == nbSeq) {
    *repeatMode = FSE_repeat_none;
    // Two sequences or fewer cost less with the predefined table than with
    // the extra byte of a single code.
    return isDefaultAllowed && nbSeq <= 2 ? set_basic : set_rle;
  }
  // Strategies below ZSTD_lazy decide by quick thresholds; the others price every mode in bits.
  // When the predefined table is not allowed, the quick path goes straight to a new table.
  if (strategy < ZSTD_lazy) {
    if (isDefaultAllowed) {
      // A valid table is reused without pricing it. One marked check is not reused on this path,
      // as nothing here tests whether it covers the codes.
      if (*repeatMode == FSE_repeat_valid && nbSeq < 1000) return set_repeat;
      // Few sequences, or a flat distribution: a description would not pay.
      const size_t fewSequences =
          ((size_t{1} << defaultNormLog) * (10 - static_cast<unsigned>(strategy))) >> 3;
      // With defaultNormLog 6 and strategy value 1, the limit is 64 * 9 / 8 = 72 sequences. For
      // 200 sequences the distribution counts as flat when the most frequent code occurs fewer
      // than 200 >> 5 = 6 times.
      if (nbSeq < fewSequences || mostFrequent < (nbSeq >> (defaultNormLog - 1))) {
        *repeatMode = FSE_repeat_none;
        return set_basic;
      }
    }
  } else {
    const size_t basicCost = isDefaultAllowed
                                 ? crossEntropyCost(defaultNorm, defaultNormLog, count, maxCode)
                                 : kUnusable;
    // Pricing also verifies coverage: a table that lacks one of the present codes comes back as
    // kUnusable.
    const size_t repeatCost =
        *repeatMode != FSE_repeat_none ? tableCost(prevCTable, count, maxCode) : kUnusable;
    const size_t compressedCost = newTableCost(count, maxCode, nbSeq, tableLogMax);
    // Ties go to the predefined table, then to the repeat, the modes that write no description.
    if (basicCost <= repeatCost && basicCost <= compressedCost) {
      *repeatMode = FSE_repeat_none;
      return set_basic;
    }
    if (repeatCost <= compressedCost) return set_repeat;
  }
  *repeatMode = FSE_repeat_check;
  // The new table is fitted to this block's codes and may lack others, so it is marked check and
  // must be tested against a later block's codes before reuse.
  return set_compressed;
}

size_t ZSTD_buildSequenceTable(void* dst, size_t dstCapacity, FSE_CTable* nextCTable,
                               unsigned tableLogMax, ZSTD_tableMode mode, unsigned* count,
                               unsigned maxCode, const uint8_t* codes, size_t nbSeq,
                               const short* defaultNorm, unsigned defaultNormLog,
                               unsigned defaultMaxCode, const FSE_CTable* prevCTable,
                               size_t prevCTableSize, void* workspace, size_t wkspSize) {
  uint8_t* const op = static_cast<uint8_t*>(dst);
  switch (mode) {
    case set_rle:
      // With one present code, the histogram has lowered maxCode to that code, so it equals
      // codes[0], the byte written below.
      ZSTD_FORWARD_IF_ERROR(FSE_buildCTable_rle(nextCTable, static_cast<uint8_t>(maxCode)));
      ZSTD_RETURN_ERROR_IF(dstCapacity == 0, dstSize_tooSmall);
      op[0] = codes[0];
      return 1;
    case set_repeat:
      // The table is copied even though nothing is written to dst: the bit stream reads it from
      // the next state, and the following block inherits it from there.
      memcpy(nextCTable, prevCTable, prevCTableSize);
      return 0;
    case set_basic:
      // Built up to defaultMaxCode rather than the block's maxCode, because the probabilities fill
      // the table only when all of them are taken.
      ZSTD_FORWARD_IF_ERROR(FSE_buildCTable_wksp(nextCTable, defaultNorm, defaultMaxCode,
                                                 defaultNormLog, workspace, wkspSize));
      return 0;
    case set_compressed: {
      // Guards codes[nbSeq - 1] below against wrapping around.
      ZSTD_RETURN_ERROR_IF(nbSeq == 0, GENERIC);
      const unsigned tableLog = FSE_chooseTableLog(tableLogMax, nbSeq, maxCode, 2);
      // The last sequence's code only sets the first state and costs no
      // bits; keep one occurrence so that it still gets a cell.
      size_t total = nbSeq;
      // A count of 1 is left alone: at 0 the code would get no cell, and the first state could not
      // be set from it.
      if (count[codes[nbSeq - 1]] > 1) {
        --count[codes[nbSeq - 1]];
        --total;
      }
      short norm[MaxSeq + 1];
      // Takes total, not nbSeq, because the counts must add up to the number they are normalized
      // against.
      const size_t normalized = FSE_normalizeCount(norm, tableLog, count, total, maxCode);
      ZSTD_FORWARD_IF_ERROR(normalized);
      ZSTD_RETURN_ERROR_IF(normalized == 0, GENERIC);  // one code: not a table
      const size_t descriptionSize = FSE_writeNCount(op, dstCapacity, norm, maxCode, tableLog);
      ZSTD_FORWARD_IF_ERROR(descriptionSize);
      ZSTD_FORWARD_IF_ERROR(
          FSE_buildCTable_wksp(nextCTable, norm, maxCode, tableLog, workspace, wkspSize));
      return descriptionSize;
    }
  }
  return ZSTD_ERROR(GENERIC);
}

size_t ZSTD_writeSequenceBitstream(void* dst, size_t dstCapacity, const FSE_CTable* mlCTable,
                                   const uint8_t* mlCodes, const FSE_CTable* ofCTable,
                                   const uint8_t* ofCodes, const FSE_CTable* llCTable,
                                   const uint8_t* llCodes, const seqEntry_t* sequences,
                                   size_t nbSeq) {
  ZSTD_RETURN_ERROR_IF(nbSeq == 0, GENERIC);
  BIT_CStream_t stream;
  // Fails when dst has no room beyond one accumulator, 8 bytes on 64-bit targets.
  ZSTD_FORWARD_IF_ERROR(BIT_initCStream(&stream, dst, dstCapacity));

  // Coded from the last sequence to the first, so that the decoder reads
  // them forward; the last one only sets the first states.
  const size_t last = nbSeq - 1;
  FSE_CState_t mlState;
  FSE_CState_t ofState;
  FSE_CState_t llState;
  FSE_initCState2(&mlState, mlCTable, mlCodes[last]);
  FSE_initCState2(&ofState, ofCTable, ofCodes[last]);
  FSE_initCState2(&llState, llCTable, llCodes[last]);
  // 16 + 16 + 31 bits at most: room in an empty accumulator.
  BIT_addBits(&stream, sequences[last].litLength, LL_bits[llCodes[last]]);
  // The stored value is the length minus 3, so its low bits are the extra bits themselves and no
  // baseline has to be subtracted.
  BIT_addBits(&stream, sequences[last].matchLength, ML_bits[mlCodes[last]]);
  // The offset code is the position of the top bit, which is implied, so just the bits below it
  // are written: offset 103 has code 6 and extra bits 103 - 64 = 39.
  BIT_addBits(&stream, sequences[last].offset, ofCodes[last]);
  BIT_flushBits(&stream);

  // Per sequence at most 26 state bits and 16 + 16 + 31 extra bits, with at
  // most 7 bits left over from the previous flush.
  constexpr unsigned kStateBitsMax = LLFSELog + MLFSELog + OffFSELog;
  // Runs from last - 1 down to 0; with one sequence the body is skipped.
  for (size_t n = last; n-- > 0;) {
    const unsigned llCode = llCodes[n];
    const unsigned ofCode = ofCodes[n];
    const unsigned mlCode = mlCodes[n];
    const unsigned llBits = LL_bits[llCode];
    const unsigned mlBits = ML_bits[mlCode];
    const unsigned ofBits = ofCode;
    // The decoder reads these bits in reverse, so it updates literal length, match length, then
    // offset. This order is part of the format, as is that of the extra bits below.
    FSE_encodeSymbol(&stream, &ofState, ofCode);
    FSE_encodeSymbol(&stream, &mlState, mlCode);
    FSE_encodeSymbol(&stream, &llState, llCode);
    // The threshold is 64 - 7 - 26 = 31. With 30 extra bits or fewer, everything fits without a
    // flush here: 7 + 26 + 30 = 63.
    if (ofBits + mlBits + llBits >= 64 - 7 - kStateBitsMax) BIT_flushBits(&stream);
    BIT_addBits(&stream, sequences[n].litLength, llBits);
    BIT_addBits(&stream, sequences[n].matchLength, mlBits);
    // Above 56 bits the flush before has already run, and the offset still would not fit: 7 left
    // over plus up to 63 makes 70. At 56 or less the sum is at most 63.
    if (ofBits + mlBits + llBits > 56) BIT_flushBits(&stream);
    BIT_addBits(&stream, sequences[n].offset, ofBits);
    BIT_flushBits(&stream);
  }

  // Read backward, the stream opens with the starting states of literal length, offset and match
  // length, so they are flushed in the opposite order.
  FSE_flushCState(&stream, &mlState);
  FSE_flushCState(&stream, &ofState);
  FSE_flushCState(&stream, &llState);
  // Flushes stop at the end of dst instead of reporting an overflow, which shows up here as a size
  // of 0.
  const size_t streamSize = BIT_closeCStream(&stream);
  ZSTD_RETURN_ERROR_IF(streamSize == 0, dstSize_tooSmall);
  return streamSize;
}

size_t ZSTD_encodeSequences(seqStore_t* seqStore, const ZSTD_fseEntropy* prevFse,
                            ZSTD_fseEntropy* nextFse, ZSTD_strategy strategy, void* dst,
                            size_t dstCapacity, const uint8_t** lastDescription, void* workspace,
                            size_t wkspSize) {
  uint8_t* const ostart = static_cast<uint8_t*>(dst);
  uint8_t* const oend = ostart + dstCapacity;
  *lastDescription = nullptr;
  // The count and the mode byte.
  ZSTD_RETURN_ERROR_IF(dstCapacity < 4, dstSize_tooSmall);
  const size_t nbSeq = static_cast<size_t>(seqStore->nextSequence - seqStore->firstSequence);
  uint8_t* op = ostart + writeSequenceCount(ostart, nbSeq);
  // Without sequences the section is the single count byte 0, with no mode byte. The tables still
  // pass on whole, so a later block can repeat them.
  if (nbSeq == 0) {
    memcpy(nextFse, prevFse, sizeof *nextFse);
    return static_cast<size_t>(op - ostart);
  }
  // Reserved now and filled after the loop, once all three modes are known.
  uint8_t* const modeByte = op++;

  // Has to run before the loop, whose histograms read the code arrays it fills.
  ZSTD_sequencesToCodes(seqStore);
  const uint8_t* const llCodes = seqStore->litLengthCodes;
  const uint8_t* const ofCodes = seqStore->offsetCodes;
  const uint8_t* const mlCodes = seqStore->matchLengthCodes;
  // The order of this array is the order of the descriptions in dst and of the bit pairs in the
  // mode byte.
  const CodeKind kinds[3] = {
      {llCodes, MaxLL, LLFSELog, LL_defaultNorm, LL_DEFAULTNORMLOG, ZSTD_LL_DEFAULT_CODE_MAX,
       prevFse->litLengthTable, sizeof prevFse->litLengthTable, prevFse->litLengthRepeatMode,
       nextFse->litLengthTable, &nextFse->litLengthRepeatMode},
      {ofCodes, MaxOff, OffFSELog, OF_defaultNorm, OF_DEFAULTNORMLOG, ZSTD_OF_DEFAULT_CODE_MAX,
       prevFse->offcodeTable, sizeof prevFse->offcodeTable, prevFse->offcodeRepeatMode,
       nextFse->offcodeTable, &nextFse->offcodeRepeatMode},
      {mlCodes, MaxML, MLFSELog, ML_defaultNorm, ML_DEFAULTNORMLOG, ZSTD_ML_DEFAULT_CODE_MAX,
       prevFse->matchLengthTable, sizeof prevFse->matchLengthTable, prevFse->matchLengthRepeatMode,
       nextFse->matchLengthTable, &nextFse->matchLengthRepeatMode},
  };
  unsigned modes = 0;
  for (const CodeKind& kind : kinds) {
    unsigned count[MaxSeq + 1];
    // Goes in as the largest code allowed and comes back as the largest one present.
    unsigned maxCode = kind.codeMax;
    const size_t mostFrequent =
        HIST_countFastWksp(count, &maxCode, kind.codes, nbSeq, workspace, wkspSize);
    ZSTD_FORWARD_IF_ERROR(mostFrequent);
    // Only the predefined offset distribution stops short of the largest code.
    const ZSTD_defaultPolicy_e defaultPolicy =
        maxCode <= kind.defaultMaxCode ? ZSTD_defaultAllowed : ZSTD_defaultDisallowed;
    *kind.nextRepeat = kind.prevRepeat;
    const ZSTD_tableMode mode = ZSTD_chooseTableMode(
        kind.nextRepeat, count, maxCode, mostFrequent, nbSeq, kind.tableLogMax, kind.prevTable,
        kind.defaultNorm, kind.defaultNormLog, defaultPolicy, strategy);
    const size_t written = ZSTD_buildSequenceTable(
        op, static_cast<size_t>(oend - op), kind.nextTable, kind.tableLogMax, mode, count, maxCode,
        kind.codes, nbSeq, kind.defaultNorm, kind.defaultNormLog, kind.defaultMaxCode,
        kind.prevTable, kind.prevTableSize, workspace, wkspSize);
    ZSTD_FORWARD_IF_ERROR(written);
    // Set before op moves on, so it marks the start of the description. The single byte of set_rle
    // is not a description and does not count.
    if (mode == set_compressed) *lastDescription = op;
    op += written;
    // Predefined, new table and repeat (0, 2, 3) give binary 001011, and the final shift makes
    // that 0x2C, with the lowest two bits left zero.
    modes = (modes << 2) | static_cast<unsigned>(mode);
  }
  *modeByte = static_cast<uint8_t>(modes << 2);

  // All three tables come from nextFse, because each mode, repeat and predefined included, has
  // placed its table there.
  const size_t streamSize = ZSTD_writeSequenceBitstream(
      op, static_cast<size_t>(oend - op), nextFse->matchLengthTable, mlCodes, nextFse->offcodeTable,
      ofCodes, nextFse->litLengthTable, llCodes, seqStore->firstSequence, nbSeq);
  ZSTD_FORWARD_IF_ERROR(streamSize);
  op += streamSize;
  return static_cast<size_t>(op - ostart);
}

size_t ZSTD_encodeBlockBody(seqStore_t* seqStore, const ZSTD_entropyCTables_t* prev,
                            ZSTD_entropyCTables_t* next, ZSTD_strategy strategy,
                            int literalsDisabled, void* dst, size_t dstCapacity, void* workspace,
                            size_t wkspSize, int bmi2) {
  uint8_t* const ostart = static_cast<uint8_t*>(dst);
  const size_t literalsSize = static_cast<size_t>(seqStore->nextLiteral - seqStore->literalsStart);
  const size_t literalsSection =
      ZSTD_encodeLiterals(&prev->huf, &next->huf, strategy, literalsDisabled, ostart, dstCapacity,
                          seqStore->literalsStart, literalsSize, workspace, wkspSize, bmi2);
  // An error value is a huge size, so it must be caught before it is added to a pointer or
  // subtracted from the capacity.
  ZSTD_FORWARD_IF_ERROR(literalsSection);

  const uint8_t* lastDescription = nullptr;
  const size_t sequencesSection =
      ZSTD_encodeSequences(seqStore, &prev->fse, &next->fse, strategy, ostart + literalsSection,
                           dstCapacity - literalsSection, &lastDescription, workspace, wkspSize);
  ZSTD_FORWARD_IF_ERROR(sequencesSection);
  // A 2-byte description followed by a 1-byte stream leaves 3 bytes, so the result is 0. By then
  // next has already been written, so it must not be adopted after a 0 or an error.
  const uint8_t* const end = ostart + literalsSection + sequencesSection;
  // Some decoders read 4 bytes from where a table description begins.
  if (lastDescription != nullptr && end - lastDescription < 4) return 0;
  return literalsSection + sequencesSection;
}
