#pragma once

// Test-only frame writer for the dictionary and streaming tests: frame
// headers, raw / run-length / compressed blocks, literals sections (raw or
// Huffman-coded with a given code), sequences sections with predefined or
// repeated tables, formatted dictionaries, and a small greedy match finder
// that turns real text into sequences against a history (a dictionary and
// the output so far). It favours plainness over ratio; it is not the
// library's compressor.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "zstd/common/EntropyCommon.h"
#include "zstd/common/Xxhash.h"
#include "zstd/decompress/SequenceTables.h"
#include "zstd/decompress/test/HuffmanTestEncoder.h"
#include "zstd/decompress/test/SequenceTestStream.h"

namespace stream_test {

using Bytes = std::vector<uint8_t>;
using zstd_test::Sequence;

inline void append(Bytes* out, const Bytes& more) {
  out->insert(out->end(), more.begin(), more.end());
}

inline void appendLE(Bytes* out, uint64_t v, size_t n) {
  for (size_t i = 0; i < n; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline Bytes textFixture(size_t offset, size_t size) {
  return huffman_fixture::readFile("/usr/share/common-licenses/GPL-3", offset, size);
}

struct HeaderFields {
  bool singleSegment = true;
  uint8_t windowDescriptor = 0;       // when not single segment
  uint64_t contentSize = UINT64_MAX;  // UINT64_MAX: not declared (needs a window)
  uint32_t dictID = 0;
  unsigned dictIDBytes = 0;  // 0, 1, 2 or 4
  bool checksum = false;
};

// Magic number and frame header.
inline Bytes frameHeader(const HeaderFields& h) {
  Bytes out;
  appendLE(&out, 0xFD2FB528u, 4);
  unsigned fcsCode = 0;
  size_t fcsBytes = 0;
  if (h.contentSize != UINT64_MAX) {
    if (h.singleSegment && h.contentSize < 256) {
      fcsCode = 0, fcsBytes = 1;
    } else if (h.contentSize >= 256 && h.contentSize < 65792) {
      fcsCode = 1, fcsBytes = 2;
    } else if (h.contentSize <= 0xFFFFFFFFu) {
      fcsCode = 2, fcsBytes = 4;
    } else {
      fcsCode = 3, fcsBytes = 8;
    }
  }
  const unsigned didCode = h.dictIDBytes == 4 ? 3 : h.dictIDBytes;
  out.push_back(static_cast<uint8_t>(fcsCode << 6 | (h.singleSegment ? 0x20 : 0) |
                                     (h.checksum ? 4 : 0) | didCode));
  if (!h.singleSegment) out.push_back(h.windowDescriptor);
  appendLE(&out, h.dictID, h.dictIDBytes);
  appendLE(&out, fcsBytes == 2 ? h.contentSize - 256 : h.contentSize, fcsBytes);
  return out;
}

inline void appendBlockHeader(Bytes* out, bool last, unsigned type, size_t size) {
  appendLE(out, (last ? 1u : 0u) | type << 1 | static_cast<uint32_t>(size) << 3, 3);
}

inline Bytes rawBlock(const Bytes& content, bool last) {
  Bytes out;
  appendBlockHeader(&out, last, 0, content.size());
  append(&out, content);
  return out;
}

inline Bytes rleBlock(uint8_t byte, size_t count, bool last) {
  Bytes out;
  appendBlockHeader(&out, last, 1, count);
  out.push_back(byte);
  return out;
}

inline Bytes compressedBlock(const Bytes& content, bool last) {
  Bytes out;
  appendBlockHeader(&out, last, 2, content.size());
  append(&out, content);
  return out;
}

inline Bytes checksumOf(const Bytes& content) {
  Bytes out;
  appendLE(&out, static_cast<uint32_t>(XXH64(content.data(), content.size(), 0)), 4);
  return out;
}

// Raw literals section with the smallest header.
inline Bytes rawLiterals(const Bytes& lits) {
  Bytes out;
  const size_t n = lits.size();
  if (n < 32) {
    out.push_back(static_cast<uint8_t>(n << 3));
  } else if (n < 4096) {
    appendLE(&out, n << 4 | 1 << 2, 2);
  } else {
    appendLE(&out, n << 4 | 3 << 2, 3);
  }
  append(&out, lits);
  return out;
}

// Huffman-coded literals with `code`: type 2 (description included) or
// type 3 (treeless: the table in force). One stream for small sets.
inline Bytes huffmanLiterals(const huffman_fixture::HuffmanCode& code, const Bytes& lits,
                             bool treeless) {
  const Bytes description = treeless ? Bytes{} : huffman_fixture::description(code);
  const bool oneStream = lits.size() <= 1023;
  Bytes streams = oneStream ? huffman_fixture::encodeStream(code, lits.data(), lits.size())
                            : huffman_fixture::encodeFourStreams(code, lits);
  const size_t compressed = description.size() + streams.size();
  const uint64_t type = treeless ? 3 : 2;
  Bytes out;
  if (oneStream && compressed <= 1023) {
    appendLE(&out, type | 0 << 2 | uint64_t{lits.size()} << 4 | uint64_t{compressed} << 14, 3);
  } else if (lits.size() < 16384 && compressed < 16384) {
    appendLE(&out, type | 2 << 2 | uint64_t{lits.size()} << 4 | uint64_t{compressed} << 18, 4);
  } else {
    appendLE(&out, type | 3 << 2 | uint64_t{lits.size()} << 4 | uint64_t{compressed} << 22, 5);
  }
  if (oneStream && compressed > 1023) ADD_FAILURE() << "one-stream literals too large";
  append(&out, description);
  append(&out, streams);
  return out;
}

// The three tables a sequences section is coded with, and its modes byte.
struct SequenceTables {
  const ZSTD_seqSymbol* ll = LL_defaultDTable.data();
  const ZSTD_seqSymbol* of = OF_defaultDTable.data();
  const ZSTD_seqSymbol* ml = ML_defaultDTable.data();
  uint8_t modes = 0;  // 0: predefined; 0xFC: all three repeated
};

inline Bytes sequencesSection(const std::vector<Sequence>& seqs, const SequenceTables& tables) {
  Bytes out;
  const size_t n = seqs.size();
  if (n < 128) {
    out.push_back(static_cast<uint8_t>(n));
  } else {
    out.push_back(static_cast<uint8_t>(0x80 | n >> 8));
    out.push_back(static_cast<uint8_t>(n));
  }
  if (n == 0) return out;
  out.push_back(tables.modes);
  append(&out, zstd_test::encodeSequences(seqs, tables.ll, tables.of, tables.ml));
  return out;
}

// A formatted dictionary with its decoding tables, as an encoder sees them.
struct FormattedDictionary {
  Bytes bytes;
  huffman_fixture::HuffmanCode literalCode;
  std::vector<ZSTD_seqSymbol> llTable, ofTable, mlTable;
  uint32_t rep[3];
  size_t contentSize;
};

inline std::vector<ZSTD_seqSymbol> buildTable(const std::vector<int>& probs, unsigned log,
                                              const uint32_t* base, const uint32_t* bits) {
  std::vector<short> counts(probs.begin(), probs.end());
  std::vector<ZSTD_seqSymbol> table(ZSTD_seqTableCells(log));
  ZSTD_buildFSETable(table.data(), counts.data(), static_cast<unsigned>(probs.size() - 1), base,
                     bits, log);
  return table;
}

// Distributions that cover offset codes 0-15, match lengths 3-34 and literal
// lengths 0-8191: the ranges the match finder below produces.
inline std::vector<int> dictOffsetProbs() { return std::vector<int>(16, 2); }  // log 5
inline std::vector<int> dictMatchProbs() { return std::vector<int>(32, 2); }   // log 6
inline std::vector<int> dictLiteralProbs() {                                   // log 6
  std::vector<int> p(16, 3);
  p.resize(32, 1);
  return p;
}

// The literal code is built from `sample`, which must hold every byte value
// that the literals coded with it use.
inline FormattedDictionary formattedDictionary(uint32_t id, const Bytes& content,
                                               const uint32_t rep[3], const Bytes& sample) {
  FormattedDictionary d;
  d.literalCode = huffman_fixture::buildCode(sample);
  appendLE(&d.bytes, 0xEC30A437u, 4);
  appendLE(&d.bytes, id, 4);
  append(&d.bytes, huffman_fixture::description(d.literalCode));
  append(&d.bytes, zstd_test::writeNCount(5, dictOffsetProbs()));
  append(&d.bytes, zstd_test::writeNCount(6, dictMatchProbs()));
  append(&d.bytes, zstd_test::writeNCount(6, dictLiteralProbs()));
  for (int i = 0; i < 3; ++i) {
    appendLE(&d.bytes, rep[i], 4);
    d.rep[i] = rep[i];
  }
  append(&d.bytes, content);
  d.contentSize = content.size();
  d.ofTable = buildTable(dictOffsetProbs(), 5, OF_base, OF_bits);
  d.mlTable = buildTable(dictMatchProbs(), 6, ML_base, ML_bits);
  d.llTable = buildTable(dictLiteralProbs(), 6, LL_base, LL_bits);
  return d;
}

// Greedy parse of target[begin, end) against history = dict + target[0, begin):
// sequences with matches of 4..maxMatch bytes at most maxDistance back, the
// literals they use, and the repeat offsets updated as a decoder would.
struct Parse {
  std::vector<Sequence> seqs;
  Bytes literals;
};

inline Parse greedyParse(const Bytes& dict, const Bytes& target, size_t begin, size_t end,
                         size_t maxDistance, uint32_t maxMatch, uint32_t rep[3]) {
  Bytes all = dict;
  append(&all, target);
  const size_t base = dict.size();
  const size_t stop = base + end;
  // Positions of each 4-byte prefix, most recent last; up to 64 are tried.
  std::unordered_map<uint32_t, std::vector<size_t>> chains;
  auto key = [&all](size_t at) {
    return uint32_t{all[at]} | uint32_t{all[at + 1]} << 8 | uint32_t{all[at + 2]} << 16 |
           uint32_t{all[at + 3]} << 24;
  };
  size_t indexed = 0;
  auto indexUpTo = [&](size_t limit) {
    for (; indexed < limit && indexed + 4 <= all.size(); ++indexed)
      chains[key(indexed)].push_back(indexed);
  };
  Parse p;
  size_t litStart = begin;
  size_t i = begin;
  while (i < end) {
    const size_t pos = base + i;
    indexUpTo(pos);
    size_t bestLen = 0, bestDist = 0;
    if (pos + 4 <= stop) {
      const auto it = chains.find(key(pos));
      if (it != chains.end()) {
        const std::vector<size_t>& chain = it->second;
        size_t tried = 0;
        for (size_t k = chain.size(); k-- > 0 && tried < 64; ++tried) {
          const size_t c = chain[k];
          if (pos - c > maxDistance) break;
          size_t len = 0;
          while (pos + len < stop && len < maxMatch && all[c + len] == all[pos + len]) ++len;
          if (len > bestLen) {
            bestLen = len;
            bestDist = pos - c;
          }
        }
      }
    }
    if (bestLen < 4) {
      ++i;
      continue;
    }
    const uint32_t ll = static_cast<uint32_t>(i - litStart);
    p.literals.insert(p.literals.end(), target.begin() + static_cast<long>(litStart),
                      target.begin() + static_cast<long>(i));
    const uint32_t ov = zstd_test::chooseOffsetValue(static_cast<uint32_t>(bestDist), ll, rep);
    p.seqs.push_back({ll, static_cast<uint32_t>(bestLen), ov});
    i += bestLen;
    litStart = i;
  }
  p.literals.insert(p.literals.end(), target.begin() + static_cast<long>(litStart),
                    target.begin() + static_cast<long>(end));
  return p;
}

// The content of a compressed block: literals section then sequences section.
inline Bytes blockContent(const Bytes& literalsSection, const std::vector<Sequence>& seqs,
                          const SequenceTables& tables) {
  Bytes out = literalsSection;
  append(&out, sequencesSection(seqs, tables));
  return out;
}

// A frame of compressed blocks of at most blockSize bytes of target each,
// predefined tables and raw literals, offsets within maxDistance.
inline Bytes compressedFrame(const HeaderFields& header, const Bytes& dict, const Bytes& target,
                             size_t blockSize, size_t maxDistance) {
  Bytes frame = frameHeader(header);
  uint32_t rep[3] = {1, 4, 8};
  for (size_t begin = 0; begin < target.size() || begin == 0; begin += blockSize) {
    const size_t end = std::min(target.size(), begin + blockSize);
    const Parse p = greedyParse(dict, target, begin, end, maxDistance, 1000, rep);
    append(&frame, compressedBlock(blockContent(rawLiterals(p.literals), p.seqs, SequenceTables{}),
                                   end == target.size()));
    if (end == target.size()) break;
  }
  if (header.checksum) append(&frame, checksumOf(target));
  return frame;
}

// The notes' hand-checked frames and what they decode to.
struct KnownFrame {
  const char* name;
  Bytes bytes;
  Bytes content;
};

inline std::vector<KnownFrame> handCheckedFrames() {
  auto text = [](const char* s) { return Bytes(s, s + std::char_traits<char>::length(s)); };
  return {
      {"raw",
       {0x28, 0xB5, 0x2F, 0xFD, 0x20, 0x03, 0x19, 0x00, 0x00, 0x61, 0x62, 0x63},
       text("abc")},
      {"rle", {0x28, 0xB5, 0x2F, 0xFD, 0x20, 0x0A, 0x53, 0x00, 0x00, 0x41}, text("AAAAAAAAAA")},
      {"compressed-window",
       {0x28, 0xB5, 0x2F, 0xFD, 0x00, 0x00, 0x2D, 0x00, 0x00, 0x18, 0x61, 0x62, 0x63, 0x00},
       text("abc")},
      {"one-sequence",
       {0x28, 0xB5, 0x2F, 0xFD, 0x20, 0x09, 0x4D, 0x00, 0x00, 0x18, 0x61, 0x62, 0x63, 0x01, 0x00,
        0x0E, 0x6E, 0x08},
       text("abcabcabc")},
      {"checksum",
       {0x28, 0xB5, 0x2F, 0xFD, 0x24, 0x09, 0x4D, 0x00, 0x00, 0x18, 0x61,
        0x62, 0x63, 0x01, 0x00, 0x0E, 0x6E, 0x08, 0x57, 0x46, 0x52, 0x17},
       text("abcabcabc")},
      {"skippable", {0x50, 0x2A, 0x4D, 0x18, 0x04, 0x00, 0x00, 0x00, 0xDE, 0xAD, 0xBE, 0xEF}, {}},
      {"empty-checksum",
       {0x28, 0xB5, 0x2F, 0xFD, 0x24, 0x00, 0x01, 0x00, 0x00, 0x99, 0xE9, 0xD8, 0x51},
       {}},
  };
}

// The notes' frame whose block exceeds its block maximum.
inline Bytes oversizedBlockFrame() {
  return {0x28, 0xB5, 0x2F, 0xFD, 0x20, 0x03, 0x2D, 0x00, 0x00, 0x18, 0x61, 0x62, 0x63, 0x00};
}

}  // namespace stream_test
