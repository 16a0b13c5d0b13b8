// Zstandard decompression next to zlib's inflate of the same content, in the
// same run: the corpus of bench/corpus.sh (text, binary, mixed) and four
// small frames checked by hand.
//
// The corpus frames are the library's own at the default level 3 (bench
// ZstdCompressBench decodes every level's frames too); zlib deflates the same
// bytes at level 6. Every frame and every deflate stream is checked to
// decode to its content before timing.
//
// Each iteration runs inflate, the one-shot decoder (one reused context),
// the streaming decoder (one reused stream, input and output in the sizes
// that ZSTD_DStreamInSize/OutSize recommend) and memcpy once each over the
// whole file, so that all four see the same machine load; the counters are
// median MB/s of each and each as a ratio to inflate (goal: zstd and
// zstd_stream at least 4.5x inflate on every file).
//
// The corpus is read from $ZSTD_BENCH_CORPUS, else from build/corpus of the
// checkout (run bench/corpus.sh first).

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zstd/zstd.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

const char* const kCorpusNames[] = {"text", "binary", "mixed"};

struct Sample {
  Bytes content;
  Bytes frame;     // ours
  Bytes deflated;  // zlib level 6, zlib wrapper
  std::string error;
};

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes deflateLevel6(const Bytes& content) {
  uLongf size = compressBound(static_cast<uLong>(content.size()));
  Bytes out(size);
  if (compress2(out.data(), &size, content.data(), static_cast<uLong>(content.size()), 6) != Z_OK)
    return {};
  out.resize(size);
  return out;
}

// Empty when the sample round-trips, else what failed.
std::string verify(const Sample& s) {
  if (s.frame.empty() || s.deflated.empty()) return "compression failed";
  if (ZSTD_getFrameContentSize(s.frame.data(), s.frame.size()) != s.content.size())
    return "frame content size";
  Bytes out(s.content.size() + 1);
  const size_t decoded = ZSTD_decompress(out.data(), out.size(), s.frame.data(), s.frame.size());
  if (ZSTD_isError(decoded)) return std::string("ZSTD_decompress: ") + ZSTD_getErrorName(decoded);
  if (decoded != s.content.size() || !std::equal(s.content.begin(), s.content.end(), out.begin()))
    return "ZSTD_decompress gave other bytes";
  uLongf inflated = static_cast<uLongf>(out.size());
  if (uncompress(out.data(), &inflated, s.deflated.data(), static_cast<uLong>(s.deflated.size())) !=
          Z_OK ||
      inflated != s.content.size() || !std::equal(s.content.begin(), s.content.end(), out.begin()))
    return "inflate gave other bytes";
  return "";
}

Sample makeSample(Bytes content) {
  Sample s;
  s.content = std::move(content);
  s.frame.resize(ZSTD_compressBound(s.content.size()));
  const size_t n = ZSTD_compress(s.frame.data(), s.frame.size(), s.content.data(),
                                 s.content.size(), 3);
  if (ZSTD_isError(n)) {
    s.error = std::string("compression: ") + ZSTD_getErrorName(n);
    return s;
  }
  s.frame.resize(n);
  s.deflated = deflateLevel6(s.content);
  s.error = verify(s);
  return s;
}

std::string corpusDir() {
  if (const char* dir = std::getenv("ZSTD_BENCH_CORPUS")) return dir;
  return BENCH_CORPUS_DIR;
}

const Sample& corpusSample(size_t index) {
  static std::vector<Sample> samples = [] {
    std::vector<Sample> all;
    for (const char* name : kCorpusNames) {
      Bytes content = readFile(corpusDir() + "/" + name);
      if (content.empty()) {
        Sample missing;
        missing.error = corpusDir() + "/" + name + " is missing: run bench/corpus.sh";
        all.push_back(std::move(missing));
      } else {
        all.push_back(makeSample(std::move(content)));
      }
    }
    return all;
  }();
  return samples[index];
}

// Frames checked by hand: a raw block, a run block, one sequence with the
// predefined tables, the same with a checksum.
const std::vector<Sample>& handMadeSamples() {
  static const std::vector<Sample> samples = [] {
    const std::vector<std::pair<Bytes, std::string>> frames = {
        {{0x28, 0xB5, 0x2F, 0xFD, 0x20, 0x03, 0x19, 0x00, 0x00, 0x61, 0x62, 0x63}, "abc"},
        {{0x28, 0xB5, 0x2F, 0xFD, 0x20, 0x0A, 0x53, 0x00, 0x00, 0x41}, "AAAAAAAAAA"},
        {{0x28, 0xB5, 0x2F, 0xFD, 0x20, 0x09, 0x4D, 0x00, 0x00, 0x18, 0x61, 0x62, 0x63, 0x01, 0x00,
          0x0E, 0x6E, 0x08},
         "abcabcabc"},
        {{0x28, 0xB5, 0x2F, 0xFD, 0x24, 0x09, 0x4D, 0x00, 0x00, 0x18, 0x61,
          0x62, 0x63, 0x01, 0x00, 0x0E, 0x6E, 0x08, 0x57, 0x46, 0x52, 0x17},
         "abcabcabc"},
    };
    std::vector<Sample> all;
    for (const auto& [frame, text] : frames) {
      Sample s;
      s.content.assign(text.begin(), text.end());
      s.frame = frame;
      s.deflated = deflateLevel6(s.content);
      s.error = verify(s);
      all.push_back(std::move(s));
    }
    return all;
  }();
  return samples;
}

