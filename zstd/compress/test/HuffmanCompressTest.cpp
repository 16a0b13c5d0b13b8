/*
 * Tests the Huffman coder from code construction to whole compressed blocks. Counts become a code
 * table, the table becomes a description and codes literals into one or four streams, and the
 * decoder turns both back into bytes for comparison. The block tests add the choice between raw,
 * single-byte, new-table and reused-table output, where a previous table and its repeat state pass
 * from call to call. Guard bytes after the stated capacity reveal stores beyond it. The helpers
 * report failures through GoogleTest themselves, so tests use their return values directly.
 */
#include "zstd/compress/HuffmanCompress.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "zstd/common/EntropyCommon.h"
#include "zstd/common/Errors.h"
#include "zstd/compress/test/EntropyInputs.h"
#include "zstd/decompress/HuffmanDecode.h"

namespace {

using entropy_inputs::Bytes;
using Table = std::vector<HUF_codeEntry>;

struct Counts {
  // The parentheses matter: they make 256 zeros, while braces would make a vector of the two
  // elements 256 and 0.
  std::vector<unsigned> count = std::vector<unsigned>(256, 0);
  unsigned maxSymbol = 0;
};

Counts countsOf(const Bytes& bytes) {
  Counts c;
  for (uint8_t b : bytes) {
    ++c.count[b];
    // maxSymbol ends as the largest byte present and stays 0 for empty input. The builder takes it
    // as the last symbol to look at, so a smaller value would drop symbols.
    if (b > c.maxSymbol) c.maxSymbol = b;
  }
  return c;
}

struct Built {
  // All entries start without a code, so those above maxSymbol can be compared with a table read
  // back from a description.
  Table table = Table(HUF_CTABLE_SIZE, HUF_codeEntry{0, 0});
  unsigned maxBits = 0;
  unsigned maxSymbol = 0;
};

Built buildFor(const Bytes& bytes, unsigned limit) {
  const Counts c = countsOf(bytes);
  Built b;
  b.maxSymbol = c.maxSymbol;
  const size_t r = HUF_buildCTable(b.table.data(), c.count.data(), c.maxSymbol, limit);
  // This is EXPECT and not ASSERT because the fatal form returns without a value and so works only
  // in void functions.
  EXPECT_FALSE(HUF_isError(r)) << HUF_getErrorName(r);
  b.maxBits = static_cast<unsigned>(r);
  return b;
}

// Lengths within the limit, a code exactly for the present symbols, a
// complete code (Kraft sum one) and canonical values inside their length.
void expectCompleteCode(const std::string& name, const Table& table, const unsigned* count,
                        unsigned maxSymbol, unsigned maxBits, unsigned limit) {
  // If this fails the helper stops, but the calling test continues.
  ASSERT_LE(maxBits, limit) << name;
  uint64_t kraft = 0;
  unsigned longest = 0;
  for (unsigned s = 0; s <= maxSymbol; ++s) {
    const unsigned nb = table[s].nbBits;
    // A length of 0 means that the symbol has no code, so it must go with a count of 0 and with
    // nothing else.
    EXPECT_EQ(nb != 0, count[s] != 0) << name << " symbol " << s;
    if (nb) {
      // A code of nb bits covers 2^(maxBits - nb) of the 2^maxBits bit patterns. Lengths 1, 2, 3,
      // 4, 4 with maxBits 4 give 8 + 4 + 2 + 1 + 1 = 16, so no pattern is left over or used twice.
      kraft += uint64_t{1} << (maxBits - nb);
      EXPECT_LT(table[s].val, 1u << nb) << name << " symbol " << s;
      longest = std::max(longest, nb);
    }
  }
  // The builder's result must be a length that really occurs, not merely an upper bound, because
  // descriptions derive the weights from it.
  EXPECT_EQ(longest, maxBits) << name;
  EXPECT_EQ(kraft, uint64_t{1} << maxBits) << name;
}

TEST(HuffmanCompressTest, CodeLengthsRespectTheLimitAndFormACompleteCode) {
  for (const auto& input : entropy_inputs::literalInputs()) {
    const Counts c = countsOf(input.bytes);
    // Limits start at 9, where even 256 different symbols fit, as they need at least 8 bits.
    for (unsigned limit = 9; limit <= HUF_TABLELOG_MAX; ++limit) {
      Table table(HUF_CTABLE_SIZE);
      const size_t r = HUF_buildCTable(table.data(), c.count.data(), c.maxSymbol, limit);
      ASSERT_FALSE(HUF_isError(r)) << input.name;
      expectCompleteCode(input.name + " limit " + std::to_string(limit), table, c.count.data(),
                         c.maxSymbol, static_cast<unsigned>(r), limit);
    }
  }
}

TEST(HuffmanCompressTest, DeepTreesAreLimited) {
  // Fibonacci counts make a tree as deep as it has symbols.
  std::vector<unsigned> fib(30);
  fib[0] = fib[1] = 1;
  for (size_t i = 2; i < fib.size(); ++i) fib[i] = fib[i - 1] + fib[i - 2];
  // A tree of depth 15, plus rare symbols around it.
  std::vector<unsigned> depth15(16);
  // The counts are 1, 1, 2, 4, up to 2^14. The sum of all smaller counts always equals the next
  // one, so each merge adds a level and 16 symbols reach depth 15.
  for (size_t i = 0; i < depth15.size(); ++i) depth15[i] = 1u << (i == 0 ? 0 : i - 1);
  std::vector<unsigned> mixed(256, 1);
  // Every seventh symbol from 0 to 168 gets a Fibonacci count from 3 upwards, while the other 231
  // keep a count of 1.
  for (size_t i = 0; i < 25; ++i) mixed[i * 7] = fib[i + 3];

  const struct {
    const char* name;
    std::vector<unsigned> counts;
  } cases[] = {{"fibonacci30", fib}, {"depth15", depth15}, {"mixed", mixed}};
  for (const auto& c : cases) {
    const unsigned maxSymbol = static_cast<unsigned>(c.counts.size() - 1);
    for (unsigned limit : {5u, 8u, 11u, 12u}) {
      // A limit of n bits has room for 2^n codes at most. This skips limit 5 for the 256 symbols
      // of the mixed case, but keeps it for 30 and 16 symbols, and limit 8 exactly fits the mixed
      // case.
      if ((1u << limit) < c.counts.size()) continue;
      Table table(HUF_CTABLE_SIZE);
      const size_t r = HUF_buildCTable(table.data(), c.counts.data(), maxSymbol, limit);
      ASSERT_FALSE(HUF_isError(r)) << c.name;
      // A result below the limit would mean that shortening the long codes gave away length that
      // the code could have used.
      EXPECT_EQ(r, limit) << c.name << ": the tree was deeper than the limit";
      expectCompleteCode(std::string(c.name) + " limit " + std::to_string(limit), table,
                         c.counts.data(), maxSymbol, static_cast<unsigned>(r), limit);
    }
  }
  // Exactly 2^limit symbols: every code takes the limit.
  Table table(HUF_CTABLE_SIZE);
  std::vector<unsigned> sixteen(fib.begin(), fib.begin() + 16);
  ASSERT_EQ(HUF_buildCTable(table.data(), sixteen.data(), 15, 4), 4u);
  // A single code shorter than 4 bits would take at least two of the 16 patterns and leave too few
  // for the other 15 symbols.
  for (unsigned s = 0; s < 16; ++s) EXPECT_EQ(table[s].nbBits, 4) << s;
}

TEST(HuffmanCompressTest, BuildErrors) {
  Table table(HUF_CTABLE_SIZE);
  std::vector<unsigned> counts(300, 5);
  EXPECT_EQ(HUF_buildCTable(table.data(), counts.data(), 256, 11),
            ZSTD_ERROR(maxSymbolValue_tooLarge));
  alignas(4) uint8_t wksp[HUF_BUILD_CTABLE_WKSP_SIZE + 4];
  // The array is 4 bytes larger than required, so subtracting 5 offers a workspace one byte too
  // small.
  EXPECT_EQ(HUF_buildCTable_wksp(table.data(), counts.data(), 10, 11, wksp, sizeof wksp - 5),
            ZSTD_ERROR(workSpace_tooSmall));
  // Here the size is sufficient even after the shift by one byte, so only the alignment can cause
  // the error.
  EXPECT_EQ(HUF_buildCTable_wksp(table.data(), counts.data(), 10, 11, wksp + 1, sizeof wksp - 1),
            ZSTD_ERROR(GENERIC));
  std::vector<unsigned> one(256, 0);
  one[9] = 100;
  // One symbol alone cannot form a complete code; block compression reports such input as a single
  // repeated byte instead.
  EXPECT_EQ(HUF_buildCTable(table.data(), one.data(), 255, 11), ZSTD_ERROR(GENERIC));
  // Symbols 0 to 40 are 41 codes, but 5 bits offer only 32.
  EXPECT_EQ(HUF_buildCTable(table.data(), counts.data(), 40, 5), ZSTD_ERROR(GENERIC));
  // The three counts add up to 2^30 + 1, a total that the builder has to refuse.
  std::vector<unsigned> huge = {1u << 29, 1u << 29, 1};
  EXPECT_EQ(HUF_buildCTable(table.data(), huge.data(), 2, 11), ZSTD_ERROR(GENERIC));
}

// The format notes' example: weights 4, 3, 2, 0, 1, 1 for symbols 0..5.
TEST(HuffmanCompressTest, NotesExampleCodeDescriptionAndStream) {
  const std::vector<unsigned> counts = {8, 4, 2, 0, 1, 1};
  Table table(HUF_CTABLE_SIZE);
  // The counts add up to 16 and are powers of two, so the lengths follow directly: 8 of 16 takes 1
  // bit, 4 takes 2, 2 takes 3, and each 1 takes 4.
  ASSERT_EQ(HUF_buildCTable(table.data(), counts.data(), 5, 11), 4u);
  const struct {
    // Values are handed out from the longest codes upwards, and within one length in symbol order.
    // Symbols 4 and 5 get 0000 and 0001, then symbol 2 gets 001, symbol 1 gets 01 and symbol 0
    // gets 1.
    unsigned symbol, nbBits, val;
  } codes[] = {{0, 1, 0b1}, {1, 2, 0b01}, {2, 3, 0b001}, {3, 0, 0}, {4, 4, 0b0000}, {5, 4, 0b0001}};
  for (const auto& c : codes) {
    EXPECT_EQ(table[c.symbol].nbBits, c.nbBits) << c.symbol;
    EXPECT_EQ(table[c.symbol].val, c.val) << c.symbol;
  }

  uint8_t desc[16];
  ASSERT_EQ(HUF_writeCTable(desc, sizeof desc, table.data(), 5, 4), 4u);
  // The first byte is 127 plus the number of weights written. Only five of the six are written:
  // the weights 4, 3, 2, 0, 1 stand for 8 + 4 + 2 + 0 + 1 = 15, and the last symbol must supply
  // the 1 missing to 16.
  EXPECT_EQ(desc[0], 127 + 5);
  // Two weights share a byte, the earlier one in the high half. The fifth weight has no partner,
  // so the low half of the last byte is 0.
  EXPECT_EQ(desc[1], 0x43);
  EXPECT_EQ(desc[2], 0x20);
  EXPECT_EQ(desc[3], 0x10);
  EXPECT_EQ(HUF_writeCTable(desc, 3, table.data(), 5, 4), ZSTD_ERROR(dstSize_tooSmall));

  const uint8_t literals[] = {0, 1, 4, 5};
  uint8_t stream[16];
  // The codes take 1 + 2 + 4 + 4 = 11 bits, and the end mark makes 12, hence 2 bytes.
  ASSERT_EQ(HUF_compress1X_usingCTable(stream, sizeof stream, literals, 4, table.data()), 2u);
  // Literals are written last to first, from the low bit up: 0001 and 0000 fill the first byte,
  // then 01, 1 and the end mark 1 give 1101 in the second. The decoder starts at the mark and
  // reads downwards, so it meets the first literal first.
  EXPECT_EQ(stream[0], 0x01);
  EXPECT_EQ(stream[1], 0x0D);
}

std::vector<HUF_DTable> newDTable() {
  // The table is sized for the X2 form, and the tests load both forms into it. It has to be
  // initialised with the log it was allocated for before a description is read into it.
  std::vector<HUF_DTable> dt(HUF_DTableWords(HUF_DTABLE_LOG_X2));
  HUF_initDTable(dt.data(), HUF_DTABLE_LOG_X2);
  return dt;
}

TEST(HuffmanCompressTest, DescriptionReadsBackWithTheDecoder) {
  bool sawDirect = false;
  bool sawCompressed = false;
  for (const auto& input : entropy_inputs::literalInputs()) {
    if (input.name == "uniform128k") {
      continue;  // an 8-bit code for all 256 bytes has no description: stored raw
    }
    for (unsigned limit : {10u, 11u}) {
      const Built b = buildFor(input.bytes, limit);
      // The writer is told 256 of the 300 bytes; the filler in the rest shows any store past that.
      std::vector<uint8_t> desc(300, 0xCD);
      const size_t size = HUF_writeCTable(desc.data(), 256, b.table.data(), b.maxSymbol, b.maxBits);
      ASSERT_FALSE(HUF_isError(size)) << input.name << ": " << HUF_getErrorName(size);
      for (size_t i = 256; i < desc.size(); ++i) ASSERT_EQ(desc[i], 0xCD) << input.name;
      (desc[0] >= 128 ? sawDirect : sawCompressed) = true;

      uint8_t weights[256];
      uint32_t rankStats[HUF_TABLELOG_MAX + 1];
      uint32_t nbSymbols = 0;
      uint32_t tableLog = 0;
      ASSERT_EQ(HUF_readStats(weights, sizeof weights, rankStats, &nbSymbols, &tableLog,
                              desc.data(), size),
                size)
          << input.name;
      // The reader counts the last symbol too, although its weight is derived and not written.
      EXPECT_EQ(nbSymbols, b.maxSymbol + 1) << input.name;
      EXPECT_EQ(tableLog, b.maxBits) << input.name;
      for (unsigned s = 0; s <= b.maxSymbol; ++s) {
        const unsigned nb = b.table[s].nbBits;
        // A weight is maxBits + 1 minus the length, so with maxBits 11 an 11-bit code has weight 1
        // and a 1-bit code weight 11. Weight 0 is kept for symbols without a code.
        EXPECT_EQ(weights[s], nb ? b.maxBits + 1 - nb : 0) << input.name << " symbol " << s;
      }

      // Read back for reuse: the same code.
      Table read(HUF_CTABLE_SIZE, HUF_codeEntry{7, 7});
      unsigned maxSymbol = 255;
      ASSERT_EQ(HUF_readCTable(read.data(), &maxSymbol, desc.data(), size), size) << input.name;
      EXPECT_EQ(maxSymbol, b.maxSymbol) << input.name;
      for (unsigned s = 0; s < HUF_CTABLE_SIZE; ++s) {
        EXPECT_EQ(read[s].nbBits, b.table[s].nbBits) << input.name << " symbol " << s;
        EXPECT_EQ(read[s].val, b.table[s].val) << input.name << " symbol " << s;
      }
      // maxSymbol is the caller's bound on input, so one less than the last described symbol must
      // be refused.
      maxSymbol = b.maxSymbol - 1;
      EXPECT_EQ(HUF_readCTable(read.data(), &maxSymbol, desc.data(), size),
                ZSTD_ERROR(maxSymbolValue_tooSmall));

      std::vector<HUF_DTable> dt = newDTable();
      EXPECT_EQ(HUF_readDTableX1(dt.data(), desc.data(), size), size) << input.name;
    }
  }
  // Without these two checks a change to the inputs could leave one of the description forms
  // untested unnoticed.
  EXPECT_TRUE(sawDirect);
  EXPECT_TRUE(sawCompressed);
}

// Weights that FSE cannot shrink below half their count take the direct
// form, which holds at most 128 of them.
TEST(HuffmanCompressTest, DirectFormLimit) {
  std::mt19937 rng(11);
  Table table(HUF_CTABLE_SIZE, HUF_codeEntry{0, 0});
  for (auto& e : table) {
    const unsigned weight = rng() % 13;
    // Weights 0 to 12 turn into lengths with 13 - weight, the inverse of what the writer computes
    // for maxBits 12. The lengths form no real code, which does not matter because only the
    // description is written here.
    e.nbBits = static_cast<uint8_t>(weight ? 13 - weight : 0);
  }
  uint8_t desc[300];
  // Symbols 0 to 127 have their weights written and symbol 128 is implied. That makes 128
  // half-byte weights in 64 bytes plus the first byte, 65 in all.
  const size_t size = HUF_writeCTable(desc, sizeof desc, table.data(), 128, 12);
  ASSERT_EQ(size, 65u);
  // 127 + 128 = 255 is the largest value the first byte can hold, so one more weight, as in the
  // next call, has no direct form.
  EXPECT_EQ(desc[0], 255);
  EXPECT_EQ(HUF_writeCTable(desc, sizeof desc, table.data(), 129, 12), ZSTD_ERROR(GENERIC));
  EXPECT_EQ(HUF_writeCTable(desc, sizeof desc, table.data(), 256, 12),
            ZSTD_ERROR(maxSymbolValue_tooLarge));
}

// The form decides only which reader builds the decoding table. Both kinds go to the same decoding
// calls, which get nothing but the table to tell them apart.
enum class Form { x1, x2 };

// Decodes streams coded with the description desc (1 or 4 streams).
Bytes decodeStreams(const std::vector<uint8_t>& desc, const uint8_t* streams, size_t size,
                    size_t outSize, int nbStreams, Form form) {
  std::vector<HUF_DTable> dt = newDTable();
  const size_t d = form == Form::x1 ? HUF_readDTableX1(dt.data(), desc.data(), desc.size())
                                    : HUF_readDTableX2(dt.data(), desc.data(), desc.size());
  // The reader must consume the whole description, since it is passed here without the streams
  // behind it.
  EXPECT_EQ(d, desc.size());
  Bytes out(outSize);
  const size_t r =
      nbStreams == 1 ? HUF_decompress1X_usingDTable(out.data(), outSize, streams, size, dt.data())
                     : HUF_decompress4X_usingDTable(out.data(), outSize, streams, size, dt.data());
  EXPECT_EQ(r, outSize) << HUF_getErrorName(r);
  return out;
}

std::vector<uint8_t> descriptionOf(const Table& table, unsigned maxSymbol, unsigned maxBits) {
  std::vector<uint8_t> desc(256);
  const size_t size = HUF_writeCTable(desc.data(), desc.size(), table.data(), maxSymbol, maxBits);
  EXPECT_FALSE(HUF_isError(size)) << HUF_getErrorName(size) << " maxSymbol " << maxSymbol;
  // Callers compare this size with what the readers consume and subtract it from block sizes, so
  // the unused tail has to go.
  desc.resize(size);
  return desc;
}

TEST(HuffmanCompressTest, StreamsDecodeToTheInput) {
  std::vector<entropy_inputs::Input> inputs = entropy_inputs::literalInputs();
  // Short slices coded with the text's table: 1 byte up to the four-stream minimum.
  const Built textCode = buildFor(inputs[0].bytes, 11);
  for (const auto& input : inputs) {
    if (input.name == "uniform128k") {
      continue;  // an 8-bit code for all 256 bytes has no description: stored raw
    }
    const Built b = buildFor(input.bytes, 11);
    const std::vector<uint8_t> desc = descriptionOf(b.table, b.maxSymbol, b.maxBits);
    for (int nbStreams : {1, 4}) {
      // The bound gives the coder all the room it needs, so a result of 0 here is a failure and
      // not a lack of space.
      std::vector<uint8_t> out(HUF_compressBound(input.bytes.size()));
      const size_t size =
          nbStreams == 1 ? HUF_compress1X_usingCTable(out.data(), out.size(), input.bytes.data(),
                                                      input.bytes.size(), b.table.data())
                         : HUF_compress4X_usingCTable(out.data(), out.size(), input.bytes.data(),
                                                      input.bytes.size(), b.table.data());
      ASSERT_GT(size, 0u) << input.name;
      for (Form form : {Form::x1, Form::x2}) {
        EXPECT_EQ(decodeStreams(desc, out.data(), size, input.bytes.size(), nbStreams, form),
                  input.bytes)
            << input.name << " streams " << nbStreams;
      }
    }
  }
  const std::vector<uint8_t> desc =
      descriptionOf(textCode.table, textCode.maxSymbol, textCode.maxBits);
  // Four streams hold (n + 3) / 4 bytes each, the last one taking the rest: 12 splits into 3, 3,
  // 3, 3 and 13 into 4, 4, 4, 1. The sizes around 12 and 16 cover such uneven splits.
  for (size_t n : {1, 2, 3, 4, 5, 7, 11, 12, 13, 14, 15, 16, 17, 100}) {
    const Bytes bytes = entropy_inputs::slice(headerText(), 3000, n);
    // Codes have at most 11 bits, so n literals need less than 2n bytes; the fixed 64 bytes cover
    // the jump table and the writer's slack.
    std::vector<uint8_t> out(64 + n * 2);
    const size_t one =
        HUF_compress1X_usingCTable(out.data(), out.size(), bytes.data(), n, textCode.table.data());
    ASSERT_GT(one, 0u) << n;
    EXPECT_EQ(decodeStreams(desc, out.data(), one, n, 1, Form::x1), bytes) << n;
    const size_t four =
        HUF_compress4X_usingCTable(out.data(), out.size(), bytes.data(), n, textCode.table.data());
    // Below 12 bytes the four-stream coder declines with 0, while the single stream above still
    // works.
    if (n < 12) {
      EXPECT_EQ(four, 0u) << n;
      continue;
    }
    ASSERT_GT(four, 0u) << n;
    EXPECT_EQ(decodeStreams(desc, out.data(), four, n, 4, Form::x1), bytes) << n;
    EXPECT_EQ(decodeStreams(desc, out.data(), four, n, 4, Form::x2), bytes) << n;
  }
}

TEST(HuffmanCompressTest, StreamsNeverStorePastTheCapacity) {
  const Bytes bytes = entropy_inputs::slice(headerText(), 0, 5000);
  const Built b = buildFor(bytes, 11);
  std::vector<uint8_t> full(HUF_compressBound(bytes.size()));
  const size_t one = HUF_compress1X_usingCTable(full.data(), full.size(), bytes.data(),
                                                bytes.size(), b.table.data());
  const size_t four = HUF_compress4X_usingCTable(full.data(), full.size(), bytes.data(),
                                                 bytes.size(), b.table.data());
  ASSERT_GT(one, 0u);
  ASSERT_GT(four, 0u);
  // The exact sizes of both formats, and their neighbours, are tried with each stream count. A
  // capacity can therefore be too small for one format and ample for the other.
  for (size_t capacity : {size_t{0}, size_t{8}, size_t{9}, size_t{16}, size_t{17}, one / 2, one - 1,
                          one, one + 7, four - 1, four + 7}) {
    for (int nbStreams : {1, 4}) {
      // The coder is told only capacity; the 32 filler bytes behind it must survive, whatever it
      // returns.
      std::vector<uint8_t> out(capacity + 32, 0x5A);
      const size_t r = nbStreams == 1
                           ? HUF_compress1X_usingCTable(out.data(), capacity, bytes.data(),
                                                        bytes.size(), b.table.data())
                           : HUF_compress4X_usingCTable(out.data(), capacity, bytes.data(),
                                                        bytes.size(), b.table.data());
      for (size_t i = capacity; i < out.size(); ++i) {
        ASSERT_EQ(out[i], 0x5A) << "capacity " << capacity << " streams " << nbStreams;
      }
      const size_t needed = nbStreams == 1 ? one : four;
      // Too little room has to end in 0. With enough room, 0 is still accepted, because the coder
      // may want some slack, but any other result must be the full size and never a shortened
      // stream.
      if (capacity < needed) {
        EXPECT_EQ(r, 0u) << capacity;
      }
      if (r != 0) {
        EXPECT_EQ(r, needed) << capacity;
      }
    }
  }
}

// A block entry's output decoded as the literals decoder would: 0 is raw,
// 1 is RLE, otherwise a description and streams (or, with a reused table,
// streams only, decoded with that table's description).
Bytes decodeBlock(const std::vector<uint8_t>& out, size_t size, size_t srcSize, int nbStreams,
                  const Bytes& src, const std::vector<uint8_t>* reusedDesc = nullptr) {
  // A size of 0 returns the source itself, so the comparison then always succeeds. Tests that need
  // real compression must check the size separately.
  if (size == 0) return src;
  if (size == 1) return Bytes(srcSize, out[0]);
  std::vector<HUF_DTable> dt = newDTable();
  Bytes decoded(srcSize);
  size_t r;
  // A reused table leaves no description in the output, so the decoding table has to be loaded
  // from the earlier one first. Otherwise the DCtx calls read the description at the start of the
  // output.
  if (reusedDesc) {
    EXPECT_EQ(HUF_readDTableX1(dt.data(), reusedDesc->data(), reusedDesc->size()),
              reusedDesc->size());
    r = nbStreams == 1
            ? HUF_decompress1X_usingDTable(decoded.data(), srcSize, out.data(), size, dt.data())
            : HUF_decompress4X_usingDTable(decoded.data(), srcSize, out.data(), size, dt.data());
  } else {
    r = nbStreams == 1
            ? HUF_decompress1X1_DCtx(dt.data(), decoded.data(), srcSize, out.data(), size)
            : HUF_decompress4X1_DCtx(dt.data(), decoded.data(), srcSize, out.data(), size);
  }
  EXPECT_EQ(r, srcSize) << HUF_getErrorName(r);
  return decoded;
}

size_t compressBlock(int nbStreams, std::vector<uint8_t>& out, size_t capacity, const Bytes& src,
                     Table* prev = nullptr, HUF_repeat* repeat = nullptr, int preferRepeat = 0) {
  // The static workspace keeps what the previous call left in it, so every later block also checks
  // that its result does not depend on the initial content. It also means that this helper must
  // not run on two threads at once.
  alignas(4) static uint8_t wksp[HUF_WORKSPACE_SIZE];
  return nbStreams == 1
             ? HUF_compress1X_repeat(out.data(), capacity, src.data(), src.size(), 255, 11, wksp,
                                     sizeof wksp, prev ? prev->data() : nullptr, repeat,
                                     preferRepeat, 0)
             : HUF_compress4X_repeat(out.data(), capacity, src.data(), src.size(), 255, 11, wksp,
                                     sizeof wksp, prev ? prev->data() : nullptr, repeat,
                                     preferRepeat, 0);
}

TEST(HuffmanCompressTest, BlocksRoundTrip) {
  std::vector<entropy_inputs::Input> inputs = entropy_inputs::literalInputs();
  inputs.push_back({"oneByte", Bytes{'x'}});
  inputs.push_back({"repeatedByte", Bytes(3000, 'r')});
  for (const auto& input : inputs) {
    for (int nbStreams : {1, 4}) {
      std::vector<uint8_t> out(HUF_compressBound(input.bytes.size()) + 32, 0x77);
      // capacity stops 32 bytes before the end of the vector, and that tail serves as the guard.
      // compressBlock takes the capacity separately for this purpose.
      const size_t capacity = out.size() - 32;
      const size_t size = compressBlock(nbStreams, out, capacity, input.bytes);
      ASSERT_FALSE(HUF_isError(size)) << input.name << ": " << HUF_getErrorName(size);
      for (size_t i = capacity; i < out.size(); ++i) ASSERT_EQ(out[i], 0x77) << input.name;
      if (size > 1) {
        // A compressed result must save at least 2 bytes, otherwise the block has to be reported
        // as 0.
        EXPECT_LT(size, input.bytes.size() - 1) << input.name;
      }
      EXPECT_EQ(decodeBlock(out, size, input.bytes.size(), nbStreams, input.bytes), input.bytes)
          << input.name << " streams " << nbStreams;
      // All 256 values occur about equally often, so codes would take 8 bits each and save
      // nothing.
      if (input.name == "uniform128k") {
        EXPECT_EQ(size, 0u);
      }
      if (input.name == "repeatedByte" || input.name == "oneByte") {
        EXPECT_EQ(size, 1u);
      }
      if (input.name == "text128k" || input.name == "binary128k") {
        EXPECT_GT(size, 1u);
      }

      // The same block into every smaller capacity: 0 or a valid result, never a store past it.
      if (size > 1) {
        // Size 1 leaves room for a repeated byte only, and size - 1 misses by a single byte. At
        // the exact size the coder may still decline, so only smaller capacities are required to
        // fail.
        for (size_t cap : {size_t{1}, size_t{20}, size - 1, size}) {
          std::vector<uint8_t> small(cap + 32, 0x66);
          const size_t r = compressBlock(nbStreams, small, cap, input.bytes);
          for (size_t i = cap; i < small.size(); ++i) ASSERT_EQ(small[i], 0x66) << input.name;
          if (!HUF_isError(r) && r > 1) {
            EXPECT_EQ(decodeBlock(small, r, input.bytes.size(), nbStreams, input.bytes),
                      input.bytes);
          }
          if (cap < size) {
            EXPECT_TRUE(HUF_isError(r) || r == 0) << input.name << " cap " << cap;
          }
        }
      }
    }
  }
}

TEST(HuffmanCompressTest, BlockThresholds) {
  std::vector<uint8_t> out(4096);
  // 1000 bytes whose most frequent byte occurs 11 times: (1000 >> 7) + 4 = 11.
  Bytes flat;
  for (int i = 0; i < 1000; ++i) flat.push_back(static_cast<uint8_t>(i % 91));
  // 1000 is 10 * 91 + 90, so values 0 to 89 occur 11 times and value 90 occurs 10 times.
  ASSERT_EQ(countsOf(flat).count[0], 11u);
  EXPECT_EQ(compressBlock(4, out, out.size(), flat), 0u);
  // Four streams on 11 bytes: nothing to gain, 0.
  EXPECT_EQ(compressBlock(4, out, out.size(),
                          Bytes{'a', 'a', 'a', 'a', 'a', 'a', 'a', 'b', 'b', 'c', 'c'}),
            0u);
  alignas(4) uint8_t wksp[HUF_WORKSPACE_SIZE + 4];
  const Bytes text = entropy_inputs::slice(headerText(), 0, 1000);
  // Each of the following calls breaks one rule and keeps the others, so that the expected code
  // can come from one check only. The 4 spare bytes keep the shifted workspace inside the array.
  EXPECT_EQ(HUF_compress4X_wksp(out.data(), out.size(), text.data(), text.size(), 255, 11, wksp,
                                HUF_WORKSPACE_SIZE - 1),
            ZSTD_ERROR(workSpace_tooSmall));
  EXPECT_EQ(HUF_compress4X_wksp(out.data(), out.size(), text.data(), text.size(), 255, 11, wksp + 2,
                                HUF_WORKSPACE_SIZE),
            ZSTD_ERROR(GENERIC));
  EXPECT_EQ(HUF_compress4X_wksp(out.data(), out.size(), text.data(), text.size(), 255, 13, wksp,
                                HUF_WORKSPACE_SIZE),
            ZSTD_ERROR(tableLog_tooLarge));
  EXPECT_EQ(HUF_compress4X_wksp(out.data(), out.size(), text.data(), text.size(), 256, 11, wksp,
                                HUF_WORKSPACE_SIZE),
            ZSTD_ERROR(maxSymbolValue_tooLarge));
  const Bytes big(HUF_BLOCKSIZE_MAX + 1, 'a');
  EXPECT_EQ(HUF_compress4X_wksp(out.data(), out.size(), big.data(), big.size(), 255, 11, wksp,
                                HUF_WORKSPACE_SIZE),
            ZSTD_ERROR(srcSize_wrong));
  // No room at all is reported as 0, like any other block that does not pay, and not as an error.
  EXPECT_EQ(HUF_compress(out.data(), 0, text.data(), text.size()), 0u);
  // The text holds bytes above 100, such as most lower-case letters, so the stated bound is wrong
  // for it.
  EXPECT_EQ(HUF_compress1X(out.data(), out.size(), text.data(), text.size(), 100, 11),
            ZSTD_ERROR(maxSymbolValue_tooSmall));
}

// Two neighbouring stretches of the same text: the second block can reuse
// the first one's table.
struct TwoBlocks {
  Bytes first = entropy_inputs::slice(headerText(), 0, 40000);
  Bytes second = entropy_inputs::slice(headerText(), 40000, 40000);
};

TEST(HuffmanCompressTest, RepeatedTableIsReusedWhenItPays) {
  const TwoBlocks blocks;
  for (int nbStreams : {1, 4}) {
    std::vector<uint8_t> out(HUF_compressBound(blocks.first.size()));
    Table prev(HUF_CTABLE_SIZE, HUF_codeEntry{0, 0});
    // With this state the content of prev is ignored, and the call only stores its new table
    // there.
    HUF_repeat repeat = HUF_repeat_none;
    const size_t firstSize =
        compressBlock(nbStreams, out, out.size(), blocks.first, &prev, &repeat);
    ASSERT_GT(firstSize, 1u);
    EXPECT_EQ(repeat, HUF_repeat_none);
    // The new table was kept for the next block.
    const Counts c = countsOf(blocks.first);
    EXPECT_TRUE(HUF_validateCTable(prev.data(), c.count.data(), c.maxSymbol));

    unsigned maxBits = 0;
    // The table does not record its longest code, but writing the description needs it, so it is
    // collected from the entries.
    for (const auto& e : prev) maxBits = std::max<unsigned>(maxBits, e.nbBits);
    const std::vector<uint8_t> prevDesc = descriptionOf(prev, c.maxSymbol, maxBits);

    // preferRepeat with a checked table: the streams alone, with the old table.
    repeat = HUF_repeat_check;
    const Bytes& again = blocks.first;
    const size_t reused = compressBlock(nbStreams, out, out.size(), again, &prev, &repeat, 1);
    ASSERT_GT(reused, 1u);
    EXPECT_EQ(repeat, HUF_repeat_check);
    // The same block coded with the same table gives identical streams, so the output shrinks by
    // exactly the description that is left out.
    EXPECT_EQ(reused, firstSize - prevDesc.size());
    EXPECT_EQ(decodeBlock(out, reused, again.size(), nbStreams, again, &prevDesc), again);
  }
}

TEST(HuffmanCompressTest, CheckedTableLackingAByteIsNotUsed) {
  const TwoBlocks blocks;
  // A previous table that has no code for one byte of the new block.
  Bytes withoutX = blocks.first;
  for (auto& b : withoutX) {
    if (b == 'x') b = 'y';
  }
  // The second block must contain the byte that the table lacks, or the test would show nothing.
  ASSERT_GT(countsOf(blocks.second).count['x'], 0u);
  for (int preferRepeat : {0, 1}) {
    for (int nbStreams : {1, 4}) {
      Table prev(HUF_CTABLE_SIZE, HUF_codeEntry{0, 0});
      const Built b = buildFor(withoutX, 11);
      // The table is set up again for every combination, because compressBlock replaces it.
      prev = b.table;
      ASSERT_EQ(prev['x'].nbBits, 0);
      HUF_repeat repeat = HUF_repeat_check;
      std::vector<uint8_t> out(HUF_compressBound(blocks.second.size()));
      const size_t size =
          compressBlock(nbStreams, out, out.size(), blocks.second, &prev, &repeat, preferRepeat);
      ASSERT_GT(size, 1u);
      // The state falls back to none, even with preferRepeat set: a preference for the old table
      // cannot make up for a missing code.
      EXPECT_EQ(repeat, HUF_repeat_none);
      EXPECT_NE(prev['x'].nbBits, 0) << "the new table replaced the old one";
      EXPECT_EQ(decodeBlock(out, size, blocks.second.size(), nbStreams, blocks.second),
                blocks.second);
    }
  }
}

// A table read from a dictionary's description that leaves bytes out: it is
// declared "valid", but it cannot code those bytes, so a block holding one
// gets a table of its own instead of silently corrupted literals.
TEST(HuffmanCompressTest, DictionaryTableWithoutAByteFallsBackToANewTable) {
  const TwoBlocks blocks;
  Bytes withoutX = blocks.first;
  for (auto& b : withoutX) {
    if (b == 'x') b = 'y';
  }
  const Built b = buildFor(withoutX, 11);
  const std::vector<uint8_t> desc = descriptionOf(b.table, b.maxSymbol, b.maxBits);
  Table dictTable(HUF_CTABLE_SIZE);
  unsigned maxSymbol = 255;
  ASSERT_EQ(HUF_readCTable(dictTable.data(), &maxSymbol, desc.data(), desc.size()), desc.size());
  EXPECT_EQ(dictTable['x'].nbBits, 0) << "weight 0 reads as no code";
  // Entries above the last described symbol must be cleared too, since a leftover length would
  // pass for a usable code.
  for (unsigned s = maxSymbol + 1; s < HUF_CTABLE_SIZE; ++s) EXPECT_EQ(dictTable[s].nbBits, 0);

  for (int preferRepeat : {0, 1}) {
    for (int nbStreams : {1, 4}) {
      // Each combination works on a copy, because the call overwrites prev with the new table.
      Table prev = dictTable;
      HUF_repeat repeat = HUF_repeat_valid;
      std::vector<uint8_t> out(HUF_compressBound(blocks.second.size()));
      const size_t size =
          compressBlock(nbStreams, out, out.size(), blocks.second, &prev, &repeat, preferRepeat);
      ASSERT_GT(size, 1u);
      EXPECT_EQ(repeat, HUF_repeat_none);
      EXPECT_EQ(decodeBlock(out, size, blocks.second.size(), nbStreams, blocks.second),
                blocks.second)
          << "preferRepeat " << preferRepeat;
    }
  }

  // A block that the dictionary's table does cover may still reuse it.
  Bytes covered = blocks.second;
  for (auto& c : covered) {
    // Bytes without a code become 'y', which has one because it took the place of 'x' in the text
    // the table was built from.
    if (dictTable[c].nbBits == 0) c = 'y';
  }
  Table prev = dictTable;
  HUF_repeat repeat = HUF_repeat_valid;
  std::vector<uint8_t> out(HUF_compressBound(covered.size()));
  const size_t size = compressBlock(4, out, out.size(), covered, &prev, &repeat, 1);
  ASSERT_GT(size, 1u);
  // The table lacks some byte values, so the state drops from valid to check: later blocks must be
  // compared with it before reuse.
  EXPECT_EQ(repeat, HUF_repeat_check);
  // The output holds streams only, so decoding needs the dictionary's description.
  EXPECT_EQ(decodeBlock(out, size, covered.size(), 4, covered, &desc), covered);
}

// A valid table that codes all 256 byte values is used without counting.
TEST(HuffmanCompressTest, ValidFullTableIsUsedAsIs) {
  // Starting every count at 1 gives each byte value a code, whether or not the text contains it.
  std::vector<unsigned> counts(256, 1);
  const Bytes text = entropy_inputs::slice(headerText(), 0, 20000);
  for (uint8_t c : text) counts[c] += 10;
  Table full(HUF_CTABLE_SIZE);
  const size_t maxBits = HUF_buildCTable(full.data(), counts.data(), 255, 11);
  ASSERT_EQ(maxBits, 11u);
  // 255 weights are more than the direct form can hold, so this description has to be the
  // FSE-compressed one.
  const std::vector<uint8_t> desc = descriptionOf(full, 255, 11);
  for (int nbStreams : {1, 4}) {
    Table prev = full;
    HUF_repeat repeat = HUF_repeat_valid;
    std::vector<uint8_t> out(HUF_compressBound(text.size()));
    const size_t size = compressBlock(nbStreams, out, out.size(), text, &prev, &repeat, 1);
    ASSERT_GT(size, 1u);
    // Unlike the table with gaps in the test above, this one keeps its state, as no block can
    // contain a byte it cannot code.
    EXPECT_EQ(repeat, HUF_repeat_valid);
    EXPECT_EQ(decodeBlock(out, size, text.size(), nbStreams, text, &desc), text);
  }
}

}  // namespace

