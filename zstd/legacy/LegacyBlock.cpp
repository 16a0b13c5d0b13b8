/*
 * Decodes the blocks of older zstd frame formats, keeping in one LEGACY_BlockContext what must
 * outlive a block: entropy tables, repeat offsets and the location of earlier output. A compressed
 * block goes through LEGACY_decodeLiterals, then the sequence count, three FSE tables and a
 * backward bit stream whose sequences LEGACY_executeSequence turns into output, and
 * LEGACY_finishBlock appends the leftover literals. Matches can reach the current output segment
 * and one segment before it, so LEGACY_checkContinuity must see a new destination before a block
 * is decoded into it. The remaining functions reset that history, load dictionary tables, copy or
 * fill simple blocks, and walk block headers to find a frame's end.
 */
#include "zstd/legacy/LegacyBlock.h"

#include <string.h>

#include "zstd/common/Errors.h"
#include "zstd/common/MemoryAccess.h"
#include "zstd/legacy/HufLegacy5.h"
#include "zstd/legacy/HufLegacy6.h"
#include "zstd/legacy/HufLegacy7.h"
#include "zstd/legacy/LegacyBitReader.h"
#include "zstd/legacy/LegacyEscapeBlock.h"
#include "zstd/zstd.h"

namespace {

constexpr unsigned kMaxLL = 35;
constexpr unsigned kMaxML = 52;
constexpr unsigned kMaxOF = 28;

// A length code gives a base plus that many extra bits from the stream, and the ranges join
// without gaps. Code 25 has base 64 and 6 bits, so it covers 64 to 127, and code 26 starts at 128.
// Code 0 means exactly zero literals, which the repeat-offset rule in LEGACY_decompressBlock
// depends on.
constexpr uint32_t kLLBase[kMaxLL + 1] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,   10,  11,  12,  13,   14,   15,   16,   18,
    20, 22, 24, 28, 32, 40, 48, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536};
constexpr uint8_t kLLBits[kMaxLL + 1] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1,
                                         1, 1, 2, 2, 3, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// The same scheme for match lengths, whose smallest value is 3. Code 43 has base 131 and 7 bits,
// so it covers 131 to 258, and code 44 starts at 259.
constexpr uint32_t kMLBase[kMaxML + 1] = {
    3,  4,  5,  6,  7,  8,  9,  10,  11,  12,  13,   14,   15,   16,   17,    18,    19,   20,
    21, 22, 23, 24, 25, 26, 27, 28,  29,  30,  31,   32,   33,   34,   35,    37,    39,   41,
    43, 47, 51, 59, 67, 83, 99, 131, 259, 515, 1027, 2051, 4099, 8195, 16387, 32771, 65539};
constexpr uint8_t kMLBits[kMaxML + 1] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                         0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1,
                                         2, 2, 3, 3, 4, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Normalized counts of the predefined distributions. A -1 marks a low-probability symbol that
// still takes one cell, so the absolute values must add up to the table size: 64 here and for
// match lengths (log 6), 32 for offsets (log 5).
constexpr short kLLDefault[kMaxLL + 1] = {4, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 2, 2,
                                          2, 2, 2, 2, 2, 2, 2, 3, 2, 1, 1, 1, 1, 1, -1, -1, -1, -1};
constexpr short kMLDefault[kMaxML + 1] = {1, 4, 3, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                          1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                          1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1, -1, -1};
constexpr short kOFDefault[kMaxOF + 1] = {1, 1, 1, 1, 1, 1, 2, 2, 2, 1, 1, 1, 1, 1, 1,
                                          1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1};

// The logs in the array sizes must equal those passed to the builds in predefined(). The whole
// arrays are also copied into the context by buildSequenceTable, so the context's tables must be
// at least this large.
struct PredefinedTables {
  FSE_legacy6_DTable ll[FSE_LEGACY6_DTABLE_SIZE_U32(6)];
  FSE_legacy6_DTable of[FSE_LEGACY6_DTABLE_SIZE_U32(5)];
  FSE_legacy6_DTable ml[FSE_LEGACY6_DTABLE_SIZE_U32(6)];
};

// The tables are built on the first call and shared afterwards. Initialization of a function-local
// static is thread-safe, and callers get only a const reference.
const PredefinedTables& predefined() {
  static const PredefinedTables tables = [] {
    PredefinedTables t;
    FSE_legacy6_buildDTable(t.ll, kLLDefault, kMaxLL, 6);
    FSE_legacy6_buildDTable(t.of, kOFDefault, kMaxOF, 5);
    FSE_legacy6_buildDTable(t.ml, kMLDefault, kMaxML, 6);
    return t;
  }();
  return tables;
}

// Sequence symbol modes (this family numbers repeat and table description
// the other way round from the current format).
enum SymbolMode : unsigned { kPredefined = 0, kRunLength = 1, kRepeat = 2, kDescribed = 3 };

