/*
 * Turns a block's literal bytes into one literals section, either raw, run-length or
 * Huffman-coded, and returns its size or an error code. ZSTD_encodeLiterals first copies the
 * previous block's Huffman state to nextHuf, tries Huffman coding if the input is long enough, and
 * falls back to a raw section when the gain is too small. On each path nextHuf ends as the state
 * the following block starts from. Header widths depend on srcSize alone, so the payload can be
 * placed before the coded header is written.
 */
#include "zstd/compress/LiteralsCompress.h"

#include <string.h>

#include "zstd/common/Errors.h"
#include "zstd/common/MemoryAccess.h"

namespace {

// Literals section types.
enum LiteralsBlockType : uint32_t {
  // These values go unchanged into the low two bits of the section header, so the frame format
  // fixes them.
  kRawLiterals = 0,
  kRleLiterals = 1,
  kCompressedLiterals = 2,  // a Huffman table description precedes the streams
  kTreelessLiterals = 3     // the previous block's table, no description
};

// Header of a raw or run-length section: 1 byte up to 31 bytes of literals,
// 2 up to 4095, else 3.
size_t storedHeaderSize(size_t srcSize) { return 1 + (srcSize > 31) + (srcSize > 4095); }

// With bit 2 clear the size takes the five bits above it; with bit 2 set, bit 3 selects 12 or 20
// size bits starting at bit 4. For 100 raw literals the value is 4 | 1600 = 1604, stored as the
// hex bytes 44 06.
void writeStoredHeader(uint8_t* dst, LiteralsBlockType type, size_t srcSize, size_t headerSize) {
  const uint32_t size = static_cast<uint32_t>(srcSize);
  switch (headerSize) {
    case 1:
      dst[0] = static_cast<uint8_t>(type | (size << 3));
      break;
    case 2:
      MEM_writeLE16(dst, static_cast<uint16_t>(type | (1u << 2) | (size << 4)));
      break;
    default:
      MEM_writeLE24(dst, type | (3u << 2) | (size << 4));
      break;
  }
}

// Header of a Huffman-coded section: two sizes of 10, 14 or 18 bits.
size_t codedHeaderSize(size_t srcSize) { return 3 + (srcSize >= 1024) + (srcSize >= 16384); }

// Only the 3-byte form records whether there is one stream or four, so singleStream must be false
// for the longer headers.
void writeCodedHeader(uint8_t* dst, LiteralsBlockType type, bool singleStream, size_t srcSize,
                      size_t codedSize, size_t headerSize) {
  const uint64_t lit = srcSize;
  const uint64_t coded = codedSize;
  switch (headerSize) {
    case 3:
      // With 300 literals coded to 200 bytes in four streams and a new table, this is 2 | 4 | 300
      // << 4 | 200 << 14 = 3281606.
      MEM_writeLE24(dst, static_cast<uint32_t>(type | (singleStream ? 0u : 1u) << 2 | lit << 4 |
                                               coded << 14));
      break;
    case 4:
      MEM_writeLE32(dst, static_cast<uint32_t>(type | (2u << 2) | lit << 4 | coded << 18));
      break;
    default: {
      // Four flag bits and two 18-bit sizes fill 40 bits; in 32-bit arithmetic the top bits of the
      // coded size would be lost.
      const uint64_t h = type | (3u << 2) | lit << 4 | coded << 22;
      MEM_writeLE32(dst, static_cast<uint32_t>(h));
      dst[4] = static_cast<uint8_t>(h >> 32);
      break;
    }
  }
}

// Savings below which Huffman coding is not worth its decoding time; the
// strongest strategies accept smaller gains.
size_t minLiteralsGain(size_t srcSize, ZSTD_strategy strategy) {
  const unsigned shift = strategy >= ZSTD_btultra ? static_cast<unsigned>(strategy) - 1 : 6;
  // With a shift of 6, 1024 literals need a gain of 18: 1005 coded bytes are accepted, 1006 are
  // not.
  return (srcSize >> shift) + 2;
}

}  // namespace

size_t ZSTD_writeRawLiterals(void* dst, size_t dstCapacity, const void* src, size_t srcSize) {
  ZSTD_RETURN_ERROR_IF(srcSize > ZSTD_LITERALS_SIZE_MAX, srcSize_wrong);
  const size_t headerSize = storedHeaderSize(srcSize);
  // The header is checked first so that the subtraction cannot wrap.
  ZSTD_RETURN_ERROR_IF(dstCapacity < headerSize || srcSize > dstCapacity - headerSize,
                       dstSize_tooSmall);
  uint8_t* const op = static_cast<uint8_t*>(dst);
  writeStoredHeader(op, kRawLiterals, srcSize, headerSize);
  if (srcSize > 0) memcpy(op + headerSize, src, srcSize);
  return headerSize + srcSize;
}

