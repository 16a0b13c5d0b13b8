// Parsing and serializing a 1 MB mixed JSON document with corval's reader
// and writer, beside RapidJSON (DOM parse, Writer) and nlohmann::json.
// JSON_BENCH_BYTES in the environment sets another document size.

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "corval/dynamic.h"
#include "corval/json/JsonReader.h"
#include "corval/json/JsonWriter.h"

namespace {

// Records with integers, doubles, booleans, nulls, short and long strings
// (some with escapes and non-ASCII text), small arrays and nested objects.
std::string makeDocument(std::size_t targetBytes) {
  std::mt19937_64 random(12345);
  static const char* const kWords[] = {"alpha",       "beta",         "gamma",      "delta",
                                       "epsilon",     "zeta",         "eta",        "theta",
                                       "iota",        "kappa",        "lambda",     "mu",
                                       "caf\xC3\xA9", "na\xC3\xAFve", "quote\\\"d", "tab\\there"};
  const auto word = [&] { return std::string(kWords[random() % 16]); };
  std::string out = "[";
  for (std::uint64_t id = 0; out.size() < targetBytes; ++id) {
    if (id != 0) {
      out += ",";
    }
    out += "{\"id\":" + std::to_string(id);
    out += ",\"name\":\"" + word() + " " + word() + "\"";
    out += ",\"score\":" + std::to_string(static_cast<double>(random() % 1000000) / 997.0);
    out += ",\"ratio\":" + std::to_string(static_cast<double>(random() % 1000) * 1e-5);
    out +=
        ",\"count\":" + std::to_string(static_cast<std::int64_t>(random() % 100000000) - 50000000);
    out += ",\"active\":" + std::string(random() % 2 ? "true" : "false");
    out += ",\"parent\":null";
    out += ",\"tags\":[";
    const int tags = static_cast<int>(random() % 5);
    for (int t = 0; t < tags; ++t) {
      out += (t ? ",\"" : "\"") + word() + "\"";
    }
    out += "]";
    out += ",\"position\":{\"x\":" + std::to_string(static_cast<int>(random() % 4096)) +
           ",\"y\":" + std::to_string(static_cast<int>(random() % 4096)) + ",\"label\":\"" +
           word() + "\"}";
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
  static const std::string text = makeDocument(
      std::getenv("JSON_BENCH_BYTES") ? std::strtoul(std::getenv("JSON_BENCH_BYTES"), nullptr, 10)
                                      : (1 << 20));
  return text;
}

void BM_ParseCorval(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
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
  const corval::dynamic value = corval::parseJson(document());
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = corval::toJson(value);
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

}  // namespace

BENCHMARK_MAIN();
