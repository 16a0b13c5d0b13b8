#pragma once

// Inputs of the dictionary tests: JSON-like event records as a service logs
// them (every record different, with realistic fields and values), and
// formatted dictionaries built from sample bytes with the library's own
// table builders, with switches that break one rule at a time.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "zstd/common/MemoryAccess.h"
#include "zstd/compress/FseCompress.h"
#include "zstd/compress/HuffmanCompress.h"
#include "zstd/zstd.h"

namespace dict_fixture {

using Bytes = std::vector<uint8_t>;

inline Bytes toBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// One camera-event record of a building's video service.
inline std::string eventRecord(std::mt19937* rng) {
  static const char* const kSites[] = {"lobby",       "garage-b2", "loading-dock", "stair-north",
                                       "server-room", "roof",      "reception",    "corridor-3f"};
  static const char* const kKinds[] = {"motion",     "door_open",  "tamper", "offline",
                                       "line_cross", "face_match", "loiter"};
  static const char* const kStates[] = {"new", "acknowledged", "escalated", "closed"};
  auto pick = [rng](size_t n) { return static_cast<size_t>((*rng)() % n); };
  char buf[512];
  const int n = snprintf(
      buf, sizeof buf,
      "{\"event_id\":\"%08x-%04x\",\"camera\":\"cam-%02zu\",\"site\":\"%s\",\"kind\":\"%s\","
      "\"ts\":\"2026-12-%02zuT%02zu:%02zu:%02zu.%03zuZ\",\"confidence\":0.%03zu,"
      "\"frame\":%zu,\"bbox\":[%zu,%zu,%zu,%zu],\"state\":\"%s\",\"operator\":%s}\n",
      static_cast<unsigned>((*rng)()), static_cast<unsigned>((*rng)() & 0xFFFF), pick(48),
      kSites[pick(8)], kKinds[pick(7)], 1 + pick(31), pick(24), pick(60), pick(60), pick(1000),
      pick(1000), pick(5000000), pick(1920), pick(1080), 16 + pick(400), 16 + pick(300),
      kStates[pick(4)], pick(3) == 0 ? "null" : "\"op-17\"");
  return std::string(buf, static_cast<size_t>(n));
}

inline std::vector<Bytes> eventRecords(size_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<Bytes> records;
  for (size_t i = 0; i < count; ++i) records.push_back(toBytes(eventRecord(&rng)));
  return records;
}

inline Bytes concatenated(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// What a formatted dictionary is built from, and the rule it may break.
struct DictSpec {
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

inline Bytes formattedDictionary(const DictSpec& spec) {
  Bytes d;
  appendLE32(&d, ZSTD_MAGIC_DICTIONARY);
  appendLE32(&d, spec.id);
  unsigned counts[256];
  for (unsigned& c : counts) c = 1;
  for (uint8_t b : spec.literalSample) ++counts[b];
  if (spec.uncodedByte >= 0) counts[spec.uncodedByte] = 0;
  HUF_codeEntry table[HUF_CTABLE_SIZE] = {};
  const size_t maxBits = HUF_buildCTable(table, counts, 255, 11);
  EXPECT_FALSE(ZSTD_isError(maxBits));
  uint8_t buf[256];
  const size_t hSize = HUF_writeCTable(buf, sizeof buf, table, 255, static_cast<unsigned>(maxBits));
  EXPECT_FALSE(ZSTD_isError(hSize));
  d.insert(d.end(), buf, buf + hSize);
  appendDistribution(&d, 31, spec.offsetCodes, 8, -1);
  appendDistribution(&d, 52, 53, 9, spec.zeroMatchLengthCode);
  appendDistribution(&d, 35, 36, 9, -1);
  for (uint32_t r : spec.rep) appendLE32(&d, r);
  d.insert(d.end(), spec.content.begin(), spec.content.end());
  return d;
}

}  // namespace dict_fixture
