/*
 * Supplies the shared compression and decompression context pools, each built from four zstd
 * callbacks and an idle size limit.
 */
#include "corval/io/compression/ZstdContextPools.h"

namespace corval::io::zstd {

namespace {

// Frame and parameters: the next user starts from the defaults.
void resetCCtx(ZSTD_CCtx* cctx) { ZSTD_CCtx_reset(cctx, ZSTD_reset_session_and_parameters); }
// Without the parameter reset, a window limit set for one codec would carry over to the next user
// of the context.
void resetDCtx(ZSTD_DCtx* dctx) { ZSTD_DCtx_reset(dctx, ZSTD_reset_session_and_parameters); }
void freeCCtx(ZSTD_CCtx* cctx) { ZSTD_freeCCtx(cctx); }
void freeDCtx(ZSTD_DCtx* dctx) { ZSTD_freeDCtx(dctx); }

}  // namespace

CompressionContextPool<ZSTD_CCtx>& zstdCCtxPool() {
  // Initialization of a local static is thread-safe, so concurrent first calls get one pool.
  static CompressionContextPool<ZSTD_CCtx> pool(
      {ZSTD_createCCtx, freeCCtx, resetCCtx, ZSTD_sizeof_CCtx}, kMaxIdleZstdContextBytes);
  return pool;
}

CompressionContextPool<ZSTD_DCtx>& zstdDCtxPool() {
  static CompressionContextPool<ZSTD_DCtx> pool(
      {ZSTD_createDCtx, freeDCtx, resetDCtx, ZSTD_sizeof_DCtx}, kMaxIdleZstdContextBytes);
  return pool;
}

}  // namespace corval::io::zstd
