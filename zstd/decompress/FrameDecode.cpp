/*
 * Measures and decodes compressed frames, either a whole buffer at once or in pieces that the
 * caller feeds. Size queries parse the frame header and step over block headers without decoding
 * any content. One-shot decoding loops over the frames of a buffer, prepares the context anew for
 * each current-format frame and runs its blocks in one call. Piecewise decoding keeps its place in
 * the context instead: stage names what comes next and expected how many bytes it takes, so each
 * call must supply exactly that many. Both ways share the block decoder, the content-size check
 * and the checksum check, and rely on decodedSize being up to date before a block is decoded.
 */
#include "zstd/decompress/FrameDecode.h"

#include <cstring>

#include "zstd/common/Errors.h"
#include "zstd/common/MemoryAccess.h"
#include "zstd/common/Xxhash.h"
#include "zstd/decompress/BlockDecode.h"
#include "zstd/decompress/DecompressionContext.h"
#include "zstd/decompress/DecompressionDictionary.h"
#include "zstd/legacy/LegacyDispatch.h"

namespace {

// Only the low 4 bytes of the 8-byte XXH64 digest are stored after the last block.
constexpr size_t kChecksumSize = 4;
constexpr unsigned kWindowLogAbsoluteMin = 10;
// Largest window log a header may name; larger windows cannot be addressed.
constexpr unsigned kWindowLogMax = 31;
// Indexed by the low two bits of the descriptor; code 3 means 4 bytes, not 3.
constexpr size_t kDictIdFieldSize[4] = {0, 1, 2, 4};
// Indexed by the top two bits of the descriptor. Code 0 stands for no field, except in a
// single-segment frame, where the field is 1 byte; the users of this table add that case
// themselves.
constexpr size_t kContentSizeFieldSize[4] = {0, 2, 4, 8};
// The 2-byte content-size field counts from 256.
constexpr uint64_t kContentSize2ByteBase = 256;
// A skippable frame's size, header included, must fit in 32 bits.
constexpr uint32_t kSkippableUserDataLimit = 0xFFFFFFFFu - ZSTD_SKIPPABLEHEADERSIZE + 1;

// A frame's compressed size and a bound of its decoded size (or an error as
// compressedSize and ZSTD_CONTENTSIZE_ERROR as bound).
struct FrameSizeInfo {
  size_t compressedSize;
  unsigned long long decompressedBound;
};

// Puts the error code in compressedSize, so callers need to test only that member with
// ERR_isError.
FrameSizeInfo frameSizeError(size_t error) { return {error, ZSTD_CONTENTSIZE_ERROR}; }

// Whole size of the skippable frame at src (at least 8 bytes and a
// skippable magic), or an error.
size_t readSkippableFrameSize(const void* src, size_t srcSize) {
  // Must come before the read of the size field, which lies at bytes 4 to 7.
  ZSTD_RETURN_ERROR_IF(srcSize < ZSTD_SKIPPABLEHEADERSIZE, srcSize_wrong);
  const uint32_t userDataSize = MEM_readLE32(static_cast<const uint8_t*>(src) + 4);
  // Testing before the addition keeps the sum below from wrapping where size_t has 32 bits: the
  // largest accepted value, 0xFFFFFFF7, gives exactly 0xFFFFFFFF.
  ZSTD_RETURN_ERROR_IF(userDataSize >= kSkippableUserDataLimit, frameParameter_unsupported);
  const size_t skippableSize = size_t{userDataSize} + ZSTD_SKIPPABLEHEADERSIZE;
  ZSTD_RETURN_ERROR_IF(skippableSize > srcSize, srcSize_wrong);
  return skippableSize;
}

// The length test comes first so that a shorter input is never read; it simply counts as not
// skippable.
bool startsWithSkippableMagic(const void* src, size_t srcSize) {
  return srcSize >= 4 && ZSTD_isSkippableMagic(MEM_readLE32(src));
}

// Tries the older formats first, then skippable frames, then the current format, whose length is
// written nowhere and must be found by stepping from block header to block header. Block contents
// are not examined, so success says nothing about whether the frame decodes.
FrameSizeInfo findFrameSizeInfo(const void* src, size_t srcSize) {
  if (ZSTD_legacyVersion(src, srcSize) != 0) {
    const ZSTD_legacyFrameSize info = ZSTD_legacyFrameSizeInfo(src, srcSize);
    return {info.compressedSize, info.decompressedBound};
  }
  // A skippable magic with fewer than 8 bytes falls through to ZSTD_getFrameHeader, which asks for
  // more input, and so ends as srcSize_wrong below.
  if (srcSize >= ZSTD_SKIPPABLEHEADERSIZE && startsWithSkippableMagic(src, srcSize)) {
    const size_t size = readSkippableFrameSize(src, srcSize);
    if (ERR_isError(size)) return frameSizeError(size);
    return {size, 0};
  }
  ZSTD_frameHeader zfh;
  const size_t ret = ZSTD_getFrameHeader(&zfh, src, srcSize);
  if (ERR_isError(ret)) return frameSizeError(ret);
  // A positive result is the number of bytes the header needs, not an error code, so it has to be
  // turned into one here.
  if (ret > 0) return frameSizeError(ZSTD_ERROR(srcSize_wrong));

  const uint8_t* ip = static_cast<const uint8_t*>(src) + zfh.headerSize;
  size_t remaining = srcSize - zfh.headerSize;
  unsigned long long nbBlocks = 0;
  for (;;) {
    blockProperties_t bp;
    // For a run-length block this is 1, the single byte stored, and not the length it expands to;
    // that is why it can be used to step through the input.
    const size_t cBlockSize = ZSTD_getcBlockSize(ip, remaining, &bp);
    if (ERR_isError(cBlockSize)) return frameSizeError(cBlockSize);
    // Compares against what is left after the block header; the subtraction relies on
    // ZSTD_getcBlockSize having failed when fewer than 3 bytes remain.
    if (cBlockSize > remaining - ZSTD_blockHeaderSize)
      return frameSizeError(ZSTD_ERROR(srcSize_wrong));
    ip += ZSTD_blockHeaderSize + cBlockSize;
    remaining -= ZSTD_blockHeaderSize + cBlockSize;
    ++nbBlocks;
    if (bp.lastBlock) break;
  }
  // The checksum is counted in the frame's size but not compared with anything.
  if (zfh.checksumFlag) {
    if (remaining < kChecksumSize) return frameSizeError(ZSTD_ERROR(srcSize_wrong));
    ip += kChecksumSize;
  }
  const size_t compressedSize = static_cast<size_t>(ip - static_cast<const uint8_t*>(src));
  // Each block decodes to at most blockSizeMax, and there are no more blocks
  // than input bytes, so the product cannot overflow.
  const unsigned long long bound = zfh.frameContentSize != ZSTD_CONTENTSIZE_UNKNOWN
                                       ? zfh.frameContentSize
                                       : nbBlocks * zfh.blockSizeMax;
  return {compressedSize, bound};
}

// Copies a stored block; a null destination only takes an empty block.
size_t copyRawBlock(void* dst, size_t dstCapacity, const void* src, size_t srcSize) {
  if (srcSize == 0) return 0;
  ZSTD_RETURN_ERROR_IF(dst == nullptr, dstBuffer_null);
  ZSTD_RETURN_ERROR_IF(srcSize > dstCapacity, dstSize_tooSmall);
  std::memcpy(dst, src, srcSize);
  return srcSize;
}

// Follows the same order as copyRawBlock: an empty run succeeds even with a null destination, and
// the capacity is checked before anything is written.
size_t fillRleBlock(void* dst, size_t dstCapacity, uint8_t byte, size_t regenSize) {
  if (regenSize == 0) return 0;
  ZSTD_RETURN_ERROR_IF(dst == nullptr, dstBuffer_null);
  ZSTD_RETURN_ERROR_IF(regenSize > dstCapacity, dstSize_tooSmall);
  std::memset(dst, byte, regenSize);
  return regenSize;
}

// Decodes one block's content of a frame in progress into dst. No block,
// whatever its type, may carry or produce more than the frame's block
// maximum; the caller has kept decodedSize at the frame's output so far.
size_t decodeFrameBlock(ZSTD_DCtx* dctx, const blockProperties_t& bp, void* dst, size_t dstCapacity,
                        const uint8_t* ip, size_t cBlockSize) {
  const size_t blockSizeMax = dctx->fParams.blockSizeMax;
  // Raw and compressed blocks are limited by their input size. A run-length block always has one
  // byte of input, so its limit applies to origSize, the length it expands to.
  switch (bp.blockType) {
    case bt_compressed:
      ZSTD_RETURN_ERROR_IF(cBlockSize > blockSizeMax, corruption_detected);
      return ZSTD_decompressBlock_internal(dctx, dst, dstCapacity, ip, cBlockSize, 1);
    case bt_raw:
      ZSTD_RETURN_ERROR_IF(cBlockSize > blockSizeMax, corruption_detected);
      return copyRawBlock(dst, dstCapacity, ip, cBlockSize);
    case bt_rle:
      ZSTD_RETURN_ERROR_IF(bp.origSize > blockSizeMax, corruption_detected);
      // Reads one byte of input without checking cBlockSize; both callers have already made sure
      // that the block's content is present.
      return fillRleBlock(dst, dstCapacity, *ip, bp.origSize);
    default:
      return ZSTD_ERROR(corruption_detected);
  }
}

// A frame that states no content size passes with whatever it produced. Callers run this only
// after the last block, since a smaller total is normal before that.
size_t checkContentSize(const ZSTD_DCtx* dctx, uint64_t decodedSize) {
  ZSTD_RETURN_ERROR_IF(dctx->fParams.frameContentSize != ZSTD_CONTENTSIZE_UNKNOWN &&
                           dctx->fParams.frameContentSize != decodedSize,
                       corruption_detected);
  return 0;
}

// The stored value is little-endian and holds the low 32 bits of the digest. The caller must have
// made 4 bytes available at stored.
bool checksumMatches(ZSTD_DCtx* dctx, const void* stored) {
  const uint32_t digest = static_cast<uint32_t>(XXH64_digest(&dctx->xxhState));
  return MEM_readLE32(stored) == digest;
}

// Decodes the frame at *srcPtr into dst (the context prepared for it) and
// moves *srcPtr past it. Result: the frame's decoded size, or an error.
size_t decompressFrame(ZSTD_DCtx* dctx, void* dst, size_t dstCapacity, const void** srcPtr,
                       size_t* srcSizePtr) {
  // Works on local copies, so the caller's pointer and size move only when the whole frame has
  // decoded and passed its checks.
  const uint8_t* ip = static_cast<const uint8_t*>(*srcPtr);
  size_t remaining = *srcSizePtr;
  uint8_t* const ostart = static_cast<uint8_t*>(dst);
  uint8_t* op = ostart;
  size_t capacity = dstCapacity;

  // The shortest header is the starting input plus one byte, because a frame without a window byte
  // has a content size of at least one byte. With the magic number this makes 5 + 1 + 3 = 9 bytes.
  ZSTD_RETURN_ERROR_IF(
      remaining < ZSTD_startingInputLength(dctx->format) + 1 + ZSTD_blockHeaderSize, srcSize_wrong);
  const size_t frameHeaderSize = ZSTD_frameHeaderSize_internal(ip, remaining, dctx->format);
  ZSTD_FORWARD_IF_ERROR(frameHeaderSize);
  // The first test covered only the shortest header; now that the real size is known, the header
  // and one block header must both fit.
  ZSTD_RETURN_ERROR_IF(remaining < frameHeaderSize + ZSTD_blockHeaderSize, srcSize_wrong);
  ZSTD_FORWARD_IF_ERROR(ZSTD_decodeFrameHeader(dctx, ip, frameHeaderSize));
  ip += frameHeaderSize;
  remaining -= frameHeaderSize;

  for (;;) {
    blockProperties_t bp;
    const size_t cBlockSize = ZSTD_getcBlockSize(ip, remaining, &bp);
    ZSTD_FORWARD_IF_ERROR(cBlockSize);
    ip += ZSTD_blockHeaderSize;
    remaining -= ZSTD_blockHeaderSize;
    ZSTD_RETURN_ERROR_IF(cBlockSize > remaining, srcSize_wrong);

    // The sequence decoders bound offsets by the window from this position.
    dctx->decodedSize = static_cast<uint64_t>(op - ostart);
    const size_t blockOutput = decodeFrameBlock(dctx, bp, op, capacity, ip, cBlockSize);
    ZSTD_FORWARD_IF_ERROR(blockOutput);
    // Hashes the block's output before op moves past it, so the checksum covers the decoded bytes
    // in order.
    if (dctx->fParams.checksumFlag) XXH64_update(&dctx->xxhState, op, blockOutput);
    if (blockOutput != 0) {
      op += blockOutput;
      capacity -= blockOutput;
    }
    ip += cBlockSize;
    remaining -= cBlockSize;
    if (bp.lastBlock) break;
  }
  // The value set inside the loop was the total before the last block; the content-size check
  // needs the total after it.
  dctx->decodedSize = static_cast<uint64_t>(op - ostart);
  dctx->previousDstEnd = op;

  ZSTD_FORWARD_IF_ERROR(checkContentSize(dctx, dctx->decodedSize));
  if (dctx->fParams.checksumFlag) {
    // The length test guards the 4-byte read in checksumMatches. A missing checksum is reported as
    // checksum_wrong, unlike in findFrameSizeInfo, which returns srcSize_wrong for it.
    ZSTD_RETURN_ERROR_IF(remaining < kChecksumSize, checksum_wrong);
    ZSTD_RETURN_ERROR_IF(!checksumMatches(dctx, ip), checksum_wrong);
    ip += kChecksumSize;
    remaining -= kChecksumSize;
  }
  *srcPtr = ip;
  *srcSizePtr = remaining;
  return static_cast<size_t>(op - ostart);
}

// Every frame of src, each started with the prepared dictionary when one is
// given, else with the dictionary bytes (none when null).
size_t decompressMultiFrame(ZSTD_DCtx* dctx, void* dst, size_t dstCapacity, const void* src,
                            size_t srcSize, const void* dict, size_t dictSize,
                            const ZSTD_DDict* ddict) {
  uint8_t* const dstStart = static_cast<uint8_t*>(dst);
  size_t written = 0;
  bool framesDecoded = false;
  // Fewer bytes than this cannot start a frame, so the loop stops there and any rest is refused at
  // the end. An empty input skips the loop and gives 0.
  const size_t startingLength = ZSTD_startingInputLength(dctx->format);

  while (srcSize >= startingLength) {
    // Frames without magic number cannot be told from skippable frames.
    if (dctx->format == ZSTD_f_zstd1 && startsWithSkippableMagic(src, srcSize)) {
      // Skippable frames produce no output and leave framesDecoded as it was, so unknown bytes
      // after nothing but skippable frames still report prefix_unknown.
      const size_t skippableSize = readSkippableFrameSize(src, srcSize);
      ZSTD_FORWARD_IF_ERROR(skippableSize);
      src = static_cast<const uint8_t*>(src) + skippableSize;
      srcSize -= skippableSize;
      continue;
    }

    // Frames of the older formats go to their own decoders, with the
    // dictionary's bytes.
    if (dctx->format == ZSTD_f_zstd1 && ZSTD_legacyVersion(src, srcSize) != 0) {
      // The old decoder is handed exactly one frame, so its length has to be found first.
      const size_t frameSize = ZSTD_findFrameCompressedSize(src, srcSize);
      ZSTD_FORWARD_IF_ERROR(frameSize);
      // A context with a nonzero staticSize does not decode the older formats; such a frame ends
      // the call with an error.
      ZSTD_RETURN_ERROR_IF(dctx->staticSize != 0, memory_allocation);
      const void* legacyDict = ddict != nullptr ? ZSTD_DDict_dictContent(ddict) : dict;
      const size_t legacyDictSize = ddict != nullptr ? ZSTD_DDict_dictSize(ddict) : dictSize;
      uint8_t* const op = written == 0 ? dstStart : dstStart + written;
      const size_t decoded = ZSTD_legacyDecompressFrame(op, dstCapacity - written, src, frameSize,
                                                        legacyDict, legacyDictSize);
      ZSTD_FORWARD_IF_ERROR(decoded);
      written += decoded;
      src = static_cast<const uint8_t*>(src) + frameSize;
      srcSize -= frameSize;
      framesDecoded = true;
      continue;
    }

    if (ddict != nullptr) {
      // Done again for each frame, so that every one starts from the dictionary and not from the
      // state the previous frame left.
      ZSTD_FORWARD_IF_ERROR(ZSTD_decompressBegin_usingDDict(dctx, ddict));
    } else {
      ZSTD_FORWARD_IF_ERROR(ZSTD_decompressBegin_usingDict(dctx, dict, dictSize));
    }
    // dstStart may be null with no room at all; never offset a null pointer.
    uint8_t* const op = written == 0 ? dstStart : dstStart + written;
    // Has to follow the begin call and precede the first block, because the context must know
    // where this frame's output starts before back-references are resolved.
    ZSTD_checkContinuity(dctx, op);

    const size_t res = decompressFrame(dctx, op, dstCapacity - written, &src, &srcSize);
    // Bytes after the last frame that start no frame mean the input was
    // longer than its frames, not that it holds an unknown one.
    if (ERR_getErrorCode(res) == ZSTD_error_prefix_unknown && framesDecoded)
      return ZSTD_ERROR(srcSize_wrong);
    ZSTD_FORWARD_IF_ERROR(res);
    written += res;
    framesDecoded = true;
  }
  // One to four leftover bytes, in the format with magic numbers, end here: too short for a frame,
  // yet not to be ignored.
  ZSTD_RETURN_ERROR_IF(srcSize != 0, srcSize_wrong);
  return written;
}

}  // namespace

