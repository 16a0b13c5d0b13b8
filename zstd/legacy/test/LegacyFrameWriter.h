/*
 * Turns bytes into old-format frames in two passes: parse() splits the whole input into blocks of
 * sequences and literals, then FrameWriter::write() codes block after block. The Carry state links
 * the blocks; it mirrors what the decoder remembers, so it must change exactly when the decoder's
 * does and is rolled back when a compressed block is dropped for a raw one. Sequences are coded by
 * searching the decoding tables backwards, which is why a table has to be chosen before its bit
 * stream is written. makeDictionary() yields both the dictionary bytes and the matching Carry to
 * start from, while farMatchFrame() assembles one special frame by hand.
 */
#pragma once

// Test-only writer of frames in the older formats 4 to 7, built from their
// block layouts, so that the decoders can be checked on real data. A naive
// greedy parse turns the input into sequences and literals per block; the
// writer then emits each block raw, run-length or compressed, with raw,
// run-length, Huffman (one or four streams) or repeated-Huffman literals and
// predefined (formats 4 and 5: raw), run-length, described or repeated
// sequence tables, as the options ask. Formats 4 and 5 code long lengths in
// their escape area. It favours plainness over ratio and speed.
//
// The sequence bit stream is written with the decoder's own FSE table
// builder (checked against the format's published tables elsewhere); the
// Huffman parts come from the decoder tests' Huffman fixture.

#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "zstd/common/Xxhash.h"
#include "zstd/common/test/EntropyTestWriters.h"
#include "zstd/decompress/test/HuffmanTestEncoder.h"
#include "zstd/legacy/FseLegacy6.h"
#include "zstd/legacy/HufLegacy7.h"

namespace legacy_writer {

using Bytes = std::vector<uint8_t>;
using huffman_fixture::HuffmanCode;

// Code c covers the lengths from kLLBase[c] up to kLLBase[c] + 2^kLLBits[c] - 1. Code 25, for
// instance, has base 64 and 6 extra bits, so it reaches from 64 to 127.
inline constexpr uint32_t kLLBase[36] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,   10,  11,  12,  13,   14,   15,   16,   18,
    20, 22, 24, 28, 32, 40, 48, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536};
inline constexpr uint8_t kLLBits[36] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1,
                                        1, 1, 2, 2, 3, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// Match lengths start at 3, so code 0 means 3. Length 100 falls under code 42 (base 99, 5 bits)
// with 1 as its extra value.
inline constexpr uint32_t kMLBase[53] = {
    3,  4,  5,  6,  7,  8,  9,  10,  11,  12,  13,   14,   15,   16,   17,    18,    19,   20,
    21, 22, 23, 24, 25, 26, 27, 28,  29,  30,  31,   32,   33,   34,   35,    37,    39,   41,
    43, 47, 51, 59, 67, 83, 99, 131, 259, 515, 1027, 2051, 4099, 8195, 16387, 32771, 65539};
inline constexpr uint8_t kMLBits[53] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1,
                                        2, 2, 3, 3, 4, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// A count of -1 marks a rare symbol that still takes one state. Counted that way the 36 entries
// add up to 64, as table log 6 needs; a sum that differs would not build a table.
inline const std::vector<short> kLLDefault = {4, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 2, 2,
                                              2, 2, 2, 2, 2, 2, 2, 3, 2, 1, 1, 1, 1, 1, -1, -1, -1, -1};
inline const std::vector<short> kMLDefault = {
    1, 4, 3, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1, -1, -1};
// These 29 codes fill 32 states, so the table log is 5. The vector's length also sizes the
// histogram in tableFor(), which limits offset codes to 28.
inline const std::vector<short> kOFDefault = {1, 1, 1, 1, 1, 1, 2, 2, 2, 1, 1, 1, 1, 1, 1,
                                              1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1};

// The literals are copied first, then the match, whose offset counts back from the output position
// reached after those literals.
struct Sequence {
  uint32_t litLength;
  uint32_t matchLength;
  uint32_t offset;
};

// One block of the parse: its sequences, then the literals that follow the last.
struct ParsedBlock {
  size_t start = 0;  // position of the block's first byte in the data
  size_t size = 0;
  std::vector<Sequence> sequences;
  Bytes literals;  // all literals of the block in order
};

// Greedy parse with a 4-byte hash over history (dictionary content, then the
// data); offsets stay within `window`, or reach into the dictionary only
// while the output is not longer than the window. The last 8 bytes of each
// block stay literals.
inline std::vector<ParsedBlock> parse(const Bytes& data, const Bytes& dictContent,
                                      const std::vector<size_t>& blockSizes, size_t window,
                                      size_t minMatch = 4, size_t maxMatch = 65536) {
  // Dictionary and data are joined, so one index reaches both and a match may run from the
  // dictionary's end into the data. Output position x is index base + x.
  Bytes all = dictContent;
  all.insert(all.end(), data.begin(), data.end());
  const size_t base = dictContent.size();
  // For each 16-bit hash the latest position seen, or -1 for none. Different strings can share a
  // slot, so a candidate is compared byte by byte before use.
  std::vector<int64_t> head(1 << 16, -1);
  // Reads 4 bytes, so callers must keep p + 4 within the buffer; the loop bounds below see to
  // that.
  auto hashAt = [&](size_t p) {
    uint32_t v;
    std::memcpy(&v, &all[p], 4);
    return (v * 2654435761u) >> 16;
  };
  // Goes upwards, so of several dictionary positions with the same hash the last one, with the
  // smallest offset, is kept.
  for (size_t p = 0; p + 4 <= base; ++p) head[hashAt(p)] = static_cast<int64_t>(p);
  std::vector<ParsedBlock> blocks;
  // The step adds the size of the block just parsed and only then advances i, so body and step use
  // the same list entry. The list must not be empty, as its size is the divisor.
  for (size_t bstart = 0, i = 0; bstart < data.size(); bstart += blockSizes[i++ % blockSizes.size()]) {
    const size_t blockSize = blockSizes[i % blockSizes.size()];
    ParsedBlock b;
    b.start = bstart;
    b.size = std::min(blockSize, data.size() - bstart);
    const size_t bend = base + bstart + b.size;
    size_t p = base + bstart;
    size_t litStart = p;
    // 12 is the 8 bytes kept as literals plus the 4 that hashAt() reads. Blocks shorter than that
    // yield no sequences.
    while (p + 12 <= bend) {
      const uint32_t h = hashAt(p);
      const int64_t cand = head[h];
      // Stored after the old entry was read, so the candidate lies before p and the offset is at
      // least 1.
      head[h] = static_cast<int64_t>(p);
      size_t len = 0;
      if (cand >= 0) {
        const size_t offset = p - static_cast<size_t>(cand);
        const size_t pos = p - base;  // output position in the frame
        const bool inWindow = static_cast<size_t>(cand) >= base
                                  ? offset <= window
                                  : pos <= window;
        // The comparison may run past p into bytes the match itself produces, as in a run with
        // offset 1; a decoder that copies byte by byte rebuilds them. It stops 8 bytes before the
        // block's end, so no match crosses into the next block.
        if (inWindow) {
          while (p + len + 8 < bend && len < maxMatch && all[cand + len] == all[p + len]) ++len;
        }
      }
      if (len >= minMatch) {
        b.sequences.push_back({static_cast<uint32_t>(p - litStart), static_cast<uint32_t>(len),
                               static_cast<uint32_t>(p - static_cast<size_t>(cand))});
        b.literals.insert(b.literals.end(), all.begin() + litStart, all.begin() + p);
        // Positions inside the match are indexed too, so later matches can start from them.
        for (size_t q = p + 1; q < p + len && q + 4 <= bend; ++q) head[hashAt(q)] = static_cast<int64_t>(q);
        p += len;
        litStart = p;
      } else {
        ++p;
      }
    }
    // What follows the last match, or the whole block if there was none. It has no sequence of its
    // own; the decoder appends it after the last one.
    b.literals.insert(b.literals.end(), all.begin() + litStart, all.begin() + bend);
    blocks.push_back(std::move(b));
  }
  return blocks;
}

