// XXH64 and XXH32 throughput next to the project's CRC-32C and memcpy of the
// same bytes: a 64 KiB cache-resident buffer and a 4 MiB one, one-shot and
// streamed in 128 KiB updates (the frame checksum's pattern: one update per
// decoded block). Goal: XXH64 at least 0.8x CRC-32C.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "corval/hash/Checksum.h"
#include "zstd/common/Xxhash.h"

namespace {

// Real bytes (this program's executable), repeated up to `size`.
std::vector<uint8_t> realBytes(size_t size) {
  std::ifstream in("/proc/self/exe", std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<uint8_t> out;
  out.reserve(size);
  while (out.size() < size) {
    out.insert(out.end(), file.begin(),
               file.begin() + static_cast<long>(std::min(file.size(), size - out.size())));
  }
  return out;
}

const std::vector<uint8_t>& source(size_t size) {
  static const std::vector<uint8_t> small = realBytes(64 * 1024);
  static const std::vector<uint8_t> large = realBytes(4 * 1024 * 1024);
  return size == small.size() ? small : large;
}

template <class F>
void run(benchmark::State& state, F f) {
  const auto& data = source(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(f(data.data(), data.size()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void BM_Memcpy(benchmark::State& state) {
  std::vector<uint8_t> dest(static_cast<size_t>(state.range(0)));
  run(state, [&](const uint8_t* p, size_t n) {
    std::memcpy(dest.data(), p, n);
    benchmark::ClobberMemory();
    return dest[0];
  });
}

void BM_Crc32c(benchmark::State& state) {
  run(state, [](const uint8_t* p, size_t n) { return corval::crc32c(p, n); });
}

void BM_Xxh64(benchmark::State& state) {
  run(state, [](const uint8_t* p, size_t n) { return XXH64(p, n, 0); });
}

void BM_Xxh64Streamed(benchmark::State& state) {
  run(state, [](const uint8_t* p, size_t n) {
    XXH64_state_t s;
    XXH64_reset(&s, 0);
    for (size_t pos = 0; pos < n; pos += 128 * 1024) {
      XXH64_update(&s, p + pos, std::min<size_t>(128 * 1024, n - pos));
    }
    return XXH64_digest(&s);
  });
}

void BM_Xxh32(benchmark::State& state) {
  run(state, [](const uint8_t* p, size_t n) { return XXH32(p, n, 0); });
}

// XXH64 and CRC-32C alternate within one loop, each timed over a batch of
// calls, so that both see the same machine load; the counters are the median
// throughputs in GB/s and their ratio (goal: xxh64_over_crc32c >= 0.8).
void BM_PairedXxh64VsCrc32c(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const auto& data = source(static_cast<size_t>(state.range(0)));
  constexpr int kBatch = 8;
  std::vector<double> xxhNs;
  std::vector<double> crcNs;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      benchmark::DoNotOptimize(XXH64(data.data(), data.size(), 0));
    }
    const auto t1 = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      benchmark::DoNotOptimize(corval::crc32c(data.data(), data.size()));
    }
    const auto t2 = Clock::now();
    xxhNs.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / kBatch);
    crcNs.push_back(std::chrono::duration<double, std::nano>(t2 - t1).count() / kBatch);
  }
  auto median = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  const double xxhGBps = static_cast<double>(data.size()) / median(xxhNs);
  const double crcGBps = static_cast<double>(data.size()) / median(crcNs);
  state.counters["xxh64_GBps"] = xxhGBps;
  state.counters["crc32c_GBps"] = crcGBps;
  state.counters["xxh64_over_crc32c"] = xxhGBps / crcGBps;
}

constexpr int64_t kSmall = 64 * 1024;
constexpr int64_t kLarge = 4 * 1024 * 1024;

BENCHMARK(BM_PairedXxh64VsCrc32c)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(BM_Memcpy)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(BM_Crc32c)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(BM_Xxh64)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(BM_Xxh64Streamed)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(BM_Xxh32)->Arg(kSmall)->Arg(kLarge);

}  // namespace

BENCHMARK_MAIN();
