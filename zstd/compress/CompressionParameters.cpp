/*
 * Stores, checks and derives compression settings. The setters write requested values into a
 * ZSTD_CCtx_params, checking ranged ones against ZSTD_cParam_getBounds, and a 0 in its cParams
 * means "not chosen". When a frame's parameters are needed, ZSTD_getCParamsFromCCtxParams takes
 * the level's row through ZSTD_getCParams, lays the nonzero fields over it and finishes in
 * ZSTD_adjustCParams_internal, which shrinks the logs to the input size. That last step expects
 * values already in range, so they must first have passed the setters, ZSTD_checkCParams or the
 * clamping in ZSTD_adjustCParams.
 */
#include "zstd/compress/CompressionParameters.h"

#include <limits.h>

#include <new>

#include "zstd/common/Allocation.h"
#include "zstd/common/Errors.h"
#include "zstd/common/MemoryAccess.h"
#include "zstd/compress/LevelTable.h"

namespace {

// Carries the error in its first field, so a caller has to test that field before using the
// limits, which are both 0 here.
constexpr ZSTD_bounds kUnknownParameter = {ZSTD_ERROR(parameter_unsupported), 0, 0};

// The leading 0 is the error field and marks the range as usable; both ends are inclusive.
constexpr ZSTD_bounds bounds(int lower, int upper) { return {0, lower, upper}; }

// Accepted values of a parameter whose 0 means "not set": 0 or the bounds.
bool acceptsZeroOrBounds(const ZSTD_bounds& b, int value) {
  // Needed where the lower bound is above 0: windowLog takes 0 or 10 to 31, so 5 is refused while
  // 0 clears an earlier choice.
  return value == 0 || (value >= b.lowerBound && value <= b.upperBound);
}

bool withinBounds(const ZSTD_bounds& b, int value) {
  return value >= b.lowerBound && value <= b.upperBound;
}

// The bounds are compared as unsigned, so this suits parameters whose lower bound is not negative;
// a negative one would turn into a huge limit. The error field is not looked at, so param must be
// an id that ZSTD_cParam_getBounds knows. A windowLog of 5 becomes 10 and one of 40 becomes 31.
unsigned clampToBounds(ZSTD_cParameter param, unsigned value) {
  const ZSTD_bounds b = ZSTD_cParam_getBounds(param);
  if (value < static_cast<unsigned>(b.lowerBound)) return static_cast<unsigned>(b.lowerBound);
  if (value > static_cast<unsigned>(b.upperBound)) return static_cast<unsigned>(b.upperBound);
  return value;
}

// Unlike acceptsZeroOrBounds this gives 0 no special meaning: a windowLog of 0 fails against the
// lower bound of 10, while a targetLength of 0 passes because its range starts there. The same
// conditions on param hold as for clampToBounds.
bool fieldValid(ZSTD_cParameter param, unsigned value) {
  const ZSTD_bounds b = ZSTD_cParam_getBounds(param);
  return value >= static_cast<unsigned>(b.lowerBound) &&
         value <= static_cast<unsigned>(b.upperBound);
}

// Binary-tree finders keep two entries per position, so their chain table
// covers half as many positions.
bool usesBinaryTree(ZSTD_strategy strategy) { return strategy >= ZSTD_btlazy2; }

// Overwrites the whole record, customMem included, so whatever was set before is lost. The content
// size flag is the one frame flag turned on. The level is stored as given; ZSTD_getCParams clamps
// it later, and reads 0 as the default level.
void clearToLevel(ZSTD_CCtx_params* params, int level) {
  *params = ZSTD_CCtx_params{};
  params->compressionLevel = level;
  params->fParams.contentSizeFlag = 1;
}

}  // namespace

