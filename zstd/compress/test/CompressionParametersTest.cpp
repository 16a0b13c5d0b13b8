#include "zstd/compress/CompressionParameters.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>

#include <memory>
#include <ostream>
#include <vector>

#include "zstd/compress/LevelTable.h"
#include "zstd/zstd.h"

// Found by argument-dependent lookup: the record lives in the global namespace.
static bool operator==(const ZSTD_compressionParameters& a, const ZSTD_compressionParameters& b) {
  return a.windowLog == b.windowLog && a.chainLog == b.chainLog && a.hashLog == b.hashLog &&
         a.searchLog == b.searchLog && a.minMatch == b.minMatch &&
         a.targetLength == b.targetLength && a.strategy == b.strategy;
}

static std::ostream& operator<<(std::ostream& os, const ZSTD_compressionParameters& c) {
  return os << "{W " << c.windowLog << " C " << c.chainLog << " H " << c.hashLog << " S "
            << c.searchLog << " M " << c.minMatch << " T " << c.targetLength << " St " << c.strategy
            << "}";
}

namespace {

struct ParamsDeleter {
  void operator()(ZSTD_CCtx_params* p) const { ZSTD_freeCCtxParams(p); }
};
using ParamsPtr = std::unique_ptr<ZSTD_CCtx_params, ParamsDeleter>;

ParamsPtr newParams() {
  ParamsPtr p(ZSTD_createCCtxParams());
  EXPECT_NE(p, nullptr);
  return p;
}

int readBack(const ZSTD_CCtx_params* p, ZSTD_cParameter id) {
  int value = 0x5A5A5A5A;
  EXPECT_EQ(ZSTD_CCtxParams_getParameter(p, id, &value), 0u) << id;
  return value;
}

bool sameBytes(const ZSTD_CCtx_params& a, const ZSTD_CCtx_params& b) {
  return memcmp(&a, &b, sizeof a) == 0;
}

ZSTD_compressionParameters cp(unsigned w, unsigned c, unsigned h, unsigned s, unsigned m,
                              unsigned t, int st) {
  return {w, c, h, s, m, t, static_cast<ZSTD_strategy>(st)};
}

// The numeric parameters: bounds as queried, and whether 0 also resets the
// field (accepted although outside the bounds).
struct NumericCase {
  ZSTD_cParameter id;
  int lower;
  int upper;
  bool zeroResets;
};

const NumericCase kNumeric[] = {
    {ZSTD_c_format, 0, 1, false},
    {ZSTD_c_windowLog, 10, 31, true},
    {ZSTD_c_hashLog, 6, 30, true},
    {ZSTD_c_chainLog, 6, 30, true},
    {ZSTD_c_searchLog, 1, 30, true},
    {ZSTD_c_minMatch, 3, 7, true},
    {ZSTD_c_targetLength, 0, 131072, false},
    {ZSTD_c_strategy, 1, 9, true},
    {ZSTD_c_ldmHashLog, 6, 30, true},
    {ZSTD_c_ldmMinMatch, 4, 4096, true},
    {ZSTD_c_ldmBucketSizeLog, 1, 8, true},
    {ZSTD_c_ldmHashRateLog, 0, 25, false},
    {ZSTD_c_forceAttachDict, 0, 3, false},
    {ZSTD_c_literalCompressionMode, 0, 2, false},
    {ZSTD_c_targetCBlockSize, 64, 131072, true},
    {ZSTD_c_srcSizeHint, 0, INT_MAX, false},
};

// Parameters that take any value and store whether it is nonzero.
const ZSTD_cParameter kFlags[] = {ZSTD_c_enableLongDistanceMatching, ZSTD_c_contentSizeFlag,
                                  ZSTD_c_checksumFlag, ZSTD_c_dictIDFlag, ZSTD_c_forceMaxWindow};

// Worker settings: only 0 is accepted; bounds as queried.
struct WorkerCase {
  ZSTD_cParameter id;
  int upper;
  bool readable;
};
const WorkerCase kWorkers[] = {{ZSTD_c_nbWorkers, 0, true},
                               {ZSTD_c_jobSize, 0, false},
                               {ZSTD_c_overlapLog, 9, false},
                               {ZSTD_c_rsyncable, 1, false}};

TEST(CompressionParametersTest, NumericParametersAreBoundedSetReadBackAndRefusedBeyond) {
  for (const NumericCase& c : kNumeric) {
    SCOPED_TRACE(c.id);
    const ZSTD_bounds b = ZSTD_cParam_getBounds(c.id);
    EXPECT_EQ(b.error, 0u);
    EXPECT_EQ(b.lowerBound, c.lower);
    EXPECT_EQ(b.upperBound, c.upper);

    ParamsPtr p = newParams();
    for (int v : {c.lower, c.upper, c.lower + (c.upper - c.lower) / 2}) {
      EXPECT_EQ(ZSTD_CCtxParams_setParameter(p.get(), c.id, v), static_cast<size_t>(v));
      EXPECT_EQ(readBack(p.get(), c.id), v);
    }
    const ZSTD_CCtx_params before = *p;
    std::vector<int> refused = {c.lower - 1, INT_MIN};
    if (c.upper < INT_MAX) refused.push_back(c.upper + 1);
    for (int v : refused) {
      if (v == 0 && c.zeroResets) continue;
      EXPECT_EQ(ZSTD_getErrorCode(ZSTD_CCtxParams_setParameter(p.get(), c.id, v)),
                ZSTD_error_parameter_outOfBound)
          << v;
      EXPECT_TRUE(sameBytes(*p, before)) << v;
    }
    if (c.zeroResets) {
      EXPECT_EQ(ZSTD_CCtxParams_setParameter(p.get(), c.id, 0), 0u);
      EXPECT_EQ(readBack(p.get(), c.id), 0);
    }
  }
}

TEST(CompressionParametersTest, FlagsStoreWhetherTheValueIsNonzero) {
  for (ZSTD_cParameter id : kFlags) {
    SCOPED_TRACE(id);
    const ZSTD_bounds b = ZSTD_cParam_getBounds(id);
    EXPECT_EQ(b.error, 0u);
    EXPECT_EQ(b.lowerBound, 0);
    EXPECT_EQ(b.upperBound, 1);
    ParamsPtr p = newParams();
    for (int v : {7, -3, INT_MIN, 1, 0}) {
      const int expected = v != 0;
      EXPECT_EQ(ZSTD_CCtxParams_setParameter(p.get(), id, v), static_cast<size_t>(expected));
      EXPECT_EQ(readBack(p.get(), id), expected);
    }
  }
}

TEST(CompressionParametersTest, DictIdFlagIsStoredInverted) {
  ParamsPtr p = newParams();
  EXPECT_EQ(readBack(p.get(), ZSTD_c_dictIDFlag), 1);
  EXPECT_EQ(ZSTD_CCtxParams_setParameter(p.get(), ZSTD_c_dictIDFlag, 0), 0u);
  EXPECT_EQ(p->fParams.noDictIDFlag, 1);
  EXPECT_EQ(readBack(p.get(), ZSTD_c_dictIDFlag), 0);
  EXPECT_EQ(ZSTD_CCtxParams_setParameter(p.get(), ZSTD_c_dictIDFlag, 9), 1u);
  EXPECT_EQ(p->fParams.noDictIDFlag, 0);
}

TEST(CompressionParametersTest, WorkerSettingsAcceptOnlyZero) {
  for (const WorkerCase& c : kWorkers) {
    SCOPED_TRACE(c.id);
    const ZSTD_bounds b = ZSTD_cParam_getBounds(c.id);
    EXPECT_EQ(b.error, 0u);
    EXPECT_EQ(b.lowerBound, 0);
    EXPECT_EQ(b.upperBound, c.upper);
    ParamsPtr p = newParams();
    const ZSTD_CCtx_params before = *p;
    EXPECT_EQ(ZSTD_CCtxParams_setParameter(p.get(), c.id, 0), 0u);
    for (int v : {1, c.upper, -1}) {
      if (v == 0) continue;
      EXPECT_EQ(ZSTD_getErrorCode(ZSTD_CCtxParams_setParameter(p.get(), c.id, v)),
                ZSTD_error_parameter_unsupported);
    }
    EXPECT_TRUE(sameBytes(*p, before));
    int value = 12345;
    const size_t r = ZSTD_CCtxParams_getParameter(p.get(), c.id, &value);
    if (c.readable) {
      EXPECT_EQ(r, 0u);
      EXPECT_EQ(value, 0);
    } else {
      EXPECT_EQ(ZSTD_getErrorCode(r), ZSTD_error_parameter_unsupported);
      EXPECT_EQ(value, 12345);
    }
  }
}

TEST(CompressionParametersTest, UnknownIdsAreUnsupported) {
  ParamsPtr p = newParams();
  const ZSTD_CCtx_params before = *p;
  for (int raw : {0, 1, 9, 11, 99, 108, 159, 165, 199, 203, 399, 403, 499, 501, 999, 1005, 1023}) {
    const ZSTD_cParameter id = static_cast<ZSTD_cParameter>(raw);
    SCOPED_TRACE(raw);
    const ZSTD_bounds b = ZSTD_cParam_getBounds(id);
    EXPECT_EQ(ZSTD_getErrorCode(b.error), ZSTD_error_parameter_unsupported);
    EXPECT_EQ(b.lowerBound, 0);
    EXPECT_EQ(b.upperBound, 0);
    EXPECT_EQ(ZSTD_getErrorCode(ZSTD_CCtxParams_setParameter(p.get(), id, 0)),
              ZSTD_error_parameter_unsupported);
    int value = 77;
    EXPECT_EQ(ZSTD_getErrorCode(ZSTD_CCtxParams_getParameter(p.get(), id, &value)),
              ZSTD_error_parameter_unsupported);
    EXPECT_EQ(value, 77);
  }
  EXPECT_TRUE(sameBytes(*p, before));
}

TEST(CompressionParametersTest, LevelIsClampedZeroKeepsItNegativeReportsZero) {
  EXPECT_EQ(ZSTD_minCLevel(), -131072);
  EXPECT_EQ(ZSTD_maxCLevel(), 22);
  const ZSTD_bounds b = ZSTD_cParam_getBounds(ZSTD_c_compressionLevel);
  EXPECT_EQ(b.lowerBound, -131072);
  EXPECT_EQ(b.upperBound, 22);

  struct Case {
    int value;
    size_t reported;
    int stored;
  };
  const Case cases[] = {
      {7, 7, 7},   {0, 7, 7},  {23, 22, 22},          {1000, 22, 22},        {INT_MAX, 22, 22},
      {-5, 0, -5}, {0, 0, -5}, {-200000, 0, -131072}, {INT_MIN, 0, -131072}, {-131072, 0, -131072},
      {1, 1, 1},
  };
  ParamsPtr p = newParams();
  EXPECT_EQ(readBack(p.get(), ZSTD_c_compressionLevel), 3);
  for (const Case& c : cases) {
    EXPECT_EQ(ZSTD_CCtxParams_setParameter(p.get(), ZSTD_c_compressionLevel, c.value), c.reported)
        << c.value;
    EXPECT_EQ(readBack(p.get(), ZSTD_c_compressionLevel), c.stored) << c.value;
  }
}

TEST(CompressionParametersTest, NewAndResetSetsHoldTheDefaults) {
  ParamsPtr p = newParams();
  ZSTD_CCtx_params expected{};
  expected.compressionLevel = 3;
  expected.fParams.contentSizeFlag = 1;
  EXPECT_TRUE(sameBytes(*p, expected));

  ZSTD_CCtxParams_setParameter(p.get(), ZSTD_c_windowLog, 20);
  ZSTD_CCtxParams_setParameter(p.get(), ZSTD_c_checksumFlag, 1);
  ZSTD_CCtxParams_setParameter(p.get(), ZSTD_c_compressionLevel, 9);
  EXPECT_EQ(ZSTD_CCtxParams_reset(p.get()), 0u);
  EXPECT_TRUE(sameBytes(*p, expected));

  // init stores the level as given, without range test.
  EXPECT_EQ(ZSTD_CCtxParams_init(p.get(), 99), 0u);
  expected.compressionLevel = 99;
  EXPECT_TRUE(sameBytes(*p, expected));

  EXPECT_EQ(ZSTD_getErrorCode(ZSTD_CCtxParams_reset(nullptr)), ZSTD_error_GENERIC);
  EXPECT_EQ(ZSTD_getErrorCode(ZSTD_CCtxParams_init(nullptr, 3)), ZSTD_error_GENERIC);
  EXPECT_EQ(ZSTD_freeCCtxParams(nullptr), 0u);
}

TEST(CompressionParametersTest, InitAdvancedCopiesValidParametersAndRefusesOthers) {
  ParamsPtr p = newParams();
  ZSTD_CCtxParams_setParameter(p.get(), ZSTD_c_ldmHashLog, 20);
  const ZSTD_parameters valid = {cp(20, 16, 17, 2, 5, 8, ZSTD_lazy), {0, 1, 1}};
  EXPECT_EQ(ZSTD_CCtxParams_init_advanced(p.get(), valid), 0u);
  EXPECT_EQ(p->cParams, valid.cParams);
  EXPECT_EQ(p->fParams.contentSizeFlag, 0);
  EXPECT_EQ(p->fParams.checksumFlag, 1);
  EXPECT_EQ(p->fParams.noDictIDFlag, 1);
  EXPECT_EQ(p->compressionLevel, 3);
  EXPECT_EQ(p->ldmParams.hashLog, 0u);  // cleared

  ZSTD_parameters invalid = valid;
  invalid.cParams.minMatch = 8;
  const ZSTD_CCtx_params before = *p;
  EXPECT_EQ(ZSTD_getErrorCode(ZSTD_CCtxParams_init_advanced(p.get(), invalid)),
            ZSTD_error_parameter_outOfBound);
  EXPECT_TRUE(sameBytes(*p, before));
  EXPECT_EQ(ZSTD_getErrorCode(ZSTD_CCtxParams_init_advanced(nullptr, valid)), ZSTD_error_GENERIC);
}

TEST(CompressionParametersTest, CheckRefusesEachFieldOutsideItsRange) {
  const ZSTD_compressionParameters good = cp(20, 16, 17, 2, 5, 8, ZSTD_lazy);
  EXPECT_EQ(ZSTD_checkCParams(good), 0u);
  EXPECT_EQ(ZSTD_checkCParams(cp(10, 6, 6, 1, 3, 0, 1)), 0u);
  EXPECT_EQ(ZSTD_checkCParams(cp(31, 30, 30, 30, 7, 131072, 9)), 0u);
  const ZSTD_compressionParameters bad[] = {
      cp(9, 16, 17, 2, 5, 8, 4),   cp(32, 16, 17, 2, 5, 8, 4),      cp(20, 5, 17, 2, 5, 8, 4),
      cp(20, 31, 17, 2, 5, 8, 4),  cp(20, 16, 5, 2, 5, 8, 4),       cp(20, 16, 31, 2, 5, 8, 4),
      cp(20, 16, 17, 0, 5, 8, 4),  cp(20, 16, 17, 31, 5, 8, 4),     cp(20, 16, 17, 2, 2, 8, 4),
      cp(20, 16, 17, 2, 8, 8, 4),  cp(20, 16, 17, 2, 5, 131073, 4), cp(20, 16, 17, 2, 5, 8, 0),
      cp(20, 16, 17, 2, 5, 8, 10),
  };
  for (const auto& c : bad) {
    EXPECT_EQ(ZSTD_getErrorCode(ZSTD_checkCParams(c)), ZSTD_error_parameter_outOfBound) << c;
  }
}

TEST(CompressionParametersTest, AdjustClampsThenShrinksToTheSource) {
  const unsigned long long unknown = ZSTD_SIZE_UNKNOWN;
  struct Case {
    ZSTD_compressionParameters in;
    unsigned long long srcSize;
    size_t dictSize;
    ZSTD_compressionParameters out;
  };
  const Case cases[] = {
      // Clamping alone (unknown size: no shrinking).
      {cp(0, 0, 0, 0, 0, 999999, 15), unknown, 0, cp(10, 6, 6, 1, 3, 131072, 9)},
      {cp(99, 99, 99, 99, 99, 5, 0), 0, 0, cp(31, 30, 30, 30, 7, 5, 1)},
      // 1000 bytes: window 2^10; hash one above it; chain at the window, one
      // above for binary trees.
      {cp(20, 22, 20, 4, 5, 8, ZSTD_lazy), 1000, 0, cp(10, 10, 11, 4, 5, 8, ZSTD_lazy)},
      {cp(20, 22, 20, 4, 5, 8, ZSTD_btlazy2), 1000, 0, cp(10, 11, 11, 4, 5, 8, ZSTD_btlazy2)},
      // Tiny input: the tables follow a 2^6 window, the frame still declares 2^10.
      {cp(20, 22, 20, 4, 5, 8, ZSTD_dfast), 10, 0, cp(10, 6, 7, 4, 5, 8, ZSTD_dfast)},
      {cp(20, 22, 20, 4, 5, 8, ZSTD_btopt), 63, 0, cp(10, 7, 7, 4, 5, 8, ZSTD_btopt)},
      // A dictionary with an unknown source counts the source as 513 bytes.
      {cp(23, 22, 22, 4, 5, 8, ZSTD_lazy), unknown, 2000, cp(12, 12, 13, 4, 5, 8, ZSTD_lazy)},
      {cp(23, 22, 22, 4, 5, 8, ZSTD_lazy), 0, 2000, cp(12, 12, 13, 4, 5, 8, ZSTD_lazy)},
      // Exactly a power of two: 2^16 bytes need windowLog 16; one more needs 17.
      {cp(23, 22, 22, 4, 5, 8, ZSTD_lazy), 65536, 0, cp(16, 16, 17, 4, 5, 8, ZSTD_lazy)},
      {cp(23, 22, 22, 4, 5, 8, ZSTD_lazy), 65537, 0, cp(17, 17, 18, 4, 5, 8, ZSTD_lazy)},
      // Sizes of 2^30 and more do not shrink the window.
      {cp(31, 30, 30, 4, 5, 8, ZSTD_lazy), 1ull << 30, 0, cp(31, 30, 30, 4, 5, 8, ZSTD_lazy)},
      {cp(31, 30, 30, 4, 5, 8, ZSTD_lazy), 100, size_t{1} << 30, cp(31, 30, 30, 4, 5, 8, 4)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZSTD_adjustCParams(c.in, c.srcSize, c.dictSize), c.out)
        << c.in << " src " << c.srcSize << " dict " << c.dictSize;
  }
}

TEST(CompressionParametersTest, LevelRowsFollowTheSizeEstimate) {
  // The Part's worked cases.
  EXPECT_EQ(ZSTD_getCParams(3, 1, 0), cp(10, 6, 7, 2, 4, 0, ZSTD_dfast));
  // Unknown source, 100 000-byte dictionary: class 2 (estimate 99 999), and
  // the window stays at the row's 2^17 (513 + 100 000 bytes need 17 bits).
  EXPECT_EQ(ZSTD_getCParams(3, ZSTD_SIZE_UNKNOWN, 100000), ZSTD_defaultCParameters[2][3]);
  // Unknown hint with a 1-byte dictionary wraps to "unknown": class 0.
  EXPECT_EQ(ZSTD_getCParams(3, ZSTD_SIZE_UNKNOWN, 1),
            ZSTD_adjustCParams(ZSTD_defaultCParameters[0][3], ZSTD_SIZE_UNKNOWN, 1));
  // No hint with a dictionary: 500 bytes are added to the estimate.
  EXPECT_EQ(ZSTD_getCParams(5, 0, 15884),
            ZSTD_adjustCParams(ZSTD_defaultCParameters[3][5], 0, 15884));
  EXPECT_EQ(ZSTD_getCParams(5, 0, 15885),
            ZSTD_adjustCParams(ZSTD_defaultCParameters[2][5], 0, 15885));

  struct Boundary {
    unsigned long long hint;
    int sizeClass;
  };
  const Boundary boundaries[] = {{16384, 3},  {16385, 2},      {131072, 2},
                                 {131073, 1}, {262144, 1},     {262145, 0},
                                 {1, 3},      {1ull << 40, 0}, {ZSTD_SIZE_UNKNOWN, 0},
                                 {0, 0}};
  for (const Boundary& b : boundaries) {
    for (int level = 1; level <= 22; ++level) {
      EXPECT_EQ(ZSTD_getCParams(level, b.hint, 0),
                ZSTD_adjustCParams(ZSTD_defaultCParameters[b.sizeClass][level], b.hint, 0))
          << "hint " << b.hint << " level " << level;
    }
  }
}

TEST(CompressionParametersTest, LevelZeroIsTheDefaultAndLevelsBeyondTheMaximumAreClamped) {
  for (unsigned long long hint : {1000ull, 100000ull, 200000ull, ZSTD_SIZE_UNKNOWN}) {
    EXPECT_EQ(ZSTD_getCParams(0, hint, 0), ZSTD_getCParams(3, hint, 0)) << hint;
    for (int level : {23, 100, INT_MAX}) {
      EXPECT_EQ(ZSTD_getCParams(level, hint, 0), ZSTD_getCParams(22, hint, 0)) << level;
    }
  }
  const ZSTD_parameters params = ZSTD_getParams(0, 1000, 0);
  EXPECT_EQ(params.cParams, ZSTD_getCParams(3, 1000, 0));
  EXPECT_EQ(params.fParams.contentSizeFlag, 1);
  EXPECT_EQ(params.fParams.checksumFlag, 0);
  EXPECT_EQ(params.fParams.noDictIDFlag, 0);
}

TEST(CompressionParametersTest, NegativeLevelsUseRowZeroWithTheirAcceleration) {
  for (int sizeClass = 0; sizeClass < 4; ++sizeClass) {
    const unsigned long long hint[] = {ZSTD_SIZE_UNKNOWN, 262144, 131072, 16384};
    for (int level : {-1, -5, -100, -131072}) {
      ZSTD_compressionParameters row = ZSTD_defaultCParameters[sizeClass][0];
      row.targetLength = static_cast<unsigned>(-level);
      EXPECT_EQ(ZSTD_getCParams(level, hint[sizeClass], 0),
                ZSTD_adjustCParams(row, hint[sizeClass], 0))
          << level;
    }
  }
  // Beyond the fastest level the acceleration stays at the largest
  // targetLength: negating the level can neither overflow nor exceed it.
  for (int level : {-131073, -1000000, INT_MIN + 1, INT_MIN}) {
    EXPECT_EQ(ZSTD_getCParams(level, ZSTD_SIZE_UNKNOWN, 0).targetLength, 131072u) << level;
  }
}

TEST(CompressionParametersTest, FrameParametersComeFromTheSet) {
  ParamsPtr p = newParams();
  // Level 3, unknown size: the row itself.
  EXPECT_EQ(ZSTD_getCParamsFromCCtxParams(p.get(), ZSTD_SIZE_UNKNOWN, 0),
            ZSTD_defaultCParameters[0][3]);

  // Explicit fields replace single fields of the row, then the result fits the source.
  ZSTD_CCtxParams_setParameter(p.get(), ZSTD_c_windowLog, 23);
  ZSTD_CCtxParams_setParameter(p.get(), ZSTD_c_strategy, ZSTD_lazy2);
  ZSTD_CCtxParams_setParameter(p.get(), ZSTD_c_hashLog, 30);
  ZSTD_compressionParameters expected = ZSTD_defaultCParameters[0][3];
  expected.windowLog = 23;
  expected.strategy = ZSTD_lazy2;
  expected.hashLog = 24;  // windowLog + 1
  EXPECT_EQ(ZSTD_getCParamsFromCCtxParams(p.get(), ZSTD_SIZE_UNKNOWN, 0), expected);
  expected = ZSTD_defaultCParameters[1][3];
  expected.windowLog = 18;
  expected.hashLog = 19;
  expected.strategy = ZSTD_lazy2;
  EXPECT_EQ(ZSTD_getCParamsFromCCtxParams(p.get(), 200000, 0), expected);

  // The set's size hint stands in for an unknown size only.
  ParamsPtr hinted = newParams();
  ZSTD_CCtxParams_setParameter(hinted.get(), ZSTD_c_srcSizeHint, 1000);
  EXPECT_EQ(ZSTD_getCParamsFromCCtxParams(hinted.get(), ZSTD_SIZE_UNKNOWN, 0),
            ZSTD_getCParams(3, 1000, 0));
  EXPECT_EQ(ZSTD_getCParamsFromCCtxParams(hinted.get(), 1u << 20, 0),
            ZSTD_getCParams(3, 1u << 20, 0));

  // Long-distance matching asks for a 2^27 window unless windowLog is set,
  // before the window shrinks to the source.
  ParamsPtr ldm = newParams();
  ZSTD_CCtxParams_setParameter(ldm.get(), ZSTD_c_enableLongDistanceMatching, 1);
  EXPECT_EQ(ZSTD_getCParamsFromCCtxParams(ldm.get(), ZSTD_SIZE_UNKNOWN, 0).windowLog, 27u);
  EXPECT_EQ(ZSTD_getCParamsFromCCtxParams(ldm.get(), 1u << 20, 0).windowLog, 20u);
  ZSTD_CCtxParams_setParameter(ldm.get(), ZSTD_c_windowLog, 24);
  EXPECT_EQ(ZSTD_getCParamsFromCCtxParams(ldm.get(), ZSTD_SIZE_UNKNOWN, 0).windowLog, 24u);

  // A level stored by init without range test is clamped when it is used.
  ParamsPtr extreme = newParams();
  ZSTD_CCtxParams_init(extreme.get(), INT_MIN);
  EXPECT_EQ(ZSTD_getCParamsFromCCtxParams(extreme.get(), ZSTD_SIZE_UNKNOWN, 0),
            ZSTD_getCParams(ZSTD_minCLevel(), ZSTD_SIZE_UNKNOWN, 0));
}

}  // namespace
