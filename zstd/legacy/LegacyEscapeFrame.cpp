/*
 * Decodes the frame layer of formats 4 and 5: a fixed-size header giving the window, then blocks
 * up to an end marker. LEGACY_escapeBegin comes first, then optionally
 * LEGACY_escapeLoadDictionary, since beginning resets the block state that a dictionary fills.
 * After that the frame is decoded either whole by LEGACY_escapeDecompressFrame or piecewise by
 * LEGACY_escapeDecompressContinue, which follows the context's stage and expected fields. Block
 * contents and output history are handled through the LEGACY_BlockContext inside the context.
 */
#include "zstd/legacy/LegacyEscapeFrame.h"

#include <string.h>

#include "zstd/common/Errors.h"
#include "zstd/common/MemoryAccess.h"
#include "zstd/zstd.h"

namespace {

// Added to the header's fifth byte, which may be 0 to 15, so window logs run from 11 to 26; a byte
// of 3 gives 14, a window of 16384 bytes.
constexpr unsigned kWindowLogMin = 11;

// Says what the next input of LEGACY_escapeDecompressContinue is; it is stored in the context's
// stage and changes together with expected.
enum Stage : uint32_t { kFrameHeader = 0, kBlockHeader = 2, kBlock = 3 };

inline uint32_t magicOf(LEGACY_Format format) {
  return format == LEGACY_format4 ? ZSTD_LEGACY4_MAGIC : ZSTD_LEGACY5_MAGIC;
}

}  // namespace

size_t LEGACY_escapeReadHeader(LEGACY_Format format, uint32_t* windowLog, const void* src,
                               size_t srcSize) {
  // Short input is not an error: the result is the size needed, and *windowLog is left unset.
  // Callers must therefore tell apart 0, a size and an error.
  if (srcSize < LEGACY_ESCAPE_FRAME_HEADER_SIZE) {
    return LEGACY_ESCAPE_FRAME_HEADER_SIZE;
  }
  const uint8_t* const in = static_cast<const uint8_t*>(src);
  if (MEM_readLE32(in) != magicOf(format)) {
    return ZSTD_ERROR(prefix_unknown);
  }
  if (in[4] > 15) {
    return ZSTD_ERROR(frameParameter_unsupported);
  }
  *windowLog = in[4] + kWindowLogMin;
  return 0;
}

void LEGACY_escapeFindFrameSizeInfo(LEGACY_Format format, const void* src, size_t srcSize,
                                    size_t* compressedSize, unsigned long long* decompressedBound) {
  const uint8_t* const in = static_cast<const uint8_t*>(src);
  *compressedSize = ZSTD_ERROR(srcSize_wrong);
  *decompressedBound = ZSTD_CONTENTSIZE_ERROR;
  if (srcSize < LEGACY_ESCAPE_FRAME_HEADER_SIZE) {
    return;
  }
  if (MEM_readLE32(in) != magicOf(format)) {
    *compressedSize = ZSTD_ERROR(prefix_unknown);
    return;
  }
  LEGACY_findFrameEnd(format, in, srcSize, LEGACY_ESCAPE_FRAME_HEADER_SIZE, compressedSize,
                      decompressedBound);
}

// Allocates nothing and sets up a context whose memory may be fresh from malloc. The format chosen
// here governs every later call on it.
void LEGACY_escapeBegin(LEGACY_EscapeDCtx* dctx, LEGACY_Format format) {
  dctx->format = format;
  dctx->expected = LEGACY_ESCAPE_FRAME_HEADER_SIZE;
  dctx->stage = kFrameHeader;
  dctx->headerSize = 0;
  dctx->windowLog = 0;
  dctx->bType = 0;
  LEGACY_resetBlockState(&dctx->block);
}

size_t LEGACY_escapeLoadDictionary(LEGACY_EscapeDCtx* dctx, const void* dict, size_t dictSize) {
  if (dict == nullptr || dictSize == 0) {
    return 0;
  }
  const uint8_t* content = static_cast<const uint8_t*>(dict);
  size_t contentSize = dictSize;
  if (dctx->format == LEGACY_format5) {
    // The magic test needs 4 bytes; a shorter dictionary is refused.
    if (dictSize < 4) {
      return ZSTD_ERROR(dictionary_corrupted);
    }
    if (MEM_readLE32(content) == ZSTD_LEGACY5_DICT_MAGIC) {
      const size_t tablesSize =
          LEGACY_loadDictionaryTables(&dctx->block, LEGACY_format5, content + 4, dictSize - 4);
      // Returning before the two flags are set keeps tables that failed to load from being marked
      // as present.
      ZSTD_FORWARD_IF_ERROR(tablesSize);
      dctx->block.litEntropy = 1;
      // The block decoder accepts the repeat table mode only when this is non-zero.
      dctx->block.fseEntropy = 1;
      content += 4 + tablesSize;
      // Only what follows the magic and tables serves as history: of 1000 bytes with 200 of
      // tables, 796 remain. Without the magic, and in format 4, the whole dictionary is content.
      contentSize -= 4 + tablesSize;
    }
  }
  LEGACY_installContent(&dctx->block, content, contentSize);
  return 0;
}

