// CRC-32C and CRC-32 throughput over a 64 KiB cache-resident buffer, next to
// zlib's crc32 and memcpy of the same buffer.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "corval/hash/Checksum.h"
#include "corval/hash/detail/ChecksumDetail.h"

namespace {

constexpr size_t kSize = 64 * 1024;

const std::vector<uint8_t>& source() {
  static const std::vector<uint8_t> data = [] {
    std::vector<uint8_t> v(kSize);
    for (size_t i = 0; i < kSize; ++i) {
      v[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    }
    return v;
  }();
  return data;
}

template <class F>
void run(benchmark::State& state, F f) {
  const auto& data = source();
  for (auto _ : state) {
    benchmark::DoNotOptimize(f(data.data(), data.size()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_Memcpy(benchmark::State& state) {
  std::vector<uint8_t> dest(kSize);
  run(state, [&](const uint8_t* p, size_t n) {
    std::memcpy(dest.data(), p, n);
    benchmark::ClobberMemory();
    return dest[0];
  });
}

void BM_Crc32c(benchmark::State& state) {
  run(state, [](const uint8_t* p, size_t n) { return corval::crc32c(p, n); });
}

void BM_Crc32(benchmark::State& state) {
  run(state, [](const uint8_t* p, size_t n) { return corval::crc32(p, n); });
}

void BM_ZlibCrc32(benchmark::State& state) {
  run(state, [](const uint8_t* p, size_t n) { return ::crc32(0, p, static_cast<uInt>(n)); });
}

// The individual paths, for comparison with the dispatched routines.
void BM_Crc32cStreams(benchmark::State& state) {
  run(state, [](const uint8_t* p, size_t n) { return corval::detail::crc32c_hw(p, n, ~0U); });
}

void BM_Crc32Fold128(benchmark::State& state) {
  run(state, [](const uint8_t* p, size_t n) { return corval::detail::crc32_hw(p, n, ~0U); });
}

void BM_Crc32cSoftware(benchmark::State& state) {
  run(state, [](const uint8_t* p, size_t n) { return corval::detail::crc32c_sw(p, n, ~0U); });
}

// Two operations alternate within one loop, each timed over a batch of
// calls, so that both see the same machine load; the counters are the median
// throughputs in GB/s and their ratio.
template <class A, class B>
void paired(benchmark::State& state, A a, B b) {
  using Clock = std::chrono::steady_clock;
  constexpr int kBatch = 8;
  std::vector<double> aNs;
  std::vector<double> bNs;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      a();
    }
    auto t1 = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      b();
    }
    auto t2 = Clock::now();
    aNs.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / kBatch);
    bNs.push_back(std::chrono::duration<double, std::nano>(t2 - t1).count() / kBatch);
  }
  auto median = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
  };
  const double aGBps = kSize / median(aNs);
  const double bGBps = kSize / median(bNs);
  state.counters["a_GBps"] = aGBps;
  state.counters["b_GBps"] = bGBps;
  state.counters["a_over_b"] = aGBps / bGBps;
}

// a = CRC-32C, b = memcpy (goal: a_over_b >= 0.5).
void BM_PairedCrc32cVsMemcpy(benchmark::State& state) {
  const auto& data = source();
  std::vector<uint8_t> dest(kSize);
  paired(
      state, [&] { benchmark::DoNotOptimize(corval::crc32c(data.data(), kSize)); },
      [&] {
        std::memcpy(dest.data(), data.data(), kSize);
        benchmark::ClobberMemory();
      });
}

// a = CRC-32, b = zlib's crc32 (goal: a_over_b >= 3).
void BM_PairedCrc32VsZlib(benchmark::State& state) {
  const auto& data = source();
  paired(
      state, [&] { benchmark::DoNotOptimize(corval::crc32(data.data(), kSize)); },
      [&] { benchmark::DoNotOptimize(::crc32(0, data.data(), static_cast<uInt>(kSize))); });
}

BENCHMARK(BM_PairedCrc32cVsMemcpy);
BENCHMARK(BM_PairedCrc32VsZlib);
BENCHMARK(BM_Memcpy);
BENCHMARK(BM_Crc32c);
BENCHMARK(BM_Crc32);
BENCHMARK(BM_ZlibCrc32);
BENCHMARK(BM_Crc32cStreams);
BENCHMARK(BM_Crc32Fold128);
BENCHMARK(BM_Crc32cSoftware);

}  // namespace

BENCHMARK_MAIN();