// --- Queries ----------------------------------------------------------------

unsigned ZSTD_isFrame(const void* buffer, size_t size) {
  if (size < 4) return 0;
  const uint32_t magic = MEM_readLE32(buffer);
  return magic == ZSTD_MAGICNUMBER || ZSTD_isSkippableMagic(magic) ||
                 ZSTD_legacyVersion(buffer, size) != 0
             ? 1
             : 0;
}

// Computes the size from the descriptor alone, the last byte of the starting input, so the rest of
// the header need not be present. A single-segment frame has no window byte. With the magic
// number, descriptor 0x20 gives 5 + 0 + 0 + 0 + 1 = 6 and 0x60 gives 5 + 0 + 0 + 2 + 0 = 7.
size_t ZSTD_frameHeaderSize_internal(const void* src, size_t srcSize, ZSTD_format_e format) {
  const size_t minInputSize = ZSTD_startingInputLength(format);
  ZSTD_RETURN_ERROR_IF(srcSize < minInputSize, srcSize_wrong);
  const uint8_t fhd = static_cast<const uint8_t*>(src)[minInputSize - 1];
  const unsigned dictIdCode = fhd & 3;
  const bool singleSegment = (fhd >> 5) & 1;
  const unsigned contentSizeCode = fhd >> 6;
  return minInputSize + (singleSegment ? 0 : 1) + kDictIdFieldSize[dictIdCode] +
         kContentSizeFieldSize[contentSizeCode] + (singleSegment && contentSizeCode == 0 ? 1 : 0);
}