// Builds one sequence table in `table`; the bytes of the section used, or
// error 20. Predefined tables are copied in, so that a later repeat finds
// them in the context.
size_t buildSequenceTable(FSE_legacy6_DTable* table, unsigned mode, unsigned maxSymbol,
                          unsigned maxLog, const FSE_legacy6_DTable* predefinedTable,
                          size_t predefinedWords, bool repeatAllowed, const uint8_t* src,
                          size_t srcSize) {
  switch (mode) {
    case kPredefined:
      // predefinedWords counts table cells, not bytes, hence the multiplication.
      memcpy(table, predefinedTable, predefinedWords * sizeof *table);
      return 0;
    case kRunLength:
      // The symbol later indexes the base and extra-bit arrays, so a value above maxSymbol would
      // read past their ends.
      if (srcSize < 1 || src[0] > maxSymbol) {
        return ZSTD_ERROR(corruption_detected);
      }
      FSE_legacy6_buildDTable_rle(table, src[0]);
      return 1;
    case kRepeat:
      // The table stays as the previous block or a dictionary left it, and no input is used. The
      // flag stops a block from decoding with a table that was never filled.
      if (!repeatAllowed) {
        return ZSTD_ERROR(corruption_detected);
      }
      return 0;
    default: {
      // Sized for match lengths, the largest of the three alphabets, so that one buffer serves all
      // of them.
      short counts[kMaxML + 1];
      unsigned max = maxSymbol;
      unsigned tableLog = 0;
      const size_t headerSize = FSE_legacy6_readNCount(counts, &max, &tableLog, src, srcSize);
      // maxLog is the capacity of the context's table, so a larger log has to be refused before
      // the build writes 2^tableLog cells.
      if (ERR_isError(headerSize) || tableLog > maxLog) {
        return ZSTD_ERROR(corruption_detected);
      }
      if (ERR_isError(FSE_legacy6_buildDTable(table, counts, max, tableLog))) {
        return ZSTD_ERROR(corruption_detected);
      }
      return headerSize;
    }
  }
}

// Symbol limits and largest logs of a dictionary's sequence tables.
struct TableLimits {
  unsigned maxSymbol;
  unsigned maxLog;
};
struct SequenceLimits {
  TableLimits of, ml, ll;
};
// For formats 6 and 7 the symbol limits match the length arrays above, so a dictionary table
// picked up by a repeat cannot produce a code beyond them.
constexpr SequenceLimits kLimits6 = {{kMaxOF, LEGACY_OF_MAX_LOG}, {kMaxML, LEGACY_ML_MAX_LOG},
                                     {kMaxLL, LEGACY_LL_MAX_LOG}};
// Format 5 has wider alphabets. Its limit of 127 is what sets the 128 entries of counts in
// loadDictionaryTable.
constexpr SequenceLimits kLimits5 = {{31, LEGACY_OF_TABLE_LOG}, {127, LEGACY_ML_TABLE_LOG},
                                     {63, LEGACY_LL_TABLE_LOG}};

// Reads and builds a dictionary's table; the bytes used, or error 30.
size_t loadDictionaryTable(FSE_legacy6_DTable* table, TableLimits limits, const uint8_t* src,
                           size_t srcSize) {
  const unsigned maxSymbol = limits.maxSymbol;
  const unsigned maxLog = limits.maxLog;
  short counts[128];
  unsigned max = maxSymbol;
  unsigned tableLog = 0;
  const size_t headerSize = FSE_legacy6_readNCount(counts, &max, &tableLog, src, srcSize);
  if (ERR_isError(headerSize) || tableLog > maxLog ||
      ERR_isError(FSE_legacy6_buildDTable(table, counts, max, tableLog))) {
    return ZSTD_ERROR(dictionary_corrupted);
  }
  return headerSize;
}

// Copies len bytes that start offset bytes back from d, where the source may
// overlap the destination (the pattern then repeats).
inline void copyMatch(uint8_t* d, size_t offset, size_t len) {
  // s stays fixed while d advances, so the distance between them grows with each pass and every
  // memcpy covers non-overlapping ranges. With offset 3 and len 10 the passes copy 3, 6 and 1
  // bytes. The distance stays a multiple of the offset, which keeps the pattern intact. An offset
  // of 0 would never advance, so callers must exclude it.
  const uint8_t* const s = d - offset;
  uint8_t* const end = d + len;
  while (d < end) {
    const size_t n = static_cast<size_t>(end - d) < static_cast<size_t>(d - s)
                         ? static_cast<size_t>(end - d)
                         : static_cast<size_t>(d - s);
    memcpy(d, s, n);
    d += n;
  }
}

// The header of a raw or run-length literals section (1 to 3 bytes, by
// sizeFormat; the block holds at least 3) and the size it gives.
inline size_t readRawLiteralsHeader(const uint8_t* src, unsigned sizeFormat, size_t* litSize) {
  // For formats 0 and 1 bit 4 belongs to the size, which gives 5 bits and at most 31 bytes. The
  // longer forms hold 12 and 20 bits: the bytes 0xA1 0x2C have sizeFormat 2 and give (1 << 8) + 44
  // = 300.
  if (sizeFormat < 2) {
    *litSize = src[0] & 31u;
    return 1;
  }
  if (sizeFormat == 2) {
    *litSize = (size_t{src[0] & 15u} << 8) | src[1];
    return 2;
  }
  *litSize = (size_t{src[0] & 15u} << 16) | (size_t{src[1]} << 8) | src[2];
  return 3;
}

}  // namespace

