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
//
// This is the library's C interface: it compiles as C11 and as C++, and every
// function declared here has C linkage, so C programs and foreign-function
// interfaces link to the library as C++ code does.

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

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
// of the interface and never change.
typedef enum {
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
static const ZSTD_customMem ZSTD_defaultCMem = {NULL, NULL, NULL};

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
// Frames: a 4-byte magic number, a 2..14-byte header, blocks, an optional
// 4-byte content checksum. Skippable frames (any of 16 magic numbers) carry
// user data that decoding passes over. All input is untrusted: nothing here
// reads outside [src, src + srcSize) or writes outside [dst, dst + dstCapacity),
// and no buffer is sized from a size that a frame declares.
#define ZSTD_MAGICNUMBER 0xFD2FB528
// First 4 bytes of a formatted dictionary.
#define ZSTD_MAGIC_DICTIONARY 0xEC30A437
#define ZSTD_MAGIC_SKIPPABLE_START 0x184D2A50
#define ZSTD_MAGIC_SKIPPABLE_MASK 0xFFFFFFF0
#define ZSTD_FRAMEHEADERSIZE_PREFIX 5  // magic number and descriptor
#define ZSTD_FRAMEHEADERSIZE_MIN 6
#define ZSTD_SKIPPABLEHEADERSIZE 8
// Content-size results that are not sizes: not declared, and not a frame.
#define ZSTD_CONTENTSIZE_UNKNOWN (0ULL - 1)
#define ZSTD_CONTENTSIZE_ERROR (0ULL - 2)

// A prepared dictionary (created by ZSTD_createDDict; read only, shareable).
typedef struct ZSTD_DDict_s ZSTD_DDict;

// --- Queries (no context, nothing decoded) ---------------------------------
// 1 when the buffer starts with a frame or skippable-frame magic number.
unsigned ZSTD_isFrame(const void* buffer, size_t size);
// Header size (magic included) from the descriptor byte; error 72 below 5
// bytes. The magic number is not examined.
size_t ZSTD_frameHeaderSize(const void* src, size_t srcSize);
// Parses a frame header: 0 when *zfhPtr is filled; a positive number (the
// bytes needed in all) when srcSize is too small; or an error: 10 for an
// unknown magic, 14 for the reserved descriptor bit, 16 for a window
// descriptor above log 31. A skippable frame gives frameType
// ZSTD_skippableFrame and its user-data size as frameContentSize.
size_t ZSTD_getFrameHeader(ZSTD_frameHeader* zfhPtr, const void* src, size_t srcSize);
size_t ZSTD_getFrameHeader_advanced(ZSTD_frameHeader* zfhPtr, const void* src, size_t srcSize,
                                    ZSTD_format_e format);
// Declared content size of the first frame; 0 for a skippable frame;
// ZSTD_CONTENTSIZE_UNKNOWN when not declared; ZSTD_CONTENTSIZE_ERROR for an
// invalid or incomplete header. A declared size is a claim, not a bound.
unsigned long long ZSTD_getFrameContentSize(const void* src, size_t srcSize);
// ZSTD_getFrameContentSize with 0 for both special results.
unsigned long long ZSTD_getDecompressedSize(const void* src, size_t srcSize);
// Sum of the declared content sizes of all frames (skippable ones count 0);
// ZSTD_CONTENTSIZE_UNKNOWN when one is undeclared; ZSTD_CONTENTSIZE_ERROR
// for invalid data, trailing bytes or an overflowing sum.
unsigned long long ZSTD_findDecompressedSize(const void* src, size_t srcSize);
// Bytes of the first frame (header, blocks, checksum; or the whole
// skippable frame), or an error (72 when the frame runs past srcSize).
size_t ZSTD_findFrameCompressedSize(const void* src, size_t srcSize);
// Upper bound of the decoded size of all frames: each frame's declared size,
// or its number of blocks times its block maximum; ZSTD_CONTENTSIZE_ERROR
// when any frame is invalid.
unsigned long long ZSTD_decompressBound(const void* src, size_t srcSize);
// Dictionary id named by the frame header; 0 when none, or when the header
// is incomplete, invalid or a skippable frame's.
unsigned ZSTD_getDictID_fromFrame(const void* src, size_t srcSize);

// --- One-shot decoding ----------------------------------------------------
// Decode every frame of src, back to back, into dst; skippable frames are
// passed over. Result: the bytes written, or an error (70 when dst is too
// small: decoding stops at dstCapacity, whatever the frames declare; 72 for
// truncated input or trailing bytes; 20 for corrupt data or a declared
// content size that the blocks do not match; 22 for a wrong checksum; 32
// when a frame names a dictionary id other than the one in use). Output
// written before an error stays in dst. No block may carry or produce more
// than its frame's block maximum (error 20). The window limit of the context
// is for streaming: decoding here allocates nothing by a frame's window.
// With its own context on the process heap (error 64 when none is had).
size_t ZSTD_decompress(void* dst, size_t dstCapacity, const void* src, size_t srcSize);
// With the dictionary that the context holds (every frame, or only the next
// one for a prefix).
size_t ZSTD_decompressDCtx(ZSTD_DCtx* dctx, void* dst, size_t dstCapacity, const void* src,
                           size_t srcSize);
// With the given dictionary bytes for every frame (null or 0 bytes: none).
size_t ZSTD_decompress_usingDict(ZSTD_DCtx* dctx, void* dst, size_t dstCapacity, const void* src,
                                 size_t srcSize, const void* dict, size_t dictSize);
// With a prepared dictionary for every frame (null: none).
size_t ZSTD_decompress_usingDDict(ZSTD_DCtx* dctx, void* dst, size_t dstCapacity, const void* src,
                                  size_t srcSize, const ZSTD_DDict* ddict);

// --- Buffer-less decoding -------------------------------------------------
// After ZSTD_decompressBegin (or a dictionary form of it), the caller feeds
// exactly ZSTD_nextSrcSizeToDecompress() bytes to each ZSTD_decompressContinue
// until it asks for 0 (the frame is complete). Each call writes at most one
// block to dst; blocks written directly behind the previous one keep it in
// reach, blocks written elsewhere make the earlier output the one previous
// segment (the caller keeps the last window of output in place).
typedef enum {
  ZSTDnit_frameHeader = 0,
  ZSTDnit_blockHeader = 1,
  ZSTDnit_block = 2,
  ZSTDnit_lastBlock = 3,
  ZSTDnit_checksum = 4,
  ZSTDnit_skippableFrame = 5
} ZSTD_nextInputType_e;

// Bytes the next ZSTD_decompressContinue takes; 0 once the frame is complete.
size_t ZSTD_nextSrcSizeToDecompress(ZSTD_DCtx* dctx);
ZSTD_nextInputType_e ZSTD_nextInputType(ZSTD_DCtx* dctx);
// Bytes written to dst (0 for header, checksum and skipping steps), or an
// error (72 when srcSize is not the size asked for; otherwise as one-shot
// decoding).
size_t ZSTD_decompressContinue(ZSTD_DCtx* dctx, void* dst, size_t dstCapacity, const void* src,
                               size_t srcSize);
// One compressed block's content (without its header) outside any frame;
// the context must have been started. Bytes written (at most 128 KiB), or an
// error.
size_t ZSTD_decompressBlock(ZSTD_DCtx* dctx, void* dst, size_t dstCapacity, const void* src,
                            size_t srcSize);

// --- Dictionaries -----------------------------------------------------------
// A dictionary is history shared beforehand by both sides: plain content, or
// a formatted dictionary (magic 0xEC30A437, an id, entropy tables and three
// repeat offsets, then the content). Dictionary bytes are untrusted and
// checked like compressed data; only the content is history.
typedef enum {
  ZSTD_dlm_byCopy = 0,  // the object keeps a copy of the bytes
  ZSTD_dlm_byRef = 1    // the caller's bytes must outlive the object
} ZSTD_dictLoadMethod_e;

typedef enum {
  ZSTD_dct_auto = 0,        // formatted when it has the magic and 8 bytes, else plain content
  ZSTD_dct_rawContent = 1,  // always plain content
  ZSTD_dct_fullDict = 2     // formatted only; anything else is refused
} ZSTD_dictContentType_e;

// Prepared dictionaries: read only once created, shared freely by contexts
// on any thread; each must outlive every context that refers to it. Create
// operations return null for a half-set allocator record, a failed
// allocation, a refused content type or an unreadable entropy section.
ZSTD_DDict* ZSTD_createDDict(const void* dictBuffer, size_t dictSize);  // copy, auto
ZSTD_DDict* ZSTD_createDDict_byReference(const void* dictBuffer, size_t dictSize);
ZSTD_DDict* ZSTD_createDDict_advanced(const void* dict, size_t dictSize,
                                      ZSTD_dictLoadMethod_e dictLoadMethod,
                                      ZSTD_dictContentType_e dictContentType,
                                      ZSTD_customMem customMem);
// Places an object at the start of caller memory (8-byte aligned, at least
// ZSTD_estimateDDictSize bytes; a copy lies behind the record). The caller
// owns the memory: never pass such an object to ZSTD_freeDDict.
const ZSTD_DDict* ZSTD_initStaticDDict(void* sBuffer, size_t sBufferSize, const void* dict,
                                       size_t dictSize, ZSTD_dictLoadMethod_e dictLoadMethod,
                                       ZSTD_dictContentType_e dictContentType);
// Releases the object and its copy; null is accepted. Always 0.
size_t ZSTD_freeDDict(ZSTD_DDict* ddict);
size_t ZSTD_estimateDDictSize(size_t dictSize, ZSTD_dictLoadMethod_e dictLoadMethod);
// The object record plus its own copy; 0 for null.
size_t ZSTD_sizeof_DDict(const ZSTD_DDict* ddict);
// Id of a formatted dictionary's bytes; 0 for plain content or null.
unsigned ZSTD_getDictID_fromDict(const void* dict, size_t dictSize);
unsigned ZSTD_getDictID_fromDDict(const ZSTD_DDict* ddict);

// Buffer-less decoding with a dictionary: ZSTD_decompressBegin, then the
// dictionary's history, tables and repeat offsets. The bytes (or the object)
// must stay in place until the frame is decoded. Error 30 for a formatted
// dictionary whose entropy section does not read. Null or 0 bytes: none.
size_t ZSTD_decompressBegin_usingDict(ZSTD_DCtx* dctx, const void* dict, size_t dictSize);
size_t ZSTD_decompressBegin_usingDDict(ZSTD_DCtx* dctx, const ZSTD_DDict* ddict);

// The context's dictionary, used by ZSTD_decompressDCtx and streaming. Each
// operation first drops the dictionary held (error 60, nothing changed,
// while a streamed frame is in progress). Loading creates an object that
// the context owns and uses for every frame: error 30 for a formatted
// dictionary whose tables do not read, 32 for bytes that are no formatted
// dictionary when one is required, 64 without memory and on a context in
// caller memory; null or 0 bytes leave no dictionary.
size_t ZSTD_DCtx_loadDictionary_advanced(ZSTD_DCtx* dctx, const void* dict, size_t dictSize,
                                         ZSTD_dictLoadMethod_e dictLoadMethod,
                                         ZSTD_dictContentType_e dictContentType);
size_t ZSTD_DCtx_loadDictionary(ZSTD_DCtx* dctx, const void* dict, size_t dictSize);
size_t ZSTD_DCtx_loadDictionary_byReference(ZSTD_DCtx* dctx, const void* dict, size_t dictSize);
// Referenced bytes for the next frame only (plain content unless told).
size_t ZSTD_DCtx_refPrefix(ZSTD_DCtx* dctx, const void* prefix, size_t prefixSize);
size_t ZSTD_DCtx_refPrefix_advanced(ZSTD_DCtx* dctx, const void* prefix, size_t prefixSize,
                                    ZSTD_dictContentType_e dictContentType);
// Refers to a caller's object for every frame (null: none). Never fails
// outside a streamed frame.
size_t ZSTD_DCtx_refDDict(ZSTD_DCtx* dctx, const ZSTD_DDict* ddict);

// --- Streaming decoding -----------------------------------------------------
// ZSTD_decompressStream takes what it can from input, writes what it can to
// output, advances both positions and returns 0 once a frame is complete and
// all of its output delivered, else a hint (input bytes it would like next;
// 1 while output waits), or an error. Frames follow each other in a stream.
// Memory: two stream buffers, one allocation sized by the frame's window (at
// most the limit of ZSTD_d_windowLogMax / ZSTD_DCtx_setMaxWindowSize plus
// one block), never by a declared content size; a frame whose window is above
// the limit fails with error 16 before anything is allocated. A frame that
// fits whole in both buffers is decoded straight into output. Other errors:
// 72 / 70 for a position beyond its size; 64 when the buffers cannot be had;
// 70 / 72 after 16 calls in a row that move neither position. After an error
// the stream must be reset or initialised again.
size_t ZSTD_decompressStream(ZSTD_DStream* zds, ZSTD_outBuffer* output, ZSTD_inBuffer* input);
size_t ZSTD_decompressStream_simpleArgs(ZSTD_DCtx* dctx, void* dst, size_t dstCapacity,
                                        size_t* dstPos, const void* src, size_t srcSize,
                                        size_t* srcPos);
// Each ends the stream in progress and returns the starting input length
// (5, or 1 without magic numbers). initDStream drops the dictionary;
// _usingDict loads a copy of the bytes (errors as loading); _usingDDict
// refers to ddict; resetDStream keeps dictionary and parameters.
size_t ZSTD_initDStream(ZSTD_DStream* zds);
size_t ZSTD_initDStream_usingDict(ZSTD_DStream* zds, const void* dict, size_t dictSize);
size_t ZSTD_initDStream_usingDDict(ZSTD_DStream* zds, const ZSTD_DDict* ddict);
size_t ZSTD_resetDStream(ZSTD_DStream* zds);
// Suggested caller buffer sizes: one block with its header, and one block.
size_t ZSTD_DStreamInSize(void);
size_t ZSTD_DStreamOutSize(void);
// Output buffer for a window: the window, one block and a margin, or the
// whole content when that is smaller.
size_t ZSTD_decodingBufferSize_min(unsigned long long windowSize,
                                   unsigned long long frameContentSize);
// Memory of a stream for frames of that window: the context and both buffers.
size_t ZSTD_estimateDStreamSize(size_t windowSize);
// The same for the window of the frame header at src; error 72 for an
// incomplete header, 16 for a window above 2^31, header errors otherwise.
size_t ZSTD_estimateDStreamSize_fromFrame(const void* src, size_t srcSize);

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

/*-*************************************
 *  Compression context
 ***************************************/
// The one object through which frames are written: requested and applied
// parameters, the frame in progress, the entropy tables and repeat offsets
// that blocks hand on, and one workspace for every table and buffer of a
// frame. The workspace is kept from frame to frame while it is large enough
// (and replaced by one of the needed size once it has been three times too
// large for more than 128 frame starts). One frame at a time; one thread at
// a time; contexts are independent of each other.
typedef struct ZSTD_CCtx_s ZSTD_CCtx;

// A new context on the process heap with the default parameters, or null.
ZSTD_CCtx* ZSTD_createCCtx(void);
// The same through the allocator record (kept for every later allocation);
// null when the record sets only one function or the allocation fails.
ZSTD_CCtx* ZSTD_createCCtx_advanced(ZSTD_customMem customMem);
// Places a context at the start of caller memory (8-byte aligned; null when
// the memory is smaller than the context, its two block states and the
// entropy scratch area). Such a context never allocates: a frame that needs
// more than the memory fails with error 64. ZSTD_estimateCCtxSize gives a
// size that suffices for a level. The caller keeps ownership: ZSTD_freeCCtx
// refuses such a context.
ZSTD_CCtx* ZSTD_initStaticCCtx(void* workspace, size_t workspaceSize);
// Releases the context and its workspace. 0, also for null; error 64 for a
// context in caller memory, which is left as it is.
size_t ZSTD_freeCCtx(ZSTD_CCtx* cctx);
// Bytes held: the context record (unless in caller memory) and the workspace.
size_t ZSTD_sizeof_CCtx(const ZSTD_CCtx* cctx);

// Parameters requested for the next frames. Changes fail with error 60
// while a streamed frame is in progress, except the level and the search
// parameters (ZSTD_c_compressionLevel, ZSTD_c_hashLog .. ZSTD_c_strategy).
// The value results of ZSTD_CCtxParams_setParameter.
size_t ZSTD_CCtx_setParameter(ZSTD_CCtx* cctx, ZSTD_cParameter param, int value);
// The requested value of a parameter into *value; 0 or error 40.
size_t ZSTD_CCtx_getParameter(const ZSTD_CCtx* cctx, ZSTD_cParameter param, int* value);
// Replaces every requested parameter by the set's. 0 or error 60.
size_t ZSTD_CCtx_setParametersUsingCCtxParams(ZSTD_CCtx* cctx, const ZSTD_CCtx_params* params);
// Promises the content size of the next frame (ZSTD_CONTENTSIZE_UNKNOWN:
// none). 0 or error 60.
size_t ZSTD_CCtx_setPledgedSrcSize(ZSTD_CCtx* cctx, unsigned long long pledgedSrcSize);
// Session: abandons the frame in progress and forgets the pledged size.
// Parameters (error 60 during a streamed frame unless the session is reset
// too): back to the defaults. Other directives: nothing.
size_t ZSTD_CCtx_reset(ZSTD_CCtx* cctx, ZSTD_ResetDirective reset);
// The next block may not use a repeat offset from before.
void ZSTD_invalidateRepCodes(ZSTD_CCtx* cctx);
// Starts a frame on dst in the state of src, which must have begun a frame
// and compressed nothing yet (else error 60): src's compression parameters
// and tables, window and entropy state; dst's other requested settings; the
// content size written when one is pledged (0: none), no checksum. dst keeps
// its own allocator record (and its caller memory, if any).
size_t ZSTD_copyCCtx(ZSTD_CCtx* dstCCtx, const ZSTD_CCtx* srcCCtx,
                     unsigned long long pledgedSrcSize);

// Progress of the frame in progress: input taken in, input compressed,
// output produced and delivered (the last two equal: output waiting in the
// stream buffer counts as delivered).
typedef struct {
  unsigned long long ingested;
  unsigned long long consumed;
  unsigned long long produced;
  unsigned long long flushed;
  unsigned currentJobID;     // always 0: no worker threads
  unsigned nbActiveWorkers;  // always 0
} ZSTD_frameProgression;
ZSTD_frameProgression ZSTD_getFrameProgression(const ZSTD_CCtx* cctx);
// Bytes a worker could flush at once: always 0.
size_t ZSTD_toFlushNow(ZSTD_CCtx* cctx);

// Memory of a context (record and workspace) for frames of any size with
// these parameters (long-distance matching's table and sequences included):
// error 1 for worker threads. _usingCParams: a default set with the
// parameters; ZSTD_estimateCCtxSize: the largest over the levels from
// min(level, 1) to level.
size_t ZSTD_estimateCCtxSize_usingCCtxParams(const ZSTD_CCtx_params* params);
size_t ZSTD_estimateCCtxSize_usingCParams(ZSTD_compressionParameters cParams);
size_t ZSTD_estimateCCtxSize(int compressionLevel);

/*-*************************************
 *  Frame compression
 ***************************************/
// The largest frame that srcSize bytes become in one call.
size_t ZSTD_compressBound(size_t srcSize);

// One frame of the whole source. Results: the frame's size, or an error
// (70 when dst is too small; nothing is written past dstCapacity). Frames
// carry the content size and no checksum unless the parameters say
// otherwise. Strategies above the available match finders give error 40.
// With a context of its own on the process heap (error 64 without memory).
size_t ZSTD_compress(void* dst, size_t dstCapacity, const void* src, size_t srcSize,
                     int compressionLevel);
// With the level's parameters for the source size; the context's other
// requested settings apply, its frame flags do not.
size_t ZSTD_compressCCtx(ZSTD_CCtx* cctx, void* dst, size_t dstCapacity, const void* src,
                         size_t srcSize, int compressionLevel);
// With every requested parameter of the context (frame flags included);
// abandons a frame in progress first.
size_t ZSTD_compress2(ZSTD_CCtx* cctx, void* dst, size_t dstCapacity, const void* src,
                      size_t srcSize);

// Buffer-less compression: ZSTD_compressBegin starts a frame of unknown
// size at a level; each ZSTD_compressContinue compresses a chunk (the frame
// header comes with the first); ZSTD_compressEnd compresses the last chunk
// and ends the frame. Chunks written earlier stay in reach of later ones and
// must stay in place and unchanged until the frame ends. Errors: 60 without
// a begun frame; 70 when dst is too small; 72 when the pledged size is
// exceeded or not met.
size_t ZSTD_compressBegin(ZSTD_CCtx* cctx, int compressionLevel);
size_t ZSTD_compressContinue(ZSTD_CCtx* cctx, void* dst, size_t dstCapacity, const void* src,
                             size_t srcSize);
size_t ZSTD_compressEnd(ZSTD_CCtx* cctx, void* dst, size_t dstCapacity, const void* src,
                        size_t srcSize);
// The parse instead of the frame: one record per sequence the match finder
// chose, block by block. matchPos counts from the first byte of the
// sequence's block; rep is 0 for a new offset, else the repeat code 1..4 used.
typedef struct {
  unsigned int matchPos;
  unsigned int offset;
  unsigned int litLength;
  unsigned int matchLength;
  unsigned int rep;
} ZSTD_Sequence;
// Compresses src as ZSTD_compress2 would, but records the sequences into
// outSeqs (at most outSeqsSize records; a source of n bytes has at most n / 3)
// and discards the output. The number of records written, or error 64.
size_t ZSTD_getSequences(ZSTD_CCtx* zc, ZSTD_Sequence* outSeqs, size_t outSeqsSize, const void* src,
                         size_t srcSize);

// Blocks without a frame, after a begin: the largest block (min(128 KiB,
// window)); ZSTD_compressBlock gives the compressed content (the caller
// writes the block header), 0 when the block must be stored raw, or an
// error (72 above the largest block).
size_t ZSTD_getBlockSize(const ZSTD_CCtx* cctx);
size_t ZSTD_compressBlock(ZSTD_CCtx* cctx, void* dst, size_t dstCapacity, const void* src,
                          size_t srcSize);

/*-*************************************
 *  Streaming compression
 ***************************************/
// A stream is a compression context used step by step: each step takes what
// it can of the input, writes what it can of the output, advances both
// positions and keeps the rest in the context's own buffers (a window and a
// block of input, one compressed block of output). Frames begin with the
// first step after a frame ended or the context was reset, with the
// requested parameters and pledged size of that moment.
typedef ZSTD_CCtx ZSTD_CStream;

ZSTD_CStream* ZSTD_createCStream(void);
ZSTD_CStream* ZSTD_createCStream_advanced(ZSTD_customMem customMem);
ZSTD_CStream* ZSTD_initStaticCStream(void* workspace, size_t workspaceSize);
size_t ZSTD_freeCStream(ZSTD_CStream* zcs);
size_t ZSTD_sizeof_CStream(const ZSTD_CStream* zcs);
// Memory of a stream: a context's estimate plus both stream buffers.
size_t ZSTD_estimateCStreamSize_usingCCtxParams(const ZSTD_CCtx_params* params);
size_t ZSTD_estimateCStreamSize_usingCParams(ZSTD_compressionParameters cParams);
size_t ZSTD_estimateCStreamSize(int compressionLevel);

// Suggested caller buffers: one block of input (131072 bytes), the bound of
// one block with its header and a checksum (131591 bytes) of output.
size_t ZSTD_CStreamInSize(void);
size_t ZSTD_CStreamOutSize(void);

typedef enum {
  ZSTD_e_continue = 0,  // compress whole blocks only, keep the rest buffered
  ZSTD_e_flush = 1,     // compress and deliver everything given so far
  ZSTD_e_end = 2        // compress everything and end the frame
} ZSTD_EndDirective;

// One step. Result: bytes still waiting in the context's output buffer (0
// after ZSTD_e_end: the frame is complete), or an error: 1 for a position
// beyond its size; 72 when more input arrives than was pledged, or the
// frame ends short of it; the errors of frame compression. After an error
// ZSTD_CCtx_reset(ZSTD_reset_session_only) abandons the frame.
size_t ZSTD_compressStream2(ZSTD_CCtx* cctx, ZSTD_outBuffer* output, ZSTD_inBuffer* input,
                            ZSTD_EndDirective endOp);
size_t ZSTD_compressStream2_simpleArgs(ZSTD_CCtx* cctx, void* dst, size_t dstCapacity,
                                       size_t* dstPos, const void* src, size_t srcSize,
                                       size_t* srcPos, ZSTD_EndDirective endOp);
// ZSTD_e_continue; the result is the suggested size of the next input.
size_t ZSTD_compressStream(ZSTD_CStream* zcs, ZSTD_outBuffer* output, ZSTD_inBuffer* input);
// ZSTD_e_flush with no input; bytes still waiting.
size_t ZSTD_flushStream(ZSTD_CStream* zcs, ZSTD_outBuffer* output);
// ZSTD_e_end with no input; bytes still to come (at least the last block
// header and checksum while they are not written yet), 0 once complete.
size_t ZSTD_endStream(ZSTD_CStream* zcs, ZSTD_outBuffer* output);
// Each abandons the frame in progress. initCStream: the level, no pledged
// size. _srcSize: also the pledged size (0: none). resetCStream: the
// parameters stay, the pledged size is set (0: none).
size_t ZSTD_initCStream(ZSTD_CStream* zcs, int compressionLevel);
size_t ZSTD_initCStream_srcSize(ZSTD_CStream* zcs, int compressionLevel,
                                unsigned long long pledgedSrcSize);
size_t ZSTD_resetCStream(ZSTD_CStream* zcs, unsigned long long pledgedSrcSize);

/*-*************************************
 *  Compression with a dictionary
 ***************************************/
// Frames compressed with a dictionary decode only with the same dictionary.
// Dictionary bytes go through the checks a decoder applies: a formatted
// dictionary's tables must read, its Huffman code must code all 256 byte
// values, its sequence tables must give every code a nonzero probability and
// its repeat offsets must lie inside its content (error 30 otherwise).
// Dictionaries of fewer than 8 bytes are ignored, or refused (error 32) when
// a formatted one is required.

// One frame with the dictionary bytes (loaded in automatic mode; null or 0
// bytes: none), with the level's parameters for the source and dictionary
// sizes; the context's other requested settings apply.
size_t ZSTD_compress_usingDict(ZSTD_CCtx* ctx, void* dst, size_t dstCapacity, const void* src,
                               size_t srcSize, const void* dict, size_t dictSize,
                               int compressionLevel);
// The same with explicit parameters (error 42 when they are invalid).
size_t ZSTD_compress_advanced(ZSTD_CCtx* cctx, void* dst, size_t dstCapacity, const void* src,
                              size_t srcSize, const void* dict, size_t dictSize,
                              ZSTD_parameters params);
// Buffer-less frames starting from a dictionary (see ZSTD_compressBegin).
size_t ZSTD_compressBegin_usingDict(ZSTD_CCtx* cctx, const void* dict, size_t dictSize,
                                    int compressionLevel);
size_t ZSTD_compressBegin_advanced(ZSTD_CCtx* cctx, const void* dict, size_t dictSize,
                                   ZSTD_parameters params, unsigned long long pledgedSrcSize);

// A prepared compression dictionary: the content's match-finder tables, built
// once with fixed compression parameters, and the entropy tables, repeat
// offsets and id of a formatted dictionary. Read only once created: any
// number of contexts on any threads may use it at once, without locks. It
// must outlive every context that refers to it and every frame begun with
// it. By reference, the caller's bytes must outlive it too.
typedef struct ZSTD_CDict_s ZSTD_CDict;

// With the level's parameters for the dictionary size, a copy of the bytes,
// automatic content type; null on a failed allocation or a refused
// dictionary. _byReference: the caller's bytes, and the frames always use
// the dictionary's own parameters.
ZSTD_CDict* ZSTD_createCDict(const void* dictBuffer, size_t dictSize, int compressionLevel);
ZSTD_CDict* ZSTD_createCDict_byReference(const void* dictBuffer, size_t dictSize,
                                         int compressionLevel);
// Explicit everything; null also for a half-set allocator record.
ZSTD_CDict* ZSTD_createCDict_advanced(const void* dict, size_t dictSize,
                                      ZSTD_dictLoadMethod_e dictLoadMethod,
                                      ZSTD_dictContentType_e dictContentType,
                                      ZSTD_compressionParameters cParams, ZSTD_customMem customMem);
// Places one in caller memory (8-byte aligned, at least
// ZSTD_estimateCDictSize_advanced bytes; null otherwise). The caller owns the
// memory: never pass such an object to ZSTD_freeCDict.
const ZSTD_CDict* ZSTD_initStaticCDict(void* workspace, size_t workspaceSize, const void* dict,
                                       size_t dictSize, ZSTD_dictLoadMethod_e dictLoadMethod,
                                       ZSTD_dictContentType_e dictContentType,
                                       ZSTD_compressionParameters cParams);
// Releases one; 0, also for null.
size_t ZSTD_freeCDict(ZSTD_CDict* CDict);
// Bytes held (0 for null); the sizes creation needs.
size_t ZSTD_sizeof_CDict(const ZSTD_CDict* cdict);
size_t ZSTD_estimateCDictSize(size_t dictSize, int compressionLevel);
size_t ZSTD_estimateCDictSize_advanced(size_t dictSize, ZSTD_compressionParameters cParams,
                                       ZSTD_dictLoadMethod_e dictLoadMethod);
ZSTD_compressionParameters ZSTD_getCParamsFromCDict(const ZSTD_CDict* cdict);
// The id of a formatted dictionary, 0 for plain content or null.
unsigned ZSTD_getDictID_fromCDict(const ZSTD_CDict* cdict);

// Frames with a prepared dictionary (error 32 for null). The one-shot form
// writes the content size and the dictionary id, no checksum; the _advanced
// forms take the frame flags. A small source (below 128 KiB or six times the
// content) takes the dictionary's parameters; a larger one those of the
// dictionary's level for its size.
size_t ZSTD_compress_usingCDict(ZSTD_CCtx* cctx, void* dst, size_t dstCapacity, const void* src,
                                size_t srcSize, const ZSTD_CDict* cdict);
size_t ZSTD_compress_usingCDict_advanced(ZSTD_CCtx* cctx, void* dst, size_t dstCapacity,
                                         const void* src, size_t srcSize, const ZSTD_CDict* cdict,
                                         ZSTD_frameParameters fParams);
size_t ZSTD_compressBegin_usingCDict(ZSTD_CCtx* cctx, const ZSTD_CDict* cdict);
size_t ZSTD_compressBegin_usingCDict_advanced(ZSTD_CCtx* const cctx, const ZSTD_CDict* const cdict,
                                              ZSTD_frameParameters const fParams,
                                              unsigned long long const pledgedSrcSize);

// The context's dictionary for ZSTD_compress2 and streaming. Each operation
// first drops every dictionary of the context; error 60 during a streamed
// frame. Loading copies the bytes (error 64 without memory or for a context
// in caller memory) or refers to them, and prepares them at the next frame
// start; null or 0 bytes leave none. refCDict refers to a prepared one (null:
// none). A prefix serves the next frame only, as plain content by default.
size_t ZSTD_CCtx_loadDictionary(ZSTD_CCtx* cctx, const void* dict, size_t dictSize);
size_t ZSTD_CCtx_loadDictionary_byReference(ZSTD_CCtx* cctx, const void* dict, size_t dictSize);
size_t ZSTD_CCtx_loadDictionary_advanced(ZSTD_CCtx* cctx, const void* dict, size_t dictSize,
                                         ZSTD_dictLoadMethod_e dictLoadMethod,
                                         ZSTD_dictContentType_e dictContentType);
size_t ZSTD_CCtx_refCDict(ZSTD_CCtx* cctx, const ZSTD_CDict* cdict);
size_t ZSTD_CCtx_refPrefix(ZSTD_CCtx* cctx, const void* prefix, size_t prefixSize);
size_t ZSTD_CCtx_refPrefix_advanced(ZSTD_CCtx* cctx, const void* prefix, size_t prefixSize,
                                    ZSTD_dictContentType_e dictContentType);

// Older stream starts with a dictionary; each abandons the frame in progress.
// _usingDict: the level and a copy of the bytes; _usingCDict: a reference.
size_t ZSTD_initCStream_usingDict(ZSTD_CStream* zcs, const void* dict, size_t dictSize,
                                  int compressionLevel);
size_t ZSTD_initCStream_usingCDict(ZSTD_CStream* zcs, const ZSTD_CDict* cdict);
// _advanced: explicit compression parameters and frame flags at level 3
// (error 42 when the parameters are invalid) and a copy of the bytes; a
// pledged size of 0 is none only without contentSizeFlag.
size_t ZSTD_initCStream_advanced(ZSTD_CStream* zcs, const void* dict, size_t dictSize,
                                 ZSTD_parameters params, unsigned long long pledgedSrcSize);
// _usingCDict_advanced: a reference, the given frame flags and the pledged
// size as given (ZSTD_CONTENTSIZE_UNKNOWN: none).
size_t ZSTD_initCStream_usingCDict_advanced(ZSTD_CStream* zcs, const ZSTD_CDict* cdict,
                                            ZSTD_frameParameters fParams,
                                            unsigned long long pledgedSrcSize);

#ifdef __cplusplus
}  // extern "C"
#endif
