// The block entries: counting, the choice between a new table and the
// previous one, the description and the streams.

#include "zstd/compress/HuffmanCompress.h"

#include <string.h>

#include "zstd/common/Errors.h"
#include "zstd/compress/Histogram.h"

namespace {

// Layout of the block entries' workspace.
constexpr size_t kCountOffset = 0;
// The byte counts take the first 256 * 4 = 1024 bytes, so the candidate table starts at offset
// 1024 and, with 4-byte entries, the builder's area at 2048.
constexpr size_t kTableOffset = kCountOffset + (HUF_SYMBOLVALUE_MAX + 1) * sizeof(unsigned);
constexpr size_t kBuildOffset = kTableOffset + HUF_CTABLE_SIZE * sizeof(HUF_codeEntry);
// The three parts must fill the public size exactly: 1024 + 1024 + 4096 = 6144. Changing one means
// changing HUF_WORKSPACE_SIZE too.
static_assert(kBuildOffset + HUF_BUILD_CTABLE_WKSP_SIZE == HUF_WORKSPACE_SIZE);
// The histogram borrows the builder's area as scratch, which works because counting is over before
// the tree is built.
static_assert(HUF_BUILD_CTABLE_WKSP_SIZE >= HIST_WKSP_SIZE);

// Below this a new table's description leaves no room to gain.
constexpr size_t kMinGainOverDescription = 12;

enum class Streams { one, four };

// ostart is where the block's output begins and op where the streams go; any description lies
// between them and counts towards the total.
size_t compressWithTable(uint8_t* ostart, uint8_t* op, uint8_t* oend, const uint8_t* src,
                         size_t srcSize, Streams streams, const HUF_codeEntry* table) {
  const size_t capacity = static_cast<size_t>(oend - op);
  const size_t cSize = streams == Streams::one
                           ? HUF_compress1X_usingCTable(op, capacity, src, srcSize, table)
                           : HUF_compress4X_usingCTable(op, capacity, src, srcSize, table);
  if (cSize == 0) {
    return 0;
  }
  const size_t total = static_cast<size_t>(op - ostart) + cSize;
  // Coding must save at least two bytes: for 100 input bytes a total of 98 is kept and 99 gives 0.
  // srcSize is non-zero here, so the subtraction cannot wrap.
  if (total >= srcSize - 1) {
    return 0;  // no gain over raw literals
  }
  return total;
}

// True when every one of the 256 byte values has a code.
bool codesEveryByte(const HUF_codeEntry* table) {
  for (size_t s = 0; s < HUF_CTABLE_SIZE; ++s) {
    if (table[s].nbBits == 0) {
      return false;
    }
  }
  return true;
}

size_t compressBlock(void* dst, size_t dstCapacity, const void* src, size_t srcSize,
                     unsigned maxSymbolValue, unsigned huffLog, Streams streams, void* workSpace,
                     size_t wkspSize, HUF_codeEntry* prevTable, HUF_repeat* repeat,
                     int preferRepeat) {
  // The start of the workspace is accessed as unsigned counts, hence the 4-byte alignment. Both
  // workspace checks come before the empty-input return, so a bad workspace is reported even when
  // there is nothing to code.
  ZSTD_RETURN_ERROR_IF(reinterpret_cast<uintptr_t>(workSpace) & 3, GENERIC);
  ZSTD_RETURN_ERROR_IF(wkspSize < HUF_WORKSPACE_SIZE, workSpace_tooSmall);
  if (dstCapacity == 0 || srcSize == 0) {
    return 0;
  }
  ZSTD_RETURN_ERROR_IF(srcSize > HUF_BLOCKSIZE_MAX, srcSize_wrong);
  ZSTD_RETURN_ERROR_IF(huffLog > HUF_TABLELOG_MAX, tableLog_tooLarge);
  ZSTD_RETURN_ERROR_IF(maxSymbolValue > HUF_SYMBOLVALUE_MAX, maxSymbolValue_tooLarge);
  if (maxSymbolValue == 0) {
    maxSymbolValue = HUF_SYMBOLVALUE_MAX;
  }
  if (huffLog == 0) {
    huffLog = HUF_TABLELOG_DEFAULT;
  }

  uint8_t* const ostart = static_cast<uint8_t*>(dst);
  uint8_t* const oend = ostart + dstCapacity;
  const uint8_t* const ip = static_cast<const uint8_t*>(src);
  uint8_t* const wksp = static_cast<uint8_t*>(workSpace);
  unsigned* const count = reinterpret_cast<unsigned*>(wksp + kCountOffset);
  HUF_codeEntry* const newTable = reinterpret_cast<HUF_codeEntry*>(wksp + kTableOffset);
  void* const buildArea = wksp + kBuildOffset;

  // Reuse needs both the table and its state; if either pointer is null, the block is coded as if
  // no earlier table existed.
  HUF_repeat mode = (repeat && prevTable) ? *repeat : HUF_repeat_none;
  // "Valid" promises a code for every byte; a table that breaks the promise
  // (one read from a dictionary that leaves bytes out) is checked instead.
  if (mode == HUF_repeat_valid && !codesEveryByte(prevTable)) {
    mode = HUF_repeat_check;
  }
  // Captures mode by reference, so the caller gets its value at the moment of return. Error
  // returns bypass this and leave *repeat as it was.
  auto finish = [&](size_t result) {
    if (repeat) {
      *repeat = mode;
    }
    return result;
  };

  // This shortcut skips the histogram, so nothing is known about which bytes occur; only a table
  // that codes all 256 values may take it.
  if (preferRepeat && mode == HUF_repeat_valid) {
    return finish(compressWithTable(ostart, ostart, oend, ip, srcSize, streams, prevTable));
  }

  // maxSymbolValue goes in as the accepted limit and comes back as the largest symbol present,
  // which bounds the later loops and the table.
  const size_t largest =
      HIST_countWksp(count, &maxSymbolValue, ip, srcSize, buildArea, HUF_BUILD_CTABLE_WKSP_SIZE);
  ZSTD_FORWARD_IF_ERROR(largest);
  if (largest == srcSize) {
    ostart[0] = ip[0];
    return finish(1);
  }
  // For 1024 bytes the threshold is 8 + 4 = 12: if the commonest byte occurs 12 times or fewer,
  // the block is left raw. Inputs of up to four bytes that get this far always end here.
  if (largest <= (srcSize >> 7) + 4) {
    return finish(0);  // too flat to gain
  }

  // A table that passes stays at "check", since it has only been shown to cover this block's bytes
  // and a later block may hold others.
  if (mode == HUF_repeat_check && !HUF_validateCTable(prevTable, count, maxSymbolValue)) {
    mode = HUF_repeat_none;
  }
  if (preferRepeat && mode != HUF_repeat_none) {
    return finish(compressWithTable(ostart, ostart, oend, ip, srcSize, streams, prevTable));
  }

  huffLog = HUF_optimalTableLog(huffLog, srcSize, maxSymbolValue);
  const size_t maxBits = HUF_buildCTable_wksp(newTable, count, maxSymbolValue, huffLog, buildArea,
                                              HUF_BUILD_CTABLE_WKSP_SIZE);
  ZSTD_FORWARD_IF_ERROR(maxBits);
  // The builder may stay below the limit, and the description derives weights from the real
  // longest code. With a longest code of 7 bits, a 7-bit code has weight 7 + 1 - 7 = 1; a leftover
  // limit of 11 would make it 5.
  huffLog = static_cast<unsigned>(maxBits);
  // The builder leaves these entries alone, so they may hold old workspace bytes. They must be
  // zero because the stream coders scan all 256 entries and later reuse checks read nbBits as
  // coverage.
  memset(newTable + maxSymbolValue + 1, 0,
         (HUF_CTABLE_SIZE - maxSymbolValue - 1) * sizeof(HUF_codeEntry));

  // Written to dst before the choice is made, since its size is part of the comparison. If the old
  // table wins, its streams start at ostart and overwrite it.
  const size_t hSize = HUF_writeCTable(ostart, dstCapacity, newTable, maxSymbolValue, huffLog);
  ZSTD_FORWARD_IF_ERROR(hSize);

  if (mode != HUF_repeat_none) {
    const size_t oldSize = HUF_estimateCompressedSize(prevTable, count, maxSymbolValue);
    const size_t newSize = HUF_estimateCompressedSize(newTable, count, maxSymbolValue);
    // The old table wins ties, as it needs no description: with hSize 40 and newSize 500, an
    // oldSize of 540 reuses it and 541 does not. It is also kept when the new description alone
    // nearly fills the input size.
    if (oldSize <= hSize + newSize || hSize + kMinGainOverDescription >= srcSize) {
      return finish(compressWithTable(ostart, ostart, oend, ip, srcSize, streams, prevTable));
    }
  }
  // Reached only when there is no reusable table, because the branch above returns on the same
  // condition.
  if (hSize + kMinGainOverDescription >= srcSize) {
    return finish(0);
  }

  mode = HUF_repeat_none;
  // The copy precedes the coding, so prevTable holds the new table even if the streams then give
  // 0.
  if (prevTable) {
    memcpy(prevTable, newTable, HUF_CTABLE_SIZE * sizeof(HUF_codeEntry));
  }
  return finish(compressWithTable(ostart, ostart + hSize, oend, ip, srcSize, streams, newTable));
}

}  // namespace

