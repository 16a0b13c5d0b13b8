#include "zstd/legacy/LegacyEscapeBlock.h"

#include <string.h>

#include "zstd/common/Errors.h"
#include "zstd/common/MemoryAccess.h"
#include "zstd/legacy/FseLegacy6.h"
#include "zstd/legacy/HufLegacy6.h"
#include "zstd/legacy/LegacyBitReader.h"

namespace {

// Format 4 refuses blocks too short to hold a literals and a sequences
// header.
constexpr size_t kFormat4BlockMin = 11;
constexpr size_t kLiteralsHeader4 = 5;

constexpr unsigned kLLEscape = 63;
constexpr unsigned kMLEscape = 127;
constexpr size_t kMinMatch = 4;

// One kind of sequence symbol: largest symbol and log of a described table,
// bits per symbol of a raw table.
struct SymbolKind {
  unsigned maxSymbol;
  unsigned maxLog;
  unsigned rawBits;
  bool isOffset;
};
constexpr SymbolKind kLL = {63, LEGACY_LL_TABLE_LOG, 6, false};
constexpr SymbolKind kOF = {31, LEGACY_OF_TABLE_LOG, 5, true};
constexpr SymbolKind kML = {127, LEGACY_ML_TABLE_LOG, 7, false};

enum TableMode : unsigned { kRaw, kRunLength, kRepeat, kDescribed };

// The table mode a format's two mode bits stand for.
inline TableMode tableMode(LEGACY_Format format, unsigned bits) {
  if (format == LEGACY_format4) {
    static constexpr TableMode kModes4[4] = {kDescribed, kRaw, kRunLength, kDescribed};
    return kModes4[bits];
  }
  return static_cast<TableMode>(bits);
}

// Builds one sequence table from [ip, iend); the bytes used or an error.
size_t buildTable(FSE_legacy6_DTable* table, const SymbolKind& kind, TableMode mode,
                  bool repeatAllowed, const uint8_t* ip, const uint8_t* iend) {
  const size_t left = static_cast<size_t>(iend - ip);
  switch (mode) {
    case kRaw:
      FSE_legacy6_buildDTable_raw(table, kind.rawBits);
      return 0;
    case kRunLength: {
      // The literal-length table is read with at least 3 bytes left.
      if (left < 2) {
        return ZSTD_ERROR(srcSize_wrong);
      }
      const uint8_t symbol = kind.isOffset ? ip[0] & 31 : ip[0];
      FSE_legacy6_buildDTable_rle(table, symbol);
      return 1;
    }
    case kRepeat:
      return repeatAllowed ? 0 : ZSTD_ERROR(corruption_detected);
    default: {
      short counts[kML.maxSymbol + 1];
      unsigned max = kind.maxSymbol;
      unsigned tableLog = 0;
      const size_t headerSize = FSE_legacy6_readNCount(counts, &max, &tableLog, ip, left);
      if (ERR_isError(headerSize)) {
        return ZSTD_ERROR(GENERIC);
      }
      if (tableLog > kind.maxLog ||
          ERR_isError(FSE_legacy6_buildDTable(table, counts, max, tableLog))) {
        return ZSTD_ERROR(corruption_detected);
      }
      return headerSize;
    }
  }
}

// Format 4's literals section (type in the low two bits of a little-endian
// header): sets litPtr and litSize; its size or error 20.
size_t decodeLiterals4(LEGACY_BlockContext* ctx, const uint8_t* src, size_t srcSize) {
  switch (src[0] & 3) {
    case 0: {
      const uint64_t header = MEM_readLE32(src) | uint64_t{src[4]} << 32;
      const size_t litSize = (header >> 2) & 0x7FFFF;
      const size_t compressedSize = (header >> 21) & 0x7FFFF;
      if (litSize > LEGACY_BLOCK_SIZE_MAX || compressedSize > srcSize - kLiteralsHeader4 ||
          litSize == 0 || compressedSize > litSize) {
        return ZSTD_ERROR(corruption_detected);
      }
      // Copies equal sizes and fills for one byte, as format 4 does.
      if (ERR_isError(HUF_legacy6_decompress(ctx->litBuffer, litSize, src + kLiteralsHeader4,
                                             compressedSize))) {
        return ZSTD_ERROR(corruption_detected);
      }
      ctx->litPtr = ctx->litBuffer;
      ctx->litSize = litSize;
      return kLiteralsHeader4 + compressedSize;
    }
    case 1: {
      const size_t litSize = MEM_readLE24(src) >> 2;
      if (litSize > srcSize - 3) {
        return ZSTD_ERROR(corruption_detected);
      }
      // Raw literals are read in place.
      ctx->litPtr = src + 3;
      ctx->litSize = litSize;
      return 3 + litSize;
    }
    case 2: {
      const size_t litSize = MEM_readLE24(src) >> 2;
      if (litSize > LEGACY_BLOCK_SIZE_MAX) {
        return ZSTD_ERROR(corruption_detected);
      }
      memset(ctx->litBuffer, src[3], litSize);
      ctx->litPtr = ctx->litBuffer;
      ctx->litSize = litSize;
      return 4;
    }
    default:
      return ZSTD_ERROR(corruption_detected);
  }
}

// The escape area of long lengths, read front to back.
struct EscapeArea {
  const uint8_t* pos;
  const uint8_t* end;
};

// The length of an escape symbol whose base value is `base`.
inline size_t readEscapedLength(LEGACY_Format format, EscapeArea* area, size_t base) {
  if (area->pos >= area->end) {
    return base;  // an exhausted (empty) area adds nothing
  }
  size_t length = base;
  const unsigned b = *area->pos++;
  const size_t left = static_cast<size_t>(area->end - area->pos);
  if (b < 255) {
    length = base + b;
  } else if (format == LEGACY_format4) {
    if (left >= 3) {
      length = MEM_readLE24(area->pos);
      area->pos += 3;
    }
  } else if (left >= 2) {
    // Format 5 stores long lengths shifted by one; the low bit announces a
    // third byte.
    uint32_t v = MEM_readLE16(area->pos);
    area->pos += 2;
    if ((v & 1) && area->pos < area->end) {
      v |= uint32_t{*area->pos++} << 16;
    }
    length = v >> 1;
  }
  // Corrupt data may run past the area: later escapes read its last byte.
  if (area->pos >= area->end) {
    area->pos = area->end - 1;
  }
  return length;
}

// Offset of a non-repeat code c (1..31): 2^(c-1) + (c-1) bits; codes above
// 26 have a prefix of 1.
inline size_t offsetPrefix(unsigned code) { return code <= 26 ? size_t{1} << (code - 1) : 1; }

}  // namespace