// These are wishes, not guarantees. Repeat falls back to Huffman4 when the old table cannot serve,
// and Huffman falls back to raw when there are under 16 literals or nothing is gained.
enum class Literals { Raw, RunLength, Huffman1, Huffman4, Repeat };
// Predefined is also the fallback: it is used when one code fills a table that should be
// described, or when several codes occur where RunLength was asked.
enum class Table { Predefined, RunLength, Described, Repeat };
// Run-length blocks are written for format 7 alone, and only if the bytes are all equal; otherwise
// a block of that kind goes out raw.
enum class BlockKind { Compressed, Raw, RunLength };

// Backward bit stream.
class BitWriter {
 public:
  // The decoder reads the stream from its end, so what is added last is read first. Fields must
  // therefore be added in the reverse of the reading order.
  void add(uint64_t value, unsigned nbBits) { w_.write(value, nbBits); }
  Bytes finish() { return w_.finishBackward(); }

 private:
  huffman_fixture::BitWriter w_;
};

// One kind's FSE decoding table seen from the writer's side.
class TableEncoder {
 public:
  TableEncoder() = default;
  // The table is in the decoder's layout: word 0 is a header with the log, and state s sits in
  // word 1 + s.
  explicit TableEncoder(const std::vector<uint32_t>& table) : table_(table) {}
  unsigned log() const { return FSE_legacy6_tableLog(table_.data()); }
  // For a sequence with no successor, where no next state has to be reachable and the first match
  // will do.
  size_t anyStateOf(unsigned symbol) const {
    for (size_t s = 0; s < (size_t{1} << log()); ++s)
      if (FSE_legacy6_cellSymbol(table_[1 + s]) == symbol) return s;
    throw std::logic_error("symbol not in table");
  }
  // Runs a decoder step backwards: *state is the state the decoder must reach next, and the search
  // finds the state of this symbol that leads there. In the predefined literal-length table, state
  // 1 has symbol 0, 4 bits and baseline 16. If *state is 20, the value 4 is written in 4 bits and
  // *state becomes 1.
  void encode(size_t* state, unsigned symbol, BitWriter* out) const {
    for (size_t s = 0; s < (size_t{1} << log()); ++s) {
      const uint32_t cell = table_[1 + s];
      if (FSE_legacy6_cellSymbol(cell) != symbol) continue;
      const size_t low = FSE_legacy6_cellNewState(cell);
      const unsigned nb = FSE_legacy6_cellNbBits(cell);
      // The ranges of one symbol's states split the whole table without overlap, so at most one
      // cell fits.
      if (*state >= low && *state < low + (size_t{1} << nb)) {
        out->add(*state - low, nb);
        *state = s;
        return;
      }
    }
    // Reached when the symbol has no state in this table, which means the table was chosen without
    // checking the codes.
    throw std::logic_error("no transition");
  }
  bool has(unsigned symbol) const {
    for (size_t s = 0; s < (size_t{1} << log()); ++s)
      if (FSE_legacy6_cellSymbol(table_[1 + s]) == symbol) return true;
    return false;
  }

 private:
  std::vector<uint32_t> table_;
};

// The highest symbol is taken from the vector's length, so counts must not be empty, and with -1
// as one they must add up to 2^log.
inline std::vector<uint32_t> buildTable(const std::vector<short>& counts, unsigned log) {
  std::vector<uint32_t> t(FSE_LEGACY6_DTABLE_SIZE_U32(log));
  if (FSE_legacy6_isError(FSE_legacy6_buildDTable(t.data(), counts.data(),
                                                  static_cast<unsigned>(counts.size() - 1), log)))
    throw std::logic_error("bad counts");
  return t;
}

// A header word and a single cell. With one state there is nothing to choose, so its symbols and
// its final state cost no bits.
inline std::vector<uint32_t> rleTable(unsigned symbol) {
  std::vector<uint32_t> t(2);
  FSE_legacy6_buildDTable_rle(t.data(), static_cast<uint8_t>(symbol));
  return t;
}

// Counts of a histogram normalized to 2^log, every present symbol at least 1.
inline std::vector<short> normalize(const std::vector<uint32_t>& hist, unsigned log) {
  // The result ends at the last symbol present, so a description never closes on a run of absent
  // symbols.
  size_t last = 0, total = 0;
  for (size_t s = 0; s < hist.size(); ++s)
    if (hist[s]) last = s, total += hist[s];
  std::vector<short> norm(last + 1, 0);
  int remaining = 1 << log;
  size_t largest = 0;
  for (size_t s = 0; s <= last; ++s) {
    if (!hist[s]) continue;
    // Rounds down but gives a present symbol at least 1, since a symbol without a state could not
    // be coded. For counts 5, 1, 1 and log 5 this yields 22, 4, 4; the missing 2 then go to the
    // first symbol, giving 24.
    short c = static_cast<short>(std::max<uint64_t>(1, uint64_t{hist[s]} * (1u << log) / total));
    norm[s] = c;
    remaining -= c;
    if (hist[s] > hist[largest]) largest = s;
  }
  // Settle rounding on the largest symbols.
  while (remaining != 0) {
    size_t best = largest;
    for (size_t s = 0; s <= last; ++s)
      if (norm[s] > norm[best]) best = s;
    if (remaining > 0) {
      norm[best] = static_cast<short>(norm[best] + remaining);
      remaining = 0;
    } else {
      // Too much was handed out because rare symbols were raised to 1. The largest count gives
      // back what it can while keeping 1 for itself, and the loop goes on with the next largest.
      const int take = std::min(-remaining, norm[best] - 1);
      // With each count down to 1 there are more symbols than states, so the log is too small.
      if (take <= 0) throw std::logic_error("cannot normalize");
      norm[best] = static_cast<short>(norm[best] - take);
      remaining += take;
    }
  }
  return norm;
}

