#pragma once

// Decompression dictionaries: reading a dictionary's entropy section, the
// prepared dictionary object ZSTD_DDict (zstd.h), and the dictionary slots of
// a decompression context that the frame decoders consult at each frame.
//
// A dictionary buffer is untrusted input: it is plain content unless it has
// at least 8 bytes and begins with ZSTD_MAGIC_DICTIONARY, and a formatted
// dictionary's tables and repeat offsets are checked like compressed data.
// Nothing here reads outside [dict, dict + dictSize).
//
// History. Both the object and the one-use path of
// ZSTD_decompressBegin_usingDict put only the content (the bytes after the
// repeat offsets) in reach of back-references, so a frame decodes the same
// way whichever path installs its dictionary.
//
// Ownership: an object owns its copy of the bytes (by copy) or refers to the
// caller's (by reference, which must then outlive it). A context owns the
// object it created (ddictLocal) and refers to a caller's (ddict) without
// owning it; the caller keeps such an object alive while a context uses it.
//
// Thread: an object is read only once created and may be used by contexts on
// several threads at once; the slot operations touch one context only.

#include <stddef.h>
#include <stdint.h>

#include "zstd/decompress/DecompressionContext.h"
#include "zstd/zstd.h"

// Reads the entropy section of a formatted dictionary (magic and id are
// skipped, not checked) into `entropy`: the Huffman table, the offset,
// match-length and literal-length tables, and the three repeat offsets.
// Returns the size of the header and entropy section, or error 30 for a
// dictionary of 8 bytes or less, a table that does not read, or a repeat
// offset of 0 or beyond the content that follows.
size_t ZSTD_loadDEntropy(ZSTD_entropyDTables_t* entropy, const void* dict, size_t dictSize);

// The dictionary bytes of an object (its copy or the caller's) and their size.
const void* ZSTD_DDict_dictContent(const ZSTD_DDict* ddict);
size_t ZSTD_DDict_dictSize(const ZSTD_DDict* ddict);

// The dictionary for the frame that starts now: the one in use when it
// serves every frame; the one in use, for the last time, when it serves the
// next frame only; otherwise none (and the context's own one is released).
const ZSTD_DDict* ZSTD_getDDict(ZSTD_DCtx* dctx);

// Drops the context's dictionary: releases the one it owns and forgets the
// one in use.
void ZSTD_clearDict(ZSTD_DCtx* dctx);