size_t LEGACY_decompressEscapeBlock(LEGACY_BlockContext* ctx, LEGACY_Format format, void* dst,
                                    size_t dstCapacity, const void* src, size_t srcSize) {
  const bool f4 = format == LEGACY_format4;
  if (f4) {
    // Within format 4's block sizes and what a block of the frame may hold.
    if (srcSize < kFormat4BlockMin || srcSize > LEGACY_BLOCK_SIZE_MAX || srcSize > ctx->blockMax) {
      return ZSTD_ERROR(corruption_detected);
    }
  } else {
    ZSTD_FORWARD_IF_ERROR(LEGACY_checkBlockPayloadSize(ctx, srcSize));
  }
  const uint8_t* const istart = static_cast<const uint8_t*>(src);
  const uint8_t* const iend = istart + srcSize;
  const size_t litSectionSize = f4 ? decodeLiterals4(ctx, istart, srcSize)
                                   : LEGACY_decodeLiterals(ctx, format, istart, srcSize);
  ZSTD_FORWARD_IF_ERROR(litSectionSize);
  const uint8_t* ip = istart + litSectionSize;
  uint8_t* const ostart = static_cast<uint8_t*>(dst);
  uint8_t* op = ostart;
  uint8_t* const oend = ostart + dstCapacity;
  const uint8_t* litPtr = ctx->litPtr;
  const uint8_t* const litEnd = ctx->litPtr + ctx->litSize;

  // Sequence count, modes and the escape area's length.
  size_t nbSeq;
  if (f4) {
    if (iend - ip < 5) {
      return ZSTD_ERROR(srcSize_wrong);
    }
    nbSeq = MEM_readLE16(ip);
    ip += 2;
  } else {
    if (ip >= iend) {
      return ZSTD_ERROR(srcSize_wrong);
    }
    nbSeq = *ip++;
    if (nbSeq >= 128) {
      if (ip >= iend) {
        return ZSTD_ERROR(srcSize_wrong);
      }
      nbSeq = ((nbSeq - 128) << 8) + *ip++;
    }
    if (nbSeq == 0) {
      return LEGACY_finishBlock(ctx, ostart, op, oend, litPtr, litEnd);
    }
    if (ip >= iend) {
      return ZSTD_ERROR(srcSize_wrong);
    }
  }
  const unsigned modes = *ip++;
  size_t escapeSize;
  if (modes & 2) {
    if (iend - ip < 2) {
      return ZSTD_ERROR(srcSize_wrong);
    }
    escapeSize = size_t{ip[0]} << 8 | ip[1];
    ip += 2;
  } else {
    if (ip >= iend) {
      return ZSTD_ERROR(srcSize_wrong);
    }
    escapeSize = size_t{modes & 1u} << 8 | ip[0];
    ip += 1;
  }
  if (static_cast<size_t>(iend - ip) < 3 || escapeSize > static_cast<size_t>(iend - ip) - 3) {
    return ZSTD_ERROR(srcSize_wrong);
  }
  EscapeArea escapes = {ip, ip + escapeSize};
  ip += escapeSize;

  // Tables: literal lengths, offsets, match lengths.
  const bool repeatAllowed = ctx->fseEntropy != 0;
  size_t used = buildTable(ctx->LLTable, kLL, tableMode(format, modes >> 6), repeatAllowed, ip, iend);
  ZSTD_FORWARD_IF_ERROR(used);
  ip += used;
  used = buildTable(ctx->OFTable, kOF, tableMode(format, (modes >> 4) & 3), repeatAllowed, ip, iend);
  ZSTD_FORWARD_IF_ERROR(used);
  ip += used;
  used = buildTable(ctx->MLTable, kML, tableMode(format, (modes >> 2) & 3), repeatAllowed, ip, iend);
  ZSTD_FORWARD_IF_ERROR(used);
  ip += used;

  // The bit stream: the rest of the block.
  LEGACY_BitReader bits;
  LEGACY_FseState llState, ofState, mlState;
  ZSTD_FORWARD_IF_ERROR(
      LEGACY_startSequenceStream(ctx, ip, iend, &bits, &llState, &ofState, &mlState));

  // The remembered offsets restart in every block.
  size_t last = f4 ? 4 : 1;
  size_t prev = last;
  for (size_t n = 0; n < nbSeq; ++n) {
    const unsigned llSymbol = LEGACY_stateSymbol(llState);
    if (f4) {
      LEGACY_updateState(&llState, &bits);
    }
    const size_t litLength =
        llSymbol == kLLEscape ? readEscapedLength(format, &escapes, kLLEscape) : llSymbol;
    const unsigned ofCode = LEGACY_stateSymbol(ofState) & 31;
    if (f4) {
      LEGACY_updateState(&ofState, &bits);
    }
    size_t offset;
    if (ofCode == 0) {
      offset = llSymbol != 0 ? last : prev;
    } else {
      offset = offsetPrefix(ofCode) + LEGACY_readBits(&bits, ofCode - 1);
    }
    if (ofCode != 0 || litLength == 0) {
      prev = last;
    }
    last = offset;
    // The longest offset codes with the updates may pass one container.
    LEGACY_reloadBits(&bits);
    const unsigned mlSymbol = LEGACY_stateSymbol(mlState);
    if (f4) {
      LEGACY_updateState(&mlState, &bits);
    }
    const size_t matchLength =
        (mlSymbol == kMLEscape ? readEscapedLength(format, &escapes, kMLEscape) : mlSymbol) +
        kMinMatch;
    // Format 5 tests for an overrun only while sequences remain.
    const bool checked = f4 || n + 1 < nbSeq;
    if (checked && bits.bitsConsumed > 64) {
      return ZSTD_ERROR(corruption_detected);
    }
    ZSTD_FORWARD_IF_ERROR(LEGACY_executeSequence(ctx, ostart, &op, oend, &litPtr, litEnd,
                                                 litLength, matchLength, offset));
    if (!f4) {
      LEGACY_updateState(&ofState, &bits);
      LEGACY_updateState(&llState, &bits);
      LEGACY_updateState(&mlState, &bits);
    }
    if (LEGACY_reloadBits(&bits) == LEGACY_bitsOverflow && checked) {
      return ZSTD_ERROR(corruption_detected);
    }
  }
  // Format 4's stream holds exactly its sequences.
  if (f4 && !LEGACY_bitsEnded(&bits)) {
    return ZSTD_ERROR(corruption_detected);
  }
  return LEGACY_finishBlock(ctx, ostart, op, oend, litPtr, litEnd);
}
