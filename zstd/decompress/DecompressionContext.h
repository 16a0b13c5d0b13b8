#pragma once

// The decompression context record (ZSTD_DCtx, declared in zstd.h) and the
// history bookkeeping that lets back-references reach earlier output.
//
// Ownership: a context owns its stream buffer block, the dictionary it
// created itself (ddictLocal) and the stream context of an older format; it
// refers to a caller's dictionary (ddict) without owning it. A context placed
// in caller memory (staticSize != 0) owns nothing that the caller must free.
//
// Thread: one thread at a time per context; contexts are independent.

#include <stddef.h>
#include <stdint.h>

#include "zstd/common/Xxhash.h"
#include "zstd/decompress/HuffmanDecode.h"
#include "zstd/decompress/SequenceTables.h"
#include "zstd/zstd.h"

struct ZSTD_DDict_s;

// Largest content of a block, and the copy margin kept after literals and at
// the end of the output so that copies may run in whole 16- and 32-byte units.
inline constexpr size_t ZSTD_BLOCKSIZE_MAX = size_t{1} << 17;
inline constexpr size_t WILDCOPY_OVERLENGTH = 32;
// Largest frame header, magic number included.
inline constexpr size_t ZSTD_FRAMEHEADERSIZE_MAX = 18;
// Table log limit of the literal decoding table.
inline constexpr unsigned HufLog = HUF_DTABLE_LOG_X2;
// Default window limit of a new context.
inline constexpr size_t ZSTD_MAXWINDOWSIZE_DEFAULT = (size_t{1} << 27) + 1;
// Repeat offsets at the start of a frame without dictionary.
inline constexpr uint32_t ZSTD_repStartValue[3] = {1, 4, 8};

// The decoding tables of one frame; the three sequence tables lie next to
// each other so that together they can serve as scratch space while a
// Huffman table is built.
typedef struct {
  ZSTD_seqSymbol LLTable[ZSTD_seqTableCells(LLFSELog)];
  ZSTD_seqSymbol OFTable[ZSTD_seqTableCells(OffFSELog)];
  ZSTD_seqSymbol MLTable[ZSTD_seqTableCells(MLFSELog)];
  HUF_DTable hufTable[HUF_DTableWords(HufLog)];
  uint32_t rep[3];
} ZSTD_entropyDTables_t;

struct ZSTD_DCtx_s {
  // Tables in force: the context's own or a dictionary's.
  const ZSTD_seqSymbol* LLTptr;
  const ZSTD_seqSymbol* MLTptr;
  const ZSTD_seqSymbol* OFTptr;
  const HUF_DTable* HUFptr;
  ZSTD_entropyDTables_t entropy;
  uint32_t workspace[HUF_DECOMPRESS_WKSP_SIZE / sizeof(uint32_t)];  // Huffman table building
  // History: the current segment [prefixStart, previousDstEnd) and the
  // previous one, which ends at dictEnd and, moved to lie just before the
  // current one, would begin at virtualStart.
  const void* previousDstEnd;
  const void* prefixStart;
  const void* virtualStart;
  const void* dictEnd;
  size_t expected;  // input bytes that the next buffer-less step takes
  ZSTD_frameHeader fParams;
  uint64_t decodedSize;  // bytes of the frame produced before the current block
  uint32_t bType;        // block in progress: 0 raw, 1 run-length, 2 compressed, 3 reserved
  uint32_t stage;        // stage of the buffer-less decoder
  uint32_t litEntropy;   // a Huffman table from earlier may be reused
  uint32_t fseEntropy;   // sequence tables from earlier may be reused
  XXH64_state_t xxhState;
  size_t headerSize;
  ZSTD_format_e format;
  const uint8_t* litPtr;
  ZSTD_customMem customMem;
  size_t litSize;
  size_t rleSize;
  size_t staticSize;  // 0 on the heap; the caller's memory size when placed there
  int bmi2;           // processor query of creation, handed to the literal decoders
  // Dictionary.
  struct ZSTD_DDict_s* ddictLocal;   // created and owned here
  const struct ZSTD_DDict_s* ddict;  // in use (ddictLocal or the caller's)
  uint32_t dictID;
  int ddictIsCold;  // the dictionary was not the one of the previous frame
  int dictUses;     // -1 every frame, 0 none, 1 the next frame only
  // Streaming; everything from inBuff on is not copied by ZSTD_copyDCtx.
  uint32_t streamStage;  // stage of the streaming decoder, 0 between streams
  char* inBuff;          // one block: input buffer, then output buffer
  size_t inBuffSize;
  size_t inPos;
  size_t maxWindowSize;
  char* outBuff;
  size_t outBuffSize;
  size_t outStart;
  size_t outEnd;
  size_t lhSize;
  void* legacyContext;
  uint32_t previousLegacyVersion;
  uint32_t legacyVersion;
  uint32_t hostageByte;
  int noForwardProgress;
  // Work buffers.
  uint8_t litBuffer[ZSTD_BLOCKSIZE_MAX + WILDCOPY_OVERLENGTH];
  uint8_t headerBuffer[ZSTD_FRAMEHEADERSIZE_MAX];
};

// Makes dst the start of a new segment unless it continues the current one;
// the output so far then becomes the previous segment.
void ZSTD_checkContinuity(ZSTD_DCtx* dctx, const void* dst);
