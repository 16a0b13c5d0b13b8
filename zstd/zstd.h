#pragma once

// The Zstandard library: the one header that users include.
//
// Result convention: every operation that can fail returns one size_t that is
// either its result or an error. An error is the value 2^64 - N for an error
// code N in 1..119 (see ZSTD_ErrorCode); test a result with ZSTD_isError()
// and name it with ZSTD_getErrorName(). Error values pass through unchanged,
// so a caller may return a callee's failed result as its own.
//
// The library never throws and never logs. Contexts and their tables belong
// to one thread at a time; prepared dictionaries are read only once built and
// may be shared between threads.

#include <stddef.h>

/*-*************************************
 *  Version
 ***************************************/
#define ZSTD_VERSION_MAJOR 1
#define ZSTD_VERSION_MINOR 4
#define ZSTD_VERSION_RELEASE 4
#define ZSTD_VERSION_NUMBER \
  (ZSTD_VERSION_MAJOR * 100 * 100 + ZSTD_VERSION_MINOR * 100 + ZSTD_VERSION_RELEASE)
#define ZSTD_VERSION_STRING "1.4.4"

// ZSTD_VERSION_NUMBER (10404).
unsigned ZSTD_versionNumber(void);
// ZSTD_VERSION_STRING ("1.4.4"), a constant text.
const char* ZSTD_versionString(void);

/*-*************************************
 *  Errors
 ***************************************/
// Error codes. A failed result is the value 2^64 - code. The numbers are part
// of the interface and never change. The fixed underlying type lets any code
// number be passed where a code is expected (numbers outside the list have
// the message "Unspecified error code").
typedef enum : int {
  ZSTD_error_no_error = 0,
  ZSTD_error_GENERIC = 1,
  ZSTD_error_prefix_unknown = 10,
  ZSTD_error_version_unsupported = 12,
  ZSTD_error_frameParameter_unsupported = 14,
  ZSTD_error_frameParameter_windowTooLarge = 16,
  ZSTD_error_corruption_detected = 20,
  ZSTD_error_checksum_wrong = 22,
  ZSTD_error_dictionary_corrupted = 30,
  ZSTD_error_dictionary_wrong = 32,
  ZSTD_error_dictionaryCreation_failed = 34,
  ZSTD_error_parameter_unsupported = 40,
  ZSTD_error_parameter_outOfBound = 42,
  ZSTD_error_tableLog_tooLarge = 44,
  ZSTD_error_maxSymbolValue_tooLarge = 46,
  ZSTD_error_maxSymbolValue_tooSmall = 48,
  ZSTD_error_stage_wrong = 60,
  ZSTD_error_init_missing = 62,
  ZSTD_error_memory_allocation = 64,
  ZSTD_error_workSpace_tooSmall = 66,
  ZSTD_error_dstSize_tooSmall = 70,
  ZSTD_error_srcSize_wrong = 72,
  ZSTD_error_dstBuffer_null = 74,
  ZSTD_error_frameIndex_tooLarge = 100,
  ZSTD_error_seekableIO = 102,
  ZSTD_error_maxCode = 120  // bound of the code space, not a code
} ZSTD_ErrorCode;

// 1 when `result` is an error value (greater than 2^64 - 120), else 0.
unsigned ZSTD_isError(size_t result);
// The code N of the error value 2^64 - N; ZSTD_error_no_error for any other result.
ZSTD_ErrorCode ZSTD_getErrorCode(size_t result);
// The message of ZSTD_getErrorCode(result): a constant text, never null.
const char* ZSTD_getErrorName(size_t result);

/*-*************************************
 *  Memory
 ***************************************/
typedef void* (*ZSTD_allocFunction)(void* opaque, size_t size);
typedef void (*ZSTD_freeFunction)(void* opaque, void* address);

// The allocator record that every object keeps and allocates through. Both
// functions set, or neither: all fields null means the process heap. A create
// operation given a record that sets exactly one function returns null. An
// object releases its memory through the same record that created it.
typedef struct {
  ZSTD_allocFunction customAlloc;
  ZSTD_freeFunction customFree;
  void* opaque;
} ZSTD_customMem;

// The default record: the process heap.
inline constexpr ZSTD_customMem ZSTD_defaultCMem = {NULL, NULL, NULL};

/*-*************************************
 *  Streaming buffers
 ***************************************/
// Source of a streaming step: the step reads src[pos..size) and advances pos.
typedef struct {
  const void* src;
  size_t size;
  size_t pos;
} ZSTD_inBuffer;

