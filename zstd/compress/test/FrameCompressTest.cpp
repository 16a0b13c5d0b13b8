/*
 * Checks the frame layer from the written header to the last block, through the one-shot call, the
 * reusable context, the bufferless begin, continue and end calls, and the single-block call.
 * compressGuarded watches for writes past the destination, and decode turns frames back into
 * content to compare with the source. Where the format fixes the layout, header bytes and block
 * headers are compared directly, with blocksOf splitting the frame. A context outlives its frame:
 * several tests go on with the same one after an error or a finished frame.
 */
#include "zstd/compress/FrameCompress.h"

#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "zstd/common/MemoryAccess.h"
#include "zstd/common/Xxhash.h"
#include "zstd/compress/test/MachineFiles.h"
#include "zstd/zstd.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Filler behind the destination. An overrun into the next kCanarySize bytes shows up unless it
// happens to write this same value.
constexpr uint8_t kCanary = 0xA5;
constexpr size_t kCanarySize = 64;

Bytes randomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

Bytes toBytes(const std::string& s, size_t limit = std::string::npos) {
  const size_t n = std::min(limit, s.size());
  return Bytes(s.begin(), s.begin() + static_cast<long>(n));
}

// Compresses into exactly capacity bytes followed by a canary; checks that
// the canary is untouched. Returns the result, the frame in *frame.
size_t compressGuarded(ZSTD_CCtx* cctx, const Bytes& src, size_t capacity, int level,
                       Bytes* frame) {
  Bytes dst(capacity + kCanarySize, kCanary);
  const size_t r =
      cctx != nullptr ? ZSTD_compressCCtx(cctx, dst.data(), capacity, src.data(), src.size(), level)
                      : ZSTD_compress(dst.data(), capacity, src.data(), src.size(), level);
  for (size_t i = capacity; i < dst.size(); ++i) {
    EXPECT_EQ(dst[i], kCanary) << "byte " << i << " past capacity " << capacity;
  }
  // An error code is a huge size_t, so the frame is taken only on success; after a failure the
  // caller's frame keeps its old content.
  if (!ZSTD_isError(r)) frame->assign(dst.begin(), dst.begin() + static_cast<long>(r));
  return r;
}

Bytes compressOk(const Bytes& src, int level) {
  Bytes frame;
  const size_t r = compressGuarded(nullptr, src, ZSTD_compressBound(src.size()), level, &frame);
  EXPECT_FALSE(ZSTD_isError(r)) << ZSTD_getErrorName(r);
  return frame;
}

// Our decoder's reading of a frame; the error name when it fails.
std::string decode(const Bytes& frame, size_t expectedSize, Bytes* out) {
  // One byte more than expected lets a frame that decodes to one byte too many come back with a
  // wrong size instead of an error, and keeps the pointer non-null for empty content.
  out->assign(expectedSize + 1, 0);
  const size_t r = ZSTD_decompress(out->data(), out->size(), frame.data(), frame.size());
  if (ZSTD_isError(r)) return ZSTD_getErrorName(r);
  out->resize(r);
  return "";
}

// The size is the header's field as it stands: bytes in the frame for raw and compressed blocks,
// but the repeat count for run-length blocks (type 1).
struct BlockInfo {
  uint32_t type;
  uint32_t size;
  bool last;
};

// The block headers of a frame whose header is headerSize bytes long.
std::vector<BlockInfo> blocksOf(const Bytes& frame, size_t headerSize) {
  std::vector<BlockInfo> blocks;
  size_t at = headerSize;
  while (at + 3 <= frame.size()) {
    const uint32_t h = MEM_readLE24(frame.data() + at);
    // Bit 0 marks the last block, bits 1 and 2 give the type, the rest is the size. The bytes 43
    // 1F 00 read as 0x1F43 = 8003: last, type 1, size 8003 >> 3 = 1000.
    const BlockInfo b{(h >> 1) & 3, h >> 3, (h & 1) != 0};
    blocks.push_back(b);
    // A run-length block holds a single byte whatever its size, so adding the size would step past
    // the next header.
    at += 3 + (b.type == 1 ? 1 : b.size);
    // Stopping here keeps a trailing checksum from being read as another header.
    if (b.last) break;
  }
  return blocks;
}

