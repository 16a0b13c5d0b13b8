/*
 * Decodes frame format 6, whose header varies in length because it may carry a content size.
 * One-shot calls prepare the context by begin, dictionary or copy, check continuity, then parse
 * the header and pass all blocks to the shared block loop. Step-wise calls run the same work as a
 * small state machine in which expected and stage say how many bytes come next and what they are.
 * Both routes parse the header with ZSTD_legacy6_getFrameParams and set the window with
 * LEGACY_startFrame before the first block, so their limits agree.
 */
#include "zstd/legacy/ZstdLegacy6.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "zstd/common/Errors.h"
#include "zstd/common/MemoryAccess.h"
#include "zstd/legacy/LegacyBlock.h"

namespace {

// The 4-byte magic and the descriptor byte, the least that reveals the full header length.
constexpr size_t kHeaderMin = 5;
// Bytes of the content size field, indexed by the top two bits of the descriptor.
constexpr size_t kFcsFieldSize[4] = {0, 1, 2, 8};

// What the next step's input is. Headers longer than 5 bytes take two steps; after that, block
// header and block payload alternate until the end block.
enum Stage : uint32_t {
  kGetFrameHeaderSize = 0,
  kDecodeFrameHeader = 1,
  kDecodeBlockHeader = 2,
  kDecompressBlock = 3
};

// Gives 5, 6, 7 or 13. Descriptor 0x85 has top bits 2, so the header is 5 + 2 = 7 bytes.
inline size_t frameHeaderSize(uint8_t descriptor) { return kHeaderMin + kFcsFieldSize[descriptor >> 6]; }

}  // namespace

struct ZSTD_legacy6_DCtx_s {
  // Exact input size of the next step; 0 once the frame is complete.
  size_t expected;
  size_t headerSize;
  ZSTD_legacy6_frameParams fParams;
  // Kept from the block header step, whose input is gone when the payload arrives.
  uint32_t bType;
  uint32_t stage;
  // Collects a header that arrives in two steps; it must hold 13 bytes, the longest form.
  uint8_t headerBuffer[ZSTD_LEGACY6_FRAME_HEADER_MAX];
  LEGACY_BlockContext block;  // last: its literal buffer is not copied
};

// Returns 0 on success, an error, or the number of bytes needed when srcSize is too small, so a
// caller must not take every nonzero result for an error. *params is written only on success.
size_t ZSTD_legacy6_getFrameParams(ZSTD_legacy6_frameParams* params, const void* src,
                                   size_t srcSize) {
  if (srcSize < kHeaderMin) {
    return kHeaderMin;
  }
  const uint8_t* const in = static_cast<const uint8_t*>(src);
  if (MEM_readLE32(in) != ZSTD_LEGACY6_MAGIC) {
    return ZSTD_ERROR(prefix_unknown);
  }
  const uint8_t descriptor = in[4];
  const size_t headerSize = frameHeaderSize(descriptor);
  if (srcSize < headerSize) {
    return headerSize;
  }
  if (descriptor & 0x20) {
    return ZSTD_ERROR(frameParameter_unsupported);
  }
  // The low four bits give 12..27; descriptor 0x85 gives 5 + 12 = 17, a window of 128 KiB.
  params->windowLog = (descriptor & 15u) + 12;
  switch (descriptor >> 6) {
    case 0:
      // Reads the same as a stored size of 0, so 0 does not prove that the frame is empty.
      params->frameContentSize = 0;
      break;
    case 1:
      params->frameContentSize = in[5];
      break;
    case 2:
      // The two-byte form starts where the one-byte form ends: stored 0 means 256 and stored 65535
      // means 65791.
      params->frameContentSize = MEM_readLE16(in + 5) + 256u;
      break;
    default:
      params->frameContentSize = MEM_readLE64(in + 5);
      break;
  }
  return 0;
}

