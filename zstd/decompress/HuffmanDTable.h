#pragma once

// Internal: the layout of Huffman decoding tables, shared by the table
// readers and the stream decoders, and the decoders of each form.
//
// Descriptor (word 0), in byte order: maxTableLog, tableType, tableLog,
// reserved. Single-symbol cells are 2 bytes (symbol, nbBits), two per word,
// from word 1 on. Double-symbol cells are one word each, from word 1 on:
// bits 0-15 the bytes produced (the first in the low byte), bits 16-23 the
// bits consumed, bits 24-31 the number of bytes produced (1 or 2); in memory
// (little-endian) that is the two bytes, nbBits, length.

#include <string.h>

#include "zstd/common/Errors.h"
#include "zstd/decompress/HuffmanDecode.h"

struct HUF_DTableDesc {
  uint8_t maxTableLog;
  uint8_t tableType;
  uint8_t tableLog;
  uint8_t reserved;
};
static_assert(sizeof(HUF_DTableDesc) == sizeof(HUF_DTable));

inline constexpr uint8_t HUF_TABLE_TYPE_X1 = 0;
inline constexpr uint8_t HUF_TABLE_TYPE_X2 = 1;

inline HUF_DTableDesc HUF_getDTableDesc(const HUF_DTable* table) {
  HUF_DTableDesc desc;
  memcpy(&desc, table, sizeof(desc));
  return desc;
}

inline void HUF_setDTableDesc(HUF_DTable* table, HUF_DTableDesc desc) {
  memcpy(table, &desc, sizeof(desc));
}

inline uint8_t* HUF_cellsX1(HUF_DTable* table) { return reinterpret_cast<uint8_t*>(table + 1); }
inline const uint8_t* HUF_cellsX1(const HUF_DTable* table) {
  return reinterpret_cast<const uint8_t*>(table + 1);
}

inline constexpr uint32_t HUF_cellX2(uint32_t sequence, uint32_t nbBits, uint32_t length) {
  return sequence | nbBits << 16 | length << 24;
}

// Decode with a table of the named form, which the caller has checked.
size_t HUF_decompress1X1_usingDTable_internal(void* dst, size_t dstSize, const void* src,
                                              size_t srcSize, const HUF_DTable* table);
size_t HUF_decompress4X1_usingDTable_internal(void* dst, size_t dstSize, const void* src,
                                              size_t srcSize, const HUF_DTable* table);
size_t HUF_decompress1X2_usingDTable_internal(void* dst, size_t dstSize, const void* src,
                                              size_t srcSize, const HUF_DTable* table);
size_t HUF_decompress4X2_usingDTable_internal(void* dst, size_t dstSize, const void* src,
                                              size_t srcSize, const HUF_DTable* table);

// The entry points of one form are the same steps around its table reader
// and its decoders; each form instantiates these with its own.
using HUF_ReadDTableFn = size_t(HUF_DTable* table, const void* src, size_t srcSize, void* workspace,
                                size_t wkspSize);
using HUF_DecodeWithDTableFn = size_t(void* dst, size_t dstSize, const void* src, size_t srcSize,
                                      const HUF_DTable* table);
using HUF_ReadAndDecodeFn = size_t(HUF_DTable* table, void* dst, size_t dstSize, const void* src,
                                   size_t srcSize);

// decode, when the table is of the form `type`; GENERIC otherwise.
template <uint8_t type, HUF_DecodeWithDTableFn* decode>
inline size_t HUF_decodeWithTableOfType(void* dst, size_t dstSize, const void* src, size_t srcSize,
                                        const HUF_DTable* table) {
  if (HUF_getDTableDesc(table).tableType != type) return ZSTD_ERROR(GENERIC);
  return decode(dst, dstSize, src, srcSize, table);
}

// Reads the table description at src into table, then decodes what follows
// it. srcSize_wrong when nothing follows.
template <HUF_ReadDTableFn* read, HUF_DecodeWithDTableFn* decode>
inline size_t HUF_readTableThenDecode(HUF_DTable* table, void* dst, size_t dstSize, const void* src,
                                      size_t srcSize, void* workspace, size_t wkspSize) {
  const size_t headerSize = read(table, src, srcSize, workspace, wkspSize);
  if (ERR_isError(headerSize)) return headerSize;
  if (headerSize >= srcSize) return ZSTD_ERROR(srcSize_wrong);
  return decode(dst, dstSize, static_cast<const uint8_t*>(src) + headerSize, srcSize - headerSize,
                table);
}

// The same with a workspace on the stack.
template <HUF_ReadDTableFn* read, HUF_DecodeWithDTableFn* decode>
inline size_t HUF_readTableThenDecodeOnStack(HUF_DTable* table, void* dst, size_t dstSize,
                                             const void* src, size_t srcSize) {
  uint32_t workspace[HUF_DECOMPRESS_WKSP_SIZE / sizeof(uint32_t)];
  return HUF_readTableThenDecode<read, decode>(table, dst, dstSize, src, srcSize, workspace,
                                               sizeof(workspace));
}

// readAndDecode with a table of maxTableLog on the stack.
template <unsigned maxTableLog, HUF_ReadAndDecodeFn* readAndDecode>
inline size_t HUF_decodeWithStackTable(void* dst, size_t dstSize, const void* src, size_t srcSize) {
  HUF_DTable table[HUF_DTableWords(maxTableLog)];
  HUF_initDTable(table, maxTableLog);
  return readAndDecode(table, dst, dstSize, src, srcSize);
}