int HUF_validateCTable(const HUF_codeEntry* table, const unsigned* count, unsigned maxSymbolValue) {
  for (unsigned s = 0; s <= maxSymbolValue; ++s) {
    // A missing code matters only for a byte that occurs; absent bytes may have nbBits 0.
    if (count[s] != 0 && table[s].nbBits == 0) {
      return 0;
    }
  }
  return 1;
}

size_t HUF_estimateCompressedSize(const HUF_codeEntry* table, const unsigned* count,
                                  unsigned maxSymbolValue) {
  size_t nbBits = 0;
  for (unsigned s = 0; s <= maxSymbolValue; ++s) {
    // Counts 5, 2, 1 with lengths 1, 2, 2 give 5 + 4 + 2 = 11 bits, reported as 1 byte. A byte
    // without a code adds nothing, so validate the table first or the estimate comes out too low.
    // Stop bits and the jump table are not included.
    nbBits += size_t{count[s]} * table[s].nbBits;
  }
  return nbBits >> 3;
}

size_t HUF_compress1X_repeat(void* dst, size_t dstCapacity, const void* src, size_t srcSize,
                             unsigned maxSymbolValue, unsigned huffLog, void* workSpace,
                             size_t wkspSize, HUF_codeEntry* prevTable, HUF_repeat* repeat,
                             int preferRepeat, int /*bmi2*/) {
  return compressBlock(dst, dstCapacity, src, srcSize, maxSymbolValue, huffLog, Streams::one,
                       workSpace, wkspSize, prevTable, repeat, preferRepeat);
}