// Decodes the literals section into litBuffer, or points litPtr into src, and returns the bytes
// the section takes. The top two bits of the first byte select the type: 0 Huffman with its own
// table, 1 Huffman with the context's table, 2 raw, 3 one repeated byte. The input must hold at
// least 3 bytes, which LEGACY_checkBlockPayloadSize ensures for LEGACY_decompressBlock.
size_t LEGACY_decodeLiterals(LEGACY_BlockContext* ctx, LEGACY_Format format, const uint8_t* src,
                             size_t srcSize) {
  const unsigned type = src[0] >> 6;
  const unsigned sizeFormat = (src[0] >> 4) & 3;
  switch (type) {
    case 0:
    case 1: {
      // The longest header takes 5 bytes, so this check covers the header reads of every
      // sizeFormat below and keeps srcSize - headerSize from wrapping.
      if (type == 0 && srcSize < 5) {
        return ZSTD_ERROR(corruption_detected);
      }
      if (type == 1) {
        // Literals that reuse a table exist only as a single stream with the 3-byte header, which
        // the 3-byte minimum input already covers.
        if (sizeFormat != 1) {
          return ZSTD_ERROR(corruption_detected);
        }
        // The table must come from a dictionary or, in format 7, from an earlier block.
        if (!ctx->litEntropy) {
          return ZSTD_ERROR(dictionary_corrupted);
        }
      }
      size_t headerSize, litSize, compressedSize;
      bool singleStream = false;
      // Both sizes have the same width: 10 bits each in 3 bytes, 14 bits in 4 bytes, 18 bits in 5
      // bytes. The bytes 0x01 0x90 0x50 give litSize = (1 << 6) + 36 = 100 and compressedSize = 0
      // + 80 = 80.
      switch (sizeFormat) {
        case 0:
        case 1:
          headerSize = 3;
          singleStream = sizeFormat == 1;
          litSize = (size_t{src[0] & 15u} << 6) | (src[1] >> 2);
          compressedSize = (size_t{src[1] & 3u} << 8) | src[2];
          break;
        case 2:
          headerSize = 4;
          litSize = (size_t{src[0] & 15u} << 10) | (size_t{src[1]} << 2) | (src[2] >> 6);
          compressedSize = (size_t{src[2] & 63u} << 8) | src[3];
          break;
        default:
          headerSize = 5;
          litSize = (size_t{src[0] & 15u} << 14) | (size_t{src[1]} << 6) | (src[2] >> 2);
          compressedSize = (size_t{src[2] & 3u} << 16) | (size_t{src[3]} << 8) | src[4];
          break;
      }
      // An 18-bit size can exceed the block maximum, so litSize is checked before anything is
      // written to litBuffer.
      if (compressedSize > srcSize - headerSize || litSize > LEGACY_BLOCK_SIZE_MAX) {
        return ZSTD_ERROR(corruption_detected);
      }
      const uint8_t* const in = src + headerSize;
      size_t r;
      if (type == 1) {
        r = format != LEGACY_format7
                ? HUF_legacy6_decompress1X_double_usingDTable(ctx->litBuffer, litSize, in,
                                                              compressedSize, ctx->hufTable)
                : HUF_legacy7_decompress1X_double_usingDTable(ctx->litBuffer, litSize, in,
                                                              compressedSize, ctx->hufTable);
      } else if (format != LEGACY_format7) {
        // Format 5 never copies four-stream literals of equal sizes.
        r = singleStream ? HUF_legacy6_decompress1X_single(ctx->litBuffer, litSize, in, compressedSize)
            : format == LEGACY_format5
                ? HUF_legacy5_decompress(ctx->litBuffer, litSize, in, compressedSize)
                : HUF_legacy6_decompress(ctx->litBuffer, litSize, in, compressedSize);
      } else {
        // Format 7 decodes with the context's own table, so the table survives for later blocks of
        // type 1. The calls for formats 5 and 6 above get no table from the context, and for that
        // reason litEntropy is set only for format 7 below.
        r = singleStream ? HUF_legacy7_decompress1X_single_DCtx(ctx->hufTable, ctx->litBuffer,
                                                                litSize, in, compressedSize)
                         : HUF_legacy7_decompress4X_hufOnly(ctx->hufTable, ctx->litBuffer,
                                                            litSize, in, compressedSize);
      }
      if (ERR_isError(r)) {
        return ZSTD_ERROR(corruption_detected);
      }
      if (type == 0 && format == LEGACY_format7) {
        ctx->litEntropy = 1;
      }
      ctx->litPtr = ctx->litBuffer;
      ctx->litSize = litSize;
      return headerSize + compressedSize;
    }
    case 2: {
      size_t litSize;
      const size_t headerSize = readRawLiteralsHeader(src, sizeFormat, &litSize);
      if (litSize > srcSize - headerSize) {
        return ZSTD_ERROR(corruption_detected);
      }
      // Raw literals are read in place.
      ctx->litPtr = src + headerSize;
      // src must stay valid until the block's sequences and last literals have been copied. The
      // size needs no cap of its own here because no buffer is filled; checkRoom limits it when
      // the literals are written out.
      ctx->litSize = litSize;
      return headerSize + litSize;
    }
    default: {
      size_t litSize;
      const size_t headerSize = readRawLiteralsHeader(src, sizeFormat, &litSize);
      // The repeated byte follows the header.
      if (headerSize == 3 && srcSize < 4) {
        return ZSTD_ERROR(corruption_detected);
      }
      if (litSize > LEGACY_BLOCK_SIZE_MAX) {
        return ZSTD_ERROR(corruption_detected);
      }
      memset(ctx->litBuffer, src[headerSize], litSize);
      ctx->litPtr = ctx->litBuffer;
      ctx->litSize = litSize;
      return headerSize + 1;
    }
  }
}

