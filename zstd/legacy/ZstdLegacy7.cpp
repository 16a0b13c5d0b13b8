/*
 * Decodes frames of format 7, whole or in exact steps, with an optional dictionary. Both ways
 * parse the header, start the frame in the block context and hand the blocks to the shared LEGACY_
 * functions, while a running XXH64 of the output is compared with the bits kept in the end block.
 * A context must be begun, or copied from a prepared one, before a frame, because history, tables
 * and repeat offsets carry over from block to block. Step-wise decoding keeps its place in the
 * context's stage and expected fields.
 */
#include "zstd/legacy/ZstdLegacy7.h"

#include <stddef.h>
#include <string.h>

#include "zstd/common/Allocation.h"
#include "zstd/common/Errors.h"
#include "zstd/common/MemoryAccess.h"
#include "zstd/common/Xxhash.h"
#include "zstd/legacy/HufLegacy7.h"
#include "zstd/legacy/LegacyBlock.h"

namespace {

// Four magic bytes and the descriptor byte, enough to work out the length of the whole header.
constexpr size_t kHeaderMin = 5;
constexpr size_t kSkippableHeaderSize = 8;
// Clears the low four bits, so the sixteen magics 0x184D2A50 to 0x184D2A5F are all taken as
// skippable.
constexpr uint32_t kSkippableMagicMask = 0xFFFFFFF0;
constexpr uint32_t kSkippableMagic = 0x184D2A50;
constexpr size_t kDictIdFieldSize[4] = {0, 1, 2, 4};
// Indexed by the top two descriptor bits. Code 0 means no field, except in a single-segment frame,
// where frameHeaderSize counts one byte.
constexpr size_t kFcsFieldSize[4] = {0, 2, 4, 8};
constexpr uint32_t kWindowMin = 1024;
// The 22 bits an end block can hold (6 + 8 + 8). They are compared with bits 11 to 32 of the XXH64
// digest.
constexpr uint32_t kChecksumMask = 0x3FFFFF;

// A frame runs through stages 0 and 1, then alternates between 2 and 3 until an end block returns
// it to 0. A skippable magic leads from 0 through 4 and 5 back to 0.
enum Stage : uint32_t {
  kGetFrameHeaderSize = 0,
  kDecodeFrameHeader = 1,
  kDecodeBlockHeader = 2,
  kDecompressBlock = 3,
  kDecodeSkippableHeader = 4,
  kSkipFrame = 5
};

// Reads the three bytes with the highest first, leaving out the top two bits of the first: C1 02
// 03 gives 0x010203.
inline uint32_t endBlockChecksum(const uint8_t* p) {
  return (uint32_t{p[0] & 0x3Fu} << 16) | (uint32_t{p[1]} << 8) | p[2];
}

// Needs only the descriptor, so the length is known before the rest of the header has arrived.
// Descriptor 0x00 gives 5 + 1 = 6 and 0x20 also gives 6 (no window byte, one size byte); 0xC3
// gives 5 + 1 + 4 + 8 = 18.
inline size_t frameHeaderSize(uint8_t descriptor) {
  const bool singleSegment = (descriptor & 0x20) != 0;
  const unsigned fcsCode = descriptor >> 6;
  return kHeaderMin + (singleSegment ? 0 : 1) + kDictIdFieldSize[descriptor & 3] +
         (fcsCode == 0 && singleSegment ? 1 : kFcsFieldSize[fcsCode]);
}

inline bool isSkippableMagic(uint32_t magic) { return (magic & kSkippableMagicMask) == kSkippableMagic; }

// The window the frame's blocks and offsets are held to.
inline uint64_t frameWindow(const ZSTD_legacy7_frameParams& p) {
  // A single-segment frame of 100 bytes declares a window of 100 but is held to 1024.
  return p.windowSize < kWindowMin ? kWindowMin : p.windowSize;
}

}  // namespace

