/*
 * Turns byte counts into an entropy coder's tables and codes buffers with them. FSE_compress_wksp
 * shows the full path: count the symbols, choose a table log, scale the counts so they sum to
 * 2^tableLog, write them as a compact header, build the encoding table from the same scaled
 * counts, then code the input behind that header. The scaled counts are the shared contract:
 * writer and builder both refuse a distribution that does not fill the table exactly. Input is
 * coded from its last byte to its first, because the decoder takes symbols back in the opposite
 * order.
 */
#include "zstd/compress/FseCompress.h"

#include <stdlib.h>

#include "zstd/compress/Histogram.h"

namespace {

// Index of the highest set bit, 0 for 0.
unsigned highBitOrZero(uint64_t v) { return v ? ZSTD_highbit64(v) : 0; }

// The smallest table log that gives every symbol a cell.
unsigned minTableLog(size_t srcSize, unsigned maxSymbolValue) {
  // Either bound is enough, so the smaller wins. 1000 symbols up to value 52 give min(9 + 1, 5 +
  // 2) = 7, or 128 cells for 53 values; 20 symbols up to 255 give min(5, 9) = 5, since 20 symbols
  // hold at most 20 distinct values.
  const unsigned fromSize = highBitOrZero(srcSize) + 1;
  const unsigned fromSymbols = highBitOrZero(maxSymbolValue) + 2;
  return fromSize < fromSymbols ? fromSize : fromSymbols;
}

// Lies below -1, the lowest value a finished distribution may hold, so it cannot be confused with
// an assigned count.
constexpr short kNotYetAssigned = -2;

// Normalization for distributions close to uniform, where rounding each
// symbol up would hand out more cells than the table has.
size_t normalizeNearlyUniform(short* norm, unsigned tableLog, const unsigned* count, size_t total,
                              unsigned maxSymbolValue) {
  uint32_t distributed = 0;
  // Counts up to one cell's share get -1 and counts up to one and a half get 1. With total 3200
  // and tableLog 5 the limits are 100 and 150.
  const size_t lowThreshold = total >> tableLog;
  size_t lowOne = (total * 3) >> (tableLog + 1);

  for (unsigned s = 0; s <= maxSymbolValue; ++s) {
    if (count[s] == 0) {
      norm[s] = 0;
    } else if (count[s] <= lowThreshold) {
      norm[s] = -1;
      ++distributed;
      // Settled symbols leave the total as well as the cells, so later steps share the remaining
      // cells among the remaining occurrences only.
      total -= count[s];
    } else if (count[s] <= lowOne) {
      norm[s] = 1;
      ++distributed;
      total -= count[s];
    } else {
      norm[s] = kNotYetAssigned;
    }
  }
  uint32_t toDistribute = (1u << tableLog) - distributed;
  if (toDistribute == 0) {
    return 0;
  }

  // The small symbols used cells faster than occurrences, so each cell left now stands for more of
  // them. The limit is recomputed as one and a half times that new average.
  if (total / toDistribute > lowOne) {
    // Too many small symbols left: raise the bar for probability 1.
    lowOne = (total * 3) / (size_t{toDistribute} * 2);
    for (unsigned s = 0; s <= maxSymbolValue; ++s) {
      if (norm[s] == kNotYetAssigned && count[s] <= lowOne) {
        norm[s] = 1;
        ++distributed;
        total -= count[s];
      }
    }
    toDistribute = (1u << tableLog) - distributed;
  }

  // Holds only when no symbol is absent and none is still marked kNotYetAssigned, as distributed
  // counts just the symbols given -1 or 1.
  if (distributed == maxSymbolValue + 1) {
    // Every symbol holds one cell: the most frequent takes the rest.
    unsigned maxV = 0;
    unsigned maxC = 0;
    for (unsigned s = 0; s <= maxSymbolValue; ++s) {
      if (count[s] > maxC) {
        maxV = s;
        maxC = count[s];
      }
    }
    norm[maxV] = static_cast<short>(norm[maxV] + static_cast<short>(toDistribute));
    return 0;
  }

  if (total == 0) {
    // Every present symbol is assigned: hand out the rest one cell at a time.
    // Some symbol has probability 1 here (the minimum table log rules out a
    // table of -1 only), so the walk ends.
    for (unsigned s = 0; toDistribute > 0; s = (s + 1) % (maxSymbolValue + 1)) {
      if (norm[s] > 0) {
        --toDistribute;
        ++norm[s];
      }
    }
    return 0;
  }

  // Shares the cells in fixed point with vStepLog fraction bits. Each symbol gets the difference
  // between the floors of a running sum before and after it, so rounding errors do not pile up.
  // Three cells for counts 5 and 4: the sum goes from 0.5 to 2.17 to 3.5, giving weights 2 and 1.
  const unsigned vStepLog = 62 - tableLog;
  const uint64_t mid = (uint64_t{1} << (vStepLog - 1)) - 1;
  const uint64_t rStep = ((uint64_t{1} << vStepLog) * toDistribute + mid) / total;
  uint64_t tmpTotal = mid;
  for (unsigned s = 0; s <= maxSymbolValue; ++s) {
    if (norm[s] == kNotYetAssigned) {
      const uint64_t end = tmpTotal + count[s] * rStep;
      const uint64_t weight = (end >> vStepLog) - (tmpTotal >> vStepLog);
      // A zero weight would leave a symbol that occurs in the input without a cell, and so
      // impossible to code.
      ZSTD_RETURN_ERROR_IF(weight < 1, GENERIC);
      norm[s] = static_cast<short>(weight);
      tmpTotal = end;
    }
  }
  return 0;
}

// Sum of a normalized distribution, -1 counting as 1; -1 when a count is
// below -1.
int64_t normalizedSum(const short* norm, unsigned maxSymbolValue) {
  int64_t sum = 0;
  for (unsigned s = 0; s <= maxSymbolValue; ++s) {
    // The -1 returned here can never equal a table size, so the builder's single comparison also
    // refuses malformed counts.
    if (norm[s] < -1) {
      return -1;
    }
    sum += norm[s] == -1 ? 1 : norm[s];
  }
  return sum;
}

}  // namespace