size_t ZSTD_frameHeaderSize(const void* src, size_t srcSize) {
  return ZSTD_frameHeaderSize_internal(src, srcSize, ZSTD_f_zstd1);
}

// Has three kinds of result: 0 when the header is parsed, an error code, or the number of bytes
// needed when src is too short. That number may grow on the next try, first the starting length
// and then the full header size. The output is cleared first, so its fields are zero unless the
// parse gets far enough to set them.
size_t ZSTD_getFrameHeader_advanced(ZSTD_frameHeader* zfhPtr, const void* src, size_t srcSize,
                                    ZSTD_format_e format) {
  std::memset(zfhPtr, 0, sizeof(*zfhPtr));
  const size_t minInputSize = ZSTD_startingInputLength(format);
  if (srcSize < minInputSize) return minInputSize;
  ZSTD_RETURN_ERROR_IF(src == nullptr, GENERIC);
  const uint8_t* const ip = static_cast<const uint8_t*>(src);

  if (format == ZSTD_f_zstd1) {
    const uint32_t magic = MEM_readLE32(ip);
    if (magic != ZSTD_MAGICNUMBER) {
      ZSTD_RETURN_ERROR_IF(!ZSTD_isSkippableMagic(magic), prefix_unknown);
      if (srcSize < ZSTD_SKIPPABLEHEADERSIZE) return ZSTD_SKIPPABLEHEADERSIZE;
      // For a skippable frame this field carries the size of the user data, not of any decoded
      // output; callers must look at frameType before using it.
      zfhPtr->frameContentSize = MEM_readLE32(ip + 4);
      zfhPtr->frameType = ZSTD_skippableFrame;
      return 0;
    }
  }

  const size_t fhsize = ZSTD_frameHeaderSize_internal(src, srcSize, format);
  // Past this point every field lies within src, so the reads below need no further length checks.
  if (srcSize < fhsize) return fhsize;

  const uint8_t fhd = ip[minInputSize - 1];
  size_t pos = minInputSize;
  const unsigned dictIdCode = fhd & 3;
  const unsigned checksumFlag = (fhd >> 2) & 1;
  const bool singleSegment = (fhd >> 5) & 1;
  const unsigned contentSizeCode = fhd >> 6;
  // The reserved bit must be zero.
  ZSTD_RETURN_ERROR_IF(fhd & 0x08, frameParameter_unsupported);

  uint64_t windowSize = 0;
  if (!singleSegment) {
    const uint8_t wlByte = ip[pos++];
    // The upper five bits of the byte give the power of two and the lower three add eighths of it.
    // For 0x0B the log is 1 + 10 = 11, the base 2048, and the window 2048 + 3 * 256 = 2816 bytes.
    const unsigned windowLog = (wlByte >> 3) + kWindowLogAbsoluteMin;
    ZSTD_RETURN_ERROR_IF(windowLog > kWindowLogMax, frameParameter_windowTooLarge);
    const uint64_t windowBase = uint64_t{1} << windowLog;
    windowSize = windowBase + (windowBase / 8) * (wlByte & 7);
  }

  uint32_t dictID = 0;
  switch (dictIdCode) {
    case 1:
      dictID = ip[pos];
      break;
    case 2:
      dictID = MEM_readLE16(ip + pos);
      break;
    case 3:
      dictID = MEM_readLE32(ip + pos);
      break;
    default:
      break;
  }
  pos += kDictIdFieldSize[dictIdCode];

  unsigned long long frameContentSize = ZSTD_CONTENTSIZE_UNKNOWN;
  switch (contentSizeCode) {
    case 0:
      if (singleSegment) frameContentSize = ip[pos];
      break;
    case 1:
      // The offset extends the field's range beyond the one-byte form: a stored 0 means 256 and a
      // stored 65535 means 65791.
      frameContentSize = MEM_readLE16(ip + pos) + kContentSize2ByteBase;
      break;
    case 2:
      frameContentSize = MEM_readLE32(ip + pos);
      break;
    default:
      frameContentSize = MEM_readLE64(ip + pos);
      break;
  }
  // Without a window byte the whole content is the window. An empty single-segment frame therefore
  // has a window and a block maximum of 0.
  if (singleSegment) windowSize = frameContentSize;

  zfhPtr->frameType = ZSTD_frame;
  zfhPtr->frameContentSize = frameContentSize;
  zfhPtr->windowSize = windowSize;
  zfhPtr->blockSizeMax =
      static_cast<unsigned>(windowSize < ZSTD_BLOCKSIZE_MAX ? windowSize : ZSTD_BLOCKSIZE_MAX);
  zfhPtr->dictID = dictID;
  zfhPtr->headerSize = static_cast<unsigned>(fhsize);
  zfhPtr->checksumFlag = checksumFlag;
  return 0;
}

