#pragma once

// Test-only frame writer: frame headers with any field widths, raw, RLE and
// compressed blocks, literals sections in every form, sequences sections
// with the predefined tables, and a small greedy matcher that turns real
// data into compressed frames. It is not the library's compressor: it keeps
// to plain rules so that the decoder can be checked against them.

#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "zstd/common/Xxhash.h"
#include "zstd/decompress/SequenceTables.h"
#include "zstd/decompress/test/HuffmanTestEncoder.h"
#include "zstd/decompress/test/SequenceTestStream.h"

namespace frame_fixture {

using Bytes = std::vector<uint8_t>;
using huffman_fixture::HuffmanCode;
using zstd_test::Sequence;

inline void appendLE(Bytes* out, uint64_t value, size_t width) {
  for (size_t i = 0; i < width; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The fields of a frame header; the descriptor is derived from them unless
// `descriptor` is given (then the fields only supply the values to write).
struct Header {
  bool magic = true;
  bool singleSegment = false;
  uint8_t windowByte = 0x58;  // 2 MiB
  unsigned dictIdCode = 0;    // field width code 0..3
  uint32_t dictId = 0;
  unsigned contentSizeCode = 0;  // 0..3; 0 means 1 byte with singleSegment
  uint64_t contentSize = 0;
  bool checksum = false;
  bool unusedBit = false;
  bool reservedBit = false;
};

inline uint8_t descriptorOf(const Header& h) {
  return static_cast<uint8_t>(h.contentSizeCode << 6 | h.singleSegment << 5 | h.unusedBit << 4 |
                              h.reservedBit << 3 | h.checksum << 2 | h.dictIdCode);
}

inline Bytes frameHeader(const Header& h) {
  Bytes out;
  if (h.magic) appendLE(&out, 0xFD2FB528, 4);
  out.push_back(descriptorOf(h));
  if (!h.singleSegment) out.push_back(h.windowByte);
  static constexpr size_t kDictIdWidth[4] = {0, 1, 2, 4};
  appendLE(&out, h.dictId, kDictIdWidth[h.dictIdCode]);
  switch (h.contentSizeCode) {
    case 0:
      if (h.singleSegment) appendLE(&out, h.contentSize, 1);
      break;
    case 1:
      appendLE(&out, h.contentSize - 256, 2);
      break;
    case 2:
      appendLE(&out, h.contentSize, 4);
      break;
    default:
      appendLE(&out, h.contentSize, 8);
      break;
  }
  return out;
}

enum BlockType : unsigned { kRaw = 0, kRle = 1, kCompressed = 2, kReserved = 3 };

inline Bytes blockHeader(bool last, unsigned type, uint32_t size) {
  Bytes out;
  appendLE(&out, last | type << 1 | size << 3, 3);
  return out;
}
inline Bytes rawBlock(bool last, const Bytes& content) {
  return cat(blockHeader(last, kRaw, static_cast<uint32_t>(content.size())), content);
}
inline Bytes rleBlock(bool last, uint8_t byte, uint32_t count) {
  Bytes out = blockHeader(last, kRle, count);
  out.push_back(byte);
  return out;
}
inline Bytes compressedBlock(bool last, const Bytes& content) {
  return cat(blockHeader(last, kCompressed, static_cast<uint32_t>(content.size())), content);
}

inline Bytes checksumOf(const Bytes& content) {
  Bytes out;
  appendLE(&out, static_cast<uint32_t>(XXH64(content.data(), content.size(), 0)), 4);
  return out;
}

// --- Literals sections -------------------------------------------------------

// Header of raw (type 0) or RLE (type 1) literals: size format 0 (1 byte,
// sizes up to 31), 1 (2 bytes, 4095) or 3 (3 bytes, 1048575).
inline Bytes storedLiteralsHeader(unsigned type, size_t size, unsigned sizeFormat) {
  Bytes out;
  switch (sizeFormat) {
    case 0:
      out.push_back(static_cast<uint8_t>(size << 3 | type));
      break;
    case 1:
      appendLE(&out, size << 4 | 1 << 2 | type, 2);
      break;
    default:
      appendLE(&out, size << 4 | 3 << 2 | type, 3);
      break;
  }
  return out;
}

inline Bytes rawLiterals(const Bytes& literals, unsigned sizeFormat) {
  return cat(storedLiteralsHeader(0, literals.size(), sizeFormat), literals);
}
inline Bytes rleLiterals(uint8_t byte, size_t count, unsigned sizeFormat) {
  Bytes out = storedLiteralsHeader(1, count, sizeFormat);
  out.push_back(byte);
  return out;
}

// Header of Huffman-coded literals: type 2 (with tree) or 3 (treeless),
// size format 0 (one stream) or 1..3 (four streams, 3..5 header bytes).
inline Bytes huffmanLiteralsHeader(bool treeless, unsigned sizeFormat, size_t regenSize,
                                   size_t compressedSize) {
  const unsigned bits = sizeFormat <= 1 ? 10 : sizeFormat == 2 ? 14 : 18;
  const size_t width = sizeFormat <= 1 ? 3 : sizeFormat + 2;
  const uint64_t value = uint64_t{treeless ? 3u : 2u} | uint64_t{sizeFormat} << 2 |
                         uint64_t{regenSize} << 4 | uint64_t{compressedSize} << (4 + bits);
  Bytes out;
  appendLE(&out, value, width);
  return out;
}

// Smallest four-stream size format for the sizes.
inline unsigned fourStreamFormat(size_t regenSize, size_t compressedSize) {
  const size_t m = std::max(regenSize, compressedSize);
  return m < 1024 ? 1 : m < 16384 ? 2 : 3;
}

// Huffman literals coded with `code`; the tree description is written unless
// treeless. sizeFormat 0 gives one stream; any other asks for four streams
// with the smallest header that holds the sizes (or exactly that format
// when `exactFormat`).
inline Bytes huffmanLiterals(const Bytes& literals, const HuffmanCode& code, bool treeless,
                             bool fourStreams, std::optional<unsigned> exactFormat = {}) {
  const Bytes tree = treeless ? Bytes{} : huffman_fixture::description(code);
  const Bytes streams = fourStreams
                            ? huffman_fixture::encodeFourStreams(code, literals)
                            : huffman_fixture::encodeStream(code, literals.data(), literals.size());
  const Bytes payload = cat(tree, streams);
  const unsigned format = exactFormat   ? *exactFormat
                          : fourStreams ? fourStreamFormat(literals.size(), payload.size())
                                        : 0;
  return cat(huffmanLiteralsHeader(treeless, format, literals.size(), payload.size()), payload);
}

// --- Sequences sections ------------------------------------------------------

inline Bytes sequenceCount(size_t nbSeq) {
  Bytes out;
  if (nbSeq < 128) {
    out.push_back(static_cast<uint8_t>(nbSeq));
  } else if (nbSeq < 0x7F00) {
    out.push_back(static_cast<uint8_t>(0x80 + (nbSeq >> 8)));
    out.push_back(static_cast<uint8_t>(nbSeq));
  } else {
    out.push_back(0xFF);
    appendLE(&out, nbSeq - 0x7F00, 2);
  }
  return out;
}

// A sequences section with the three predefined tables.
inline Bytes predefinedSequences(const std::vector<Sequence>& seqs) {
  Bytes out = sequenceCount(seqs.size());
  if (seqs.empty()) return out;
  out.push_back(0);  // all three modes predefined
  return cat(out, zstd_test::encodeSequences(seqs, LL_defaultDTable.data(), OF_defaultDTable.data(),
                                             ML_defaultDTable.data()));
}

// --- Greedy matching over real data ----------------------------------------------

struct ParsedBlock {
  Bytes literals;
  std::vector<Sequence> seqs;
};

// Splits data[begin, end) into literals and matches that reach back at most
// `window` bytes (and never before data[0]); `rep` holds the repeat offsets
// and is updated. Offsets stay below 2^28 (the predefined offset table).
inline ParsedBlock greedyParse(const Bytes& data, size_t begin, size_t end, size_t window,
                               uint32_t rep[3]) {
  constexpr unsigned kHashLog = 16;
  constexpr size_t kMinMatch = 4;
  constexpr uint32_t kMaxMatch = 65536;
  static thread_local std::vector<int64_t> table;
  table.assign(size_t{1} << kHashLog, -1);
  auto hashAt = [&](size_t i) {
    uint32_t v;
    std::memcpy(&v, data.data() + i, 4);
    return (v * 2654435761u) >> (32 - kHashLog);
  };
  const size_t historyStart = begin > window ? begin - window : 0;
  for (size_t i = historyStart; i + kMinMatch <= begin; ++i)
    table[hashAt(i)] = static_cast<int64_t>(i);

  ParsedBlock block;
  size_t anchor = begin;
  size_t i = begin;
  while (i + kMinMatch <= end) {
    const uint32_t h = hashAt(i);
    const int64_t candidate = table[h];
    table[h] = static_cast<int64_t>(i);
    if (candidate >= 0 && i - static_cast<size_t>(candidate) <= window &&
        i - static_cast<size_t>(candidate) < (size_t{1} << 28) &&
        std::memcmp(data.data() + candidate, data.data() + i, kMinMatch) == 0) {
      size_t length = kMinMatch;
      while (i + length < end && length < kMaxMatch && data[candidate + length] == data[i + length])
        ++length;
      const auto litLength = static_cast<uint32_t>(i - anchor);
      block.literals.insert(block.literals.end(), data.begin() + anchor, data.begin() + i);
      const auto offset = static_cast<uint32_t>(i - static_cast<size_t>(candidate));
      block.seqs.push_back({litLength, static_cast<uint32_t>(length),
                            zstd_test::chooseOffsetValue(offset, litLength, rep)});
      for (size_t k = i + 1; k < i + length && k + kMinMatch <= end; ++k)
        table[hashAt(k)] = static_cast<int64_t>(k);
      i += length;
      anchor = i;
    } else {
      ++i;
    }
  }
  block.literals.insert(block.literals.end(), data.begin() + anchor, data.begin() + end);
  return block;
}

enum class LiteralsMode { kRaw, kHuffman, kHuffmanOneStream, kTreelessWhenPossible };

struct FrameOptions {
  size_t blockSize = 128 * 1024;
  LiteralsMode literals = LiteralsMode::kHuffman;
  bool checksum = false;
  bool singleSegment = false;  // window = content size
  uint8_t windowByte = 0x58;   // used without single segment
  bool declareSize = true;
};

inline uint64_t windowSizeOf(uint8_t windowByte) {
  const uint64_t base = uint64_t{1} << (10 + (windowByte >> 3));
  return base + base / 8 * (windowByte & 7);
}

// Whether every byte of data has a code in `code`.
inline bool codeCovers(const HuffmanCode& code, const Bytes& data) {
  for (uint8_t b : data)
    if (code.code[b].nbBits == 0) return false;
  return true;
}

// A frame of compressed blocks (raw literals in small blocks where Huffman
// cannot apply) whose matches come from greedyParse.
inline Bytes compressFrame(const Bytes& content, const FrameOptions& options) {
  Header h;
  h.singleSegment = options.singleSegment;
  h.windowByte = options.windowByte;
  h.checksum = options.checksum;
  if (options.singleSegment || options.declareSize) {
    h.contentSize = content.size();
    h.contentSizeCode = content.size() < 256            ? (options.singleSegment ? 0 : 2)
                        : content.size() <= 65791       ? 1
                        : content.size() <= 0xFFFFFFFFu ? 2
                                                        : 3;
  }
  const uint64_t window = options.singleSegment ? content.size() : windowSizeOf(options.windowByte);
  const size_t blockSize = std::min<uint64_t>({options.blockSize, window, 128 * 1024});
  Bytes frame = frameHeader(h);
  uint32_t rep[3] = {1, 4, 8};
  std::optional<HuffmanCode> previousCode;
  size_t pos = 0;
  do {
    const size_t end = std::min(content.size(), pos + blockSize);
    const bool last = end == content.size();
    uint32_t trialRep[3] = {rep[0], rep[1], rep[2]};
    ParsedBlock parsed = greedyParse(content, pos, end, static_cast<size_t>(window), trialRep);
    Bytes literals;
    std::optional<HuffmanCode> newCode;
    const size_t litCount = parsed.literals.size();
    if (options.literals != LiteralsMode::kRaw && litCount >= 16) {
      const bool treeless = options.literals == LiteralsMode::kTreelessWhenPossible &&
                            previousCode && codeCovers(*previousCode, parsed.literals);
      const HuffmanCode code =
          treeless ? *previousCode : huffman_fixture::buildCode(parsed.literals);
      const bool oneStream =
          litCount <= 1023 &&
          (options.literals == LiteralsMode::kHuffmanOneStream || litCount < 256);
      literals = huffmanLiterals(parsed.literals, code, treeless, !oneStream);
      // One stream holds at most 1023 compressed bytes.
      if (oneStream && literals.size() - 3 > 1023)
        literals = huffmanLiterals(parsed.literals, code, treeless, true);
      if (!treeless) newCode = code;
    } else {
      literals = rawLiterals(parsed.literals, litCount < 32 ? 0 : litCount < 4096 ? 1 : 3);
    }
    Bytes body = cat(literals, predefinedSequences(parsed.seqs));
    if (body.size() <= blockSize) {
      std::copy(trialRep, trialRep + 3, rep);
      if (newCode) previousCode = newCode;
      frame = cat(frame, compressedBlock(last, body));
    } else {
      // Incompressible: stored; repeat offsets and Huffman table stay as they were.
      frame = cat(frame, rawBlock(last, Bytes(content.begin() + pos, content.begin() + end)));
    }
    pos = end;
  } while (pos < content.size());
  if (options.checksum) frame = cat(frame, checksumOf(content));
  return frame;
}

}  // namespace frame_fixture
