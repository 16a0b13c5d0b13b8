/*
 * Decodes format 7 Huffman data with tables that describe themselves. Element 0 of each table
 * records its capacity, its kind and its log, so a table is first initialized, then filled by a
 * reader, then decoded, and the decoders refuse a table of the other kind. The DCtx forms run the
 * reader and the decoder on the caller's table, while the forms without a table put one on the
 * stack and call the DCtx forms. The general entries first try the cases that need no table, then
 * let the cost model choose the kind.
 */
#include "zstd/legacy/HufLegacy7.h"

#include <string.h>

#include "zstd/common/Errors.h"
#include "zstd/decompress/HuffmanDecodeChoice.h"
#include "zstd/legacy/HuffmanLegacyCore.h"

namespace {

constexpr uint8_t kSingle = 0;
constexpr uint8_t kDouble = 1;
// A log of 11 gives 2048 words, which hold 4096 two-byte cells. That is enough for a single-symbol
// table of log 12.
constexpr unsigned kOwnSingleMaxLog = 11;

// Laid over the four bytes of element 0, so the order and the size of the fields are part of the
// table layout.
struct Descriptor {
  uint8_t maxTableLog;
  uint8_t tableType;
  uint8_t tableLog;
  uint8_t reserved;
};
static_assert(sizeof(Descriptor) == sizeof(uint32_t));

inline Descriptor descriptorOf(const uint32_t* table) {
  // Copying bytes rather than casting the pointer respects the aliasing rules and keeps the field
  // order the same on every byte order.
  Descriptor d;
  memcpy(&d, table, sizeof d);
  return d;
}
inline void setDescriptor(uint32_t* table, Descriptor d) { memcpy(table, &d, sizeof d); }

inline const uint8_t* singleCells(const uint32_t* table) {
  return reinterpret_cast<const uint8_t*>(table + 1);
}

// decode(tableLog) when the table is of the kind named; GENERIC otherwise.
template <typename Decode>
size_t decodeIfKind(const uint32_t* table, uint8_t kind, Decode decode) {
  const Descriptor d = descriptorOf(table);
  // The two kinds differ in cell size and layout, so cells of one kind must not be read as the
  // other. A tag that is neither value fails for both kinds.
  if (d.tableType != kind) {
    return ZSTD_ERROR(GENERIC);
  }
  return decode(d.tableLog);
}

}  // namespace

// Writes only the descriptor and leaves the cells alone. An empty table already carries the
// single-symbol tag with log 0, so the kind test cannot tell it from a filled one: read a
// description before decoding.
void HUF_legacy7_initDTable(uint32_t* table, unsigned maxTableLog) {
  const uint8_t m = static_cast<uint8_t>(maxTableLog);
  setDescriptor(table, Descriptor{m, kSingle, 0, m});
}

size_t HUF_legacy7_readStats(uint8_t* huffWeight, size_t hwSize, uint32_t* rankStats,
                             uint32_t* nbSymbolsPtr, uint32_t* tableLogPtr, const void* src,
                             size_t srcSize) {
  return HUF_legacyReadStats(huffWeight, hwSize, rankStats, nbSymbolsPtr, tableLogPtr, src,
                             srcSize);
}

size_t HUF_legacy7_readDTableSingle(uint32_t* table, const void* src, size_t srcSize) {
  uint8_t weights[HUF_LEGACY_MAX_SYMBOLS];
  uint32_t rankStats[HUF_LEGACY_MAX_WEIGHT + 1];
  uint32_t nbSymbols = 0, tableLog = 0;
  const size_t headerSize = HUF_legacyReadStats(weights, HUF_LEGACY_MAX_SYMBOLS, rankStats,
                                                &nbSymbols, &tableLog, src, srcSize);
  ZSTD_FORWARD_IF_ERROR(headerSize);
  Descriptor d = descriptorOf(table);
  // The extra 1 comes from the cell size, since each word holds two single-symbol cells. With
  // maxTableLog 11, a description of log 12 fits and fills all 2048 words.
  if (tableLog > d.maxTableLog + 1u) {
    return ZSTD_ERROR(tableLog_tooLarge);
  }
  // Only the kind and the log change. Keeping maxTableLog lets the same table take a later, larger
  // description or one of the other kind without a new init.
  d.tableType = kSingle;
  d.tableLog = static_cast<uint8_t>(tableLog);
  setDescriptor(table, d);
  HUF_legacyFillSingle(reinterpret_cast<uint8_t*>(table + 1), weights, nbSymbols, rankStats,
                       tableLog);
  return headerSize;
}

