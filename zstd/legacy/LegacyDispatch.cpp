/*
 * Works out an older frame's version from its first four bytes and forwards each request to that
 * format's own functions through a switch on the version. The templates hold the steps the formats
 * share: a temporary context for one-shot decoding, starting or reusing a stream decoder, and
 * moving buffer positions. One-shot calls and size queries read the version from the data, while
 * the stream calls take it from the caller, because it alone tells the type behind the untyped
 * context pointer. A stream therefore runs through ZSTD_legacyStreamInit,
 * ZSTD_decompressLegacyStream and ZSTD_legacyStreamFree with one and the same version.
 */
#include "zstd/legacy/LegacyDispatch.h"

#include "zstd/common/Errors.h"
#include "zstd/common/MemoryAccess.h"
#include "zstd/legacy/ZstdLegacy4.h"
#include "zstd/legacy/ZstdLegacy4Buffered.h"
#include "zstd/legacy/ZstdLegacy5.h"
#include "zstd/legacy/ZstdLegacy5Buffered.h"
#include "zstd/legacy/ZstdLegacy6.h"
#include "zstd/legacy/ZstdLegacy6Buffered.h"
#include "zstd/legacy/ZstdLegacy7.h"
#include "zstd/legacy/ZstdLegacy7Buffered.h"

namespace {

// A format's magic is this base plus its version, so 0xFD2FB526 minus the base gives 6.
constexpr uint32_t kMagicBase = 0xFD2FB520;
constexpr uint32_t kOldestVersion = 4;
constexpr uint32_t kNewestVersion = 7;

// The content size from a frame-parameter reader, 0 unless it read a header.
template <typename Params, typename Reader>
unsigned long long contentSizeOf(Reader read, const void* src, size_t srcSize) {
  Params p{};
  // Any non-zero result counts as no size, so the caller cannot tell an unreadable header from one
  // that declares nothing.
  return read(&p, src, srcSize) == 0 ? p.frameContentSize : 0;
}

// One-shot decoding with a temporary context of a format.
template <typename DCtx>
size_t decodeWithTemporary(DCtx* (*create)(), size_t (*release)(DCtx*),
                           size_t (*decode)(DCtx*, void*, size_t, const void*, size_t, const void*,
                                            size_t),
                           void* dst, size_t dstCapacity, const void* src, size_t srcSize,
                           const void* dict, size_t dictSize) {
  DCtx* const dctx = create();
  if (dctx == nullptr) {
    return ZSTD_ERROR(memory_allocation);
  }
  // The result is kept while the context is released, so the context goes away after a failed
  // decode just as after a good one.
  const size_t result = decode(dctx, dst, dstCapacity, src, srcSize, dict, dictSize);
  release(dctx);
  return result;
}

// Starts the stream decoder in *slot, creating one when there is none.
template <typename Ctx, typename Start>
size_t startStream(void** slot, Ctx* (*create)(), Start start, void (*setLimit)(Ctx*, uint64_t),
                   uint64_t windowLimit) {
  // The cast is unchecked: a non-null *slot must hold a Ctx, which ZSTD_legacyStreamInit ensures
  // by emptying the slot whenever the version changes.
  Ctx* ctx = static_cast<Ctx*>(*slot);
  if (ctx == nullptr) {
    ctx = create();
    // *slot was null on this path and has not been written, so it stays null when creation fails.
    if (ctx == nullptr) {
      return ZSTD_ERROR(memory_allocation);
    }
  }
  start(ctx);
  // Set on every start, so a reused decoder takes the limit of the current call and not that of an
  // earlier stream.
  setLimit(ctx, windowLimit);
  *slot = ctx;
  return 0;
}

// A buffered step over the free room of output and the unread input.
template <typename Ctx>
size_t stepBuffered(size_t (*step)(Ctx*, void*, size_t*, const void*, size_t*), void* ctx,
                    ZSTD_outBuffer* output, ZSTD_inBuffer* input) {
  // Both counts go in as the room or bytes available and come back as the amount used. With size
  // 100 and pos 40, written enters as 60; if the step leaves 25 there, pos becomes 65.
  size_t written = output->size - output->pos;
  size_t consumed = input->size - input->pos;
  const size_t r = step(static_cast<Ctx*>(ctx), static_cast<uint8_t*>(output->dst) + output->pos,
                        &written, static_cast<const uint8_t*>(input->src) + input->pos, &consumed);
  // After an error the counts are ignored and both positions stay where they were.
  if (!ERR_isError(r)) {
    output->pos += written;
    input->pos += consumed;
  }
  return r;
}

}  // namespace

