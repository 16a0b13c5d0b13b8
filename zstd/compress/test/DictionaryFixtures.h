#pragma once

// Formatted dictionaries for the dictionary tests, built from sample bytes
// with the library's own table builders, with switches that break one rule
// at a time; the records they are trained on come from EventRecords.h.

#include <gtest/gtest.h>

#include <vector>

#include "zstd/common/MemoryAccess.h"
#include "zstd/compress/FseCompress.h"
#include "zstd/compress/HuffmanCompress.h"
#include "zstd/compress/test/EventRecords.h"
#include "zstd/zstd.h"

namespace dict_fixture {

using Bytes = std::vector<uint8_t>;
using event_records::concatenated;
using event_records::eventRecords;
using event_records::toBytes;

// What a formatted dictionary is built from, and the rule it may break.
struct DictLayout {
  uint32_t id = 0x5EC0A;
  Bytes content;
  Bytes literalSample;  // byte statistics of the Huffman code
  uint32_t rep[3] = {1, 4, 8};
  int uncodedByte = -1;          // a byte value the Huffman code leaves out
  int zeroMatchLengthCode = -1;  // a match-length code given no probability
  unsigned offsetCodes = 32;     // offset codes 0..offsetCodes - 1 get a probability
};

inline void appendLE32(Bytes* out, uint32_t v) {
  uint8_t b[4];
  MEM_writeLE32(b, v);
  out->insert(out->end(), b, b + 4);
}

// A normalized description where lower codes are more likely, every code
// below `present` nonzero, `zeroCode` (when not -1) zero.
inline void appendDistribution(Bytes* out, unsigned maxCode, unsigned present, unsigned tableLog,
                               int zeroCode) {
  std::vector<unsigned> counts(maxCode + 1, 0);
  size_t total = 0;
  for (unsigned c = 0; c < present && c <= maxCode; ++c) {
    counts[c] = static_cast<int>(c) == zeroCode ? 0 : 1 + 64 / (1 + c);
    total += counts[c];
  }
  unsigned last = maxCode;
  while (counts[last] == 0) --last;
  std::vector<short> norm(maxCode + 1, 0);
  ASSERT_FALSE(ZSTD_isError(FSE_normalizeCount(norm.data(), tableLog, counts.data(), total, last)));
  uint8_t buf[512];
  const size_t n = FSE_writeNCount(buf, sizeof buf, norm.data(), last, tableLog);
  ASSERT_FALSE(ZSTD_isError(n));
  out->insert(out->end(), buf, buf + n);
}

inline Bytes formattedDictionary(const DictLayout& layout) {
  Bytes d;
  appendLE32(&d, ZSTD_MAGIC_DICTIONARY);
  appendLE32(&d, layout.id);
  unsigned counts[256];
  for (unsigned& c : counts) c = 1;
  for (uint8_t b : layout.literalSample) ++counts[b];
  if (layout.uncodedByte >= 0) counts[layout.uncodedByte] = 0;
  HUF_codeEntry table[HUF_CTABLE_SIZE] = {};
  const size_t maxBits = HUF_buildCTable(table, counts, 255, 11);
  EXPECT_FALSE(ZSTD_isError(maxBits));
  uint8_t buf[256];
  const size_t hSize = HUF_writeCTable(buf, sizeof buf, table, 255, static_cast<unsigned>(maxBits));
  EXPECT_FALSE(ZSTD_isError(hSize));
  d.insert(d.end(), buf, buf + hSize);
  appendDistribution(&d, 31, layout.offsetCodes, 8, -1);
  appendDistribution(&d, 52, 53, 9, layout.zeroMatchLengthCode);
  appendDistribution(&d, 35, 36, 9, -1);
  for (uint32_t r : layout.rep) appendLE32(&d, r);
  d.insert(d.end(), layout.content.begin(), layout.content.end());
  return d;
}

}  // namespace dict_fixture
