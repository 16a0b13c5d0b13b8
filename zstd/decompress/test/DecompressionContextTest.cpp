/*
 * Checks the life of a decompression context from creation through reset, frame start and copying
 * to release, mostly by calling one function and then reading the context's fields directly.
 * Contexts come from the heap, from a counting allocator or from memory the test provides, and the
 * place they came from decides how they may be freed. expectDefaults is the common yardstick: a
 * new context and one whose parameters were reset must both satisfy it. Several tests write fields
 * such as streamStage by hand to reach a state without decoding a stream. The last test brings
 * these parts together by copying between contexts that have different owners.
 */
#include "zstd/decompress/DecompressionContext.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "zstd/common/Allocation.h"
#include "zstd/common/CpuFeatures.h"
#include "zstd/common/Errors.h"

namespace {

// Error results travel in the same size_t as sizes, so whole return values are compared with these
// constants. The number in each name is the public value of its error code.
constexpr size_t kError40 = ZSTD_errorResult(ZSTD_error_parameter_unsupported);
constexpr size_t kError42 = ZSTD_errorResult(ZSTD_error_parameter_outOfBound);
constexpr size_t kError60 = ZSTD_errorResult(ZSTD_error_stage_wrong);
constexpr size_t kError64 = ZSTD_errorResult(ZSTD_error_memory_allocation);

// An allocator that counts its live blocks.
struct CountingAllocator {
  // Keyed by block address, so an empty map means that each counted allocation has been given
  // back.
  std::map<void*, size_t> live;
  size_t calls = 0;

