#pragma once

// Allocator probes and the allocation helpers built on them.
//
// Buffers and strings size their heap blocks to the allocator's size classes
// and free them with their size when the process allocator offers such
// extensions (jemalloc or tcmalloc). The extension entry points are
// process-wide function pointers, null when absent; a program that links one
// of those allocators may set them before the first allocation of the
// library. With none set, every probe answers false, sizes are taken as
// requested and blocks are released with the plain free.
//
// Each probe runs at most once per process (thread-safe one-time
// initialisation); later calls return the cached answer without touching
// the allocator. All functions are thread-safe.

#include <cstddef>
#include <cstdint>

namespace corval {

namespace detail {

// jemalloc's extension calls.
using MallocxFn = void* (*)(std::size_t size, int flags);
using RallocxFn = void* (*)(void* ptr, std::size_t size, int flags);
using XallocxFn = std::size_t (*)(void* ptr, std::size_t size, std::size_t extra, int flags);
using SallocxFn = std::size_t (*)(const void* ptr, int flags);
using DallocxFn = void (*)(void* ptr, int flags);
using SdallocxFn = void (*)(void* ptr, std::size_t size, int flags);
using NallocxFn = std::size_t (*)(std::size_t size, int flags);
using MallctlFn = int (*)(const char* name, void* oldp, std::size_t* oldlenp, void* newp,
                          std::size_t newlen);
using MallctlnametomibFn = int (*)(const char* name, std::size_t* mibp, std::size_t* miblenp);
using MallctlbymibFn = int (*)(const std::size_t* mib, std::size_t miblen, void* oldp,
                               std::size_t* oldlenp, void* newp, std::size_t newlen);
// tcmalloc's numeric-property query.
using GetNumericPropertyFn = int (*)(const char* name, std::size_t nameLength, std::size_t* value);

// The entry points. `sdallocx` and `nallocx` serve both allocators.
inline MallocxFn mallocx = nullptr;
inline RallocxFn rallocx = nullptr;
inline XallocxFn xallocx = nullptr;
inline SallocxFn sallocx = nullptr;
inline DallocxFn dallocx = nullptr;
inline SdallocxFn sdallocx = nullptr;
inline NallocxFn nallocx = nullptr;
inline MallctlFn mallctl = nullptr;
inline MallctlnametomibFn mallctlnametomib = nullptr;
inline MallctlbymibFn mallctlbymib = nullptr;
inline GetNumericPropertyFn getNumericProperty = nullptr;

}  // namespace detail

// True when the process allocator is jemalloc: all ten extension calls are
// present and freeing a fresh one-byte block moves the thread's allocation
// counter.
bool usingJEMalloc() noexcept;

// True when the process allocator is tcmalloc: the property query, the sized
// free and the size-class query are present and a one-byte allocation moves
// "generic.current_allocated_bytes".
bool usingTCMalloc() noexcept;

// Whether the size-class query may be used (jemalloc or tcmalloc).
bool canNallocx() noexcept;

// Whether the sized free may be used (jemalloc or tcmalloc).
bool canSdallocx() noexcept;

// The size the allocator would actually hand out for `minSize` bytes:
// `minSize` itself without a size-class query, or when it answers 0.
std::size_t goodMallocSize(std::size_t minSize) noexcept;

// Frees `ptr`, a block of `size` bytes from the C heap, through the sized
// free when available.
void sizedFree(void* ptr, std::size_t size) noexcept;

// malloc/realloc that throw std::bad_alloc (through throwBadAlloc) instead
// of returning null. `size` must be non-zero.
void* checkedMalloc(std::size_t size);
void* checkedRealloc(void* ptr, std::size_t size);

// Grows `block` (from the C heap, `currentCapacity` bytes of which the first
// `currentSize` are in use) to `newCapacity` bytes and returns the new
// block; the old one is then invalid. When more than a third of the old
// block is unused a fresh block is taken and only the used bytes are copied;
// otherwise the heap may extend the block in place. On failure throws
// std::bad_alloc and `block` is unchanged.
void* growBlock(void* block, std::size_t currentSize, std::size_t currentCapacity,
                std::size_t newCapacity);

}  // namespace corval
