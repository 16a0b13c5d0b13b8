#pragma once

// Internal: the compressed-block decoder that the older formats 6 and 7
// share (literals section, sequences section, sequence execution), with the
// output segments and limits that both keep in their contexts. Formats 4 and
// 5 keep the same context and use its history, sequence execution, block
// helpers and (format 5) literals section, with a sequences section of their
// own (LegacyEscapeBlock.h).
//
// The formats differ in a few rules, chosen by `format`: format 6 reads
// literals with tables of their own and keeps a Huffman table only from a
// dictionary, uses one reuse flag for all tables that every compressed block
// clears, its own offset codes, and repeat offsets that restart at 1, 1, 1 in
// every block; format 7 keeps the Huffman table read by a block, keeps the
// sequence tables and repeat offsets from block to block, and reads offset
// codes as the current format does.
//
// Output history is one current segment [prefixStart, previousDstEnd) and
// one previous segment of previousSegmentSize bytes ending at dictEnd (a
// dictionary's content or output written elsewhere earlier). An offset must
// lie within the frame's window, or reach the dictionary while the frame's
// output is not longer than the window, and it must lie in the history
// actually held; all of it is checked with size comparisons. A block never
// decodes to more than blockMax bytes.
//
// Thread: a context is used by one thread at a time.

#include <stddef.h>
#include <stdint.h>

#include "zstd/common/Errors.h"
#include "zstd/legacy/FseLegacy6.h"
#include "zstd/legacy/LegacyBitReader.h"

inline constexpr size_t LEGACY_BLOCK_SIZE_MAX = 131072;
inline constexpr unsigned LEGACY_LL_MAX_LOG = 9;
inline constexpr unsigned LEGACY_OF_MAX_LOG = 8;
inline constexpr unsigned LEGACY_ML_MAX_LOG = 9;
inline constexpr unsigned LEGACY_HUF_MAX_LOG = 12;
// Formats 4 and 5 allow larger sequence tables; the context holds either.
inline constexpr unsigned LEGACY_LL_TABLE_LOG = 10;
inline constexpr unsigned LEGACY_OF_TABLE_LOG = 9;
inline constexpr unsigned LEGACY_ML_TABLE_LOG = 10;

enum LEGACY_Format : unsigned {
  LEGACY_format4 = 4,
  LEGACY_format5 = 5,
  LEGACY_format6 = 6,
  LEGACY_format7 = 7
};

struct LEGACY_BlockContext {
  FSE_legacy6_DTable LLTable[FSE_LEGACY6_DTABLE_SIZE_U32(LEGACY_LL_TABLE_LOG)];
  FSE_legacy6_DTable OFTable[FSE_LEGACY6_DTABLE_SIZE_U32(LEGACY_OF_TABLE_LOG)];
  FSE_legacy6_DTable MLTable[FSE_LEGACY6_DTABLE_SIZE_U32(LEGACY_ML_TABLE_LOG)];
  // Formats 5 and 6: a double-symbol table with element 0 = 12; format 7: a
  // table with a descriptor (HufLegacy7.h) of largest log 12.
  uint32_t hufTable[1 + (size_t{1} << LEGACY_HUF_MAX_LOG)];
  const uint8_t* previousDstEnd;
  const uint8_t* prefixStart;
  const uint8_t* dictEnd;
  size_t previousSegmentSize;
  uint64_t windowSize;       // largest offset once the dictionary is out of reach
  uint64_t frameOutput;      // bytes of the frame decoded before the current block
  size_t dictContentSize;    // dictionary content in front of the frame
  size_t blockMax;           // largest output of one block
  uint32_t rep[3];
  uint32_t litEntropy;       // hufTable may be used by a repeat literals section
  uint32_t fseEntropy;       // the sequence tables may be repeated (format 5: both
                             // come from a dictionary and last the frame)
  const uint8_t* litPtr;
  size_t litSize;
  uint8_t litBuffer[LEGACY_BLOCK_SIZE_MAX];
};

// No history, no dictionary, no window limit yet (the frame header sets it).
void LEGACY_resetHistory(LEGACY_BlockContext* ctx);

// For formats 4 to 6: no history as above, no tables to repeat, an empty
// Huffman table and no literals. Format 7 sets up its own tables.
void LEGACY_resetBlockState(LEGACY_BlockContext* ctx);

// Sets the frame's window and block maximum and restarts its output count.
void LEGACY_startFrame(LEGACY_BlockContext* ctx, uint64_t windowSize);

// When dst does not continue the current segment, the output so far becomes
// the previous segment and a new one starts at dst.
void LEGACY_checkContinuity(LEGACY_BlockContext* ctx, const void* dst);

// Installs dictionary content as history in front of the next output.
void LEGACY_installContent(LEGACY_BlockContext* ctx, const void* content, size_t size);

