#include "zstd/decompress/StreamingDecompression.h"

#include <cstring>

#include "zstd/common/Allocation.h"
#include "zstd/common/Errors.h"
#include "zstd/common/MemoryAccess.h"
#include "zstd/decompress/BlockDecode.h"
#include "zstd/decompress/DecompressionContext.h"
#include "zstd/decompress/DecompressionDictionary.h"
#include "zstd/decompress/FrameDecode.h"
#include "zstd/legacy/LegacyDispatch.h"

namespace {

// Room kept behind the window and the block in the output buffer.
constexpr size_t kOutBufferMargin = 64;
constexpr size_t kWindowSizeFloor = size_t{1} << 10;
// Largest window any frame may ask for (window log 31).
constexpr unsigned long long kWindowSizeLimit = 1ULL << 31;
// Calls in a row that move neither buffer before the stream gives up.
constexpr int kNoProgressLimit = 16;
constexpr size_t kChecksumSize = 4;
// Hints while the header is gathered ask for the header and the first block header.
constexpr size_t kSmallestFrameHeader = ZSTD_FRAMEHEADERSIZE_MIN;
constexpr size_t kSmallestMagiclessHeader = 2;

size_t minSize(size_t a, size_t b) { return a < b ? a : b; }

// Gives the frame being started stream buffers of at least the sizes it
// needs, reusing the ones held when they are large enough.
size_t reserveBuffers(ZSTD_DCtx* zds, size_t inSize, size_t outSize) {
  if (zds->inBuffSize >= inSize && zds->outBuffSize >= outSize) return 0;
  if (zds->staticSize != 0) {
    // The buffers lie behind the context record in the caller's memory.
    ZSTD_RETURN_ERROR_IF(inSize + outSize > zds->staticSize - sizeof(ZSTD_DCtx), memory_allocation);
  } else {
    ZSTD_free(zds->inBuff, zds->customMem);
    zds->inBuff = static_cast<char*>(ZSTD_malloc(inSize + outSize, zds->customMem));
    if (zds->inBuff == nullptr) {
      zds->inBuffSize = 0;
      zds->outBuffSize = 0;
      return ZSTD_ERROR(memory_allocation);
    }
  }
  zds->inBuffSize = inSize;
  zds->outBuff = zds->inBuff + inSize;
  zds->outBuffSize = outSize;
  return 0;
}

// Ends a skippable frame whose user data has been passed over.
void finishSkippableFrame(ZSTD_DCtx* zds) {
  zds->expected = 0;
  zds->stage = ZSTDds_getFrameHeaderSize;
}

bool skippingFrame(ZSTD_DCtx* zds) { return ZSTD_nextInputType(zds) == ZSTDnit_skippableFrame; }

// One buffer-less step on `n` bytes at src, written into the output buffer;
// then the stage that follows it.
size_t decodeStep(ZSTD_DCtx* zds, const void* src, size_t n) {
  if (skippingFrame(zds)) {
    finishSkippableFrame(zds);
    zds->streamStage = zdss_read;
    return 0;
  }
  const size_t decoded = ZSTD_decompressContinue(zds, zds->outBuff + zds->outStart,
                                                 zds->outBuffSize - zds->outStart, src, n);
  ZSTD_FORWARD_IF_ERROR(decoded);
  if (decoded == 0) {
    zds->streamStage = zdss_read;
  } else {
    zds->outEnd = zds->outStart + decoded;
    zds->streamStage = zdss_flush;
  }
  return 0;
}

// Starts the frame whose complete header is in headerBuffer: dictionary,
// header, window check and buffers.
size_t startFrame(ZSTD_DCtx* zds) {
  ZSTD_FORWARD_IF_ERROR(ZSTD_decompressBegin_usingDDict(zds, ZSTD_getDDict(zds)));
  if (zds->fParams.frameType == ZSTD_skippableFrame) {
    zds->expected = MEM_readLE32(zds->headerBuffer + 4);
    zds->stage = ZSTDds_skipFrame;
    // User data is passed over as it arrives: no buffer is needed.
    return 0;
  }
  zds->headerSize = zds->lhSize;
  ZSTD_FORWARD_IF_ERROR(ZSTD_decodeFrameHeader(zds, zds->headerBuffer, zds->lhSize));
  zds->expected = ZSTD_blockHeaderSize;
  zds->stage = ZSTDds_decodeBlockHeader;

  if (zds->fParams.windowSize < kWindowSizeFloor) zds->fParams.windowSize = kWindowSizeFloor;
  ZSTD_RETURN_ERROR_IF(zds->fParams.windowSize > zds->maxWindowSize, frameParameter_windowTooLarge);
  const size_t inSize =
      zds->fParams.blockSizeMax > kChecksumSize ? zds->fParams.blockSizeMax : kChecksumSize;
  const size_t outSize =
      ZSTD_decodingBufferSize_min(zds->fParams.windowSize, zds->fParams.frameContentSize);
  return reserveBuffers(zds, inSize, outSize);
}

}  // namespace

