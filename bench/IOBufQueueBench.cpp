// Small appends into an IOBufQueue (directly and through a QueueAppender)
// against std::string::append of the same pieces.
//
// "Fresh": each iteration builds a new container from kPieces pieces and
// destroys it, so the allocations of both sides are part of the cost.
// "Reuse": the container is emptied between iterations but keeps its memory
// (std::string::clear, IOBufQueue::clearAndTryReuseLargestBuffer). The
// argument is the piece size; 0 means a fixed mix of sizes 1 to 64. At most
// 64 KiB are appended per iteration, below the heap's mmap threshold, so
// that string growth is not dominated by page mapping.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "corval/io/Cursor.h"
#include "corval/io/IOBufQueue.h"

namespace {

constexpr std::size_t kPieces = 1024;

// Piece sizes for one iteration: all equal, or a fixed pseudo-random mix.
std::vector<std::size_t> pieceSizes(int64_t size) {
  std::vector<std::size_t> sizes(kPieces);
  uint32_t state = 12345;
  for (std::size_t& s : sizes) {
    if (size > 0) {
      s = static_cast<std::size_t>(size);
    } else {
      state = state * 1103515245u + 12345u;
      s = 1 + (state >> 16) % 64;
    }
  }
  return sizes;
}

const std::array<char, 64>& source() {
  static const std::array<char, 64> bytes = [] {
    std::array<char, 64> b{};
    for (std::size_t i = 0; i < b.size(); ++i) {
      b[i] = static_cast<char>('a' + i % 26);
    }
    return b;
  }();
  return bytes;
}

void setCounters(benchmark::State& state, const std::vector<std::size_t>& sizes) {
  std::size_t bytes = 0;
  for (std::size_t s : sizes) {
    bytes += s;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * sizes.size()));
}

void BM_StringAppend(benchmark::State& state) {
  const std::vector<std::size_t> sizes = pieceSizes(state.range(0));
  const char* bytes = source().data();
  for (auto _ : state) {
    std::string out;
    for (std::size_t s : sizes) {
      out.append(bytes, s);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  setCounters(state, sizes);
}

void BM_IOBufQueueAppend(benchmark::State& state) {
  const std::vector<std::size_t> sizes = pieceSizes(state.range(0));
  const char* bytes = source().data();
  for (auto _ : state) {
    corval::IOBufQueue queue(corval::IOBufQueue::cacheChainLength());
    for (std::size_t s : sizes) {
      queue.append(bytes, s);
    }
    benchmark::DoNotOptimize(queue.chainLength());
    benchmark::ClobberMemory();
  }
  setCounters(state, sizes);
}

void BM_QueueAppenderPush(benchmark::State& state) {
  const std::vector<std::size_t> sizes = pieceSizes(state.range(0));
  const auto* bytes = reinterpret_cast<const uint8_t*>(source().data());
  for (auto _ : state) {
    corval::IOBufQueue queue(corval::IOBufQueue::cacheChainLength());
    corval::io::QueueAppender appender(&queue, 4096);
    for (std::size_t s : sizes) {
      appender.push(bytes, s);
    }
    benchmark::DoNotOptimize(queue.chainLength());
    benchmark::ClobberMemory();
  }
  setCounters(state, sizes);
}

void BM_StringAppendReuse(benchmark::State& state) {
  const std::vector<std::size_t> sizes = pieceSizes(state.range(0));
  const char* bytes = source().data();
  std::string out;
  for (auto _ : state) {
    out.clear();
    for (std::size_t s : sizes) {
      out.append(bytes, s);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  setCounters(state, sizes);
}

void BM_IOBufQueueAppendReuse(benchmark::State& state) {
  const std::vector<std::size_t> sizes = pieceSizes(state.range(0));
  const char* bytes = source().data();
  corval::IOBufQueue queue(corval::IOBufQueue::cacheChainLength());
  for (auto _ : state) {
    queue.clearAndTryReuseLargestBuffer();
    for (std::size_t s : sizes) {
      queue.append(bytes, s);
    }
    benchmark::DoNotOptimize(queue.chainLength());
    benchmark::ClobberMemory();
  }
  setCounters(state, sizes);
}

void BM_QueueAppenderPushReuse(benchmark::State& state) {
  const std::vector<std::size_t> sizes = pieceSizes(state.range(0));
  const auto* bytes = reinterpret_cast<const uint8_t*>(source().data());
  corval::IOBufQueue queue(corval::IOBufQueue::cacheChainLength());
  corval::io::QueueAppender appender(&queue, 4096);
  for (auto _ : state) {
    queue.clearAndTryReuseLargestBuffer();
    for (std::size_t s : sizes) {
      appender.push(bytes, s);
    }
    benchmark::DoNotOptimize(queue.chainLength());
    benchmark::ClobberMemory();
  }
  setCounters(state, sizes);
}

#define PIECE_SIZES Arg(0)->Arg(1)->Arg(4)->Arg(8)->Arg(16)->Arg(32)->Arg(64)

BENCHMARK(BM_StringAppend)->PIECE_SIZES;
BENCHMARK(BM_IOBufQueueAppend)->PIECE_SIZES;
BENCHMARK(BM_QueueAppenderPush)->PIECE_SIZES;
BENCHMARK(BM_StringAppendReuse)->PIECE_SIZES;
BENCHMARK(BM_IOBufQueueAppendReuse)->PIECE_SIZES;
BENCHMARK(BM_QueueAppenderPushReuse)->PIECE_SIZES;

}  // namespace

BENCHMARK_MAIN();