size_t ZSTD_getFrameHeader(ZSTD_frameHeader* zfhPtr, const void* src, size_t srcSize) {
  return ZSTD_getFrameHeader_advanced(zfhPtr, src, srcSize, ZSTD_f_zstd1);
}

unsigned long long ZSTD_getFrameContentSize(const void* src, size_t srcSize) {
  if (ZSTD_legacyVersion(src, srcSize) != 0) {
    const unsigned long long size = ZSTD_legacyContentSize(src, srcSize);
    // The older-format query answers 0 when it has no size to give, so 0 is turned into unknown.
    return size == 0 ? ZSTD_CONTENTSIZE_UNKNOWN : size;
  }
  ZSTD_frameHeader zfh;
  // An incomplete header counts as an error here too, since the result has no way to ask for more
  // input.
  if (ZSTD_getFrameHeader(&zfh, src, srcSize) != 0) return ZSTD_CONTENTSIZE_ERROR;
  if (zfh.frameType == ZSTD_skippableFrame) return 0;
  return zfh.frameContentSize;
}

unsigned long long ZSTD_getDecompressedSize(const void* src, size_t srcSize) {
  const unsigned long long size = ZSTD_getFrameContentSize(src, srcSize);
  // Unknown and error are the two largest values of the type, so one comparison catches both. A
  // result of 0 can thus mean empty, unknown or invalid.
  return size >= ZSTD_CONTENTSIZE_ERROR ? 0 : size;
}