size_t ZSTD_DStreamInSize(void) { return ZSTD_BLOCKSIZE_MAX + ZSTD_blockHeaderSize; }

size_t ZSTD_DStreamOutSize(void) { return ZSTD_BLOCKSIZE_MAX; }

size_t ZSTD_decodingBufferSize_min(unsigned long long windowSize,
                                   unsigned long long frameContentSize) {
  const unsigned long long blockSize =
      windowSize < ZSTD_BLOCKSIZE_MAX ? windowSize : ZSTD_BLOCKSIZE_MAX;
  const unsigned long long extra = blockSize + kOutBufferMargin;
  // Saturate: a window that large can never be held anyway.
  const unsigned long long needed = windowSize > ~0ULL - extra ? ~0ULL : windowSize + extra;
  return static_cast<size_t>(needed < frameContentSize ? needed : frameContentSize);
}

size_t ZSTD_estimateDStreamSize(size_t windowSize) {
  const size_t inSize = minSize(windowSize, ZSTD_BLOCKSIZE_MAX);
  const size_t outSize = ZSTD_decodingBufferSize_min(windowSize, ZSTD_CONTENTSIZE_UNKNOWN);
  const size_t fixed = sizeof(ZSTD_DCtx) + inSize;
  return outSize > ~size_t{0} - fixed ? ~size_t{0} : fixed + outSize;
}

size_t ZSTD_estimateDStreamSize_fromFrame(const void* src, size_t srcSize) {
  ZSTD_frameHeader zfh;
  const size_t result = ZSTD_getFrameHeader(&zfh, src, srcSize);
  ZSTD_FORWARD_IF_ERROR(result);
  ZSTD_RETURN_ERROR_IF(result > 0, srcSize_wrong);
  ZSTD_RETURN_ERROR_IF(zfh.windowSize > kWindowSizeLimit, frameParameter_windowTooLarge);
  return ZSTD_estimateDStreamSize(static_cast<size_t>(zfh.windowSize));
}

namespace {

// One step of the older frame in progress; its end returns the stream to
// the start of a frame.
size_t continueLegacyStream(ZSTD_DStream* zds, ZSTD_outBuffer* output, ZSTD_inBuffer* input) {
  // A stream decoder would need memory that a context in caller memory lacks.
  ZSTD_RETURN_ERROR_IF(zds->staticSize != 0, memory_allocation);
  const size_t hint = ZSTD_decompressLegacyStream(zds->legacyContext, zds->legacyVersion, output, input);
  if (hint == 0) {
    zds->streamStage = zdss_init;
    zds->legacyVersion = 0;
  }
  return hint;
}

// Starts an older frame with the dictionary in use: its first bytes are
// `gathered` (held from earlier calls), the rest this call's input from its
// start.
size_t startLegacyStream(ZSTD_DStream* zds, uint32_t version, const uint8_t* gathered,
                         size_t gatheredSize, ZSTD_outBuffer* output, ZSTD_inBuffer* input) {
  const ZSTD_DDict* const ddict = ZSTD_getDDict(zds);
  const void* const dict = ddict != nullptr ? ZSTD_DDict_dictContent(ddict) : nullptr;
  const size_t dictSize = ddict != nullptr ? ZSTD_DDict_dictSize(ddict) : 0;
  ZSTD_RETURN_ERROR_IF(zds->staticSize != 0, memory_allocation);
  ZSTD_FORWARD_IF_ERROR(ZSTD_legacyStreamInit(&zds->legacyContext, zds->previousLegacyVersion,
                                              version, dict, dictSize, zds->maxWindowSize));
  zds->previousLegacyVersion = version;
  zds->legacyVersion = version;
  if (gatheredSize != 0) {
    // Fewer bytes than any older frame header: the decoder takes them all.
    ZSTD_inBuffer head = {gathered, gatheredSize, 0};
    ZSTD_FORWARD_IF_ERROR(continueLegacyStream(zds, output, &head));
    ZSTD_RETURN_ERROR_IF(head.pos != gatheredSize, GENERIC);
  }
  return continueLegacyStream(zds, output, input);
}

}  // namespace

size_t ZSTD_initDStream(ZSTD_DStream* zds) {
  ZSTD_FORWARD_IF_ERROR(ZSTD_DCtx_reset(zds, ZSTD_reset_session_only));
  ZSTD_FORWARD_IF_ERROR(ZSTD_DCtx_refDDict(zds, nullptr));
  return ZSTD_startingInputLength(zds->format);
}

