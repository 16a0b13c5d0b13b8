// Zstandard compression next to its peers on the same bytes, in the same
// run: the corpus of bench/corpus.sh (text, binary, mixed) through zlib
// (levels 1, 6, 9), LZ4 (default and HC 9), xz (presets 6, 9), Brotli
// (qualities 1, 5, 11), memcpy as the floor, and our levels -5, -1, 1, 3,
// 5, 9, 12, 15, 16, 19 and 22.
//
// Each benchmark compresses and decompresses one file with one codec per
// iteration (one thread, reused contexts where the codec has them) after
// checking that the output decodes back to the file. Counters: median
// compression and decompression MB/s and the ratio (file size / compressed
// size). Our levels also give their speed and ratio as ratios to the peers
// that the goals compare them with, measured earlier in the same run:
//   -5, -1  LZ4 default   speed >= 0.8x at a ratio >= 1x (the fastest level)
//   1       zlib 1        speed >= 5x at a ratio >= 1.05x
//   3       zlib 6        speed >= 4x at a ratio >= 1x
//   5, 9    speed to zlib 6, ratio to zlib 9 (level 9: >= 2x at >= 1.05x)
//   12..16  zlib 9
//   19      zlib 9        ratio >= 1.2x; and Brotli 11 (comp_x_brotli_11 > 1)
//   22      xz 9          ratio >= 0.9x
// (a second peer's counters carry its name)
// and decompression as a ratio to zlib's inflate of its level 6 stream
// (goal >= 4.5x), the ratio also to xz preset 6's (ratio_x_xz6). Peers run
// first, so filter with care: a level whose peer was filtered out has no
// peer counters.
//
// The corpus is read from $ZSTD_BENCH_CORPUS, else from build/corpus of the
// checkout (run bench/corpus.sh first).

#include <benchmark/benchmark.h>
#include <brotli/decode.h>
#include <brotli/encode.h>
#include <lz4.h>
#include <lz4hc.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zstd/zstd.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

const char* const kCorpusNames[] = {"text", "binary", "mixed"};

std::string corpusDir() {
  if (const char* dir = std::getenv("ZSTD_BENCH_CORPUS")) return dir;
  return BENCH_CORPUS_DIR;
}