  static void* alloc(void* opaque, size_t size) {
    auto* self = static_cast<CountingAllocator*>(opaque);
    void* p = std::malloc(size);
    self->live[p] = size;
    ++self->calls;
    return p;
  }
  // erase returns how many entries it removed. A second free of a block, or a block from another
  // counter, gives 0 and fails the test here.
  static void release(void* opaque, void* address) {
    auto* self = static_cast<CountingAllocator*>(opaque);
    EXPECT_EQ(self->live.erase(address), 1u) << "freed a block it did not allocate";
    std::free(address);
  }
  // The record carries the counter's own address as opaque, so the counter must stay in place and
  // outlive the contexts made with it.
  ZSTD_customMem record() { return {alloc, release, this}; }
};

struct CtxDeleter {
  void operator()(ZSTD_DCtx* dctx) const { ZSTD_freeDCtx(dctx); }
};
using CtxPtr = std::unique_ptr<ZSTD_DCtx, CtxDeleter>;

void expectDefaults(const ZSTD_DCtx* dctx) {
  EXPECT_EQ(dctx->format, ZSTD_f_zstd1);
  // This is 134217729, one more than the 134217728 that ZSTD_d_windowLogMax sets for value 0, so a
  // default limit and an explicit 27 can be told apart.
  EXPECT_EQ(dctx->maxWindowSize, (size_t{1} << 27) + 1);
  EXPECT_EQ(dctx->dictUses, 0);
  EXPECT_EQ(dctx->ddict, nullptr);
  EXPECT_EQ(dctx->ddictLocal, nullptr);
  EXPECT_EQ(dctx->dictEnd, nullptr);
  EXPECT_EQ(dctx->ddictIsCold, 0);
  EXPECT_EQ(dctx->inBuffSize, 0u);
  EXPECT_EQ(dctx->outBuffSize, 0u);
  EXPECT_EQ(dctx->streamStage, 0u);
  EXPECT_EQ(dctx->legacyContext, nullptr);
  EXPECT_EQ(dctx->previousLegacyVersion, 0u);
  EXPECT_EQ(dctx->noForwardProgress, 0);
  EXPECT_TRUE(dctx->bmi2 == 0 || dctx->bmi2 == 1);
  EXPECT_EQ(dctx->bmi2, ZSTD_cpuSupportsBmi2());
}

TEST(DecompressionContext, CreateOnTheHeap) {
  CtxPtr dctx(ZSTD_createDCtx());
  ASSERT_NE(dctx, nullptr);
  expectDefaults(dctx.get());
  // Zero marks a context that owns its block. One placed in caller memory holds the size of that
  // memory here, and ZSTD_freeDCtx refuses it.
  EXPECT_EQ(dctx->staticSize, 0u);
  EXPECT_EQ(dctx->inBuff, nullptr);
  EXPECT_EQ(ZSTD_freeDCtx(nullptr), 0u);
  CtxPtr stream(ZSTD_createDStream());
  ASSERT_NE(stream, nullptr);
  expectDefaults(stream.get());
}

TEST(DecompressionContext, CustomAllocatorIsUsedAndEmptiedByFree) {
  CountingAllocator counter;
  ZSTD_DCtx* dctx = ZSTD_createDCtx_advanced(counter.record());
  ASSERT_NE(dctx, nullptr);
  expectDefaults(dctx);
  EXPECT_EQ(counter.calls, 1u);
  EXPECT_EQ(counter.live.size(), 1u);
  // The single block is the context itself, so creation makes no separate allocation for tables.
  EXPECT_EQ(counter.live.begin()->first, dctx);
  // A stream buffer block, as the streaming decoder would add it.
  dctx->inBuff = static_cast<char*>(ZSTD_malloc(1000, dctx->customMem));
  // One 1000-byte block serves both buffers: input takes bytes 0 to 599, output 600 to 999. Only
  // inBuff is the address of an allocation; freeing outBuff as well would trip the check in
  // release.
  dctx->inBuffSize = 600;
  dctx->outBuff = dctx->inBuff + 600;
  dctx->outBuffSize = 400;
  EXPECT_EQ(ZSTD_sizeof_DCtx(dctx), ZSTD_estimateDCtxSize() + 1000);
  EXPECT_EQ(counter.live.size(), 2u);
  EXPECT_EQ(ZSTD_freeDCtx(dctx), 0u);
  EXPECT_TRUE(counter.live.empty());

  ZSTD_DStream* zds = ZSTD_createDStream_advanced(counter.record());
  ASSERT_NE(zds, nullptr);
  EXPECT_EQ(ZSTD_freeDStream(zds), 0u);
  EXPECT_TRUE(counter.live.empty());
}

TEST(DecompressionContext, HalfSetAllocatorIsRefused) {
  CountingAllocator counter;
  // The two functions must be given together or not at all. The call count of 0 below shows that
  // the refusal comes before any allocation.
  EXPECT_EQ(ZSTD_createDCtx_advanced({CountingAllocator::alloc, nullptr, &counter}), nullptr);
  EXPECT_EQ(ZSTD_createDCtx_advanced({nullptr, CountingAllocator::release, &counter}), nullptr);
  EXPECT_EQ(counter.calls, 0u);
  // An allocator that fails.
  const ZSTD_customMem failing = {[](void*, size_t) -> void* { return nullptr; },
                                  [](void*, void*) {}, nullptr};
  EXPECT_EQ(ZSTD_createDCtx_advanced(failing), nullptr);
}

TEST(DecompressionContext, PlacedInCallerMemory) {
  const size_t size = ZSTD_estimateDCtxSize();
  EXPECT_EQ(size, sizeof(ZSTD_DCtx));
  // Elements of uint64_t give the 8-byte alignment a context needs, and the extra element makes up
  // for the division rounding down.
  std::vector<uint64_t> memory((size + 4096) / 8 + 1);
  char* const base = reinterpret_cast<char*>(memory.data());
  // Only the alignment is wrong here, since size + 100 bytes would be enough. The next call has
  // the alignment right and only the length wrong.
  EXPECT_EQ(ZSTD_initStaticDCtx(base + 4, size + 100), nullptr) << "not 8-byte aligned";
  EXPECT_EQ(ZSTD_initStaticDCtx(base, size - 1), nullptr) << "one byte short";
  ZSTD_DCtx* dctx = ZSTD_initStaticDCtx(base, size + 4096);
  ASSERT_EQ(static_cast<void*>(dctx), base);
  expectDefaults(dctx);
  EXPECT_EQ(dctx->staticSize, size + 4096);
  EXPECT_EQ(dctx->inBuff, base + size) << "the stream buffers use the rest";
  EXPECT_EQ(dctx->customMem.customAlloc, nullptr);
  // The block belongs to the caller, so freeing is refused with an error and the context is still
  // readable afterwards.
  EXPECT_EQ(ZSTD_freeDCtx(dctx), kError64);
  EXPECT_EQ(dctx->staticSize, size + 4096) << "left as it is";
  // Exactly the context's size is accepted, with nothing left for stream buffers. This sets up a
  // new context at the same address, so dctx remains valid for the next line.
  EXPECT_EQ(ZSTD_freeDStream(ZSTD_initStaticDStream(base, size)), kError64);
  EXPECT_EQ(ZSTD_sizeof_DStream(dctx), size);
  EXPECT_EQ(ZSTD_sizeof_DCtx(nullptr), 0u);
}

TEST(DecompressionContext, WindowLimit) {
  CtxPtr dctx(ZSTD_createDCtx());
  struct Case {
    size_t value;
    size_t result;
  };
  // Both limits are inclusive: 1024 and 2^31 pass, while their outer neighbours 1023 and 2^31 + 1
  // are refused.
  for (const Case c : {Case{1024, 0}, Case{size_t{1} << 31, 0}, Case{1023, kError42},
                       Case{(size_t{1} << 31) + 1, kError42}}) {
    // A known value before each case shows that a refused call leaves the old limit: after 1023 it
    // must still be 5000.
    ASSERT_EQ(ZSTD_DCtx_setMaxWindowSize(dctx.get(), 5000), 0u);
    EXPECT_EQ(ZSTD_DCtx_setMaxWindowSize(dctx.get(), c.value), c.result) << c.value;
    EXPECT_EQ(dctx->maxWindowSize, c.result == 0 ? c.value : 5000) << c.value;
  }
}

TEST(DecompressionContext, Parameters) {
  CtxPtr dctx(ZSTD_createDCtx());
  struct Case {
    ZSTD_dParameter param;
    int value;
    size_t result;
  };
  const Case cases[] = {
      {ZSTD_d_windowLogMax, 0, 0},
      {ZSTD_d_windowLogMax, 10, 0},
      {ZSTD_d_windowLogMax, 31, 0},
      {ZSTD_d_windowLogMax, 9, kError42},
      {ZSTD_d_windowLogMax, 32, kError42},
      {ZSTD_d_windowLogMax, -1, kError42},
      {ZSTD_d_format, 0, 0},
      {ZSTD_d_format, 1, 0},
      {ZSTD_d_format, 2, kError42},
      {ZSTD_d_format, -1, kError42},
      {static_cast<ZSTD_dParameter>(101), 0, kError40},
  };
  for (const Case& c : cases) {
    // Starting from defaults keeps the cases independent, so a refused value must leave the
    // default and not the result of the case before.
    ZSTD_DCtx_reset(dctx.get(), ZSTD_reset_parameters);
    EXPECT_EQ(ZSTD_DCtx_setParameter(dctx.get(), c.param, c.value), c.result)
        << c.param << " " << c.value;
    if (c.param == ZSTD_d_windowLogMax) {
      // Value 10 gives 1 << 10 = 1024, and 0 stands for 27, giving 134217728. A refused value such
      // as 9 leaves the default of 134217729.
      const size_t expected =
          c.result != 0 ? ZSTD_MAXWINDOWSIZE_DEFAULT : size_t{1} << (c.value == 0 ? 27 : c.value);
      EXPECT_EQ(dctx->maxWindowSize, expected) << c.value;
    } else if (c.param == ZSTD_d_format) {
      EXPECT_EQ(dctx->format, c.result == 0 ? c.value : 0);
    }
  }
  EXPECT_EQ(ZSTD_DCtx_setFormat(dctx.get(), ZSTD_f_zstd1_magicless), 0u);
  EXPECT_EQ(dctx->format, ZSTD_f_zstd1_magicless);
  // A format beyond the enumeration can only come through the integer form.
  EXPECT_EQ(ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_format, 2), kError42);
  EXPECT_EQ(dctx->format, ZSTD_f_zstd1_magicless);