// The single source of ranges for the setter, the clamping and the validity check, so changing a
// range here changes what those three accept. Some setters also take 0 outside the range reported,
// as a way to unset a field.
ZSTD_bounds ZSTD_cParam_getBounds(ZSTD_cParameter cParam) {
  // Switching on int rather than on the enum lets an id that matches no enumerator fall to the
  // default case and come back as an error.
  switch (static_cast<int>(cParam)) {
    case ZSTD_c_format:
      return bounds(ZSTD_f_zstd1, ZSTD_f_zstd1_magicless);
    case ZSTD_c_compressionLevel:
      return bounds(ZSTD_minCLevel(), ZSTD_maxCLevel());
    case ZSTD_c_windowLog:
      return bounds(10, 31);
    case ZSTD_c_hashLog:
    case ZSTD_c_chainLog:
    case ZSTD_c_ldmHashLog:
      return bounds(6, 30);
    case ZSTD_c_searchLog:
      return bounds(1, 30);
    case ZSTD_c_minMatch:
      return bounds(3, 7);
    case ZSTD_c_targetLength:
      return bounds(0, static_cast<int>(ZSTD_TARGETLENGTH_MAX));
    case ZSTD_c_strategy:
      return bounds(ZSTD_fast, ZSTD_btultra2);
    case ZSTD_c_enableLongDistanceMatching:
    case ZSTD_c_contentSizeFlag:
    case ZSTD_c_checksumFlag:
    case ZSTD_c_dictIDFlag:
    case ZSTD_c_rsyncable:
    case ZSTD_c_forceMaxWindow:
      return bounds(0, 1);
    case ZSTD_c_ldmMinMatch:
      return bounds(4, 4096);
    case ZSTD_c_ldmBucketSizeLog:
      return bounds(1, 8);
    case ZSTD_c_ldmHashRateLog:
      return bounds(0, 25);
    case ZSTD_c_nbWorkers:
    case ZSTD_c_jobSize:
      return bounds(0, 0);
    case ZSTD_c_overlapLog:
      return bounds(0, 9);
    case ZSTD_c_forceAttachDict:
      return bounds(ZSTD_dictDefaultAttach, ZSTD_dictForceLoad);
    case ZSTD_c_literalCompressionMode:
      return bounds(ZSTD_lcm_auto, ZSTD_lcm_uncompressed);
    case ZSTD_c_targetCBlockSize:
      return bounds(64, static_cast<int>(ZSTD_TARGETLENGTH_MAX));
    case ZSTD_c_srcSizeHint:
      return bounds(0, INT_MAX);
    default:
      return kUnknownParameter;
  }
}

// The most negative level is the negated targetLength limit because ZSTD_getCParams turns a
// negative level into a targetLength of the same size; the two limits have to move together.
int ZSTD_minCLevel(void) { return -static_cast<int>(ZSTD_TARGETLENGTH_MAX); }

int ZSTD_maxCLevel(void) { return ZSTD_MAX_CLEVEL; }

ZSTD_CCtx_params* ZSTD_createCCtxParams(void) {
  void* memory = ZSTD_malloc(sizeof(ZSTD_CCtx_params), ZSTD_defaultCMem);
  if (memory == nullptr) return nullptr;
  // The memory is raw, so the record is constructed in place before clearToLevel assigns to it.
  ZSTD_CCtx_params* params = new (memory) ZSTD_CCtx_params{};
  clearToLevel(params, ZSTD_CLEVEL_DEFAULT);
  return params;
}

size_t ZSTD_freeCCtxParams(ZSTD_CCtx_params* params) {
  // Releases through the allocator held in the record itself, so customMem must still match the
  // one that provided the memory. Null is accepted and does nothing.
  if (params != nullptr) ZSTD_free(params, params->customMem);
  return 0;
}

size_t ZSTD_CCtxParams_reset(ZSTD_CCtx_params* params) {
  return ZSTD_CCtxParams_init(params, ZSTD_CLEVEL_DEFAULT);
}

size_t ZSTD_CCtxParams_init(ZSTD_CCtx_params* cctxParams, int compressionLevel) {
  ZSTD_RETURN_ERROR_IF(cctxParams == nullptr, GENERIC);
  clearToLevel(cctxParams, compressionLevel);
  return 0;
}

// Stores a complete explicit parameter set. The check comes before the first write, so a refused
// set leaves the target as it was. The default level is recorded as well, and supplies any cParams
// field that is 0 when a frame's parameters are derived.
size_t ZSTD_CCtxParams_init_advanced(ZSTD_CCtx_params* cctxParams, ZSTD_parameters params) {
  ZSTD_RETURN_ERROR_IF(cctxParams == nullptr, GENERIC);
  ZSTD_FORWARD_IF_ERROR(ZSTD_checkCParams(params.cParams));
  *cctxParams = ZSTD_CCtx_params{};
  cctxParams->cParams = params.cParams;
  cctxParams->fParams = params.fParams;
  cctxParams->compressionLevel = ZSTD_CLEVEL_DEFAULT;
  return 0;
}

