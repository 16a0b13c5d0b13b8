#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "zstd/common/Errors.h"
#include "zstd/common/test/CountingAllocator.h"
#include "zstd/decompress/DecompressionContext.h"
#include "zstd/decompress/DecompressionDictionary.h"
#include "zstd/decompress/test/DictionaryTestCases.h"
#include "zstd/decompress/test/StreamingTestFrames.h"
#include "zstd/zstd.h"

namespace {

using stream_test::Bytes;
using stream_test::FormattedCase;
using stream_test::RawCase;

struct DCtxDeleter {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};
struct DDictDeleter {
  void operator()(ZSTD_DDict* d) const { ZSTD_freeDDict(d); }
};
using DCtxPtr = std::unique_ptr<ZSTD_DCtx, DCtxDeleter>;
using DDictPtr = std::unique_ptr<ZSTD_DDict, DDictDeleter>;

ZSTD_ErrorCode codeOf(size_t r) { return ZSTD_getErrorCode(r); }

Bytes decodeUsingDict(const Bytes& frame, const Bytes& dict, size_t capacity, size_t* result) {
  DCtxPtr dctx(ZSTD_createDCtx());
  Bytes out(capacity);
  *result = ZSTD_decompress_usingDict(dctx.get(), out.data(), out.size(), frame.data(),
                                      frame.size(), dict.data(), dict.size());
  if (!ZSTD_isError(*result)) out.resize(*result);
  return out;
}

TEST(DictionaryTest, RawContentDecodesByBytesObjectLoadAndPrefix) {
  const RawCase c;
  ASSERT_EQ(c.dict.size(), 6000u) << "fixture text missing";
  size_t r;
  EXPECT_EQ(decodeUsingDict(c.frame, c.dict, c.content.size(), &r), c.content);
  EXPECT_EQ(r, c.content.size());

  // Without the dictionary the matches reach before the frame's start.
  decodeUsingDict(c.frame, {}, c.content.size(), &r);
  EXPECT_EQ(codeOf(r), ZSTD_error_corruption_detected);

  for (ZSTD_dictLoadMethod_e method : {ZSTD_dlm_byCopy, ZSTD_dlm_byRef}) {
    DDictPtr ddict(ZSTD_createDDict_advanced(c.dict.data(), c.dict.size(), method, ZSTD_dct_auto,
                                             ZSTD_defaultCMem));
    ASSERT_NE(ddict, nullptr);
    EXPECT_EQ(ZSTD_getDictID_fromDDict(ddict.get()), 0u);
    DCtxPtr dctx(ZSTD_createDCtx());
    Bytes out(c.content.size());
    EXPECT_EQ(ZSTD_decompress_usingDDict(dctx.get(), out.data(), out.size(), c.frame.data(),
                                         c.frame.size(), ddict.get()),
              c.content.size());
    EXPECT_EQ(out, c.content);
  }

  DCtxPtr dctx(ZSTD_createDCtx());
  Bytes out(c.content.size());
  ASSERT_EQ(ZSTD_DCtx_loadDictionary(dctx.get(), c.dict.data(), c.dict.size()), 0u);
  for (int frame = 0; frame < 2; ++frame) {
    std::fill(out.begin(), out.end(), 0);
    EXPECT_EQ(
        ZSTD_decompressDCtx(dctx.get(), out.data(), out.size(), c.frame.data(), c.frame.size()),
        c.content.size());
    EXPECT_EQ(out, c.content);
  }

  // A prefix serves the next frame only.
  ASSERT_EQ(ZSTD_DCtx_refPrefix(dctx.get(), c.dict.data(), c.dict.size()), 0u);
  EXPECT_EQ(ZSTD_decompressDCtx(dctx.get(), out.data(), out.size(), c.frame.data(), c.frame.size()),
            c.content.size());
  EXPECT_EQ(out, c.content);
  EXPECT_EQ(codeOf(ZSTD_decompressDCtx(dctx.get(), out.data(), out.size(), c.frame.data(),
                                       c.frame.size())),
            ZSTD_error_corruption_detected);
  EXPECT_EQ(dctx->ddict, nullptr);
}

TEST(DictionaryTest, FormattedDictionaryTablesAndRepeatOffsetsById) {
  for (unsigned idBytes : {2u, 4u}) {
    const FormattedCase c(idBytes);
    SCOPED_TRACE(idBytes);
    ASSERT_EQ(ZSTD_getDictID_fromFrame(c.frame.data(), c.frame.size()), FormattedCase::kId);
    ASSERT_EQ(ZSTD_getDictID_fromDict(c.dict.bytes.data(), c.dict.bytes.size()),
              FormattedCase::kId);
    size_t r;
    EXPECT_EQ(decodeUsingDict(c.frame, c.dict.bytes, c.content.size(), &r), c.content);
    EXPECT_EQ(r, c.content.size());

    for (ZSTD_dictLoadMethod_e method : {ZSTD_dlm_byCopy, ZSTD_dlm_byRef}) {
      DDictPtr ddict(ZSTD_createDDict_advanced(c.dict.bytes.data(), c.dict.bytes.size(), method,
                                               ZSTD_dct_fullDict, ZSTD_defaultCMem));
      ASSERT_NE(ddict, nullptr);
      EXPECT_EQ(ZSTD_getDictID_fromDDict(ddict.get()), FormattedCase::kId);
      DCtxPtr dctx(ZSTD_createDCtx());
      Bytes out(c.content.size());
      EXPECT_EQ(ZSTD_decompress_usingDDict(dctx.get(), out.data(), out.size(), c.frame.data(),
                                           c.frame.size(), ddict.get()),
                c.content.size());
      EXPECT_EQ(out, c.content);
    }
  }
}

TEST(DictionaryTest, FrameNamingAnotherIdIsRefused) {
  const FormattedCase c;
  // The same dictionary under another id.
  Bytes other = c.dict.bytes;
  other[4] ^= 1;
  size_t r;
  decodeUsingDict(c.frame, other, c.content.size(), &r);
  EXPECT_EQ(codeOf(r), ZSTD_error_dictionary_wrong);
  decodeUsingDict(c.frame, {}, c.content.size(), &r);
  EXPECT_EQ(codeOf(r), ZSTD_error_dictionary_wrong);
  // Plain content has id 0: a frame naming an id is refused with it too.
  decodeUsingDict(c.frame, c.dictContent, c.content.size(), &r);
  EXPECT_EQ(codeOf(r), ZSTD_error_dictionary_wrong);

  DDictPtr ddict(ZSTD_createDDict(other.data(), other.size()));
  ASSERT_NE(ddict, nullptr);
  DCtxPtr dctx(ZSTD_createDCtx());
  Bytes out(c.content.size());
  EXPECT_EQ(codeOf(ZSTD_decompress_usingDDict(dctx.get(), out.data(), out.size(), c.frame.data(),
                                              c.frame.size(), ddict.get())),
            ZSTD_error_dictionary_wrong);
  // Streaming checks the id at the frame start, before any output.
  ASSERT_EQ(ZSTD_DCtx_refDDict(dctx.get(), ddict.get()), 0u);
  ZSTD_inBuffer in = {c.frame.data(), c.frame.size(), 0};
  ZSTD_outBuffer o = {out.data(), 10, 0};
  EXPECT_EQ(codeOf(ZSTD_decompressStream(dctx.get(), &o, &in)), ZSTD_error_dictionary_wrong);
  EXPECT_EQ(o.pos, 0u);

  // A frame that names no id decodes with any dictionary whose content it needs.
  const RawCase raw;
  const Bytes withTables = [&] {
    const uint32_t rep[3] = {1, 4, 8};
    return stream_test::formattedDictionary(7, raw.dict, rep, raw.dict).bytes;
  }();
  EXPECT_EQ(decodeUsingDict(raw.frame, withTables, raw.content.size(), &r), raw.content);
}

// Buffers shorter than a dictionary header, each in an allocation of its
// exact size so that any read past it is caught.
TEST(DictionaryTest, ShortBuffersAreNeverReadPast) {
  const uint8_t magic[8] = {0x37, 0xA4, 0x30, 0xEC, 0x05, 0x00, 0x00, 0x00};
  for (size_t size = 1; size <= 8; ++size) {
    SCOPED_TRACE(size);
    std::unique_ptr<uint8_t[]> buf(new uint8_t[size]);
    std::memcpy(buf.get(), magic, size);
    EXPECT_EQ(ZSTD_getDictID_fromDict(buf.get(), size), size == 8 ? 5u : 0u);
    // A required full dictionary is refused when shorter than the header.
    DDictPtr full(ZSTD_createDDict_advanced(buf.get(), size, ZSTD_dlm_byRef, ZSTD_dct_fullDict,
                                            ZSTD_defaultCMem));
    EXPECT_EQ(full, nullptr);
    DDictPtr automatic(ZSTD_createDDict(buf.get(), size));
    DCtxPtr dctx(ZSTD_createDCtx());
    if (size < 8) {
      // Plain content.
      ASSERT_NE(automatic, nullptr);
      EXPECT_EQ(ZSTD_getDictID_fromDDict(automatic.get()), 0u);
      EXPECT_EQ(ZSTD_decompressBegin_usingDict(dctx.get(), buf.get(), size), 0u);
    } else {
      // Magic and id but no entropy section.
      EXPECT_EQ(automatic, nullptr);
      EXPECT_EQ(codeOf(ZSTD_decompressBegin_usingDict(dctx.get(), buf.get(), size)),
                ZSTD_error_dictionary_corrupted);
      EXPECT_EQ(codeOf(ZSTD_loadDEntropy(&dctx->entropy, buf.get(), size)),
                ZSTD_error_dictionary_corrupted);
    }
    // Loaded as a required full dictionary: below the header no dictionary
    // at all, at it one whose tables are missing.
    EXPECT_EQ(codeOf(ZSTD_DCtx_loadDictionary_advanced(dctx.get(), buf.get(), size, ZSTD_dlm_byCopy,
                                                       ZSTD_dct_fullDict)),
              size < 8 ? ZSTD_error_dictionary_wrong : ZSTD_error_dictionary_corrupted);
  }
}

TEST(DictionaryTest, CorruptEntropySectionsAreRefused) {
  const FormattedCase c;
  const size_t entropySize = c.dict.bytes.size() - c.dict.contentSize;
  {
    DCtxPtr dctx(ZSTD_createDCtx());
    EXPECT_EQ(ZSTD_loadDEntropy(&dctx->entropy, c.dict.bytes.data(), c.dict.bytes.size()),
              entropySize);
  }
  // Every truncation inside the header and entropy section, in an exact allocation.
  for (size_t size = 9; size < entropySize; ++size) {
    std::unique_ptr<uint8_t[]> buf(new uint8_t[size]);
    std::memcpy(buf.get(), c.dict.bytes.data(), size);
    DDictPtr ddict(ZSTD_createDDict_byReference(buf.get(), size));
    EXPECT_EQ(ddict, nullptr) << size;
  }
  struct Case {
    const char* what;
    size_t repIndex;
    uint32_t value;
  };
  const size_t repAt = entropySize - 12;
  for (const Case& k :
       {Case{"zero R1", 0, 0}, Case{"zero R3", 2, 0},
        Case{"R2 beyond the content", 1, static_cast<uint32_t>(c.dict.contentSize + 1)}}) {
    SCOPED_TRACE(k.what);
    Bytes bad = c.dict.bytes;
    for (int b = 0; b < 4; ++b)
      bad[repAt + 4 * k.repIndex + b] = static_cast<uint8_t>(k.value >> (8 * b));
    EXPECT_EQ(ZSTD_createDDict(bad.data(), bad.size()), nullptr);
    DCtxPtr dctx(ZSTD_createDCtx());
    EXPECT_EQ(codeOf(ZSTD_decompressBegin_usingDict(dctx.get(), bad.data(), bad.size())),
              ZSTD_error_dictionary_corrupted);
  }
  // A repeat offset equal to the content size is still in reach.
  Bytes edge = c.dict.bytes;
  const uint32_t full = static_cast<uint32_t>(c.dict.contentSize);
  for (int b = 0; b < 4; ++b) edge[repAt + 8 + b] = static_cast<uint8_t>(full >> (8 * b));
  DDictPtr ok(ZSTD_createDDict(edge.data(), edge.size()));
  EXPECT_NE(ok, nullptr);

  // An offset table of accuracy log 9 (offsets allow 8).
  Bytes wide = {0x37, 0xA4, 0x30, 0xEC, 1, 0, 0, 0};
  stream_test::append(&wide, huffman_fixture::description(c.dict.literalCode));
  stream_test::append(&wide, zstd_test::writeNCount(9, std::vector<int>(16, 32)));
  stream_test::append(&wide, zstd_test::writeNCount(6, stream_test::dictMatchProbs()));
  stream_test::append(&wide, zstd_test::writeNCount(6, stream_test::dictLiteralProbs()));
  stream_test::appendLE(&wide, 1, 4);
  stream_test::appendLE(&wide, 1, 4);
  stream_test::appendLE(&wide, 1, 4);
  wide.push_back('x');
  EXPECT_EQ(ZSTD_createDDict(wide.data(), wide.size()), nullptr);
}

TEST(DictionaryTest, ContentTypes) {
  const FormattedCase c;
  // Raw content even with the magic: no id through the object's own field,
  // but the id query reads the bytes.
  DDictPtr raw(ZSTD_createDDict_advanced(c.dict.bytes.data(), c.dict.bytes.size(), ZSTD_dlm_byRef,
                                         ZSTD_dct_rawContent, ZSTD_defaultCMem));
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(ZSTD_getDictID_fromDDict(raw.get()), FormattedCase::kId);
  DCtxPtr dctx(ZSTD_createDCtx());
  ASSERT_EQ(ZSTD_decompressBegin_usingDDict(dctx.get(), raw.get()), 0u);
  EXPECT_EQ(dctx->dictID, 0u);
  EXPECT_EQ(dctx->litEntropy, 0u);
  // Without the magic a full dictionary is refused; automatic takes it as content.
  const Bytes text = stream_test::textFixture(0, 100);
  EXPECT_EQ(ZSTD_createDDict_advanced(text.data(), text.size(), ZSTD_dlm_byCopy, ZSTD_dct_fullDict,
                                      ZSTD_defaultCMem),
            nullptr);
  DDictPtr automatic(ZSTD_createDDict(text.data(), text.size()));
  EXPECT_NE(automatic, nullptr);
  // Null or empty: no history.
  DDictPtr empty(ZSTD_createDDict(nullptr, 0));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(ZSTD_DDict_dictSize(empty.get()), 0u);
}

TEST(DictionaryTest, ContextOwnsLoadedDictionary) {
  const FormattedCase c;
  CountingAllocator counter;
  ZSTD_DCtx* dctx = ZSTD_createDCtx_advanced(counter.customMem());
  ASSERT_NE(dctx, nullptr);
  const size_t bare = ZSTD_sizeof_DCtx(dctx);
  ASSERT_EQ(ZSTD_DCtx_loadDictionary(dctx, c.dict.bytes.data(), c.dict.bytes.size()), 0u);
  EXPECT_EQ(counter.liveBlocks(), 3u);  // context, object, copy
  EXPECT_GE(ZSTD_sizeof_DCtx(dctx), bare + c.dict.bytes.size());
  EXPECT_EQ(ZSTD_sizeof_DCtx(dctx), bare + ZSTD_sizeof_DDict(dctx->ddictLocal));
  // Loading nothing drops the dictionary.
  ASSERT_EQ(ZSTD_DCtx_loadDictionary(dctx, nullptr, 0), 0u);
  EXPECT_EQ(counter.liveBlocks(), 1u);
  EXPECT_EQ(dctx->ddict, nullptr);
  // Reset of the parameters drops it too.
  ASSERT_EQ(ZSTD_DCtx_loadDictionary_byReference(dctx, c.dict.bytes.data(), c.dict.bytes.size()),
            0u);
  EXPECT_EQ(counter.liveBlocks(), 2u);
  ASSERT_EQ(ZSTD_DCtx_reset(dctx, ZSTD_reset_session_and_parameters), 0u);
  EXPECT_EQ(counter.liveBlocks(), 1u);

  // A copy refers to the original's dictionary without owning it.
  ASSERT_EQ(ZSTD_DCtx_loadDictionary(dctx, c.dict.bytes.data(), c.dict.bytes.size()), 0u);
  ZSTD_DCtx* copy = ZSTD_createDCtx_advanced(counter.customMem());
  ZSTD_copyDCtx(copy, dctx);
  EXPECT_EQ(copy->ddictLocal, nullptr);
  EXPECT_EQ(copy->ddict, dctx->ddict);
  EXPECT_EQ(ZSTD_freeDCtx(copy), 0u);
  EXPECT_EQ(counter.liveBlocks(), 3u);
  Bytes out(c.content.size());
  EXPECT_EQ(ZSTD_decompressDCtx(dctx, out.data(), out.size(), c.frame.data(), c.frame.size()),
            c.content.size());
  EXPECT_EQ(out, c.content);
  EXPECT_EQ(ZSTD_freeDCtx(dctx), 0u);
  EXPECT_EQ(counter.liveBlocks(), 0u);
  EXPECT_EQ(counter.strayFrees(), 0u);

  // A failed allocation leaves no dictionary and no block behind.
  for (size_t ok = 1; ok <= 2; ++ok) {
    CountingAllocator failing;
    ZSTD_DCtx* d = ZSTD_createDCtx_advanced(failing.customMem());
    failing.failAfter(ok - 1);
    EXPECT_EQ(codeOf(ZSTD_DCtx_loadDictionary(d, c.dict.bytes.data(), c.dict.bytes.size())),
              ZSTD_error_memory_allocation);
    EXPECT_EQ(d->ddict, nullptr);
    EXPECT_EQ(failing.liveBlocks(), 1u);
    ZSTD_freeDCtx(d);
  }
}

TEST(DictionaryTest, SlotsChangeOnlyBetweenFrames) {
  const RawCase c;
  DCtxPtr dctx(ZSTD_createDCtx());
  ZSTD_inBuffer in = {c.frame.data(), 20, 0};
  Bytes out(10);
  ZSTD_outBuffer o = {out.data(), out.size(), 0};
  ASSERT_FALSE(ZSTD_isError(ZSTD_decompressStream(dctx.get(), &o, &in)));
  ASSERT_NE(dctx->streamStage, 0u);
  DDictPtr ddict(ZSTD_createDDict(c.dict.data(), c.dict.size()));
  EXPECT_EQ(codeOf(ZSTD_DCtx_loadDictionary(dctx.get(), c.dict.data(), c.dict.size())),
            ZSTD_error_stage_wrong);
  EXPECT_EQ(codeOf(ZSTD_DCtx_refDDict(dctx.get(), ddict.get())), ZSTD_error_stage_wrong);
  EXPECT_EQ(codeOf(ZSTD_DCtx_refPrefix(dctx.get(), c.dict.data(), c.dict.size())),
            ZSTD_error_stage_wrong);
  ASSERT_EQ(ZSTD_DCtx_reset(dctx.get(), ZSTD_reset_session_only), 0u);
  EXPECT_EQ(ZSTD_DCtx_refDDict(dctx.get(), ddict.get()), 0u);
}

TEST(DictionaryTest, ContextInCallerMemoryRefersButDoesNotLoad) {
  const RawCase c;
  std::vector<uint64_t> memory((ZSTD_estimateDCtxSize() + (1 << 15)) / 8);
  ZSTD_DCtx* dctx = ZSTD_initStaticDCtx(memory.data(), memory.size() * 8);
  ASSERT_NE(dctx, nullptr);
  EXPECT_EQ(codeOf(ZSTD_DCtx_loadDictionary(dctx, c.dict.data(), c.dict.size())),
            ZSTD_error_memory_allocation);
  EXPECT_EQ(dctx->ddict, nullptr);

  alignas(8) static uint8_t ddictMemory[1 << 16];
  ASSERT_GE(sizeof(ddictMemory), ZSTD_estimateDDictSize(c.dict.size(), ZSTD_dlm_byCopy));
  EXPECT_EQ(ZSTD_initStaticDDict(ddictMemory + 1, sizeof(ddictMemory) - 1, c.dict.data(),
                                 c.dict.size(), ZSTD_dlm_byCopy, ZSTD_dct_auto),
            nullptr);
  EXPECT_EQ(
      ZSTD_initStaticDDict(ddictMemory, ZSTD_estimateDDictSize(c.dict.size(), ZSTD_dlm_byCopy) - 1,
                           c.dict.data(), c.dict.size(), ZSTD_dlm_byCopy, ZSTD_dct_auto),
      nullptr);
  const ZSTD_DDict* ddict = ZSTD_initStaticDDict(ddictMemory, sizeof(ddictMemory), c.dict.data(),
                                                 c.dict.size(), ZSTD_dlm_byCopy, ZSTD_dct_auto);
  ASSERT_NE(ddict, nullptr);
  ASSERT_EQ(ZSTD_DCtx_refDDict(dctx, ddict), 0u);
  Bytes out(c.content.size());
  EXPECT_EQ(ZSTD_decompressDCtx(dctx, out.data(), out.size(), c.frame.data(), c.frame.size()),
            c.content.size());
  EXPECT_EQ(out, c.content);
}

}  // namespace