  const ZSTD_bounds window = ZSTD_dParam_getBounds(ZSTD_d_windowLogMax);
  EXPECT_EQ(window.error, 0u);
  EXPECT_EQ(window.lowerBound, 10);
  EXPECT_EQ(window.upperBound, 31);
  const ZSTD_bounds format = ZSTD_dParam_getBounds(ZSTD_d_format);
  EXPECT_EQ(format.error, 0u);
  EXPECT_EQ(format.lowerBound, 0);
  EXPECT_EQ(format.upperBound, 1);
  // The failure is reported in the error field of the returned struct, with both bounds at 0, so
  // callers must look at error before using the bounds.
  const ZSTD_bounds unknown = ZSTD_dParam_getBounds(static_cast<ZSTD_dParameter>(7));
  EXPECT_EQ(unknown.error, kError40);
  EXPECT_EQ(unknown.lowerBound, 0);
  EXPECT_EQ(unknown.upperBound, 0);
}

// While a streamed frame is in progress (streamStage != 0) parameters stay.
TEST(DecompressionContext, ParametersAreLockedDuringAStream) {
  CtxPtr dctx(ZSTD_createDCtx());
  dctx->streamStage = 2;
  // The values in these four calls would be accepted between frames, so the stage is the only
  // reason for refusal.
  EXPECT_EQ(ZSTD_DCtx_setMaxWindowSize(dctx.get(), 4096), kError60);
  EXPECT_EQ(ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_windowLogMax, 20), kError60);
  EXPECT_EQ(ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_format, 1), kError60);
  EXPECT_EQ(ZSTD_DCtx_setFormat(dctx.get(), ZSTD_f_zstd1_magicless), kError60);
  EXPECT_EQ(dctx->maxWindowSize, ZSTD_MAXWINDOWSIZE_DEFAULT);
  EXPECT_EQ(dctx->format, ZSTD_f_zstd1);
}