namespace {

// A block so short that a new description cannot pay (h + 12 >= n): no new
// table; a previous table that codes it may still be used.
TEST(HuffmanCompressTest, ShortBlockNeverTakesANewTable) {
  const Bytes longer = entropy_inputs::slice(headerText(), 0, 20000);
  // The text has 29 bytes, so a description of 17 bytes or more cannot pay. Byte 'a' occurs 6
  // times, above (29 >> 7) + 4 = 4, so the frequency threshold does not end the attempt earlier.
  const std::string text = "aaaaaabbbbccdefghijklmnopqrst";
  const Bytes shortBlock(text.begin(), text.end());
  std::vector<uint8_t> out(256);
  Table prev(HUF_CTABLE_SIZE, HUF_codeEntry{0, 0});
  HUF_repeat repeat = HUF_repeat_none;
  EXPECT_EQ(compressBlock(1, out, out.size(), shortBlock, &prev, &repeat), 0u);
  EXPECT_EQ(prev['a'].nbBits, 0) << "no new table was taken";

  std::vector<unsigned> counts(256, 1);
  for (uint8_t c : longer) counts[c] += 100;
  ASSERT_EQ(HUF_buildCTable(prev.data(), counts.data(), 255, 11), 11u);
  const std::vector<uint8_t> desc = descriptionOf(prev, 255, 11);
  repeat = HUF_repeat_check;
  // preferRepeat keeps its default of 0 here, so the old table is chosen because it is the only
  // one that saves space.
  const size_t size = compressBlock(1, out, out.size(), shortBlock, &prev, &repeat);
  ASSERT_GT(size, 1u);
  EXPECT_LT(size, shortBlock.size() - 1);
  EXPECT_EQ(repeat, HUF_repeat_check);
  EXPECT_EQ(decodeBlock(out, size, shortBlock.size(), 1, shortBlock, &desc), shortBlock);
}

}  // namespace