namespace {

// Checks that a sequence writing `len` more bytes at block position `used`
// stays within the block maximum (20) and the output (70).
inline size_t checkRoom(const LEGACY_BlockContext* ctx, size_t used, size_t len, size_t room) {
  // The subtraction cannot wrap as long as every earlier write in the block passed this same
  // check, which keeps used at or below blockMax.
  if (len > ctx->blockMax - used) {
    return ZSTD_ERROR(corruption_detected);
  }
  if (len > room) {
    return ZSTD_ERROR(dstSize_tooSmall);
  }
  return 0;
}

}  // namespace

// Copies litLength literals and then a match, and advances *opPtr and *litPtr only on success.
// After a failure both are unchanged, although the literals may already have been written to the
// output.
size_t LEGACY_executeSequence(const LEGACY_BlockContext* ctx, uint8_t* ostart, uint8_t** opPtr,
                              uint8_t* oend, const uint8_t** litPtr, const uint8_t* litEnd,
                              size_t litLength, size_t matchLength, size_t offset) {
  uint8_t* op = *opPtr;
  const uint8_t* lit = *litPtr;
  const size_t produced = static_cast<size_t>(op - ostart);
  ZSTD_FORWARD_IF_ERROR(
      checkRoom(ctx, produced, litLength + matchLength, static_cast<size_t>(oend - op)));
  if (litLength > static_cast<size_t>(litEnd - lit)) {
    return ZSTD_ERROR(corruption_detected);
  }
  if (litLength > 0) {
    memcpy(op, lit, litLength);
  }
  op += litLength;
  lit += litLength;
  // The window: a frame's own output reaches back at most windowSize;
  // the dictionary is reachable only while the output is not longer.
  const uint64_t position = ctx->frameOutput + produced + litLength;
  // New offsets in LEGACY_decompressBlock start at 1, so there a zero can only arrive through a
  // repeat offset. It must stop here because copyMatch would loop forever on it.
  if (offset == 0) {
    return ZSTD_ERROR(corruption_detected);
  }
  // An offset within the frame's own output is held to the window. A larger one reaches into the
  // dictionary: at position 100 an offset of 150 needs 50 bytes of dictionary content and a window
  // of at least 100.
  if (offset <= position ? offset > ctx->windowSize
                         : (position > ctx->windowSize ||
                            offset - position > ctx->dictContentSize)) {
    return ZSTD_ERROR(corruption_detected);
  }
  // The test above is about logical positions; this one is about where the bytes lie in memory,
  // since output may be split over two segments.
  const size_t inPrefix = static_cast<size_t>(op - ctx->prefixStart);
  if (offset <= inPrefix) {
    copyMatch(op, offset, matchLength);
  } else {
    // The match starts in the previous segment.
    const size_t back = offset - inPrefix;
    if (back > ctx->previousSegmentSize) {
      return ZSTD_ERROR(corruption_detected);
    }
    // With 10 bytes in the current segment, offset 14 and matchLength 9, back is 4: four bytes
    // come from the end of the previous segment and the other five from prefixStart onward.
    const size_t first = back < matchLength ? back : matchLength;
    // The caller picks the output address, so the previous segment may overlap the place being
    // written; memmove allows for that.
    memmove(op, ctx->dictEnd - back, first);
    if (matchLength > first) {
      // It continues at the start of the current segment.
      const size_t rest = matchLength - first;
      uint8_t* const d = op + first;
      // After first bytes the source has reached prefixStart, so this distance equals the original
      // offset. The remainder may overlap its own output, hence copyMatch.
      const size_t distance = static_cast<size_t>(d - ctx->prefixStart);
      copyMatch(d, distance, rest);
    }
  }
  *opPtr = op + matchLength;
  *litPtr = lit;
  return 0;
}