TEST(DecompressionContext, ResetDirectives) {
  CtxPtr dctx(ZSTD_createDCtx());
  // Sets session fields and parameter fields together, so each directive below shows which group
  // it touches.
  const auto configure = [&dctx] {
    dctx->format = ZSTD_f_zstd1_magicless;
    dctx->maxWindowSize = 4096;
    dctx->dictUses = -1;
    dctx->streamStage = 3;
    dctx->noForwardProgress = 2;
  };
  // Parameters during a stream: refused, nothing changes.
  configure();
  EXPECT_EQ(ZSTD_DCtx_reset(dctx.get(), ZSTD_reset_parameters), kError60);
  EXPECT_EQ(dctx->streamStage, 3u);
  EXPECT_EQ(dctx->format, ZSTD_f_zstd1_magicless);
  // Session only: the stream ends, parameters stay.
  EXPECT_EQ(ZSTD_DCtx_reset(dctx.get(), ZSTD_reset_session_only), 0u);
  EXPECT_EQ(dctx->streamStage, 0u);
  EXPECT_EQ(dctx->noForwardProgress, 0);
  EXPECT_EQ(dctx->format, ZSTD_f_zstd1_magicless);
  EXPECT_EQ(dctx->maxWindowSize, 4096u);
  // Parameters between streams.
  EXPECT_EQ(ZSTD_DCtx_reset(dctx.get(), ZSTD_reset_parameters), 0u);
  // This reset could succeed only because the session reset before it had put streamStage back to
  // 0.
  expectDefaults(dctx.get());
  // Both, in the middle of a stream: succeeds and ends it.
  configure();
  EXPECT_EQ(ZSTD_DCtx_reset(dctx.get(), ZSTD_reset_session_and_parameters), 0u);
  expectDefaults(dctx.get());
  // Any other directive changes nothing (0 is the one other value the
  // enumeration can hold).
  configure();
  EXPECT_EQ(ZSTD_DCtx_reset(dctx.get(), static_cast<ZSTD_ResetDirective>(0)), 0u);
  EXPECT_EQ(dctx->streamStage, 3u);
  EXPECT_EQ(dctx->maxWindowSize, 4096u);
}

