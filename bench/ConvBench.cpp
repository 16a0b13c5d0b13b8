// Integer <-> text conversions against std::to_chars / std::from_chars on the
// same values.

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "corval/Conv.h"

namespace {

constexpr std::size_t kCount = 4096;

// Values whose digit counts are spread evenly over 1..maxDigits.
std::vector<std::uint64_t> makeValues(int maxDigits) {
  std::mt19937_64 rng(42);
  std::vector<std::uint64_t> values;
  values.reserve(kCount);
  for (std::size_t i = 0; i < kCount; ++i) {
    const int digits = 1 + static_cast<int>(rng() % static_cast<std::uint64_t>(maxDigits));
    std::uint64_t limit = 1;
    for (int d = 0; d < digits && d < 19; ++d) {
      limit *= 10;
    }
    values.push_back(digits >= 20 ? rng() | (1ULL << 63) : rng() % limit);
  }
  return values;
}

std::vector<std::string> makeTexts(const std::vector<std::uint64_t>& values, bool negate) {
  std::vector<std::string> texts;
  texts.reserve(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto v = static_cast<std::int64_t>(values[i] >> 1);
    texts.push_back(std::to_string(negate && (i & 1) ? -v : v));
  }
  return texts;
}

void BM_UintToText_Corval(benchmark::State& state) {
  const auto values = makeValues(static_cast<int>(state.range(0)));
  char buffer[24];
  for (auto _ : state) {
    for (std::uint64_t v : values) {
      benchmark::DoNotOptimize(corval::uint64ToBufferUnsafe(v, buffer));
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}

void BM_UintToText_ToChars(benchmark::State& state) {
  const auto values = makeValues(static_cast<int>(state.range(0)));
  char buffer[24];
  for (auto _ : state) {
    for (std::uint64_t v : values) {
      benchmark::DoNotOptimize(std::to_chars(buffer, buffer + sizeof(buffer), v).ptr);
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}

void BM_TextToInt64_Corval(benchmark::State& state) {
  const auto texts = makeTexts(makeValues(static_cast<int>(state.range(0))), true);
  for (auto _ : state) {
    for (const auto& text : texts) {
      corval::StringPiece view(text);
      auto result = corval::str_to_integral<std::int64_t>(&view);
      benchmark::DoNotOptimize(result);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * texts.size()));
}

void BM_TextToInt64_FromChars(benchmark::State& state) {
  const auto texts = makeTexts(makeValues(static_cast<int>(state.range(0))), true);
  for (auto _ : state) {
    for (const auto& text : texts) {
      std::int64_t value = 0;
      auto result = std::from_chars(text.data(), text.data() + text.size(), value);
      benchmark::DoNotOptimize(result);
      benchmark::DoNotOptimize(value);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * texts.size()));
}

void BM_TextToUint32_Corval(benchmark::State& state) {
  auto values = makeValues(9);
  const auto texts = makeTexts(values, false);
  for (auto _ : state) {
    for (const auto& text : texts) {
      corval::StringPiece view(text);
      auto result = corval::str_to_integral<std::uint32_t>(&view);
      benchmark::DoNotOptimize(result);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * texts.size()));
}

void BM_TextToUint32_FromChars(benchmark::State& state) {
  auto values = makeValues(9);
  const auto texts = makeTexts(values, false);
  for (auto _ : state) {
    for (const auto& text : texts) {
      std::uint32_t value = 0;
      auto result = std::from_chars(text.data(), text.data() + text.size(), value);
      benchmark::DoNotOptimize(result);
      benchmark::DoNotOptimize(value);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * texts.size()));
}

// The whole-text form (trailing white space check included).
void BM_TextToInt64_CorvalTryTo(benchmark::State& state) {
  const auto texts = makeTexts(makeValues(static_cast<int>(state.range(0))), true);
  for (auto _ : state) {
    for (const auto& text : texts) {
      auto result = corval::tryTo<std::int64_t>(text);
      benchmark::DoNotOptimize(result);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * texts.size()));
}

}  // namespace

BENCHMARK(BM_UintToText_Corval)->Arg(4)->Arg(20);
BENCHMARK(BM_UintToText_ToChars)->Arg(4)->Arg(20);
BENCHMARK(BM_TextToInt64_Corval)->Arg(4)->Arg(19);
BENCHMARK(BM_TextToInt64_FromChars)->Arg(4)->Arg(19);
BENCHMARK(BM_TextToInt64_CorvalTryTo)->Arg(4)->Arg(19);
BENCHMARK(BM_TextToUint32_Corval);
BENCHMARK(BM_TextToUint32_FromChars);

BENCHMARK_MAIN();