// Field order matters: ZSTD_legacy7_copyDCtx copies the bytes before headerBuffer in one piece and
// the block context separately. A field placed between headerBuffer and block would not be copied.
struct ZSTD_legacy7_DCtx_s {
  // Exact number of bytes the next step must receive; 0 after the end block.
  size_t expected;
  size_t headerSize;
  size_t rleSize;  // output size of the run-length block whose byte comes next
  ZSTD_legacy7_frameParams fParams;
  uint32_t bType;
  uint32_t stage;
  // ID of the loaded structured dictionary; 0 without a dictionary or with raw content, which
  // carries no ID.
  uint32_t dictID;
  XXH64_state_t xxhState;
  ZSTD_customMem customMem;
  // Gathers the header over two steps so that it can be parsed as one contiguous range.
  uint8_t headerBuffer[ZSTD_LEGACY7_FRAME_HEADER_MAX];
  LEGACY_BlockContext block;  // last: its literal buffer is not copied
};

// Keeps its own copy of the dictionary and a context already begun with it, so that a frame copies
// the loaded tables instead of reading them again.
struct ZSTD_legacy7_DDict_s {
  void* dictContent;
  size_t dictSize;
  ZSTD_legacy7_DCtx* refContext;
};

// Returns 0 when done, an error, or the number of bytes needed when src is too short. With a
// format 7 magic, a caller may thus be asked first for 5 bytes and then for the full header size.
size_t ZSTD_legacy7_getFrameParams(ZSTD_legacy7_frameParams* params, const void* src,
                                   size_t srcSize) {
  *params = ZSTD_legacy7_frameParams{};
  if (srcSize < kHeaderMin) {
    return kHeaderMin;
  }
  const uint8_t* const in = static_cast<const uint8_t*>(src);
  const uint32_t magic = MEM_readLE32(in);
  if (magic != ZSTD_LEGACY7_MAGIC) {
    if (!isSkippableMagic(magic)) {
      return ZSTD_ERROR(prefix_unknown);
    }
    if (srcSize < kSkippableHeaderSize) {
      return kSkippableHeaderSize;
    }
    // For a skippable frame the content size is the length field after the magic; the other fields
    // stay zero from the reset above.
    params->frameContentSize = MEM_readLE32(in + 4);
    return 0;
  }
  const uint8_t descriptor = in[4];
  const size_t headerSize = frameHeaderSize(descriptor);
  if (srcSize < headerSize) {
    return headerSize;
  }
  const bool singleSegment = (descriptor & 0x20) != 0;
  size_t pos = kHeaderMin;
  // Tested only once the header is complete, so a short input asks for more bytes before this bit
  // can be refused.
  if (descriptor & 0x08) {
    return ZSTD_ERROR(frameParameter_unsupported);
  }
  uint64_t windowSize = 0;
  if (!singleSegment) {
    const uint8_t wd = in[pos++];
    // 0x8F is the last byte with a window log of 27 (10 + 17); 0x90 would give 28.
    if (wd > 0x8F) {
      return ZSTD_ERROR(frameParameter_unsupported);
    }
    // The upper five bits choose a power of two and the lower three add eighths of it: 0x0B gives
    // log 11, so 2048 + 3 * 256 = 2816.
    const unsigned windowLog = 10 + (wd >> 3);
    const uint64_t base = uint64_t{1} << windowLog;
    windowSize = base + (base / 8) * (wd & 7u);
  }
  switch (descriptor & 3) {
    case 1:
      params->dictID = in[pos];
      break;
    case 2:
      params->dictID = MEM_readLE16(in + pos);
      break;
    case 3:
      params->dictID = MEM_readLE32(in + pos);
      break;
    default:
      break;
  }
  pos += kDictIdFieldSize[descriptor & 3];
  uint64_t contentSize = 0;
  switch (descriptor >> 6) {
    case 0:
      // Without a size field the result is 0, which reads the same as a stored size of 0.
      contentSize = singleSegment ? in[pos] : 0;
      break;
    case 1:
      // One byte already covers 0 to 255, so the two-byte field starts at 256: a stored 0 means
      // 256 and 65535 means 65791.
      contentSize = MEM_readLE16(in + pos) + 256u;
      break;
    case 2:
      contentSize = MEM_readLE32(in + pos);
      break;
    default:
      contentSize = MEM_readLE64(in + pos);
      break;
  }
  if (singleSegment) {
    windowSize = static_cast<uint32_t>(contentSize);
  }
  // Applies to both sources of the window, the window byte and the single-segment content size.
  if (windowSize > ZSTD_LEGACY7_WINDOW_MAX) {
    return ZSTD_ERROR(frameParameter_unsupported);
  }
  params->frameContentSize = contentSize;
  params->windowSize = static_cast<uint32_t>(windowSize);
  params->checksumFlag = (descriptor >> 2) & 1;
  return 0;
}