// Appends the literals that no sequence used and returns the block's full decoded size.
size_t LEGACY_finishBlock(const LEGACY_BlockContext* ctx, uint8_t* ostart, uint8_t* op,
                          uint8_t* oend, const uint8_t* litPtr, const uint8_t* litEnd) {
  const size_t lastLiterals = static_cast<size_t>(litEnd - litPtr);
  ZSTD_FORWARD_IF_ERROR(checkRoom(ctx, static_cast<size_t>(op - ostart), lastLiterals,
                                  static_cast<size_t>(oend - op)));
  if (lastLiterals > 0) {
    memcpy(op, litPtr, lastLiterals);
  }
  op += lastLiterals;
  return static_cast<size_t>(op - ostart);
}

// Forgets all earlier output. Until LEGACY_startFrame sets a real window, the maximum value means
// no offset is refused for its distance alone.
void LEGACY_resetHistory(LEGACY_BlockContext* ctx) {
  ctx->previousDstEnd = nullptr;
  ctx->prefixStart = nullptr;
  ctx->dictEnd = nullptr;
  ctx->previousSegmentSize = 0;
  ctx->dictContentSize = 0;
  ctx->windowSize = UINT64_MAX;
  ctx->frameOutput = 0;
  ctx->blockMax = LEGACY_BLOCK_SIZE_MAX;
}

// Also marks every entropy table as absent, so repeat modes and type 1 literals fail until a table
// is loaded. It leaves ctx->rep untouched, which format 7 reads in each block that has sequences.
void LEGACY_resetBlockState(LEGACY_BlockContext* ctx) {
  LEGACY_resetHistory(ctx);
  ctx->litEntropy = 0;
  ctx->fseEntropy = 0;
  ctx->hufTable[0] = HUF_LEGACY6_MAX_TABLELOG;
  ctx->litPtr = ctx->litBuffer;
  ctx->litSize = 0;
}

// Applies a frame's window. A window below the block maximum also lowers the block limit, so a
// 1024-byte window allows blocks of at most 1024 bytes. The segments, dictionary size and entropy
// flags are kept, so a dictionary installed beforehand stays usable.
void LEGACY_startFrame(LEGACY_BlockContext* ctx, uint64_t windowSize) {
  ctx->windowSize = windowSize;
  ctx->blockMax = windowSize < LEGACY_BLOCK_SIZE_MAX ? static_cast<size_t>(windowSize)
                                                     : LEGACY_BLOCK_SIZE_MAX;
  ctx->frameOutput = 0;
}

// When dst does not continue the last output, the current segment becomes the previous one and a
// new segment starts at dst. Only one earlier segment is remembered, so whatever preceded it can
// no longer be reached.
void LEGACY_checkContinuity(LEGACY_BlockContext* ctx, const void* dst) {
  const uint8_t* const d = static_cast<const uint8_t*>(dst);
  if (d != ctx->previousDstEnd) {
    // The old end and start must be saved before the two assignments below replace them.
    ctx->dictEnd = ctx->previousDstEnd;
    ctx->previousSegmentSize = static_cast<size_t>(ctx->previousDstEnd - ctx->prefixStart);
    ctx->prefixStart = d;
    ctx->previousDstEnd = d;
  }
}

// Makes dictionary content the current segment, as if it had just been decoded. The next
// LEGACY_checkContinuity call with a destination other than its end turns it into the previous
// segment, where matches find it. Only pointers are stored, so the content must outlive its use.
void LEGACY_installContent(LEGACY_BlockContext* ctx, const void* content, size_t size) {
  const uint8_t* const c = static_cast<const uint8_t*>(content);
  ctx->dictEnd = ctx->previousDstEnd;
  ctx->previousSegmentSize = static_cast<size_t>(ctx->previousDstEnd - ctx->prefixStart);
  ctx->prefixStart = c;
  ctx->previousDstEnd = c + size;
  ctx->dictContentSize = size;
}


// Returns the bytes written. A block over the frame's block limit is corrupt, while one that
// merely does not fit is an output error. A null dst is accepted only for an empty block, and
// memcpy is then skipped because it must not get null pointers.
size_t LEGACY_copyRawBlock(const LEGACY_BlockContext* ctx, void* dst, size_t dstCapacity,
                           const void* src, size_t size) {
  if (size > ctx->blockMax) {
    return ZSTD_ERROR(corruption_detected);
  }
  if (size > dstCapacity || (dst == nullptr && size > 0)) {
    return ZSTD_ERROR(dstSize_tooSmall);
  }
  if (size > 0) {
    memcpy(dst, src, size);
  }
  return size;
}

// Unlike LEGACY_copyRawBlock this applies no block limit; only the output capacity bounds the
// size.
size_t LEGACY_fillRunLengthBlock(void* dst, size_t dstCapacity, uint8_t byte, size_t size) {
  if (size > dstCapacity || (dst == nullptr && size > 0)) {
    return ZSTD_ERROR(dstSize_tooSmall);
  }
  if (size > 0) {
    memset(dst, byte, size);
  }
  return size;
}