size_t headerSizeOf(const Bytes& frame) {
  const size_t r = ZSTD_frameHeaderSize(frame.data(), frame.size());
  EXPECT_FALSE(ZSTD_isError(r));
  return r;
}

TEST(FrameCompressTest, EmptyInputIsTheSmallestFrame) {
  // The magic number, a descriptor of 0x20 (single segment), a content size of 0 in one byte, and
  // an empty raw block marked last: 4 + 1 + 1 + 3 = 9 bytes.
  const Bytes expected = {0x28, 0xB5, 0x2F, 0xFD, 0x20, 0x00, 0x01, 0x00, 0x00};
  EXPECT_EQ(compressOk({}, 3), expected);
  EXPECT_EQ(compressOk({}, 1), expected);
  EXPECT_EQ(compressOk({}, -5), expected);
  Bytes out;
  EXPECT_EQ(decode(expected, 0, &out), "");
  EXPECT_TRUE(out.empty());
}

TEST(FrameCompressTest, CompressBound) {
  EXPECT_EQ(ZSTD_compressBound(0), 64u);
  // The bound is the size plus a 256th of it, plus, for less than 128 KiB, a margin of (131072 -
  // size) >> 11. One byte gives 1 + 0 + 63; at 131072 the margin is gone.
  EXPECT_EQ(ZSTD_compressBound(1), 1u + 63u);
  EXPECT_EQ(ZSTD_compressBound(131072), 131072u + 512u);
  EXPECT_EQ(ZSTD_compressBound(1000000), 1000000u + 3906u);
}