// Destination of a streaming step: the step writes dst[pos..size) and advances pos.
typedef struct {
  void* dst;
  size_t size;
  size_t pos;
} ZSTD_outBuffer;

/*-*************************************
 *  Decompression context
 ***************************************/
// The one object through which frames are decoded: the entropy tables of the
// frame in progress, the history that back-references reach, the frame,
// block and streaming state, the dictionary in use. One decoding at a time;
// one thread at a time; contexts are independent of each other.
typedef struct ZSTD_DCtx_s ZSTD_DCtx;
typedef ZSTD_DCtx ZSTD_DStream;

// A new context on the process heap with the defaults (window limit
// 2^27 + 1 bytes, regular frames, no dictionary), or null.
ZSTD_DCtx* ZSTD_createDCtx(void);
// The same through the allocator record, which the context keeps for every
// later allocation; null when the record sets only one function or the
// allocation fails.
ZSTD_DCtx* ZSTD_createDCtx_advanced(ZSTD_customMem customMem);
// Places a context at the start of caller memory (8-byte aligned, at least
// ZSTD_estimateDCtxSize() bytes; null otherwise). The rest of the memory is
// left for the stream buffers. The caller keeps ownership: ZSTD_freeDCtx
// refuses such a context; the caller releases the memory after its last use.
ZSTD_DCtx* ZSTD_initStaticDCtx(void* workspace, size_t workspaceSize);
// Releases the context and everything it owns. 0, also for null; error 64
// for a context in caller memory, which is left as it is.
size_t ZSTD_freeDCtx(ZSTD_DCtx* dctx);
// Copies the decoding state of src into dst: tables, history, frame and block
// state, dictionary reference (dst refers to src's dictionary without owning
// it). dst keeps its own memory: allocator record, placement, stream buffers
// and their state, window limit.
void ZSTD_copyDCtx(ZSTD_DCtx* dst, const ZSTD_DCtx* src);
// Bytes held: the context record, its own dictionary and its stream buffers;
// 0 for null.
size_t ZSTD_sizeof_DCtx(const ZSTD_DCtx* dctx);
// Size of the context record (the memory ZSTD_initStaticDCtx needs at least).
size_t ZSTD_estimateDCtxSize(void);

// Stream names of the same operations.
ZSTD_DStream* ZSTD_createDStream(void);
ZSTD_DStream* ZSTD_createDStream_advanced(ZSTD_customMem customMem);
ZSTD_DStream* ZSTD_initStaticDStream(void* workspace, size_t workspaceSize);
size_t ZSTD_freeDStream(ZSTD_DStream* zds);
size_t ZSTD_sizeof_DStream(const ZSTD_DStream* zds);

// Decompression parameters.
typedef enum {
  ZSTD_d_windowLogMax = 100,       // log2 of the largest window accepted; 0 means 27
  ZSTD_d_experimentalParam1 = 1000  // frame format, a ZSTD_format_e
} ZSTD_dParameter;
#define ZSTD_d_format ZSTD_d_experimentalParam1

typedef enum {
  ZSTD_f_zstd1 = 0,           // frames begin with the 4-byte magic number
  ZSTD_f_zstd1_magicless = 1  // frames begin directly with the frame header
} ZSTD_format_e;

typedef enum {
  ZSTD_reset_session_only = 1,
  ZSTD_reset_parameters = 2,
  ZSTD_reset_session_and_parameters = 3
} ZSTD_ResetDirective;

// Bounds of a parameter; error is 0 or the error of an unknown parameter.
typedef struct {
  size_t error;
  int lowerBound;
  int upperBound;
} ZSTD_bounds;

// Parameter changes fail with error 60 while a streamed frame is in progress
// and change nothing on failure.
// ZSTD_d_windowLogMax: 10..31 or 0; ZSTD_d_format: 0 or 1; else error 40.
ZSTD_bounds ZSTD_dParam_getBounds(ZSTD_dParameter dParam);
// 0, error 42 for a value out of bounds, error 40 for an unknown parameter.
size_t ZSTD_DCtx_setParameter(ZSTD_DCtx* dctx, ZSTD_dParameter param, int value);
// Largest window accepted by streaming: 1024..2^31 (error 42 otherwise).
size_t ZSTD_DCtx_setMaxWindowSize(ZSTD_DCtx* dctx, size_t maxWindowSize);
// error 42 for a value above 1.
size_t ZSTD_DCtx_setFormat(ZSTD_DCtx* dctx, ZSTD_format_e format);
// Session: ends the stream in progress. Parameters (refused with error 60
// during a stream unless the session is reset too): drops the dictionary and
// restores the default format and window limit. Other directives: nothing.
size_t ZSTD_DCtx_reset(ZSTD_DCtx* dctx, ZSTD_ResetDirective reset);

