#pragma once

// Internal: the buffered stream decoder that formats 4 to 7 share. It runs
// a format's step-wise decoder over input and output ranges of any size:
// steps that arrive whole are decoded straight from the caller's input, split
// ones are gathered in inBuff; blocks are decoded into outBuff, which holds
// one window plus one largest step plus 16 bytes, and are delivered from
// there.
//
// Format traits (see ZstdLegacy6Buffered.cpp, ZstdLegacy7Buffered.cpp,
// LegacyEscapeBuffered.h):
//   DCtx, FrameParams, kHeaderMax, kHintExtra (format 6 asks for the next
//   block header with each block), kHeaderHintExtra (added to the header
//   bytes still missing), getFrameParams, window (the frame's window,
//   stored back when raised), stepOutputMax (largest output of one step for a
//   given block size), nextSrcSize, isSkipFrame, decompressContinue, and for
//   the record's life createDCtx(mem), freeDCtx, beginUsingDict.
//
// Thread: a record serves one thread at a time.

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "zstd/common/Allocation.h"
#include "zstd/common/Errors.h"
#include "zstd/legacy/LegacyBlock.h"

enum LEGACY_BufferedStage : uint32_t {
  LEGACY_zdssInit = 0,
  LEGACY_zdssLoadHeader = 1,
  LEGACY_zdssRead = 2,
  LEGACY_zdssLoad = 3,
  LEGACY_zdssFlush = 4
};

template <typename Traits>
struct LEGACY_BufferedState {
  typename Traits::DCtx* zd;
  typename Traits::FrameParams fParams;
  uint32_t stage;
  uint8_t* inBuff;
  size_t inBuffSize;
  size_t inPos;
  uint8_t* outBuff;
  size_t outBuffSize;
  size_t outStart;
  size_t outEnd;
  size_t blockSize;
  size_t stepOutputMax;
  uint8_t headerBuffer[Traits::kHeaderMax];
  size_t lhSize;
  uint64_t windowLimit;  // frames asking for a larger window are refused
  ZSTD_customMem customMem;
};

inline constexpr uint64_t LEGACY_BUFFERED_WINDOW_LIMIT_DEFAULT = uint64_t{1} << 27;
inline constexpr size_t LEGACY_BUFFERED_OUT_SLACK = 16;

// Replaces *buffer by one of `needed` bytes when it is smaller.
inline bool LEGACY_ensureBuffer(uint8_t** buffer, size_t* size, size_t needed, ZSTD_customMem mem) {
  if (*size >= needed) {
    return true;
  }
  ZSTD_free(*buffer, mem);
  *size = 0;
  *buffer = static_cast<uint8_t*>(ZSTD_malloc(needed, mem));
  if (*buffer == nullptr) {
    return false;
  }
  *size = needed;
  return true;
}

// A record of the format's public type Record (LEGACY_BufferedState<Traits>
// and nothing more) with its step-wise context, from mem; null when mem is
// not a valid record or memory runs out.
template <typename Record, typename Traits>
Record* LEGACY_createBuffered(ZSTD_customMem mem) {
  if (!ZSTD_customMemIsValid(mem)) {
    return nullptr;
  }
  Record* const ctx = static_cast<Record*>(ZSTD_calloc(sizeof(Record), mem));
  if (ctx == nullptr) {
    return nullptr;
  }
  ctx->customMem = mem;
  ctx->windowLimit = LEGACY_BUFFERED_WINDOW_LIMIT_DEFAULT;
  ctx->zd = Traits::createDCtx(mem);
  if (ctx->zd == nullptr) {
    ZSTD_free(ctx, mem);
    return nullptr;
  }
  ctx->stage = LEGACY_zdssInit;
  return ctx;
}

template <typename Traits>
size_t LEGACY_freeBuffered(LEGACY_BufferedState<Traits>* ctx) {
  if (ctx != nullptr) {
    const ZSTD_customMem mem = ctx->customMem;
    Traits::freeDCtx(ctx->zd);
    ZSTD_free(ctx->inBuff, mem);
    ZSTD_free(ctx->outBuff, mem);
    ZSTD_free(ctx, mem);
  }
  return 0;
}

// Starts a new stream, with the dictionary when dictSize is not 0.
template <typename Traits>
size_t LEGACY_initBuffered(LEGACY_BufferedState<Traits>* ctx, const void* dict, size_t dictSize) {
  ctx->stage = LEGACY_zdssLoadHeader;
  ctx->inPos = 0;
  ctx->lhSize = 0;
  ctx->outStart = 0;
  ctx->outEnd = 0;
  return Traits::beginUsingDict(ctx->zd, dict, dictSize);
}

template <typename Traits>
size_t LEGACY_bufferedHint(const LEGACY_BufferedState<Traits>* s) {
  size_t hint = Traits::nextSrcSize(s->zd);
  if (hint > Traits::kHintExtra) {
    hint += Traits::kHintExtra;
  }
  return hint - s->inPos;
}