unsigned FSE_chooseTableLog(unsigned maxTableLog, size_t srcSize, unsigned maxSymbolValue,
                            unsigned minus) {
  // The limits apply in order: the request, lowered for a short input, raised to the minimum, then
  // clamped. For a request of 11, 1000 symbols and minus 2, the input allows 9 - 2 = 7. Symbols up
  // to 52 need 7, so 7 stands; symbols up to 255 need 9, so the result is 9.
  int tableLog = static_cast<int>(maxTableLog ? maxTableLog : FSE_DEFAULT_TABLELOG);
  const int maxBitsSrc =
      static_cast<int>(highBitOrZero(srcSize ? srcSize - 1 : 0)) - static_cast<int>(minus);
  // A tiny input can make this negative (4 symbols with minus 2 give 1 - 2 = -1); the requested
  // log is then not lowered here.
  if (maxBitsSrc >= 0 && maxBitsSrc < tableLog) {
    tableLog = maxBitsSrc;  // an accuracy beyond the input's size only costs header bits
  }
  // This minimum is applied after the caller's maximum and outranks it, because a smaller table
  // could not give each present symbol a cell.
  const int minBits = static_cast<int>(minTableLog(srcSize, maxSymbolValue));
  if (minBits > tableLog) {
    tableLog = minBits;
  }
  if (tableLog < static_cast<int>(FSE_MIN_TABLELOG)) {
    tableLog = FSE_MIN_TABLELOG;
  }
  if (tableLog > static_cast<int>(FSE_MAX_TABLELOG)) {
    tableLog = FSE_MAX_TABLELOG;
  }
  return static_cast<unsigned>(tableLog);
}

