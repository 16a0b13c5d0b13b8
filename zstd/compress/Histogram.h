#pragma once

// Byte histograms, the first step of every entropy decision.
//
// A histogram is an array of uint32_t counts indexed by byte value; the caller
// sizes it for at least *maxSymbolValuePtr + 1 entries (256 for the variants
// that do not trust the caller's largest symbol). On entry *maxSymbolValuePtr
// is the largest byte the caller expects; on return it is the largest byte
// present (0 for empty input). Each operation returns the largest count (0 for
// empty input) or an error value (zstd.h's convention).
//
// The "trusting" variants require every byte of the input to be at most
// *maxSymbolValuePtr; the others check it and fail with
// ZSTD_error_maxSymbolValue_tooSmall.
//
// Thread: pure functions on caller memory.

#include <stddef.h>
#include <stdint.h>

// Workspace of the four-table count: four sub-histograms of 256 counters.
inline constexpr size_t HIST_WKSP_SIZE_U32 = 1024;
inline constexpr size_t HIST_WKSP_SIZE = HIST_WKSP_SIZE_U32 * sizeof(uint32_t);

// 1 when r is an error value.
unsigned HIST_isError(size_t r);

// One pass, one counter per byte. Trusts *maxSymbolValuePtr.
unsigned HIST_count_simple(unsigned* count, unsigned* maxSymbolValuePtr, const void* src, size_t srcSize);

// Trusts *maxSymbolValuePtr. Inputs below 1500 bytes take the simple count;
// longer ones the four-table count over `workSpace` (HIST_WKSP_SIZE bytes,
// 4-byte aligned; checked only for those longer inputs).
size_t HIST_countFastWksp(unsigned* count, unsigned* maxSymbolValuePtr, const void* src, size_t srcSize,
                          void* workSpace, size_t workSpaceSize);

// HIST_countFastWksp with a workspace of its own on the stack.
size_t HIST_countFast(unsigned* count, unsigned* maxSymbolValuePtr, const void* src, size_t srcSize);

// Checks the input against *maxSymbolValuePtr when it is below 255 (at any
// size, through the four-table count); otherwise counts as
// HIST_countFastWksp with the largest symbol set to 255. The workspace is
// checked first, always.
size_t HIST_countWksp(unsigned* count, unsigned* maxSymbolValuePtr, const void* src, size_t srcSize,
                      void* workSpace, size_t workSpaceSize);

// HIST_countWksp with a workspace of its own on the stack.
size_t HIST_count(unsigned* count, unsigned* maxSymbolValuePtr, const void* src, size_t srcSize);