// Describes one kind's table: histogram hist of `count` codes with
// `distinct` symbols present, at the smallest log from maxLog down to 5
// that still holds them. Appends the description; returns its encoder.
inline TableEncoder describeTable(const std::vector<uint32_t>& hist, size_t count, size_t distinct,
                                  unsigned maxLog, Bytes* descriptions) {
  // The loop halves the table while half of it still holds the number of codes and a quarter of it
  // the distinct symbols. With 40 codes, 6 distinct and maxLog 9, it stops at 6, since 32 is below
  // 40.
  unsigned log = maxLog;
  while (log > 5 && (1u << (log - 1)) >= count && (1u << (log - 2)) >= distinct) --log;
  const auto norm = normalize(hist, log);
  const Bytes n = entropy_test::writeNCount(norm, log);
  descriptions->insert(descriptions->end(), n.begin(), n.end());
  // Built from the very counts that were described, so the encoder's states agree with those the
  // decoder derives.
  return TableEncoder(buildTable(norm, log));
}

using entropy_test::writeNCount;

// Finds the last code whose base is not above the value: literal length 70 gives code 25, and the
// caller sends 70 - 64 = 6 as extra bits. The value must not be below base[0].
inline unsigned codeOf(uint32_t value, const uint32_t* base, unsigned maxCode) {
  unsigned code = 0;
  while (code < maxCode && base[code + 1] <= value) ++code;
  return code;
}

// Position of the highest set bit, 0 for v = 1. v must not be 0, for which the builtin is
// undefined.
inline unsigned highBit(uint64_t v) { return 63 - static_cast<unsigned>(__builtin_clzll(v)); }

// Tests also fill this by position, as in Options{5, 16}, so the order of the first members
// matters. The lists are indexed modulo their size and must not be empty.
struct Options {
  unsigned format = 7;
  unsigned windowLog = 17;
  std::vector<size_t> blockSizes = {131072};  // cycled
  size_t minMatch = 4;  // shortest match the parse takes
  size_t parseWindow = 0;  // window the parse keeps to (0: the frame's)
  // Per block, by block index modulo the list size.
  std::vector<Literals> literals = {Literals::Huffman4};
  std::vector<Table> tables = {Table::Described};
  std::vector<BlockKind> kinds = {BlockKind::Compressed};
  // Checksum, single segment and dictionary ID appear in format 7 frames alone; the other formats'
  // headers ignore them.
  bool checksum = false;
  bool singleSegment = false;
  unsigned contentSizeCode = 0;  // format 6: 0..3; format 7: 0..3 (0 = none unless single segment)
  uint32_t dictID = 0;
  unsigned dictIdCode = 0;  // format 7: 0..3
  bool allowRunLengthBlocks = true;  // whole-block byte runs become run-length blocks (format 7)
};

// Entropy state carried from block to block (and from a dictionary).
struct Carry {
  HuffmanCode huffman{};
  bool huffmanDouble = false;  // a double-symbol table is in the decoder's context
  bool hufValid = false;       // the decoder may repeat that table
  TableEncoder ll, of, ml;
  bool tablesValid = false;
  // Starting repeat offsets of format 7. The constructor replaces them with 1, 1, 1 for format 6;
  // formats 4 and 5 track offsets per block in escapedBlock() instead.
  uint32_t rep[3] = {1, 4, 8};
};

// A structured dictionary and the state a decoder has after loading it.
struct Dictionary {
  // The full dictionary as a decoder loads it; content below is just its tail, the part that
  // matches can reach.
  Bytes bytes;
  Bytes content;
  Carry carry;
};

inline Bytes huffmanDescription(const HuffmanCode& hc) {
  // The direct form sends 127 plus the number of weights as its first byte, and the last symbol's
  // weight is implied. 114 weights give 241, and from 242 on the byte means run-length weights, so
  // codes reaching beyond symbol 114 need the other form.
  return huffman_fixture::description(hc, hc.lastSymbol > 114);
}

// Flat distributions over every code, so that any block may repeat them.
inline std::vector<short> flatCounts(size_t symbols, unsigned log) {
  std::vector<uint32_t> hist(symbols, 1);
  // Symbol 0 gets a larger share and, as the largest, also absorbs the rounding. For 53 symbols at
  // log 9 the others get 9 states each, and symbol 0 goes from 36 to 44.
  hist[0] = 4;
  return normalize(hist, log);
}

inline Dictionary makeDictionary(unsigned format, const Bytes& content, uint32_t id,
                                 const uint32_t reps[3]) {
  Dictionary d;
  d.content = content;
  const uint32_t magic = format == 5 ? 0xEC30A435 : format == 6 ? 0xEC30A436 : 0xEC30A437;
  for (int i = 0; i < 4; ++i) d.bytes.push_back(static_cast<uint8_t>(magic >> (8 * i)));
  if (format == 7)
    for (int i = 0; i < 4; ++i) d.bytes.push_back(static_cast<uint8_t>(id >> (8 * i)));
  // A code over every byte value, weighted by the content.
  std::array<uint64_t, 256> counts{};
  // Starting at 1 gives even bytes missing from the content a code, so blocks with any literals
  // can repeat this table.
  for (auto& c : counts) c = 1;
  for (uint8_t b : content) counts[b] += 4;
  const auto lengths = huffman_fixture::codeLengths(counts, 11);
  unsigned maxLen = 0;
  for (unsigned l : lengths) maxLen = std::max(maxLen, l);
  std::array<uint8_t, 256> weights{};
  // A weight grows as the code gets shorter: with a longest code of 11 bits, an 11-bit code has
  // weight 1 and a 4-bit code weight 8.
  for (unsigned s = 0; s < 256; ++s)
    if (lengths[s]) weights[s] = static_cast<uint8_t>(maxLen + 1 - lengths[s]);
  d.carry.huffman = huffman_fixture::codeFromWeights(weights);
  // Both flags are needed before literalsSection() will repeat the table in the first block.
  d.carry.huffmanDouble = true;
  d.carry.hufValid = true;
  const Bytes huf = huffmanDescription(d.carry.huffman);
  d.bytes.insert(d.bytes.end(), huf.begin(), huf.end());
  // Format 5 codes lengths and offsets directly, with larger tables.
  const bool f5 = format == 5;
  const unsigned ofLog = f5 ? 9 : 8, mlLog = f5 ? 10 : 9, llLog = f5 ? 10 : 9;
  // The histogram sizes in tableFor45() and tableFor() use these same alphabet sizes, so a
  // repeated dictionary table has a state for each code a block can produce.
  const auto of = flatCounts(f5 ? 32 : 29, ofLog), ml = flatCounts(f5 ? 128 : 53, mlLog),
             ll = flatCounts(f5 ? 64 : 36, llLog);
  // A dictionary stores offsets, match lengths, then literal lengths, unlike a block, which
  // describes literal lengths first.
  for (const auto& [counts2, log] : {std::pair{of, ofLog}, std::pair{ml, mlLog}, std::pair{ll, llLog}}) {
    const Bytes n = writeNCount(counts2, log);
    d.bytes.insert(d.bytes.end(), n.begin(), n.end());
  }
  d.carry.of = TableEncoder(buildTable(of, ofLog));
  d.carry.ml = TableEncoder(buildTable(ml, mlLog));
  d.carry.ll = TableEncoder(buildTable(ll, llLog));
  d.carry.tablesValid = true;
  if (format == 7) {
    for (int r = 0; r < 3; ++r)
      for (int i = 0; i < 4; ++i) d.bytes.push_back(static_cast<uint8_t>(reps[r] >> (8 * i)));
    // The first block then measures its repeat offsets against the same three values that the
    // decoder has just loaded.
    std::copy(reps, reps + 3, d.carry.rep);
  }
  d.bytes.insert(d.bytes.end(), content.begin(), content.end());
  return d;
}

