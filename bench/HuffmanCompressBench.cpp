// Huffman compression of text literals: the C++ standard library headers cut
// into 128 KiB blocks (the largest literals section), each coded with its own
// table in one and in four streams, next to memcpy of the same bytes. The
// block entries count, build the table, write its description and code the
// streams; the *Streams figures code with a table built beforehand.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zstd/common/Errors.h"
#include "zstd/compress/HuffmanCompress.h"
#include "zstd/decompress/HuffmanDecode.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kBlockSize = 128 * 1024;
// 16 MiB gives 128 blocks of 128 KiB; a smaller header tree simply gives fewer.
constexpr size_t kTextSize = 16 * 1024 * 1024;  // enough blocks to leave the caches

struct Block {
  Bytes original;
  std::vector<HUF_codeEntry> table = std::vector<HUF_codeEntry>(HUF_CTABLE_SIZE);
};

std::vector<Block> makeBlocks() {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator("/usr/include/c++/12")) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  // Sorted because directory iteration order is unspecified; otherwise the blocks and the reported
  // ratio could change between machines with the same headers.
  std::sort(files.begin(), files.end());
  std::string text;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (text.size() >= kTextSize) break;
  }
  std::vector<Block> blocks;
  // Takes full blocks only. A tail shorter than kBlockSize is dropped, so the other functions can
  // use kBlockSize as the length of each block.
  for (size_t at = 0; at + kBlockSize <= text.size(); at += kBlockSize) {
    Block b;
    b.original.assign(text.begin() + static_cast<long>(at),
                      text.begin() + static_cast<long>(at + kBlockSize));
    unsigned count[256] = {};
    unsigned maxSymbol = 0;
    // maxSymbol ends as the largest byte value present, which bounds the part of count that the
    // table builder has to look at.
    for (uint8_t c : b.original) {
      ++count[c];
      maxSymbol = std::max<unsigned>(maxSymbol, c);
    }
    HUF_buildCTable(b.table.data(), count, maxSymbol, HUF_TABLELOG_DEFAULT);
    blocks.push_back(std::move(b));
  }
  return blocks;
}

const std::vector<Block>& blocks() {
  // Shared by all benchmarks in the process: the first caller pays for reading the files and
  // building the tables, later ones get the same blocks.
  static const std::vector<Block> all = makeBlocks();
  return all;
}

// Runs f over every block into one output buffer; the first pass of the
// block entries is decoded and compared with the text.
template <class F>
void run(benchmark::State& state, F f, bool checkBlock, bool fourStreams) {
  const std::vector<Block>& all = blocks();
  Bytes out(HUF_compressBound(kBlockSize));
  size_t compressed = 0;
  // An untimed pass that proves each block can be coded and adds up the sizes for the ratio, so
  // the timed loop needs no checks.
  for (const Block& b : all) {
    const size_t size = f(b, out.data(), out.size());
    // Besides error codes, 0 means the data was not compressible and 1 that it was a single
    // repeated byte; neither leaves streams to decode, so both stop the benchmark.
    if (ERR_isError(size) || size <= 1) {
      state.SkipWithError("a text block did not compress");
      return;
    }
    // Set for the entries that write a table description, because these decoders read the table
    // from the front of the input. Output coded with a ready table has no description and cannot
    // be checked this way.
    if (checkBlock) {
      std::vector<HUF_DTable> dt(HUF_DTableWords(HUF_DTABLE_LOG_X2));
      // The header word must state the table's capacity before the decoder fills it in.
      HUF_initDTable(dt.data(), HUF_DTABLE_LOG_X2);
      Bytes decoded(kBlockSize);
      const size_t r =
          fourStreams
              ? HUF_decompress4X1_DCtx(dt.data(), decoded.data(), kBlockSize, out.data(), size)
              : HUF_decompress1X1_DCtx(dt.data(), decoded.data(), kBlockSize, out.data(), size);
      if (r != kBlockSize || decoded != b.original) {
        state.SkipWithError("decoded bytes differ from the text");
        return;
      }
    }
    compressed += size;
  }
  for (auto _ : state) {
    for (const Block& b : all) benchmark::DoNotOptimize(f(b, out.data(), out.size()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * all.size() * kBlockSize));
  // Original size over coded size: 2.0 means half the bytes. For the entries with a ready table,
  // the descriptions are not counted in the coded size.
  state.counters["ratio"] =
      static_cast<double>(all.size() * kBlockSize) / static_cast<double>(compressed);
}

void BM_Memcpy(benchmark::State& state) {
  run(
      state,
      [](const Block& b, uint8_t* out, size_t) {
        std::memcpy(out, b.original.data(), kBlockSize);
        // Returning the full size passes the size check in run() and makes this baseline's ratio
        // exactly 1.
        return kBlockSize;
      },
      false, false);
}

// Scratch memory shared by the two block entries, which run one after the other on one thread. A
// byte array has no alignment of its own beyond 1, while the coder keeps 32-bit words in here.
alignas(4) uint8_t workSpace[HUF_WORKSPACE_SIZE];

void BM_CompressOneStream(benchmark::State& state) {
  run(
      state,
      [](const Block& b, uint8_t* out, size_t capacity) {
        // 255 admits any byte value; the coder counts the block itself, so b.table is not used
        // here.
        return HUF_compress1X_wksp(out, capacity, b.original.data(), kBlockSize, 255,
                                   HUF_TABLELOG_DEFAULT, workSpace, sizeof workSpace);
      },
      true, false);
}

void BM_CompressFourStreams(benchmark::State& state) {
  run(
      state,
      [](const Block& b, uint8_t* out, size_t capacity) {
        return HUF_compress4X_wksp(out, capacity, b.original.data(), kBlockSize, 255,
                                   HUF_TABLELOG_DEFAULT, workSpace, sizeof workSpace);
      },
      true, true);
}

void BM_OneStreamWithTable(benchmark::State& state) {
  run(
      state,
      [](const Block& b, uint8_t* out, size_t capacity) {
        return HUF_compress1X_usingCTable(out, capacity, b.original.data(), kBlockSize,
                                          b.table.data());
      },
      false, false);
}

void BM_FourStreamsWithTable(benchmark::State& state) {
  run(
      state,
      [](const Block& b, uint8_t* out, size_t capacity) {
        // The table was built from this same block, so each byte that occurs has a code in it. A
        // table from another block might lack some.
        return HUF_compress4X_usingCTable(out, capacity, b.original.data(), kBlockSize,
                                          b.table.data());
      },
      false, true);
}

BENCHMARK(BM_Memcpy);
BENCHMARK(BM_CompressOneStream);
BENCHMARK(BM_CompressFourStreams);
BENCHMARK(BM_OneStreamWithTable);
BENCHMARK(BM_FourStreamsWithTable);

}  // namespace

BENCHMARK_MAIN();