namespace {

// A table with a length no builder gives is refused before any store.
TEST(HuffmanCompressTest, TableWithOverlongCodesIsNotUsed) {
  Table table(HUF_CTABLE_SIZE, HUF_codeEntry{0, 0});
  table['a'] = HUF_codeEntry{1, 1};
  // The length 200 belongs to the only byte in the input, so the coder would meet it at the very
  // first literal.
  table['b'] = HUF_codeEntry{0, 200};
  const Bytes bytes(1000, 'b');
  std::vector<uint8_t> out(64, 0x33);
  // The coder is told 32 of the 64 bytes, and the second half is the guard that the loop at the
  // end inspects.
  EXPECT_EQ(HUF_compress1X_usingCTable(out.data(), 32, bytes.data(), bytes.size(), table.data()),
            0u);
  EXPECT_EQ(HUF_compress4X_usingCTable(out.data(), 32, bytes.data(), bytes.size(), table.data()),
            0u);
  for (size_t i = 32; i < out.size(); ++i) EXPECT_EQ(out[i], 0x33);
}

}  // namespace

namespace {

// Random alphabets and skews, from a few symbols to all 256 and from flat to
// steep: every code is complete within its limit and every block decodes.
TEST(HuffmanCompressTest, RandomDistributionsRoundTrip) {
  std::mt19937 rng(2024);
  for (int round = 0; round < 300; ++round) {
    // The alphabet has 2 to 256 symbols.
    const unsigned alphabet = 2 + rng() % 255;
    const double steepness = (rng() % 400) / 100.0;
    std::vector<double> weights(alphabet);
    // A steepness of 0 makes all symbols equally likely. At 2 the second symbol is 4 times and the
    // third 9 times rarer than the first.
    for (unsigned s = 0; s < alphabet; ++s) weights[s] = 1.0 / std::pow(s + 1.0, steepness);
    std::discrete_distribution<int> dist(weights.begin(), weights.end());
    const size_t size = 1 + rng() % 6000;
    Bytes bytes(size);
    // The offset moves the alphabet within the byte range without leaving it: 256 symbols allow
    // only 0, while 2 symbols allow up to 254, for the bytes 254 and 255.
    const unsigned offset = rng() % (257 - alphabet);
    for (auto& b : bytes) b = static_cast<uint8_t>(offset + static_cast<unsigned>(dist(rng)));
    const std::string name = "round " + std::to_string(round);

    const Counts c = countsOf(bytes);
    unsigned present = 0;
    for (unsigned s = 0; s <= c.maxSymbol; ++s) present += c.count[s] != 0;
    // A short block may contain a single symbol, for which the builder returns an error, so only
    // the block test below covers it.
    if (present >= 2) {
      // Finds the fewest bits that give each present symbol a code, for example 3 for 5 symbols
      // and 8 for 200. A limit below that would be refused by the builder.
      unsigned minLimit = 1;
      while ((1u << minLimit) < present) ++minLimit;
      // The random part gives 6 to 12 bits, and the maximum raises it where the alphabet needs
      // more.
      const unsigned limit = std::max(minLimit, 6 + static_cast<unsigned>(rng() % 7));
      Table table(HUF_CTABLE_SIZE);
      const size_t r = HUF_buildCTable(table.data(), c.count.data(), c.maxSymbol, limit);
      ASSERT_FALSE(HUF_isError(r)) << name;
      expectCompleteCode(name, table, c.count.data(), c.maxSymbol, static_cast<unsigned>(r), limit);
    }

    for (int nbStreams : {1, 4}) {
      std::vector<uint8_t> out(HUF_compressBound(size) + 16, 0x44);
      const size_t capacity = out.size() - 16;
      const size_t r = compressBlock(nbStreams, out, capacity, bytes);
      // With the full bound as capacity an error is never acceptable, but 0 and 1 are: decodeBlock
      // treats them as raw and repeated bytes.
      ASSERT_FALSE(HUF_isError(r)) << name << ": " << HUF_getErrorName(r);
      for (size_t i = capacity; i < out.size(); ++i) ASSERT_EQ(out[i], 0x44) << name;
      ASSERT_EQ(decodeBlock(out, r, size, nbStreams, bytes), bytes)
          << name << " streams " << nbStreams;
    }
  }
}

}  // namespace