// The type takes the top 2 bits and the size the low 19, high byte first. A raw block of 131072
// bytes becomes 0x42, 0, 0. Larger sizes than 19 bits hold would be cut silently.
inline void putBlockHeader(Bytes* out, unsigned type, size_t size) {
  out->push_back(static_cast<uint8_t>(type << 6 | ((size >> 16) & 7)));
  out->push_back(static_cast<uint8_t>(size >> 8));
  out->push_back(static_cast<uint8_t>(size));
}

// A frame of format 4 or 5 with a match far below the previous segment:
// window log 17, raw blocks of 64 KiB and of 10000 bytes of data, then a
// compressed block of 100 literals and one sequence that copies 1000 bytes
// from 70000 back (the literals follow the match). Needs 75636 bytes.
inline Bytes farMatchFrame(unsigned format, const Bytes& data) {
  const bool f4 = format == 4;
  Bytes f = {static_cast<uint8_t>(0x20 + format), 0xB5, 0x2F, 0xFD, 17 - 11};
  // Once both blocks are out, 75536 bytes exist. A match 70000 back starts at byte 5536, inside
  // the first block and within the 131072-byte window.
  for (const auto& [from, to] : {std::pair<size_t, size_t>{0, 65536}, {65536, 75536}}) {
    putBlockHeader(&f, 1, to - from);
    f.insert(f.end(), data.begin() + static_cast<long>(from), data.begin() + static_cast<long>(to));
  }
  // Raw literals of 100 bytes: format 4 packs type 1 and the size into three little-endian bytes,
  // format 5 uses type 2 with a 12-bit size.
  Bytes payload = f4 ? Bytes{(1 | 100 << 2) & 0xFF, (100 << 2) >> 8, 0} : Bytes{0xA0, 100};
  payload.insert(payload.end(), data.begin() + 75536, data.begin() + 75636);
  // One sequence, one-symbol tables: no literals, offset code 17 (2^16 +
  // 16 bits), match-length symbol 127 escaped to 996 (+ 4).
  const Bytes modes = f4 ? Bytes{1, 0, 0xA8} : Bytes{1, 0x54};
  // 996 - 127 is over 254, so the marker 255 is followed by the full 996: as 24 bits in format 4
  // (0x0003E4), doubled with a clear low bit in format 5 (0x07C8).
  const Bytes escape = f4 ? Bytes{255, 0xE4, 0x03, 0x00} : Bytes{255, 0xC8, 0x07};
  const uint32_t extra = 70000 - 65536;
  // The three table symbols, then the bit stream. One-symbol tables need no state bits, so the
  // stream is just the 16 offset bits and the closing 1 bit in its own byte.
  const Bytes tail = {0, 17, 127, static_cast<uint8_t>(extra), static_cast<uint8_t>(extra >> 8), 0x01};
  payload.insert(payload.end(), modes.begin(), modes.end());
  payload.push_back(static_cast<uint8_t>(escape.size()));
  payload.insert(payload.end(), escape.begin(), escape.end());
  payload.insert(payload.end(), tail.begin(), tail.end());
  putBlockHeader(&f, 0, payload.size());
  f.insert(f.end(), payload.begin(), payload.end());
  putBlockHeader(&f, 3, 0);
  return f;
}

// What farMatchFrame(format, data) decodes to.
inline Bytes farMatchContent(const Bytes& data) {
  Bytes out(data.begin(), data.begin() + 75536);
  // Mirrors the match: bytes 5536 to 6535 are repeated before the 100 literals are added.
  for (size_t i = 0; i < 1000; ++i) out.push_back(out[75536 - 70000 + i]);
  out.insert(out.end(), data.begin() + 75536, data.begin() + 75636);
  return out;
}

class FrameWriter {
 public:
  // Copies what it needs, so the dictionary need not outlive the constructor. Use one writer per
  // frame: write() changes the carried state and does not reset it.
  FrameWriter(Options o, const Dictionary* dict) : o_(std::move(o)) {
    if (dict != nullptr) {
      carry_ = dict->carry;
      dictContent_ = dict->content;
    }
    if (o_.format == 6) {
      std::fill(carry_.rep, carry_.rep + 3, 1u);
    }
    // Before format 7, only a dictionary's tables may be repeated.
    if (o_.format <= 6) {
      carry_.tablesValid = dict != nullptr;
    }
  }

  Bytes write(const Bytes& data) {
    Bytes out = header(data.size());
    const size_t window = o_.parseWindow != 0 ? o_.parseWindow : windowSize();
    // The whole input is parsed at once, so matches can reach back into earlier blocks, also those
    // that end up raw or run-length.
    const auto blocks = parse(data, dictContent_, o_.blockSizes, window, o_.minMatch);
    for (size_t i = 0; i < blocks.size(); ++i) {
      const Bytes content(data.begin() + blocks[i].start,
                          data.begin() + blocks[i].start + blocks[i].size);
      const BlockKind kind = o_.kinds[i % o_.kinds.size()];
      const bool allSame = std::all_of(content.begin(), content.end(),
                                       [&](uint8_t b) { return b == content[0]; });
      if (o_.format == 7 && o_.allowRunLengthBlocks && (allSame || kind == BlockKind::RunLength) &&
          allSame) {
        // The header holds the decoded length, while the block itself is a single byte. The
        // carried state is not touched.
        putBlockHeader(&out, 2, content.size());
        out.push_back(content[0]);
        continue;
      }
      Bytes payload;
      // compressedBlock() updates the carried tables and offsets as it goes. If its result is
      // thrown away, the decoder never sees them, so the copy is put back before the raw block is
      // written.
      const Carry before = carry_;
      if (kind == BlockKind::Compressed) payload = compressedBlock(blocks[i], i);
      // Format 4 refuses compressed blocks under 11 bytes.
      const size_t payloadMin = o_.format == 4 ? 11 : 1;
      if (kind != BlockKind::Compressed || payload.size() >= content.size() ||
          payload.size() < payloadMin) {
        carry_ = before;
        putBlockHeader(&out, 1, content.size());
        out.insert(out.end(), content.begin(), content.end());
        continue;
      }
      putBlockHeader(&out, 0, payload.size());
      out.insert(out.end(), payload.begin(), payload.end());
    }
    uint32_t endBits = 0;
    // The end header has room for 22 bits of the content hash: 6 in its first byte beside the
    // type, 16 in the other two.
    if (o_.format == 7 && o_.checksum) endBits = (XXH64(data.data(), data.size(), 0) >> 11) & 0x3FFFFF;
    putBlockHeader(&out, 3, 0);
    out[out.size() - 3] |= static_cast<uint8_t>((endBits >> 16) & 0x3F);
    out[out.size() - 2] = static_cast<uint8_t>(endBits >> 8);
    out[out.size() - 1] = static_cast<uint8_t>(endBits);
    return out;
  }

