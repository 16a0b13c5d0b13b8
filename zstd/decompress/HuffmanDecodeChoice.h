#pragma once

// Internal: what decides how a Huffman-coded input is decoded, which the
// older formats' decoders share: the inputs that need no table, and the cost
// model that picks the table form. Pure functions on caller memory.

#include <stddef.h>
#include <stdint.h>

// Inputs that need no table: dstSize 0 (error 70), srcSize above dstSize
// (20), as many bytes as dstSize (copied) or one byte (repeated). True with
// *result set when src is one of these.
bool HUF_decodeWithoutTable(void* dst, size_t dstSize, const void* src, size_t srcSize,
                            size_t* result);

// 1 when the double-symbol form is cheaper to build and decode for srcSize
// bytes decoding to dstSize bytes (dstSize > 0), its cost raised by
// cost >> marginShift first; 0 for the single-symbol form.
unsigned HUF_prefersDoubleSymbol(size_t dstSize, size_t srcSize, unsigned marginShift);