// A result of 0 can mean an empty frame, an unrecorded size, a short header or an error; a
// skippable frame gives the length of its content.
unsigned long long ZSTD_legacy7_getDecompressedSize(const void* src, size_t srcSize) {
  ZSTD_legacy7_frameParams params;
  return ZSTD_legacy7_getFrameParams(&params, src, srcSize) == 0 ? params.frameContentSize : 0;
}

// Checks the magic but not the header fields, because the walk to the end block needs only the
// header's length. Skippable frames are refused as an unknown prefix.
void ZSTD_legacy7_findFrameSizeInfo(const void* src, size_t srcSize, size_t* compressedSize,
                                    unsigned long long* decompressedBound) {
  const uint8_t* const in = static_cast<const uint8_t*>(src);
  const auto fail = [&](size_t error) {
    *compressedSize = error;
    *decompressedBound = ZSTD_CONTENTSIZE_ERROR;
  };
  // Also guarantees that the magic and the descriptor at in[4] can be read.
  if (srcSize < kHeaderMin + LEGACY_BLOCK_HEADER_SIZE) {
    return fail(ZSTD_ERROR(srcSize_wrong));
  }
  if (MEM_readLE32(in) != ZSTD_LEGACY7_MAGIC) {
    return fail(ZSTD_ERROR(prefix_unknown));
  }
  const size_t headerSize = frameHeaderSize(in[4]);
  if (srcSize < headerSize + LEGACY_BLOCK_HEADER_SIZE) {
    return fail(ZSTD_ERROR(srcSize_wrong));
  }
  LEGACY_findFrameEnd(LEGACY_format7, in, srcSize, headerSize, compressedSize, decompressedBound);
}

ZSTD_legacy7_DCtx* ZSTD_legacy7_createDCtx(void) {
  return ZSTD_legacy7_createDCtx_advanced(ZSTD_defaultCMem);
}

// Returns a context that has already been begun, or null when the allocator record is invalid or
// the allocation fails. The allocator is stored in the context so that the free call can use it.
ZSTD_legacy7_DCtx* ZSTD_legacy7_createDCtx_advanced(ZSTD_customMem customMem) {
  if (!ZSTD_customMemIsValid(customMem)) {
    return nullptr;
  }
  ZSTD_legacy7_DCtx* const dctx =
      static_cast<ZSTD_legacy7_DCtx*>(ZSTD_malloc(sizeof(ZSTD_legacy7_DCtx), customMem));
  if (dctx != nullptr) {
    dctx->customMem = customMem;
    ZSTD_legacy7_decompressBegin(dctx);
  }
  return dctx;
}

size_t ZSTD_legacy7_freeDCtx(ZSTD_legacy7_DCtx* dctx) {
  if (dctx != nullptr) {
    // Copied out first, because the record lies inside the memory about to be released.
    const ZSTD_customMem mem = dctx->customMem;
    ZSTD_free(dctx, mem);
  }
  return 0;
}

size_t ZSTD_legacy7_sizeofDCtx(void) { return sizeof(ZSTD_legacy7_DCtx); }

size_t ZSTD_legacy7_estimateDCtxSize(void) { return sizeof(ZSTD_legacy7_DCtx); }

void ZSTD_legacy7_copyDCtx(ZSTD_legacy7_DCtx* dst, const ZSTD_legacy7_DCtx* src) {
  // The destination keeps the allocator record it was made with.
  const ZSTD_customMem mem = dst->customMem;
  // Stops before headerBuffer, whose bytes matter only while a header is being gathered.
  memcpy(dst, src, offsetof(ZSTD_legacy7_DCtx, headerBuffer));
  dst->customMem = mem;
  memcpy(&dst->block, &src->block, offsetof(LEGACY_BlockContext, litBuffer));
}

