#pragma once

// Allocation through the allocator record ZSTD_customMem of zstd.h.
//
// A record with both functions set routes every call to them (with its
// opaque value); one with neither set means the process heap. A record that
// sets only one function is invalid: create operations check it with
// ZSTD_customMemIsValid and refuse it before allocating. A block must be
// released through the same record that allocated it.
//
// Thread: the functions themselves keep no state; a custom allocator is
// called on the thread that asks for memory and must be as thread-safe as
// the objects that use it.

#include <stddef.h>

#include "zstd/zstd.h"

// True when both functions are set or neither is.
constexpr bool ZSTD_customMemIsValid(ZSTD_customMem mem) {
  return (mem.customAlloc == NULL) == (mem.customFree == NULL);
}

// A block of at least size bytes, or null.
void* ZSTD_malloc(size_t size, ZSTD_customMem customMem);

// A block of size zero bytes, or null (nothing is written when the
// allocation fails).
void* ZSTD_calloc(size_t size, ZSTD_customMem customMem);

// Releases a block from ZSTD_malloc or ZSTD_calloc with the same record; a
// null address is ignored.
void ZSTD_free(void* address, ZSTD_customMem customMem);