// Works in two passes: the first switch validates, and finishes the cases that need special
// treatment; the second stores the value. An error return leaves the record unchanged. On success
// the result is the value now stored, with flags reduced to 0 or 1 and a negative level reported
// as 0.
size_t ZSTD_CCtxParams_setParameter(ZSTD_CCtx_params* params, ZSTD_cParameter param, int value) {
  const ZSTD_bounds b = ZSTD_cParam_getBounds(param);
  if (ZSTD_isError(b.error)) return b.error;
  // A negative value wraps to a large number here, but u is used only in cases whose range check
  // has already refused negatives; the flags work from value instead.
  const unsigned u = static_cast<unsigned>(value);
  switch (static_cast<int>(param)) {
    case ZSTD_c_format:
      ZSTD_RETURN_ERROR_IF(!withinBounds(b, value), parameter_outOfBound);
      params->format = static_cast<ZSTD_format_e>(value);
      return u;

    case ZSTD_c_compressionLevel: {
      // Any level is accepted: out-of-range levels are clamped, 0 keeps the level.
      const int level = value < b.lowerBound   ? b.lowerBound
                        : value > b.upperBound ? b.upperBound
                                               : value;
      // A request for 30 stores 22, while 0 leaves the earlier level in place and returns that
      // one.
      if (level != 0) params->compressionLevel = level;
      // A negative level cannot be returned as it is: converted to size_t, -1 would be the largest
      // value, which callers would read as an error code. Level -5 is therefore stored but
      // reported as 0.
      return params->compressionLevel >= 0 ? static_cast<size_t>(params->compressionLevel) : 0;
    }

    case ZSTD_c_windowLog:
    case ZSTD_c_hashLog:
    case ZSTD_c_chainLog:
    case ZSTD_c_searchLog:
    case ZSTD_c_minMatch:
    case ZSTD_c_strategy:
    case ZSTD_c_ldmHashLog:
    case ZSTD_c_ldmMinMatch:
    case ZSTD_c_targetCBlockSize:
      // Here 0 hands the choice back to the defaults, so it has to pass even though these ranges
      // start above it.
      ZSTD_RETURN_ERROR_IF(!acceptsZeroOrBounds(b, value), parameter_outOfBound);
      break;

    case ZSTD_c_targetLength:
    case ZSTD_c_ldmHashRateLog:
    case ZSTD_c_forceAttachDict:
    case ZSTD_c_literalCompressionMode:
    case ZSTD_c_srcSizeHint:
      // These ranges already include 0, or start at the enum's own first value, so the plain check
      // is enough.
      ZSTD_RETURN_ERROR_IF(!withinBounds(b, value), parameter_outOfBound);
      break;

    case ZSTD_c_ldmBucketSizeLog:
      // 0 resets the field, although the bounds start at 1.
      ZSTD_RETURN_ERROR_IF(value < 0 || value > b.upperBound, parameter_outOfBound);
      break;

    case ZSTD_c_nbWorkers:
    case ZSTD_c_jobSize:
    case ZSTD_c_overlapLog:
    case ZSTD_c_rsyncable:
      // Anything but 0 is refused, whatever range ZSTD_cParam_getBounds reports for the id, and
      // nothing is stored.
      ZSTD_RETURN_ERROR_IF(value != 0, parameter_unsupported);
      return 0;

    default:  // the flags take any value
      break;
  }

  switch (static_cast<int>(param)) {
    case ZSTD_c_windowLog:
      return params->cParams.windowLog = u;
    case ZSTD_c_hashLog:
      return params->cParams.hashLog = u;
    case ZSTD_c_chainLog:
      return params->cParams.chainLog = u;
    case ZSTD_c_searchLog:
      return params->cParams.searchLog = u;
    case ZSTD_c_minMatch:
      return params->cParams.minMatch = u;
    case ZSTD_c_targetLength:
      return params->cParams.targetLength = u;
    case ZSTD_c_strategy:
      params->cParams.strategy = static_cast<ZSTD_strategy>(value);
      return u;
    case ZSTD_c_enableLongDistanceMatching:
      // Reduced to 0 or 1 before storing, so a value of 5 is kept and returned as 1.
      return params->ldmParams.enableLdm = (value != 0);
    case ZSTD_c_ldmHashLog:
      return params->ldmParams.hashLog = u;
    case ZSTD_c_ldmMinMatch:
      return params->ldmParams.minMatchLength = u;
    case ZSTD_c_ldmBucketSizeLog:
      return params->ldmParams.bucketSizeLog = u;
    case ZSTD_c_ldmHashRateLog:
      return params->ldmParams.hashRateLog = u;
    case ZSTD_c_contentSizeFlag:
      return static_cast<size_t>(params->fParams.contentSizeFlag = (value != 0));
    case ZSTD_c_checksumFlag:
      return static_cast<size_t>(params->fParams.checksumFlag = (value != 0));
    case ZSTD_c_dictIDFlag:
      // Stored inverted: the parameter asks for the dictionary id to be written, the field asks
      // for it to be left out. The return value follows the parameter, not the field.
      params->fParams.noDictIDFlag = (value == 0);
      return value != 0;
    case ZSTD_c_forceMaxWindow:
      return static_cast<size_t>(params->forceWindow = (value != 0));
    case ZSTD_c_forceAttachDict:
      params->attachDictPref = static_cast<ZSTD_dictAttachPref_e>(value);
      return u;
    case ZSTD_c_literalCompressionMode:
      params->literalCompressionMode = static_cast<ZSTD_literalCompressionMode_e>(value);
      return u;
    case ZSTD_c_targetCBlockSize:
      return params->targetCBlockSize = u;
    case ZSTD_c_srcSizeHint:
      params->srcSizeHint = value;
      return u;
    default:
      return ZSTD_ERROR(parameter_unsupported);
  }
}