TEST(FrameCompressTest, HeaderFieldsForPledgedSizes) {
  ZSTD_CCtx_params params;
  ZSTD_CCtxParams_init(&params, 1);
  params.cParams = ZSTD_getCParams(1, ZSTD_CONTENTSIZE_UNKNOWN, 0);  // window 2^19
  struct Case {
    unsigned long long pledged;
    Bytes afterMagic;  // descriptor and the rest of the header
  };
  // The top two bits of the descriptor choose the width of the size field. One byte reaches to
  // 255; the two-byte field stores the size less 256, so it ends at 65535 + 256 = 65791. 600000
  // exceeds the window of 524288, which drops the single-segment bit 0x20 and adds the byte (19 -
  // 10) << 3. 0xFFFFFFFF already gets eight bytes.
  const Case cases[] = {
      {0, {0x20, 0x00}},
      {255, {0x20, 0xFF}},
      {256, {0x60, 0x00, 0x00}},
      {65791, {0x60, 0xFF, 0xFF}},
      {65792, {0xA0, 0x00, 0x01, 0x01, 0x00}},
      // Above the window: not single segment, the window descriptor appears.
      {600000, {0x80, (19 - 10) << 3, 0xC0, 0x27, 0x09, 0x00}},
      {0xFFFFFFFFull, {0xC0, (19 - 10) << 3, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    uint8_t header[ZSTD_WRITTEN_FRAMEHEADER_MAX];
    const size_t n = ZSTD_writeFrameHeader(header, sizeof header, &params, c.pledged, 0);
    ASSERT_EQ(n, 4 + c.afterMagic.size()) << c.pledged;
    EXPECT_EQ(MEM_readLE32(header), ZSTD_MAGICNUMBER);
    EXPECT_EQ(Bytes(header + 4, header + n), c.afterMagic) << c.pledged;
    ZSTD_frameHeader parsed;
    ASSERT_EQ(ZSTD_getFrameHeader(&parsed, header, n), 0u);
    EXPECT_EQ(parsed.frameContentSize, c.pledged);
  }
}

TEST(FrameCompressTest, HeaderFieldsForUnknownSizeDictIdAndChecksum) {
  ZSTD_CCtx_params params;
  ZSTD_CCtxParams_init(&params, 1);
  params.cParams = ZSTD_getCParams(1, ZSTD_CONTENTSIZE_UNKNOWN, 0);
  params.fParams.contentSizeFlag = 0;
  uint8_t h[ZSTD_WRITTEN_FRAMEHEADER_MAX];
  // No content size: window descriptor, never single segment.
  ASSERT_EQ(ZSTD_writeFrameHeader(h, sizeof h, &params, ZSTD_CONTENTSIZE_UNKNOWN, 0), 6u);
  EXPECT_EQ(h[4], 0x00);
  EXPECT_EQ(h[5], (19 - 10) << 3);
  struct Case {
    uint32_t dictID;
    int noDictID;
    uint8_t code;
    size_t idBytes;
  };
  // The low two bits of the descriptor are a code, not a length: 1, 2 and 3 stand for one, two and
  // four bytes. An identifier of 0 or a set noDictIDFlag leaves the field out, and the parser then
  // reports 0.
  const Case ids[] = {{255, 0, 1, 1},   {256, 0, 2, 2},   {65535, 0, 2, 2},
                      {65536, 0, 3, 4}, {65536, 1, 0, 0}, {0, 0, 0, 0}};
  params.fParams.checksumFlag = 1;
  for (const Case& c : ids) {
    params.fParams.noDictIDFlag = c.noDictID;
    const size_t n =
        ZSTD_writeFrameHeader(h, sizeof h, &params, ZSTD_CONTENTSIZE_UNKNOWN, c.dictID);
    ASSERT_EQ(n, 6 + c.idBytes) << c.dictID;
    EXPECT_EQ(h[4], 0x04 | c.code) << c.dictID;
    ZSTD_frameHeader parsed;
    ASSERT_EQ(ZSTD_getFrameHeader(&parsed, h, n), 0u);
    EXPECT_EQ(parsed.dictID, c.noDictID ? 0 : c.dictID);
    EXPECT_EQ(parsed.checksumFlag, 1u);
  }
  // Magicless frames start with the descriptor.
  params.format = ZSTD_f_zstd1_magicless;
  params.fParams.noDictIDFlag = 1;
  EXPECT_EQ(ZSTD_writeFrameHeader(h, sizeof h, &params, ZSTD_CONTENTSIZE_UNKNOWN, 0), 2u);
  // The checksum flag set before the loop is still on, which is the 0x04; the second byte is the
  // window descriptor.
  EXPECT_EQ(h[0], 0x04);
  // The writer wants room for the largest header.
  EXPECT_EQ(ZSTD_getErrorCode(ZSTD_writeFrameHeader(h, sizeof h - 1, &params, 0, 0)),
            ZSTD_error_dstSize_tooSmall);
  EXPECT_EQ(ZSTD_writeLastEmptyBlock(h, 3), 3u);
  EXPECT_EQ(Bytes(h, h + 3), (Bytes{0x01, 0x00, 0x00}));
  EXPECT_EQ(ZSTD_getErrorCode(ZSTD_writeLastEmptyBlock(h, 2)), ZSTD_error_dstSize_tooSmall);
}

TEST(FrameCompressTest, ChecksumIsTheLowHalfOfTheContentHash) {
  const Bytes src = toBytes(headerText(), 50000);
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ASSERT_EQ(ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1), 1u);
  ASSERT_EQ(ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 1), 1u);
  Bytes frame(ZSTD_compressBound(src.size()));
  const size_t n = ZSTD_compress2(cctx, frame.data(), frame.size(), src.data(), src.size());
  ASSERT_FALSE(ZSTD_isError(n)) << ZSTD_getErrorName(n);
  frame.resize(n);
  EXPECT_EQ(frame[4] & 0x04, 0x04);
  // The checksum takes the frame's last four bytes, little-endian: the low 32 bits of XXH64 with
  // seed 0 over the uncompressed content.
  EXPECT_EQ(MEM_readLE32(frame.data() + n - 4),
            static_cast<uint32_t>(XXH64(src.data(), src.size(), 0)));
  Bytes out;
  EXPECT_EQ(decode(frame, src.size(), &out), "");
  EXPECT_EQ(out, src);
  // Flipping one bit of the stored checksum leaves the blocks intact, so the decoder gets through
  // the content and fails only at the comparison.
  frame[n - 1] ^= 1;
  Bytes sink(src.size());
  EXPECT_EQ(ZSTD_getErrorCode(ZSTD_decompress(sink.data(), sink.size(), frame.data(), n)),
            ZSTD_error_checksum_wrong);
  ZSTD_freeCCtx(cctx);
}