// Inputs below 12 bytes get no four-stream coding and give 0, unless a single repeated byte is
// detected first.
size_t HUF_compress4X_repeat(void* dst, size_t dstCapacity, const void* src, size_t srcSize,
                             unsigned maxSymbolValue, unsigned huffLog, void* workSpace,
                             size_t wkspSize, HUF_codeEntry* prevTable, HUF_repeat* repeat,
                             int preferRepeat, int /*bmi2*/) {
  return compressBlock(dst, dstCapacity, src, srcSize, maxSymbolValue, huffLog, Streams::four,
                       workSpace, wkspSize, prevTable, repeat, preferRepeat);
}

size_t HUF_compress1X_wksp(void* dst, size_t dstCapacity, const void* src, size_t srcSize,
                           unsigned maxSymbolValue, unsigned huffLog, void* workSpace,
                           size_t wkspSize) {
  // Null prevTable and repeat switch off both reuse and the copy back, so the new table lives only
  // in the workspace.
  return compressBlock(dst, dstCapacity, src, srcSize, maxSymbolValue, huffLog, Streams::one,
                       workSpace, wkspSize, nullptr, nullptr, 0);
}

size_t HUF_compress4X_wksp(void* dst, size_t dstCapacity, const void* src, size_t srcSize,
                           unsigned maxSymbolValue, unsigned huffLog, void* workSpace,
                           size_t wkspSize) {
  return compressBlock(dst, dstCapacity, src, srcSize, maxSymbolValue, huffLog, Streams::four,
                       workSpace, wkspSize, nullptr, nullptr, 0);
}

size_t HUF_compress1X(void* dst, size_t dstCapacity, const void* src, size_t srcSize,
                      unsigned maxSymbolValue, unsigned huffLog) {
  // Takes 6144 bytes of the caller's stack; alignas(4) satisfies the alignment check in
  // compressBlock.
  alignas(4) uint8_t workSpace[HUF_WORKSPACE_SIZE];
  return HUF_compress1X_wksp(dst, dstCapacity, src, srcSize, maxSymbolValue, huffLog, workSpace,
                             sizeof workSpace);
}

size_t HUF_compress2(void* dst, size_t dstCapacity, const void* src, size_t srcSize,
                     unsigned maxSymbolValue, unsigned huffLog) {
  alignas(4) uint8_t workSpace[HUF_WORKSPACE_SIZE];
  return HUF_compress4X_wksp(dst, dstCapacity, src, srcSize, maxSymbolValue, huffLog, workSpace,
                             sizeof workSpace);
}

size_t HUF_compress(void* dst, size_t dstCapacity, const void* src, size_t srcSize) {
  return HUF_compress2(dst, dstCapacity, src, srcSize, HUF_SYMBOLVALUE_MAX, HUF_TABLELOG_DEFAULT);
}