size_t FSE_normalizeCount(short* normalizedCounter, unsigned tableLog, const unsigned* count,
                          size_t total, unsigned maxSymbolValue) {
  if (tableLog == 0) {
    tableLog = FSE_DEFAULT_TABLELOG;
  }
  ZSTD_RETURN_ERROR_IF(tableLog < FSE_MIN_TABLELOG, GENERIC);
  ZSTD_RETURN_ERROR_IF(tableLog > FSE_MAX_TABLELOG, tableLog_tooLarge);
  ZSTD_RETURN_ERROR_IF(total == 0, GENERIC);
  // With fewer cells than this there could be more present symbols than cells, and no valid
  // distribution would exist.
  ZSTD_RETURN_ERROR_IF(tableLog < minTableLog(total, maxSymbolValue), GENERIC);

  // Thresholds that decide when rounding a small probability up pays for its
  // extra cell, for probabilities 0..7 (in units of 2^-20 of a cell).
  static constexpr uint32_t kRestToBeat[8] = {0,      473195, 504333, 520860,
                                              550000, 700000, 750000, 830000};
  // Works in fixed point, one cell being 2^scale. Dividing once by total makes each share a
  // multiplication, and count * step stays within 2^62 because no count exceeds total.
  const unsigned scale = 62 - tableLog;
  const uint64_t step = (uint64_t{1} << 62) / total;
  const uint64_t vStep = uint64_t{1} << (scale - 20);
  int64_t stillToDistribute = int64_t{1} << tableLog;
  unsigned largest = 0;
  short largestP = 0;
  const size_t lowThreshold = total >> tableLog;

  for (unsigned s = 0; s <= maxSymbolValue; ++s) {
    // Returns before the entries of later symbols are written, so the caller must not use
    // normalizedCounter after a result of 0.
    if (count[s] == total) {
      return 0;
    }
    if (count[s] == 0) {
      normalizedCounter[s] = 0;
      continue;
    }
    if (count[s] <= lowThreshold) {
      normalizedCounter[s] = -1;  // stays codable: one cell, whatever its share
      --stillToDistribute;
      continue;
    }
    const uint64_t scaled = count[s] * step;
    short proba = static_cast<short>(scaled >> scale);
    // Rounding matters most for small values. With total 1000 and tableLog 6, a count of 40 is
    // 2.56 cells; the rest 0.56 beats 504333 / 2^20 = 0.48, so it becomes 3. From 8 cells up the
    // fraction is dropped and the correction below makes up for it.
    if (proba < 8) {
      const uint64_t restToBeat = vStep * kRestToBeat[proba];
      proba = static_cast<short>(proba + ((scaled - (uint64_t(proba) << scale)) > restToBeat));
    }
    if (proba > largestP) {
      largestP = proba;
      largest = s;
    }
    normalizedCounter[s] = proba;
    stillToDistribute -= proba;
  }

  // The rounding error goes to the most probable symbol, where it changes the cost least. If cells
  // were overspent by half its share or more, that would distort it too much: 10 cells with 4
  // overspent become 6, but with 5 overspent everything is normalized again from the original
  // counts.
  if (-stillToDistribute >= (normalizedCounter[largest] >> 1)) {
    const size_t r =
        normalizeNearlyUniform(normalizedCounter, tableLog, count, total, maxSymbolValue);
    ZSTD_FORWARD_IF_ERROR(r);
  } else {
    normalizedCounter[largest] = static_cast<short>(normalizedCounter[largest] + stillToDistribute);
  }
  return tableLog;
}

