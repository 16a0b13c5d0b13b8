/*
 * Counts how often each byte value occurs, with a plain loop for short input and four interleaved
 * tables for long or checked input. The entry points differ in whether they verify the caller's
 * largest symbol and in who supplies the workspace; those without a workspace argument forward to
 * their workspace forms. Both counting loops end in the same trim, which produces the returned
 * count and the lowered largest symbol.
 */
#include "zstd/compress/Histogram.h"

#include <string.h>

#include "zstd/common/Errors.h"
#include "zstd/common/MemoryAccess.h"

namespace {

// Short inputs take the simple count: clearing four sub-histograms would cost
// more than it saves.
constexpr size_t kFourTableThreshold = 1500;

enum class SymbolCheck { trust, check };

// Lowers *maxSymbolValuePtr to the largest byte present; returns the largest count.
unsigned trimAndFindLargest(const unsigned* count, unsigned* maxSymbolValuePtr) {
  unsigned maxSymbolValue = *maxSymbolValuePtr;
  // Stopping at 0 keeps the unsigned index from wrapping when every count is zero.
  while (maxSymbolValue > 0 && count[maxSymbolValue] == 0) {
    --maxSymbolValue;
  }
  *maxSymbolValuePtr = maxSymbolValue;
  unsigned largest = 0;
  for (unsigned s = 0; s <= maxSymbolValue; ++s) {
    if (count[s] > largest) {
      largest = count[s];
    }
  }
  return largest;
}

// Four sub-histograms break the dependency between consecutive increments of
// one counter. `workSpace` holds 1024 counters.
size_t countFourTables(unsigned* count, unsigned* maxSymbolValuePtr, const uint8_t* ip, size_t srcSize,
                       SymbolCheck check, uint32_t* workSpace) {
  uint32_t* const c1 = workSpace;
  uint32_t* const c2 = c1 + 256;
  uint32_t* const c3 = c2 + 256;
  uint32_t* const c4 = c3 + 256;
  memset(workSpace, 0, HIST_WKSP_SIZE);

  // A largest symbol of 0 is widened to 255 here, so all 256 entries of count are then written.
  unsigned maxSymbolValue = *maxSymbolValuePtr == 0 ? 255 : *maxSymbolValuePtr;
  if (srcSize == 0) {
    memset(count, 0, (size_t{*maxSymbolValuePtr} + 1) * sizeof(unsigned));
    *maxSymbolValuePtr = 0;
    return 0;
  }

  const uint8_t* const iend = ip + srcSize;
  // The word read ahead takes 4 bytes and one stripe 16 more, hence 20.
  if (srcSize >= 20) {
    // One word is always held ahead of the stripe being counted.
    uint32_t cached = MEM_readLE32(ip);
    ip += 4;
    // Each round counts the held word and three new ones, then holds a fourth. With 1500 bytes, 93
    // rounds count 1488 and leave ip at 1492.
    while (static_cast<size_t>(iend - ip) >= 16) {
      for (int w = 0; w < 4; ++w) {
        const uint32_t c = cached;
        cached = MEM_readLE32(ip);
        ip += 4;
        c1[c & 0xFF]++;
        c2[(c >> 8) & 0xFF]++;
        c3[(c >> 16) & 0xFF]++;
        c4[c >> 24]++;
      }
    }
    // The held word is not counted yet, so ip steps back over it and the byte loop takes it: 12
    // bytes remain in the 1500-byte case, 19 at most.
    ip -= 4;
  }
  while (ip < iend) {
    c1[*ip++]++;
  }

  if (check == SymbolCheck::check) {
    // Runs before count is written, so a failure leaves both of the caller's outputs unchanged.
    // With a limit of 255 there is nothing to test.
    for (unsigned s = 255; s > maxSymbolValue; --s) {
      const uint32_t sum = c1[s] + c2[s] + c3[s] + c4[s];
      ZSTD_RETURN_ERROR_IF(sum != 0, maxSymbolValue_tooSmall);
    }
  }

  for (unsigned s = 0; s <= maxSymbolValue; ++s) {
    count[s] = c1[s] + c2[s] + c3[s] + c4[s];
  }
  *maxSymbolValuePtr = maxSymbolValue;
  return trimAndFindLargest(count, maxSymbolValuePtr);
}

size_t checkWorkspace(const void* workSpace, size_t workSpaceSize) {
  ZSTD_RETURN_ERROR_IF(reinterpret_cast<uintptr_t>(workSpace) % alignof(uint32_t) != 0, GENERIC);
  ZSTD_RETURN_ERROR_IF(workSpaceSize < HIST_WKSP_SIZE, workSpace_tooSmall);
  return 0;
}

}  // namespace

unsigned HIST_isError(size_t r) { return ERR_isError(r); }

unsigned HIST_count_simple(unsigned* count, unsigned* maxSymbolValuePtr, const void* src, size_t srcSize) {
  const uint8_t* ip = static_cast<const uint8_t*>(src);
  const uint8_t* const iend = ip + srcSize;
  memset(count, 0, (size_t{*maxSymbolValuePtr} + 1) * sizeof(unsigned));
  if (srcSize == 0) {
    *maxSymbolValuePtr = 0;
    return 0;
  }
  while (ip < iend) {
    // The byte itself is the index, which is why each one must be within the caller's limit.
    count[*ip++]++;
  }
  return trimAndFindLargest(count, maxSymbolValuePtr);
}

size_t HIST_countFastWksp(unsigned* count, unsigned* maxSymbolValuePtr, const void* src, size_t srcSize,
                          void* workSpace, size_t workSpaceSize) {
  if (srcSize < kFourTableThreshold) {
    return HIST_count_simple(count, maxSymbolValuePtr, src, srcSize);
  }
  ZSTD_FORWARD_IF_ERROR(checkWorkspace(workSpace, workSpaceSize));
  return countFourTables(count, maxSymbolValuePtr, static_cast<const uint8_t*>(src), srcSize, SymbolCheck::trust,
                         static_cast<uint32_t*>(workSpace));
}

size_t HIST_countFast(unsigned* count, unsigned* maxSymbolValuePtr, const void* src, size_t srcSize) {
  uint32_t workSpace[HIST_WKSP_SIZE_U32];
  return HIST_countFastWksp(count, maxSymbolValuePtr, src, srcSize, workSpace, sizeof workSpace);
}

size_t HIST_countWksp(unsigned* count, unsigned* maxSymbolValuePtr, const void* src, size_t srcSize, void* workSpace,
                      size_t workSpaceSize) {
  ZSTD_FORWARD_IF_ERROR(checkWorkspace(workSpace, workSpaceSize));
  // No byte can exceed 255, so only a lower limit needs checking. Short input goes through the
  // four tables too, as they have room for any byte value.
  if (*maxSymbolValuePtr < 255) {
    return countFourTables(count, maxSymbolValuePtr, static_cast<const uint8_t*>(src), srcSize, SymbolCheck::check,
                           static_cast<uint32_t*>(workSpace));
  }
  *maxSymbolValuePtr = 255;
  return HIST_countFastWksp(count, maxSymbolValuePtr, src, srcSize, workSpace, workSpaceSize);
}

size_t HIST_count(unsigned* count, unsigned* maxSymbolValuePtr, const void* src, size_t srcSize) {
  // Takes 4096 bytes of stack; its element type and length satisfy the workspace checks.
  uint32_t workSpace[HIST_WKSP_SIZE_U32];
  return HIST_countWksp(count, maxSymbolValuePtr, src, srcSize, workSpace, sizeof workSpace);
}
