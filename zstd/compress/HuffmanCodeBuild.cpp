// Length-limited canonical Huffman codes from byte counts.

#include <string.h>

#include "zstd/common/Errors.h"
#include "zstd/common/MemoryAccess.h"
#include "zstd/compress/FseCompress.h"
#include "zstd/compress/HuffmanCompress.h"

namespace {

// A leaf (positions 0..255, by decreasing count) or an internal node (from 256).
struct TreeNode {
  uint32_t count;
  uint16_t parent;
  uint8_t byte;
  uint8_t nbBits;
};
static_assert(sizeof(TreeNode) == 8);

constexpr int kFirstInternalNode = HUF_SYMBOLVALUE_MAX + 1;
constexpr size_t kTreeNodes = 2 * (HUF_SYMBOLVALUE_MAX + 1);  // sentinel + 511 nodes
static_assert(kTreeNodes * sizeof(TreeNode) <= HUF_BUILD_CTABLE_WKSP_SIZE);

constexpr uint32_t kNoSymbol = 0xF0F0F0F0;

// Sorts the symbols by decreasing count into leaves, in buckets by the
// highest bit of count + 1 and by insertion inside a bucket; equal counts keep
// increasing symbol order.
void sortByCount(TreeNode* leaves, const unsigned* count, unsigned maxSymbolValue) {
  constexpr unsigned kBuckets = 34;  // highbit of count + 1, up to 2^32
  uint32_t bucketStart[kBuckets] = {};
  uint32_t bucketEnd[kBuckets];
  for (unsigned s = 0; s <= maxSymbolValue; ++s) {
    ++bucketStart[ZSTD_highbit64(uint64_t{count[s]} + 1)];
  }
  // bucketStart[b]: number of symbols in buckets above b.
  uint32_t above = 0;
  for (unsigned b = kBuckets; b-- > 0;) {
    const uint32_t inBucket = bucketStart[b];
    bucketStart[b] = above;
    bucketEnd[b] = above;
    above += inBucket;
  }
  for (unsigned s = 0; s <= maxSymbolValue; ++s) {
    const unsigned c = count[s];
    const unsigned b = ZSTD_highbit64(uint64_t{c} + 1);
    uint32_t pos = bucketEnd[b]++;
    while (pos > bucketStart[b] && c > leaves[pos - 1].count) {
      leaves[pos] = leaves[pos - 1];
      --pos;
    }
    leaves[pos] = TreeNode{c, 0, static_cast<uint8_t>(s), 0};
  }
}

// Limits every leaf to maxNbBits by lengthening shorter ones until the code
// is complete again (Kraft sum one). Returns the largest length.
size_t limitDepth(TreeNode* leaves, uint32_t lastNonNull, uint32_t maxNbBits) {
  const uint32_t largestBits = leaves[lastNonNull].nbBits;
  if (largestBits <= maxNbBits) {
    return largestBits;
  }
  // Cut to a length beyond the largest the format allows: it fails anyway.
  ZSTD_RETURN_ERROR_IF(maxNbBits > HUF_TABLELOG_MAX, GENERIC);

  // Cut every deep leaf to maxNbBits; the debt is the excess of the Kraft
  // sum, counted in units of 2^-largestBits.
  int64_t totalCost = 0;
  const uint32_t baseCost = 1u << (largestBits - maxNbBits);
  int64_t n = lastNonNull;
  while (leaves[n].nbBits > maxNbBits) {
    totalCost += baseCost - (1u << (largestBits - leaves[n].nbBits));
    leaves[n].nbBits = static_cast<uint8_t>(maxNbBits);
    --n;
  }
  while (leaves[n].nbBits == maxNbBits) {
    --n;  // n: the last leaf shorter than maxNbBits
  }
  totalCost >>= (largestBits - maxNbBits);  // now in units of 2^-maxNbBits

  // rankLast[k]: the last (smallest count) leaf of length maxNbBits - k.
  uint32_t rankLast[HUF_TABLELOG_MAX + 2];
  for (uint32_t& r : rankLast) {
    r = kNoSymbol;
  }
  uint32_t currentNbBits = maxNbBits;
  for (int64_t pos = n; pos >= 0; --pos) {
    if (leaves[pos].nbBits >= currentNbBits) {
      continue;
    }
    currentNbBits = leaves[pos].nbBits;
    rankLast[maxNbBits - currentNbBits] = static_cast<uint32_t>(pos);
  }

  while (totalCost > 0) {
    // Lengthen one leaf: the cheapest of a leaf at maxNbBits - k (repaying
    // 2^(k-1)) and two leaves one bit closer.
    uint32_t nBitsToDecrease = ZSTD_highbit32(static_cast<uint32_t>(totalCost)) + 1;
    for (; nBitsToDecrease > 1; --nBitsToDecrease) {
      const uint32_t highPos = rankLast[nBitsToDecrease];
      const uint32_t lowPos = rankLast[nBitsToDecrease - 1];
      if (highPos == kNoSymbol) {
        continue;
      }
      if (lowPos == kNoSymbol) {
        break;
      }
      if (leaves[highPos].count <= 2 * uint64_t{leaves[lowPos].count}) {
        break;
      }
    }
    while (nBitsToDecrease <= HUF_TABLELOG_MAX && rankLast[nBitsToDecrease] == kNoSymbol) {
      ++nBitsToDecrease;
    }
    // A tree that is over-full has a shorter leaf to lengthen; anything else
    // is a counting fault: refuse rather than write a broken code.
    ZSTD_RETURN_ERROR_IF(nBitsToDecrease > HUF_TABLELOG_MAX, GENERIC);
    totalCost -= int64_t{1} << (nBitsToDecrease - 1);
    const uint32_t lengthened = rankLast[nBitsToDecrease];
    ++leaves[lengthened].nbBits;
    if (rankLast[nBitsToDecrease - 1] == kNoSymbol) {
      rankLast[nBitsToDecrease - 1] = lengthened;
    }
    if (lengthened == 0) {
      rankLast[nBitsToDecrease] = kNoSymbol;
    } else {
      --rankLast[nBitsToDecrease];
      if (leaves[rankLast[nBitsToDecrease]].nbBits != maxNbBits - nBitsToDecrease) {
        rankLast[nBitsToDecrease] = kNoSymbol;
      }
    }
  }

  while (totalCost < 0) {
    // Overshoot: give leaves of length maxNbBits one bit back.
    if (rankLast[1] == kNoSymbol) {
      while (leaves[n].nbBits == maxNbBits) {
        --n;
      }
      --leaves[n + 1].nbBits;
      rankLast[1] = static_cast<uint32_t>(n + 1);
    } else {
      --leaves[rankLast[1] + 1].nbBits;
      ++rankLast[1];
    }
    ++totalCost;
  }
  return maxNbBits;
}

}  // namespace