namespace {

// Streams a whole frame through dctx into a buffer of `capacity`; the
// result of the last call.
size_t streamWhole(ZSTD_DCtx* dctx, const Bytes& frame, size_t capacity) {
  Bytes out(capacity);
  ZSTD_inBuffer in = {frame.data(), frame.size(), 0};
  ZSTD_outBuffer o = {out.data(), out.size(), 0};
  size_t r;
  do {
    r = ZSTD_decompressStream(dctx, &o, &in);
  } while (!ZSTD_isError(r) && r != 0 && in.pos < in.size);
  return r;
}

// A formatted dictionary whose Huffman table cannot be read is refused as
// corrupted by every path that reads it, and a frame that needs it is then
// refused for want of its dictionary; memory is blamed only when it runs out
// (ContextOwnsLoadedDictionary).
TEST(DictionaryTest, DamagedDictionaryIsReportedAsSuchOnEveryPath) {
  const FormattedCase c;
  Bytes damaged = c.dict.bytes;
  damaged[8] = 0;  // the Huffman description's header byte: an empty FSE form
  const size_t capacity = c.content.size();

  DCtxPtr dctx(ZSTD_createDCtx());
  EXPECT_EQ(codeOf(ZSTD_DCtx_loadDictionary(dctx.get(), damaged.data(), damaged.size())),
            ZSTD_error_dictionary_corrupted);
  EXPECT_EQ(codeOf(ZSTD_DCtx_loadDictionary_byReference(dctx.get(), damaged.data(),
                                                        damaged.size())),
            ZSTD_error_dictionary_corrupted);
  EXPECT_EQ(dctx->ddict, nullptr);
  // The context is left without a dictionary: the frame names one it lacks.
  Bytes out(capacity);
  EXPECT_EQ(codeOf(ZSTD_decompressDCtx(dctx.get(), out.data(), out.size(), c.frame.data(),
                                       c.frame.size())),
            ZSTD_error_dictionary_wrong);
  EXPECT_EQ(codeOf(streamWhole(dctx.get(), c.frame, capacity)), ZSTD_error_dictionary_wrong);

  ASSERT_EQ(ZSTD_DCtx_reset(dctx.get(), ZSTD_reset_session_only), 0u);
  EXPECT_EQ(codeOf(ZSTD_initDStream_usingDict(dctx.get(), damaged.data(), damaged.size())),
            ZSTD_error_dictionary_corrupted);

  // One-shot with the bytes.
  size_t result = 0;
  decodeUsingDict(c.frame, damaged, capacity, &result);
  EXPECT_EQ(codeOf(result), ZSTD_error_dictionary_corrupted);

  // No object can be made of it; referring to none leaves no dictionary.
  EXPECT_EQ(ZSTD_createDDict(damaged.data(), damaged.size()), nullptr);
  ASSERT_EQ(ZSTD_DCtx_reset(dctx.get(), ZSTD_reset_session_only), 0u);
  EXPECT_EQ(ZSTD_DCtx_refDDict(dctx.get(), nullptr), 0u);
  EXPECT_EQ(codeOf(ZSTD_decompress_usingDDict(dctx.get(), out.data(), out.size(), c.frame.data(),
                                              c.frame.size(), nullptr)),
            ZSTD_error_dictionary_wrong);
  EXPECT_EQ(codeOf(streamWhole(dctx.get(), c.frame, capacity)), ZSTD_error_dictionary_wrong);

  // A full dictionary asked for and plain text given is the wrong dictionary.
  const Bytes text = stream_test::textFixture(0, 100);
  ASSERT_EQ(ZSTD_DCtx_reset(dctx.get(), ZSTD_reset_session_only), 0u);
  EXPECT_EQ(codeOf(ZSTD_DCtx_loadDictionary_advanced(dctx.get(), text.data(), text.size(),
                                                     ZSTD_dlm_byCopy, ZSTD_dct_fullDict)),
            ZSTD_error_dictionary_wrong);
}

}  // namespace
