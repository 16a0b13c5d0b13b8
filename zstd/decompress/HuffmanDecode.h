#pragma once

// Huffman decoding of literals: tree descriptions are read into decoding
// tables, and one or four backward bit streams are decoded with them.
//
// Tables. A HUF_DTable is an array of 32-bit words owned by the caller. Word 0
// is the descriptor: its capacity byte (maxTableLog) is set by the creator
// with HUF_initDTable() and left alone by the readers; the readers set the
// form (single- or double-symbol) and the table log. A table of capacity L
// has HUF_DTableWords(L) words. The decoders trust the table: pass only
// tables filled by a reader below (or copies of them).
//
// Forms. The single-symbol table (X1) yields one byte per lookup; the
// double-symbol table (X2) yields up to two. HUF_selectDecoder() picks the
// form that should decode a four-stream block faster. Encoders write codes
// of at most HUF_CODE_LENGTH_MAX bits; a description with codes longer than
// its table can hold is refused.
//
// Results follow the library convention (zstd.h): the size produced, or an
// error value. Corrupt input may leave arbitrary bytes in dst, but nothing
// is ever written outside dst[0, dstSize).
//
// Work areas are caller memory, 4-byte aligned, of at least the size named
// below; nothing here allocates. The `bmi2` flag is the processor query made
// once by the decompression context; every operation accepts it, and there
// is one implementation whatever its value.
//
// Thread: no operation keeps state. A table is written by one thread; once
// filled it may be read by several decoders at a time.

#include <stddef.h>
#include <stdint.h>

typedef uint32_t HUF_DTable;

// Longest code that encoders write; a reader still takes a longer one (up to
// 12 bits) where its table has room for it.
inline constexpr unsigned HUF_CODE_LENGTH_MAX = 11;
// Capacity of the decompression context's table, and of the double-symbol
// tables that the operations without a table argument keep.
inline constexpr unsigned HUF_DTABLE_LOG_X2 = 12;
// Capacity of the single-symbol tables that those operations keep (two cells
// per word, so room for table log 12).
inline constexpr unsigned HUF_DTABLE_LOG_X1 = 11;

// Work area sizes in bytes: of each reader, and of the operations that read
// and decode in one call (the decompression context's work area).
inline constexpr size_t HUF_READ_DTABLE_X1_WKSP_SIZE = 320;
inline constexpr size_t HUF_READ_DTABLE_X2_WKSP_SIZE = 1500;
inline constexpr size_t HUF_DECOMPRESS_WKSP_SIZE = 2048;

// Number of words of a table of capacity maxTableLog (descriptor included).
constexpr size_t HUF_DTableWords(unsigned maxTableLog) { return 1 + (size_t{1} << maxTableLog); }

// Writes the descriptor of an empty table of capacity maxTableLog (<= 12):
// single-symbol form, table log 0.
void HUF_initDTable(HUF_DTable* table, unsigned maxTableLog);

// --- Table readers --------------------------------------------------------
// Read the tree description at src into table; return the description's size
// in bytes. Errors: 44 for a work area below the reader's size or a table log
// beyond the table's capacity (single-symbol: maxTableLog + 1; double-symbol:
// maxTableLog, itself at most 12); the errors of
// HUF_readStats (72, 20 and those of FSE decoding) pass through.
size_t HUF_readDTableX1_wksp(HUF_DTable* table, const void* src, size_t srcSize, void* workspace,
                             size_t wkspSize);
size_t HUF_readDTableX2_wksp(HUF_DTable* table, const void* src, size_t srcSize, void* workspace,
                             size_t wkspSize);
// The same with a work area of their own.
size_t HUF_readDTableX1(HUF_DTable* table, const void* src, size_t srcSize);
size_t HUF_readDTableX2(HUF_DTable* table, const void* src, size_t srcSize);

// --- Decoding with a filled table -----------------------------------------
// Decode one stream (1X) or four streams behind their jump table (4X) into
// exactly dstSize bytes; return dstSize. Errors: 72 for an empty stream; 1 or
// 20 for a stream whose last byte is 0; 20 for a stream that does not end
// exactly, a four-stream input below 10 bytes, stream sizes beyond the input,
// or a dstSize of 1, 2 or 5 in four-stream form (its last segment would have
// a negative length). The forms with 1 or 2 in their name give error 1 when
// the table has the other form; the others follow the table's form.
size_t HUF_decompress1X_usingDTable_bmi2(void* dst, size_t dstSize, const void* src, size_t srcSize,
                                         const HUF_DTable* table, int bmi2);
size_t HUF_decompress4X_usingDTable_bmi2(void* dst, size_t dstSize, const void* src, size_t srcSize,
                                         const HUF_DTable* table, int bmi2);
size_t HUF_decompress1X_usingDTable(void* dst, size_t dstSize, const void* src, size_t srcSize,
                                    const HUF_DTable* table);
