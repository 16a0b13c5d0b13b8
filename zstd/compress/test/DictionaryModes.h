#pragma once

// The ways a compression context takes a dictionary, for the tests of whole
// frames: none, a prepared dictionary attached (searched in place), copied
// into the context's tables or reloaded from its content, and the bytes as a
// one-frame prefix.

#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "zstd/zstd.h"

namespace dictionary_modes {

using CCtxPtr = std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx*)>;
using CDictPtr = std::unique_ptr<ZSTD_CDict, size_t (*)(ZSTD_CDict*)>;

enum class Mode { kNone, kAttach, kCopy, kReload, kPrefix };

struct ModeCase {
  const char* name;
  Mode mode;
  ZSTD_dictAttachPref_e pref;  // set as ZSTD_c_forceAttachDict
};

inline constexpr ModeCase kWithout = {"without", Mode::kNone, ZSTD_dictDefaultAttach};

inline constexpr ModeCase kModes[] = {
    {"attached", Mode::kAttach, ZSTD_dictForceAttach},
    {"copied", Mode::kCopy, ZSTD_dictForceCopy},
    {"reloaded", Mode::kReload, ZSTD_dictForceLoad},
    {"prefix", Mode::kPrefix, ZSTD_dictDefaultAttach},
};

// Gives the context's next frame the dictionary as the mode takes it: cdict
// for the prepared ones, the bytes (which must outlive the frame) as prefix.
inline void useDictionary(ZSTD_CCtx* cctx, const ModeCase& mode, const ZSTD_CDict* cdict,
                          const std::string& dictionary) {
  size_t r = 0;
  if (mode.mode == Mode::kPrefix) {
    r = ZSTD_CCtx_refPrefix(cctx, dictionary.data(), dictionary.size());
  } else if (mode.mode != Mode::kNone) {
    r = ZSTD_CCtx_refCDict(cctx, cdict);
  }
  EXPECT_FALSE(ZSTD_isError(r)) << ZSTD_getErrorName(r);
}

// Resets the context's parameters to the level's with every compression
// parameter set explicitly from cp, and the mode's attach preference.
inline void setExplicitParams(ZSTD_CCtx* cctx, int level, const ZSTD_compressionParameters& cp,
                              const ModeCase& mode) {
  EXPECT_FALSE(ZSTD_isError(ZSTD_CCtx_reset(cctx, ZSTD_reset_session_and_parameters)));
  const std::pair<ZSTD_cParameter, int> settings[] = {
      {ZSTD_c_compressionLevel, level},
      {ZSTD_c_windowLog, static_cast<int>(cp.windowLog)},
      {ZSTD_c_hashLog, static_cast<int>(cp.hashLog)},
      {ZSTD_c_chainLog, static_cast<int>(cp.chainLog)},
      {ZSTD_c_searchLog, static_cast<int>(cp.searchLog)},
      {ZSTD_c_minMatch, static_cast<int>(cp.minMatch)},
      {ZSTD_c_targetLength, static_cast<int>(cp.targetLength)},
      {ZSTD_c_strategy, static_cast<int>(cp.strategy)},
      {ZSTD_c_forceAttachDict, mode.pref},
  };
  for (const auto& [param, value] : settings) {
    const size_t r = ZSTD_CCtx_setParameter(cctx, param, value);
    EXPECT_FALSE(ZSTD_isError(r)) << param << ": " << ZSTD_getErrorName(r);
  }
}

}  // namespace dictionary_modes