// Decodes one compressed block payload into [dst, dst + dstCapacity); the
// bytes written or an error. Does not move previousDstEnd or frameOutput.
// Formats 4 and 5 go to LEGACY_decompressEscapeBlock (LegacyEscapeBlock.h).
size_t LEGACY_decompressBlock(LEGACY_BlockContext* ctx, LEGACY_Format format, void* dst,
                              size_t dstCapacity, const void* src, size_t srcSize);

// 0 when a compressed block payload of formats 5, 6 and 7 is srcSize bytes
// long as such a block may be and within the frame's block bound; else
// srcSize_wrong when no block is that large, corruption_detected otherwise.
size_t LEGACY_checkBlockPayloadSize(const LEGACY_BlockContext* ctx, size_t srcSize);

// The literals section of formats 5, 6 and 7 (the same header layout) at
// the start of a block of srcSize >= 3 bytes: sets litPtr and litSize;
// returns the section's size or an error.
size_t LEGACY_decodeLiterals(LEGACY_BlockContext* ctx, LEGACY_Format format, const uint8_t* src,
                             size_t srcSize);

// Writes one sequence at *op (the block's output began at ostart and may
// run to oend): litLength literals from *litPtr, which must not pass litEnd,
// then matchLength bytes from offset bytes back, within the window, the
// dictionary and the history held. Advances *op and *litPtr; 0 or an error
// (20 for corrupt lengths or offsets, 70 when the output is too small).
size_t LEGACY_executeSequence(const LEGACY_BlockContext* ctx, uint8_t* ostart, uint8_t** op,
                              uint8_t* oend, const uint8_t** litPtr, const uint8_t* litEnd,
                              size_t litLength, size_t matchLength, size_t offset);

// Copies the literals left after a block's last sequence; the block's
// output size or an error.
size_t LEGACY_finishBlock(const LEGACY_BlockContext* ctx, uint8_t* ostart, uint8_t* op,
                          uint8_t* oend, const uint8_t* litPtr, const uint8_t* litEnd);

// One FSE state of a sequence decoder.
struct LEGACY_FseState {
  size_t state;
  const FSE_legacy6_DTable* table;
};

// Reads the first state (the table's log in bits), then reloads.
inline void LEGACY_initState(LEGACY_FseState* st, const FSE_legacy6_DTable* table,
                             LEGACY_BitReader* bits) {
  st->table = table;
  st->state = LEGACY_readBits(bits, FSE_legacy6_tableLog(table));
  LEGACY_reloadBits(bits);
}

inline uint32_t LEGACY_cellOf(const LEGACY_FseState& st) { return st.table[1 + st.state]; }

inline unsigned LEGACY_stateSymbol(const LEGACY_FseState& st) {
  return FSE_legacy6_cellSymbol(LEGACY_cellOf(st));
}

// Moves to the next state, reading its bits.
inline void LEGACY_updateState(LEGACY_FseState* st, LEGACY_BitReader* bits) {
  const uint32_t cell = LEGACY_cellOf(*st);
  st->state = FSE_legacy6_cellNewState(cell) + LEGACY_readBits(bits, FSE_legacy6_cellNbBits(cell));
}

// Starts the sequence bit stream over [ip, iend) and reads the three
// states from it with ctx's tables; 0, or corruption_detected when the
// stream is unreadable or too short for the states.
size_t LEGACY_startSequenceStream(const LEGACY_BlockContext* ctx, const uint8_t* ip,
                                  const uint8_t* iend, LEGACY_BitReader* bits,
                                  LEGACY_FseState* llState, LEGACY_FseState* ofState,
                                  LEGACY_FseState* mlState);

// Frame-level helpers shared by both formats' block loops: a raw or
// run-length block of `size` output bytes into [dst, dst + dstCapacity).
size_t LEGACY_copyRawBlock(const LEGACY_BlockContext* ctx, void* dst, size_t dstCapacity,
                           const void* src, size_t size);
size_t LEGACY_fillRunLengthBlock(void* dst, size_t dstCapacity, uint8_t byte, size_t size);

// A block header, 3 bytes: the type in the first byte's top two bits, the
// size in the low 19 bits (format 7's end block holds a checksum there).
inline constexpr size_t LEGACY_BLOCK_HEADER_SIZE = 3;

enum LEGACY_BlockType : unsigned {
  LEGACY_blockCompressed = 0,
  LEGACY_blockRaw = 1,
  LEGACY_blockRunLength = 2,
  LEGACY_blockEnd = 3
};

struct LEGACY_BlockHeader {
  unsigned type;
  size_t size;
};

inline LEGACY_BlockHeader LEGACY_readBlockHeader(const uint8_t* p) {
  return {static_cast<unsigned>(p[0] >> 6), (size_t{p[0] & 7u} << 16) | (size_t{p[1]} << 8) | p[2]};
}

