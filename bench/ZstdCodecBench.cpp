// The Zstandard codec against direct calls of the Zstandard library on the
// same data: one-shot compression (level 1, the RPC layers' default) and
// decompression of 1 KiB and 64 KiB of C++ library text. The codec is made
// for each payload, as the RPC layers do, so it takes its contexts from the
// pools every time; the direct calls reuse one context and one output
// buffer, which is the least any caller of the library pays.

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/PairedTiming.h"
#include "corval/io/IOBuf.h"
#include "corval/io/compression/Codec.h"
#include "zstd/zstd.h"

namespace {

using corval::IOBuf;
namespace cio = corval::io;

std::string payload(size_t n) {
  std::ifstream in("/usr/include/c++/12/bits/stl_algo.h", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  text.resize(n);
  return text;
}

struct DirectCompress {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  std::vector<char> out;
  explicit DirectCompress(size_t n) : out(ZSTD_compressBound(n)) {
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 1);
  }
  ~DirectCompress() { ZSTD_freeCCtx(cctx); }
  bool run(const std::string& data) {
    return !ZSTD_isError(ZSTD_compress2(cctx, out.data(), out.size(), data.data(), data.size()));
  }
};

struct DirectDecompress {
  ZSTD_DCtx* dctx = ZSTD_createDCtx();
  std::vector<char> out;
  explicit DirectDecompress(size_t n) : out(n) {}
  ~DirectDecompress() { ZSTD_freeDCtx(dctx); }
  bool run(const std::string& compressed) {
    return ZSTD_decompressDCtx(dctx, out.data(), out.size(), compressed.data(),
                               compressed.size()) == out.size();
  }
};

void BM_PairedCompress(benchmark::State& state) {
  const std::string data = payload(static_cast<size_t>(state.range(0)));
  const IOBuf input = IOBuf::wrapBufferAsValue(data.data(), data.size());
  DirectCompress direct(data.size());
  paired(
      state,
      [&] {
        benchmark::DoNotOptimize(cio::getCodec(cio::CodecType::zstd)->compress(&input)->data());
      },
      [&] { benchmark::DoNotOptimize(direct.run(data)); });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size() * 2));
}

void BM_PairedUncompress(benchmark::State& state) {
  const std::string data = payload(static_cast<size_t>(state.range(0)));
  const std::string compressed = cio::getCodec(cio::CodecType::zstd)->compress(data);
  const IOBuf input = IOBuf::wrapBufferAsValue(compressed.data(), compressed.size());
  DirectDecompress direct(data.size());
  paired(
      state,
      [&] {
        benchmark::DoNotOptimize(cio::getCodec(cio::CodecType::zstd)->uncompress(&input)->data());
      },
      [&] { benchmark::DoNotOptimize(direct.run(compressed)); });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size() * 2));
}

BENCHMARK(BM_PairedCompress)->Arg(1024)->Arg(65536);
BENCHMARK(BM_PairedUncompress)->Arg(1024)->Arg(65536);

}  // namespace

BENCHMARK_MAIN();
