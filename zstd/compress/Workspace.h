#pragma once

// The compression workspace: one block of memory from which a compression
// context carves every table and buffer of a frame.
//
// Layout, low to high addresses: objects (reserved once, kept across
// frames), then tables growing upward, free space, then aligned arrays and
// byte buffers growing downward from the end. Clearing the workspace at a
// frame start releases the tables and the downward reservations and keeps
// the objects. Bytes from objectEnd to tableValidEnd are known to hold zeros
// or valid indices, so tables that stay in place are not zeroed again.
//
// A reservation that does not fit returns null and sets allocFailed; the
// caller checks allocFailed once after a series of reservations. Every
// object and table size is a multiple of 4, which keeps the downward
// arrays' 4-byte alignment from costing more than the free space has.
//
// Thread: a workspace belongs to one context, one thread at a time. It does
// not own its memory: the context allocates and releases it.

#include <stddef.h>
#include <stdint.h>
#include <string.h>

enum ZSTD_cwksp_phase_e : uint32_t {
  ZSTD_cwksp_alloc_objects = 0,
  ZSTD_cwksp_alloc_buffers = 1,
  ZSTD_cwksp_alloc_aligned = 2
};

struct ZSTD_cwksp {
  uint8_t* workspace;
  uint8_t* workspaceEnd;
  uint8_t* objectEnd;
  uint8_t* tableEnd;
  uint8_t* tableValidEnd;
  uint8_t* allocStart;
  int allocFailed;
  int workspaceOversizedDuration;
  ZSTD_cwksp_phase_e phase;
};

// Takes over [start, start + size) with nothing reserved and every counter 0.
inline void ZSTD_cwksp_init(ZSTD_cwksp* ws, void* start, size_t size) {
  uint8_t* const p = static_cast<uint8_t*>(start);
  *ws = ZSTD_cwksp{p, p + size, p, p, p, p + size, 0, 0, ZSTD_cwksp_alloc_objects};
}

inline size_t ZSTD_cwksp_sizeof(const ZSTD_cwksp* ws) {
  return static_cast<size_t>(ws->workspaceEnd - ws->workspace);
}

inline size_t ZSTD_cwksp_available(const ZSTD_cwksp* ws) {
  return static_cast<size_t>(ws->allocStart - ws->tableEnd);
}

// True when p lies inside the workspace's memory.
inline bool ZSTD_cwksp_owns(const ZSTD_cwksp* ws, const void* p) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(p);
  return a >= reinterpret_cast<uintptr_t>(ws->workspace) &&
         a < reinterpret_cast<uintptr_t>(ws->workspaceEnd);
}

// An object of `bytes` (a multiple of 8), only before any other reservation.
inline void* ZSTD_cwksp_reserve_object(ZSTD_cwksp* ws, size_t bytes) {
  if (ws->phase != ZSTD_cwksp_alloc_objects || bytes % 8 != 0 ||
      bytes > static_cast<size_t>(ws->workspaceEnd - ws->objectEnd)) {
    ws->allocFailed = 1;
    return nullptr;
  }
  void* const p = ws->objectEnd;
  ws->objectEnd += bytes;
  ws->tableEnd = ws->objectEnd;
  ws->tableValidEnd = ws->objectEnd;
  ws->allocStart = ws->workspaceEnd;
  return p;
}

inline void ZSTD_cwksp_enter_phase(ZSTD_cwksp* ws, ZSTD_cwksp_phase_e phase) {
  if (phase <= ws->phase) return;
  if (phase == ZSTD_cwksp_alloc_aligned) {
    // The downward arrays start 4-byte aligned (whole table sizes keep the
    // upward side aligned).
    const uintptr_t a = reinterpret_cast<uintptr_t>(ws->allocStart);
    const size_t drop = a & 3u;
    if (drop > ZSTD_cwksp_available(ws)) {
      ws->allocFailed = 1;
    } else {
      ws->allocStart -= drop;
    }
  }
  ws->phase = phase;
}

// Downward reservation, byte buffers and aligned arrays alike (bytes of an
// aligned array are a multiple of 4).
inline void* ZSTD_cwksp_reserve_down(ZSTD_cwksp* ws, size_t bytes, ZSTD_cwksp_phase_e phase) {
  ZSTD_cwksp_enter_phase(ws, phase);
  if (ws->allocFailed || bytes > ZSTD_cwksp_available(ws)) {
    ws->allocFailed = 1;
    return nullptr;
  }
  ws->allocStart -= bytes;
  // Buffer contents are not table-clean.
  if (ws->allocStart < ws->tableValidEnd) ws->tableValidEnd = ws->allocStart;
  return ws->allocStart;
}

inline void* ZSTD_cwksp_reserve_buffer(ZSTD_cwksp* ws, size_t bytes) {
  return ZSTD_cwksp_reserve_down(ws, bytes, ZSTD_cwksp_alloc_buffers);
}

inline void* ZSTD_cwksp_reserve_aligned(ZSTD_cwksp* ws, size_t bytes) {
  return ZSTD_cwksp_reserve_down(ws, (bytes + 3) & ~size_t{3}, ZSTD_cwksp_alloc_aligned);
}

// A table of `bytes` (a multiple of 4) above the previous one.
inline void* ZSTD_cwksp_reserve_table(ZSTD_cwksp* ws, size_t bytes) {
  ZSTD_cwksp_enter_phase(ws, ZSTD_cwksp_alloc_aligned);
  if (ws->allocFailed || bytes % 4 != 0 || bytes > ZSTD_cwksp_available(ws)) {
    ws->allocFailed = 1;
    return nullptr;
  }
  void* const p = ws->tableEnd;
  ws->tableEnd += bytes;
  return p;
}

// The tables may hold anything: they are zeroed by the next clean_tables.
inline void ZSTD_cwksp_mark_tables_dirty(ZSTD_cwksp* ws) { ws->tableValidEnd = ws->objectEnd; }

// The tables were filled with valid contents by the caller.
inline void ZSTD_cwksp_mark_tables_clean(ZSTD_cwksp* ws) {
  if (ws->tableValidEnd < ws->tableEnd) ws->tableValidEnd = ws->tableEnd;
}

// Zeroes the table bytes not known to be clean.
inline void ZSTD_cwksp_clean_tables(ZSTD_cwksp* ws) {
  if (ws->tableValidEnd < ws->tableEnd) {
    memset(ws->tableValidEnd, 0, static_cast<size_t>(ws->tableEnd - ws->tableValidEnd));
    ws->tableValidEnd = ws->tableEnd;
  }
}

// Releases everything but the objects.
inline void ZSTD_cwksp_clear(ZSTD_cwksp* ws) {
  ws->tableEnd = ws->objectEnd;
  ws->allocStart = ws->workspaceEnd;
  ws->allocFailed = 0;
  if (ws->phase > ZSTD_cwksp_alloc_buffers) ws->phase = ZSTD_cwksp_alloc_buffers;
}
