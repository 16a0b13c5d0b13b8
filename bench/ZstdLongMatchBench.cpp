// Long-distance matching on a far repeat: 64 MiB of random bytes followed
// by their own copy, compressed in one frame with a 2^27 window, with
// long-distance matching and without it (the level's own window, which
// cannot reach the copy). Counters: compression MB/s and the ratio (input /
// frame); with matching the ratio is about 2, without about 1. Every frame
// is checked to decode back first.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "zstd/zstd.h"

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes& farRepeat() {
  static const Bytes input = [] {
    constexpr size_t kHalf = size_t{64} << 20;
    Bytes b(2 * kHalf);
    std::mt19937_64 rng(2026);
    for (size_t i = 0; i < kHalf; i += 8) {
      const uint64_t v = rng();
      memcpy(b.data() + i, &v, 8);
    }
    memcpy(b.data() + kHalf, b.data(), kHalf);
    return b;
  }();
  return input;
}

size_t compress(ZSTD_CCtx* cctx, const Bytes& src, Bytes* frame) {
  return ZSTD_compress2(cctx, frame->data(), frame->size(), src.data(), src.size());
}

void BM_FarRepeat(benchmark::State& state) {
  const int level = static_cast<int>(state.range(0));
  const bool ldm = state.range(1) != 0;
  const Bytes& src = farRepeat();
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, level);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_enableLongDistanceMatching, ldm ? 1 : 0);
  if (ldm) ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, 27);
  Bytes frame(ZSTD_compressBound(src.size()));
  size_t n = compress(cctx, src, &frame);
  Bytes back(src.size());
  if (ZSTD_isError(n) || ZSTD_decompress(back.data(), back.size(), frame.data(), n) != src.size() ||
      back != src) {
    state.SkipWithError("round trip failed");
    ZSTD_freeCCtx(cctx);
    return;
  }
  for (auto _ : state) {
    n = compress(cctx, src, &frame);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
  state.counters["ratio"] = static_cast<double>(src.size()) / static_cast<double>(n);
  ZSTD_freeCCtx(cctx);
}

BENCHMARK(BM_FarRepeat)
    ->ArgNames({"level", "ldm"})
    ->ArgsProduct({{1, 3}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