// The parsed header of a frame (filled by the frame decoder).
typedef enum { ZSTD_frame, ZSTD_skippableFrame } ZSTD_frameType_e;
typedef struct {
  unsigned long long frameContentSize;  // 2^64 - 1 when absent
  unsigned long long windowSize;        // reach of back-references
  unsigned blockSizeMax;
  ZSTD_frameType_e frameType;
  unsigned headerSize;
  unsigned dictID;
  unsigned checksumFlag;
} ZSTD_frameHeader;

// Buffer-less decoding: starts a frame without dictionary (empty history,
// repeat offsets 1, 4, 8, no tables to repeat). Returns 0.
size_t ZSTD_decompressBegin(ZSTD_DCtx* dctx);
// Adds bytes that the caller placed in the output itself (an uncompressed
// block) to the history; returns blockSize.
size_t ZSTD_insertBlock(ZSTD_DCtx* dctx, const void* blockStart, size_t blockSize);

/*-*************************************
 *  Frame and streaming decompression
 ***************************************/

/*-*************************************
 *  Compression parameters
 ***************************************/
// Levels run from ZSTD_minCLevel() (fastest, weakest) through the negative
// levels to 1 and on to ZSTD_maxCLevel() (strongest); 0 names the default.
#define ZSTD_CLEVEL_DEFAULT 3

// Match finders, from fastest to strongest; also the ids of their block
// compressors. 0 is not a strategy: in a parameter set it means "not set".
typedef enum {
  ZSTD_fast = 1,
  ZSTD_dfast = 2,
  ZSTD_greedy = 3,
  ZSTD_lazy = 4,
  ZSTD_lazy2 = 5,
  ZSTD_btlazy2 = 6,
  ZSTD_btopt = 7,
  ZSTD_btultra = 8,
  ZSTD_btultra2 = 9
} ZSTD_strategy;

// The match-finder parameters of a frame. Valid ranges: windowLog 10..31,
// chainLog 6..30, hashLog 6..30, searchLog 1..30, minMatch 3..7,
// targetLength 0..131072 (the fast strategy's acceleration), strategy 1..9.
typedef struct {
  unsigned windowLog;     // log2 of the largest back-reference distance
  unsigned chainLog;      // log2 of the hash chain or binary tree
  unsigned hashLog;       // log2 of the main hash table
  unsigned searchLog;     // log2 of the number of search attempts
  unsigned minMatch;      // shortest match searched for
  unsigned targetLength;  // length that ends a search, or the fast acceleration
  ZSTD_strategy strategy;
} ZSTD_compressionParameters;

// Frame flags; any nonzero value means yes.
typedef struct {
  int contentSizeFlag;  // write the content size into the frame header when known
  int checksumFlag;     // append the 32-bit content checksum
  int noDictIDFlag;     // leave the dictionary id out of the frame header
} ZSTD_frameParameters;

typedef struct {
  ZSTD_compressionParameters cParams;
  ZSTD_frameParameters fParams;
} ZSTD_parameters;

// Parameter ids. The numbers are part of the interface.
typedef enum {
  ZSTD_c_compressionLevel = 100,  // any value, clamped to the level range; 0 keeps the level
  ZSTD_c_windowLog = 101,         // 0 (from the level) or 10..31, likewise for 102..107
  ZSTD_c_hashLog = 102,
  ZSTD_c_chainLog = 103,
  ZSTD_c_searchLog = 104,
  ZSTD_c_minMatch = 105,
  ZSTD_c_targetLength = 106,
  ZSTD_c_strategy = 107,
  ZSTD_c_enableLongDistanceMatching = 160,
  ZSTD_c_ldmHashLog = 161,
  ZSTD_c_ldmMinMatch = 162,
  ZSTD_c_ldmBucketSizeLog = 163,
  ZSTD_c_ldmHashRateLog = 164,
  ZSTD_c_contentSizeFlag = 200,
  ZSTD_c_checksumFlag = 201,
  ZSTD_c_dictIDFlag = 202,
  ZSTD_c_nbWorkers = 400,  // no worker threads exist: only 0 is accepted (also 401, 402, 500)
  ZSTD_c_jobSize = 401,
  ZSTD_c_overlapLog = 402,
  ZSTD_c_experimentalParam1 = 500,   // rsyncable
  ZSTD_c_experimentalParam2 = 10,    // frame format, a ZSTD_format_e
  ZSTD_c_experimentalParam3 = 1000,  // forceMaxWindow
  ZSTD_c_experimentalParam4 = 1001,  // forceAttachDict, a ZSTD_dictAttachPref_e
  ZSTD_c_experimentalParam5 = 1002,  // literalCompressionMode, a ZSTD_literalCompressionMode_e
  ZSTD_c_experimentalParam6 = 1003,  // targetCBlockSize: 0 or 64..131072
  ZSTD_c_experimentalParam7 = 1004   // srcSizeHint: 0..2^31 - 1
} ZSTD_cParameter;
#define ZSTD_c_rsyncable ZSTD_c_experimentalParam1
#define ZSTD_c_format ZSTD_c_experimentalParam2
#define ZSTD_c_forceMaxWindow ZSTD_c_experimentalParam3
#define ZSTD_c_forceAttachDict ZSTD_c_experimentalParam4
#define ZSTD_c_literalCompressionMode ZSTD_c_experimentalParam5
#define ZSTD_c_targetCBlockSize ZSTD_c_experimentalParam6
#define ZSTD_c_srcSizeHint ZSTD_c_experimentalParam7