size_t FSE_writeNCount(void* dst, size_t dstCapacity, const short* normalizedCounter,
                       unsigned maxSymbolValue, unsigned tableLog) {
  ZSTD_RETURN_ERROR_IF(tableLog > FSE_MAX_TABLELOG, tableLog_tooLarge);
  ZSTD_RETURN_ERROR_IF(tableLog < FSE_MIN_TABLELOG, GENERIC);
  ZSTD_RETURN_ERROR_IF(maxSymbolValue > FSE_MAX_SYMBOL_VALUE, maxSymbolValue_tooLarge);

  // Every store is checked against the capacity, also when the capacity
  // reaches FSE_NCountWriteBound: a description is a few hundred bytes at
  // most and the test costs nothing next to the rest of a block.
  uint8_t* const ostart = static_cast<uint8_t*>(dst);
  size_t pos = 0;
  // The description opens with the table log in 4 bits, stored relative to the minimum: 9 is
  // written as 4.
  uint32_t bitStream = tableLog - FSE_MIN_TABLELOG;
  int bitCount = 4;
  // Moves the low 16 bits out, low byte first. It leaves bitCount alone, so the caller subtracts
  // 16 unless it has just added 16 bits.
  auto storeTwoBytes = [&]() -> bool {
    if (dstCapacity - pos < 2) {
      return false;
    }
    ostart[pos] = static_cast<uint8_t>(bitStream);
    ostart[pos + 1] = static_cast<uint8_t>(bitStream >> 8);
    pos += 2;
    bitStream >>= 16;
    return true;
  };

  const int tableSize = 1 << tableLog;
  // remaining stays at the unspent cells plus one. threshold is the largest power of two not above
  // it, and nbBits is the width of a full code at that threshold; all three shrink together as
  // cells are spent.
  int remaining = tableSize + 1;  // +1 for the extra accuracy of the value coding
  int threshold = tableSize;
  int nbBits = static_cast<int>(tableLog) + 1;
  const unsigned alphabetSize = maxSymbolValue + 1;
  unsigned symbol = 0;
  bool previousIs0 = false;

  // Stops once all cells are spent, so trailing absent symbols are not written; the reader knows
  // the sum is complete.
  while (symbol < alphabetSize && remaining > 1) {
    // After a probability of 0, the number of further zeros follows in 2-bit digits, where 3 means
    // three more and another digit. 28 further zeros become sixteen 1 bits for 24, a 3, then a
    // final 1.
    if (previousIs0) {
      unsigned start = symbol;
      while (symbol < alphabetSize && normalizedCounter[symbol] == 0) {
        ++symbol;
      }
      ZSTD_RETURN_ERROR_IF(symbol == alphabetSize, GENERIC);  // zero run past the end
      while (symbol >= start + 24) {
        start += 24;
        // Eight digits of 3 at once. These 16 bits are balanced by the 16 stored next, so bitCount
        // does not change.
        bitStream += 0xFFFFu << bitCount;
        ZSTD_RETURN_ERROR_IF(!storeTwoBytes(), dstSize_tooSmall);
      }
      while (symbol >= start + 3) {
        start += 3;
        bitStream += 3u << bitCount;
        bitCount += 2;
      }
      bitStream += (symbol - start) << bitCount;
      bitCount += 2;
      if (bitCount > 16) {
        ZSTD_RETURN_ERROR_IF(!storeTwoBytes(), dstSize_tooSmall);
        bitCount -= 16;
      }
    }
    int count = normalizedCounter[symbol++];
    // Values below max take one bit less than the rest. At tableLog 5 the first max is 63 - 33 =
    // 30: probability 10 is value 11 in 5 bits, while probability 31 is value 32, raised to 62 in
    // 6 bits. The low 5 bits of 62 are 30, not below max, which tells the reader to take the
    // sixth.
    const int max = (2 * threshold - 1) - remaining;
    remaining -= count < 0 ? -count : count;
    ++count;  // value = probability + 1
    if (count >= threshold) {
      count += max;
    }
    bitStream += static_cast<uint32_t>(count) << bitCount;
    bitCount += nbBits;
    bitCount -= (count < max);
    previousIs0 = (count == 1);
    // The counts so far claim more cells than the table has.
    ZSTD_RETURN_ERROR_IF(remaining < 1, GENERIC);
    // Fewer cells left means smaller possible values and shorter codes. After probability 10 at
    // tableLog 5, remaining is 23, so threshold falls to 16 and nbBits to 5.
    while (remaining < threshold) {
      --nbBits;
      threshold >>= 1;
    }
    if (bitCount > 16) {
      ZSTD_RETURN_ERROR_IF(!storeTwoBytes(), dstSize_tooSmall);
      bitCount -= 16;
    }
  }
  // The alphabet ran out with cells still unspent, so the counts sum to less than the table size.
  ZSTD_RETURN_ERROR_IF(remaining != 1, GENERIC);

  const size_t tail = static_cast<size_t>(bitCount + 7) / 8;
  ZSTD_RETURN_ERROR_IF(dstCapacity - pos < tail, dstSize_tooSmall);
  for (size_t i = 0; i < tail; ++i) {
    ostart[pos + i] = static_cast<uint8_t>(bitStream >> (8 * i));
  }
  return pos + tail;
}