void ZSTD_legacy6_findFrameSizeInfo(const void* src, size_t srcSize, size_t* compressedSize,
                                    unsigned long long* decompressedBound) {
  const uint8_t* const in = static_cast<const uint8_t*>(src);
  // Sets both outputs, so no failure leaves either of them unwritten.
  const auto fail = [&](size_t error) {
    *compressedSize = error;
    *decompressedBound = ZSTD_CONTENTSIZE_ERROR;
  };
  if (srcSize < kHeaderMin) {
    return fail(ZSTD_ERROR(srcSize_wrong));
  }
  if (MEM_readLE32(in) != ZSTD_LEGACY6_MAGIC) {
    return fail(ZSTD_ERROR(prefix_unknown));
  }
  const size_t headerSize = frameHeaderSize(in[4]);
  // Even an empty frame has one block header, the one that ends it.
  if (srcSize < headerSize + LEGACY_BLOCK_HEADER_SIZE) {
    return fail(ZSTD_ERROR(srcSize_wrong));
  }
  LEGACY_findFrameEnd(LEGACY_format6, in, srcSize, headerSize, compressedSize, decompressedBound);
}

ZSTD_legacy6_DCtx* ZSTD_legacy6_createDCtx(void) {
  ZSTD_legacy6_DCtx* const dctx = static_cast<ZSTD_legacy6_DCtx*>(malloc(sizeof(ZSTD_legacy6_DCtx)));
  if (dctx != nullptr) {
    ZSTD_legacy6_decompressBegin(dctx);
  }
  return dctx;
}

size_t ZSTD_legacy6_freeDCtx(ZSTD_legacy6_DCtx* dctx) {
  free(dctx);
  return 0;
}

size_t ZSTD_legacy6_sizeofDCtx(void) { return sizeof(ZSTD_legacy6_DCtx); }

// Leaves out headerBuffer and the literal buffer, so the source should be a context between
// frames, not one halfway through a header. Fields placed after headerBuffer would need a copy of
// their own.
void ZSTD_legacy6_copyDCtx(ZSTD_legacy6_DCtx* dst, const ZSTD_legacy6_DCtx* src) {
  const size_t headerBufferAt = offsetof(ZSTD_legacy6_DCtx, headerBuffer);
  memcpy(dst, src, headerBufferAt);
  memcpy(&dst->block, &src->block, offsetof(LEGACY_BlockContext, litBuffer));
}

// Resets the step state and the block history. fParams keeps its old values until a header is
// parsed.
size_t ZSTD_legacy6_decompressBegin(ZSTD_legacy6_DCtx* dctx) {
  dctx->expected = kHeaderMin;
  dctx->stage = kGetFrameHeaderSize;
  dctx->headerSize = 0;
  dctx->bType = 0;
  LEGACY_resetBlockState(&dctx->block);
  return 0;
}

size_t ZSTD_legacy6_decompressBegin_usingDict(ZSTD_legacy6_DCtx* dctx, const void* dict,
                                              size_t dictSize) {
  ZSTD_legacy6_decompressBegin(dctx);
  if (dict == nullptr || dictSize == 0) {
    return 0;
  }
  // The magic test needs 4 bytes; a shorter dictionary is refused.
  if (dictSize < 4) {
    return ZSTD_ERROR(dictionary_corrupted);
  }
  const uint8_t* content = static_cast<const uint8_t*>(dict);
  size_t contentSize = dictSize;
  if (MEM_readLE32(content) == ZSTD_LEGACY6_DICT_MAGIC) {
    const uint8_t* p = content + 4;
    size_t rest = dictSize - 4;
    const size_t tablesSize = LEGACY_loadDictionaryTables(&dctx->block, LEGACY_format6, p, rest);
    // Returns before the flags are set and the content is installed, so the context stays begun
    // without a dictionary.
    ZSTD_FORWARD_IF_ERROR(tablesSize);
    p += tablesSize;
    rest -= tablesSize;
    // Marks the loaded tables as present, so that the first block may already reuse them.
    dctx->block.litEntropy = 1;
    dctx->block.fseEntropy = 1;
    content = p;
    contentSize = rest;
  }
  // For a structured dictionary only the bytes behind the tables become history; otherwise all of
  // them do.
  LEGACY_installContent(&dctx->block, content, contentSize);
  return 0;
}