template <typename Traits>
size_t LEGACY_decompressBuffered(LEGACY_BufferedState<Traits>* s, void* dst, size_t* dstCapacityPtr,
                                 const void* src, size_t* srcSizePtr) {
  const uint8_t* const istart = static_cast<const uint8_t*>(src);
  const uint8_t* const iend = istart + *srcSizePtr;
  const uint8_t* ip = istart;
  uint8_t* const ostart = static_cast<uint8_t*>(dst);
  uint8_t* const oend = ostart + *dstCapacityPtr;
  uint8_t* op = ostart;
  for (;;) {
    switch (s->stage) {
      case LEGACY_zdssInit:
        return ZSTD_ERROR(init_missing);

      case LEGACY_zdssLoadHeader: {
        const size_t r = Traits::getFrameParams(&s->fParams, s->headerBuffer, s->lhSize);
        ZSTD_FORWARD_IF_ERROR(r);
        if (r != 0) {
          const size_t toLoad = r - s->lhSize;
          const size_t available = static_cast<size_t>(iend - ip);
          if (toLoad > available) {
            if (available > 0) {
              memcpy(s->headerBuffer + s->lhSize, ip, available);
            }
            s->lhSize += available;
            *dstCapacityPtr = 0;
            return (r - s->lhSize) + Traits::kHeaderHintExtra;
          }
          memcpy(s->headerBuffer + s->lhSize, ip, toLoad);
          s->lhSize = r;
          ip += toLoad;
          break;
        }
        // The header in its two natural steps.
        const size_t first = Traits::nextSrcSize(s->zd);
        ZSTD_FORWARD_IF_ERROR(Traits::decompressContinue(s->zd, nullptr, 0, s->headerBuffer, first));
        if (s->lhSize > first) {
          const size_t second = Traits::nextSrcSize(s->zd);
          ZSTD_FORWARD_IF_ERROR(
              Traits::decompressContinue(s->zd, nullptr, 0, s->headerBuffer + first, second));
        }
        const uint64_t window = Traits::window(&s->fParams);
        if (window > s->windowLimit) {
          return ZSTD_ERROR(frameParameter_windowTooLarge);
        }
        s->blockSize = window < LEGACY_BLOCK_SIZE_MAX ? static_cast<size_t>(window)
                                                      : LEGACY_BLOCK_SIZE_MAX;
        s->stepOutputMax = Traits::stepOutputMax(s->blockSize);
        const size_t outNeeded = static_cast<size_t>(window) + s->stepOutputMax + LEGACY_BUFFERED_OUT_SLACK;
        if (!LEGACY_ensureBuffer(&s->inBuff, &s->inBuffSize, s->blockSize, s->customMem) ||
            !LEGACY_ensureBuffer(&s->outBuff, &s->outBuffSize, outNeeded, s->customMem)) {
          return ZSTD_ERROR(memory_allocation);
        }
        s->stage = LEGACY_zdssRead;
        break;
      }

      case LEGACY_zdssRead: {
        const size_t n = Traits::nextSrcSize(s->zd);
        if (n == 0) {
          s->stage = LEGACY_zdssInit;
          *srcSizePtr = static_cast<size_t>(ip - istart);
          *dstCapacityPtr = static_cast<size_t>(op - ostart);
          return LEGACY_bufferedHint(s);
        }
        if (static_cast<size_t>(iend - ip) >= n) {
          const bool skip = Traits::isSkipFrame(s->zd);
          const size_t r = Traits::decompressContinue(
              s->zd, s->outBuff + s->outStart, skip ? 0 : s->outBuffSize - s->outStart, ip, n);
          ZSTD_FORWARD_IF_ERROR(r);
          ip += n;
          if (r != 0 || skip) {
            s->outEnd = s->outStart + r;
            s->stage = LEGACY_zdssFlush;
          }
          break;
        }
        if (ip == iend) {
          *srcSizePtr = static_cast<size_t>(ip - istart);
          *dstCapacityPtr = static_cast<size_t>(op - ostart);
          return LEGACY_bufferedHint(s);
        }
        s->stage = LEGACY_zdssLoad;
        break;
      }

      case LEGACY_zdssLoad: {
        const size_t n = Traits::nextSrcSize(s->zd);
        if (n > s->inBuffSize) {
          return ZSTD_ERROR(corruption_detected);
        }
        const size_t missing = n - s->inPos;
        const size_t available = static_cast<size_t>(iend - ip);
        const size_t take = missing < available ? missing : available;
        memcpy(s->inBuff + s->inPos, ip, take);
        ip += take;
        s->inPos += take;
        if (s->inPos < n) {
          *srcSizePtr = static_cast<size_t>(ip - istart);
          *dstCapacityPtr = static_cast<size_t>(op - ostart);
          return LEGACY_bufferedHint(s);
        }
        const bool skip = Traits::isSkipFrame(s->zd);
        const size_t r = Traits::decompressContinue(
            s->zd, s->outBuff + s->outStart, skip ? 0 : s->outBuffSize - s->outStart, s->inBuff, n);
        ZSTD_FORWARD_IF_ERROR(r);
        s->inPos = 0;
        if (r != 0 || skip) {
          s->outEnd = s->outStart + r;
          s->stage = LEGACY_zdssFlush;
        } else {
          s->stage = LEGACY_zdssRead;
        }
        break;
      }

      case LEGACY_zdssFlush: {
        const size_t toFlush = s->outEnd - s->outStart;
        const size_t room = static_cast<size_t>(oend - op);
        const size_t flushed = toFlush < room ? toFlush : room;
        if (flushed > 0) {
          memcpy(op, s->outBuff + s->outStart, flushed);
        }
        op += flushed;
        s->outStart += flushed;
        if (flushed == toFlush) {
          s->stage = LEGACY_zdssRead;
          // The next step starts at the buffer's start when its largest output
          // would not fit; the step-wise decoder then keeps the older output
          // as its previous segment, a full window back.
          if (s->outStart + s->stepOutputMax > s->outBuffSize) {
            s->outStart = 0;
            s->outEnd = 0;
          }
          break;
        }
        *srcSizePtr = static_cast<size_t>(ip - istart);
        *dstCapacityPtr = static_cast<size_t>(op - ostart);
        return LEGACY_bufferedHint(s);
      }

      default:
        return ZSTD_ERROR(GENERIC);
    }
  }
}
