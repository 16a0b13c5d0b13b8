// Small records, one frame each, with and without a dictionary, side by side
// in one run: 2000 JSON-like event records (about 210 bytes each) at levels
// 1 and 3, compressed without dictionary, with a prepared dictionary
// (ZSTD_CDict, built once) and with the dictionary bytes given to every
// frame (loaded again each time). The dictionary is 120 other records.
// Counters: compression and decompression MB/s over the records' bytes (one
// thread, reused contexts; decoding with a prepared ZSTD_DDict) and the
// ratio (input / frames). Every frame is checked to decode back first.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "zstd/compress/test/EventRecords.h"
#include "zstd/zstd.h"

namespace {

using event_records::Bytes;
using Clock = std::chrono::steady_clock;

enum Mode { kNone = 0, kPrepared = 1, kBytes = 2 };

const std::vector<Bytes>& records() {
  static const std::vector<Bytes> r = event_records::eventRecords(2000, 77);
  return r;
}

const Bytes& dictionary() {
  static const Bytes d = event_records::concatenated(event_records::eventRecords(120, 7));
  return d;
}

size_t compressRecord(ZSTD_CCtx* cctx, Mode mode, const ZSTD_CDict* cdict, int level,
                      const Bytes& record, Bytes* frame) {
  switch (mode) {
    case kPrepared:
      return ZSTD_compress_usingCDict(cctx, frame->data(), frame->size(), record.data(),
                                      record.size(), cdict);
    case kBytes:
      return ZSTD_compress_usingDict(cctx, frame->data(), frame->size(), record.data(),
                                     record.size(), dictionary().data(), dictionary().size(),
                                     level);
    default:
      return ZSTD_compressCCtx(cctx, frame->data(), frame->size(), record.data(), record.size(),
                               level);
  }
}

void BM_Records(benchmark::State& state) {
  const int level = static_cast<int>(state.range(0));
  const Mode mode = static_cast<Mode>(state.range(1));
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_DCtx* dctx = ZSTD_createDCtx();
  ZSTD_CDict* cdict = ZSTD_createCDict(dictionary().data(), dictionary().size(), level);
  ZSTD_DDict* ddict = ZSTD_createDDict(dictionary().data(), dictionary().size());
  std::vector<Bytes> frames(records().size(), Bytes(1024));
  size_t input = 0, output = 0;
  for (size_t i = 0; i < records().size(); ++i) {
    const size_t n = compressRecord(cctx, mode, cdict, level, records()[i], &frames[i]);
    Bytes back(records()[i].size());
    const size_t m = ZSTD_isError(n) ? n
                                     : ZSTD_decompress_usingDDict(dctx, back.data(), back.size(),
                                                                  frames[i].data(), n,
                                                                  mode == kNone ? nullptr : ddict);
    if (ZSTD_isError(m) || back != records()[i]) {
      state.SkipWithError("round trip failed");
      break;
    }
    frames[i].resize(n);
    input += records()[i].size();
    output += n;
  }
  double compressSeconds = 0, decompressSeconds = 0;
  Bytes scratch(1024), back(1024);
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (const Bytes& r : records()) {
      benchmark::DoNotOptimize(compressRecord(cctx, mode, cdict, level, r, &scratch));
    }
    const auto t1 = Clock::now();
    for (const Bytes& f : frames) {
      benchmark::DoNotOptimize(ZSTD_decompress_usingDDict(
          dctx, back.data(), back.size(), f.data(), f.size(), mode == kNone ? nullptr : ddict));
    }
    const auto t2 = Clock::now();
    compressSeconds += std::chrono::duration<double>(t1 - t0).count();
    decompressSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  const double mb = static_cast<double>(input) * static_cast<double>(state.iterations()) / 1e6;
  state.counters["compress_MBps"] = mb / compressSeconds;
  state.counters["decompress_MBps"] = mb / decompressSeconds;
  state.counters["ratio"] = static_cast<double>(input) / static_cast<double>(output);
  ZSTD_freeDDict(ddict);
  ZSTD_freeCDict(cdict);
  ZSTD_freeDCtx(dctx);
  ZSTD_freeCCtx(cctx);
}

BENCHMARK(BM_Records)
    ->ArgNames({"level", "dict"})
    ->ArgsProduct({{1, 3}, {kNone, kPrepared, kBytes}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