size_t HUF_decompress4X_usingDTable(void* dst, size_t dstSize, const void* src, size_t srcSize,
                                    const HUF_DTable* table);
size_t HUF_decompress1X1_usingDTable(void* dst, size_t dstSize, const void* src, size_t srcSize,
                                     const HUF_DTable* table);
size_t HUF_decompress4X1_usingDTable(void* dst, size_t dstSize, const void* src, size_t srcSize,
                                     const HUF_DTable* table);
size_t HUF_decompress1X2_usingDTable(void* dst, size_t dstSize, const void* src, size_t srcSize,
                                     const HUF_DTable* table);
size_t HUF_decompress4X2_usingDTable(void* dst, size_t dstSize, const void* src, size_t srcSize,
                                     const HUF_DTable* table);

// --- Reading and decoding in one call -------------------------------------
// Read the description at the start of src into table (in the named form),
// then decode the rest. The reader's errors pass through; a description that
// takes the whole input is error 72; then as the decoders above.
size_t HUF_decompress1X1_DCtx_wksp_bmi2(HUF_DTable* table, void* dst, size_t dstSize,
                                        const void* src, size_t srcSize, void* workspace,
                                        size_t wkspSize, int bmi2);
size_t HUF_decompress1X1_DCtx_wksp(HUF_DTable* table, void* dst, size_t dstSize, const void* src,
                                   size_t srcSize, void* workspace, size_t wkspSize);
size_t HUF_decompress4X1_DCtx_wksp(HUF_DTable* table, void* dst, size_t dstSize, const void* src,
                                   size_t srcSize, void* workspace, size_t wkspSize);
size_t HUF_decompress1X2_DCtx_wksp(HUF_DTable* table, void* dst, size_t dstSize, const void* src,
                                   size_t srcSize, void* workspace, size_t wkspSize);
size_t HUF_decompress4X2_DCtx_wksp(HUF_DTable* table, void* dst, size_t dstSize, const void* src,
                                   size_t srcSize, void* workspace, size_t wkspSize);
// The same with a work area of their own.
size_t HUF_decompress1X1_DCtx(HUF_DTable* table, void* dst, size_t dstSize, const void* src,
                              size_t srcSize);
size_t HUF_decompress4X1_DCtx(HUF_DTable* table, void* dst, size_t dstSize, const void* src,
                              size_t srcSize);
size_t HUF_decompress1X2_DCtx(HUF_DTable* table, void* dst, size_t dstSize, const void* src,
                              size_t srcSize);
size_t HUF_decompress4X2_DCtx(HUF_DTable* table, void* dst, size_t dstSize, const void* src,
                              size_t srcSize);
// The same with a table and a work area of their own.
size_t HUF_decompress1X1(void* dst, size_t dstSize, const void* src, size_t srcSize);
size_t HUF_decompress4X1(void* dst, size_t dstSize, const void* src, size_t srcSize);
size_t HUF_decompress1X2(void* dst, size_t dstSize, const void* src, size_t srcSize);
size_t HUF_decompress4X2(void* dst, size_t dstSize, const void* src, size_t srcSize);

// Four streams, the form chosen by HUF_selectDecoder(): dstSize 0 is error 70,
// srcSize 0 is error 20; then read and decode as above.
size_t HUF_decompress4X_hufOnly_wksp_bmi2(HUF_DTable* table, void* dst, size_t dstSize,
                                          const void* src, size_t srcSize, void* workspace,
                                          size_t wkspSize, int bmi2);
size_t HUF_decompress4X_hufOnly_wksp(HUF_DTable* table, void* dst, size_t dstSize, const void* src,
                                     size_t srcSize, void* workspace, size_t wkspSize);
size_t HUF_decompress4X_hufOnly(HUF_DTable* table, void* dst, size_t dstSize, const void* src,
                                size_t srcSize);

// Blocks that may be stored or filled: dstSize 0 is error 70; srcSize above
// dstSize is error 20; srcSize equal to dstSize copies src; srcSize 1 fills
// dst with src[0]; otherwise the form chosen by HUF_selectDecoder() reads and
// decodes four streams (4X, HUF_decompress) or one (1X).
size_t HUF_decompress4X_DCtx(HUF_DTable* table, void* dst, size_t dstSize, const void* src,
                             size_t srcSize);
size_t HUF_decompress1X_DCtx_wksp(HUF_DTable* table, void* dst, size_t dstSize, const void* src,
                                  size_t srcSize, void* workspace, size_t wkspSize);
size_t HUF_decompress1X_DCtx(HUF_DTable* table, void* dst, size_t dstSize, const void* src,
                             size_t srcSize);
size_t HUF_decompress(void* dst, size_t dstSize, const void* src, size_t srcSize);

// --- Choice of form -------------------------------------------------------
// 0 (single-symbol) or 1 (double-symbol): the form with the lower estimated
// cost for decoding dstSize bytes from srcSize compressed bytes (dstSize > 0).
unsigned HUF_selectDecoder(size_t dstSize, size_t srcSize);