// Adds up the stated sizes of all frames. It stops at the first frame whose size is unknown or
// invalid and returns that marker, and bytes left over at the end are an error.
unsigned long long ZSTD_findDecompressedSize(const void* src, size_t srcSize) {
  unsigned long long total = 0;
  while (srcSize >= ZSTD_FRAMEHEADERSIZE_PREFIX) {
    if (startsWithSkippableMagic(src, srcSize)) {
      const size_t skippableSize = readSkippableFrameSize(src, srcSize);
      if (ERR_isError(skippableSize)) return ZSTD_CONTENTSIZE_ERROR;
      src = static_cast<const uint8_t*>(src) + skippableSize;
      srcSize -= skippableSize;
      continue;
    }
    const unsigned long long contentSize = ZSTD_getFrameContentSize(src, srcSize);
    if (contentSize >= ZSTD_CONTENTSIZE_ERROR) return contentSize;
    // Unsigned addition wraps, so a sum smaller than one of its operands means overflow.
    if (total + contentSize < total) return ZSTD_CONTENTSIZE_ERROR;
    total += contentSize;
    const size_t frameSrcSize = ZSTD_findFrameCompressedSize(src, srcSize);
    if (ERR_isError(frameSrcSize)) return ZSTD_CONTENTSIZE_ERROR;
    src = static_cast<const uint8_t*>(src) + frameSrcSize;
    srcSize -= frameSrcSize;
  }
  if (srcSize != 0) return ZSTD_CONTENTSIZE_ERROR;
  return total;
}