TEST(DecompressionContext, BeginPreparesAFrame) {
  CtxPtr dctx(ZSTD_createDCtx());
  int dummy;
  // Fills the context with leftovers of an earlier frame, so the checks below prove that each
  // field is set again and was not merely still zero. The address of dummy serves just as a
  // non-null pointer.
  dctx->LLTptr = LL_defaultDTable.data();
  dctx->fseEntropy = dctx->litEntropy = 1;
  dctx->dictID = 77;
  dctx->prefixStart = dctx->previousDstEnd = dctx->virtualStart = dctx->dictEnd = &dummy;
  dctx->entropy.rep[0] = 99;
  EXPECT_EQ(ZSTD_decompressBegin(dctx.get()), 0u);
  // The first read is the 4-byte magic number plus one header byte. The magicless format at the
  // end of this test leaves only that one byte, so format must be set before ZSTD_decompressBegin.
  EXPECT_EQ(dctx->expected, 5u);
  EXPECT_EQ(dctx->stage, 0u);
  EXPECT_EQ(dctx->decodedSize, 0u);
  EXPECT_EQ(dctx->prefixStart, nullptr);
  EXPECT_EQ(dctx->previousDstEnd, nullptr);
  EXPECT_EQ(dctx->virtualStart, nullptr);
  EXPECT_EQ(dctx->dictEnd, nullptr);
  EXPECT_EQ(dctx->litEntropy, 0u);
  EXPECT_EQ(dctx->fseEntropy, 0u);
  EXPECT_EQ(dctx->dictID, 0u);
  EXPECT_EQ(dctx->entropy.rep[0], 1u);
  EXPECT_EQ(dctx->entropy.rep[1], 4u);
  EXPECT_EQ(dctx->entropy.rep[2], 8u);
  // The table pointers lead back to the context's own tables, replacing the predefined one set
  // above.
  EXPECT_EQ(dctx->LLTptr, dctx->entropy.LLTable);
  EXPECT_EQ(dctx->MLTptr, dctx->entropy.MLTable);
  EXPECT_EQ(dctx->OFTptr, dctx->entropy.OFTable);
  EXPECT_EQ(dctx->HUFptr, dctx->entropy.hufTable);
  EXPECT_EQ(dctx->entropy.hufTable[0] & 0xFF, 12u) << "table log limit 12";
  dctx->format = ZSTD_f_zstd1_magicless;
  ZSTD_decompressBegin(dctx.get());
  EXPECT_EQ(dctx->expected, 1u);
}

// Output written elsewhere than right after the previous output makes all
// earlier output the previous segment; only one previous segment exists.
TEST(DecompressionContext, OutputSegments) {
  CtxPtr dctx(ZSTD_createDCtx());
  ZSTD_decompressBegin(dctx.get());
  // Only the first 50 bytes of a are used, so b cannot happen to start right where that output
  // ends and be taken for its continuation.
  std::vector<uint8_t> a(100), b(100), c(100);
  EXPECT_EQ(ZSTD_insertBlock(dctx.get(), a.data(), 40), 40u);
  EXPECT_EQ(dctx->prefixStart, a.data());
  EXPECT_EQ(dctx->previousDstEnd, a.data() + 40);
  EXPECT_EQ(dctx->dictEnd, nullptr);
  // Continuing the segment changes nothing but its end.
  ZSTD_insertBlock(dctx.get(), a.data() + 40, 10);
  EXPECT_EQ(dctx->prefixStart, a.data());
  EXPECT_EQ(dctx->previousDstEnd, a.data() + 50);
  // A jump: a[0, 50) becomes the previous segment, placed virtually before b.
  ZSTD_checkContinuity(dctx.get(), b.data());
  EXPECT_EQ(dctx->prefixStart, b.data());
  EXPECT_EQ(dctx->previousDstEnd, b.data());
  EXPECT_EQ(dctx->dictEnd, a.data() + 50);
  // An offset counted back from b by 50 lands on virtualStart, which stands for a[0]. The
  // addresses are subtracted as integers because the pointers do not belong to one array.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b.data()) - reinterpret_cast<uintptr_t>(dctx->virtualStart),
            50u);
  ZSTD_insertBlock(dctx.get(), b.data(), 30);
  // Another jump: only b[0, 30) stays in reach.
  ZSTD_checkContinuity(dctx.get(), c.data());
  EXPECT_EQ(dctx->dictEnd, b.data() + 30);
  // The distance is 30 and not 80: the 50 bytes from a have dropped out of reach.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(c.data()) - reinterpret_cast<uintptr_t>(dctx->virtualStart),
            30u);
}

