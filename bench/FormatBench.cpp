// corval::format against fmt::format on the same templates and values.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdint>
#include <string>

#include "corval/Format.h"

namespace {

const std::string kHost = "127.0.0.1";
const std::string kName = "VeskarService";

// Pastes NAME into two function names and registers both, so NAME must be unique in this file.
// Each use supplies the final semicolon, and passing at least one value keeps the comma before
// __VA_ARGS__ valid.
#define FORMAT_PAIR(NAME, TEMPLATE, ...)                     \
  void BM_##NAME##_Corval(benchmark::State& state) {         \
    for (auto _ : state) {                                   \
      std::string s = corval::format(TEMPLATE, __VA_ARGS__); \
      benchmark::DoNotOptimize(s);                           \
    }                                                        \
  }                                                          \
  void BM_##NAME##_Fmt(benchmark::State& state) {            \
    for (auto _ : state) {                                   \
      std::string s = fmt::format(TEMPLATE, __VA_ARGS__);    \
      benchmark::DoNotOptimize(s);                           \
    }                                                        \
  }                                                          \
  BENCHMARK(BM_##NAME##_Corval);                             \
  BENCHMARK(BM_##NAME##_Fmt)

FORMAT_PAIR(OneInt, "{}", 123456789);
FORMAT_PAIR(Message, "Connection to {}:{} failed after {} ms", kHost, 20139, 2000);
FORMAT_PAIR(Mixed, "{} {} {} {}", kName, -42, 1234567890123ULL, 'x');
// The name has 13 characters, one more than its width of 12, so it gets no padding; 42 gets six
// trailing spaces and "mid" three on each side.
FORMAT_PAIR(Padded, "[{:>12}] [{:<8}] [{:^9}]", kName, 42, "mid");
// These give 0xdeadbeef, 0000BEEF and ten binary ones, covering the prefix, zero fill and a plain
// base change.
FORMAT_PAIR(Hex, "{:#x} {:08X} {:b}", 3735928559u, 48879, 1023);
FORMAT_PAIR(Double, "{} {:.2f} {:e}", 3.14159, 2.71828, 1e-7);
FORMAT_PAIR(LongText, "thread {} of pool {} ({}) is {}", 7, "ObserverMngr",
            "observer manager update thread", "running");

}  // namespace

BENCHMARK_MAIN();
