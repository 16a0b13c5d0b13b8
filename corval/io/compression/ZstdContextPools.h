#pragma once

// The two process-wide pools of Zstandard contexts that every Zstandard
// codec takes its contexts from (see CompressionContextPool.h).
//
// A context that holds more than kMaxIdleZstdContextBytes when it comes back
// is freed rather than kept: every compression context of the levels up to
// 9 stays below it for payloads of any size (the default level 1 needs about
// 1.3 MiB), and so does a decompression context for windows up to 8 MiB,
// while a context grown by one high-level stream of unknown size or by a
// large decoding window is released with its stream.
//
// Both pools are created on first use and free their idle contexts at
// process exit; no codec may hold a context then.

#include <cstddef>

#include "corval/io/compression/CompressionContextPool.h"
#include "zstd/zstd.h"

namespace corval::io::zstd {

inline constexpr size_t kMaxIdleZstdContextBytes = size_t{16} << 20;

CompressionContextPool<ZSTD_CCtx>& zstdCCtxPool();
CompressionContextPool<ZSTD_DCtx>& zstdDCtxPool();

}  // namespace corval::io::zstd