size_t HUF_legacy7_readDTableDouble(uint32_t* table, const void* src, size_t srcSize) {
  Descriptor d = descriptorOf(table);
  // Tested before parsing because this value, not the description's log, sets the width of the
  // fill.
  if (d.maxTableLog > HUF_LEGACY_MAX_TABLELOG) {
    return ZSTD_ERROR(tableLog_tooLarge);
  }
  uint8_t weights[HUF_LEGACY_MAX_SYMBOLS];
  uint32_t rankStats[HUF_LEGACY_MAX_WEIGHT + 1];
  uint32_t nbSymbols = 0, tableLog = 0;
  const size_t headerSize = HUF_legacyReadStats(weights, HUF_LEGACY_MAX_SYMBOLS, rankStats,
                                                &nbSymbols, &tableLog, src, srcSize);
  ZSTD_FORWARD_IF_ERROR(headerSize);
  // There is no extra 1 as in the single-symbol reader, because a double-symbol cell takes a whole
  // word.
  if (tableLog > d.maxTableLog) {
    return ZSTD_ERROR(tableLog_tooLarge);
  }
  HUF_legacyFillDouble(table + 1, d.maxTableLog, weights, nbSymbols, rankStats, tableLog);
  d.tableType = kDouble;
  // The cells were spread over the full capacity, so the decoders must peek maxTableLog bits. A
  // log 10 description in a 12-bit table is therefore recorded as 12.
  d.tableLog = d.maxTableLog;
  setDescriptor(table, d);
  return headerSize;
}

size_t HUF_legacy7_decompress1X_single_usingDTable(void* dst, size_t dstSize, const void* src,
                                                   size_t srcSize, const uint32_t* table) {
  // The lambda captures by reference, which holds because decodeIfKind runs it before returning.
  return decodeIfKind(table, kSingle, [&](unsigned tableLog) {
    return HUF_legacyDecode1XSingle(dst, dstSize, src, srcSize, singleCells(table), tableLog);
  });
}

size_t HUF_legacy7_decompress4X_single_usingDTable(void* dst, size_t dstSize, const void* src,
                                                   size_t srcSize, const uint32_t* table) {
  return decodeIfKind(table, kSingle, [&](unsigned tableLog) {
    return HUF_legacyDecode4XSingle(dst, dstSize, src, srcSize, singleCells(table), tableLog);
  });
}

size_t HUF_legacy7_decompress1X_double_usingDTable(void* dst, size_t dstSize, const void* src,
                                                   size_t srcSize, const uint32_t* table) {
  return decodeIfKind(table, kDouble, [&](unsigned tableLog) {
    return HUF_legacyDecode1XDouble(dst, dstSize, src, srcSize, table + 1, tableLog);
  });
}

size_t HUF_legacy7_decompress4X_double_usingDTable(void* dst, size_t dstSize, const void* src,
                                                   size_t srcSize, const uint32_t* table) {
  return decodeIfKind(table, kDouble, [&](unsigned tableLog) {
    return HUF_legacyDecode4XDouble(dst, dstSize, src, srcSize, table + 1, tableLog);
  });
}