// How a prepared dictionary enters a context.
typedef enum {
  ZSTD_dictDefaultAttach = 0,  // attach or copy, whichever suits the source size
  ZSTD_dictForceAttach = 1,
  ZSTD_dictForceCopy = 2,
  ZSTD_dictForceLoad = 3  // reload the dictionary content
} ZSTD_dictAttachPref_e;

typedef enum {
  ZSTD_lcm_auto = 0,         // compress literals when it pays
  ZSTD_lcm_huffman = 1,      // always Huffman-code literals
  ZSTD_lcm_uncompressed = 2  // store literals raw
} ZSTD_literalCompressionMode_e;

// The bounds that ZSTD_CCtxParams_setParameter accepts for a parameter
// (where 0 also resets a field, the bounds leave it out); error 40 and both
// bounds 0 for an unknown id.
ZSTD_bounds ZSTD_cParam_getBounds(ZSTD_cParameter cParam);

// -131072 and 22.
int ZSTD_minCLevel(void);
int ZSTD_maxCLevel(void);

// A parameter set: the level, the match-finder and frame parameters, and the
// other settings of the ids above. Owned by its creator; one thread at a time.
typedef struct ZSTD_CCtx_params_s ZSTD_CCtx_params;

// A new set with the defaults (level 3, content size written, everything
// else 0) on the process heap, or null.
ZSTD_CCtx_params* ZSTD_createCCtxParams(void);
// Releases a set of ZSTD_createCCtxParams; null is accepted. Always 0.
size_t ZSTD_freeCCtxParams(ZSTD_CCtx_params* params);

// Restores the defaults. 0, or error 1 for null.
size_t ZSTD_CCtxParams_reset(ZSTD_CCtx_params* params);
// The defaults with the given level, stored as given. 0, or error 1 for null.
size_t ZSTD_CCtxParams_init(ZSTD_CCtx_params* cctxParams, int compressionLevel);
// The defaults with explicit parameters and frame flags. 0; error 1 for null;
// error 42, with the set unchanged, when params.cParams fails ZSTD_checkCParams.
size_t ZSTD_CCtxParams_init_advanced(ZSTD_CCtx_params* cctxParams, ZSTD_parameters params);
// Sets one parameter. Result: the value now stored (for the level: 0 while it
// is negative; for the flags: 0 or 1); error 40 for an unknown id or a
// nonzero value of a worker setting; error 42 for a value out of bounds, with
// the set unchanged.
size_t ZSTD_CCtxParams_setParameter(ZSTD_CCtx_params* params, ZSTD_cParameter param, int value);

// 0 when every field lies in its valid range, else error 42.
size_t ZSTD_checkCParams(ZSTD_compressionParameters params);
// Clamps every field into its valid range, then shrinks the tables and the
// window to a source of srcSize bytes (0 or 2^64 - 1: unknown) compressed
// with a dictionary of dictSize bytes.
ZSTD_compressionParameters ZSTD_adjustCParams(ZSTD_compressionParameters cPar,
                                              unsigned long long srcSize, size_t dictSize);
// The parameters of a level (any int; out-of-range levels are clamped) for a
// source of about estimatedSrcSize bytes (0 or 2^64 - 1: unknown).
ZSTD_compressionParameters ZSTD_getCParams(int compressionLevel,
                                           unsigned long long estimatedSrcSize, size_t dictSize);
// The same with the default frame flags (content size written, no checksum,
// dictionary id written).
ZSTD_parameters ZSTD_getParams(int compressionLevel, unsigned long long estimatedSrcSize,
                               size_t dictSize);