// Leaves customMem alone, which lets creation store it first. The checksum state is not reset here
// but when a header with the checksum flag is read.
size_t ZSTD_legacy7_decompressBegin(ZSTD_legacy7_DCtx* dctx) {
  dctx->expected = kHeaderMin;
  dctx->stage = kGetFrameHeaderSize;
  dctx->headerSize = 0;
  dctx->rleSize = 0;
  dctx->bType = 0;
  dctx->dictID = 0;
  dctx->fParams = ZSTD_legacy7_frameParams{};
  LEGACY_resetHistory(&dctx->block);
  HUF_legacy7_initDTable(dctx->block.hufTable, HUF_LEGACY7_MAX_TABLELOG);
  dctx->block.litEntropy = 0;
  dctx->block.fseEntropy = 0;
  // Starting repeat offsets of a frame; a structured dictionary replaces them with its own.
  dctx->block.rep[0] = 1;
  dctx->block.rep[1] = 4;
  dctx->block.rep[2] = 8;
  dctx->block.litPtr = dctx->block.litBuffer;
  dctx->block.litSize = 0;
  return 0;
}

// A structured dictionary holds a magic, an ID, entropy tables, three 4-byte repeat offsets and
// then content; other input of at least 4 bytes is taken whole as raw content. The context is
// begun first, so a call without a dictionary is a plain begin.
size_t ZSTD_legacy7_decompressBegin_usingDict(ZSTD_legacy7_DCtx* dctx, const void* dict,
                                              size_t dictSize) {
  ZSTD_legacy7_decompressBegin(dctx);
  if (dict == nullptr || dictSize == 0) {
    return 0;
  }
  // A dictionary shorter than its magic is refused without reading past it.
  if (dictSize < 4) {
    return ZSTD_ERROR(dictionary_corrupted);
  }
  const uint8_t* content = static_cast<const uint8_t*>(dict);
  size_t contentSize = dictSize;
  // Fewer than 8 bytes cannot hold magic and ID, so a 6-byte input that starts with the magic
  // counts as raw content.
  if (dictSize >= 8 && MEM_readLE32(content) == ZSTD_LEGACY7_DICT_MAGIC) {
    const uint32_t id = MEM_readLE32(content + 4);
    const uint8_t* p = content + 8;
    size_t rest = dictSize - 8;
    const size_t tablesSize = LEGACY_loadDictionaryTables(&dctx->block, LEGACY_format7, p, rest);
    ZSTD_FORWARD_IF_ERROR(tablesSize);
    p += tablesSize;
    rest -= tablesSize;
    if (rest < 12) {
      return ZSTD_ERROR(dictionary_corrupted);
    }
    for (int i = 0; i < 3; ++i) {
      const uint32_t r = MEM_readLE32(p + 4 * i);
      // An offset of 0 would point at the byte being written. With a dictionary of 1008 bytes, 1
      // to 999 are accepted.
      if (r == 0 || r >= dictSize - 8) {
        return ZSTD_ERROR(dictionary_corrupted);
      }
      dctx->block.rep[i] = r;
    }
    p += 12;
    rest -= 12;
    // Set only after the tables and all three offsets have passed, so a refused dictionary leaves
    // the ID and both entropy flags at 0.
    dctx->dictID = id;
    dctx->block.litEntropy = 1;
    dctx->block.fseEntropy = 1;
    content = p;
    contentSize = rest;
  }
  LEGACY_installContent(&dctx->block, content, contentSize);
  return 0;
}

void ZSTD_legacy7_checkContinuity(ZSTD_legacy7_DCtx* dctx, const void* dst) {
  LEGACY_checkContinuity(&dctx->block, dst);
}