const Bytes& corpusFile(size_t index) {
  static const std::vector<Bytes> files = [] {
    std::vector<Bytes> all;
    for (const char* name : kCorpusNames) {
      std::ifstream in(corpusDir() + "/" + name, std::ios::binary);
      all.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return all;
  }();
  return files[index];
}

// A codec at one setting. compress writes into dst (sized by bound) and
// returns the compressed size, 0 on failure; decompress fills dst (of the
// content's size) and returns false on failure.
struct Codec {
  std::string name;
  std::function<size_t(const Bytes& src, Bytes* dst)> compress;
  std::function<bool(const uint8_t* src, size_t size, Bytes* dst)> decompress;
  std::function<size_t(size_t)> bound;
};

Codec memcpyCodec() {
  return {"memcpy",
          [](const Bytes& src, Bytes* dst) {
            std::memcpy(dst->data(), src.data(), src.size());
            benchmark::ClobberMemory();
            return src.size();
          },
          [](const uint8_t* src, size_t size, Bytes* dst) {
            std::memcpy(dst->data(), src, size);
            benchmark::ClobberMemory();
            return size == dst->size();
          },
          [](size_t n) { return n; }};
}

Codec zlibCodec(int level) {
  return {"zlib_" + std::to_string(level),
          [level](const Bytes& src, Bytes* dst) -> size_t {
            uLongf size = static_cast<uLongf>(dst->size());
            return compress2(dst->data(), &size, src.data(), static_cast<uLong>(src.size()),
                             level) == Z_OK
                       ? size
                       : 0;
          },
          [](const uint8_t* src, size_t size, Bytes* dst) {
            uLongf out = static_cast<uLongf>(dst->size());
            return uncompress(dst->data(), &out, src, static_cast<uLong>(size)) == Z_OK &&
                   out == dst->size();
          },
          [](size_t n) { return compressBound(static_cast<uLong>(n)); }};
}

// level 0: LZ4's default compressor; else its HC compressor at that level.
Codec lz4Codec(int level) {
  return {level == 0 ? "lz4" : "lz4hc_" + std::to_string(level),
          [level](const Bytes& src, Bytes* dst) -> size_t {
            const char* in = reinterpret_cast<const char*>(src.data());
            char* out = reinterpret_cast<char*>(dst->data());
            const int n = static_cast<int>(src.size()), cap = static_cast<int>(dst->size());
            const int r = level == 0 ? LZ4_compress_default(in, out, n, cap)
                                     : LZ4_compress_HC(in, out, n, cap, level);
            return r > 0 ? static_cast<size_t>(r) : 0;
          },
          [](const uint8_t* src, size_t size, Bytes* dst) {
            return LZ4_decompress_safe(reinterpret_cast<const char*>(src),
                                       reinterpret_cast<char*>(dst->data()),
                                       static_cast<int>(size), static_cast<int>(dst->size())) ==
                   static_cast<int>(dst->size());
          },
          [](size_t n) { return static_cast<size_t>(LZ4_compressBound(static_cast<int>(n))); }};
}

Codec xzCodec(uint32_t preset) {
  return {"xz_" + std::to_string(preset),
          [preset](const Bytes& src, Bytes* dst) -> size_t {
            size_t pos = 0;
            return lzma_easy_buffer_encode(preset, LZMA_CHECK_CRC64, nullptr, src.data(),
                                           src.size(), dst->data(), &pos,
                                           dst->size()) == LZMA_OK
                       ? pos
                       : 0;
          },
          [](const uint8_t* src, size_t size, Bytes* dst) {
            uint64_t memlimit = UINT64_MAX;
            size_t inPos = 0, outPos = 0;
            return lzma_stream_buffer_decode(&memlimit, 0, nullptr, src, &inPos, size,
                                             dst->data(), &outPos, dst->size()) == LZMA_OK &&
                   outPos == dst->size();
          },
          [](size_t n) { return lzma_stream_buffer_bound(n); }};
}

Codec brotliCodec(int quality) {
  return {"brotli_" + std::to_string(quality),
          [quality](const Bytes& src, Bytes* dst) -> size_t {
            size_t size = dst->size();
            return BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                         src.size(), src.data(), &size, dst->data())
                       ? size
                       : 0;
          },
          [](const uint8_t* src, size_t size, Bytes* dst) {
            size_t out = dst->size();
            return BrotliDecoderDecompress(size, src, &out, dst->data()) ==
                       BROTLI_DECODER_RESULT_SUCCESS &&
                   out == dst->size();
          },
          [](size_t n) { return BrotliEncoderMaxCompressedSize(n); }};
}

// One context each for compression and decompression, reused by every call.
Codec zstdCodec(int level) {
  struct Contexts {
    std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx*)> cctx{ZSTD_createCCtx(), ZSTD_freeCCtx};
    std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> dctx{ZSTD_createDCtx(), ZSTD_freeDCtx};
  };
  auto contexts = std::make_shared<Contexts>();
  ZSTD_CCtx_setParameter(contexts->cctx.get(), ZSTD_c_compressionLevel, level);
  return {"zstd_" + std::to_string(level),
          [contexts](const Bytes& src, Bytes* dst) -> size_t {
            const size_t r = ZSTD_compress2(contexts->cctx.get(), dst->data(), dst->size(),
                                            src.data(), src.size());
            return ZSTD_isError(r) ? 0 : r;
          },
          [contexts](const uint8_t* src, size_t size, Bytes* dst) {
            return ZSTD_decompressDCtx(contexts->dctx.get(), dst->data(), dst->size(), src,
                                       size) == dst->size();
          },
          [](size_t n) { return ZSTD_compressBound(n); }};
}

struct Figures {
  double compressMBps = 0, decompressMBps = 0, ratio = 0;
};

// Figures of every codec run so far, by codec name and file.
std::map<std::pair<std::string, int64_t>, Figures>& results() {
  static std::map<std::pair<std::string, int64_t>, Figures> all;
  return all;
}

double median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// The peers a level's figures are compared with: speed and ratio to one
// each (none: no comparison), and both to a second peer if named.
struct Peers {
  const char* speed = nullptr;
  const char* ratio = nullptr;
  const char* second = nullptr;
};

// The same peer for both figures.
Peers peer(const char* name, const char* second = nullptr) { return {name, name, second}; }