void ZSTD_legacy6_checkContinuity(ZSTD_legacy6_DCtx* dctx, const void* dst) {
  LEGACY_checkContinuity(&dctx->block, dst);
}

size_t ZSTD_legacy6_decompressFrame(ZSTD_legacy6_DCtx* dctx, void* dst, size_t dstCapacity,
                                    const void* src, size_t srcSize) {
  const uint8_t* ip = static_cast<const uint8_t*>(src);
  const uint8_t* const iend = ip + srcSize;
  // 5 + 3 = 8 bytes must be there before the descriptor at ip[4] may be read.
  if (srcSize < kHeaderMin + LEGACY_BLOCK_HEADER_SIZE) {
    return ZSTD_ERROR(srcSize_wrong);
  }
  const size_t headerSize = frameHeaderSize(ip[4]);
  if (srcSize < headerSize + LEGACY_BLOCK_HEADER_SIZE) {
    return ZSTD_ERROR(srcSize_wrong);
  }
  // The whole header is present, so nonzero can only be an error here; a wrong magic and a
  // reserved bit both come out as corruption.
  if (ZSTD_legacy6_getFrameParams(&dctx->fParams, src, headerSize) != 0) {
    return ZSTD_ERROR(corruption_detected);
  }
  LEGACY_startFrame(&dctx->block, uint64_t{1} << dctx->fParams.windowLog);
  ip += headerSize;
  // The two callbacks do nothing for this format: the first ignores the bytes it is given and the
  // second reports 0.
  return LEGACY_decodeFrameBlocks(
      &dctx->block, LEGACY_format6, dst, dstCapacity, ip, iend, [](const uint8_t*, size_t) {},
      [](const uint8_t*) -> size_t { return 0; });
}

size_t ZSTD_legacy6_decompress_usingDict(ZSTD_legacy6_DCtx* dctx, void* dst, size_t dstCapacity,
                                         const void* src, size_t srcSize, const void* dict,
                                         size_t dictSize) {
  // A dictionary that does not load leaves the context without one.
  ZSTD_legacy6_decompressBegin_usingDict(dctx, dict, dictSize);
  ZSTD_legacy6_checkContinuity(dctx, dst);
  return ZSTD_legacy6_decompressFrame(dctx, dst, dstCapacity, src, srcSize);
}

size_t ZSTD_legacy6_decompressDCtx(ZSTD_legacy6_DCtx* dctx, void* dst, size_t dstCapacity,
                                   const void* src, size_t srcSize) {
  ZSTD_legacy6_decompressBegin(dctx);
  if (dst != nullptr) {
    ZSTD_legacy6_checkContinuity(dctx, dst);
  }
  return ZSTD_legacy6_decompressFrame(dctx, dst, dstCapacity, src, srcSize);
}

size_t ZSTD_legacy6_decompress(void* dst, size_t dstCapacity, const void* src, size_t srcSize) {
  ZSTD_legacy6_DCtx* const dctx = ZSTD_legacy6_createDCtx();
  if (dctx == nullptr) {
    return ZSTD_ERROR(memory_allocation);
  }
  const size_t result = ZSTD_legacy6_decompressDCtx(dctx, dst, dstCapacity, src, srcSize);
  ZSTD_legacy6_freeDCtx(dctx);
  return result;
}

size_t ZSTD_legacy6_decompress_usingPreparedDCtx(ZSTD_legacy6_DCtx* dctx,
                                                 const ZSTD_legacy6_DCtx* preparedDCtx, void* dst,
                                                 size_t dstCapacity, const void* src,
                                                 size_t srcSize) {
  // Replaces a begin, so earlier state of dctx does not matter; the continuity check then turns
  // the copied dictionary into the previous segment if dst lies elsewhere.
  ZSTD_legacy6_copyDCtx(dctx, preparedDCtx);
  ZSTD_legacy6_checkContinuity(dctx, dst);
  return ZSTD_legacy6_decompressFrame(dctx, dst, dstCapacity, src, srcSize);
}

size_t ZSTD_legacy6_nextSrcSizeToDecompress(const ZSTD_legacy6_DCtx* dctx) { return dctx->expected; }

