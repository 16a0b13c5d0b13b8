// Huffman decoding of text literals: the C++ standard library headers cut
// into 128 KiB blocks (the largest literals section), each coded as four
// streams with its own table, decoded into one 128 KiB literals buffer with
// single- and double-symbol tables, next to memcpy of the same bytes. The
// streams come from the test fixture encoder, not from the compressor.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "zstd/common/Errors.h"
#include "zstd/decompress/HuffmanDecode.h"
#include "zstd/decompress/test/HuffmanTestEncoder.h"

namespace {

using huffman_fixture::Bytes;

constexpr size_t kBlockSize = 128 * 1024;

struct Block {
  Bytes original;
  Bytes description;
  Bytes streams;  // jump table and four streams
  Bytes input;    // description then streams
  std::vector<HUF_DTable> tableX1, tableX2;
};

std::vector<Block> makeBlocks() {
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::recursive_directory_iterator("/usr/include/c++/12"))
    if (entry.is_regular_file()) paths.push_back(entry.path().string());
  std::sort(paths.begin(), paths.end());
  Bytes text;
  for (const std::string& p : paths) {
    const Bytes file = huffman_fixture::readFile(p.c_str());
    text.insert(text.end(), file.begin(), file.end());
  }

  std::vector<Block> blocks;
  uint32_t workspace[HUF_DECOMPRESS_WKSP_SIZE / 4];
  for (size_t at = 0; at + kBlockSize <= text.size(); at += kBlockSize) {
    Block b;
    b.original.assign(text.begin() + static_cast<long>(at),
                      text.begin() + static_cast<long>(at + kBlockSize));
    const huffman_fixture::HuffmanCode code = huffman_fixture::buildCode(b.original);
    b.description = huffman_fixture::description(code);
    b.streams = huffman_fixture::encodeFourStreams(code, b.original);
    b.input = huffman_fixture::concat(b.description, b.streams);
    b.tableX1.resize(HUF_DTableWords(HUF_DTABLE_LOG_X2));
    b.tableX2.resize(HUF_DTableWords(HUF_DTABLE_LOG_X2));
    HUF_initDTable(b.tableX1.data(), HUF_DTABLE_LOG_X2);
    HUF_initDTable(b.tableX2.data(), HUF_DTABLE_LOG_X2);
    HUF_readDTableX1_wksp(b.tableX1.data(), b.description.data(), b.description.size(), workspace,
                          sizeof(workspace));
    HUF_readDTableX2_wksp(b.tableX2.data(), b.description.data(), b.description.size(), workspace,
                          sizeof(workspace));
    blocks.push_back(std::move(b));
  }
  return blocks;
}

const std::vector<Block>& blocks() {
  static const std::vector<Block> all = makeBlocks();
  return all;
}

// Runs f over every block into one literals buffer and checks the output of
// the first pass.
template <class F>
void run(benchmark::State& state, F f) {
  const std::vector<Block>& all = blocks();
  Bytes literals(kBlockSize);
  size_t compressed = 0;
  for (const Block& b : all) {
    if (ERR_isError(f(b, literals.data())) || literals != b.original) {
      state.SkipWithError("decoded bytes differ from the text");
      return;
    }
    compressed += b.streams.size();
  }
  for (auto _ : state) {
    for (const Block& b : all) benchmark::DoNotOptimize(f(b, literals.data()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * all.size() * kBlockSize));
  state.counters["ratio"] =
      static_cast<double>(all.size() * kBlockSize) / static_cast<double>(compressed);
}

void BM_Memcpy(benchmark::State& state) {
  run(state, [](const Block& b, uint8_t* out) {
    std::memcpy(out, b.original.data(), kBlockSize);
    return kBlockSize;
  });
}

void BM_DecodeFourStreamsX1(benchmark::State& state) {
  run(state, [](const Block& b, uint8_t* out) {
    return HUF_decompress4X_usingDTable_bmi2(out, kBlockSize, b.streams.data(), b.streams.size(),
                                             b.tableX1.data(), 0);
  });
}

void BM_DecodeFourStreamsX2(benchmark::State& state) {
  run(state, [](const Block& b, uint8_t* out) {
    return HUF_decompress4X_usingDTable_bmi2(out, kBlockSize, b.streams.data(), b.streams.size(),
                                             b.tableX2.data(), 0);
  });
}

// Table reading included, the form picked by the cost table.
void BM_ReadAndDecodeChosenForm(benchmark::State& state) {
  std::vector<HUF_DTable> table(HUF_DTableWords(HUF_DTABLE_LOG_X2));
  size_t doubles = 0;
  for (const Block& b : blocks()) doubles += HUF_selectDecoder(kBlockSize, b.input.size());
  state.counters["double-symbol blocks"] = static_cast<double>(doubles);
  run(state, [&table](const Block& b, uint8_t* out) {
    uint32_t workspace[HUF_DECOMPRESS_WKSP_SIZE / 4];
    HUF_initDTable(table.data(), HUF_DTABLE_LOG_X2);
    return HUF_decompress4X_hufOnly_wksp_bmi2(table.data(), out, kBlockSize, b.input.data(),
                                              b.input.size(), workspace, sizeof(workspace), 0);
  });
}

BENCHMARK(BM_Memcpy);
BENCHMARK(BM_DecodeFourStreamsX1);
BENCHMARK(BM_DecodeFourStreamsX2);
BENCHMARK(BM_ReadAndDecodeChosenForm);

}  // namespace

BENCHMARK_MAIN();