// Decodes one frame with the context as it stands, so a begin call or a context copy has to come
// first. The header must be complete in src and followed by at least one block header.
size_t ZSTD_legacy7_decompressFrame(ZSTD_legacy7_DCtx* dctx, void* dst, size_t dstCapacity,
                                    const void* src, size_t srcSize) {
  const uint8_t* ip = static_cast<const uint8_t*>(src);
  const uint8_t* const iend = ip + srcSize;
  if (srcSize < kHeaderMin + LEGACY_BLOCK_HEADER_SIZE) {
    return ZSTD_ERROR(srcSize_wrong);
  }
  const size_t headerSize = frameHeaderSize(ip[4]);
  if (srcSize < headerSize + LEGACY_BLOCK_HEADER_SIZE) {
    return ZSTD_ERROR(srcSize_wrong);
  }
  const size_t r = ZSTD_legacy7_getFrameParams(&dctx->fParams, src, headerSize);
  // A frame that names no ID is accepted with whatever is loaded. One that names an ID needs a
  // structured dictionary with the same ID, as raw content counts as ID 0.
  if (dctx->fParams.dictID != 0 && dctx->fParams.dictID != dctx->dictID) {
    return ZSTD_ERROR(corruption_detected);
  }
  const bool checksum = dctx->fParams.checksumFlag != 0;
  if (checksum) {
    XXH64_reset(&dctx->xxhState, 0);
  }
  // A skippable frame is no frame of this format here.
  if (r != 0 || MEM_readLE32(src) != ZSTD_LEGACY7_MAGIC) {
    return ZSTD_ERROR(corruption_detected);
  }
  LEGACY_startFrame(&dctx->block, frameWindow(dctx->fParams));
  ip += headerSize;
  // The first callback hashes decoded output; the second judges the end block and turns a mismatch
  // into an error.
  return LEGACY_decodeFrameBlocks(
      &dctx->block, LEGACY_format7, dst, dstCapacity, ip, iend,
      [&](const uint8_t* out, size_t size) {
        if (checksum) {
          XXH64_update(&dctx->xxhState, out, size);
        }
      },
      [&](const uint8_t* endBlock) -> size_t {
        // Compared here as in step-wise decoding, so both give one answer.
        if (checksum &&
            endBlockChecksum(endBlock) != ((XXH64_digest(&dctx->xxhState) >> 11) & kChecksumMask)) {
          return ZSTD_ERROR(checksum_wrong);
        }
        return 0;
      });
}

size_t ZSTD_legacy7_decompress_usingDict(ZSTD_legacy7_DCtx* dctx, void* dst, size_t dstCapacity,
                                         const void* src, size_t srcSize, const void* dict,
                                         size_t dictSize) {
  // A dictionary that does not load leaves the context without one.
  ZSTD_legacy7_decompressBegin_usingDict(dctx, dict, dictSize);
  // Must follow the begin call, which resets the history that this call updates.
  ZSTD_legacy7_checkContinuity(dctx, dst);
  return ZSTD_legacy7_decompressFrame(dctx, dst, dstCapacity, src, srcSize);
}

size_t ZSTD_legacy7_decompressDCtx(ZSTD_legacy7_DCtx* dctx, void* dst, size_t dstCapacity,
                                   const void* src, size_t srcSize) {
  ZSTD_legacy7_decompressBegin(dctx);
  // A null dst gives no address to relate to the history, which then stays as begin left it.
  if (dst != nullptr) {
    ZSTD_legacy7_checkContinuity(dctx, dst);
  }
  return ZSTD_legacy7_decompressFrame(dctx, dst, dstCapacity, src, srcSize);
}

size_t ZSTD_legacy7_decompress(void* dst, size_t dstCapacity, const void* src, size_t srcSize) {
  ZSTD_legacy7_DCtx* const dctx = ZSTD_legacy7_createDCtx();
  if (dctx == nullptr) {
    return ZSTD_ERROR(memory_allocation);
  }
  const size_t result = ZSTD_legacy7_decompressDCtx(dctx, dst, dstCapacity, src, srcSize);
  ZSTD_legacy7_freeDCtx(dctx);
  return result;
}

// Returns null when an allocation fails or the dictionary is refused. The caller's bytes may be
// released afterwards, since everything works on the copy.
ZSTD_legacy7_DDict* ZSTD_legacy7_createDDict(const void* dict, size_t dictSize) {
  const ZSTD_customMem mem = ZSTD_defaultCMem;
  ZSTD_legacy7_DDict* const ddict =
      static_cast<ZSTD_legacy7_DDict*>(ZSTD_malloc(sizeof(ZSTD_legacy7_DDict), mem));
  if (ddict == nullptr) {
    return nullptr;
  }
  // At least one byte is requested, so that a null result means failure even for an empty
  // dictionary.
  ddict->dictContent = ZSTD_malloc(dictSize == 0 ? 1 : dictSize, mem);
  ddict->dictSize = dictSize;
  ddict->refContext = ZSTD_legacy7_createDCtx_advanced(mem);
  // Tested once all fields are set, because ZSTD_legacy7_freeDDict reads them and copes with a
  // missing context.
  if (ddict->dictContent == nullptr || ddict->refContext == nullptr) {
    ZSTD_legacy7_freeDDict(ddict);
    return nullptr;
  }
  if (dictSize > 0) {
    memcpy(ddict->dictContent, dict, dictSize);
  }
  if (ERR_isError(
          ZSTD_legacy7_decompressBegin_usingDict(ddict->refContext, ddict->dictContent, dictSize))) {
    ZSTD_legacy7_freeDDict(ddict);
    return nullptr;
  }
  return ddict;
}