uint32_t ZSTD_legacyVersion(const void* src, size_t srcSize) {
  // The magic takes four bytes; shorter input gives 0, which the switches below send to their
  // default case.
  if (srcSize < 4) {
    return 0;
  }
  const uint32_t magic = MEM_readLE32(src);
  const uint32_t version = magic - kMagicBase;
  // The subtraction is unsigned and wraps for a magic below the base, so the magic itself is
  // compared as well as the version range.
  return magic >= kMagicBase && version >= kOldestVersion && version <= kNewestVersion ? version : 0;
}

unsigned long long ZSTD_legacyContentSize(const void* src, size_t srcSize) {
  switch (ZSTD_legacyVersion(src, srcSize)) {
    case 5:
      return contentSizeOf<ZSTD_legacy5_frameParams>(ZSTD_legacy5_getFrameParams, src, srcSize);
    case 6:
      return contentSizeOf<ZSTD_legacy6_frameParams>(ZSTD_legacy6_getFrameParams, src, srcSize);
    case 7:
      return contentSizeOf<ZSTD_legacy7_frameParams>(ZSTD_legacy7_getFrameParams, src, srcSize);
    // Format 4 lands here together with data that has no older magic; both report 0.
    default:
      return 0;
  }
}

ZSTD_legacyFrameSize ZSTD_legacyFrameSizeInfo(const void* src, size_t srcSize) {
  // Starts as the answer for an unknown magic, which the default case returns unchanged.
  ZSTD_legacyFrameSize info = {ZSTD_ERROR(prefix_unknown), ZSTD_CONTENTSIZE_ERROR};
  switch (ZSTD_legacyVersion(src, srcSize)) {
    case 4:
      ZSTD_legacy4_findFrameSizeInfo(src, srcSize, &info.compressedSize, &info.decompressedBound);
      break;
    case 5:
      ZSTD_legacy5_findFrameSizeInfo(src, srcSize, &info.compressedSize, &info.decompressedBound);
      break;
    case 6:
      ZSTD_legacy6_findFrameSizeInfo(src, srcSize, &info.compressedSize, &info.decompressedBound);
      break;
    case 7:
      ZSTD_legacy7_findFrameSizeInfo(src, srcSize, &info.compressedSize, &info.decompressedBound);
      break;
    default:
      return info;
  }
  // A frame may be measured as longer than the input, say 500 bytes when only 300 are there. Both
  // fields are then replaced, so that no usable bound stands beside an error size.
  if (!ERR_isError(info.compressedSize) && info.compressedSize > srcSize) {
    info = {ZSTD_ERROR(srcSize_wrong), ZSTD_CONTENTSIZE_ERROR};
  }
  return info;
}

size_t ZSTD_legacyDecompressFrame(void* dst, size_t dstCapacity, const void* src, size_t frameSize,
                                  const void* dict, size_t dictSize) {
  // A null dictionary may come with a stale size; clearing it keeps the decoders from being given
  // a length without bytes.
  if (dict == nullptr) {
    dictSize = 0;
  }
  // The version is read again from the frame itself, so a frameSize below 4 ends in prefix_unknown
  // before any context is created.
  switch (ZSTD_legacyVersion(src, frameSize)) {
    case 4:
      return decodeWithTemporary(ZSTD_legacy4_createDCtx, ZSTD_legacy4_freeDCtx,
                                 ZSTD_legacy4_decompress_usingDict, dst, dstCapacity, src,
                                 frameSize, dict, dictSize);
    case 5:
      return decodeWithTemporary(ZSTD_legacy5_createDCtx, ZSTD_legacy5_freeDCtx,
                                 ZSTD_legacy5_decompress_usingDict, dst, dstCapacity, src,
                                 frameSize, dict, dictSize);
    case 6:
      return decodeWithTemporary(ZSTD_legacy6_createDCtx, ZSTD_legacy6_freeDCtx,
                                 ZSTD_legacy6_decompress_usingDict, dst, dstCapacity, src,
                                 frameSize, dict, dictSize);
    case 7:
      return decodeWithTemporary(ZSTD_legacy7_createDCtx, ZSTD_legacy7_freeDCtx,
                                 ZSTD_legacy7_decompress_usingDict, dst, dstCapacity, src,
                                 frameSize, dict, dictSize);
    default:
      return ZSTD_ERROR(prefix_unknown);
  }
}