TEST(FrameCompressTest, IncompressibleBlocksAreStoredRaw) {
  for (const size_t size : {size_t{6}, size_t{1000}, size_t{131072}, size_t{200000}}) {
    const Bytes src = randomBytes(size, 7);
    const Bytes frame = compressOk(src, 1);
    const size_t hs = headerSizeOf(frame);
    const std::vector<BlockInfo> blocks = blocksOf(frame, hs);
    size_t total = 0;
    for (const BlockInfo& b : blocks) {
      EXPECT_EQ(b.type, 0u) << size;
      total += b.size;
    }
    EXPECT_EQ(total, size);
    EXPECT_TRUE(blocks.back().last);
    // Raw storage costs a header of 3 bytes per block and nothing else; without a checksum the
    // frame size is thus known exactly.
    EXPECT_EQ(frame.size(), hs + 3 * blocks.size() + size);
    EXPECT_LE(frame.size(), ZSTD_compressBound(size));
    Bytes out;
    EXPECT_EQ(decode(frame, size, &out), "");
    EXPECT_EQ(out, src);
  }
}

TEST(FrameCompressTest, RunsAfterTheFirstBlockBecomeRunLengthBlocks) {
  // As the first block a run is compressed (or raw), never a run block.
  const Bytes run(1000, 'a');
  const Bytes single = compressOk(run, 1);
  const std::vector<BlockInfo> first = blocksOf(single, headerSizeOf(single));
  ASSERT_EQ(first.size(), 1u);
  EXPECT_NE(first[0].type, 1u);

  // As a later block: a 4-byte run-length block.
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  Bytes src = randomBytes(1000, 3);
  src.insert(src.end(), run.begin(), run.end());
  ASSERT_EQ(ZSTD_compressBegin(cctx, 1), 0u);
  Bytes frame(ZSTD_compressBound(src.size()) + 32);
  // Each call closes its own blocks, so the random bytes and the run do not end up sharing one. In
  // a one-shot call these 2000 bytes would be a single block.
  const size_t a = ZSTD_compressContinue(cctx, frame.data(), frame.size(), src.data(), 1000);
  ASSERT_FALSE(ZSTD_isError(a)) << ZSTD_getErrorName(a);
  const size_t b =
      ZSTD_compressEnd(cctx, frame.data() + a, frame.size() - a, src.data() + 1000, 1000);
  ASSERT_FALSE(ZSTD_isError(b)) << ZSTD_getErrorName(b);
  frame.resize(a + b);
  const Bytes rleBlock = {0x43, 0x1F, 0x00, 'a'};  // size 1000, run-length, last
  EXPECT_EQ(Bytes(frame.end() - 4, frame.end()), rleBlock);
  Bytes out;
  EXPECT_EQ(decode(frame, src.size(), &out), "");
  EXPECT_EQ(out, src);
  ZSTD_freeCCtx(cctx);

  // A long run: every block after the first is a run.
  const Bytes longRun(5 * 131072 + 17, 0x5A);
  const Bytes lf = compressOk(longRun, 1);
  const std::vector<BlockInfo> lb = blocksOf(lf, headerSizeOf(lf));
  ASSERT_EQ(lb.size(), 6u);
  for (size_t i = 1; i < lb.size(); ++i) EXPECT_EQ(lb[i].type, 1u) << i;
  EXPECT_EQ(lb.back().size, 17u);
}

struct NamedInput {
  std::string name;
  Bytes bytes;
};

const std::vector<NamedInput>& roundTripInputs() {
  static const std::vector<NamedInput> inputs = [] {
    std::vector<NamedInput> v;
    v.push_back({"empty", {}});
    v.push_back({"one byte", {0x42}});
    const Bytes text = toBytes(headerText());
    Bytes textBlocks;
    // Repeats the text until both slices below exist: one of exactly 131072 bytes, the block
    // limit, and one whose last byte falls into a second block. The text must not be empty, or the
    // loop would not end.
    while (textBlocks.size() < 131073)
      textBlocks.insert(textBlocks.end(), text.begin(), text.end());
    v.push_back({"one block", Bytes(textBlocks.begin(), textBlocks.begin() + 131072)});
    v.push_back({"one block plus one", Bytes(textBlocks.begin(), textBlocks.begin() + 131073)});
    v.push_back({"long run", Bytes(300000, 'x')});
    v.push_back({"random", randomBytes(300001, 11)});
    v.push_back({"text", text});
    v.push_back({"binary", toBytes(sharedLibraryBytes(), 1500000)});
    return v;
  }();
  return inputs;
}