size_t ZSTD_initDStream_usingDict(ZSTD_DStream* zds, const void* dict, size_t dictSize) {
  ZSTD_FORWARD_IF_ERROR(ZSTD_DCtx_reset(zds, ZSTD_reset_session_only));
  ZSTD_FORWARD_IF_ERROR(ZSTD_DCtx_loadDictionary(zds, dict, dictSize));
  return ZSTD_startingInputLength(zds->format);
}

size_t ZSTD_initDStream_usingDDict(ZSTD_DStream* zds, const ZSTD_DDict* ddict) {
  ZSTD_FORWARD_IF_ERROR(ZSTD_DCtx_reset(zds, ZSTD_reset_session_only));
  ZSTD_FORWARD_IF_ERROR(ZSTD_DCtx_refDDict(zds, ddict));
  return ZSTD_startingInputLength(zds->format);
}

size_t ZSTD_resetDStream(ZSTD_DStream* zds) {
  ZSTD_FORWARD_IF_ERROR(ZSTD_DCtx_reset(zds, ZSTD_reset_session_only));
  return ZSTD_startingInputLength(zds->format);
}

size_t ZSTD_decompressStream(ZSTD_DStream* zds, ZSTD_outBuffer* output, ZSTD_inBuffer* input) {
  ZSTD_RETURN_ERROR_IF(input->pos > input->size, srcSize_wrong);
  ZSTD_RETURN_ERROR_IF(output->pos > output->size, dstSize_tooSmall);
  // An older frame in progress (a reset returns the stage to zdss_init and
  // so abandons it).
  if (zds->legacyVersion != 0 && zds->streamStage != zdss_init) {
    return continueLegacyStream(zds, output, input);
  }
  const uint8_t* const src = static_cast<const uint8_t*>(input->src);
  uint8_t* const dst = static_cast<uint8_t*>(output->dst);
  const size_t inStart = input->pos;
  const size_t outStart = output->pos;
  size_t ip = input->pos;
  size_t op = output->pos;
  // Input position where the current frame began, when it began in this
  // call: only then may the whole frame be decoded straight from the input.
  size_t frameStart = SIZE_MAX;
  size_t hint = 0;
  bool headerHint = false;

  bool moreWork = true;
  while (moreWork) {
    switch (zds->streamStage) {
      case zdss_init:
        zds->streamStage = zdss_loadHeader;
        zds->lhSize = 0;
        zds->inPos = 0;
        zds->outStart = 0;
        zds->outEnd = 0;
        zds->legacyVersion = 0;
        zds->hostageByte = 0;
        frameStart = ip;
        break;

      case zdss_loadHeader: {
        const size_t result = ZSTD_getFrameHeader_advanced(&zds->fParams, zds->headerBuffer,
                                                           zds->lhSize, zds->format);
        if (ERR_isError(result)) {
          // Perhaps an older frame: its magic is among the gathered bytes,
          // of which the first `earlier` came in calls before this one.
          const uint32_t version =
              zds->format == ZSTD_f_zstd1 ? ZSTD_legacyVersion(zds->headerBuffer, zds->lhSize) : 0;
          if (version == 0) return result;
          const size_t earlier = zds->lhSize - (ip - inStart);
          return startLegacyStream(zds, version, zds->headerBuffer, earlier, output, input);
        }
        if (result != 0) {
          // The header needs `result` bytes in all (never more than its buffer holds).
          ZSTD_RETURN_ERROR_IF(result > sizeof(zds->headerBuffer), GENERIC);
          const size_t toLoad = result - zds->lhSize;
          const size_t available = input->size - ip;
          if (available < toLoad) {
            if (available != 0) std::memcpy(zds->headerBuffer + zds->lhSize, src + ip, available);
            zds->lhSize += available;
            ip = input->size;
            const size_t floor =
                zds->format == ZSTD_f_zstd1 ? kSmallestFrameHeader : kSmallestMagiclessHeader;
            hint = (result > floor ? result : floor) - zds->lhSize + ZSTD_blockHeaderSize;
            headerHint = true;
            moreWork = false;
            break;
          }
          std::memcpy(zds->headerBuffer + zds->lhSize, src + ip, toLoad);
          zds->lhSize = result;
          ip += toLoad;
          break;
        }

        // The whole frame in this call's input, and room for all of its
        // content: decode it in one go, straight into the output.
        const ZSTD_frameHeader& fp = zds->fParams;
        if (zds->format == ZSTD_f_zstd1 && frameStart != SIZE_MAX && fp.frameType == ZSTD_frame &&
            fp.frameContentSize != 0 && fp.frameContentSize != ZSTD_CONTENTSIZE_UNKNOWN &&
            fp.windowSize <= zds->maxWindowSize && output->size - op >= fp.frameContentSize) {
          const size_t frameSize =
              ZSTD_findFrameCompressedSize(src + frameStart, input->size - frameStart);
          if (!ERR_isError(frameSize) && frameSize <= input->size - frameStart) {
            const size_t decoded = ZSTD_decompress_usingDDict(
                zds, dst + op, output->size - op, src + frameStart, frameSize, ZSTD_getDDict(zds));
            ZSTD_FORWARD_IF_ERROR(decoded);
            ip = frameStart + frameSize;
            op += decoded;
            zds->expected = 0;
            zds->streamStage = zdss_init;
            moreWork = false;
            break;
          }
        }

        ZSTD_FORWARD_IF_ERROR(startFrame(zds));
        zds->streamStage = zdss_read;
        break;
      }

      case zdss_read: {
        const size_t n = ZSTD_nextSrcSizeToDecompress(zds);
        if (n == 0) {
          zds->streamStage = zdss_init;
          moreWork = false;
          break;
        }
        const size_t available = input->size - ip;
        if (available >= n) {
          ZSTD_FORWARD_IF_ERROR(decodeStep(zds, src + ip, n));
          ip += n;
          break;
        }
        if (available == 0) {
          moreWork = false;
          break;
        }
        zds->streamStage = zdss_load;
        break;
      }

      case zdss_load: {
        const size_t n = ZSTD_nextSrcSizeToDecompress(zds);
        const size_t missing = n - zds->inPos;
        const size_t taken = minSize(missing, input->size - ip);
        if (skippingFrame(zds)) {
          // User data is consumed without being kept.
        } else {
          ZSTD_RETURN_ERROR_IF(missing > zds->inBuffSize - zds->inPos, corruption_detected);
          if (taken != 0) std::memcpy(zds->inBuff + zds->inPos, src + ip, taken);
        }
        zds->inPos += taken;
        ip += taken;
        if (taken < missing) {
          moreWork = false;
          break;
        }
        zds->inPos = 0;
        ZSTD_FORWARD_IF_ERROR(decodeStep(zds, zds->inBuff, n));
        break;
      }

      case zdss_flush: {
        const size_t pending = zds->outEnd - zds->outStart;
        const size_t flushed = minSize(pending, output->size - op);
        if (flushed != 0) std::memcpy(dst + op, zds->outBuff + zds->outStart, flushed);
        op += flushed;
        zds->outStart += flushed;
        if (flushed < pending) {
          moreWork = false;
          break;
        }
        zds->streamStage = zdss_read;
        // When the buffer holds a window rather than the whole content, the
        // next block goes back to its start once no block fits behind; the
        // window before it stays in reach as the previous segment.
        if (zds->outBuffSize < zds->fParams.frameContentSize &&
            zds->outStart + zds->fParams.blockSizeMax > zds->outBuffSize) {
          zds->outStart = 0;
          zds->outEnd = 0;
        }
        break;
      }

      default:
        return ZSTD_ERROR(GENERIC);
    }
  }

  input->pos = ip;
  output->pos = op;
  if (ip == inStart && op == outStart) {
    if (++zds->noForwardProgress >= kNoProgressLimit) {
      ZSTD_RETURN_ERROR_IF(op == output->size, dstSize_tooSmall);
      ZSTD_RETURN_ERROR_IF(ip == input->size, srcSize_wrong);
    }
  } else {
    zds->noForwardProgress = 0;
  }
  if (headerHint) return hint;

  const size_t expected = ZSTD_nextSrcSizeToDecompress(zds);
  if (expected == 0) {
    if (zds->outEnd == zds->outStart) {
      if (zds->hostageByte) {
        if (input->pos >= input->size) {
          // Wait for the held byte before reporting the frame complete.
          zds->streamStage = zdss_read;
          return 1;
        }
        ++input->pos;
      }
      return 0;
    }
    // Output of a finished frame still waits: keep its last input byte back
    // so that a caller that stops once the input is consumed calls again.
    if (!zds->hostageByte && input->pos > inStart) {
      --input->pos;
      zds->hostageByte = 1;
    }
    return 1;
  }
  const size_t nextBlockHeader =
      ZSTD_nextInputType(zds) == ZSTDnit_block ? ZSTD_blockHeaderSize : 0;
  return expected + nextBlockHeader - zds->inPos;
}

size_t ZSTD_decompressStream_simpleArgs(ZSTD_DCtx* dctx, void* dst, size_t dstCapacity,
                                        size_t* dstPos, const void* src, size_t srcSize,
                                        size_t* srcPos) {
  ZSTD_outBuffer output = {dst, dstCapacity, *dstPos};
  ZSTD_inBuffer input = {src, srcSize, *srcPos};
  const size_t result = ZSTD_decompressStream(dctx, &output, &input);
  *dstPos = output.pos;
  *srcPos = input.pos;
  return result;
}