size_t ZSTD_legacy6_decompressContinue(ZSTD_legacy6_DCtx* dctx, void* dst, size_t dstCapacity,
                                       const void* src, size_t srcSize) {
  if (srcSize != dctx->expected) {
    return ZSTD_ERROR(srcSize_wrong);
  }
  // Header steps may come with no output range; skipping the check keeps such a dst from being
  // taken for a new segment.
  if (dstCapacity != 0) {
    ZSTD_legacy6_checkContinuity(dctx, dst);
  }
  const uint8_t* const in = static_cast<const uint8_t*>(src);
  switch (dctx->stage) {
    case kGetFrameHeaderSize:
      // Also stops a call with 0 bytes after the end of a frame: expected is 0 then, but the stage
      // is back here. A new frame needs a begin first.
      if (srcSize != kHeaderMin) {
        return ZSTD_ERROR(srcSize_wrong);
      }
      memcpy(dctx->headerBuffer, in, kHeaderMin);
      dctx->headerSize = frameHeaderSize(in[4]);
      if (dctx->headerSize > kHeaderMin) {
        dctx->expected = dctx->headerSize - kHeaderMin;
        dctx->stage = kDecodeFrameHeader;
        return 0;
      }
      // Makes the copy in the next case take no bytes, as the 5 already stored are the whole
      // header.
      dctx->expected = 0;
      [[fallthrough]];
    case kDecodeFrameHeader: {
      // Here expected is the rest of the header: with descriptor 0x40 the length is 6, so one byte
      // goes to offset 5.
      memcpy(dctx->headerBuffer + kHeaderMin, in, dctx->expected);
      const size_t r = ZSTD_legacy6_getFrameParams(&dctx->fParams, dctx->headerBuffer, dctx->headerSize);
      ZSTD_FORWARD_IF_ERROR(r);
      LEGACY_startFrame(&dctx->block, uint64_t{1} << dctx->fParams.windowLog);
      dctx->expected = LEGACY_BLOCK_HEADER_SIZE;
      dctx->stage = kDecodeBlockHeader;
      return 0;
    }
    case kDecodeBlockHeader: {
      const LEGACY_BlockHeader bh = LEGACY_readBlockHeader(in);
      if (bh.type == LEGACY_blockEnd) {
        // An expected size of 0 is the sign of completion that callers look for.
        dctx->expected = 0;
        dctx->stage = kGetFrameHeaderSize;
        return 0;
      }
      const size_t payload = LEGACY_stepPayloadSize(bh);
      ZSTD_FORWARD_IF_ERROR(payload);
      // Stage and expected stay as they are, so the next step reads another block header.
      if (payload == 0) {
        return 0;
      }
      dctx->expected = payload;
      dctx->bType = bh.type;
      dctx->stage = kDecompressBlock;
      return 0;
    }
    case kDecompressBlock: {
      const size_t written = LEGACY_decodeBlockOfType(&dctx->block, LEGACY_format6, dctx->bType,
                                                      dst, dstCapacity, src, srcSize, 0);
      ZSTD_FORWARD_IF_ERROR(written);
      // The state moves on only after the block decoded, and the history grows by the bytes really
      // written, so the next block's offsets count from the right place.
      dctx->stage = kDecodeBlockHeader;
      dctx->expected = LEGACY_BLOCK_HEADER_SIZE;
      LEGACY_advanceOutput(&dctx->block, dst, written);
      return written;
    }
    default:
      return ZSTD_ERROR(GENERIC);
  }
}

size_t ZSTD_legacy6_decompressBlock(ZSTD_legacy6_DCtx* dctx, void* dst, size_t dstCapacity,
                                    const void* src, size_t srcSize) {
  // Back-references are resolved against the history, so it must be matched to dst before the
  // payload is decoded.
  ZSTD_legacy6_checkContinuity(dctx, dst);
  return LEGACY_decompressBlock(&dctx->block, LEGACY_format6, dst, dstCapacity, src, srcSize);
}

unsigned ZSTD_legacy6_isError(size_t result) { return ERR_isError(result); }

const char* ZSTD_legacy6_getErrorName(size_t result) { return ERR_getErrorName(result); }