size_t HUF_buildCTable_wksp(HUF_codeEntry* table, const unsigned* count, unsigned maxSymbolValue,
                            unsigned maxNbBits, void* workSpace, size_t wkspSize) {
  ZSTD_RETURN_ERROR_IF(reinterpret_cast<uintptr_t>(workSpace) & 3, GENERIC);
  ZSTD_RETURN_ERROR_IF(wkspSize < HUF_BUILD_CTABLE_WKSP_SIZE, workSpace_tooSmall);
  ZSTD_RETURN_ERROR_IF(maxSymbolValue > HUF_SYMBOLVALUE_MAX, maxSymbolValue_tooLarge);
  if (maxNbBits == 0) {
    maxNbBits = HUF_TABLELOG_DEFAULT;
  }
  // Internal nodes not yet joined count 2^30 and the sentinel 2^31, so real
  // sums must stay below 2^30.
  uint64_t total = 0;
  for (unsigned s = 0; s <= maxSymbolValue; ++s) {
    total += count[s];
  }
  ZSTD_RETURN_ERROR_IF(total >= (uint64_t{1} << 30), GENERIC);

  TreeNode* const nodes0 = static_cast<TreeNode*>(workSpace);
  TreeNode* const nodes = nodes0 + 1;  // nodes[-1] is the sentinel
  memset(nodes0, 0, kTreeNodes * sizeof(TreeNode));
  sortByCount(nodes, count, maxSymbolValue);

  int nonNullRank = static_cast<int>(maxSymbolValue);
  while (nonNullRank >= 0 && nodes[nonNullRank].count == 0) {
    --nonNullRank;
  }
  // One symbol has no prefix code (the caller codes it as RLE), and a limit
  // below the bits needed to tell the symbols apart has none either.
  ZSTD_RETURN_ERROR_IF(nonNullRank < 1, GENERIC);
  ZSTD_RETURN_ERROR_IF(maxNbBits < 32 && uint64_t(nonNullRank) + 1 > (uint64_t{1} << maxNbBits),
                       GENERIC);

  // Join the two smallest of the next leaf and the next internal node.
  int lowS = nonNullRank;
  int nodeNb = kFirstInternalNode;
  const int nodeRoot = nodeNb + lowS - 1;
  int lowN = nodeNb;
  nodes[nodeNb].count = nodes[lowS].count + nodes[lowS - 1].count;
  nodes[lowS].parent = nodes[lowS - 1].parent = static_cast<uint16_t>(nodeNb);
  ++nodeNb;
  lowS -= 2;
  for (int n = nodeNb; n <= nodeRoot; ++n) {
    nodes[n].count = 1u << 30;
  }
  nodes0[0].count = 1u << 31;
  while (nodeNb <= nodeRoot) {
    const int n1 = (nodes[lowS].count < nodes[lowN].count) ? lowS-- : lowN++;
    const int n2 = (nodes[lowS].count < nodes[lowN].count) ? lowS-- : lowN++;
    nodes[nodeNb].count = nodes[n1].count + nodes[n2].count;
    nodes[n1].parent = nodes[n2].parent = static_cast<uint16_t>(nodeNb);
    ++nodeNb;
  }

  nodes[nodeRoot].nbBits = 0;
  for (int n = nodeRoot - 1; n >= kFirstInternalNode; --n) {
    nodes[n].nbBits = static_cast<uint8_t>(nodes[nodes[n].parent].nbBits + 1);
  }
  for (int n = 0; n <= nonNullRank; ++n) {
    nodes[n].nbBits = static_cast<uint8_t>(nodes[nodes[n].parent].nbBits + 1);
  }

  const size_t maxBits = limitDepth(nodes, static_cast<uint32_t>(nonNullRank), maxNbBits);
  ZSTD_FORWARD_IF_ERROR(maxBits);
  ZSTD_RETURN_ERROR_IF(maxBits > HUF_TABLELOG_MAX, GENERIC);

  // Canonical codes: the longest codes take the lowest values.
  uint16_t nbPerRank[HUF_TABLELOG_MAX + 1] = {};
  uint16_t valPerRank[HUF_TABLELOG_MAX + 1] = {};
  for (int n = 0; n <= nonNullRank; ++n) {
    ++nbPerRank[nodes[n].nbBits];
  }
  uint16_t minVal = 0;
  for (size_t n = maxBits; n > 0; --n) {
    valPerRank[n] = minVal;
    minVal = static_cast<uint16_t>(minVal + nbPerRank[n]);
    minVal >>= 1;
  }
  for (unsigned s = 0; s <= maxSymbolValue; ++s) {
    table[s] = HUF_codeEntry{0, 0};
  }
  for (int n = 0; n <= nonNullRank; ++n) {
    table[nodes[n].byte].nbBits = nodes[n].nbBits;
  }
  for (unsigned s = 0; s <= maxSymbolValue; ++s) {
    if (table[s].nbBits) {
      table[s].val = valPerRank[table[s].nbBits]++;
    }
  }
  return maxBits;
}

size_t HUF_buildCTable(HUF_codeEntry* table, const unsigned* count, unsigned maxSymbolValue,
                       unsigned maxNbBits) {
  alignas(4) uint8_t workSpace[HUF_BUILD_CTABLE_WKSP_SIZE];
  return HUF_buildCTable_wksp(table, count, maxSymbolValue, maxNbBits, workSpace, sizeof workSpace);
}

unsigned HUF_optimalTableLog(unsigned maxTableLog, size_t srcSize, unsigned maxSymbolValue) {
  return FSE_chooseTableLog(maxTableLog, srcSize, maxSymbolValue, 1);
}