size_t ZSTD_legacy7_freeDDict(ZSTD_legacy7_DDict* ddict) {
  if (ddict != nullptr) {
    // Read before the context is released. Without a context the default allocator applies, the
    // same one ZSTD_legacy7_createDDict uses for its allocations.
    const ZSTD_customMem mem = ddict->refContext != nullptr ? ddict->refContext->customMem
                                                            : ZSTD_defaultCMem;
    ZSTD_legacy7_freeDCtx(ddict->refContext);
    ZSTD_free(ddict->dictContent, mem);
    ZSTD_free(ddict, mem);
  }
  return 0;
}

size_t ZSTD_legacy7_decompress_usingDDict(ZSTD_legacy7_DCtx* dctx, void* dst, size_t dstCapacity,
                                          const void* src, size_t srcSize,
                                          const ZSTD_legacy7_DDict* ddict) {
  // Takes the place of a begin call: stage, tables, repeat offsets and dictionary ID all come from
  // the prepared context.
  ZSTD_legacy7_copyDCtx(dctx, ddict->refContext);
  ZSTD_legacy7_checkContinuity(dctx, dst);
  return ZSTD_legacy7_decompressFrame(dctx, dst, dstCapacity, src, srcSize);
}

size_t ZSTD_legacy7_nextSrcSizeToDecompress(const ZSTD_legacy7_DCtx* dctx) { return dctx->expected; }

// True between reading a skippable frame's length and passing over its content. That step does not
// read src, so the bytes need not be kept for it.
int ZSTD_legacy7_isSkipFrame(const ZSTD_legacy7_DCtx* dctx) { return dctx->stage == kSkipFrame; }