void runCodec(benchmark::State& state, const Codec& codec, Peers peers) {
  const Bytes& content = corpusFile(static_cast<size_t>(state.range(0)));
  if (content.empty()) {
    state.SkipWithError("corpus file missing: run bench/corpus.sh");
    return;
  }
  Bytes compressed(codec.bound(content.size()));
  Bytes decoded(content.size());
  size_t size = codec.compress(content, &compressed);
  if (size == 0 || !codec.decompress(compressed.data(), size, &decoded) || decoded != content) {
    state.SkipWithError((codec.name + " does not round-trip").c_str());
    return;
  }
  std::vector<double> compressNs, decompressNs;
  bool ok = true;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    size = codec.compress(content, &compressed);
    const auto t1 = Clock::now();
    ok &= size != 0 && codec.decompress(compressed.data(), size, &decoded);
    const auto t2 = Clock::now();
    compressNs.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
    decompressNs.push_back(std::chrono::duration<double, std::nano>(t2 - t1).count());
  }
  if (!ok || decoded != content) {
    state.SkipWithError((codec.name + " failed in a timed run").c_str());
    return;
  }
  const double bytes = static_cast<double>(content.size());
  Figures f;
  f.compressMBps = bytes * 1e3 / median(compressNs);
  f.decompressMBps = bytes * 1e3 / median(decompressNs);
  f.ratio = bytes / static_cast<double>(size);
  results()[{codec.name, state.range(0)}] = f;
  state.counters["comp_MBps"] = f.compressMBps;
  state.counters["decomp_MBps"] = f.decompressMBps;
  state.counters["ratio"] = f.ratio;
  if (peers.speed == nullptr) return;
  const auto speedPeer = results().find({peers.speed, state.range(0)});
  const auto ratioPeer = results().find({peers.ratio, state.range(0)});
  const auto inflate = results().find({"zlib_6", state.range(0)});
  const auto xz = results().find({"xz_6", state.range(0)});
  if (speedPeer != results().end() && ratioPeer != results().end()) {
    state.SetLabel(std::string("vs ") + peers.speed +
                   (peers.ratio == peers.speed ? "" : std::string(", ratio vs ") + peers.ratio));
    state.counters["comp_x"] = f.compressMBps / speedPeer->second.compressMBps;
    state.counters["ratio_x"] = f.ratio / ratioPeer->second.ratio;
  }
  const auto q = peers.second != nullptr ? results().find({peers.second, state.range(0)})
                                         : results().end();
  if (q != results().end()) {
    state.counters[std::string("comp_x_") + peers.second] = f.compressMBps / q->second.compressMBps;
    state.counters[std::string("ratio_x_") + peers.second] = f.ratio / q->second.ratio;
  }
  if (inflate != results().end())
    state.counters["decomp_x_inflate"] = f.decompressMBps / inflate->second.decompressMBps;
  if (xz != results().end()) state.counters["ratio_x_xz6"] = f.ratio / xz->second.ratio;
}

void registerCodec(const Codec& codec, Peers peers = {}) {
  benchmark::RegisterBenchmark(("BM_Compress/" + codec.name).c_str(),
                               [codec, peers](benchmark::State& state) {
                                 runCodec(state, codec, peers);
                               })
      ->ArgName("file")
      ->DenseRange(0, 2)
      ->MinTime(1.0)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  registerCodec(memcpyCodec());
  for (int level : {1, 6, 9}) registerCodec(zlibCodec(level));
  for (int level : {0, 9}) registerCodec(lz4Codec(level));
  for (uint32_t preset : {6u, 9u}) registerCodec(xzCodec(preset));
  for (int quality : {1, 5, 11}) registerCodec(brotliCodec(quality));
  registerCodec(zstdCodec(-5), peer("lz4"));
  registerCodec(zstdCodec(-1), peer("lz4"));
  registerCodec(zstdCodec(1), peer("zlib_1"));
  registerCodec(zstdCodec(3), peer("zlib_6"));
  for (int level : {5, 9}) registerCodec(zstdCodec(level), {"zlib_6", "zlib_9"});
  for (int level : {12, 15, 16}) registerCodec(zstdCodec(level), peer("zlib_9"));
  registerCodec(zstdCodec(19), peer("zlib_9", "brotli_11"));
  registerCodec(zstdCodec(22), peer("xz_9"));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