size_t ZSTD_findFrameCompressedSize(const void* src, size_t srcSize) {
  return findFrameSizeInfo(src, srcSize).compressedSize;
}

// Unlike ZSTD_findDecompressedSize, this gives an answer for frames without a stated size by using
// the block-based bound. Any trailing bytes that do not form a complete frame make the whole
// result an error.
unsigned long long ZSTD_decompressBound(const void* src, size_t srcSize) {
  unsigned long long bound = 0;
  while (srcSize > 0) {
    const FrameSizeInfo info = findFrameSizeInfo(src, srcSize);
    if (ERR_isError(info.compressedSize)) return ZSTD_CONTENTSIZE_ERROR;
    if (bound + info.decompressedBound < bound) return ZSTD_CONTENTSIZE_ERROR;
    bound += info.decompressedBound;
    src = static_cast<const uint8_t*>(src) + info.compressedSize;
    srcSize -= info.compressedSize;
  }
  return bound;
}

// A result of 0 covers a frame that names no dictionary, a skippable frame and a header that
// cannot be read.
unsigned ZSTD_getDictID_fromFrame(const void* src, size_t srcSize) {
  ZSTD_frameHeader zfh;
  if (ZSTD_getFrameHeader(&zfh, src, srcSize) != 0) return 0;
  return zfh.dictID;
}

// --- Frame header into a context ---------------------------------------------

size_t ZSTD_decodeFrameHeader(ZSTD_DCtx* dctx, const void* src, size_t headerSize) {
  const size_t result = ZSTD_getFrameHeader_advanced(&dctx->fParams, src, headerSize, dctx->format);
  // Forwards real errors first; what is then still above 0 is a request for more bytes, which
  // means headerSize did not cover the header.
  ZSTD_FORWARD_IF_ERROR(result);
  ZSTD_RETURN_ERROR_IF(result > 0, srcSize_wrong);
  // A skippable frame has no header to decode with: it is skipped before.
  ZSTD_RETURN_ERROR_IF(dctx->fParams.frameType != ZSTD_frame, prefix_unknown);
  // An id of 0 means the frame names no dictionary, so it is accepted with whichever one is
  // loaded.
  ZSTD_RETURN_ERROR_IF(dctx->fParams.dictID != 0 && dctx->dictID != dctx->fParams.dictID,
                       dictionary_wrong);
  if (dctx->fParams.checksumFlag) XXH64_reset(&dctx->xxhState, 0);
  return 0;
}