size_t ZSTD_legacyStreamInit(void** legacyContext, uint32_t previousVersion, uint32_t newVersion,
                             const void* dict, size_t dictSize, uint64_t windowLimit) {
  // The old decoder must be released under previousVersion, since that selects the type it is
  // freed as. Clearing the pointer afterwards makes startStream create a new one, and leaves no
  // dangling pointer behind if that creation fails.
  if (previousVersion != newVersion) {
    ZSTD_legacyStreamFree(*legacyContext, previousVersion);
    *legacyContext = nullptr;
  }
  if (dict == nullptr) {
    dictSize = 0;
  }
  // A dictionary the decoder cannot read leaves it without one: the start's
  // result is not examined.
  switch (newVersion) {
    case 4:
      // Format 4 takes its dictionary in a second call after the init, where the later formats
      // take it with the init. The lambda captures by reference, which holds because startStream
      // calls it before returning.
      return startStream(
          legacyContext, ZSTD_legacy4_createBufferedDCtx,
          [&](ZSTD_legacy4_BufferedDCtx* c) {
            ZSTD_legacy4_initBufferedDCtx(c);
            ZSTD_legacy4_setBufferedDictionary(c, dict, dictSize);
          },
          ZSTD_legacy4_setBufferedWindowLimit, windowLimit);
    case 5:
      return startStream(
          legacyContext, ZSTD_legacy5_createBufferedDCtx,
          [&](ZSTD_legacy5_BufferedDCtx* c) { ZSTD_legacy5_initBufferedDCtx(c, dict, dictSize); },
          ZSTD_legacy5_setBufferedWindowLimit, windowLimit);
    case 6:
      return startStream(
          legacyContext, ZSTD_legacy6_createBufferedDCtx,
          [&](ZSTD_legacy6_BufferedDCtx* c) { ZSTD_legacy6_initBufferedDCtx(c, dict, dictSize); },
          ZSTD_legacy6_setBufferedWindowLimit, windowLimit);
    case 7:
      return startStream(
          legacyContext, ZSTD_legacy7_createBufferedDCtx,
          [&](ZSTD_legacy7_BufferedDCtx* c) { ZSTD_legacy7_initBufferedDCtx(c, dict, dictSize); },
          ZSTD_legacy7_setBufferedWindowLimit, windowLimit);
    default:
      return ZSTD_ERROR(memory_allocation);
  }
}

size_t ZSTD_decompressLegacyStream(void* legacyContext, uint32_t version, ZSTD_outBuffer* output,
                                   ZSTD_inBuffer* input) {
  // The version must be the one the context was made for: stepBuffered casts the pointer to that
  // format's type without a check.
  switch (version) {
    case 4:
      return stepBuffered(ZSTD_legacy4_decompressBuffered, legacyContext, output, input);
    case 5:
      return stepBuffered(ZSTD_legacy5_decompressBuffered, legacyContext, output, input);
    case 6:
      return stepBuffered(ZSTD_legacy6_decompressBuffered, legacyContext, output, input);
    case 7:
      return stepBuffered(ZSTD_legacy7_decompressBuffered, legacyContext, output, input);
    default:
      return ZSTD_ERROR(version_unsupported);
  }
}

void ZSTD_legacyStreamFree(void* legacyContext, uint32_t version) {
  switch (version) {
    case 4:
      ZSTD_legacy4_freeBufferedDCtx(static_cast<ZSTD_legacy4_BufferedDCtx*>(legacyContext));
      break;
    case 5:
      ZSTD_legacy5_freeBufferedDCtx(static_cast<ZSTD_legacy5_BufferedDCtx*>(legacyContext));
      break;
    case 6:
      ZSTD_legacy6_freeBufferedDCtx(static_cast<ZSTD_legacy6_BufferedDCtx*>(legacyContext));
      break;
    case 7:
      ZSTD_legacy7_freeBufferedDCtx(static_cast<ZSTD_legacy7_BufferedDCtx*>(legacyContext));
      break;
    // Any other version leaves the pointer untouched, so ZSTD_legacyStreamInit can pass a
    // previousVersion of 0 when no decoder is held yet.
    default:
      break;
  }
}