// Stores only the first byte of src, so srcSize must be at least 1 and the bytes must all be
// equal.
size_t ZSTD_writeRleLiterals(void* dst, size_t dstCapacity, const void* src, size_t srcSize) {
  ZSTD_RETURN_ERROR_IF(srcSize > ZSTD_LITERALS_SIZE_MAX, srcSize_wrong);
  const size_t headerSize = storedHeaderSize(srcSize);
  ZSTD_RETURN_ERROR_IF(dstCapacity < headerSize + 1, dstSize_tooSmall);
  uint8_t* const op = static_cast<uint8_t*>(dst);
  writeStoredHeader(op, kRleLiterals, srcSize, headerSize);
  op[headerSize] = *static_cast<const uint8_t*>(src);
  return headerSize + 1;
}

bool ZSTD_literalsCompressionDisabled(ZSTD_literalCompressionMode_e mode, ZSTD_strategy strategy,
                                      unsigned targetLength) {
  switch (mode) {
    case ZSTD_lcm_huffman:
      return false;
    case ZSTD_lcm_uncompressed:
      return true;
    default:
      // In the remaining mode, only the fast strategy with a nonzero targetLength, as acceleration
      // sets it, skips Huffman coding.
      return strategy == ZSTD_fast && targetLength > 0;
  }
}

size_t ZSTD_encodeLiterals(const ZSTD_hufEntropy* prevHuf, ZSTD_hufEntropy* nextHuf,
                           ZSTD_strategy strategy, int literalsDisabled, void* dst,
                           size_t dstCapacity, const void* src, size_t srcSize, void* workspace,
                           size_t wkspSize, int bmi2) {
  // Unless a new table is used below, the next block inherits this one's.
  memcpy(nextHuf, prevHuf, sizeof *nextHuf);
  if (literalsDisabled) return ZSTD_writeRawLiterals(dst, dstCapacity, src, srcSize);

  // Too few bytes for a table description to pay; a table known to code
  // every byte costs no description.
  const bool prevValid = prevHuf->repeatMode == HUF_repeat_valid;
  const size_t tryMin = prevValid ? 7 : 64;
  if (srcSize < tryMin) return ZSTD_writeRawLiterals(dst, dstCapacity, src, srcSize);

  const size_t headerSize = codedHeaderSize(srcSize);
  ZSTD_RETURN_ERROR_IF(dstCapacity < headerSize + 1, dstSize_tooSmall);

  uint8_t* const op = static_cast<uint8_t*>(dst);
  // Both conditions imply a 3-byte header, the only one able to announce a single stream.
  const bool singleStream = srcSize < 256 || (prevValid && headerSize == 3);
  const int preferRepeat = strategy < ZSTD_lazy && srcSize <= 1024;
  // A local copy, because the compressor updates it: HUF_repeat_none afterwards means a new table
  // was built.
  HUF_repeat repeat = prevHuf->repeatMode;
  auto* const compress = singleStream ? HUF_compress1X_repeat : HUF_compress4X_repeat;
  const size_t codedSize = compress(op + headerSize, dstCapacity - headerSize, src, srcSize,
                                    HUF_SYMBOLVALUE_MAX, HUF_TABLELOG_DEFAULT, workspace, wkspSize,
                                    nextHuf->codeTable, &repeat, preferRepeat, bmi2);

  const size_t minGain = minLiteralsGain(srcSize, strategy);
  // A coding error also ends in a raw section, which makes its own capacity check.
  if (codedSize == 0 || ERR_isError(codedSize) || codedSize + minGain >= srcSize) {
    // The compressor was given nextHuf's table to write to, so the copy made at the start may be
    // gone and is restored.
    memcpy(nextHuf, prevHuf, sizeof *nextHuf);
    return ZSTD_writeRawLiterals(dst, dstCapacity, src, srcSize);
  }
  if (codedSize == 1) {
    memcpy(nextHuf, prevHuf, sizeof *nextHuf);
    return ZSTD_writeRleLiterals(dst, dstCapacity, src, srcSize);
  }

  LiteralsBlockType type = kTreelessLiterals;
  if (repeat == HUF_repeat_none) {
    // A new table: it codes this block's bytes, not necessarily the next's.
    type = kCompressedLiterals;
    nextHuf->repeatMode = HUF_repeat_check;
  }
  // The coded size fits its field because the gain check left it below srcSize, which chose the
  // width.
  writeCodedHeader(op, type, singleStream, srcSize, codedSize, headerSize);
  return headerSize + codedSize;
}