// Reads back the setting, not what a frame will end up using: a windowLog that was never set reads
// as 0 although the level supplies a real one.
size_t ZSTD_CCtxParams_getParameter(const ZSTD_CCtx_params* params, ZSTD_cParameter param,
                                    int* value) {
  switch (static_cast<int>(param)) {
    case ZSTD_c_format:
      *value = params->format;
      break;
    case ZSTD_c_compressionLevel:
      *value = params->compressionLevel;
      break;
    case ZSTD_c_windowLog:
      *value = static_cast<int>(params->cParams.windowLog);
      break;
    case ZSTD_c_hashLog:
      *value = static_cast<int>(params->cParams.hashLog);
      break;
    case ZSTD_c_chainLog:
      *value = static_cast<int>(params->cParams.chainLog);
      break;
    case ZSTD_c_searchLog:
      *value = static_cast<int>(params->cParams.searchLog);
      break;
    case ZSTD_c_minMatch:
      *value = static_cast<int>(params->cParams.minMatch);
      break;
    case ZSTD_c_targetLength:
      *value = static_cast<int>(params->cParams.targetLength);
      break;
    case ZSTD_c_strategy:
      *value = params->cParams.strategy;
      break;
    case ZSTD_c_enableLongDistanceMatching:
      *value = static_cast<int>(params->ldmParams.enableLdm);
      break;
    case ZSTD_c_ldmHashLog:
      *value = static_cast<int>(params->ldmParams.hashLog);
      break;
    case ZSTD_c_ldmMinMatch:
      *value = static_cast<int>(params->ldmParams.minMatchLength);
      break;
    case ZSTD_c_ldmBucketSizeLog:
      *value = static_cast<int>(params->ldmParams.bucketSizeLog);
      break;
    case ZSTD_c_ldmHashRateLog:
      *value = static_cast<int>(params->ldmParams.hashRateLog);
      break;
    case ZSTD_c_contentSizeFlag:
      *value = params->fParams.contentSizeFlag;
      break;
    case ZSTD_c_checksumFlag:
      *value = params->fParams.checksumFlag;
      break;
    case ZSTD_c_dictIDFlag:
      *value = !params->fParams.noDictIDFlag;
      break;
    case ZSTD_c_nbWorkers:
      *value = 0;
      break;
    case ZSTD_c_forceMaxWindow:
      *value = params->forceWindow;
      break;
    case ZSTD_c_forceAttachDict:
      *value = params->attachDictPref;
      break;
    case ZSTD_c_literalCompressionMode:
      *value = params->literalCompressionMode;
      break;
    case ZSTD_c_targetCBlockSize:
      *value = static_cast<int>(params->targetCBlockSize);
      break;
    case ZSTD_c_srcSizeHint:
      *value = params->srcSizeHint;
      break;
    default:
      return ZSTD_ERROR(parameter_unsupported);
  }
  return 0;
}

