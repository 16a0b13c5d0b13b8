// The zlib codec against direct zlib calls on the same data: one-shot
// compression and decompression of 1 KiB and 64 KiB inputs. The direct
// versions reuse one z_stream and one output buffer, which is the least
// any caller of zlib pays; the codec's extra cost is its bookkeeping and
// output buffer allocation.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "corval/io/IOBuf.h"
#include "corval/io/compression/Codec.h"
#include "bench/PairedTiming.h"

namespace {

using corval::IOBuf;
namespace cio = corval::io;

// Builds pseudo-random text of exactly n bytes. The fixed seed and the standard's definition of
// mt19937 make the text identical on each call with the same n, so codec and direct benchmarks
// work on equal input.
std::string sampleData(size_t n) {
  static const char* const kWords[] = {"request ", "reply ", "stream ",  "frame ", "metadata ",
                                       "{\"id\":", "42, ",   "\"ok\"} ", "\n"};
  std::mt19937 gen(7);
  std::string out;
  while (out.size() < n) {
    // The divisor must equal the number of entries in kWords, here 9; a larger one would index
    // past the array.
    out += kWords[gen() % 9];
    // About one word in eight is followed by a random number of up to ten digits, so the text is
    // not purely a repetition of nine words.
    if (gen() % 8 == 0) {
      out += std::to_string(gen());
    }
  }
  // The loop can overshoot by part of a word or number: with n = 1024 and 1020 bytes present,
  // "metadata " gives 1029 and the cut leaves "meta" at the end.
  out.resize(n);
  return out;
}

void BM_CodecCompress(benchmark::State& state) {
  const std::string data = sampleData(static_cast<size_t>(state.range(0)));
  auto codec = cio::getCodec(cio::CodecType::zlib);
  const IOBuf input = IOBuf::wrapBufferAsValue(data.data(), data.size());
  for (auto _ : state) {
    // The result lives for one iteration, so releasing it is timed along with the compression.
    auto out = codec->compress(&input);
    benchmark::DoNotOptimize(out->data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void BM_DirectCompress(benchmark::State& state) {
  const std::string data = sampleData(static_cast<size_t>(state.range(0)));
  z_stream s{};
  deflateInit2(&s, 6, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
  // The bound depends on the stream's parameters, so it is taken after deflateInit2. With this
  // much room a single Z_FINISH call can complete the stream.
  std::vector<Bytef> out(deflateBound(&s, data.size()));
  for (auto _ : state) {
    // Readies the finished stream for another input while keeping its allocations and parameters,
    // which leaves set-up cost out of the loop.
    deflateReset(&s);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    if (deflate(&s, Z_FINISH) != Z_STREAM_END) {
      state.SkipWithError("deflate");
    }
    benchmark::DoNotOptimize(out.data());
  }
  deflateEnd(&s);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void BM_CodecUncompress(benchmark::State& state) {
  const std::string data = sampleData(static_cast<size_t>(state.range(0)));
  auto codec = cio::getCodec(cio::CodecType::zlib);
  const std::string compressed = codec->compress(data);
  const IOBuf input = IOBuf::wrapBufferAsValue(compressed.data(), compressed.size());
  for (auto _ : state) {
    auto out = codec->uncompress(&input);
    benchmark::DoNotOptimize(out->data());
  }
  // Counts uncompressed bytes, as the compression benchmarks do, so the rates of both directions
  // share one unit.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void BM_CodecUncompressKnownLength(benchmark::State& state) {
  const std::string data = sampleData(static_cast<size_t>(state.range(0)));
  auto codec = cio::getCodec(cio::CodecType::zlib);
  const std::string compressed = codec->compress(data);
  const IOBuf input = IOBuf::wrapBufferAsValue(compressed.data(), compressed.size());
  for (auto _ : state) {
    // Passing the exact output length is the one difference from BM_CodecUncompress, so comparing
    // the two shows what knowing it is worth.
    auto out = codec->uncompress(&input, data.size());
    benchmark::DoNotOptimize(out->data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void BM_DirectUncompress(benchmark::State& state) {
  const std::string data = sampleData(static_cast<size_t>(state.range(0)));
  const std::string compressed = cio::getCodec(cio::CodecType::zlib)->compress(data);
  z_stream s{};
  inflateInit2(&s, 15);
  // Exactly the uncompressed length: enough for inflate to reach Z_STREAM_END in one Z_FINISH
  // call.
  std::vector<Bytef> out(data.size());
  for (auto _ : state) {
    inflateReset(&s);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    s.avail_in = static_cast<uInt>(compressed.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    if (inflate(&s, Z_FINISH) != Z_STREAM_END) {
      state.SkipWithError("inflate");
    }
    benchmark::DoNotOptimize(out.data());
  }
  inflateEnd(&s);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

// Direct zlib calls over a reused stream and output buffer.
struct DirectDeflate {
  // Zeroed, so that zalloc, zfree and opaque are null and zlib uses its default allocator. zlib's
  // state points back to this stream, so the object must stay where it was built.
  z_stream s{};
  std::vector<Bytef> out;
  // n is the largest input that run may be given, since the output buffer is sized once from it.
  explicit DirectDeflate(size_t n) {
    deflateInit2(&s, 6, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
    out.resize(deflateBound(&s, n));
  }
  ~DirectDeflate() { deflateEnd(&s); }
  // Leaves the compressed bytes in out, where the next run overwrites them, and returns true only
  // if the whole stream was written.
  bool run(const std::string& data) {
    deflateReset(&s);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    return deflate(&s, Z_FINISH) == Z_STREAM_END;
  }
};

struct DirectInflate {
  z_stream s{};
  std::vector<Bytef> out;
  // n must be at least the uncompressed length; with less room inflate stops before the end of the
  // stream and run returns false.
  explicit DirectInflate(size_t n) : out(n) { inflateInit2(&s, 15); }
  ~DirectInflate() { inflateEnd(&s); }
  bool run(const std::string& compressed) {
    inflateReset(&s);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    s.avail_in = static_cast<uInt>(compressed.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    return inflate(&s, Z_FINISH) == Z_STREAM_END;
  }
};

void BM_PairedCompress(benchmark::State& state) {
  const std::string data = sampleData(static_cast<size_t>(state.range(0)));
  auto codec = cio::getCodec(cio::CodecType::zlib);
  const IOBuf input = IOBuf::wrapBufferAsValue(data.data(), data.size());
  DirectDeflate direct(data.size());
  // The codec goes first and direct zlib second. The codec's temporary result is destroyed inside
  // its lambda, so its release counts towards the codec.
  paired(
      state, [&] { benchmark::DoNotOptimize(codec->compress(&input)->data()); },
      [&] { benchmark::DoNotOptimize(direct.run(data)); });
}

void BM_PairedUncompress(benchmark::State& state) {
  const std::string data = sampleData(static_cast<size_t>(state.range(0)));
  auto codec = cio::getCodec(cio::CodecType::zlib);
  const std::string compressed = codec->compress(data);
  const IOBuf input = IOBuf::wrapBufferAsValue(compressed.data(), compressed.size());
  DirectInflate direct(data.size());
  // Both sides decompress the same bytes, made once by the codec, so only decompression differs.
  paired(
      state, [&] { benchmark::DoNotOptimize(codec->uncompress(&input)->data()); },
      [&] { benchmark::DoNotOptimize(direct.run(compressed)); });
}

// Each Arg arrives as state.range(0), the uncompressed size. At 1024 bytes fixed costs per call
// weigh most; at 65536 the work per byte does.
BENCHMARK(BM_PairedCompress)->Arg(1024)->Arg(65536);
BENCHMARK(BM_PairedUncompress)->Arg(1024)->Arg(65536);
BENCHMARK(BM_CodecCompress)->Arg(1024)->Arg(65536);
BENCHMARK(BM_DirectCompress)->Arg(1024)->Arg(65536);
BENCHMARK(BM_CodecUncompress)->Arg(1024)->Arg(65536);
BENCHMARK(BM_CodecUncompressKnownLength)->Arg(1024)->Arg(65536);
BENCHMARK(BM_DirectUncompress)->Arg(1024)->Arg(65536);

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