// Runs one stage and sets expected and stage for the next call. Only the block stage returns a
// nonzero byte count; the others return 0 or an error.
size_t ZSTD_legacy7_decompressContinue(ZSTD_legacy7_DCtx* dctx, void* dst, size_t dstCapacity,
                                       const void* src, size_t srcSize) {
  if (srcSize != dctx->expected) {
    return ZSTD_ERROR(srcSize_wrong);
  }
  // A call without output room, such as a header step, leaves the history untouched.
  if (dstCapacity != 0) {
    ZSTD_legacy7_checkContinuity(dctx, dst);
  }
  const uint8_t* const in = static_cast<const uint8_t*>(src);
  switch (dctx->stage) {
    case kGetFrameHeaderSize:
      // After a finished frame expected is 0, so an empty call passes the size test above and is
      // stopped here; another frame needs a new begin.
      if (srcSize != kHeaderMin) {
        return ZSTD_ERROR(srcSize_wrong);
      }
      memcpy(dctx->headerBuffer, in, kHeaderMin);
      // The fifth byte already belongs to the length field here; it waits in headerBuffer for the
      // remaining three.
      if (isSkippableMagic(MEM_readLE32(in))) {
        dctx->expected = kSkippableHeaderSize - kHeaderMin;
        dctx->stage = kDecodeSkippableHeader;
        return 0;
      }
      // A foreign magic is not noticed yet; ZSTD_legacy7_getFrameParams reports it in the next
      // step.
      dctx->headerSize = frameHeaderSize(in[4]);
      if (dctx->headerSize > kHeaderMin) {
        dctx->expected = dctx->headerSize - kHeaderMin;
        dctx->stage = kDecodeFrameHeader;
        return 0;
      }
      dctx->expected = 0;
      [[fallthrough]];
    case kDecodeFrameHeader: {
      memcpy(dctx->headerBuffer + kHeaderMin, in, dctx->expected);
      const size_t r =
          ZSTD_legacy7_getFrameParams(&dctx->fParams, dctx->headerBuffer, dctx->headerSize);
      // Tested before r, so a frame with both an unmatched dictionary ID and an oversized window
      // reports the dictionary. A refused descriptor or window byte leaves the ID at 0 and reports
      // its own error.
      if (dctx->fParams.dictID != 0 && dctx->fParams.dictID != dctx->dictID) {
        return ZSTD_ERROR(dictionary_wrong);
      }
      if (dctx->fParams.checksumFlag) {
        XXH64_reset(&dctx->xxhState, 0);
      }
      ZSTD_FORWARD_IF_ERROR(r);
      LEGACY_startFrame(&dctx->block, frameWindow(dctx->fParams));
      dctx->expected = LEGACY_BLOCK_HEADER_SIZE;
      dctx->stage = kDecodeBlockHeader;
      return 0;
    }
    case kDecodeBlockHeader: {
      const LEGACY_BlockHeader bh = LEGACY_readBlockHeader(in);
      if (bh.type == LEGACY_blockEnd) {
        if (dctx->fParams.checksumFlag &&
            endBlockChecksum(in) != ((XXH64_digest(&dctx->xxhState) >> 11) & kChecksumMask)) {
          return ZSTD_ERROR(checksum_wrong);
        }
        // An expected size of 0 tells the caller that the frame is complete.
        dctx->expected = 0;
        dctx->stage = kGetFrameHeaderSize;
        return 0;
      }
      const size_t payload = LEGACY_stepPayloadSize(bh);
      ZSTD_FORWARD_IF_ERROR(payload);
      // Nothing to decode, so stage and expected stay as they are and the next call reads another
      // block header.
      if (payload == 0) {
        return 0;
      }
      dctx->expected = payload;
      // The payload of a run-length block does not show its output length: a run of 1000 arrives
      // as one byte, so 1000 must be remembered here.
      dctx->rleSize = bh.size;
      dctx->bType = bh.type;
      dctx->stage = kDecompressBlock;
      return 0;
    }
    case kDecompressBlock: {
      const size_t written = LEGACY_decodeBlockOfType(
          &dctx->block, LEGACY_format7, dctx->bType, dst, dstCapacity, src, srcSize, dctx->rleSize);
      ZSTD_FORWARD_IF_ERROR(written);
      // Reached only on success; a failed block leaves the stage and the expected size unchanged.
      dctx->stage = kDecodeBlockHeader;
      dctx->expected = LEGACY_BLOCK_HEADER_SIZE;
      // Adds the block to the history so that later blocks can refer back to it.
      LEGACY_advanceOutput(&dctx->block, dst, written);
      if (dctx->fParams.checksumFlag) {
        XXH64_update(&dctx->xxhState, dst, written);
      }
      return written;
    }
    case kDecodeSkippableHeader:
      memcpy(dctx->headerBuffer + kHeaderMin, in, srcSize);
      // The length occupies bytes 4 to 7 of the gathered header. The next call must pass that many
      // bytes at once.
      dctx->expected = MEM_readLE32(dctx->headerBuffer + 4);
      dctx->stage = kSkipFrame;
      return 0;
    case kSkipFrame:
      dctx->expected = 0;
      dctx->stage = kGetFrameHeaderSize;
      return 0;
    default:
      return ZSTD_ERROR(GENERIC);
  }
}

// Works outside the frame steps: stage, expected size and checksum are not touched, and no header
// sets the window. The caller begins the context first.
size_t ZSTD_legacy7_decompressBlock(ZSTD_legacy7_DCtx* dctx, void* dst, size_t dstCapacity,
                                    const void* src, size_t srcSize) {
  ZSTD_legacy7_checkContinuity(dctx, dst);
  const size_t written =
      LEGACY_decompressBlock(&dctx->block, LEGACY_format7, dst, dstCapacity, src, srcSize);
  ZSTD_FORWARD_IF_ERROR(written);
  LEGACY_advanceOutput(&dctx->block, dst, written);
  return written;
}

// Adds bytes that already stand at start, such as a block the caller stored itself, to the history
// without decoding or copying them. They must stay in place while later blocks may refer to them.
size_t ZSTD_legacy7_insertBlock(ZSTD_legacy7_DCtx* dctx, const void* start, size_t size) {
  ZSTD_legacy7_checkContinuity(dctx, start);
  LEGACY_advanceOutput(&dctx->block, start, size);
  return size;
}

unsigned ZSTD_legacy7_isError(size_t result) { return ERR_isError(result); }

const char* ZSTD_legacy7_getErrorName(size_t result) { return ERR_getErrorName(result); }