// Checks the seven fields one at a time and not against each other; a hashLog far larger than the
// window passes here and is cut down by ZSTD_adjustCParams_internal.
size_t ZSTD_checkCParams(ZSTD_compressionParameters params) {
  const bool valid = fieldValid(ZSTD_c_windowLog, params.windowLog) &&
                     fieldValid(ZSTD_c_chainLog, params.chainLog) &&
                     fieldValid(ZSTD_c_hashLog, params.hashLog) &&
                     fieldValid(ZSTD_c_searchLog, params.searchLog) &&
                     fieldValid(ZSTD_c_minMatch, params.minMatch) &&
                     fieldValid(ZSTD_c_targetLength, params.targetLength) &&
                     fieldValid(ZSTD_c_strategy, params.strategy);
  return valid ? 0 : ZSTD_ERROR(parameter_outOfBound);
}

// Shrinks the window to the smallest power of two that holds source and dictionary together, then
// limits the tables to that window. Values are only lowered, except for the final raise of
// windowLog to 10. With 1000 bytes and no dictionary, the top bit of 999 is bit 9, so windowLog is
// at most 10 and hashLog at most 11.
ZSTD_compressionParameters ZSTD_adjustCParams_internal(ZSTD_compressionParameters cPar,
                                                       unsigned long long srcSize,
                                                       size_t dictSize) {
  constexpr unsigned long long kMinSrcSize = 513;  // a dictionary implies a small input
  constexpr unsigned long long kMaxWindowResize = 1ull << 30;

  // With a dictionary, a source size of 0 or unknown counts as 513 bytes, so a 4096-byte
  // dictionary gives a total of 4609 and a window log of at most 13. Without one, 0 is taken as
  // unknown and the window is not shrunk.
  if (dictSize != 0 && (srcSize == 0 || srcSize == ZSTD_SIZE_UNKNOWN)) {
    srcSize = kMinSrcSize;
  } else if (srcSize == 0) {
    srcSize = ZSTD_SIZE_UNKNOWN;
  }

  // Both sizes being below 2^30 keeps their sum below 2^31, so it fits the 32-bit total. An
  // unknown size is the largest 64-bit value and fails this test, which leaves windowLog alone.
  if (srcSize < kMaxWindowResize && dictSize < kMaxWindowResize) {
    const uint32_t total = static_cast<uint32_t>(srcSize + dictSize);
    // Subtracting 1 first makes an exact power of two fit its own log: 1024 gives 10 and 1025
    // gives 11. Totals under 64 are held at 6, the lower bound of the table logs, which also keeps
    // a total of 0 away from the subtraction.
    const unsigned srcLog = total < 64 ? 6 : ZSTD_highbit32(total - 1) + 1;
    if (cPar.windowLog > srcLog) cPar.windowLog = srcLog;
  }
  // The table limits must follow the window reduction, since they are taken from the reduced
  // value, and precede the raise to 10 below. For a 40-byte input the window log drops to 6 and
  // hashLog to at most 7, and then windowLog alone goes back up to 10.
  if (cPar.hashLog > cPar.windowLog + 1) cPar.hashLog = cPar.windowLog + 1;
  const unsigned treeBit = usesBinaryTree(cPar.strategy) ? 1 : 0;
  // A binary tree may have a chainLog one above the window log, because two entries per position
  // need twice the slots. The subtraction is unsigned and relies on chainLog being at least 1,
  // which its lower bound of 6 ensures.
  if (cPar.chainLog - treeBit > cPar.windowLog) cPar.chainLog = cPar.windowLog + treeBit;
  // The frame never declares a window below the format's minimum, even when
  // the tables above were sized for a smaller one.
  if (cPar.windowLog < 10) cPar.windowLog = 10;
  return cPar;
}

// Accepts arbitrary field values: bringing them into range first meets the precondition of the
// internal adjustment, which does its arithmetic without checking.
ZSTD_compressionParameters ZSTD_adjustCParams(ZSTD_compressionParameters cPar,
                                              unsigned long long srcSize, size_t dictSize) {
  cPar.windowLog = clampToBounds(ZSTD_c_windowLog, cPar.windowLog);
  cPar.chainLog = clampToBounds(ZSTD_c_chainLog, cPar.chainLog);
  cPar.hashLog = clampToBounds(ZSTD_c_hashLog, cPar.hashLog);
  cPar.searchLog = clampToBounds(ZSTD_c_searchLog, cPar.searchLog);
  cPar.minMatch = clampToBounds(ZSTD_c_minMatch, cPar.minMatch);
  cPar.targetLength = clampToBounds(ZSTD_c_targetLength, cPar.targetLength);
  cPar.strategy = static_cast<ZSTD_strategy>(clampToBounds(ZSTD_c_strategy, cPar.strategy));
  return ZSTD_adjustCParams_internal(cPar, srcSize, dictSize);
}