  size_t windowSize() const {
    if (o_.format == 7 && o_.singleSegment) return 0;  // set from the content size
    return size_t{1} << o_.windowLog;
  }

 private:
  Bytes header(size_t contentSize) {
    Bytes h;
    const uint32_t magic = 0xFD2FB520 + o_.format;
    for (int i = 0; i < 4; ++i) h.push_back(static_cast<uint8_t>(magic >> (8 * i)));
    if (o_.format <= 5) {
      // Needs a window log of at least 11; the later formats subtract 12 and 10.
      h.push_back(static_cast<uint8_t>(o_.windowLog - 11));
      return h;
    }
    auto putLE = [&h](uint64_t v, size_t n) {
      for (size_t i = 0; i < n; ++i) h.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    if (o_.format == 6) {
      h.push_back(static_cast<uint8_t>(o_.contentSizeCode << 6 | (o_.windowLog - 12)));
      if (o_.contentSizeCode == 1) putLE(contentSize, 1);
      // Two-byte sizes are stored less 256, so 300 is sent as 44, and a smaller content cannot use
      // this code.
      if (o_.contentSizeCode == 2) putLE(contentSize - 256, 2);
      if (o_.contentSizeCode == 3) putLE(contentSize, 8);
      return h;
    }
    h.push_back(static_cast<uint8_t>(o_.contentSizeCode << 6 | (o_.singleSegment ? 0x20 : 0) |
                                     (o_.checksum ? 4 : 0) | o_.dictIdCode));
    // A single-segment frame has no window byte; there code 0 stands for a one-byte content size
    // instead of none.
    if (!o_.singleSegment) h.push_back(static_cast<uint8_t>((o_.windowLog - 10) << 3));
    const size_t idSizes[4] = {0, 1, 2, 4};
    putLE(o_.dictID, idSizes[o_.dictIdCode]);
    const size_t fcsSizes[4] = {o_.singleSegment ? size_t{1} : 0, 2, 4, 8};
    putLE(o_.contentSizeCode == 1 ? contentSize - 256 : contentSize, fcsSizes[o_.contentSizeCode]);
    return h;
  }

  Bytes literalsSection(const Bytes& lits, size_t blockIndex) {
    Literals mode = o_.literals[blockIndex % o_.literals.size()];
    if (o_.format == 4) return literalsSection4(lits, mode);
    Bytes out;
    const bool allSame = !lits.empty() && std::all_of(lits.begin(), lits.end(),
                                                      [&](uint8_t b) { return b == lits[0]; });
    if (mode == Literals::RunLength && !allSame) mode = Literals::Huffman4;
    if (mode == Literals::Repeat) {
      // Only with a double-symbol table in the decoder and every byte coded.
      bool ok = carry_.huffmanDouble && carry_.hufValid && lits.size() <= 1023;
      // A byte of weight 0 has no code in the old table, so one such literal rules out the repeat.
      for (uint8_t b : lits) ok = ok && carry_.huffman.weight[b] != 0;
      if (ok) {
        const Bytes stream = huffman_fixture::encodeStream(carry_.huffman, lits.data(), lits.size());
        if (stream.size() <= 1023) {
          // Type 1, one stream, then two 10-bit sizes. 300 literals in a stream of 200 bytes give
          // 0x54, 0xB0, 0xC8.
          out.push_back(static_cast<uint8_t>(1 << 6 | 1 << 4 | (lits.size() >> 6)));
          out.push_back(static_cast<uint8_t>((lits.size() & 63) << 2 | (stream.size() >> 8)));
          out.push_back(static_cast<uint8_t>(stream.size()));
          out.insert(out.end(), stream.begin(), stream.end());
          if (o_.format == 6) carry_.hufValid = false;  // format 5 keeps it for the frame
          return out;
        }
      }
      mode = Literals::Huffman4;
    }
    if ((mode == Literals::Huffman1 || mode == Literals::Huffman4) && lits.size() >= 16) {
      const HuffmanCode hc = huffman_fixture::buildCode(lits, 11);
      const Bytes desc = huffmanDescription(hc);
      // One stream exists only with 10-bit sizes, so more than 1023 literals are split into four.
      const bool one = mode == Literals::Huffman1 && lits.size() <= 1023;
      Bytes body = desc;
      const Bytes streams = one ? huffman_fixture::encodeStream(hc, lits.data(), lits.size())
                                : huffman_fixture::encodeFourStreams(hc, lits);
      body.insert(body.end(), streams.begin(), streams.end());
      const size_t n = lits.size(), c = body.size();
      if (c < n && (!one || c <= 1023)) {
        // The header takes 3, 4 or 5 bytes for sizes of 10, 14 or 18 bits, and both must fit. With
        // n = 5000 and c = 3000 the middle form gives 0x24, 0xE2, 0x0B, 0xB8. c includes the code
        // description.
        if (n <= 1023 && c <= 1023) {
          out.push_back(static_cast<uint8_t>((one ? 1 : 0) << 4 | (n >> 6)));
          out.push_back(static_cast<uint8_t>((n & 63) << 2 | (c >> 8)));
          out.push_back(static_cast<uint8_t>(c));
        } else if (n <= 16383 && c <= 16383) {
          out.push_back(static_cast<uint8_t>(2 << 4 | (n >> 10)));
          out.push_back(static_cast<uint8_t>(n >> 2));
          out.push_back(static_cast<uint8_t>((n & 3) << 6 | (c >> 8)));
          out.push_back(static_cast<uint8_t>(c));
        } else {
          out.push_back(static_cast<uint8_t>(3 << 4 | (n >> 14)));
          out.push_back(static_cast<uint8_t>(n >> 6));
          out.push_back(static_cast<uint8_t>((n & 63) << 2 | (c >> 16)));
          out.push_back(static_cast<uint8_t>(c >> 8));
          out.push_back(static_cast<uint8_t>(c));
        }
        if (!(one && n > 1023)) {
          out.insert(out.end(), body.begin(), body.end());
          // Format 7 can repeat the table of an earlier block; in formats 5 and 6 the carried one
          // stays the dictionary's.
          if (o_.format == 7) {
            carry_.huffman = hc;
            // Asks the decoder's own selection function, because the choice decides which kind of
            // table is left in its context, and a repeat needs the double-symbol one.
            carry_.huffmanDouble = !one && HUF_legacy7_selectDecoder(n, c) == 1;
            carry_.hufValid = true;
          }
          return out;
        }
        out.clear();
      }
      mode = Literals::Raw;
    }
    // Equal literals take this form even when raw ones were asked for, or when the Huffman attempt
    // gave up.
    if (mode == Literals::RunLength || allSame) {
      writeRawHeader(&out, 3, lits.size());
      out.push_back(lits.empty() ? 0 : lits[0]);
      if (lits.empty()) {
        out.clear();
        writeRawHeader(&out, 2, 0);
      }
      return out;
    }
    writeRawHeader(&out, 2, lits.size());
    out.insert(out.end(), lits.begin(), lits.end());
    return out;
  }

  static void writeRawHeader(Bytes* out, unsigned type, size_t n) {
    // Sizes of 5, 12 or 20 bits in 1, 2 or 3 bytes. 100 raw literals (type 2) give 0xA0, 0x64.
    if (n <= 31) {
      out->push_back(static_cast<uint8_t>(type << 6 | n));
    } else if (n <= 4095) {
      out->push_back(static_cast<uint8_t>(type << 6 | 2 << 4 | (n >> 8)));
      out->push_back(static_cast<uint8_t>(n));
    } else {
      out->push_back(static_cast<uint8_t>(type << 6 | 3 << 4 | (n >> 16)));
      out->push_back(static_cast<uint8_t>(n >> 8));
      out->push_back(static_cast<uint8_t>(n));
    }
  }

  // Format 4: a little-endian header with the type in its low two bits.
  static Bytes literalsSection4(const Bytes& lits, Literals mode) {
    Bytes out;
    auto putLE = [&out](uint64_t v, size_t n) {
      for (size_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    const bool allSame = !lits.empty() && std::all_of(lits.begin(), lits.end(),
                                                      [&](uint8_t b) { return b == lits[0]; });
    // This format has four-stream Huffman only, so every mode but Raw tries it first, Repeat and
    // Huffman1 included.
    if (mode != Literals::Raw && lits.size() >= 16 && !allSame) {
      const HuffmanCode hc = huffman_fixture::buildCode(lits, 11);
      Bytes body = huffmanDescription(hc);
      const Bytes streams = huffman_fixture::encodeFourStreams(hc, lits);
      body.insert(body.end(), streams.begin(), streams.end());
      if (body.size() < lits.size()) {
        // Type 0 in 2 bits, then both sizes in 19 bits each: 40 bits in all.
        putLE(uint64_t{lits.size()} << 2 | uint64_t{body.size()} << 21, 5);
        out.insert(out.end(), body.begin(), body.end());
        return out;
      }
    }
    if (allSame && mode != Literals::Raw) {
      putLE(2 | lits.size() << 2, 3);
      out.push_back(lits[0]);
      return out;
    }
    putLE(1 | lits.size() << 2, 3);
    out.insert(out.end(), lits.begin(), lits.end());
    return out;
  }

  // A length above `escape` as the escape area holds it.
  void putEscape(Bytes* area, size_t length, size_t escape) const {
    // Short form: the excess in one byte. With escape 63, length 100 is sent as 37; 317 gives 254,
    // the last that fits, since 255 announces the long form.
    if (length - escape < 255) {
      area->push_back(static_cast<uint8_t>(length - escape));
      return;
    }
    // From here on the full length is stored, not the excess.
    area->push_back(255);
    if (o_.format == 4) {
      for (int i = 0; i < 3; ++i) area->push_back(static_cast<uint8_t>(length >> (8 * i)));
      return;
    }
    // Format 5: shifted by one, the low bit announcing a third byte.
    const bool third = length >= (1u << 15);
    const uint32_t v = static_cast<uint32_t>(length << 1 | (third ? 1 : 0));
    area->push_back(static_cast<uint8_t>(v));
    area->push_back(static_cast<uint8_t>(v >> 8));
    if (third) area->push_back(static_cast<uint8_t>(v >> 16));
  }

  // Picks and writes one kind's table for formats 4 and 5; sets *enc to it.
  void tableFor45(Table mode, const std::vector<unsigned>& codes, size_t symbols, unsigned maxLog,
                  unsigned rawBits, TableEncoder* enc, unsigned shift, uint8_t* modes,
                  Bytes* descriptions) {
    const bool f4 = o_.format == 4;
    std::vector<uint32_t> hist(symbols, 0);
    for (unsigned c : codes) ++hist[c];
    const size_t distinct = symbols - static_cast<size_t>(std::count(hist.begin(), hist.end(), 0u));
    if (mode == Table::Repeat && !f4) {
      bool ok = carry_.tablesValid;
      // tablesValid is tested first, so an encoder that never received a table is not searched.
      for (unsigned c : codes) ok = ok && enc->has(c);
      if (ok) {
        *modes |= static_cast<uint8_t>(2 << shift);
        return;
      }
      // Format 4 has no repeat mode at all and reaches the described form through the condition
      // further down.
      mode = Table::Described;
    }
    if (mode == Table::RunLength && distinct == 1) {
      *modes |= static_cast<uint8_t>((f4 ? 2 : 1) << shift);
      descriptions->push_back(static_cast<uint8_t>(codes[0]));
      *enc = TableEncoder(rleTable(codes[0]));
      return;
    }
    if ((mode == Table::Described || mode == Table::Repeat) && distinct > 1) {
      // Format 4 has two mode values for a description: offsets take 0.
      *modes |= static_cast<uint8_t>((f4 && shift == 4 ? 0 : 3) << shift);
      *enc = describeTable(hist, codes.size(), distinct, maxLog, descriptions);
      return;
    }
    *modes |= static_cast<uint8_t>((f4 ? 1 : 0) << shift);
    // The raw table gives each symbol one state and costs rawBits per code. 2^rawBits equals the
    // alphabet size, so it can hold any code, and it also serves format 4 blocks without
    // sequences.
    std::vector<uint32_t> raw(FSE_LEGACY6_DTABLE_SIZE_U32(rawBits));
    FSE_legacy6_buildDTable_raw(raw.data(), rawBits);
    *enc = TableEncoder(raw);
  }

  // A compressed block of formats 4 and 5: direct length symbols with an
  // escape area, offsets by prefix, one remembered offset pair per block.
  Bytes escapedBlock(const ParsedBlock& b, size_t blockIndex) {
    const bool f4 = o_.format == 4;
    Bytes out = literalsSection(b.literals, blockIndex);
    const size_t n = b.sequences.size();
    if (f4) {
      out.push_back(static_cast<uint8_t>(n));
      out.push_back(static_cast<uint8_t>(n >> 8));
    } else if (n < 128) {
      out.push_back(static_cast<uint8_t>(n));
    } else {
      out.push_back(static_cast<uint8_t>(128 + (n >> 8)));
      out.push_back(static_cast<uint8_t>(n));
    }
    // Format 4 still writes table modes, escape size and a bit stream when there are no sequences;
    // format 5 ends the block here.
    if (n == 0 && !f4) return out;
    struct Coded45 {
      unsigned ll, of, ml;
      uint32_t ofExtra;
    };
    std::vector<Coded45> coded;
    std::vector<unsigned> llc, ofc, mlc;
    Bytes area;
    // The starting offset differs between the formats, and a match at that distance can be sent as
    // a repeat at once.
    size_t last = f4 ? 4 : 1, prev = last;
    for (const Sequence& s : b.sequences) {
      Coded45 c{};
      c.ll = std::min<uint32_t>(s.litLength, 63);
      if (c.ll == 63) putEscape(&area, s.litLength, 63);
      // Lengths are counted from 4, so the parse must not deliver shorter matches for these
      // formats, or the subtraction would wrap.
      const size_t ml = s.matchLength - 4;
      c.ml = static_cast<unsigned>(std::min<size_t>(ml, 127));
      // Code 0 means the last offset after literals, and the one before it when there are none.
      // Repeating the last offset directly after a match would only have lengthened that match.
      if ((c.ll != 0 && s.offset == last) || (c.ll == 0 && s.offset == prev)) {
        c.of = 0;
      } else {
        // Offset 20 has its highest bit at 4, so it gets code 5 and sends 20 - 16 = 4 in 4 bits.
        c.of = highBit(s.offset) + 1;
        c.ofExtra = static_cast<uint32_t>(s.offset - (size_t{1} << (c.of - 1)));
      }
      // prev must take the old value before last is overwritten. A plain repeat after literals
      // leaves both alone; a repeat without literals swaps them.
      if (c.of != 0 || s.litLength == 0) prev = last;
      last = s.offset;
      // Written after this sequence's literal-length escape, because the decoder takes both from
      // the area in that order.
      if (c.ml == 127) putEscape(&area, ml, 127);
      coded.push_back(c);
      llc.push_back(c.ll);
      ofc.push_back(c.of);
      mlc.push_back(c.ml);
    }
    const Table mode = o_.tables[blockIndex % o_.tables.size()];
    uint8_t modes = 0;
    Bytes descriptions;
    tableFor45(mode, llc, 64, 10, 6, &carry_.ll, 6, &modes, &descriptions);
    tableFor45(mode, ofc, 32, 9, 5, &carry_.of, 4, &modes, &descriptions);
    tableFor45(mode, mlc, 128, 10, 7, &carry_.ml, 2, &modes, &descriptions);
    // Up to 511 the ninth bit of the size sits in bit 0 of the modes byte: 300 sets it and sends
    // 44. Beyond that, bit 1 announces a two-byte size.
    if (area.size() > 511) {
      modes |= 2;
      out.push_back(modes);
      out.push_back(static_cast<uint8_t>(area.size() >> 8));
      out.push_back(static_cast<uint8_t>(area.size()));
    } else {
      modes |= static_cast<uint8_t>(area.size() >> 8);
      out.push_back(modes);
      out.push_back(static_cast<uint8_t>(area.size()));
    }
    out.insert(out.end(), area.begin(), area.end());
    out.insert(out.end(), descriptions.begin(), descriptions.end());
    // The bit stream, last sequence first; each state chain ends anywhere.
    BitWriter w;
    // State 0 exists in any table, so the chains can start there, at the price of a few bits for
    // the last sequence's unused transitions.
    size_t llS = 0, ofS = 0, mlS = 0;
    for (size_t i = n; i-- > 0;) {
      const Coded45& c = coded[i];
      const unsigned extraBits = c.of == 0 ? 0 : c.of - 1;
      // Because of the backward reading, format 4 decodes literal length, offset code, offset
      // bits, match length; format 5 decodes offset bits, offset code, literal length, match
      // length. Changing the order here breaks the stream without any error in the writer.
      if (f4) {
        carry_.ml.encode(&mlS, c.ml, &w);
        w.add(c.ofExtra, extraBits);
        carry_.of.encode(&ofS, c.of, &w);
        carry_.ll.encode(&llS, c.ll, &w);
      } else {
        carry_.ml.encode(&mlS, c.ml, &w);
        carry_.ll.encode(&llS, c.ll, &w);
        carry_.of.encode(&ofS, c.of, &w);
        w.add(c.ofExtra, extraBits);
      }
    }
    // The starting states go in last and are read first, in the order literal length, offset,
    // match length.
    w.add(mlS, carry_.ml.log());
    w.add(ofS, carry_.of.log());
    w.add(llS, carry_.ll.log());
    const Bytes stream = w.finish();
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
  }

  struct Coded {
    unsigned ll, ml, of;
    uint32_t llExtra, mlExtra, ofExtra;
  };

  // Offset code and extra bits for a sequence, updating the repeat offsets
  // as the decoder will.
  Coded codeSequence(const Sequence& s, uint32_t rep[3]) {
    Coded c{};
    c.ll = codeOf(s.litLength, kLLBase, 35);
    c.llExtra = s.litLength - kLLBase[c.ll];
    c.ml = codeOf(s.matchLength, kMLBase, 52);
    c.mlExtra = s.matchLength - kMLBase[c.ml];
    int r = -1;
    // Earlier entries win when the list holds duplicates, as it does at the start of a format 6
    // block with 1, 1, 1.
    for (int i = 0; i < 3; ++i)
      if (rep[i] == s.offset) {
        r = i;
        break;
      }
    if (r >= 0) {
      // Repeat index r is sent as v, swapped for 0 and 1 after no literals.
      const unsigned v = (s.litLength == 0 && r <= 1) ? 1u - static_cast<unsigned>(r)
                                                      : static_cast<unsigned>(r);
      // Code 0 is v = 0; code 1 has one extra bit that tells v = 1 from v = 2. Without literals an
      // offset equal to rep[0] is therefore sent as code 1 with bit 0, and rep[1] as code 0.
      c.of = v == 0 ? 0 : 1;
      c.ofExtra = v == 2 ? 1 : 0;
      // The used offset moves to the front and those before it shift down. With r = 0 the order
      // stays.
      if (r == 1) {
        std::swap(rep[0], rep[1]);
      } else if (r == 2) {
        const uint32_t off = rep[2];
        rep[2] = rep[1];
        rep[1] = rep[0];
        rep[0] = off;
      }
      return c;
    }
    if (o_.format == 6) {
      const uint64_t v = uint64_t{s.offset} + 2;
      c.of = highBit(v + 1);
      c.ofExtra = static_cast<uint32_t>(v - ((uint64_t{1} << c.of) - 1));
    } else {
      // Adding 3 keeps codes 0 and 1 free for repeats: offset 1 already gives code 2. Offset 10
      // gives 13, so code 3 and extra value 5; the format 6 arithmetic above ends at the same
      // pair.
      const uint64_t v = uint64_t{s.offset} + 3;
      c.of = highBit(v);
      c.ofExtra = static_cast<uint32_t>(v - (uint64_t{1} << c.of));
    }
    rep[2] = rep[1];
    rep[1] = rep[0];
    rep[0] = s.offset;
    return c;
  }

  // Picks and writes one kind's table; sets *enc to it.
  void tableFor(Table mode, const std::vector<unsigned>& codes, const std::vector<short>& defaults,
                unsigned defaultLog, unsigned maxLog, TableEncoder* enc, unsigned shift,
                uint8_t* modes, Bytes* descriptions) {
    std::vector<uint32_t> hist(defaults.size(), 0);
    for (unsigned c : codes) ++hist[c];
    const bool one = std::count(hist.begin(), hist.end(), 0u) == static_cast<long>(hist.size() - 1);
    if (mode == Table::Repeat) {
      bool ok = carry_.tablesValid;
      // Each code of the block must have a state in the old table, since one missing code would
      // make encode() throw later.
      for (unsigned c : codes) ok = ok && enc->has(c);
      if (ok) {
        *modes |= static_cast<uint8_t>(2 << shift);
        return;
      }
      mode = Table::Described;
    }
    if (mode == Table::RunLength && one) {
      *modes |= static_cast<uint8_t>(1 << shift);
      descriptions->push_back(static_cast<uint8_t>(codes[0]));
      *enc = TableEncoder(rleTable(codes[0]));
      return;
    }
    // A single code cannot be described usefully and drops to the predefined table, as does
    // RunLength with several codes. Mode 0 needs no bits set.
    if (mode == Table::Described && !one) {
      const size_t distinct =
          hist.size() - static_cast<size_t>(std::count(hist.begin(), hist.end(), 0u));
      *modes |= static_cast<uint8_t>(3 << shift);
      *enc = describeTable(hist, codes.size(), distinct, maxLog, descriptions);
      return;
    }
    *enc = TableEncoder(buildTable(defaults, defaultLog));
  }

  Bytes compressedBlock(const ParsedBlock& b, size_t blockIndex) {
    if (o_.format <= 5) return escapedBlock(b, blockIndex);
    Bytes out = literalsSection(b.literals, blockIndex);
    const size_t n = b.sequences.size();
    if (n < 128) {
      out.push_back(static_cast<uint8_t>(n));
    } else if (n < 0x7F00) {
      // 300 sequences give 129, 44. Below 0x7F00 the first byte reaches at most 254, which leaves
      // 255 to mark the three-byte form.
      out.push_back(static_cast<uint8_t>(128 + (n >> 8)));
      out.push_back(static_cast<uint8_t>(n));
    } else {
      out.push_back(255);
      out.push_back(static_cast<uint8_t>(n - 0x7F00));
      out.push_back(static_cast<uint8_t>((n - 0x7F00) >> 8));
    }
    if (n == 0) {
      if (o_.format == 6) {
        // Every compressed block of this format ends table reuse.
        carry_.hufValid = false;
        carry_.tablesValid = false;
      }
      return out;
    }
    uint32_t rep[3];
    std::copy(carry_.rep, carry_.rep + 3, rep);
    // Format 6 starts its repeat offsets afresh in each block, so nothing is copied back to the
    // carried state for it.
    if (o_.format == 6) std::fill(rep, rep + 3, 1u);
    std::vector<Coded> coded;
    std::vector<unsigned> llc, ofc, mlc;
    for (const Sequence& s : b.sequences) {
      // Must run in forward order, since each call changes the repeat offsets that the next one
      // compares with. Only the bit stream is written backwards.
      coded.push_back(codeSequence(s, rep));
      llc.push_back(coded.back().ll);
      ofc.push_back(coded.back().of);
      mlc.push_back(coded.back().ml);
    }
    const Table mode = o_.tables[blockIndex % o_.tables.size()];
    uint8_t modes = 0;
    Bytes descriptions;
    // Repeat applies to all three kinds or none, for simplicity.
    tableFor(mode, llc, kLLDefault, 6, 9, &carry_.ll, 6, &modes, &descriptions);
    tableFor(mode, ofc, kOFDefault, 5, 8, &carry_.of, 4, &modes, &descriptions);
    tableFor(mode, mlc, kMLDefault, 6, 9, &carry_.ml, 2, &modes, &descriptions);
    // Set after the three table choices, which still read the old value. In format 6 a
    // dictionary's tables thus serve the first compressed block at most.
    carry_.tablesValid = o_.format == 7;
    if (o_.format == 6) carry_.hufValid = false;
    if (o_.format == 7) std::copy(rep, rep + 3, carry_.rep);
    out.push_back(modes);
    out.insert(out.end(), descriptions.begin(), descriptions.end());
    // The bit stream, last sequence first.
    BitWriter w;
    const Coded& last = coded.back();
    // No transition follows the last sequence, so any state holding its symbol can end the chain
    // and no bits are spent on it.
    size_t llS = carry_.ll.anyStateOf(last.ll), ofS = carry_.of.anyStateOf(last.of),
           mlS = carry_.ml.anyStateOf(last.ml);
    // Read back as offset, match length, literal length. An offset code is also its own number of
    // extra bits.
    auto extras = [&w](const Coded& c) {
      w.add(c.llExtra, kLLBits[c.ll]);
      w.add(c.mlExtra, kMLBits[c.ml]);
      w.add(c.ofExtra, c.of);
    };
    extras(last);
    // Starts at the last sequence but one. The transitions are added before the extra bits, so the
    // decoder reads a sequence's extra bits first and then moves to the next states.
    for (size_t i = n - 1; i-- > 0;) {
      carry_.of.encode(&ofS, coded[i].of, &w);
      carry_.ml.encode(&mlS, coded[i].ml, &w);
      carry_.ll.encode(&llS, coded[i].ll, &w);
      extras(coded[i]);
    }
    // The decoder needs these first states before anything else, so they close the stream.
    w.add(mlS, carry_.ml.log());
    w.add(ofS, carry_.of.log());
    w.add(llS, carry_.ll.log());
    const Bytes stream = w.finish();
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
  }

  Options o_;
  // Changed by each compressed block; it has to match the decoder's memory at every block
  // boundary.
  Carry carry_;
  Bytes dictContent_;
};

}  // namespace legacy_writer
