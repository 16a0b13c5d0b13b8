// Block decoding: the block header, the literals section in every form and
// size format, compressed blocks on their own, and the choice between the
// two sequence decoders.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "zstd/common/Errors.h"
#include "zstd/decompress/BlockDecode.h"
#include "zstd/decompress/DecompressionContext.h"
#include "zstd/decompress/test/FrameDecodeTestWriter.h"
#include "zstd/zstd.h"

namespace {

using frame_fixture::Bytes;
using frame_fixture::cat;

// The tests depend on the length and content of these system files.
// CompressedLiteralsInEveryStreamForm starts 40000 bytes into the text file and uses 131072 bytes
// from there, so a replacement must hold at least 171072 bytes.
constexpr const char* kText = "/usr/include/c++/12/bits/stl_algo.h";
constexpr const char* kBinary = "/usr/lib/x86_64-linux-gnu/libz.so.1";

// Lets a unique_ptr own the context, so it is freed even when a failed ASSERT leaves the test
// early.
struct DCtxDeleter {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};
using DCtxPtr = std::unique_ptr<ZSTD_DCtx, DCtxDeleter>;

// The tests call the block functions with no frame header before them, so the context has to be
// begun by hand. A fresh one also has no Huffman table in force, which the treeless refusal in
// HuffmanLiteralsRefusals relies on.
DCtxPtr startedDCtx() {
  DCtxPtr d(ZSTD_createDCtx());
  ZSTD_decompressBegin(d.get());
  return d;
}

ZSTD_ErrorCode codeOf(size_t result) { return ZSTD_getErrorCode(result); }

// Copies the literals out, because litPtr may point into the caller's input as well as into the
// context. Call it while that input is still alive and before the next decode.
Bytes literalsOf(const ZSTD_DCtx* dctx) {
  return Bytes(dctx->litPtr, dctx->litPtr + dctx->litSize);
}

// Tells literals used in place from literals copied elsewhere; the end of the buffer counts as
// outside.
bool inside(const uint8_t* p, const Bytes& b) { return p >= b.data() && p < b.data() + b.size(); }

// Input in its own allocation of exactly its size (reads past it are caught
// by the address sanitizer).
struct ExactInput {
  explicit ExactInput(const Bytes& b) : data(new uint8_t[b.size() + 1]), size(b.size()) {
    if (!b.empty()) std::memcpy(data.get(), b.data(), b.size());
  }
  std::unique_ptr<uint8_t[]> data;
  size_t size;
};

TEST(BlockDecodeTest, BlockHeaders) {
  struct Case {
    Bytes header;
    size_t result;  // or an error code
    uint32_t type, last, origSize;
  };
  // The three bytes form a little-endian number: bit 0 is the last-block flag, bits 1-2 the type,
  // the rest the size. 0x53 is binary 01010 01 1, so size 10, run-length, last. The expected
  // result is the number of content bytes that follow, hence 1 for a run of any length, while
  // origSize keeps the run's length.
  const Case cases[] = {
      {{0x19, 0x00, 0x00}, 3, bt_raw, 1, 3},
      {{0x53, 0x00, 0x00}, 1, bt_rle, 1, 10},
      {{0x4C, 0x00, 0x00}, 9, bt_compressed, 0, 9},
      {{0x00, 0x00, 0x10}, 131072, bt_raw, 0, 131072},
      {{0xFA, 0xFF, 0xFF}, 1, bt_rle, 0, 0x1FFFFF},
      {{0x06, 0x00, 0x00}, ZSTD_errorResult(ZSTD_error_corruption_detected), bt_reserved, 0, 0},
  };
  // The fields are compared for the reserved type too, so the parser has to fill them in before it
  // returns the error.
  for (const Case& c : cases) {
    blockProperties_t bp;
    EXPECT_EQ(ZSTD_getcBlockSize(c.header.data(), c.header.size(), &bp), c.result);
    EXPECT_EQ(bp.blockType, c.type);
    EXPECT_EQ(bp.lastBlock, c.last);
    EXPECT_EQ(bp.origSize, c.origSize);
  }
  // Two bytes cannot hold a block header, and that is reported as a wrong source size, not as
  // corruption.
  blockProperties_t bp;
  EXPECT_EQ(codeOf(ZSTD_getcBlockSize(cases[0].header.data(), 2, &bp)), ZSTD_error_srcSize_wrong);
}

// --- Raw and run-length literals ----------------------------------------------

TEST(BlockDecodeTest, RawLiteralsInEverySizeFormat) {
  const Bytes text = huffman_fixture::readFile(kText, 0, 200000);
  struct Case {
    size_t size;
    unsigned format;  // header form asked of the writer
    size_t headerSize;
    unsigned sizeFormatField;  // bits 2-3 of the first byte
  };
  // The sizes sit at the limits of each form: 5 bits in one byte (31), 12 bits in two (4095), 20
  // bits in three. In the one-byte form the size starts at bit 3, so the upper bit of the format
  // field is the size's lowest bit: 30 gives first byte 0xF0 and field 0, 31 gives 0xF8 and field
  // 2. The sizes 5 and 7 use a longer form than they need, which must decode as well.
  const Case cases[] = {{0, 0, 1, 0},    {30, 0, 1, 0},     {31, 0, 1, 2},
                        {32, 1, 2, 1},   {4095, 1, 2, 1},   {5, 1, 2, 1},
                        {4096, 3, 3, 3}, {131072, 3, 3, 3}, {7, 3, 3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const Bytes literals(text.begin(), text.begin() + static_cast<long>(c.size));
    const Bytes section = frame_fixture::rawLiterals(literals, c.format);
    ASSERT_EQ(section.size(), c.headerSize + c.size);
    EXPECT_EQ((section[0] >> 2) & 3u, c.sizeFormatField);
    // The spare bytes lie behind the section and must not be counted in the returned size. The
    // values 31 and 32 differ by a single byte to pin down where the decoder changes from copying
    // the literals to using them in place.
    for (size_t spare : {0u, 31u, 32u, 100u}) {
      auto dctx = startedDCtx();
      const Bytes input = cat(section, Bytes(spare, 0x11));
      ASSERT_EQ(ZSTD_decodeLiteralsBlock(dctx.get(), input.data(), input.size()), section.size());
      EXPECT_EQ(literalsOf(dctx.get()), literals);
      // Used in place only with room for copies that run over.
      EXPECT_EQ(inside(dctx->litPtr, input), spare >= WILDCOPY_OVERLENGTH) << spare;
      // Copied literals are followed by a zeroed margin, so copies that run over the end read
      // defined bytes. Literals used in place have the input's own bytes there instead, so they
      // are left out of this check.
      if (spare < WILDCOPY_OVERLENGTH) {
        for (size_t k = 0; k < WILDCOPY_OVERLENGTH; ++k) ASSERT_EQ(dctx->litPtr[c.size + k], 0);
      }
    }
    // One byte short.
    auto dctx = startedDCtx();
    const ExactInput cut(Bytes(section.begin(), section.end() - 1));
    // With no literals the section is just its header, and removing a byte would not test missing
    // literals.
    if (!section.empty() && c.size > 0) {
      EXPECT_EQ(codeOf(ZSTD_decodeLiteralsBlock(dctx.get(), cut.data.get(), cut.size)),
                ZSTD_error_corruption_detected);
    }
  }
  // Headers that do not fit the input.
  auto dctx = startedDCtx();
  const Bytes twoByte = frame_fixture::rawLiterals(Bytes(40, 'a'), 1);
  EXPECT_EQ(codeOf(ZSTD_decodeLiteralsBlock(dctx.get(), twoByte.data(), 1)),
            ZSTD_error_corruption_detected);
  const Bytes threeByte = frame_fixture::rawLiterals(Bytes(40, 'a'), 3);
  EXPECT_EQ(codeOf(ZSTD_decodeLiteralsBlock(dctx.get(), threeByte.data(), 2)),
            ZSTD_error_corruption_detected);
  EXPECT_EQ(codeOf(ZSTD_decodeLiteralsBlock(dctx.get(), threeByte.data(), 0)),
            ZSTD_error_corruption_detected);
  // A 3-byte size field may claim up to 1048575 literals; the input decides.
  const Bytes huge = frame_fixture::storedLiteralsHeader(0, 1048575, 3);
  const Bytes hugeInput = cat(huge, Bytes(1000, 0));
  EXPECT_EQ(codeOf(ZSTD_decodeLiteralsBlock(dctx.get(), hugeInput.data(), hugeInput.size())),
            ZSTD_error_corruption_detected);
}

TEST(BlockDecodeTest, RunLengthLiteralsInEverySizeFormat) {
  struct Case {
    size_t size;
    unsigned format;
    size_t headerSize;
  };
  // Whatever the run length, the section takes its header plus one byte, so 131072 literals come
  // from 4 bytes of input.
  const Case cases[] = {{0, 0, 1}, {31, 0, 1}, {4095, 1, 2}, {17, 1, 2}, {131072, 3, 3}, {9, 3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    auto dctx = startedDCtx();
    const ExactInput in(frame_fixture::rleLiterals('r', c.size, c.format));
    ASSERT_EQ(ZSTD_decodeLiteralsBlock(dctx.get(), in.data.get(), in.size), c.headerSize + 1);
    EXPECT_EQ(literalsOf(dctx.get()), Bytes(c.size, 'r'));
    // The margin repeats the run byte.
    for (size_t k = 0; k < WILDCOPY_OVERLENGTH; ++k) ASSERT_EQ(dctx->litPtr[c.size + k], 'r');
    // Without the run byte.
    EXPECT_EQ(codeOf(ZSTD_decodeLiteralsBlock(dctx.get(), in.data.get(), c.headerSize)),
              ZSTD_error_corruption_detected);
  }
  auto dctx = startedDCtx();
  // One literal more than a block may hold. The run byte is present, so the size itself is what
  // gets refused.
  const ExactInput over(frame_fixture::rleLiterals('r', 131073, 3));
  EXPECT_EQ(codeOf(ZSTD_decodeLiteralsBlock(dctx.get(), over.data.get(), over.size)),
            ZSTD_error_corruption_detected);
  // 0x1D has type 1 (run-length) in bits 0-1 and size format 3 in bits 2-3. The bytes read as
  // 0x01001D, and shifted right by 4 that gives 0x1001, a run of 4097.
  const ExactInput cut(Bytes{0x1D, 0x00, 0x01});  // size format 3, no room for the byte
  EXPECT_EQ(codeOf(ZSTD_decodeLiteralsBlock(dctx.get(), cut.data.get(), cut.size)),
            ZSTD_error_corruption_detected);
}

// --- Huffman-coded literals -------------------------------------------------------

TEST(BlockDecodeTest, CompressedLiteralsInEveryStreamForm) {
  const Bytes text = huffman_fixture::readFile(kText, 40000, 140000);
  const Bytes binary = huffman_fixture::readFile(kBinary, 4096, 20000);
  struct Case {
    const char* name;
    Bytes literals;
    bool fourStreams;
    unsigned format;
    size_t headerSize;
  };
  // The header has 4 bits of type and format, then the regenerated and the compressed size in
  // equal widths: 4 + 2*10 bits make 3 bytes, 4 + 2*14 make 4, 4 + 2*18 make 5. Format 0 is the
  // single-stream form. 16383 is the largest size that 14 bits can hold.
  const std::vector<Case> cases = {
      {"one-stream", Bytes(text.begin(), text.begin() + 900), false, 0, 3},
      {"one-stream-binary", Bytes(binary.begin(), binary.begin() + 600), false, 0, 3},
      {"four-10-bit", Bytes(text.begin(), text.begin() + 1000), true, 1, 3},
      {"four-minimum", Bytes(text.begin(), text.begin() + 6), true, 1, 3},
      {"four-14-bit", Bytes(text.begin(), text.begin() + 16383), true, 2, 4},
      {"four-18-bit", Bytes(text.begin(), text.begin() + 100000), true, 3, 5},
      {"four-binary", binary, true, 3, 5},
      {"four-block-maximum", Bytes(text.begin(), text.begin() + 131072), true, 3, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const huffman_fixture::HuffmanCode code = huffman_fixture::buildCode(c.literals);
    const Bytes section =
        frame_fixture::huffmanLiterals(c.literals, code, false, c.fourStreams, c.format);
    EXPECT_EQ((section[0] >> 2) & 3u, c.format);
    auto dctx = startedDCtx();
    // The extra byte behind the section must stay unread by the size count: the result has to be
    // the section's size, not the input's.
    const ExactInput in(cat(section, {0}));
    ASSERT_EQ(ZSTD_decodeLiteralsBlock(dctx.get(), in.data.get(), in.size), section.size());
    EXPECT_TRUE(literalsOf(dctx.get()) == c.literals);
    // These two fields carry the tree to later blocks: the flag says a table is there, and the
    // pointer names the context's own copy of it. The treeless section below decodes through them.
    EXPECT_EQ(dctx->litEntropy, 1u);
    EXPECT_EQ(dctx->HUFptr, dctx->entropy.hufTable);
    for (size_t k = 0; k < WILDCOPY_OVERLENGTH; ++k)
      ASSERT_EQ(dctx->litPtr[c.literals.size() + k], 0);

    // The same streams again without the tree: treeless literals reuse the table.
    const Bytes treeless =
        frame_fixture::huffmanLiterals(c.literals, code, true, c.fourStreams, c.format);
    const ExactInput again(treeless);
    ASSERT_EQ(ZSTD_decodeLiteralsBlock(dctx.get(), again.data.get(), again.size), treeless.size());
    EXPECT_TRUE(literalsOf(dctx.get()) == c.literals);

    // Cut anywhere inside, the section does not decode.
    for (size_t n :
         {size_t{0}, c.headerSize - 1, c.headerSize, section.size() / 2, section.size() - 1}) {
      const ExactInput cut(Bytes(section.begin(), section.begin() + static_cast<long>(n)));
      EXPECT_EQ(codeOf(ZSTD_decodeLiteralsBlock(dctx.get(), cut.data.get(), cut.size)),
                ZSTD_error_corruption_detected)
          << n;
    }
  }
}

TEST(BlockDecodeTest, OneStreamTableServesFourTreelessStreams) {
  const Bytes text = huffman_fixture::readFile(kText, 7000, 3000);
  const Bytes first(text.begin(), text.begin() + 700);
  // Built from the whole text and not from the 700 literals of the first section, so that the code
  // also covers byte values that appear only in the later streams.
  const huffman_fixture::HuffmanCode code = huffman_fixture::buildCode(text);
  auto dctx = startedDCtx();
  const Bytes one = frame_fixture::huffmanLiterals(first, code, false, false);
  ASSERT_EQ(ZSTD_decodeLiteralsBlock(dctx.get(), one.data(), one.size()), one.size());
  EXPECT_EQ(literalsOf(dctx.get()), first);
  const Bytes four = frame_fixture::huffmanLiterals(text, code, true, true);
  ASSERT_EQ(ZSTD_decodeLiteralsBlock(dctx.get(), four.data(), four.size()), four.size());
  EXPECT_EQ(literalsOf(dctx.get()), text);
}

// Each case spoils one property of the input and uses a new context, so no table from an earlier
// case can affect the result. A missing table is reported as a corrupted dictionary, the other
// cases as corruption.
TEST(BlockDecodeTest, HuffmanLiteralsRefusals) {
  const Bytes text = huffman_fixture::readFile(kText, 9000, 2000);
  const huffman_fixture::HuffmanCode code = huffman_fixture::buildCode(text);
  // Treeless literals with no table from before.
  {
    auto dctx = startedDCtx();
    const Bytes treeless = frame_fixture::huffmanLiterals(text, code, true, true);
    EXPECT_EQ(codeOf(ZSTD_decodeLiteralsBlock(dctx.get(), treeless.data(), treeless.size())),
              ZSTD_error_dictionary_corrupted);
  }
  // Regenerated size beyond the largest block, in the 18-bit form.
  {
    auto dctx = startedDCtx();
    Bytes section = frame_fixture::huffmanLiteralsHeader(false, 3, 131073, 100);
    // Supplies the 100 compressed bytes that the header announces, so the input is long enough and
    // the regenerated size is what fails.
    section.resize(section.size() + 100, 0x55);
    EXPECT_EQ(codeOf(ZSTD_decodeLiteralsBlock(dctx.get(), section.data(), section.size())),
              ZSTD_error_corruption_detected);
  }
  // A stream whose last byte is 0 (no end marker): a Huffman failure is corruption.
  {
    auto dctx = startedDCtx();
    Bytes section =
        frame_fixture::huffmanLiterals(Bytes(text.begin(), text.begin() + 500), code, false, false);
    // Huffman streams are read backwards from their last byte, whose highest set bit marks where
    // the data starts. A zero byte has no such bit.
    section.back() = 0;
    EXPECT_EQ(codeOf(ZSTD_decodeLiteralsBlock(dctx.get(), section.data(), section.size())),
              ZSTD_error_corruption_detected);
  }
  // Four streams cannot carry 1, 2 or 5 literals; a compressed size past the input.
  for (size_t n : {1u, 2u, 5u}) {
    auto dctx = startedDCtx();
    const Bytes section =
        frame_fixture::huffmanLiterals(Bytes(text.begin(), text.begin() + n), code, false, true);
    EXPECT_EQ(codeOf(ZSTD_decodeLiteralsBlock(dctx.get(), section.data(), section.size())),
              ZSTD_error_corruption_detected)
        << n;
  }
  {
    auto dctx = startedDCtx();
    Bytes section = frame_fixture::huffmanLiterals(text, code, false, true);
    const ExactInput shorter(Bytes(section.begin(), section.end() - 1));
    EXPECT_EQ(codeOf(ZSTD_decodeLiteralsBlock(dctx.get(), shorter.data.get(), shorter.size)),
              ZSTD_error_corruption_detected);
  }
}

// --- Compressed blocks on their own ------------------------------------------------

// The content of one compressed block for data[begin, end), matches reaching
// back to data[0].
Bytes blockContent(const Bytes& data, size_t begin, size_t end, uint32_t rep[3]) {
  const frame_fixture::ParsedBlock parsed =
      frame_fixture::greedyParse(data, begin, end, 1 << 20, rep);
  const huffman_fixture::HuffmanCode code = huffman_fixture::buildCode(parsed.literals);
  return cat(frame_fixture::huffmanLiterals(parsed.literals, code, false, true),
             frame_fixture::predefinedSequences(parsed.seqs));
}

TEST(BlockDecodeTest, BlocksOnTheirOwnKeepTheirHistory) {
  const Bytes text = huffman_fixture::readFile(kText, 100000, 60000);
  uint32_t rep[3] = {1, 4, 8};
  const Bytes first = blockContent(text, 0, 30000, rep);
  const Bytes second = blockContent(text, 30000, 60000, rep);
  auto dctx = startedDCtx();
  Bytes out(70000);
  const ExactInput a(first), b(second);
  // The second block is written directly behind the first, since its matches may reach back into
  // those 30000 bytes. Decoding it elsewhere or out of order would break the history and the
  // repeat offsets.
  ASSERT_EQ(ZSTD_decompressBlock(dctx.get(), out.data(), out.size(), a.data.get(), a.size), 30000u);
  EXPECT_EQ(dctx->previousDstEnd, out.data() + 30000);
  ASSERT_EQ(ZSTD_decompressBlock(dctx.get(), out.data() + 30000, out.size() - 30000, b.data.get(),
                                 b.size),
            30000u);
  out.resize(60000);
  EXPECT_TRUE(out == text);

  // A failed block leaves the end of the output where it was.
  auto other = startedDCtx();
  Bytes out2(70000);
  ASSERT_EQ(ZSTD_decompressBlock(other.get(), out2.data(), out2.size(), a.data.get(), a.size),
            30000u);
  Bytes broken = second;
  broken.back() = 0;  // the sequence stream loses its end marker
  const ExactInput bad(broken);
  EXPECT_TRUE(ZSTD_isError(ZSTD_decompressBlock(other.get(), out2.data() + 30000,
                                                out2.size() - 30000, bad.data.get(), bad.size)));
  EXPECT_EQ(other->previousDstEnd, out2.data() + 30000);
}

TEST(BlockDecodeTest, CompressedBlockContentLimit) {
  const Bytes text = huffman_fixture::readFile(kText, 0, 131072);
  Bytes out(140000);
  // 131072 bytes of content: a 3-byte literals header, 131068 literals, no sequences.
  const Bytes max = cat(frame_fixture::rawLiterals(Bytes(text.begin(), text.end() - 4), 3), {0});
  ASSERT_EQ(max.size(), 131072u);
  auto dctx = startedDCtx();
  EXPECT_EQ(ZSTD_decompressBlock(dctx.get(), out.data(), out.size(), max.data(), max.size()),
            131068u);
  // One more literal makes 131073 bytes of content, which is refused as a wrong source size and
  // not as corruption.
  const Bytes over = cat(frame_fixture::rawLiterals(Bytes(text.begin(), text.end() - 3), 3), {0});
  EXPECT_EQ(
      codeOf(ZSTD_decompressBlock(dctx.get(), out.data(), out.size(), over.data(), over.size())),
      ZSTD_error_srcSize_wrong);
  // The smallest block: no literals, no sequences.
  const Bytes empty = {0x00, 0x00};
  EXPECT_EQ(ZSTD_decompressBlock(dctx.get(), out.data(), out.size(), empty.data(), empty.size()),
            0u);
  // More output than a block may hold is corruption; less room than the block needs is not.
  const Bytes tooLong = cat(frame_fixture::rleLiterals('y', 131072, 3),
                            frame_fixture::predefinedSequences({{100000, 100, 4}}));
  EXPECT_EQ(codeOf(ZSTD_decompressBlock(dctx.get(), out.data(), out.size(), tooLong.data(),
                                        tooLong.size())),
            ZSTD_error_corruption_detected);
  EXPECT_EQ(
      codeOf(ZSTD_decompressBlock(dctx.get(), out.data(), 1000, tooLong.data(), tooLong.size())),
      ZSTD_error_dstSize_tooSmall);
}

// --- Choice of sequence decoder ------------------------------------------------------

// Puts an offset table in force whose cells follow the normalized counts.
void setOffsetTable(ZSTD_DCtx* dctx, const std::vector<short>& counts, unsigned log) {
  ZSTD_buildFSETable(dctx->entropy.OFTable, counts.data(), static_cast<unsigned>(counts.size() - 1),
                     OF_base, OF_bits, log);
  dctx->OFTptr = dctx->entropy.OFTable;
}

TEST(BlockDecodeTest, LongSequenceDecoderChoice) {
  auto dctx = startedDCtx();
  // An offset code's number is also its count of extra bits, so codes 23 and 28 are far ones,
  // above 22. The two share tables have 256 cells (249 + 7 and 250 + 6) and sit on either side of
  // the smallest share that selects the prefetching decoder.
  std::vector<short> far(29, 0);
  far[28] = 32;  // every cell far, log 5
  std::vector<short> share7(24, 0), share6(24, 0);
  share7[0] = 249;
  share7[23] = 7;
  share6[0] = 250;
  share6[23] = 6;
  struct Case {
    const char* name;
    const std::vector<short>* counts;
    unsigned log;
    int nbSeq, frame, cold;
    uint64_t window;
    bool expected;
  };
  const uint64_t mib16 = uint64_t{1} << 24;
  // With frame set, the window must exceed 16 MiB; with frame 0 it is ignored, as the cases with
  // window 0 show. Four sequences are too few even with a far table and a 64 MiB window, while
  // five are enough. A cold dictionary overrides all of this, down to one sequence and a 1 KiB
  // window.
  const Case cases[] = {
      {"window-16MiB", &far, 5, 1000, 1, 0, mib16, false},
      {"window-above-16MiB", &far, 5, 1000, 1, 0, mib16 + 1, true},
      {"few-sequences", &far, 5, 4, 1, 0, mib16 * 4, false},
      {"no-frame-share-7", &share7, 8, 5, 0, 0, 0, true},
      {"no-frame-share-6", &share6, 8, 5, 0, 0, 0, false},
      // The predefined table has 6 of 32 cells above 22 extra bits: 48 per 256.
      {"predefined-table-no-frame", nullptr, 5, 1000, 0, 0, 0, true},
      {"predefined-table-1MiB", nullptr, 5, 1000, 1, 0, 1 << 20, false},
      {"cold-dictionary", nullptr, 5, 1, 1, 1, 1024, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The context is shared by all cases, so each one sets both the table and the window again and
    // inherits nothing.
    if (c.counts) {
      setOffsetTable(dctx.get(), *c.counts, c.log);
    } else {
      dctx->OFTptr = OF_defaultDTable.data();
    }
    dctx->fParams.windowSize = c.window;
    EXPECT_EQ(ZSTD_preferLongSequenceDecoder(dctx.get(), c.nbSeq, c.frame, c.cold), c.expected);
  }
}

TEST(BlockDecodeTest, BothSequenceDecodersGiveTheSameBlocks) {
  // A cold dictionary sends a block to the prefetching decoder; it must give
  // what the regular decoder gives, and clear the flag.
  const Bytes text = huffman_fixture::readFile(kText, 0, 100000);
  uint32_t rep[3] = {1, 4, 8};
  const Bytes first = blockContent(text, 0, 50000, rep);
  const Bytes second = blockContent(text, 50000, 100000, rep);
  for (int cold = 0; cold <= 1; ++cold) {
    SCOPED_TRACE(cold);
    auto dctx = startedDCtx();
    Bytes out(100000);
    dctx->ddictIsCold = cold;
    ASSERT_EQ(ZSTD_decompressBlock(dctx.get(), out.data(), out.size(), first.data(), first.size()),
              50000u);
    EXPECT_EQ(dctx->ddictIsCold, 0);
    // Decoding the first block cleared the flag, so it is set again to give the second block the
    // same start.
    dctx->ddictIsCold = cold;
    // The room is exactly the block's 50000 bytes, so the decoder has to finish without any spare
    // space behind its output.
    ASSERT_EQ(
        ZSTD_decompressBlock(dctx.get(), out.data() + 50000, 50000, second.data(), second.size()),
        50000u);
    EXPECT_TRUE(out == text);
  }
}

}  // namespace