TEST(FrameCompressTest, RoundTripsAtTheFastLevels) {
  for (const int level : {-131072, -50, -5, -1, 1, 2, 3, 4}) {
    for (const NamedInput& in : roundTripInputs()) {
      const Bytes frame = compressOk(in.bytes, level);
      Bytes out;
      ASSERT_EQ(decode(frame, in.bytes.size(), &out), "") << in.name << " level " << level;
      EXPECT_TRUE(out == in.bytes) << in.name << " level " << level;
      EXPECT_EQ(ZSTD_getFrameContentSize(frame.data(), frame.size()), in.bytes.size());
      EXPECT_LE(frame.size(), ZSTD_compressBound(in.bytes.size()));
      // Levels below -5 skip so much input that no ratio is demanded of them; from -5 up, text and
      // binary must lose more than a quarter.
      if (level >= -5 && (in.name == "text" || in.name == "binary")) {
        EXPECT_LT(frame.size(), in.bytes.size() * 3 / 4) << in.name << " level " << level;
      }
    }
  }
}

TEST(FrameCompressTest, TooSmallDestinationsAreRefusedWithoutOverrun) {
  const Bytes src = toBytes(headerText(), 300000);
  const Bytes full = compressOk(src, 1);
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  for (size_t capacity = 0; capacity < full.size(); capacity += capacity < 64 ? 1 : 997) {
    Bytes frame;
    const size_t r = compressGuarded(cctx, src, capacity, 1, &frame);
    EXPECT_EQ(ZSTD_getErrorCode(r), ZSTD_error_dstSize_tooSmall) << capacity;
  }
  // The entropy coders want a little slack behind what they write; with it
  // the frame is the same, and the context is fine after the failures.
  size_t capacity = full.size();
  // Raises the capacity byte by byte from the exact frame size until the call succeeds; at most 16
  // extra bytes may be needed. The same context has been through every failure above.
  Bytes frame;
  while (ZSTD_isError(compressGuarded(cctx, src, capacity, 1, &frame))) ++capacity;
  EXPECT_LE(capacity, full.size() + 16) << capacity - full.size();
  EXPECT_EQ(frame, full);
  ZSTD_freeCCtx(cctx);
}

TEST(FrameCompressTest, BufferlessChunksMatchTheirWholeAndRoundTrip) {
  const Bytes src = toBytes(sharedLibraryBytes(), 700000);
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  for (const size_t chunk : {size_t{1000}, size_t{131072}, size_t{200000}}) {
    ASSERT_EQ(ZSTD_compressBegin(cctx, 2), 0u);
    Bytes frame(ZSTD_compressBound(src.size()) + 1024);
    size_t pos = 0;
    size_t done = 0;
    // The strict comparison keeps at least one byte for the closing call. With 700000 bytes and
    // chunks of 200000, three continue calls take 600000 and the end call gets 100000.
    while (done + chunk < src.size()) {
      const size_t r = ZSTD_compressContinue(cctx, frame.data() + pos, frame.size() - pos,
                                             src.data() + done, chunk);
      ASSERT_FALSE(ZSTD_isError(r)) << ZSTD_getErrorName(r);
      pos += r;
      done += chunk;
    }
    const size_t r = ZSTD_compressEnd(cctx, frame.data() + pos, frame.size() - pos,
                                      src.data() + done, src.size() - done);
    ASSERT_FALSE(ZSTD_isError(r)) << ZSTD_getErrorName(r);
    frame.resize(pos + r);
    // The frame was begun without a pledged size, and the header goes out with the first chunk,
    // before the total is known.
    EXPECT_EQ(ZSTD_getFrameContentSize(frame.data(), frame.size()), ZSTD_CONTENTSIZE_UNKNOWN);
    Bytes out;
    ASSERT_EQ(decode(frame, src.size(), &out), "") << chunk;
    EXPECT_TRUE(out == src) << chunk;
  }
  // Chunks from separate memory: the earlier one stays reachable.
  const Bytes a = toBytes(headerText(), 40000);
  // A copy in an allocation of its own, so the second chunk does not continue the first in memory
  // and has to reach it as an older segment.
  const Bytes b = a;
  ASSERT_EQ(ZSTD_compressBegin(cctx, 1), 0u);
  Bytes frame(ZSTD_compressBound(2 * a.size()) + 64);
  const size_t r1 = ZSTD_compressContinue(cctx, frame.data(), frame.size(), a.data(), a.size());
  ASSERT_FALSE(ZSTD_isError(r1));
  const size_t r2 =
      ZSTD_compressEnd(cctx, frame.data() + r1, frame.size() - r1, b.data(), b.size());
  ASSERT_FALSE(ZSTD_isError(r2));
  EXPECT_LT(r2, 100u);  // the second copy is one long match into the first
  frame.resize(r1 + r2);
  Bytes joined = a;
  joined.insert(joined.end(), b.begin(), b.end());
  Bytes out;
  ASSERT_EQ(decode(frame, joined.size(), &out), "");
  EXPECT_TRUE(out == joined);
  ZSTD_freeCCtx(cctx);
}