// --- One-shot decoding --------------------------------------------------------

size_t ZSTD_decompress_usingDict(ZSTD_DCtx* dctx, void* dst, size_t dstCapacity, const void* src,
                                 size_t srcSize, const void* dict, size_t dictSize) {
  return decompressMultiFrame(dctx, dst, dstCapacity, src, srcSize, dict, dictSize, nullptr);
}

size_t ZSTD_decompress_usingDDict(ZSTD_DCtx* dctx, void* dst, size_t dstCapacity, const void* src,
                                  size_t srcSize, const ZSTD_DDict* ddict) {
  return decompressMultiFrame(dctx, dst, dstCapacity, src, srcSize, nullptr, 0, ddict);
}

size_t ZSTD_decompressDCtx(ZSTD_DCtx* dctx, void* dst, size_t dstCapacity, const void* src,
                           size_t srcSize) {
  // ZSTD_getDDict is asked once, before any decoding: a dictionary set for a single use serves all
  // frames of src and is used up even if decoding fails.
  return ZSTD_decompress_usingDDict(dctx, dst, dstCapacity, src, srcSize, ZSTD_getDDict(dctx));
}

size_t ZSTD_decompress(void* dst, size_t dstCapacity, const void* src, size_t srcSize) {
  ZSTD_DCtx* const dctx = ZSTD_createDCtx();
  ZSTD_RETURN_ERROR_IF(dctx == nullptr, memory_allocation);
  const size_t result = ZSTD_decompressDCtx(dctx, dst, dstCapacity, src, srcSize);
  ZSTD_freeDCtx(dctx);
  return result;
}

// --- Buffer-less decoding -----------------------------------------------------

size_t ZSTD_nextSrcSizeToDecompress(ZSTD_DCtx* dctx) { return dctx->expected; }

// The default covers both header stages, the starting input and the rest of the header.
ZSTD_nextInputType_e ZSTD_nextInputType(ZSTD_DCtx* dctx) {
  switch (dctx->stage) {
    case ZSTDds_decodeBlockHeader:
      return ZSTDnit_blockHeader;
    case ZSTDds_decompressBlock:
      return ZSTDnit_block;
    case ZSTDds_decompressLastBlock:
      return ZSTDnit_lastBlock;
    case ZSTDds_checkChecksum:
      return ZSTDnit_checksum;
    case ZSTDds_decodeSkippableHeader:
    case ZSTDds_skipFrame:
      return ZSTDnit_skippableFrame;
    default:
      return ZSTDnit_frameHeader;
  }
}