size_t FSE_buildCTable_wksp(FSE_CTable* ct, const short* normalizedCounter, unsigned maxSymbolValue,
                            unsigned tableLog, void* workSpace, size_t wkspSize) {
  ZSTD_RETURN_ERROR_IF(tableLog > FSE_MAX_TABLELOG, tableLog_tooLarge);
  ZSTD_RETURN_ERROR_IF(maxSymbolValue > FSE_MAX_SYMBOL_VALUE, maxSymbolValue_tooLarge);
  const uint32_t tableSize = 1u << tableLog;
  ZSTD_RETURN_ERROR_IF(wkspSize < tableSize, tableLog_tooLarge);
  // A distribution that does not fill the table exactly would place states
  // outside it: refuse it (a dictionary's counts arrive from outside).
  ZSTD_RETURN_ERROR_IF(normalizedSum(normalizedCounter, maxSymbolValue) != tableSize, GENERIC);

  const uint32_t tableMask = tableSize - 1;
  const uint16_t header[2] = {static_cast<uint16_t>(tableLog),
                              static_cast<uint16_t>(maxSymbolValue)};
  memcpy(ct, header, sizeof header);
  char* const nextStates = reinterpret_cast<char*>(ct + 1);
  char* const transforms = reinterpret_cast<char*>(ct + 1 + FSE_nextStateWords(tableLog));
  uint8_t* const tableSymbol = static_cast<uint8_t*>(workSpace);

  // Cumulative starts; symbols below one cell take the highest cells.
  uint32_t cumul[FSE_MAX_SYMBOL_VALUE + 2];
  // cumul[s] is where the states of symbol s begin in the next-state table. Cells above
  // highThreshold belong to symbols with -1, and the spread below must skip them.
  uint32_t highThreshold = tableSize - 1;
  cumul[0] = 0;
  for (unsigned u = 1; u <= maxSymbolValue + 1; ++u) {
    if (normalizedCounter[u - 1] == -1) {
      cumul[u] = cumul[u - 1] + 1;
      tableSymbol[highThreshold--] = static_cast<uint8_t>(u - 1);
    } else {
      cumul[u] = cumul[u - 1] + static_cast<uint32_t>(normalizedCounter[u - 1]);
    }
  }

  // Spread the other symbols over the cells below.
  const uint32_t step = (tableSize >> 1) + (tableSize >> 3) + 3;
  uint32_t position = 0;
  for (unsigned s = 0; s <= maxSymbolValue; ++s) {
    // A count of -1 fails this test at once, so symbols already placed at the top are not placed
    // again.
    for (int n = 0; n < normalizedCounter[s]; ++n) {
      tableSymbol[position] = static_cast<uint8_t>(s);
      do {
        position = (position + step) & tableMask;
      } while (position > highThreshold);
    }
  }

  // Next states, in cell order per symbol.
  for (uint32_t u = 0; u < tableSize; ++u) {
    const uint8_t s = tableSymbol[u];
    const uint16_t state = static_cast<uint16_t>(tableSize + u);
    // Advances cumul[s] past each stored state, so the starts are used up here and the loop below
    // keeps its own running total.
    memcpy(nextStates + sizeof(uint16_t) * cumul[s]++, &state, sizeof state);
  }

  int32_t total = 0;
  for (unsigned s = 0; s <= maxSymbolValue; ++s) {
    FSE_symbolCompressionTransform t{0, 0};
    const int p = normalizedCounter[s];
    // An absent symbol has no state to go to. Its entry only makes the cost functions report an
    // expensive symbol, tableLog + 1 bits.
    if (p == 0) {
      t.deltaNbBits = ((tableLog + 1) << 16) - tableSize;
    } else if (p == -1 || p == 1) {
      t.deltaNbBits = (tableLog << 16) - tableSize;
      t.deltaFindState = total - 1;
      ++total;
    } else {
      // Adding deltaNbBits to a state leaves the bit count in the upper half, without a branch.
      // For 3 cells at tableLog 5, maxBitsOut is 4 and minStatePlus 48: states 48 to 63 write 4
      // bits and shift to 3, states 32 to 47 write 3 and shift to 4 or 5. deltaFindState then maps
      // 3 to 5 onto the symbol's three entries.
      const uint32_t maxBitsOut = tableLog - ZSTD_highbit32(static_cast<uint32_t>(p - 1));
      const uint32_t minStatePlus = static_cast<uint32_t>(p) << maxBitsOut;
      t.deltaNbBits = (maxBitsOut << 16) - minStatePlus;
      t.deltaFindState = total - p;
      total += p;
    }
    memcpy(transforms + s * sizeof t, &t, sizeof t);
  }
  return 0;
}

