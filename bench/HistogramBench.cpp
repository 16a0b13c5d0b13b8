// Byte-histogram throughput over 128 KiB of text (a block's worth of
// literals): the simple count against the four-table count, next to memcpy
// of the same bytes.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zstd/compress/Histogram.h"

namespace {

constexpr size_t kSize = 128 * 1024;

const std::string& text() {
  // Built on the first call and kept; run() makes that call before its timed loop, so file reading
  // is not measured.
  static const std::string data = [] {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator("/usr/include/c++/12")) {
      if (entry.is_regular_file()) {
        files.push_back(entry.path());
      }
    }
    // Directory iteration has no specified order; sorting makes the choice of files repeatable on
    // the same tree.
    std::sort(files.begin(), files.end());
    std::string s;
    for (const auto& file : files) {
      std::ifstream in(file, std::ios::binary);
      s.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      if (s.size() >= kSize) {
        break;
      }
    }
    // Whole files are appended, so the text usually overshoots and is cut here; a shorter text
    // would be filled up with zero bytes.
    s.resize(kSize);
    return s;
  }();
  return data;
}

template <class F>
void run(benchmark::State& state, F f) {
  const std::string& data = text();
  for (auto _ : state) {
    benchmark::DoNotOptimize(f(data.data(), data.size()));
    // Makes the compiler treat memory as read, so writes to the count table or copy buffer cannot
    // be dropped as unused.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_Memcpy(benchmark::State& state) {
  std::vector<char> dest(kSize);
  run(state, [&](const char* p, size_t n) {
    std::memcpy(dest.data(), p, n);
    return dest[0];
  });
}

void BM_HistSimple(benchmark::State& state) {
  unsigned count[256];
  run(state, [&](const char* p, size_t n) {
    // Passed by pointer, so it is set afresh for each call rather than carrying over what the last
    // call left.
    unsigned maxSymbol = 255;
    return HIST_count_simple(count, &maxSymbol, p, n);
  });
}

void BM_HistFourTables(benchmark::State& state) {
  unsigned count[256];
  run(state, [&](const char* p, size_t n) {
    unsigned maxSymbol = 255;
    return HIST_countFast(count, &maxSymbol, p, n);
  });
}

void BM_HistFourTablesChecked(benchmark::State& state) {
  unsigned count[256];
  run(state, [&](const char* p, size_t n) {
    // One below the full byte range, so the limit is a real restriction that HIST_count has to
    // hold the input to, unlike 255, which admits any byte.
    unsigned maxSymbol = 254;
    return HIST_count(count, &maxSymbol, p, n);
  });
}

BENCHMARK(BM_Memcpy);
BENCHMARK(BM_HistSimple);
BENCHMARK(BM_HistFourTables);
BENCHMARK(BM_HistFourTablesChecked);

}  // namespace

BENCHMARK_MAIN();