TEST(FrameCompressTest, StageAndSizeErrors) {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  uint8_t dst[256];
  const Bytes src = randomBytes(131073, 5);
  // No frame begun.
  EXPECT_EQ(ZSTD_getErrorCode(ZSTD_compressContinue(cctx, dst, sizeof dst, src.data(), 10)),
            ZSTD_error_stage_wrong);
  EXPECT_EQ(ZSTD_getErrorCode(ZSTD_compressEnd(cctx, dst, sizeof dst, src.data(), 10)),
            ZSTD_error_stage_wrong);
  // A block above the block size.
  ASSERT_EQ(ZSTD_compressBegin(cctx, 1), 0u);
  EXPECT_EQ(ZSTD_getBlockSize(cctx), 131072u);
  Bytes big(ZSTD_compressBound(src.size()));
  EXPECT_EQ(ZSTD_getErrorCode(ZSTD_compressBlock(cctx, big.data(), big.size(), src.data(), 131073)),
            ZSTD_error_srcSize_wrong);
  // A block that does not compress is reported as 0 (store it raw).
  EXPECT_EQ(ZSTD_compressBlock(cctx, big.data(), big.size(), src.data(), 4096), 0u);
  // The last empty block needs 4 bytes of room after the data.
  ASSERT_EQ(ZSTD_compressBegin(cctx, 1), 0u);
  const size_t head = ZSTD_compressContinue(cctx, dst, sizeof dst, src.data(), 100);
  ASSERT_FALSE(ZSTD_isError(head));
  EXPECT_EQ(ZSTD_getErrorCode(ZSTD_compressEnd(cctx, dst + head, 3, nullptr, 0)),
            ZSTD_error_dstSize_tooSmall);
  // The failed call before left the frame open, so ending it again with enough room completes it.
  // Only 3 of the 4 bytes count as written.
  EXPECT_EQ(ZSTD_compressEnd(cctx, dst + head, 4, nullptr, 0), 3u);
  Bytes frame(dst, dst + head + 3);
  Bytes out;
  EXPECT_EQ(decode(frame, 100, &out), "");
  EXPECT_TRUE(out == Bytes(src.begin(), src.begin() + 100));
  ZSTD_freeCCtx(cctx);
}

// The public begin call takes no source size, so this goes to the internal one, with neither a raw
// dictionary nor a prepared one. The pledged size goes into the header and is held against the
// bytes consumed when the frame ends.
size_t beginWithoutDict(ZSTD_CCtx* cctx, const ZSTD_CCtx_params& params,
                        unsigned long long pledgedSrcSize) {
  return ZSTD_compressBegin_internal(cctx, nullptr, 0, ZSTD_dct_auto, ZSTD_fillFast, nullptr,
                                     &params, pledgedSrcSize, ZSTDb_not_buffered);
}