// A copy has its own tables and its own memory: each context is freed once,
// through its own allocator, whatever the two were created with.
TEST(DecompressionContext, CopySharesNoOwnedMemory) {
  // With one counter for each context, a block released through the wrong allocator fails in
  // release.
  CountingAllocator srcAlloc, dstAlloc;
  std::vector<uint64_t> memory(ZSTD_estimateDCtxSize() / 8 + 1);
  ZSTD_DCtx* placed = ZSTD_initStaticDCtx(memory.data(), memory.size() * 8);
  ZSTD_DCtx* src = ZSTD_createDCtx_advanced(srcAlloc.record());
  ZSTD_DCtx* dst = ZSTD_createDCtx_advanced(dstAlloc.record());
  ASSERT_NE(placed, nullptr);
  ASSERT_NE(src, nullptr);
  ASSERT_NE(dst, nullptr);
  // Gives dst a buffer before the copy, to show that copying neither loses nor replaces it.
  dst->inBuff = static_cast<char*>(ZSTD_malloc(64, dst->customMem));
  dst->inBuffSize = 64;

  ZSTD_decompressBegin(src);
  int nbSeq = 0;
  const uint8_t section[] = {0x02, 0x54, 20, 9, 30};  // one-symbol tables of the context's own
  ASSERT_EQ(ZSTD_decodeSeqHeaders(src, &nbSeq, section, sizeof section), 5u);
  src->entropy.rep[0] = 1234;
  // Points into src's own literal buffer, so a plain copy of the pointer would leave dst reading
  // src's memory. The copy must keep the distance of 10 instead.
  src->litPtr = src->litBuffer + 10;
  src->streamStage = 0;

  ZSTD_copyDCtx(dst, src);
  EXPECT_EQ(dst->entropy.rep[0], 1234u);
  EXPECT_EQ(dst->LLTptr, dst->entropy.LLTable) << "its own copy, not src's";
  EXPECT_EQ(dst->OFTptr, dst->entropy.OFTable);
  EXPECT_EQ(dst->MLTptr, dst->entropy.MLTable);
  EXPECT_EQ(dst->HUFptr, dst->entropy.hufTable);
  EXPECT_EQ(dst->litPtr, dst->litBuffer + 10);
  // The 20 is the third byte of section, so dst's table really holds what was decoded into src.
  EXPECT_EQ(dst->LLTptr[1].baseValue, LL_base[20]);
  EXPECT_EQ(dst->customMem.opaque, &dstAlloc);
  EXPECT_EQ(dst->inBuffSize, 64u);

  // Predefined tables stay shared constants.
  const uint8_t predefined[] = {0x01, 0x00};
  ASSERT_EQ(ZSTD_decodeSeqHeaders(src, &nbSeq, predefined, sizeof predefined), 2u);
  ZSTD_copyDCtx(placed, src);
  // This pointer leads outside src's own tables, so it must be copied as it is; moving it into the
  // copy's tables would select the wrong ones.
  EXPECT_EQ(placed->LLTptr, LL_defaultDTable.data());
  EXPECT_EQ(placed->staticSize, memory.size() * 8) << "still in caller memory";
  ZSTD_copyDCtx(src, placed);
  // If the mark of caller memory came along with the copy, ZSTD_freeDCtx would refuse src and its
  // block would leak.
  EXPECT_EQ(src->staticSize, 0u);
  EXPECT_EQ(src->customMem.opaque, &srcAlloc);

  EXPECT_EQ(ZSTD_freeDCtx(placed), kError64);
  EXPECT_EQ(ZSTD_freeDCtx(src), 0u);
  EXPECT_EQ(ZSTD_freeDCtx(dst), 0u);
  EXPECT_TRUE(srcAlloc.live.empty());
  EXPECT_TRUE(dstAlloc.live.empty());
}

}  // namespace