// Walks the block headers from pos without decoding, and reports the offset just past the end
// block and an upper bound for the decoded size. pos must not exceed srcSize. Input that runs out
// before an end block sets both results to their error values.
void LEGACY_findFrameEnd(LEGACY_Format format, const uint8_t* in, size_t srcSize, size_t pos,
                         size_t* compressedSize, unsigned long long* decompressedBound) {
  unsigned long long bound = 0;
  while (srcSize - pos >= LEGACY_BLOCK_HEADER_SIZE) {
    const LEGACY_BlockHeader bh = LEGACY_readBlockHeader(in + pos);
    pos += LEGACY_BLOCK_HEADER_SIZE;
    if (bh.type == LEGACY_blockEnd || LEGACY_emptyBlockEndsFrame(format, bh)) {
      *compressedSize = pos;
      *decompressedBound = bound;
      return;
    }
    // For a run-length block the header's size is the decoded length, while the input holds just
    // the one byte to repeat.
    const size_t payload = bh.type == LEGACY_blockRunLength ? 1 : bh.size;
    if (payload > srcSize - pos) {
      break;
    }
    // Raw and run-length blocks hold their real size (a run-length block may
    // write more than 128 KiB); a compressed one decodes to at most a block.
    // Formats 4 and 5 count a block for every block.
    const bool fullBlock = bh.type == LEGACY_blockCompressed || format <= LEGACY_format5;
    // In format 7 a raw block of 100 bytes and a run of 500 add 600 to the bound; in format 5 the
    // same two blocks add two full block maximums.
    bound += fullBlock ? LEGACY_BLOCK_SIZE_MAX : bh.size;
    pos += payload;
  }
  *compressedSize = ZSTD_ERROR(srcSize_wrong);
  *decompressedBound = ZSTD_CONTENTSIZE_ERROR;
}

// Sends a block to its decoder by type. A run-length block takes its length from rleSize and reads
// src[0] without consulting srcSize, so the caller must have that byte at hand. Any type not
// listed, the end block included, gives the generic error.
size_t LEGACY_decodeBlockOfType(LEGACY_BlockContext* ctx, LEGACY_Format format, unsigned type,
                                void* dst, size_t dstCapacity, const void* src, size_t srcSize,
                                size_t rleSize) {
  switch (type) {
    case LEGACY_blockCompressed:
      return format <= LEGACY_format5
                 ? LEGACY_decompressEscapeBlock(ctx, format, dst, dstCapacity, src, srcSize)
                 : LEGACY_decompressBlock(ctx, format, dst, dstCapacity, src, srcSize);
    case LEGACY_blockRaw:
      return LEGACY_copyRawBlock(ctx, dst, dstCapacity, src, srcSize);
    case LEGACY_blockRunLength:
      // Decoders before format 7 never supported run-length blocks.
      if (format != LEGACY_format7) {
        return ZSTD_ERROR(GENERIC);
      }
      return LEGACY_fillRunLengthBlock(dst, dstCapacity, *static_cast<const uint8_t*>(src),
                                       rleSize);
    default:
      return ZSTD_ERROR(GENERIC);
  }
}

// The tables follow one another as Huffman, offsets, match lengths, literal lengths, an order
// unlike that of a block, where literal lengths come first. Returns the bytes used. The entropy
// flags are not set here, and a failure can leave some tables already replaced.
size_t LEGACY_loadDictionaryTables(LEGACY_BlockContext* ctx, LEGACY_Format format,
                                   const uint8_t* src, size_t srcSize) {
  const size_t hufSize = format == LEGACY_format7
                             ? HUF_legacy7_readDTableDouble(ctx->hufTable, src, srcSize)
                             : HUF_legacy6_readDTableDouble(ctx->hufTable, src, srcSize);
  if (ERR_isError(hufSize)) {
    return ZSTD_ERROR(dictionary_corrupted);
  }
  const SequenceLimits& limits = format == LEGACY_format5 ? kLimits5 : kLimits6;
  size_t used = hufSize;
  const size_t of = loadDictionaryTable(ctx->OFTable, limits.of, src + used, srcSize - used);
  ZSTD_FORWARD_IF_ERROR(of);
  used += of;
  const size_t ml = loadDictionaryTable(ctx->MLTable, limits.ml, src + used, srcSize - used);
  ZSTD_FORWARD_IF_ERROR(ml);
  used += ml;
  const size_t ll = loadDictionaryTable(ctx->LLTable, limits.ll, src + used, srcSize - used);
  ZSTD_FORWARD_IF_ERROR(ll);
  return used + ll;
}

size_t LEGACY_startSequenceStream(const LEGACY_BlockContext* ctx, const uint8_t* ip,
                                  const uint8_t* iend, LEGACY_BitReader* bits,
                                  LEGACY_FseState* llState, LEGACY_FseState* ofState,
                                  LEGACY_FseState* mlState) {
  if (ERR_isError(LEGACY_initBitReader(bits, ip, static_cast<size_t>(iend - ip)))) {
    return ZSTD_ERROR(corruption_detected);
  }
  // The starting states are read in the order literal length, offset, match length. The updates in
  // the sequence loop use a different order, literal length, match length, offset, and neither can
  // be changed without misreading the stream.
  LEGACY_initState(llState, ctx->LLTable, bits);
  LEGACY_initState(ofState, ctx->OFTable, bits);
  LEGACY_initState(mlState, ctx->MLTable, bits);
  if (LEGACY_reloadBits(bits) == LEGACY_bitsOverflow) {
    return ZSTD_ERROR(corruption_detected);
  }
  return 0;
}

