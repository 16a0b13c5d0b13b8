#pragma once

// Compression dictionaries: checking and loading dictionary bytes into a
// match state and a block state, the prepared dictionary ZSTD_CDict, and the
// frame start that takes a dictionary in one of three ways: by attaching a
// prepared dictionary's tables (read in place), by copying them into the
// context, or by loading the content again.
//
// Dictionary bytes are untrusted: a formatted dictionary's entropy section
// is read within [dict, dict + dictSize) and refused (error 30) unless every
// table can code every symbol the encoder may need, so a block never codes a
// symbol with a table that lacks it.
//
// Ownership. A ZSTD_CDict is one workspace allocation holding the object,
// the copy of the bytes (unless by reference), a scratch area and the
// tables; the caller's bytes must outlive one made by reference. A context
// owns its localDict copy and the CDict prepared from it, and refers to a
// caller's CDict and prefix without owning them.
//
// Thread: a CDict is read only once created; contexts on several threads
// may attach or copy it at once. Everything else works on one context.

#include <stddef.h>
#include <stdint.h>

#include "zstd/compress/CompressionContext.h"
#include "zstd/compress/HashTableFill.h"
#include "zstd/zstd.h"

struct ZSTD_CDict_s {
  const void* dictContent;  // the caller's bytes, or the copy in the workspace
  size_t dictContentSize;
  // How the bytes were read, so that reloading them reads them the same way.
  ZSTD_dictContentType_e dictContentType;
  uint32_t* entropyWorkspace;  // ZSTD_ENTROPY_SCRATCH_SIZE bytes
  ZSTD_cwksp workspace;
  ZSTD_matchState_t matchState;
  ZSTD_compressedBlockState_t cBlockState;
  ZSTD_customMem customMem;
  uint32_t dictID;
  int compressionLevel;  // 0 when built from explicit parameters or by reference
};

// Loads dictionary bytes for a frame: resets bs (repeat offsets 1, 4, 8), then
// either loads all of them as content (raw content, or automatic mode without
// the magic), or reads a formatted dictionary's id, tables and repeat offsets
// into bs and loads the rest as content. Returns the dictionary id (0 for
// content, and when params->fParams.noDictIDFlag is set), or error 32 (a
// formatted dictionary required but absent, or fewer than 8 bytes of one) or
// 30 (a formatted dictionary that does not read or covers too little).
// Null or fewer than 8 bytes otherwise load nothing and give 0. workspace:
// ZSTD_ENTROPY_SCRATCH_SIZE bytes, 4-byte aligned.
size_t ZSTD_compress_insertDictionary(ZSTD_compressedBlockState_t* bs, ZSTD_matchState_t* ms,
                                      const ZSTD_CCtx_params* params, const void* dict,
                                      size_t dictSize, ZSTD_dictContentType_e dictContentType,
                                      ZSTD_tableFillMode_e dtlm, void* workspace);

// Adds content to the window (it becomes the dictionary the frame may reach,
// unless params->forceWindow) and enters its positions into the strategy's
// tables. The bytes must stay in place while the match state refers to them.
size_t ZSTD_loadDictionaryContent(ZSTD_matchState_t* ms, const ZSTD_CCtx_params* params,
                                  const void* src, size_t srcSize, ZSTD_tableFillMode_e dtlm);

// Starts a frame (see ZSTD_resetCCtx_internal for the context side) with the
// prepared dictionary cdict when given (attached, copied or reloaded as the
// source size and params->attachDictPref decide), else with the dictionary
// bytes (none when null). Error 42 for invalid compression parameters and the
// errors of ZSTD_compress_insertDictionary.
size_t ZSTD_compressBegin_internal(ZSTD_CCtx* cctx, const void* dict, size_t dictSize,
                                   ZSTD_dictContentType_e dictContentType,
                                   ZSTD_tableFillMode_e dtlm, const ZSTD_CDict* cdict,
                                   const ZSTD_CCtx_params* params,
                                   unsigned long long pledgedSrcSize, ZSTD_buffered_policy_e zbuff);

// The parameters of a frame with cdict on top of the requested ones: the
// dictionary's compression parameters for a small source, those of its
// level for a large one, the window grown towards the source size.
ZSTD_CCtx_params ZSTD_paramsForCDict(const ZSTD_CCtx_params& requested, const ZSTD_CDict* cdict,
                                     unsigned long long pledgedSrcSize);

// The dictionary the next streamed frame starts with: prepares localDict
// (by reference over the loaded bytes) when it has no CDict yet. 0, error
// 64 without memory, or the error that refused the bytes (30 for a damaged
// formatted dictionary).
size_t ZSTD_initLocalDict(ZSTD_CCtx* cctx);
