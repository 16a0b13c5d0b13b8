// Parsing and serializing a 1 MB mixed JSON document with corval's reader
// and writer, beside RapidJSON (DOM parse, Writer) and nlohmann::json.
// JSON_BENCH_BYTES in the environment sets another document size.

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "corval/dynamic.h"
#include "corval/json/JsonReader.h"
#include "corval/json/JsonWriter.h"

namespace {

// Records with integers, doubles, booleans, nulls, short and long strings
// (some with escapes and non-ASCII text), small arrays and nested objects.
std::string makeDocument(std::size_t targetBytes) {
  // The fixed seed makes repeated runs of one build work on the same document.
  std::mt19937_64 random(12345);
  // The words are pasted between quotes as they stand, so they must already be valid JSON string
  // content: the C++ literal for the quote entry yields a backslash and a quote, which a parser
  // turns into one quote. The accented words are UTF-8 bytes.
  static const char* const kWords[] = {"alpha",       "beta",         "gamma",      "delta",
                                       "epsilon",     "zeta",         "eta",        "theta",
                                       "iota",        "kappa",        "lambda",     "mu",
                                       "caf\xC3\xA9", "na\xC3\xAFve", "quote\\\"d", "tab\\there"};
  // The modulus must match the number of entries in kWords.
  const auto word = [&] { return std::string(kWords[random() % 16]); };
  std::string out = "[";
  // The size is tested before each record, so the text ends somewhat past targetBytes, by at most
  // one record and the closing bracket. A target of 0 or 1 gives the empty array.
  for (std::uint64_t id = 0; out.size() < targetBytes; ++id) {
    if (id != 0) {
      out += ",";
    }
    out += "{\"id\":" + std::to_string(id);
    out += ",\"name\":\"" + word() + " " + word() + "\"";
    // Dividing by 997 gives fractions that fill the six decimals of to_string: 500 becomes
    // 0.501505.
    out += ",\"score\":" + std::to_string(static_cast<double>(random() % 1000000) / 997.0);
    // Small values with leading zeros after the point: 123 becomes 0.001230.
    out += ",\"ratio\":" + std::to_string(static_cast<double>(random() % 1000) * 1e-5);
    out +=
        ",\"count\":" + std::to_string(static_cast<std::int64_t>(random() % 100000000) - 50000000);
    out += ",\"active\":" + std::string(random() % 2 ? "true" : "false");
    out += ",\"parent\":null";
    out += ",\"tags\":[";
    // Zero to four tags, so empty arrays occur too.
    const int tags = static_cast<int>(random() % 5);
    for (int t = 0; t < tags; ++t) {
      out += (t ? ",\"" : "\"") + word() + "\"";
    }
    out += "]";
    out += ",\"position\":{\"x\":" + std::to_string(static_cast<int>(random() % 4096)) +
           ",\"y\":" + std::to_string(static_cast<int>(random() % 4096)) + ",\"label\":\"" +
           word() + "\"}";
    // Records 0, 7, 14 and so on carry a long string of 40 words, each followed by a space.
    if (id % 7 == 0) {
      out += ",\"description\":\"";
      for (int w = 0; w < 40; ++w) {
        out += word() + " ";
      }
      out += "\"";
    }
    out += "}";
  }
  out += "]";
  return out;
}

const std::string& document() {
  // The environment is read once, on the first call. Text that is not a number gives 0 from
  // strtoul, and so the document is the empty array.
  static const std::string text = makeDocument(
      std::getenv("JSON_BENCH_BYTES") ? std::strtoul(std::getenv("JSON_BENCH_BYTES"), nullptr, 10)
                                      : (1 << 20));
  return text;
}

void BM_ParseCorval(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    // The value is destroyed at the end of the loop body, so its destruction is part of the
    // measured time.
    corval::dynamic value = corval::parseJson(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseCorval);

void BM_ParseRapidJsonDom(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    rapidjson::Document d;
    d.Parse(text.data(), text.size());
    if (d.HasParseError()) {
      state.SkipWithError("rapidjson parse error");
    }
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseRapidJsonDom);

void BM_ParseNlohmann(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    nlohmann::json j = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(j);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseNlohmann);

// The same parses with the destruction of each result left out of the
// timing: RapidJSON's DOM frees its pool at once, the others free value by
// value.
void BM_ParseOnlyCorval(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    // On the heap so that the delete can fall inside the pause; a local would be destroyed while
    // the clock runs. Pausing has a cost of its own, which weighs more when JSON_BENCH_BYTES is
    // small.
    auto* value = new corval::dynamic(corval::parseJson(text));
    state.PauseTiming();
    delete value;
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseOnlyCorval);

void BM_ParseOnlyRapidJsonDom(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    auto* d = new rapidjson::Document;
    d->Parse(text.data(), text.size());
    state.PauseTiming();
    delete d;
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseOnlyRapidJsonDom);

void BM_ParseOnlyNlohmann(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    auto* j = new nlohmann::json(nlohmann::json::parse(text));
    state.PauseTiming();
    delete j;
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseOnlyNlohmann);

void BM_SerializeCorval(benchmark::State& state) {
  // Parsed once before the loop, so only the writing is timed.
  const corval::dynamic value = corval::parseJson(document());
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = corval::toJson(value);
    // The output's own length is added up, since each library writes numbers in its own way and
    // the texts differ in size. The sum already spans all iterations and is not multiplied by them
    // later.
    bytes += out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_SerializeCorval);

void BM_SerializeRapidJsonWriter(benchmark::State& state) {
  rapidjson::Document d;
  d.Parse(document().data(), document().size());
  std::size_t bytes = 0;
  for (auto _ : state) {
    // A new buffer each time, so its growth is paid for within the iteration, as it is for the
    // strings returned by the other two serializers.
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    d.Accept(writer);
    bytes += buffer.GetSize();
    benchmark::DoNotOptimize(buffer.GetString());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_SerializeRapidJsonWriter);

void BM_SerializeNlohmann(benchmark::State& state) {
  const nlohmann::json j = nlohmann::json::parse(document());
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = j.dump();
    bytes += out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_SerializeNlohmann);

// Two operations alternate within one loop, one call each per iteration, so
// that both see the same machine load; the counters are the median
// throughputs in MB/s and their ratio.
template <class A, class B>
void paired(benchmark::State& state, A a, B b) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> aNs;
  std::vector<double> bNs;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    a();
    // One time stamp ends a and starts b, so nothing falls between the two measurements.
    const auto t1 = Clock::now();
    b();
    const auto t2 = Clock::now();
    // Stored after the last time stamp, so growth of the vectors is in neither measurement.
    aNs.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
    bNs.push_back(std::chrono::duration<double, std::nano>(t2 - t1).count());
  }
  // The median keeps a few disturbed iterations from shifting the result. nth_element reorders the
  // samples, and with an even number the upper of the two middle ones is taken: the third smallest
  // of four. It needs at least one sample.
  const auto median = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  const double bytes = static_cast<double>(document().size());
  // Bytes per nanosecond times 1000 is MB/s with 1 MB = 1000000 bytes: 1048576 bytes in 2000000 ns
  // give about 524.
  const double aMBps = bytes / median(aNs) * 1e3;
  const double bMBps = bytes / median(bNs) * 1e3;
  state.counters["a_MBps"] = aMBps;
  state.counters["b_MBps"] = bMBps;
  // Above 1 means a is faster. The time the library itself reports for these benchmarks covers a
  // and b together, so the counters are the figures to read.
  state.counters["a_over_b"] = aMBps / bMBps;
}

void parseCorval() {
  // The result dies before the function returns, so paired() times parsing and destruction
  // together, as the plain parse benchmarks do.
  corval::dynamic value = corval::parseJson(document());
  benchmark::DoNotOptimize(value);
}

void parseRapidJsonDom() {
  rapidjson::Document d;
  d.Parse(document().data(), document().size());
  benchmark::DoNotOptimize(d);
}

void parseNlohmann() {
  nlohmann::json j = nlohmann::json::parse(document());
  benchmark::DoNotOptimize(j);
}

// a = corval, b = RapidJSON's DOM (goal: a_over_b >= 0.5).
void BM_PairedParseCorvalVsRapidJsonDom(benchmark::State& state) {
  paired(state, parseCorval, parseRapidJsonDom);
}
// Two seconds at least, to collect more samples for the medians.
BENCHMARK(BM_PairedParseCorvalVsRapidJsonDom)->MinTime(2);

// a = corval, b = nlohmann (goal: a_over_b >= 2).
void BM_PairedParseCorvalVsNlohmann(benchmark::State& state) {
  paired(state, parseCorval, parseNlohmann);
}
BENCHMARK(BM_PairedParseCorvalVsNlohmann)->MinTime(2);

// a = corval, b = RapidJSON's Writer (goal: a_over_b >= 0.5). The document
// size stands for both outputs' sizes (they differ only in number texts).
void BM_PairedSerializeCorvalVsRapidJsonWriter(benchmark::State& state) {
  // Both inputs are prepared before paired() starts and are only read by the two lambdas, so each
  // iteration serializes the same content.
  const corval::dynamic value = corval::parseJson(document());
  rapidjson::Document d;
  d.Parse(document().data(), document().size());
  paired(
      state,
      [&] {
        std::string out = corval::toJson(value);
        benchmark::DoNotOptimize(out);
      },
      [&] {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        d.Accept(writer);
        benchmark::DoNotOptimize(buffer.GetString());
      });
}
BENCHMARK(BM_PairedSerializeCorvalVsRapidJsonWriter)->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
