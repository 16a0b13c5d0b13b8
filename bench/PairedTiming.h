#pragma once

// Times a codec call and the direct library call it wraps in the same loop.
// The two alternate, each call timed on its own, so that both see the same
// machine load; the counters are the medians and the codec's overhead in
// percent.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

template <class Codec, class Direct>
void paired(benchmark::State& state, Codec codecCall, Direct directCall) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> codecNs;
  std::vector<double> directNs;
  bool codecFirst = true;
  for (auto _ : state) {
    auto t0 = Clock::now();
    codecFirst ? codecCall() : directCall();
    auto t1 = Clock::now();
    codecFirst ? directCall() : codecCall();
    auto t2 = Clock::now();
    const double first = std::chrono::duration<double, std::nano>(t1 - t0).count();
    const double second = std::chrono::duration<double, std::nano>(t2 - t1).count();
    codecNs.push_back(codecFirst ? first : second);
    directNs.push_back(codecFirst ? second : first);
    codecFirst = !codecFirst;
  }
  auto median = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
  };
  const double codec = median(codecNs);
  const double direct = median(directNs);
  state.counters["codec_ns"] = codec;
  state.counters["direct_ns"] = direct;
  state.counters["overhead_pct"] = (codec / direct - 1) * 100;
}