// Picks a table row by level and a table by estimated total size, then fits the result to the
// sizes. The estimate serves for choosing the table alone; the adjustment gets the caller's
// original sizes and applies its own reading of 0 and unknown.
ZSTD_compressionParameters ZSTD_getCParams(int compressionLevel,
                                           unsigned long long estimatedSrcSize, size_t dictSize) {
  const unsigned long long sum = estimatedSrcSize + dictSize;  // modulo 2^64 by design
  // With nothing known the largest size is assumed. A dictionary of 1000 bytes and a source size
  // of 0 give 1500. An unknown source size wraps when a dictionary is added, so 4096 dictionary
  // bytes give 4095, and the choice follows the dictionary's size.
  const unsigned long long estimate =
      sum == 0 ? ZSTD_SIZE_UNKNOWN : sum + (estimatedSrcSize == 0 ? 500 : 0);
  // Clamped first, so that the acceleration of a negative level (its
  // negation) neither overflows nor exceeds the largest targetLength.
  const int level = compressionLevel < ZSTD_minCLevel()  ? ZSTD_minCLevel()
                    : compressionLevel > ZSTD_MAX_CLEVEL ? ZSTD_MAX_CLEVEL
                                                         : compressionLevel;
  // Level 0 uses the default level's row, and negative levels share row 0, told apart by the
  // targetLength set below: level -7 gets 7.
  const int row = level == 0 ? ZSTD_CLEVEL_DEFAULT : level < 0 ? 0 : level;
  ZSTD_compressionParameters cp = ZSTD_defaultCParameters[ZSTD_levelSizeClass(estimate)][row];
  if (level < 0) cp.targetLength = static_cast<unsigned>(-level);
  return ZSTD_adjustCParams_internal(cp, estimatedSrcSize, dictSize);
}

// Beyond the level's parameters, the frame flags stay 0 apart from the content size, so no
// checksum is requested and the dictionary id is not suppressed.
ZSTD_parameters ZSTD_getParams(int compressionLevel, unsigned long long estimatedSrcSize,
                               size_t dictSize) {
  ZSTD_parameters params{};
  params.cParams = ZSTD_getCParams(compressionLevel, estimatedSrcSize, dictSize);
  params.fParams.contentSizeFlag = 1;
  return params;
}

ZSTD_compressionParameters ZSTD_getCParamsFromCCtxParams(const ZSTD_CCtx_params* params,
                                                         unsigned long long srcSizeHint,
                                                         size_t dictSize) {
  // The set's own hint replaces an unknown size but not a size of 0, which goes on unchanged.
  if (srcSizeHint == ZSTD_SIZE_UNKNOWN && params->srcSizeHint > 0) {
    srcSizeHint = static_cast<unsigned long long>(params->srcSizeHint);
  }
  ZSTD_compressionParameters cp = ZSTD_getCParams(params->compressionLevel, srcSizeHint, dictSize);
  // Order gives the precedence: this replaces the level's window, and an explicit windowLog just
  // below replaces this one in turn. The closing adjustment can still reduce either, so a known
  // 1000-byte source without a dictionary ends at 10 instead of 27.
  if (params->ldmParams.enableLdm) cp.windowLog = ZSTD_LDM_DEFAULT_WINDOW_LOG;
  const ZSTD_compressionParameters& set = params->cParams;
  if (set.windowLog) cp.windowLog = set.windowLog;
  if (set.chainLog) cp.chainLog = set.chainLog;
  if (set.hashLog) cp.hashLog = set.hashLog;
  if (set.searchLog) cp.searchLog = set.searchLog;
  if (set.minMatch) cp.minMatch = set.minMatch;
  if (set.targetLength) cp.targetLength = set.targetLength;
  if (set.strategy) cp.strategy = set.strategy;
  // A second adjustment is needed because ZSTD_getCParams fitted the level's values, and the
  // fields laid over them since may again exceed what the input size calls for.
  return ZSTD_adjustCParams_internal(cp, srcSizeHint, dictSize);
}