TEST(FrameCompressTest, PledgedSizeMustBeMet) {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  const Bytes src = toBytes(headerText(), 5000);
  Bytes dst(ZSTD_compressBound(src.size()));
  ZSTD_CCtx_params params;
  ZSTD_CCtxParams_init(&params, 1);
  params.cParams = ZSTD_getCParams(1, 4000, 0);
  // One byte short and one too many. Each begin starts a new frame on the context, whatever state
  // the failed one left it in.
  for (const size_t given : {size_t{3999}, size_t{4001}}) {
    ASSERT_EQ(beginWithoutDict(cctx, params, 4000), 0u);
    EXPECT_EQ(ZSTD_getErrorCode(ZSTD_compressEnd(cctx, dst.data(), dst.size(), src.data(), given)),
              ZSTD_error_srcSize_wrong)
        << given;
  }
  ASSERT_EQ(beginWithoutDict(cctx, params, 4000), 0u);
  const size_t n = ZSTD_compressEnd(cctx, dst.data(), dst.size(), src.data(), 4000);
  ASSERT_FALSE(ZSTD_isError(n));
  EXPECT_EQ(ZSTD_getFrameContentSize(dst.data(), n), 4000u);
  // Invalid parameters are refused before anything starts.
  params.cParams.windowLog = 40;
  EXPECT_EQ(ZSTD_getErrorCode(beginWithoutDict(cctx, params, 4000)),
            ZSTD_error_parameter_outOfBound);
  ZSTD_freeCCtx(cctx);
}

TEST(FrameCompressTest, Compress2HonoursTheRequestedFlags) {
  const Bytes src = toBytes(headerText(), 20000);
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ASSERT_FALSE(ZSTD_isError(ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, 0)));
  // Parameters set on the context stay for later ZSTD_compress2 calls, which the undersized call
  // below relies on.
  ASSERT_FALSE(ZSTD_isError(ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, -3)));
  Bytes frame(ZSTD_compressBound(src.size()));
  const size_t n = ZSTD_compress2(cctx, frame.data(), frame.size(), src.data(), src.size());
  ASSERT_FALSE(ZSTD_isError(n));
  frame.resize(n);
  EXPECT_EQ(ZSTD_getFrameContentSize(frame.data(), n), ZSTD_CONTENTSIZE_UNKNOWN);
  Bytes out;
  EXPECT_EQ(decode(frame, src.size(), &out), "");
  EXPECT_TRUE(out == src);
  // Too small a destination.
  EXPECT_EQ(ZSTD_getErrorCode(ZSTD_compress2(cctx, frame.data(), n - 1, src.data(), src.size())),
            ZSTD_error_dstSize_tooSmall);
  // ZSTD_compressCCtx uses the level's frame flags instead.
  Bytes viaLevel;
  ASSERT_FALSE(
      ZSTD_isError(compressGuarded(cctx, src, ZSTD_compressBound(src.size()), -3, &viaLevel)));
  // The context still has contentSizeFlag 0, yet the size is in the header.
  EXPECT_EQ(ZSTD_getFrameContentSize(viaLevel.data(), viaLevel.size()), src.size());
  ZSTD_freeCCtx(cctx);
}

TEST(FrameCompressTest, SameInputSameBytes) {
  const Bytes src = toBytes(sharedLibraryBytes(), 400000);
  for (const int level : {-1, 1, 3}) {
    const Bytes a = compressOk(src, level);
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    // b comes from a fresh context and c from the same one after a full frame, so tables or repeat
    // offsets left over must not influence the output.
    Bytes b;
    Bytes c;
    ASSERT_FALSE(
        ZSTD_isError(compressGuarded(cctx, src, ZSTD_compressBound(src.size()), level, &b)));
    ASSERT_FALSE(
        ZSTD_isError(compressGuarded(cctx, src, ZSTD_compressBound(src.size()), level, &c)));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    ZSTD_freeCCtx(cctx);
    // And on other threads, each with its own context.
    std::vector<Bytes> results(4);
    // results has its final size before a thread starts, so the references stay valid; each thread
    // writes one element, and the elements are read only after the joins.
    std::vector<std::thread> threads;
    for (Bytes& r : results)
      threads.emplace_back([&src, &r, level] { r = compressOk(src, level); });
    for (std::thread& t : threads) t.join();
    for (const Bytes& r : results) EXPECT_EQ(r, a);
  }
}

}  // namespace
