#pragma once

// The compressor's parameter set and the rules that turn it into the
// match-finder parameters of one frame.
//
// A ZSTD_CCtx_params is plain data: copying it copies every setting. The
// public operations on it are declared in zstd.h; this header adds the
// record's layout and the internal derivations that the compression context
// uses when a frame starts.
//
// Thread: a set belongs to one thread at a time; the functions keep no state.

#include <stddef.h>
#include <stdint.h>

#include "zstd/zstd.h"

static_assert(sizeof(ZSTD_compressionParameters) == 7 * sizeof(uint32_t),
              "seven 32-bit fields, the strategy among them");

// Largest compression level and the block size that bounds targetLength
// (and with it the fastest negative level).
inline constexpr int ZSTD_MAX_CLEVEL = 22;
inline constexpr unsigned ZSTD_TARGETLENGTH_MAX = 1u << 17;

// Window log that long-distance matching asks for unless windowLog is set.
inline constexpr unsigned ZSTD_LDM_DEFAULT_WINDOW_LOG = 27;

// A size argument that is absent or not pledged.
inline constexpr unsigned long long ZSTD_SIZE_UNKNOWN = ~0ull;

// Long-distance matching settings; 0 in a field means "use the default".
struct ldmParams_t {
  uint32_t enableLdm;
  uint32_t hashLog;
  uint32_t bucketSizeLog;
  uint32_t minMatchLength;
  uint32_t hashRateLog;
  uint32_t windowLog;
};

struct ZSTD_CCtx_params_s {
  ZSTD_format_e format;
  ZSTD_compressionParameters cParams;  // a field of 0 is taken from the level table
  ZSTD_frameParameters fParams;
  int compressionLevel;
  int forceWindow;  // back-references respect the window even into a dictionary
  size_t targetCBlockSize;
  int srcSizeHint;  // used when the source size is unknown; 0 = none
  ZSTD_dictAttachPref_e attachDictPref;
  ZSTD_literalCompressionMode_e literalCompressionMode;
  // Worker settings: always 0, no worker threads exist.
  int nbWorkers;
  size_t jobSize;
  int overlapLog;
  int rsyncable;
  ldmParams_t ldmParams;
  ZSTD_customMem customMem;
};

// Writes the stored value of a parameter into *value (ZSTD_c_dictIDFlag reads
// as the inverse of noDictIDFlag, ZSTD_c_nbWorkers as 0) and returns 0. The
// ids ZSTD_c_jobSize, ZSTD_c_overlapLog, ZSTD_c_rsyncable and unknown ids
// give error 40 and leave *value alone.
size_t ZSTD_CCtxParams_getParameter(const ZSTD_CCtx_params* params, ZSTD_cParameter param,
                                    int* value);

// The adjustment to the source and dictionary sizes, without the clamping of
// ZSTD_adjustCParams: cPar must already be valid.
ZSTD_compressionParameters ZSTD_adjustCParams_internal(ZSTD_compressionParameters cPar,
                                                       unsigned long long srcSize, size_t dictSize);

// The parameters a frame uses: the row of the set's level for the estimated
// size (srcSizeHint, or the set's own hint when that is unknown), the window
// of long-distance matching, then every nonzero field of the set's cParams,
// adjusted to the sizes.
ZSTD_compressionParameters ZSTD_getCParamsFromCCtxParams(const ZSTD_CCtx_params* params,
                                                         unsigned long long srcSizeHint,
                                                         size_t dictSize);