size_t FSE_buildCTable(FSE_CTable* ct, const short* normalizedCounter, unsigned maxSymbolValue,
                       unsigned tableLog) {
  uint8_t workSpace[size_t{1} << FSE_MAX_TABLELOG];
  return FSE_buildCTable_wksp(ct, normalizedCounter, maxSymbolValue, tableLog, workSpace,
                              sizeof workSpace);
}

size_t FSE_buildCTable_rle(FSE_CTable* ct, uint8_t symbolValue) {
  const uint16_t header[2] = {0, symbolValue};
  memcpy(ct, header, sizeof header);
  const uint16_t nextStates[2] = {0, 0};
  memcpy(ct + 1, nextStates, sizeof nextStates);
  // Zero deltas yield zero bits and index 0 for each occurrence. Transforms of other symbols are
  // left unwritten, so this table may code symbolValue alone.
  const FSE_symbolCompressionTransform t{0, 0};
  memcpy(reinterpret_cast<char*>(ct + 2) + symbolValue * sizeof t, &t, sizeof t);
  return 0;
}

size_t FSE_buildCTable_raw(FSE_CTable* ct, unsigned nbBits) {
  ZSTD_RETURN_ERROR_IF(nbBits < 1, GENERIC);
  ZSTD_RETURN_ERROR_IF(nbBits > 8, tableLog_tooLarge);
  const uint32_t tableSize = 1u << nbBits;
  const uint32_t maxSymbolValue = tableSize - 1;
  const uint16_t header[2] = {static_cast<uint16_t>(nbBits), static_cast<uint16_t>(maxSymbolValue)};
  memcpy(ct, header, sizeof header);
  char* const nextStates = reinterpret_cast<char*>(ct + 1);
  char* const transforms = reinterpret_cast<char*>(ct + 1 + FSE_nextStateWords(nbBits));
  for (uint32_t s = 0; s < tableSize; ++s) {
    const uint16_t state = static_cast<uint16_t>(tableSize + s);
    memcpy(nextStates + s * sizeof state, &state, sizeof state);
    // Each state writes exactly nbBits bits and shifts down to 1, so the index is 1 + s - 1 = s.
    // The state found there, tableSize + s, carries s itself in its low bits.
    const FSE_symbolCompressionTransform t{static_cast<int32_t>(s) - 1, (nbBits << 16) - tableSize};
    memcpy(transforms + s * sizeof t, &t, sizeof t);
  }
  return 0;
}