double median(std::vector<double>& v) {
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// One inflate of the whole stream into out, on a reused z_stream.
bool inflateOnce(z_stream* z, const Bytes& deflated, Bytes& out) {
  inflateReset(z);
  z->next_in = const_cast<Bytef*>(deflated.data());
  z->avail_in = static_cast<uInt>(deflated.size());
  z->next_out = out.data();
  z->avail_out = static_cast<uInt>(out.size());
  return inflate(z, Z_FINISH) == Z_STREAM_END;
}

// One frame through the streaming decoder, fed and drained in the
// recommended piece sizes; out receives the content.
bool streamOnce(ZSTD_DStream* ds, const Bytes& frame, Bytes& out) {
  ZSTD_DCtx_reset(ds, ZSTD_reset_session_only);
  const size_t inPiece = ZSTD_DStreamInSize();
  const size_t outPiece = ZSTD_DStreamOutSize();
  size_t fed = 0;
  size_t produced = 0;
  for (;;) {
    ZSTD_inBuffer in{frame.data() + fed, std::min(inPiece, frame.size() - fed), 0};
    ZSTD_outBuffer o{out.data() + produced, std::min(outPiece, out.size() - produced), 0};
    const size_t hint = ZSTD_decompressStream(ds, &o, &in);
    if (ZSTD_isError(hint)) return false;
    fed += in.pos;
    produced += o.pos;
    if (hint == 0) return produced == out.size();
    if (in.pos == 0 && o.pos == 0 && fed == frame.size()) return false;  // stuck
  }
}

struct Timings {
  std::vector<double> inflateNs, zstdNs, streamNs, memcpyNs;
};

// Runs the four operations `batch` times each per iteration; true when each
// gave the content.
bool runPaired(benchmark::State& state, const Sample& s, int batch, Timings* t) {
  z_stream z{};
  inflateInit(&z);
  ZSTD_DCtx* const dctx = ZSTD_createDCtx();
  ZSTD_DStream* const ds = ZSTD_createDStream();
  Bytes inflated(s.content.size()), decoded(s.content.size()), streamed(s.content.size()),
      copied(s.content.size());
  bool ok = true;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (int i = 0; i < batch; ++i) ok &= inflateOnce(&z, s.deflated, inflated);
    const auto t1 = Clock::now();
    for (int i = 0; i < batch; ++i)
      ok &= ZSTD_decompressDCtx(dctx, decoded.data(), decoded.size(), s.frame.data(),
                                s.frame.size()) == s.content.size();
    const auto t2 = Clock::now();
    for (int i = 0; i < batch; ++i) ok &= streamOnce(ds, s.frame, streamed);
    const auto t3 = Clock::now();
    for (int i = 0; i < batch; ++i) {
      memcpy(copied.data(), s.content.data(), s.content.size());
      benchmark::ClobberMemory();
    }
    const auto t4 = Clock::now();
    auto ns = [batch](Clock::time_point a, Clock::time_point b) {
      return std::chrono::duration<double, std::nano>(b - a).count() / batch;
    };
    t->inflateNs.push_back(ns(t0, t1));
    t->zstdNs.push_back(ns(t1, t2));
    t->streamNs.push_back(ns(t2, t3));
    t->memcpyNs.push_back(ns(t3, t4));
  }
  ZSTD_freeDStream(ds);
  ZSTD_freeDCtx(dctx);
  inflateEnd(&z);
  return ok && inflated == s.content && decoded == s.content && streamed == s.content &&
         copied == s.content;
}

void report(benchmark::State& state, const Sample& s, Timings& t) {
  const double bytes = static_cast<double>(s.content.size());
  const double inflateNs = median(t.inflateNs);
  const double zstdNs = median(t.zstdNs);
  const double streamNs = median(t.streamNs);
  const double memcpyNs = median(t.memcpyNs);
  state.counters["inflate_MBps"] = bytes * 1e3 / inflateNs;
  state.counters["zstd_MBps"] = bytes * 1e3 / zstdNs;
  state.counters["zstd_stream_MBps"] = bytes * 1e3 / streamNs;
  state.counters["memcpy_MBps"] = bytes * 1e3 / memcpyNs;
  state.counters["zstd_x"] = inflateNs / zstdNs;
  state.counters["zstd_stream_x"] = inflateNs / streamNs;
  state.counters["memcpy_x"] = inflateNs / memcpyNs;
  state.counters["zstd_ratio"] = bytes / static_cast<double>(s.frame.size());
  state.counters["zlib6_ratio"] = bytes / static_cast<double>(s.deflated.size());
}

// Argument: 0 text, 1 binary, 2 mixed.
void BM_CorpusDecompress(benchmark::State& state) {
  const Sample& s = corpusSample(static_cast<size_t>(state.range(0)));
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  Timings t;
  if (!runPaired(state, s, 1, &t)) {
    state.SkipWithError("a decoder gave other bytes");
    return;
  }
  report(state, s, t);
}

// Argument: the hand-checked frame, 0..3. Figures per call, batched.
void BM_HandMadeFrameDecompress(benchmark::State& state) {
  const Sample& s = handMadeSamples()[static_cast<size_t>(state.range(0))];
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  Timings t;
  if (!runPaired(state, s, 1000, &t)) {
    state.SkipWithError("a decoder gave other bytes");
    return;
  }
  report(state, s, t);
  state.counters["inflate_ns"] = median(t.inflateNs);
  state.counters["zstd_ns"] = median(t.zstdNs);
  state.counters["zstd_stream_ns"] = median(t.streamNs);
}

BENCHMARK(BM_CorpusDecompress)->ArgName("file")->DenseRange(0, 2)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_HandMadeFrameDecompress)->ArgName("frame")->DenseRange(0, 3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