size_t LEGACY_escapeDecompressFrame(LEGACY_EscapeDCtx* dctx, void* dst, size_t dstCapacity,
                                    const void* src, size_t srcSize) {
  if (srcSize < LEGACY_ESCAPE_FRAME_HEADER_SIZE + LEGACY_BLOCK_HEADER_SIZE) {
    return ZSTD_ERROR(srcSize_wrong);
  }
  // Forwarding errors is enough here, as the size check above rules out the header reader's
  // request for more bytes.
  ZSTD_FORWARD_IF_ERROR(LEGACY_escapeReadHeader(dctx->format, &dctx->windowLog, src, srcSize));
  dctx->headerSize = LEGACY_ESCAPE_FRAME_HEADER_SIZE;
  LEGACY_startFrame(&dctx->block, uint64_t{1} << dctx->windowLog);
  const uint8_t* const ip = static_cast<const uint8_t*>(src);
  return LEGACY_decodeFrameBlocks(
      &dctx->block, dctx->format, dst, dstCapacity, ip + LEGACY_ESCAPE_FRAME_HEADER_SIZE,
      ip + srcSize, [](const uint8_t*, size_t) {}, [](const uint8_t*) -> size_t { return 0; });
}

size_t LEGACY_escapeDecompressContinue(LEGACY_EscapeDCtx* dctx, void* dst, size_t dstCapacity,
                                       const void* src, size_t srcSize) {
  // Input must come in exactly the pieces asked for, so callers read expected before each call.
  if (srcSize != dctx->expected) {
    return ZSTD_ERROR(srcSize_wrong);
  }
  // Steps that only read a header may come without output, and their dst then says nothing about
  // where the output continues.
  if (dstCapacity != 0) {
    LEGACY_checkContinuity(&dctx->block, dst);
  }
  const uint8_t* const in = static_cast<const uint8_t*>(src);
  switch (dctx->stage) {
    case kFrameHeader: {
      const size_t r = LEGACY_escapeReadHeader(dctx->format, &dctx->windowLog, in, srcSize);
      if (r != 0) {
        // A request for more bytes becomes an error here, because this step has no way to wait for
        // the rest of a header.
        dctx->headerSize = ERR_isError(r) ? r : ZSTD_ERROR(srcSize_wrong);
        return dctx->headerSize;
      }
      memcpy(dctx->headerBuffer, in, LEGACY_ESCAPE_FRAME_HEADER_SIZE);
      dctx->headerSize = LEGACY_ESCAPE_FRAME_HEADER_SIZE;
      LEGACY_startFrame(&dctx->block, uint64_t{1} << dctx->windowLog);
      dctx->expected = LEGACY_BLOCK_HEADER_SIZE;
      dctx->stage = kBlockHeader;
      return 0;
    }
    case kBlockHeader: {
      const LEGACY_BlockHeader bh = LEGACY_readBlockHeader(in);
      if (bh.type == LEGACY_blockEnd || LEGACY_emptyBlockEndsFrame(dctx->format, bh)) {
        // With 0 expected, neither empty nor further input is accepted as a new header; another
        // frame needs LEGACY_escapeBegin first.
        dctx->expected = 0;
        dctx->stage = kFrameHeader;
        return 0;
      }
      // A run-length block carries a single byte of payload, whatever size its header gives.
      dctx->expected = bh.type == LEGACY_blockRunLength ? 1 : bh.size;
      dctx->bType = bh.type;
      dctx->stage = kBlock;
      return 0;
    }
    case kBlock: {
      const size_t written = LEGACY_decodeBlockOfType(&dctx->block, dctx->format, dctx->bType, dst,
                                                      dstCapacity, src, srcSize, 0);
      ZSTD_FORWARD_IF_ERROR(written);
      dctx->stage = kBlockHeader;
      dctx->expected = LEGACY_BLOCK_HEADER_SIZE;
      // Reached only after a successful decode, because the compressed-block decoder does not move
      // the output position itself.
      LEGACY_advanceOutput(&dctx->block, dst, written);
      return written;
    }
    default:
      return ZSTD_ERROR(GENERIC);
  }
}