size_t HUF_legacy7_decompress1X_usingDTable(void* dst, size_t dstSize, const void* src,
                                            size_t srcSize, const uint32_t* table) {
  // Any tag other than single goes to the double-symbol decoder, whose own kind test turns an
  // unknown tag into an error.
  return descriptorOf(table).tableType == kSingle
             ? HUF_legacy7_decompress1X_single_usingDTable(dst, dstSize, src, srcSize, table)
             : HUF_legacy7_decompress1X_double_usingDTable(dst, dstSize, src, srcSize, table);
}

size_t HUF_legacy7_decompress4X_usingDTable(void* dst, size_t dstSize, const void* src,
                                            size_t srcSize, const uint32_t* table) {
  return descriptorOf(table).tableType == kSingle
             ? HUF_legacy7_decompress4X_single_usingDTable(dst, dstSize, src, srcSize, table)
             : HUF_legacy7_decompress4X_double_usingDTable(dst, dstSize, src, srcSize, table);
}

// The caller must have initialized the table, as the reader takes the capacity from its
// descriptor. On success the table stays filled, so later streams can be decoded through
// usingDTable without another description.
size_t HUF_legacy7_decompress1X_single_DCtx(uint32_t* table, void* dst, size_t dstSize,
                                            const void* src, size_t srcSize) {
  return HUF_legacyReadThenDecode(table, dst, dstSize, src, srcSize, HUF_legacy7_readDTableSingle,
                                  HUF_legacy7_decompress1X_single_usingDTable);
}

size_t HUF_legacy7_decompress1X_double_DCtx(uint32_t* table, void* dst, size_t dstSize,
                                            const void* src, size_t srcSize) {
  return HUF_legacyReadThenDecode(table, dst, dstSize, src, srcSize, HUF_legacy7_readDTableDouble,
                                  HUF_legacy7_decompress1X_double_usingDTable);
}

// The description is read just as for one stream; only the decoder that follows expects a jump
// table and four streams.
size_t HUF_legacy7_decompress4X_single_DCtx(uint32_t* table, void* dst, size_t dstSize,
                                            const void* src, size_t srcSize) {
  return HUF_legacyReadThenDecode(table, dst, dstSize, src, srcSize, HUF_legacy7_readDTableSingle,
                                  HUF_legacy7_decompress4X_single_usingDTable);
}

size_t HUF_legacy7_decompress4X_double_DCtx(uint32_t* table, void* dst, size_t dstSize,
                                            const void* src, size_t srcSize) {
  return HUF_legacyReadThenDecode(table, dst, dstSize, src, srcSize, HUF_legacy7_readDTableDouble,
                                  HUF_legacy7_decompress4X_double_usingDTable);
}

size_t HUF_legacy7_decompress1X_single(void* dst, size_t dstSize, const void* src, size_t srcSize) {
  uint32_t table[HUF_LEGACY7_DTABLE_SIZE(kOwnSingleMaxLog)];
  // The stack array starts out uninitialized, and the reader depends on the descriptor, so this
  // call must come first.
  HUF_legacy7_initDTable(table, kOwnSingleMaxLog);
  return HUF_legacy7_decompress1X_single_DCtx(table, dst, dstSize, src, srcSize);
}

size_t HUF_legacy7_decompress1X_double(void* dst, size_t dstSize, const void* src, size_t srcSize) {
  // Double-symbol cells need a word each, so accepting log 12 takes 4097 words here against 2049
  // for the single-symbol forms.
  uint32_t table[HUF_LEGACY7_DTABLE_SIZE(HUF_LEGACY7_MAX_TABLELOG)];
  HUF_legacy7_initDTable(table, HUF_LEGACY7_MAX_TABLELOG);
  return HUF_legacy7_decompress1X_double_DCtx(table, dst, dstSize, src, srcSize);
}