namespace {

// What follows a frame's last block: its checksum, or nothing.
void expectFrameEnd(ZSTD_DCtx* dctx) {
  if (dctx->fParams.checksumFlag) {
    dctx->expected = kChecksumSize;
    dctx->stage = ZSTDds_checkChecksum;
  } else {
    dctx->expected = 0;
    dctx->stage = ZSTDds_getFrameHeaderSize;
  }
}

size_t continueFrameStart(ZSTD_DCtx* dctx, const void* src, size_t srcSize) {
  if (dctx->format == ZSTD_f_zstd1 && startsWithSkippableMagic(src, srcSize)) {
    std::memcpy(dctx->headerBuffer, src, srcSize);
    // With the usual 5 starting bytes, 3 more complete the skippable header.
    dctx->expected = ZSTD_SKIPPABLEHEADERSIZE - srcSize;
    dctx->stage = ZSTDds_decodeSkippableHeader;
    return 0;
  }
  const size_t headerSize = ZSTD_frameHeaderSize_internal(src, srcSize, dctx->format);
  ZSTD_FORWARD_IF_ERROR(headerSize);
  dctx->headerSize = headerSize;
  std::memcpy(dctx->headerBuffer, src, srcSize);
  // At least 1, because a header is always longer than its starting input. The bytes seen so far
  // stay in headerBuffer, since the parser needs the header in one piece.
  dctx->expected = headerSize - srcSize;
  dctx->stage = ZSTDds_decodeFrameHeader;
  return 0;
}

size_t continueBlockHeader(ZSTD_DCtx* dctx, const void* src, size_t srcSize) {
  blockProperties_t bp;
  const size_t cBlockSize = ZSTD_getcBlockSize(src, srcSize, &bp);
  ZSTD_FORWARD_IF_ERROR(cBlockSize);
  // The block maximum bounds the size field, which for a run-length block is
  // its output; its one byte of input fits even a frame whose maximum is 0.
  ZSTD_RETURN_ERROR_IF(bp.origSize > dctx->fParams.blockSizeMax, corruption_detected);
  dctx->expected = cBlockSize;
  dctx->bType = bp.blockType;
  // Kept for every block type, because the next call receives only the content and has to rebuild
  // the block's properties from the context.
  dctx->rleSize = bp.origSize;
  // Only a raw or a compressed block can have no input. It must be settled now: with expected at 0
  // the caller would take the frame for finished.
  if (cBlockSize != 0) {
    dctx->stage = bp.lastBlock ? ZSTDds_decompressLastBlock : ZSTDds_decompressBlock;
    return 0;
  }
  // A compressed block holds at least the headers of its two sections, so an
  // empty one is corrupt here as in one-shot decoding.
  ZSTD_RETURN_ERROR_IF(bp.blockType == bt_compressed, corruption_detected);
  if (bp.lastBlock) {
    // An empty last block still ends the frame: its size must add up too.
    ZSTD_FORWARD_IF_ERROR(checkContentSize(dctx, dctx->decodedSize));
    expectFrameEnd(dctx);
  } else {
    dctx->expected = ZSTD_blockHeaderSize;
    dctx->stage = ZSTDds_decodeBlockHeader;
  }
  return 0;
}

// Decodes one block with the properties that continueBlockHeader stored. decodedSize is advanced
// only afterwards, as decodeFrameBlock needs the total before this block.
size_t continueBlock(ZSTD_DCtx* dctx, void* dst, size_t dstCapacity, const void* src,
                     size_t srcSize) {
  blockProperties_t bp;
  bp.blockType = dctx->bType;
  bp.lastBlock = dctx->stage == ZSTDds_decompressLastBlock;
  bp.origSize = static_cast<uint32_t>(dctx->rleSize);
  const size_t rSize =
      decodeFrameBlock(dctx, bp, dst, dstCapacity, static_cast<const uint8_t*>(src), srcSize);
  ZSTD_FORWARD_IF_ERROR(rSize);
  dctx->decodedSize += rSize;
  if (dctx->fParams.checksumFlag) XXH64_update(&dctx->xxhState, dst, rSize);
  // An empty block leaves the end of the output where it was, as dst may then be null or point
  // elsewhere.
  if (rSize != 0) dctx->previousDstEnd = static_cast<char*>(dst) + rSize;

  if (bp.lastBlock) {
    ZSTD_FORWARD_IF_ERROR(checkContentSize(dctx, dctx->decodedSize));
    expectFrameEnd(dctx);
  } else {
    dctx->expected = ZSTD_blockHeaderSize;
    dctx->stage = ZSTDds_decodeBlockHeader;
  }
  return rSize;
}

}  // namespace

size_t ZSTD_decompressContinue(ZSTD_DCtx* dctx, void* dst, size_t dstCapacity, const void* src,
                               size_t srcSize) {
  ZSTD_RETURN_ERROR_IF(srcSize != dctx->expected, srcSize_wrong);
  // Calls that take only headers or checksums may pass no destination; skipping the check then
  // keeps the record of where the output continues.
  if (dstCapacity != 0) ZSTD_checkContinuity(dctx, dst);

  switch (dctx->stage) {
    case ZSTDds_getFrameHeaderSize:
      return continueFrameStart(dctx, src, srcSize);
    case ZSTDds_decodeFrameHeader:
      // Appends behind the part already stored: for a 7-byte header with 2 bytes outstanding, the
      // copy goes to offset 5.
      std::memcpy(dctx->headerBuffer + (dctx->headerSize - srcSize), src, srcSize);
      ZSTD_FORWARD_IF_ERROR(ZSTD_decodeFrameHeader(dctx, dctx->headerBuffer, dctx->headerSize));
      dctx->expected = ZSTD_blockHeaderSize;
      dctx->stage = ZSTDds_decodeBlockHeader;
      return 0;
    case ZSTDds_decodeBlockHeader:
      return continueBlockHeader(dctx, src, srcSize);
    case ZSTDds_decompressBlock:
    case ZSTDds_decompressLastBlock:
      return continueBlock(dctx, dst, dstCapacity, src, srcSize);
    case ZSTDds_checkChecksum:
      ZSTD_RETURN_ERROR_IF(!checksumMatches(dctx, src), checksum_wrong);
      dctx->expected = 0;
      dctx->stage = ZSTDds_getFrameHeaderSize;
      return 0;
    case ZSTDds_decodeSkippableHeader:
      std::memcpy(dctx->headerBuffer + (ZSTD_SKIPPABLEHEADERSIZE - srcSize), src, srcSize);
      // The size field of the skippable header becomes the next expected input, so the user data
      // has to arrive in a single call.
      dctx->expected = MEM_readLE32(dctx->headerBuffer + 4);
      dctx->stage = ZSTDds_skipFrame;
      return 0;
    // The user data is not read; the size check at the top has already confirmed that all of it
    // was passed.
    case ZSTDds_skipFrame:
      dctx->expected = 0;
      dctx->stage = ZSTDds_getFrameHeaderSize;
      return 0;
    default:
      return ZSTD_ERROR(GENERIC);
  }
}
