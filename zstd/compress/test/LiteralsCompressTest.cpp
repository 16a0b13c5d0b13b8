#include "zstd/compress/LiteralsCompress.h"

#include <gtest/gtest.h>
#include <string.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zstd/compress/test/EntropyInputs.h"
#include "zstd/compress/test/MachineFiles.h"
#include "zstd/decompress/BlockDecode.h"
#include "zstd/decompress/DecompressionContext.h"

namespace {

using entropy_inputs::Bytes;

struct DCtxDeleter {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};
using DCtxPtr = std::unique_ptr<ZSTD_DCtx, DCtxDeleter>;

DCtxPtr startedDCtx() {
  DCtxPtr d(ZSTD_createDCtx());
  ZSTD_decompressBegin(d.get());
  return d;
}

enum Type { kRaw = 0, kRle = 1, kCompressed = 2, kTreeless = 3 };

int typeOf(const Bytes& section) { return section[0] & 3; }
unsigned sizeFormatOf(const Bytes& section) { return (section[0] >> 2) & 3; }

// Encodes one literals section from prev into next; the section is cut to
// its size. The destination has room for the input and more.
struct Encoded {
  size_t result;
  Bytes section;
};

Encoded encode(const ZSTD_hufEntropy& prev, ZSTD_hufEntropy& next, const Bytes& src,
               ZSTD_strategy strategy = ZSTD_fast, int disabled = 0) {
  alignas(4) static uint8_t workspace[HUF_WORKSPACE_SIZE];
  Bytes dst(src.size() + 64);
  const size_t r = ZSTD_encodeLiterals(&prev, &next, strategy, disabled, dst.data(), dst.size(),
                                       src.data(), src.size(), workspace, sizeof workspace, 0);
  if (!ZSTD_isError(r)) dst.resize(r);
  return {r, dst};
}

// Decodes a section with our decoder; the section must be consumed whole.
Bytes decode(ZSTD_DCtx* dctx, const Bytes& section) {
  // The decoder reads the section from a block; give it the room a block has.
  Bytes block(section);
  block.resize(section.size() + 64, 0);
  const size_t r = ZSTD_decodeLiteralsBlock(dctx, block.data(), block.size());
  EXPECT_FALSE(ZSTD_isError(r)) << ZSTD_getErrorName(r);
  if (ZSTD_isError(r)) return {};
  EXPECT_EQ(r, section.size());
  return Bytes(dctx->litPtr, dctx->litPtr + dctx->litSize);
}

ZSTD_hufEntropy noTable() {
  ZSTD_hufEntropy e;
  memset(&e, 0, sizeof e);
  e.repeatMode = HUF_repeat_none;
  return e;
}

// Text of a given size from the standard headers.
Bytes text(size_t size, size_t from = 0) { return entropy_inputs::slice(headerText(), from, size); }

// Two letters, a often: a few bits per byte, a tiny table description.
Bytes lopsided(size_t size) {
  Bytes b(size, 'a');
  for (size_t i = 0; i < size; i += 5) b[i] = 'b';
  return b;
}

TEST(LiteralsCompressTest, RawHeaderForms) {
  struct Case {
    size_t size;
    Bytes header;
  };
  const Case cases[] = {
      {0, {0x00}},
      {1, {0x08}},
      {31, {0xF8}},
      {32, {0x04, 0x02}},  // size format 1: 32 << 4 | 1 << 2
      {4095, {0xF4, 0xFF}},
      {4096, {0x0C, 0x00, 0x01}},  // size format 3: 20 bits
      {100000, {0x0C, 0x6A, 0x18}},
  };
  const std::string& binary = sharedLibraryBytes();
  for (const Case& c : cases) {
    const Bytes src = entropy_inputs::slice(binary, 5000, c.size);
    Bytes dst(c.size + 3);
    const size_t r = ZSTD_writeRawLiterals(dst.data(), dst.size(), src.data(), src.size());
    ASSERT_EQ(r, c.header.size() + c.size) << c.size;
    EXPECT_EQ(Bytes(dst.begin(), dst.begin() + static_cast<long>(c.header.size())), c.header);
    dst.resize(r);
    DCtxPtr d = startedDCtx();
    EXPECT_EQ(decode(d.get(), dst), src) << c.size;
    // One byte less room: refused, nothing written past it.
    Bytes small(r - 1 + 16, 0xA5);
    EXPECT_EQ(ZSTD_getErrorCode(ZSTD_writeRawLiterals(small.data(), r - 1, src.data(), src.size())),
              ZSTD_error_dstSize_tooSmall);
    for (size_t i = r - 1; i < small.size(); ++i) ASSERT_EQ(small[i], 0xA5);
  }
}

TEST(LiteralsCompressTest, EmptySectionIsOneRawByte) {
  ZSTD_hufEntropy prev = noTable(), next;
  const Encoded e = encode(prev, next, Bytes{});
  EXPECT_EQ(e.section, Bytes{0x00});
}

TEST(LiteralsCompressTest, RunOfOneByteKeepsThePreviousTable) {
  // A previous table in force: the run must not disturb it.
  ZSTD_hufEntropy prev = noTable(), next;
  const Encoded first = encode(prev, next, text(20000));
  ASSERT_EQ(typeOf(first.section), kCompressed);
  prev = next;

  const Bytes run(100, 'q');
  ZSTD_hufEntropy after;
  const Encoded e = encode(prev, after, run);
  EXPECT_EQ(e.section, (Bytes{0x45, 0x06, 'q'}));
  EXPECT_EQ(memcmp(&after, &prev, sizeof prev), 0);
  DCtxPtr d = startedDCtx();
  EXPECT_EQ(decode(d.get(), e.section), run);

  // The run section bounds its writes too.
  Bytes small(2 + 8, 0xA5);
  EXPECT_EQ(ZSTD_getErrorCode(ZSTD_writeRleLiterals(small.data(), 2, run.data(), run.size())),
            ZSTD_error_dstSize_tooSmall);
  for (size_t i = 0; i < small.size(); ++i) ASSERT_EQ(small[i], 0xA5);
}

TEST(LiteralsCompressTest, SmallSectionsAreNotTried) {
  ZSTD_hufEntropy prev = noTable(), next;
  // 63 bytes that would code well stay raw; 64 are coded.
  EXPECT_EQ(typeOf(encode(prev, next, lopsided(63)).section), kRaw);
  const Encoded e64 = encode(prev, next, lopsided(64));
  EXPECT_EQ(typeOf(e64.section), kCompressed);
  DCtxPtr d = startedDCtx();
  EXPECT_EQ(decode(d.get(), e64.section), lopsided(64));
}

TEST(LiteralsCompressTest, StreamsAndHeaderSizes) {
  struct Case {
    size_t size;
    unsigned sizeFormat;  // 0 one stream; 1, 2, 3 four streams with 3-, 4-, 5-byte headers
    size_t headerSize;
  };
  const Case cases[] = {{255, 0, 3},   {256, 1, 3},   {1023, 1, 3},      {1024, 2, 4},
                        {16383, 2, 4}, {16384, 3, 5}, {128 * 1024, 3, 5}};
  for (const Case& c : cases) {
    const Bytes src = text(c.size, 3000);
    ZSTD_hufEntropy prev = noTable(), next;
    const Encoded e = encode(prev, next, src);
    ASSERT_FALSE(ZSTD_isError(e.result)) << c.size;
    ASSERT_EQ(typeOf(e.section), kCompressed) << c.size;
    EXPECT_EQ(sizeFormatOf(e.section), c.sizeFormat) << c.size;
    // The regenerated size follows the type and size format.
    uint64_t h = 0;
    for (size_t i = 0; i < c.headerSize; ++i) h |= uint64_t{e.section[i]} << (8 * i);
    const unsigned bits = c.headerSize == 3 ? 10 : c.headerSize == 4 ? 14 : 18;
    EXPECT_EQ((h >> 4) & ((uint64_t{1} << bits) - 1), c.size);
    EXPECT_EQ(h >> (4 + bits), e.section.size() - c.headerSize);
    EXPECT_EQ(next.repeatMode, HUF_repeat_check);
    DCtxPtr d = startedDCtx();
    EXPECT_EQ(decode(d.get(), e.section), src) << c.size;
  }
}

TEST(LiteralsCompressTest, TablesKnownToCodeEveryByteAreTriedOnTinySections) {
  // A table that codes every byte value, as a dictionary gives one.
  unsigned count[256];
  for (unsigned s = 0; s < 256; ++s) count[s] = 1;
  count[unsigned{'a'}] = 4000;
  count[unsigned{'b'}] = 1000;
  ZSTD_hufEntropy valid = noTable();
  const size_t maxBits = HUF_buildCTable(valid.codeTable, count, 255, 11);
  ASSERT_FALSE(ZSTD_isError(maxBits));
  valid.repeatMode = HUF_repeat_valid;

  // The decoder needs the same table in force: a first section carries its
  // description. Then 7 bytes ride on it without one.
  Bytes first(5000 + 256);
  for (size_t i = 0; i < first.size(); ++i) first[i] = i < 256 ? static_cast<uint8_t>(i) : 'a';
  for (size_t i = 256; i < first.size(); i += 5) first[i] = 'b';
  DCtxPtr d = startedDCtx();
  {
    Bytes dst(first.size() + 300);
    const size_t header = 4;
    const size_t n = HUF_writeCTable(dst.data() + header, dst.size() - header, valid.codeTable, 255,
                                     static_cast<unsigned>(maxBits));
    ASSERT_FALSE(ZSTD_isError(n));
    const size_t streams =
        HUF_compress4X_usingCTable(dst.data() + header + n, dst.size() - header - n, first.data(),
                                   first.size(), valid.codeTable);
    ASSERT_GT(streams, 0u);
    const uint32_t h = 2 | (2u << 2) | static_cast<uint32_t>(first.size()) << 4 |
                       static_cast<uint32_t>(n + streams) << 18;
    MEM_writeLE32(dst.data(), h);
    dst.resize(header + n + streams);
    ASSERT_EQ(decode(d.get(), dst), first);
  }

  const Bytes seven = {'a', 'a', 'b', 'a', 'a', 'a', 'a'};
  ZSTD_hufEntropy next;
  const Encoded e = encode(valid, next, seven);
  EXPECT_EQ(typeOf(e.section), kTreeless);
  EXPECT_EQ(sizeFormatOf(e.section), 0u);  // one stream
  EXPECT_EQ(decode(d.get(), e.section), seven);
  // Without that knowledge 7 bytes are too few to try.
  ZSTD_hufEntropy check = valid;
  check.repeatMode = HUF_repeat_check;
  EXPECT_EQ(typeOf(encode(check, next, seven).section), kRaw);

  // Up to 1023 bytes use one stream with a 3-byte header on such a table.
  const Bytes longer = lopsided(1023);
  const Encoded e1023 = encode(valid, next, longer);
  EXPECT_EQ(typeOf(e1023.section), kTreeless);
  EXPECT_EQ(sizeFormatOf(e1023.section), 0u);
  EXPECT_EQ(decode(d.get(), e1023.section), longer);
}

TEST(LiteralsCompressTest, PreviousTableIsReusedWhenItPays) {
  // Consecutive slices of one header: the fast strategies prefer the old
  // table for small sections, the others weigh it against a new one.
  for (ZSTD_strategy strategy : {ZSTD_fast, ZSTD_lazy2, ZSTD_btultra2}) {
    ZSTD_hufEntropy prev = noTable();
    DCtxPtr d = startedDCtx();
    std::map<int, int> types;
    size_t from = 0;
    for (size_t size : {6000, 900, 700, 3000, 1000, 12000, 800, 500}) {
      const Bytes src = text(size, from);
      from += size;
      ZSTD_hufEntropy next;
      const Encoded e = encode(prev, next, src, strategy);
      ASSERT_FALSE(ZSTD_isError(e.result));
      ++types[typeOf(e.section)];
      ASSERT_EQ(decode(d.get(), e.section), src) << strategy << " " << size;
      if (typeOf(e.section) == kTreeless) {
        // Reuse keeps the table as it was.
        EXPECT_EQ(memcmp(next.codeTable, prev.codeTable, sizeof prev.codeTable), 0);
        EXPECT_EQ(next.repeatMode, prev.repeatMode);
      }
      prev = next;
    }
    EXPECT_GT(types[kTreeless], 0) << strategy;
    EXPECT_GT(types[kCompressed], 0) << strategy;
  }
}

TEST(LiteralsCompressTest, TooLittleGainStaysRawWithThePreviousState) {
  ZSTD_hufEntropy prev = noTable(), next;
  ASSERT_EQ(typeOf(encode(prev, next, text(8000)).section), kCompressed);
  prev = next;
  // Random bytes cannot save (size >> 6) + 2 bytes.
  const Bytes random = entropy_inputs::uniformBytes(50000, 9);
  ZSTD_hufEntropy after;
  const Encoded e = encode(prev, after, random);
  EXPECT_EQ(typeOf(e.section), kRaw);
  EXPECT_EQ(e.section.size(), random.size() + 3);
  EXPECT_EQ(memcmp(&after, &prev, sizeof prev), 0);
}

TEST(LiteralsCompressTest, DisabledLiteralsAreRaw) {
  ZSTD_hufEntropy prev = noTable(), next;
  const Encoded e = encode(prev, next, text(20000), ZSTD_fast, 1);
  EXPECT_EQ(typeOf(e.section), kRaw);
  struct Case {
    ZSTD_literalCompressionMode_e mode;
    ZSTD_strategy strategy;
    unsigned targetLength;
    bool disabled;
  };
  const Case cases[] = {
      {ZSTD_lcm_auto, ZSTD_fast, 0, false},           {ZSTD_lcm_auto, ZSTD_fast, 1, true},
      {ZSTD_lcm_auto, ZSTD_dfast, 1, false},          {ZSTD_lcm_huffman, ZSTD_fast, 7, false},
      {ZSTD_lcm_uncompressed, ZSTD_btultra, 0, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZSTD_literalsCompressionDisabled(c.mode, c.strategy, c.targetLength), c.disabled)
        << c.mode << " " << c.strategy << " " << c.targetLength;
  }
}

TEST(LiteralsCompressTest, EveryCapacityIsRespected) {
  // Every capacity up to the whole section: error 70 or a section that fits
  // and decodes, and nothing written past the capacity.
  std::vector<entropy_inputs::Input> inputs = {
      {"text300", text(300)},
      {"text5000", text(5000, 777)},
      {"run2000", Bytes(2000, 'z')},
      {"lopsided100", lopsided(100)},
      {"binary20000", entropy_inputs::slice(sharedLibraryBytes(), 90000, 20000)}};
  for (const auto& input : inputs) {
    ZSTD_hufEntropy prev = noTable(), next;
    const size_t full = encode(prev, next, input.bytes).section.size();
    const size_t step = full > 2000 ? 37 : 1;
    for (size_t cap = 0; cap <= full + 4; cap += (cap + step <= full ? step : 1)) {
      alignas(4) static uint8_t workspace[HUF_WORKSPACE_SIZE];
      Bytes dst(cap + 32, 0xA5);
      ZSTD_hufEntropy n2;
      const size_t r =
          ZSTD_encodeLiterals(&prev, &n2, ZSTD_fast, 0, dst.data(), cap, input.bytes.data(),
                              input.bytes.size(), workspace, sizeof workspace, 0);
      for (size_t i = cap; i < dst.size(); ++i) ASSERT_EQ(dst[i], 0xA5) << input.name << cap;
      if (ZSTD_isError(r)) {
        ASSERT_EQ(ZSTD_getErrorCode(r), ZSTD_error_dstSize_tooSmall) << input.name << cap;
        continue;
      }
      ASSERT_LE(r, cap);
      dst.resize(r);
      DCtxPtr d = startedDCtx();
      ASSERT_EQ(decode(d.get(), dst), input.bytes) << input.name << " cap " << cap;
    }
  }
}

}  // namespace