size_t HUF_legacy7_decompress4X_single(void* dst, size_t dstSize, const void* src, size_t srcSize) {
  uint32_t table[HUF_LEGACY7_DTABLE_SIZE(kOwnSingleMaxLog)];
  HUF_legacy7_initDTable(table, kOwnSingleMaxLog);
  return HUF_legacy7_decompress4X_single_DCtx(table, dst, dstSize, src, srcSize);
}

size_t HUF_legacy7_decompress4X_double(void* dst, size_t dstSize, const void* src, size_t srcSize) {
  uint32_t table[HUF_LEGACY7_DTABLE_SIZE(HUF_LEGACY7_MAX_TABLELOG)];
  HUF_legacy7_initDTable(table, HUF_LEGACY7_MAX_TABLELOG);
  return HUF_legacy7_decompress4X_double_DCtx(table, dst, dstSize, src, srcSize);
}

// Kept as a function of its own so that every choosing entry here applies the same margin of 3.
unsigned HUF_legacy7_selectDecoder(size_t dstSize, size_t srcSize) {
  return HUF_legacyPrefersDouble(dstSize, srcSize, 3);
}

size_t HUF_legacy7_decompress(void* dst, size_t dstSize, const void* src, size_t srcSize) {
  size_t result;
  if (HUF_decodeWithoutTable(dst, dstSize, src, srcSize, &result)) {
    return result;
  }
  return HUF_legacy7_selectDecoder(dstSize, srcSize)
             ? HUF_legacy7_decompress4X_double(dst, dstSize, src, srcSize)
             : HUF_legacy7_decompress4X_single(dst, dstSize, src, srcSize);
}

size_t HUF_legacy7_decompress4X_DCtx(uint32_t* table, void* dst, size_t dstSize, const void* src,
                                     size_t srcSize) {
  size_t result;
  // When this settles the result, the caller's table is not touched and still holds whatever it
  // held before. Do not count on a fresh table after every successful call.
  if (HUF_decodeWithoutTable(dst, dstSize, src, srcSize, &result)) {
    return result;
  }
  return HUF_legacy7_selectDecoder(dstSize, srcSize)
             ? HUF_legacy7_decompress4X_double_DCtx(table, dst, dstSize, src, srcSize)
             : HUF_legacy7_decompress4X_single_DCtx(table, dst, dstSize, src, srcSize);
}

size_t HUF_legacy7_decompress1X_DCtx(uint32_t* table, void* dst, size_t dstSize, const void* src,
                                     size_t srcSize) {
  size_t result;
  if (HUF_decodeWithoutTable(dst, dstSize, src, srcSize, &result)) {
    return result;
  }
  // The choice uses the sizes alone, so it is the same as for four streams; only the stream layout
  // differs.
  return HUF_legacy7_selectDecoder(dstSize, srcSize)
             ? HUF_legacy7_decompress1X_double_DCtx(table, dst, dstSize, src, srcSize)
             : HUF_legacy7_decompress1X_single_DCtx(table, dst, dstSize, src, srcSize);
}

size_t HUF_legacy7_decompress4X_hufOnly(uint32_t* table, void* dst, size_t dstSize,
                                        const void* src, size_t srcSize) {
  if (dstSize == 0) {
    return ZSTD_ERROR(dstSize_tooSmall);
  }
  // Sizes that the other entries settle by copy or fill are errors here: with dstSize 100, a
  // srcSize of 100 or 1 is refused, while 2 to 99 go on to the table reader.
  if (srcSize >= dstSize || srcSize < 2) {
    return ZSTD_ERROR(corruption_detected);
  }
  return HUF_legacy7_selectDecoder(dstSize, srcSize)
             ? HUF_legacy7_decompress4X_double_DCtx(table, dst, dstSize, src, srcSize)
             : HUF_legacy7_decompress4X_single_DCtx(table, dst, dstSize, src, srcSize);
}

unsigned HUF_legacy7_isError(size_t result) { return ERR_isError(result); }

const char* HUF_legacy7_getErrorName(size_t result) { return ERR_getErrorName(result); }