FSE_CTable* FSE_createCTable(unsigned tableLog, unsigned maxSymbolValue) {
  if (tableLog > FSE_TABLELOG_ABSOLUTE_MAX) {
    tableLog = FSE_TABLELOG_ABSOLUTE_MAX;
  }
  return static_cast<FSE_CTable*>(
      malloc(FSE_CTABLE_SIZE_U32(tableLog, maxSymbolValue) * sizeof(FSE_CTable)));
}

void FSE_freeCTable(FSE_CTable* ct) { free(ct); }

size_t FSE_compress_usingCTable(void* dst, size_t dstCapacity, const void* src, size_t srcSize,
                                const FSE_CTable* ct) {
  // Two symbols would be absorbed by the two starting states, leaving nothing to encode.
  if (srcSize <= 2) {
    return 0;
  }
  BIT_CStream_t bitC;
  if (ERR_isError(BIT_initCStream(&bitC, dst, dstCapacity))) {
    return 0;
  }
  // The writer checks its end at every flush, so one loop serves every
  // capacity; a stream that does not fit shows at close.
  const uint8_t* const istart = static_cast<const uint8_t*>(src);
  const uint8_t* ip = istart + srcSize;
  FSE_CState_t state1;
  FSE_CState_t state2;

  // Keeps state1 on even offsets and state2 on odd ones whatever the length. For 5 bytes, state1
  // starts on offset 4, state2 on 3, and state1 encodes 2, leaving an even number for the pairs
  // below.
  if (srcSize & 1) {
    FSE_initCState2(&state1, ct, *--ip);
    FSE_initCState2(&state2, ct, *--ip);
    FSE_encodeSymbol(&bitC, &state1, *--ip);
    BIT_flushBits(&bitC);
  } else {
    FSE_initCState2(&state2, ct, *--ip);
    FSE_initCState2(&state1, ct, *--ip);
  }
  // Up to 4 symbols of at most 13 bits fit between flushes.
  if ((srcSize - 2) & 2) {
    FSE_encodeSymbol(&bitC, &state2, *--ip);
    FSE_encodeSymbol(&bitC, &state1, *--ip);
    BIT_flushBits(&bitC);
  }
  while (ip > istart) {
    FSE_encodeSymbol(&bitC, &state2, *--ip);
    FSE_encodeSymbol(&bitC, &state1, *--ip);
    FSE_encodeSymbol(&bitC, &state2, *--ip);
    FSE_encodeSymbol(&bitC, &state1, *--ip);
    BIT_flushBits(&bitC);
  }
  // The decoder reads from the end of the stream, so state1, written last, is the first it loads,
  // and it yields the byte at offset 0.
  FSE_flushCState(&bitC, &state2);
  FSE_flushCState(&bitC, &state1);
  return BIT_closeCStream(&bitC);
}