// A payload equal to the block maximum is refused too, and that test comes first, so oversized
// input reports a wrong source size rather than corruption. The 3-byte minimum is what
// LEGACY_decodeLiterals needs for its header reads.
size_t LEGACY_checkBlockPayloadSize(const LEGACY_BlockContext* ctx, size_t srcSize) {
  if (srcSize >= LEGACY_BLOCK_SIZE_MAX) {
    return ZSTD_ERROR(srcSize_wrong);
  }
  if (srcSize < 3) {
    return ZSTD_ERROR(corruption_detected);
  }
  // A block's input never exceeds what a block of the frame may hold.
  if (srcSize > ctx->blockMax) {
    return ZSTD_ERROR(corruption_detected);
  }
  return 0;
}

// Decodes one compressed block of format 6 or 7 and returns its decoded size. The formats differ
// in what survives a block: format 7 keeps tables and repeat offsets, format 6 starts each block
// with offsets of 1 and drops its tables after use.
size_t LEGACY_decompressBlock(LEGACY_BlockContext* ctx, LEGACY_Format format, void* dst,
                              size_t dstCapacity, const void* src, size_t srcSize) {
  ZSTD_FORWARD_IF_ERROR(LEGACY_checkBlockPayloadSize(ctx, srcSize));
  const uint8_t* const istart = static_cast<const uint8_t*>(src);
  const uint8_t* const iend = istart + srcSize;
  const size_t litSectionSize = LEGACY_decodeLiterals(ctx, format, istart, srcSize);
  ZSTD_FORWARD_IF_ERROR(litSectionSize);
  const uint8_t* ip = istart + litSectionSize;

  // Number of sequences.
  if (ip >= iend) {
    return ZSTD_ERROR(srcSize_wrong);
  }
  // The count takes 1 to 3 bytes. Values below 128 stand for themselves; 0x81 0x02 gives (1 << 8)
  // + 2 = 258; the two-byte form ends at 0x7EFF, so the form led by 255 continues from 0x7F00.
  size_t nbSeq = *ip++;
  if (nbSeq >= 128) {
    if (nbSeq == 255) {
      if (iend - ip < 2) {
        return ZSTD_ERROR(srcSize_wrong);
      }
      nbSeq = 0x7F00 + MEM_readLE16(ip);
      ip += 2;
    } else {
      if (iend - ip < 1) {
        return ZSTD_ERROR(srcSize_wrong);
      }
      nbSeq = ((nbSeq - 128) << 8) + *ip++;
    }
  }
  uint8_t* const ostart = static_cast<uint8_t*>(dst);
  const uint8_t* const litEnd = ctx->litPtr + ctx->litSize;
  if (nbSeq == 0) {
    // Even a block without sequences uses up a dictionary's tables in format 6, whereas format 7
    // keeps them for the next block.
    if (format == LEGACY_format6) {
      ctx->litEntropy = 0;
      ctx->fseEntropy = 0;
    }
    ZSTD_FORWARD_IF_ERROR(checkRoom(ctx, 0, ctx->litSize, dstCapacity));
    if (ctx->litSize > 0) {
      memcpy(ostart, ctx->litPtr, ctx->litSize);
    }
    return ctx->litSize;
  }

  // Symbol compression modes and tables.
  if (iend - ip < 4) {
    return ZSTD_ERROR(srcSize_wrong);
  }
  // From the top, two bits each hold the modes for literal lengths, offsets and match lengths. The
  // table descriptions follow in that same order, each starting where the previous one ended.
  const unsigned modes = *ip++;
  // Taken once, before the flags change below, so that all three tables follow the state the
  // previous block left.
  const bool repeatAllowed = ctx->fseEntropy != 0;
  const PredefinedTables& pre = predefined();
  size_t used = buildSequenceTable(ctx->LLTable, modes >> 6, kMaxLL, LEGACY_LL_MAX_LOG, pre.ll,
                                   sizeof pre.ll / sizeof pre.ll[0], repeatAllowed, ip,
                                   static_cast<size_t>(iend - ip));
  ZSTD_FORWARD_IF_ERROR(used);
  ip += used;
  used = buildSequenceTable(ctx->OFTable, (modes >> 4) & 3, kMaxOF, LEGACY_OF_MAX_LOG, pre.of,
                            sizeof pre.of / sizeof pre.of[0], repeatAllowed, ip,
                            static_cast<size_t>(iend - ip));
  ZSTD_FORWARD_IF_ERROR(used);
  ip += used;
  used = buildSequenceTable(ctx->MLTable, (modes >> 2) & 3, kMaxML, LEGACY_ML_MAX_LOG, pre.ml,
                            sizeof pre.ml / sizeof pre.ml[0], repeatAllowed, ip,
                            static_cast<size_t>(iend - ip));
  ZSTD_FORWARD_IF_ERROR(used);
  ip += used;
  // Cleared only after the tables are built, so the first compressed block of format 6 can still
  // repeat dictionary tables but no later one can.
  if (format == LEGACY_format6) {
    ctx->litEntropy = 0;
    ctx->fseEntropy = 0;
  } else {
    ctx->fseEntropy = 1;
  }

  // The sequence bit stream: the rest of the block.
  LEGACY_BitReader bits;
  LEGACY_FseState llState, ofState, mlState;
  ZSTD_FORWARD_IF_ERROR(
      LEGACY_startSequenceStream(ctx, ip, iend, &bits, &llState, &ofState, &mlState));

  uint32_t rep[3] = {1, 1, 1};
  if (format == LEGACY_format7) {
    memcpy(rep, ctx->rep, sizeof rep);
  }
  const uint8_t* litPtr = ctx->litPtr;
  uint8_t* op = ostart;
  uint8_t* const oend = ostart + dstCapacity;
  for (size_t n = 0; n < nbSeq; ++n) {
    const unsigned llCode = LEGACY_stateSymbol(llState);
    const unsigned mlCode = LEGACY_stateSymbol(mlState);
    const unsigned ofCode = LEGACY_stateSymbol(ofState);
    // Offset value, then match and literal lengths; the container is
    // refilled between them so that every field has its bits at hand.
    size_t offset = 0;
    size_t repeatIndex = 3;
    if (format == LEGACY_format6) {
      size_t v = 0;
      // Code 1 gives v = 1 or 2, which still names a repeat offset. Code 2 gives 3 to 6, meaning
      // offsets 1 to 4.
      if (ofCode > 0) {
        const size_t base = ofCode <= 26 ? (size_t{1} << ofCode) - 1 : 1;
        v = base + LEGACY_readBits(&bits, ofCode);
      }
      if (v < 3) {
        repeatIndex = v;
      } else {
        offset = v - 2;
      }
    } else {
      // Codes 0 and 1 name the repeat offsets, the latter with one bit to choose between the
      // second and third. Code 2 gives 4 - 3 plus two bits, again offsets 1 to 4.
      if (ofCode < 2) {
        repeatIndex = ofCode == 0 ? 0 : 1 + LEGACY_readBits(&bits, 1);
      } else {
        offset = (size_t{1} << ofCode) - 3 + LEGACY_readBits(&bits, ofCode);
      }
    }
    // Away from the stream's start a reload leaves at least 57 unread bits, enough for the two
    // lengths, which take at most 16 extra bits each.
    LEGACY_reloadBits(&bits);
    const size_t matchLength = kMLBase[mlCode] + LEGACY_readBits(&bits, kMLBits[mlCode]);
    const size_t litLength = kLLBase[llCode] + LEGACY_readBits(&bits, kLLBits[llCode]);
    if (repeatIndex < 3) {
      // Without literals, the newest offset would merely extend the previous match, so the first
      // two repeat choices trade places.
      if (llCode == 0 && repeatIndex <= 1) {
        repeatIndex = 1 - repeatIndex;
      }
      // The chosen offset moves to the front. From {10, 20, 30}, index 0 changes nothing, index 1
      // gives {20, 10, 30}, index 2 gives {30, 10, 20}, and a new offset 7 gives {7, 10, 20}.
      if (repeatIndex == 0) {
        offset = rep[0];
      } else if (repeatIndex == 1) {
        offset = rep[1];
        rep[1] = rep[0];
        rep[0] = static_cast<uint32_t>(offset);
      } else {
        offset = rep[2];
        rep[2] = rep[1];
        rep[1] = rep[0];
        rep[0] = static_cast<uint32_t>(offset);
      }
    } else {
      rep[2] = rep[1];
      rep[1] = rep[0];
      rep[0] = static_cast<uint32_t>(offset);
    }
    // A stream read past its first bit is refused before the next
    // sequence; the last one may end past it, as frames of older encoders
    // do, its missing bits read from the container again.
    if (n + 1 < nbSeq) {
      LEGACY_reloadBits(&bits);
      LEGACY_updateState(&llState, &bits);
      LEGACY_updateState(&mlState, &bits);
      LEGACY_updateState(&ofState, &bits);
      if (LEGACY_reloadBits(&bits) == LEGACY_bitsOverflow) {
        return ZSTD_ERROR(corruption_detected);
      }
    }

    ZSTD_FORWARD_IF_ERROR(LEGACY_executeSequence(ctx, ostart, &op, oend, &litPtr, litEnd,
                                                 litLength, matchLength, offset));
  }
  // Stored only once every sequence has succeeded, so a block that fails in the loop leaves the
  // context's repeat offsets as they were.
  if (format == LEGACY_format7) {
    memcpy(ctx->rep, rep, sizeof rep);
  }
  return LEGACY_finishBlock(ctx, ostart, op, oend, litPtr, litEnd);
}