// Walks a frame's blocks from offset pos of [in, in + srcSize) to its end
// block: *compressedSize becomes the frame's size and *decompressedBound the
// most it decodes to; srcSize_wrong and ZSTD_CONTENTSIZE_ERROR when the
// input ends first. In formats 4 and 5 a raw or compressed block of size 0
// also ends the frame (LEGACY_emptyBlockEndsFrame).
void LEGACY_findFrameEnd(LEGACY_Format format, const uint8_t* in, size_t srcSize, size_t pos,
                         size_t* compressedSize, unsigned long long* decompressedBound);

inline bool LEGACY_emptyBlockEndsFrame(LEGACY_Format format, const LEGACY_BlockHeader& bh) {
  return format <= LEGACY_format5 && bh.size == 0 && bh.type != LEGACY_blockRunLength;
}

// One block's payload [src, src + srcSize) of the given type (not the end
// block) into [dst, dst + dstCapacity): compressed, raw, or run-length
// (format 7 only: rleSize copies of the payload's byte; format 6 refuses it
// with GENERIC). The bytes written or an error; like LEGACY_decompressBlock
// it does not move previousDstEnd or frameOutput.
size_t LEGACY_decodeBlockOfType(LEGACY_BlockContext* ctx, LEGACY_Format format, unsigned type,
                                void* dst, size_t dstCapacity, const void* src, size_t srcSize,
                                size_t rleSize);

// Reads the entropy tables at the start of a structured dictionary's body:
// the Huffman table (in the format's form) and the three sequence tables
// (offsets, match lengths, literal lengths, with the format's limits).
// The bytes used, or error 30.
size_t LEGACY_loadDictionaryTables(LEGACY_BlockContext* ctx, LEGACY_Format format,
                                   const uint8_t* src, size_t srcSize);

// The payload a block header announces to step-wise decoding (the end block
// aside): its size, 0 for an empty raw block (the next header follows at
// once), error 20 for an empty compressed block.
inline size_t LEGACY_stepPayloadSize(const LEGACY_BlockHeader& bh) {
  if (bh.size == 0 && bh.type == LEGACY_blockCompressed) {
    return ZSTD_ERROR(corruption_detected);
  }
  return bh.type == LEGACY_blockRunLength ? 1 : bh.size;
}

// Output [dst, dst + size) was written by this frame: the current segment
// now ends there.
inline void LEGACY_advanceOutput(LEGACY_BlockContext* ctx, const void* dst, size_t size) {
  ctx->previousDstEnd = static_cast<const uint8_t*>(dst) + size;
  ctx->frameOutput += size;
}

// The blocks of a frame after its header, [ip, iend), into [dst, dst +
// dstCapacity), through the end block, which must end the input.
// onBlock(out, size) sees each block's output; onEnd(endBlockHeader) checks
// the end block, 0 or an error. The bytes written or an error.
template <typename OnBlock, typename OnEnd>
size_t LEGACY_decodeFrameBlocks(LEGACY_BlockContext* ctx, LEGACY_Format format, void* dst,
                                size_t dstCapacity, const uint8_t* ip, const uint8_t* const iend,
                                OnBlock onBlock, OnEnd onEnd) {
  uint8_t* const ostart = static_cast<uint8_t*>(dst);
  uint8_t* op = ostart;
  uint8_t* const oend = ostart + dstCapacity;
  for (;;) {
    if (iend - ip < static_cast<ptrdiff_t>(LEGACY_BLOCK_HEADER_SIZE)) {
      return ZSTD_ERROR(srcSize_wrong);
    }
    const LEGACY_BlockHeader bh = LEGACY_readBlockHeader(ip);
    const uint8_t* const blockHeader = ip;
    ip += LEGACY_BLOCK_HEADER_SIZE;
    const size_t left = static_cast<size_t>(iend - ip);
    if (bh.type == LEGACY_blockEnd) {
      // Nothing may follow the end block inside the frame.
      if (left != 0) {
        return ZSTD_ERROR(srcSize_wrong);
      }
      ZSTD_FORWARD_IF_ERROR(onEnd(blockHeader));
      return static_cast<size_t>(op - ostart);
    }
    if (LEGACY_emptyBlockEndsFrame(format, bh)) {
      return static_cast<size_t>(op - ostart);
    }
    const size_t payload = bh.type == LEGACY_blockRunLength ? 1 : bh.size;
    if (payload > left) {
      return ZSTD_ERROR(srcSize_wrong);
    }
    const size_t written = LEGACY_decodeBlockOfType(
        ctx, format, bh.type, op, static_cast<size_t>(oend - op), ip, payload, bh.size);
    ZSTD_FORWARD_IF_ERROR(written);
    onBlock(op, written);
    op += written;
    ctx->frameOutput += written;
    ip += payload;
  }
}