size_t FSE_compress_wksp(void* dst, size_t dstCapacity, const void* src, size_t srcSize,
                         unsigned maxSymbolValue, unsigned tableLog, void* workSpace,
                         size_t wkspSize) {
  if (maxSymbolValue == 0) {
    maxSymbolValue = FSE_MAX_SYMBOL_VALUE;
  }
  if (tableLog == 0) {
    tableLog = FSE_DEFAULT_TABLELOG;
  }
  ZSTD_RETURN_ERROR_IF(maxSymbolValue > FSE_MAX_SYMBOL_VALUE, maxSymbolValue_tooLarge);
  ZSTD_RETURN_ERROR_IF(
      wkspSize / sizeof(FSE_CTable) < FSE_COMPRESS_WKSP_SIZE_U32(tableLog, maxSymbolValue),
      tableLog_tooLarge);
  ZSTD_RETURN_ERROR_IF(reinterpret_cast<uintptr_t>(workSpace) & 3, GENERIC);
  if (srcSize <= 1) {
    return 0;
  }

  FSE_CTable* const ct = static_cast<FSE_CTable*>(workSpace);
  // The scratch area serves the histogram first and the symbol spread later, never both at once.
  // Its position is fixed before the histogram receives maxSymbolValue by address.
  void* const scratch = ct + FSE_CTABLE_SIZE_U32(tableLog, maxSymbolValue);
  const size_t scratchSize =
      wkspSize - FSE_CTABLE_SIZE_U32(tableLog, maxSymbolValue) * sizeof(FSE_CTable);
  unsigned count[FSE_MAX_SYMBOL_VALUE + 1];
  const size_t maxCount =
      HIST_countWksp(count, &maxSymbolValue, src, srcSize, scratch, scratchSize);
  ZSTD_FORWARD_IF_ERROR(maxCount);
  if (maxCount == srcSize) {
    return 1;
  }
  // With 12800 bytes the most frequent value must occur at least 100 times; 256 equally frequent
  // values reach 50 and stop here.
  if (maxCount == 1 || maxCount < (srcSize >> 7)) {
    return 0;  // flat: the description would cost more than it saves
  }

  tableLog = FSE_chooseTableLog(tableLog, srcSize, maxSymbolValue, 2);
  short norm[FSE_MAX_SYMBOL_VALUE + 1];
  // The returned value needs no check for 0: a single repeated byte has already left with result
  // 1.
  ZSTD_FORWARD_IF_ERROR(FSE_normalizeCount(norm, tableLog, count, srcSize, maxSymbolValue));

  uint8_t* const ostart = static_cast<uint8_t*>(dst);
  const size_t hSize = FSE_writeNCount(ostart, dstCapacity, norm, maxSymbolValue, tableLog);
  ZSTD_FORWARD_IF_ERROR(hSize);
  ZSTD_FORWARD_IF_ERROR(
      FSE_buildCTable_wksp(ct, norm, maxSymbolValue, tableLog, scratch, scratchSize));
  const size_t cSize =
      FSE_compress_usingCTable(ostart + hSize, dstCapacity - hSize, src, srcSize, ct);
  if (cSize == 0) {
    return 0;
  }
  const size_t total = hSize + cSize;
  // Demands a saving of at least 2 bytes: for 100 input bytes, a total of 98 is kept and 99 is
  // refused. srcSize is at least 2 here, so the subtraction cannot wrap.
  if (total >= srcSize - 1) {
    return 0;
  }
  return total;
}

size_t FSE_compress2(void* dst, size_t dstCapacity, const void* src, size_t srcSize,
                     unsigned maxSymbolValue, unsigned tableLog) {
  // Must come before the call, since the stack workspace is sized for the largest log. It takes
  // 3585 words, about 14 KB, which matters on threads with small stacks.
  ZSTD_RETURN_ERROR_IF(tableLog > FSE_MAX_TABLELOG, tableLog_tooLarge);
  uint32_t workSpace[FSE_COMPRESS_WKSP_SIZE_U32(FSE_MAX_TABLELOG, FSE_MAX_SYMBOL_VALUE)];
  return FSE_compress_wksp(dst, dstCapacity, src, srcSize, maxSymbolValue, tableLog, workSpace,
                           sizeof workSpace);
}

size_t FSE_compress(void* dst, size_t dstCapacity, const void* src, size_t srcSize) {
  return FSE_compress2(dst, dstCapacity, src, srcSize, FSE_MAX_SYMBOL_VALUE, FSE_DEFAULT_TABLELOG);
}
