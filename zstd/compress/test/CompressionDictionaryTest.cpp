/*
 * Checks how compression dictionaries behave, both as bytes given to a context and as prepared
 * ZSTD_CDict objects shared between contexts. Test records and two dictionaries built from the
 * same content, one raw and one formatted with tables and an id, come from the fixtures. Small
 * helpers compress a source, decode the frame with the dictionary bytes and compare the result, so
 * a wrong history or table shows up as a failed round trip. Some tests also look inside the
 * context after a frame has begun, before any data goes in, to see how the dictionary was taken.
 * The last group feeds damaged or very short dictionaries and expects particular error codes.
 */
#include "zstd/compress/CompressionDictionary.h"

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "zstd/common/Errors.h"
#include "zstd/compress/test/DictionaryFixtures.h"
#include "zstd/compress/test/GuardedBuffer.h"
#include "zstd/compress/test/MachineFiles.h"
#include "zstd/zstd.h"

namespace {

using dict_fixture::Bytes;
using dict_fixture::concatenated;
using dict_fixture::DictLayout;
using dict_fixture::eventRecords;
using dict_fixture::formattedDictionary;

// Training records and the records compressed with them are different.
const Bytes& rawDictionary() {
  // A function-local static is built once, on first use, and keeps its address until the program
  // ends. Tests that pass these bytes by reference depend on that, since the context or prepared
  // dictionary goes on pointing at them.
  static const Bytes d = concatenated(eventRecords(120, 7));
  return d;
}

const Bytes& fullDictionary() {
  static const Bytes d = [] {
    // The content is exactly rawDictionary(), so size and ratio differences between the two kinds
    // come from the header and tables. The id stays at the fixture's default, which the tests
    // below expect to be 0x5EC0A.
    DictLayout layout;
    layout.content = rawDictionary();
    layout.literalSample = rawDictionary();
    return formattedDictionary(layout);
  }();
  return d;
}

// Decodes frame with dict (none when empty); the error name on failure.
std::string decode(const Bytes& frame, const Bytes& dict, size_t capacity, Bytes* out) {
  ZSTD_DCtx* dctx = ZSTD_createDCtx();
  // One byte more than the expected size, so a frame that decodes too long is seen as a length
  // mismatch instead of being cut to fit. It also keeps the buffer non-empty when capacity is 0.
  out->assign(capacity + 1, 0);
  const size_t r = ZSTD_decompress_usingDict(dctx, out->data(), out->size(), frame.data(),
                                             frame.size(), dict.data(), dict.size());
  ZSTD_freeDCtx(dctx);
  // The name is returned as text so that callers can compare it with "" or with the name of an
  // expected error, and a failed assertion prints the reason. On this path out keeps its full
  // working size.
  if (ZSTD_isError(r)) return ZSTD_getErrorName(r);
  out->resize(r);
  return "";
}

// The helper returns void because ASSERT_EQ needs that. A fatal failure leaves this helper alone,
// and the calling test carries on with its next statement.
void expectRoundTrip(const Bytes& frame, const Bytes& dict, const Bytes& src) {
  Bytes out;
  ASSERT_EQ(decode(frame, dict, src.size(), &out), "");
  EXPECT_TRUE(out == src);
}

// Uses a fresh context for each call, so no setting carries over from one call to the next. Since
// it returns a value it can't use ASSERT macros: an error is recorded with EXPECT and an empty
// frame is handed back.
Bytes compressWithDict(const Bytes& src, const Bytes& dict, int level) {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  Bytes frame(ZSTD_compressBound(src.size()));
  const size_t n = ZSTD_compress_usingDict(cctx, frame.data(), frame.size(), src.data(), src.size(),
                                           dict.data(), dict.size(), level);
  ZSTD_freeCCtx(cctx);
  EXPECT_FALSE(ZSTD_isError(n)) << ZSTD_getErrorName(n);
  frame.resize(ZSTD_isError(n) ? 0 : n);
  return frame;
}

// Unlike compressWithDict, it takes the caller's context, so several frames can go through one
// context. The level isn't passed because it belongs to the prepared dictionary.
Bytes compressWithCDict(ZSTD_CCtx* cctx, const Bytes& src, const ZSTD_CDict* cdict) {
  Bytes frame(ZSTD_compressBound(src.size()));
  const size_t n =
      ZSTD_compress_usingCDict(cctx, frame.data(), frame.size(), src.data(), src.size(), cdict);
  EXPECT_FALSE(ZSTD_isError(n)) << ZSTD_getErrorName(n);
  frame.resize(ZSTD_isError(n) ? 0 : n);
  return frame;
}

// Levels covering the strategies that have match finders: fast, double
// fast, greedy, lazy, lazy2, btlazy2.
constexpr int kLevels[] = {-5, 1, 3, 5, 6, 7, 12};

// Each level compresses the same source twice, once from the dictionary bytes and once from a
// prepared dictionary. Both frames are decoded with the plain bytes, as the decoder needn't know
// which way the encoder took.
TEST(CompressionDictionaryTest, BothKindsRoundTripAtEveryLevel) {
  const Bytes src = concatenated(eventRecords(40, 99));
  for (const Bytes* dict : {&rawDictionary(), &fullDictionary()}) {
    for (const int level : kLevels) {
      SCOPED_TRACE(level);
      const Bytes frame = compressWithDict(src, *dict, level);
      expectRoundTrip(frame, *dict, src);
      ZSTD_CDict* cdict = ZSTD_createCDict(dict->data(), dict->size(), level);
      ASSERT_NE(cdict, nullptr);
      ZSTD_CCtx* cctx = ZSTD_createCCtx();
      expectRoundTrip(compressWithCDict(cctx, src, cdict), *dict, src);
      ZSTD_freeCCtx(cctx);
      ZSTD_freeCDict(cdict);
    }
  }
}

TEST(CompressionDictionaryTest, FrameNamesTheDictionaryAndAnotherIsRefused) {
  const Bytes src = concatenated(eventRecords(10, 5));
  const Bytes frame = compressWithDict(src, fullDictionary(), 3);
  EXPECT_EQ(ZSTD_getDictID_fromFrame(frame.data(), frame.size()), 0x5EC0Au);
  expectRoundTrip(frame, fullDictionary(), src);

  // This dictionary differs from fullDictionary() in its id alone. The refusal below must
  // therefore come from comparing ids, because the content and tables would have decoded the frame
  // correctly.
  DictLayout other;
  other.id = 0x5EC0B;
  other.content = rawDictionary();
  other.literalSample = rawDictionary();
  Bytes out;
  EXPECT_EQ(decode(frame, formattedDictionary(other), src.size(), &out),
            ZSTD_getErrorName(ZSTD_ERROR(dictionary_wrong)));
  // With no dictionary at all, the id named in the frame has nothing to match, and the error is
  // the same as for a wrong one.
  EXPECT_EQ(decode(frame, Bytes(), src.size(), &out),
            ZSTD_getErrorName(ZSTD_ERROR(dictionary_wrong)));

  // Plain content has no id; the frame then names none.
  const Bytes plain = compressWithDict(src, rawDictionary(), 3);
  EXPECT_EQ(ZSTD_getDictID_fromFrame(plain.data(), plain.size()), 0u);
}

TEST(CompressionDictionaryTest, DictionaryIdLeftOutWhenAsked) {
  const Bytes src = concatenated(eventRecords(10, 6));
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ASSERT_EQ(ZSTD_CCtx_loadDictionary(cctx, fullDictionary().data(), fullDictionary().size()), 0u);
  // The flag changes what the header records, not whether the dictionary is used. The frame still
  // needs it, but a decoder can no longer tell which one, so the caller has to supply the right
  // bytes.
  ASSERT_FALSE(ZSTD_isError(ZSTD_CCtx_setParameter(cctx, ZSTD_c_dictIDFlag, 0)));
  Bytes frame(ZSTD_compressBound(src.size()));
  const size_t n = ZSTD_compress2(cctx, frame.data(), frame.size(), src.data(), src.size());
  ASSERT_FALSE(ZSTD_isError(n)) << ZSTD_getErrorName(n);
  frame.resize(n);
  EXPECT_EQ(ZSTD_getDictID_fromFrame(frame.data(), frame.size()), 0u);
  expectRoundTrip(frame, fullDictionary(), src);
  ZSTD_freeCCtx(cctx);
}

// One context goes through all the stages in turn: a loaded dictionary, a prefix, no dictionary, a
// prepared dictionary and a reset. The order matters, because each stage also shows that the
// previous one has been dropped.
TEST(CompressionDictionaryTest, ContextDictionariesLastAsDocumented) {
  const Bytes src = concatenated(eventRecords(8, 11));
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  Bytes frame(ZSTD_compressBound(src.size()));
  auto compress2 = [&] {
    const size_t n = ZSTD_compress2(cctx, frame.data(), frame.size(), src.data(), src.size());
    EXPECT_FALSE(ZSTD_isError(n)) << ZSTD_getErrorName(n);
    // Copies the used part out and leaves frame at its full size, because the next call writes
    // into the same buffer.
    return Bytes(frame.begin(), frame.begin() + static_cast<long>(ZSTD_isError(n) ? 0 : n));
  };
  // A loaded dictionary serves every frame, by copy and by reference.
  for (const bool byRef : {false, true}) {
    // A local copy, so that the by-reference pass has caller memory to point at. It must live
    // through both compress2 calls below. Two frames are made per pass to show that the dictionary
    // isn't used up by the first.
    Bytes dict = fullDictionary();
    ASSERT_EQ(
        ZSTD_CCtx_loadDictionary_advanced(cctx, dict.data(), dict.size(),
                                          byRef ? ZSTD_dlm_byRef : ZSTD_dlm_byCopy, ZSTD_dct_auto),
        0u);
    expectRoundTrip(compress2(), fullDictionary(), src);
    expectRoundTrip(compress2(), fullDictionary(), src);
  }
  // A prefix serves the next frame only.
  ASSERT_EQ(ZSTD_CCtx_refPrefix(cctx, rawDictionary().data(), rawDictionary().size()), 0u);
  const Bytes withPrefix = compress2();
  expectRoundTrip(withPrefix, rawDictionary(), src);
  const Bytes after = compress2();
  // Decoding without any dictionary succeeds only if the prefix was dropped after one frame and
  // the dictionary loaded in the loop did not come back in its place.
  expectRoundTrip(after, Bytes(), src);
  EXPECT_LT(withPrefix.size(), after.size());
  // Resetting the parameters drops a referenced prepared dictionary.
  ZSTD_CDict* cdict = ZSTD_createCDict(fullDictionary().data(), fullDictionary().size(), 3);
  ASSERT_EQ(ZSTD_CCtx_refCDict(cctx, cdict), 0u);
  ZSTD_CCtx_params* params = ZSTD_createCCtxParams();
  // While a prepared dictionary is referenced, replacing all the parameters is refused with
  // stage_wrong. The same call with the same params returns 0 further down, once the reset has
  // removed the reference.
  EXPECT_EQ(ZSTD_getErrorCode(ZSTD_CCtx_setParametersUsingCCtxParams(cctx, params)),
            ZSTD_error_stage_wrong);
  const Bytes withCDict = compress2();
  EXPECT_EQ(ZSTD_getDictID_fromFrame(withCDict.data(), withCDict.size()), 0x5EC0Au);
  // The context holds just a pointer to cdict, so cdict has to stay alive up to this point. The
  // next frame names no dictionary, which shows that the pointer is gone.
  ASSERT_EQ(ZSTD_CCtx_reset(cctx, ZSTD_reset_parameters), 0u);
  const Bytes plain = compress2();
  EXPECT_EQ(ZSTD_getDictID_fromFrame(plain.data(), plain.size()), 0u);
  EXPECT_EQ(ZSTD_CCtx_setParametersUsingCCtxParams(cctx, params), 0u);
  ZSTD_freeCCtxParams(params);
  ZSTD_freeCDict(cdict);
  ZSTD_freeCCtx(cctx);
}

TEST(CompressionDictionaryTest, DictionaryOperationsWaitForTheFrameToEnd) {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  const Bytes src = concatenated(eventRecords(4, 3));
  Bytes out(ZSTD_compressBound(src.size()) + 64);
  ZSTD_outBuffer output = {out.data(), out.size(), 0};
  ZSTD_inBuffer input = {src.data(), src.size(), 0};
  // ZSTD_e_continue takes the input in without ending the frame, so the context is now in the
  // middle of one. The checks that follow depend on this state.
  ASSERT_FALSE(ZSTD_isError(ZSTD_compressStream2(cctx, &output, &input, ZSTD_e_continue)));
  const Bytes& d = rawDictionary();
  EXPECT_EQ(ZSTD_getErrorCode(ZSTD_CCtx_loadDictionary(cctx, d.data(), d.size())),
            ZSTD_error_stage_wrong);
  EXPECT_EQ(ZSTD_getErrorCode(ZSTD_CCtx_refPrefix(cctx, d.data(), d.size())),
            ZSTD_error_stage_wrong);
  // Passing null would normally clear the reference, yet it is refused in mid-frame as well: the
  // stage is checked whatever the argument is.
  EXPECT_EQ(ZSTD_getErrorCode(ZSTD_CCtx_refCDict(cctx, nullptr)), ZSTD_error_stage_wrong);
  ZSTD_freeCCtx(cctx);

  // A context in caller memory cannot hold a dictionary of its own.
  std::vector<uint64_t> memory(ZSTD_estimateCCtxSize(3) / 8 + 1);
  ZSTD_CCtx* fixed = ZSTD_initStaticCCtx(memory.data(), memory.size() * 8);
  ASSERT_NE(fixed, nullptr);
  // Loading by copy needs an allocation, and a context placed in fixed memory has no allocator to
  // ask.
  EXPECT_EQ(ZSTD_getErrorCode(ZSTD_CCtx_loadDictionary(fixed, d.data(), d.size())),
            ZSTD_error_memory_allocation);
}

TEST(CompressionDictionaryTest, StreamedFramesUseTheDictionary) {
  const Bytes src = concatenated(eventRecords(600, 21));  // several blocks
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ASSERT_EQ(ZSTD_initCStream_usingDict(cctx, fullDictionary().data(), fullDictionary().size(), 4),
            0u);
  Bytes frame;
  Bytes piece(1000);
  ZSTD_inBuffer in = {src.data(), 0, 0};
  size_t r = 1;
  // The visible input grows by at most 7000 bytes past what has been consumed, while each call can
  // write at most 1000 bytes. Input and output therefore run out at different times, and the
  // encoder has to resume from both situations.
  while (r != 0) {
    in.size = std::min(src.size(), in.pos + 7000);
    ZSTD_outBuffer out = {piece.data(), piece.size(), 0};
    r = ZSTD_compressStream2(cctx, &out, &in, in.size == src.size() ? ZSTD_e_end : ZSTD_e_continue);
    ASSERT_FALSE(ZSTD_isError(r)) << ZSTD_getErrorName(r);
    frame.insert(frame.end(), piece.begin(), piece.begin() + static_cast<long>(out.pos));
    // Before the last piece of input is visible, the result says nothing about the end of the
    // frame. A 0 at that point would stop the loop early, so it is overwritten. Once ZSTD_e_end is
    // in use, 0 means the frame is complete and flushed.
    if (in.size != src.size()) r = 1;
  }
  expectRoundTrip(frame, fullDictionary(), src);
  // The same through a prepared dictionary, which stays for the next frame.
  ZSTD_CDict* cdict = ZSTD_createCDict(fullDictionary().data(), fullDictionary().size(), 4);
  ASSERT_EQ(ZSTD_initCStream_usingCDict(cctx, cdict), 0u);
  // No init call is made between the two frames, so the second one shows that the reference
  // outlives the frame it was set for.
  for (int frameNo = 0; frameNo < 2; ++frameNo) {
    Bytes out(ZSTD_compressBound(src.size()) + 64);
    ZSTD_outBuffer output = {out.data(), out.size(), 0};
    ZSTD_inBuffer input = {src.data(), src.size(), 0};
    // The output has room for the worst case, so a single call with ZSTD_e_end must finish the
    // frame and return 0.
    ASSERT_EQ(ZSTD_compressStream2(cctx, &output, &input, ZSTD_e_end), 0u);
    out.resize(output.pos);
    EXPECT_EQ(ZSTD_getDictID_fromFrame(out.data(), out.size()), 0x5EC0Au);
    expectRoundTrip(out, fullDictionary(), src);
  }
  ZSTD_freeCCtx(cctx);
  ZSTD_freeCDict(cdict);
}

// How a frame start took a prepared dictionary.
enum class Entry { kAttached, kCopied, kReloaded };

// Reads the context's internals, so it must be called after the frame has begun and before any
// source is compressed: compressing writes positions into the hash table and a copy would no
// longer match. An attached dictionary is recognised by its pointer, the other two by comparing
// tables.
Entry entryOf(const ZSTD_CCtx* cctx, const ZSTD_CDict* cdict) {
  const ZSTD_matchState_t& ms = cctx->blockState.matchState;
  if (ms.dictMatchState == &cdict->matchState) return Entry::kAttached;
  // A copy has the prepared tables (filled in full); a reload fills only
  // every third position.
  const size_t hashBytes = 4 * (size_t{1} << cdict->matchState.cParams.hashLog);
  // The hashLog comparison has to come first. It stops the memcmp from running when the context's
  // table has a different size from the prepared one.
  const bool sameTables =
      cctx->appliedParams.cParams.hashLog == cdict->matchState.cParams.hashLog &&
      memcmp(ms.hashTable, cdict->matchState.hashTable, hashBytes) == 0;
  return sameTables ? Entry::kCopied : Entry::kReloaded;
}

// Streams src in steps of `step` bytes and ends the frame; empty on an error.
Bytes streamInSteps(ZSTD_CCtx* cctx, const Bytes& src, size_t step, size_t* error) {
  // Sized for the whole frame, so the loop below never has to replace the output buffer and just
  // keeps advancing out.pos.
  Bytes frame(ZSTD_compressBound(src.size()) + 64);
  ZSTD_outBuffer out = {frame.data(), frame.size(), 0};
  ZSTD_inBuffer in = {src.data(), 0, 0};
  for (;;) {
    // With 12000 bytes and a step of 5000, fully consumed each time, the visible end moves to
    // 5000, 10000 and then 12000. The last of these switches the call to ZSTD_e_end.
    in.size = std::min(src.size(), in.pos + step);
    const bool last = in.size == src.size();
    const size_t r = ZSTD_compressStream2(cctx, &out, &in, last ? ZSTD_e_end : ZSTD_e_continue);
    if (ZSTD_isError(r)) {
      *error = r;
      return {};
    }
    // Both conditions are needed: a 0 before the last piece doesn't close the frame, and a
    // positive result with ZSTD_e_end means there is still output to flush.
    if (last && r == 0) break;
  }
  frame.resize(out.pos);
  *error = 0;
  return frame;
}

ZSTD_frameHeader headerOf(const Bytes& frame) {
  ZSTD_frameHeader h;
  // A result of 0 means the complete header was read. A positive result would be the number of
  // bytes needed to read it.
  EXPECT_EQ(ZSTD_getFrameHeader(&h, frame.data(), frame.size()), 0u);
  return h;
}

TEST(CompressionDictionaryTest, AdvancedStreamStartsTakeParametersAndFrameFlags) {
  const Bytes src = concatenated(eventRecords(300, 22));
  const Bytes& dict = fullDictionary();
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_parameters params = ZSTD_getParams(7, src.size(), dict.size());
  params.fParams = {1, 1, 1};  // content size, checksum, no dictionary id
  size_t error = 0;

  ASSERT_EQ(ZSTD_initCStream_advanced(cctx, dict.data(), dict.size(), params, src.size()), 0u);
  int value = 0;
  ZSTD_CCtx_getParameter(cctx, ZSTD_c_compressionLevel, &value);
  // The parameters came from level 7, but they are passed as explicit values and not as a level.
  // The context's level stays at its default of 3, while the strategy read next is the one from
  // params.
  EXPECT_EQ(value, 3);
  ZSTD_CCtx_getParameter(cctx, ZSTD_c_strategy, &value);
  EXPECT_EQ(value, static_cast<int>(params.cParams.strategy));
  Bytes frame = streamInSteps(cctx, src, 5000, &error);
  ASSERT_EQ(error, 0u) << ZSTD_getErrorName(error);
  ZSTD_frameHeader h = headerOf(frame);
  EXPECT_EQ(h.frameContentSize, src.size());
  EXPECT_EQ(h.checksumFlag, 1u);
  EXPECT_EQ(h.dictID, 0u);
  expectRoundTrip(frame, dict, src);

  // A pledged 0 is an empty frame while the size is recorded, none otherwise.
  ASSERT_EQ(ZSTD_initCStream_advanced(cctx, dict.data(), dict.size(), params, 0), 0u);
  // The returned frame is ignored, since the error is what matters here. With the content size
  // recorded, the pledge of 0 is taken literally and any source byte breaks it.
  streamInSteps(cctx, src, 5000, &error);
  EXPECT_EQ(ZSTD_getErrorCode(error), ZSTD_error_srcSize_wrong);
  // With the content-size flag off, the same pledge of 0 is read as an unknown size, and the
  // stream succeeds. The third flag means "no dictionary id", so clearing it brings the id back
  // into the header.
  params.fParams = {0, 0, 0};
  ASSERT_EQ(ZSTD_initCStream_advanced(cctx, dict.data(), dict.size(), params, 0), 0u);
  frame = streamInSteps(cctx, src, 5000, &error);
  ASSERT_EQ(error, 0u) << ZSTD_getErrorName(error);
  h = headerOf(frame);
  EXPECT_EQ(h.frameContentSize, ZSTD_CONTENTSIZE_UNKNOWN);
  EXPECT_EQ(h.checksumFlag, 0u);
  EXPECT_EQ(h.dictID, 0x5EC0Au);
  expectRoundTrip(frame, dict, src);

  ZSTD_parameters bad = params;
  // A window of 2^40 bytes is beyond what the library accepts, so the call fails at init, before
  // any data is given.
  bad.cParams.windowLog = 40;
  EXPECT_EQ(ZSTD_getErrorCode(ZSTD_initCStream_advanced(cctx, nullptr, 0, bad, 0)),
            ZSTD_error_parameter_outOfBound);

  // A prepared dictionary with frame flags of the caller's choosing.
  ZSTD_CDict* cdict = ZSTD_createCDict(dict.data(), dict.size(), 5);
  ASSERT_EQ(ZSTD_initCStream_usingCDict_advanced(cctx, cdict, {1, 1, 1}, src.size()), 0u);
  frame = streamInSteps(cctx, src, 3000, &error);
  ASSERT_EQ(error, 0u) << ZSTD_getErrorName(error);
  h = headerOf(frame);
  EXPECT_EQ(h.frameContentSize, src.size());
  EXPECT_EQ(h.checksumFlag, 1u);
  EXPECT_EQ(h.dictID, 0u);
  expectRoundTrip(frame, dict, src);
  // The content-size flag is on, but an unknown size leaves nothing to record, so the header
  // reports it as unknown. The third flag is 0 here, and the dictionary id appears again.
  ASSERT_EQ(ZSTD_initCStream_usingCDict_advanced(cctx, cdict, {1, 0, 0}, ZSTD_CONTENTSIZE_UNKNOWN),
            0u);
  frame = streamInSteps(cctx, src, 3000, &error);
  ASSERT_EQ(error, 0u) << ZSTD_getErrorName(error);
  h = headerOf(frame);
  EXPECT_EQ(h.frameContentSize, ZSTD_CONTENTSIZE_UNKNOWN);
  EXPECT_EQ(h.dictID, 0x5EC0Au);
  expectRoundTrip(frame, dict, src);
  ZSTD_freeCDict(cdict);
  ZSTD_freeCCtx(cctx);
}

TEST(CompressionDictionaryTest, AttachCopyOrReloadBySizeAndPreference) {
  const Bytes& dict = rawDictionary();
  // Each case compresses a slice from the front of this source. It must hold at least 200000
  // bytes, the largest size pledged in the table.
  const Bytes src = concatenated(eventRecords(1500, 31));
  struct Case {
    int level;  // of the dictionary: its strategy decides the cutoff
    // Compared with the strategy the prepared dictionary really got. If a level moved to another
    // strategy, this check would fail, instead of the case quietly testing against the wrong
    // cutoff.
    ZSTD_strategy strategy;
    unsigned long long pledged;
    ZSTD_dictAttachPref_e pref;
    int forceWindow;
    Entry expected;
  };
  // Sizes sit right at the cutoffs: 8192 attaches and 8193 copies for fast, 16384 and 16385 do the
  // same for double fast. A preference beats the size, so 60000 still attaches when forced.
  // Forcing the maximum window rules attaching out, even at 1000 bytes. The 200000 case passes 128
  // KiB (131072), and passes six times the content as long as that is at most 33333 bytes.
  const Case cases[] = {
      {1, ZSTD_fast, 8192, ZSTD_dictDefaultAttach, 0, Entry::kAttached},  // fast: cutoff 8192
      {1, ZSTD_fast, 8193, ZSTD_dictDefaultAttach, 0, Entry::kCopied},
      {1, ZSTD_fast, ZSTD_CONTENTSIZE_UNKNOWN, ZSTD_dictDefaultAttach, 0, Entry::kAttached},
      {3, ZSTD_dfast, 16384, ZSTD_dictDefaultAttach, 0, Entry::kAttached},  // double fast: 16384
      {3, ZSTD_dfast, 16385, ZSTD_dictDefaultAttach, 0, Entry::kCopied},
      {3, ZSTD_dfast, 60000, ZSTD_dictForceAttach, 0, Entry::kAttached},
      {3, ZSTD_dfast, 1000, ZSTD_dictForceCopy, 0, Entry::kCopied},
      {3, ZSTD_dfast, 1000, ZSTD_dictForceLoad, 0, Entry::kReloaded},
      {3, ZSTD_dfast, 1000, ZSTD_dictDefaultAttach, 1, Entry::kCopied},  // forceMaxWindow
      // The lazy strategies search an attached dictionary in place too.
      {5, ZSTD_greedy, 1000, ZSTD_dictDefaultAttach, 0, Entry::kAttached},
      {12, ZSTD_btlazy2, ZSTD_CONTENTSIZE_UNKNOWN, ZSTD_dictForceAttach, 0, Entry::kAttached},
      // A source of at least 128 KiB and six times the content reloads it.
      {3, ZSTD_dfast, 200000, ZSTD_dictDefaultAttach, 0, Entry::kReloaded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.level << " " << c.pledged << " " << c.pref);
    ZSTD_CDict* cdict = ZSTD_createCDict(dict.data(), dict.size(), c.level);
    ASSERT_NE(cdict, nullptr);
    EXPECT_EQ(ZSTD_getCParamsFromCDict(cdict).strategy, c.strategy);
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    ASSERT_FALSE(ZSTD_isError(ZSTD_CCtx_setParameter(cctx, ZSTD_c_forceAttachDict, c.pref)));
    ASSERT_FALSE(ZSTD_isError(ZSTD_CCtx_setParameter(cctx, ZSTD_c_forceMaxWindow, c.forceWindow)));
    // An unknown pledge still needs real data to compress, so 5000 bytes are used. In the other
    // cases the slice has exactly the pledged length, because ending the frame with a different
    // amount is an error.
    const size_t size =
        c.pledged == ZSTD_CONTENTSIZE_UNKNOWN ? 5000 : static_cast<size_t>(c.pledged);
    const Bytes part(src.begin(), src.begin() + static_cast<long>(size));
    // Begin and end are separate calls so that entryOf can look at the context in between, while
    // its tables still hold nothing but the dictionary.
    ASSERT_EQ(ZSTD_compressBegin_usingCDict_advanced(cctx, cdict, ZSTD_frameParameters{1, 1, 0},
                                                     c.pledged),
              0u);
    EXPECT_EQ(static_cast<int>(entryOf(cctx, cdict)), static_cast<int>(c.expected));
    Bytes frame(ZSTD_compressBound(size));
    const size_t n = ZSTD_compressEnd(cctx, frame.data(), frame.size(), part.data(), part.size());
    ASSERT_FALSE(ZSTD_isError(n)) << ZSTD_getErrorName(n);
    frame.resize(n);
    expectRoundTrip(frame, dict, part);
    ZSTD_freeCCtx(cctx);
    ZSTD_freeCDict(cdict);
  }
}

// Bytes that read as a full dictionary, prepared as raw content: attached,
// copied and reloaded, the frame's history is the whole of those bytes.
TEST(CompressionDictionaryTest, RawContentStaysRawOnEveryPath) {
  const Bytes& dict = fullDictionary();
  const Bytes src = concatenated(eventRecords(40, 77));
  ZSTD_CDict* cdict = ZSTD_createCDict_advanced(dict.data(), dict.size(), ZSTD_dlm_byCopy,
                                                ZSTD_dct_rawContent, ZSTD_getCParams(3, 0, 0),
                                                ZSTD_customMem{});
  ASSERT_NE(cdict, nullptr);
  // The bytes carry an id in their header, but as raw content they are not parsed, so the prepared
  // dictionary reports none.
  EXPECT_EQ(ZSTD_getDictID_fromCDict(cdict), 0u);
  for (ZSTD_dictAttachPref_e pref : {ZSTD_dictForceAttach, ZSTD_dictForceCopy, ZSTD_dictForceLoad}) {
    SCOPED_TRACE(pref);
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    ASSERT_FALSE(ZSTD_isError(ZSTD_CCtx_setParameter(cctx, ZSTD_c_forceAttachDict, pref)));
    ASSERT_EQ(ZSTD_compressBegin_usingCDict_advanced(cctx, cdict, ZSTD_frameParameters{1, 1, 0},
                                                     src.size()),
              0u);
    Bytes frame(ZSTD_compressBound(src.size()));
    const size_t n = ZSTD_compressEnd(cctx, frame.data(), frame.size(), src.data(), src.size());
    ZSTD_freeCCtx(cctx);
    ASSERT_FALSE(ZSTD_isError(n)) << ZSTD_getErrorName(n);
    frame.resize(n);
    ZSTD_DCtx* dctx = ZSTD_createDCtx();
    // The decoder has to be told that this is raw content too. The decode() helper would recognise
    // the magic and take the header and tables out of the history, and offsets reaching into them
    // would no longer match.
    ASSERT_EQ(ZSTD_DCtx_loadDictionary_advanced(dctx, dict.data(), dict.size(), ZSTD_dlm_byCopy,
                                                ZSTD_dct_rawContent),
              0u);
    Bytes out(src.size() + 1);
    const size_t r = ZSTD_decompressDCtx(dctx, out.data(), out.size(), frame.data(), frame.size());
    ZSTD_freeDCtx(dctx);
    ASSERT_FALSE(ZSTD_isError(r)) << ZSTD_getErrorName(r);
    out.resize(r);
    EXPECT_TRUE(out == src);
  }
  ZSTD_freeCDict(cdict);
}

TEST(CompressionDictionaryTest, LargeSourceGivesTheSameFrameFromPreparedAndRawBytes) {
  // At least 128 KiB and six times the content: the prepared dictionary is
  // reloaded with the level's parameters for the source, exactly as the raw
  // bytes are.
  const Bytes src = concatenated(eventRecords(1200, 41));
  // Guards the premise of the test: with a shorter source the dictionary would not be reloaded.
  // The formatted size includes the tables, so this asks for a little more than six times the
  // content.
  ASSERT_GE(src.size(), size_t{6} * fullDictionary().size());
  for (const int level : {1, 3, 6}) {
    SCOPED_TRACE(level);
    ZSTD_CDict* cdict = ZSTD_createCDict(fullDictionary().data(), fullDictionary().size(), level);
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    const Bytes prepared = compressWithCDict(cctx, src, cdict);
    // Comparing the frames byte for byte is stricter than a round trip. A different parameter
    // choice or table fill would still decode, but would probably give other bytes.
    EXPECT_TRUE(prepared == compressWithDict(src, fullDictionary(), level));
    expectRoundTrip(prepared, fullDictionary(), src);
    ZSTD_freeCCtx(cctx);
    ZSTD_freeCDict(cdict);
  }
}

TEST(CompressionDictionaryTest, ByReferenceKeepsTheDictionaryParameters) {
  const Bytes src = concatenated(eventRecords(1200, 43));
  ZSTD_CDict* cdict =
      ZSTD_createCDict_byReference(rawDictionary().data(), rawDictionary().size(), 1);
  ASSERT_NE(cdict, nullptr);
  // Level 1 was requested, but a dictionary made by reference records 0. The source has as many
  // records as in the test above, where the level's parameters for the source were used; here the
  // dictionary's own parameters must be kept.
  EXPECT_EQ(cdict->compressionLevel, 0);
  // The pointer is the caller's own, with no copy made, so the bytes must outlive cdict. The
  // static behind rawDictionary() does.
  EXPECT_EQ(cdict->dictContent, rawDictionary().data());
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ASSERT_EQ(ZSTD_compressBegin_usingCDict_advanced(cctx, cdict, ZSTD_frameParameters{1, 0, 0},
                                                   src.size()),
            0u);
  EXPECT_EQ(cctx->appliedParams.cParams.strategy, ZSTD_getCParamsFromCDict(cdict).strategy);
  EXPECT_EQ(cctx->appliedParams.cParams.hashLog, ZSTD_getCParamsFromCDict(cdict).hashLog);
  ZSTD_freeCCtx(cctx);
  ZSTD_freeCDict(cdict);
}

TEST(CompressionDictionaryTest, PreparedDictionarySharedByThreads) {
  ZSTD_CDict* cdict = ZSTD_createCDict(fullDictionary().data(), fullDictionary().size(), 3);
  ASSERT_NE(cdict, nullptr);
  const size_t before = ZSTD_sizeof_CDict(cdict);
  constexpr int kThreads = 4;
  // The outer frames vector gets its full length before any thread starts, so each thread appends
  // to its own element and nothing is moved under another thread. The inputs are filled beforehand
  // and then just read. That is why no lock is needed.
  std::vector<std::vector<Bytes>> inputs, frames(kThreads);
  for (int t = 0; t < kThreads; ++t) inputs.push_back(eventRecords(60, 100 + t));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value because the loop changes t while the threads are running.
    // Everything else is shared by reference and stays alive until the joins.
    threads.emplace_back([&, t] {
      ZSTD_CCtx* cctx = ZSTD_createCCtx();
      for (const Bytes& record : inputs[t]) {
        Bytes frame(ZSTD_compressBound(record.size()));
        const size_t n = ZSTD_compress_usingCDict(cctx, frame.data(), frame.size(), record.data(),
                                                  record.size(), cdict);
        // A failure inside a thread is stored as an empty frame. The main thread finds it after
        // the joins, when the round trip doesn't give back the record.
        frame.resize(ZSTD_isError(n) ? 0 : n);
        frames[t].push_back(frame);
      }
      ZSTD_freeCCtx(cctx);
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) {
    for (size_t i = 0; i < inputs[t].size(); ++i) {
      expectRoundTrip(frames[t][i], fullDictionary(), inputs[t][i]);
    }
  }
  EXPECT_EQ(ZSTD_sizeof_CDict(cdict), before);
  ZSTD_freeCDict(cdict);
}

TEST(CompressionDictionaryTest, DictionaryShrinksSmallRecords) {
  const std::vector<Bytes> records = eventRecords(300, 77);
  ZSTD_CDict* raw = ZSTD_createCDict(rawDictionary().data(), rawDictionary().size(), 3);
  ZSTD_CDict* full = ZSTD_createCDict(fullDictionary().data(), fullDictionary().size(), 3);
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  size_t input = 0, plain = 0, withRaw = 0, withFull = 0;
  for (const Bytes& r : records) {
    input += r.size();
    Bytes frame(ZSTD_compressBound(r.size()));
    const size_t n = ZSTD_compressCCtx(cctx, frame.data(), frame.size(), r.data(), r.size(), 3);
    ASSERT_FALSE(ZSTD_isError(n));
    plain += n;
    withRaw += compressWithCDict(cctx, r, raw).size();
    withFull += compressWithCDict(cctx, r, full).size();
  }
  RecordProperty("input", static_cast<int>(input));
  RecordProperty("without", static_cast<int>(plain));
  RecordProperty("raw_content", static_cast<int>(withRaw));
  RecordProperty("full", static_cast<int>(withFull));
  // Raw content must save more than half: if the plain frames add up to 1000 bytes, those with the
  // dictionary may take at most 499.
  EXPECT_LT(withRaw * 2, plain);
  // Both dictionaries have the same content, so the further gain has to come from the prepared
  // tables, which spare small frames from carrying their own. It must outweigh the dictionary id
  // written in each header.
  EXPECT_LT(withFull, withRaw);
  ZSTD_freeCCtx(cctx);
  ZSTD_freeCDict(raw);
  ZSTD_freeCDict(full);
}

// --- Untrusted dictionary bytes ---------------------------------------------

size_t insert(const Bytes& dict, ZSTD_dictContentType_e type) {
  // Runs the bytes through the prepared path first. Its result isn't checked, as creation reports
  // failure by null and gives no reason; freeing null is allowed.
  ZSTD_CDict* cdict =
      ZSTD_createCDict_advanced(dict.data(), dict.size(), ZSTD_dlm_byRef, type,
                                ZSTD_getCParams(3, 0, dict.size()), ZSTD_defaultCMem);
  ZSTD_freeCDict(cdict);
  // The same bytes into a context directly, for the error code.
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_CCtx_params params;
  ZSTD_CCtxParams_init(&params, 3);
  // Replaces the level's parameters with ones chosen for this dictionary size, so both paths read
  // the bytes under the same settings.
  params.cParams = ZSTD_getCParams(3, 0, dict.size());
  const size_t r =
      ZSTD_compressBegin_internal(cctx, dict.data(), dict.size(), type, ZSTD_fillFast, nullptr,
                                  &params, ZSTD_CONTENTSIZE_UNKNOWN, ZSTDb_not_buffered);
  ZSTD_freeCCtx(cctx);
  // Turns any success value into 0, so callers can compare with 0 directly, while an error keeps
  // its code for ZSTD_getErrorCode.
  return ZSTD_isError(r) ? r : 0;
}

TEST(CompressionDictionaryTest, ShortDictionariesAreIgnoredOrRefusedWithoutReadingPast) {
  const std::string magic = "\x37\xA4\x30\xEC";
  // The lengths are 3, 4 and 7 bytes, each short of the 8 that the magic and the id take together.
  // With automatic detection they count as no dictionary, but a caller that insists on a formatted
  // one gets an error.
  for (const std::string& bytes : {magic.substr(0, 3), magic, magic + "abc"}) {
    SCOPED_TRACE(bytes.size());
    GuardedBuffer guarded(bytes);
    const Bytes dict(guarded.begin(), guarded.end());
    EXPECT_EQ(insert(dict, ZSTD_dct_auto), 0u);
    EXPECT_EQ(ZSTD_getErrorCode(insert(dict, ZSTD_dct_fullDict)), ZSTD_error_dictionary_wrong);
    // Read in place where they end at an unreadable page.
    ZSTD_CDict* cdict = ZSTD_createCDict_byReference(guarded.begin(), bytes.size(), 3);
    ASSERT_NE(cdict, nullptr);
    EXPECT_EQ(ZSTD_getDictID_fromCDict(cdict), 0u);
    ZSTD_freeCDict(cdict);
    EXPECT_EQ(
        ZSTD_createCDict_advanced(guarded.begin(), bytes.size(), ZSTD_dlm_byRef, ZSTD_dct_fullDict,
                                  ZSTD_getCParams(3, 0, 0), ZSTD_defaultCMem),
        nullptr);
  }
  // Content without the magic is refused only when a formatted one is required.
  EXPECT_EQ(insert(rawDictionary(), ZSTD_dct_auto), 0u);
  EXPECT_EQ(ZSTD_getErrorCode(insert(rawDictionary(), ZSTD_dct_fullDict)),
            ZSTD_error_dictionary_wrong);
  // Raw content is never parsed, even with the magic.
  EXPECT_EQ(insert(fullDictionary(), ZSTD_dct_rawContent), 0u);
}

TEST(CompressionDictionaryTest, MalformedFormattedDictionariesAreRefused) {
  // Every case starts from a new sound layout and spoils one thing, so a refusal can be put down
  // to that change.
  auto layout = [] {
    DictLayout s;
    s.content = rawDictionary();
    s.literalSample = rawDictionary();
    return s;
  };
  std::vector<std::pair<std::string, Bytes>> cases;
  {
    DictLayout s = layout();
    s.zeroMatchLengthCode = 40;
    cases.emplace_back("match-length code 40 without probability", formattedDictionary(s));
  }
  {
    DictLayout s = layout();
    // An offset may not reach further back than the content: with 1000 bytes of content, this
    // would be 1001.
    s.rep[1] = static_cast<uint32_t>(s.content.size()) + 1;
    cases.emplace_back("repeat offset beyond the content", formattedDictionary(s));
  }
  {
    DictLayout s = layout();
    s.rep[2] = 0;
    cases.emplace_back("repeat offset 0", formattedDictionary(s));
  }
  {
    DictLayout s = layout();
    // An offset code n covers values from 2^n upwards. A 128 KiB block is 2^17 bytes, so offsets
    // across the block and the content need code 17, far above the 12 allowed here.
    s.offsetCodes = 12;  // the content and a block reach offset code 17
    cases.emplace_back("offset codes stop short", formattedDictionary(s));
  }
  {
    DictLayout s = layout();
    s.uncodedByte = 0x07;
    cases.emplace_back("Huffman code without byte 0x07", formattedDictionary(s));
  }
  // Cut inside each section: the tables and the repeat offsets.
  const Bytes good = formattedDictionary(layout());
  // The content is the last part of a dictionary, so its start follows from the sizes. The three
  // repeat offsets, 4 bytes each, come just before it: cutting at contentStart - 12 removes all of
  // them, and at contentStart - 1 it leaves 11 of their 12 bytes.
  const size_t contentStart = good.size() - rawDictionary().size();
  for (const size_t cut : {size_t{9}, size_t{40}, contentStart - 12, contentStart - 1}) {
    cases.emplace_back("cut at " + std::to_string(cut),
                       Bytes(good.begin(), good.begin() + static_cast<long>(cut)));
  }
  for (const auto& [name, dict] : cases) {
    SCOPED_TRACE(name);
    // Automatic detection does not fall back to raw content here. Once the magic is present,
    // damage behind it is an error.
    EXPECT_EQ(ZSTD_getErrorCode(insert(dict, ZSTD_dct_auto)), ZSTD_error_dictionary_corrupted);
    EXPECT_EQ(ZSTD_createCDict(dict.data(), dict.size(), 3), nullptr);
    // Loaded into a context, it is refused as damaged when the frame starts.
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    // Loading returns 0 because the bytes are stored without being parsed. The damage is reported
    // by the first compression that has to use them.
    ASSERT_EQ(ZSTD_CCtx_loadDictionary(cctx, dict.data(), dict.size()), 0u);
    Bytes frame(256);
    EXPECT_EQ(ZSTD_getErrorCode(ZSTD_compress2(cctx, frame.data(), frame.size(), "abc", 3)),
              ZSTD_error_dictionary_corrupted);
    ZSTD_freeCCtx(cctx);
  }
  // The sound dictionary reads.
  EXPECT_EQ(insert(good, ZSTD_dct_fullDict), 0u);
}

TEST(CompressionDictionaryTest, BytesTheDictionaryNeverSawStillRoundTrip) {
  // The Huffman code comes from text only; the records carry binary bytes
  // (a shared library's) that the text never had.
  DictLayout s;
  s.content = rawDictionary();
  s.literalSample = rawDictionary();
  const Bytes dict = formattedDictionary(s);
  const std::string& binary = sharedLibraryBytes();
  std::vector<Bytes> records = eventRecords(20, 55);
  for (size_t i = 0; i < records.size(); ++i) {
    // The multiplier spreads the starting points over the library. For the 20 records the longest
    // piece is 40 + 25 * 19 = 515 bytes, which fits in the 600 kept free at the end. The library
    // must be larger than 600 bytes for the remainder to be valid.
    const size_t at = (i * 7919) % (binary.size() - 600);
    records[i].insert(records[i].end(), binary.begin() + static_cast<long>(at),
                      binary.begin() + static_cast<long>(at + 40 + 25 * i));
  }
  ZSTD_CDict* cdict = ZSTD_createCDict(dict.data(), dict.size(), 3);
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  for (const Bytes& r : records) {
    expectRoundTrip(compressWithCDict(cctx, r, cdict), dict, r);
    expectRoundTrip(compressWithDict(r, dict, 1), dict, r);
  }
  ZSTD_freeCCtx(cctx);
  ZSTD_freeCDict(cdict);
}

TEST(CompressionDictionaryTest, SizesAndCallerMemory) {
  const Bytes& dict = fullDictionary();
  for (const int level : {1, 3, 7}) {
    SCOPED_TRACE(level);
    const ZSTD_compressionParameters cParams = ZSTD_getCParams(level, 0, dict.size());
    ZSTD_CDict* cdict = ZSTD_createCDict(dict.data(), dict.size(), level);
    ASSERT_NE(cdict, nullptr);
    // The estimate must be exact, not just an upper bound, for a dictionary that holds its own
    // copy of the bytes.
    EXPECT_EQ(ZSTD_sizeof_CDict(cdict), ZSTD_estimateCDictSize(dict.size(), level));
    EXPECT_EQ(ZSTD_getDictID_fromCDict(cdict), 0x5EC0Au);
    ZSTD_freeCDict(cdict);

    const size_t need = ZSTD_estimateCDictSize_advanced(dict.size(), cParams, ZSTD_dlm_byRef);
    // Two extra words leave room for the shifted placement below. If need is 1000, this gives 127
    // words, or 1016 bytes, and a start at offset 4 ends at 1004.
    std::vector<uint64_t> memory(need / 8 + 2);
    // One byte less than the estimate must be refused, which shows that the estimate is also the
    // minimum.
    EXPECT_EQ(ZSTD_initStaticCDict(memory.data(), need - 1, dict.data(), dict.size(),
                                   ZSTD_dlm_byRef, ZSTD_dct_auto, cParams),
              nullptr);
    // The size is sufficient here, but the start is 4 bytes off the 8-byte alignment, so the
    // placement is refused.
    EXPECT_EQ(ZSTD_initStaticCDict(reinterpret_cast<uint8_t*>(memory.data()) + 4, need, dict.data(),
                                   dict.size(), ZSTD_dlm_byRef, ZSTD_dct_auto, cParams),
              nullptr);
    // The dictionary lives inside memory and points at dict, so both must outlive its use. It is
    // not passed to ZSTD_freeCDict; the vector releases the space.
    const ZSTD_CDict* placed = ZSTD_initStaticCDict(memory.data(), need, dict.data(), dict.size(),
                                                    ZSTD_dlm_byRef, ZSTD_dct_auto, cParams);
    ASSERT_EQ(static_cast<const void*>(placed), memory.data());
    const Bytes src = concatenated(eventRecords(30, 61));
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    expectRoundTrip(compressWithCDict(cctx, src, placed), dict, src);
    ZSTD_freeCCtx(cctx);
  }
  EXPECT_EQ(ZSTD_freeCDict(nullptr), 0u);
  EXPECT_EQ(ZSTD_sizeof_CDict(nullptr), 0u);
  // Custom memory functions have to be given as a pair or not at all. An allocator without a
  // matching free function yields no dictionary.
  const ZSTD_customMem halfSet = {[](void*, size_t) -> void* { return nullptr; }, nullptr, nullptr};
  EXPECT_EQ(ZSTD_createCDict_advanced(dict.data(), dict.size(), ZSTD_dlm_byCopy, ZSTD_dct_auto,
                                      ZSTD_getCParams(3, 0, 0), halfSet),
            nullptr);
}

}  // namespace
