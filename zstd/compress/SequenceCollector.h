#pragma once

// Sequence collection: the stored sequences of a block turned into the
// caller's ZSTD_Sequence records (ZSTD_getSequences).
//
// Thread: works on one context, owned by the calling thread.

#include "zstd/compress/CompressionContext.h"

// Appends the records of the block in zc's sequence store to the context's
// collector, never past its maxCollected records.
void ZSTD_copyBlockSequences(ZSTD_CCtx* zc);
