// The fetchVideoFrame path against a bare libswscale call: a 1920x1080
// YUV 4:2:0 frame into a 1280x720 RGBA buffer.
//
// BM_FetchVideoFramePath does what a script fetch does once the session has a
// frame: clearFrameBuffer, then scaleFrameToRgba, which reuses the thread's
// scaler from the call before. BM_CachedSwsScale is the least any caller of
// libswscale pays: one scaler made before the loop with the same filter,
// sws_scale straight into the buffer, no clearing. The parts of the fetch
// path are also timed alone, to tell where the difference goes, and the two
// are timed in turn (BM_PairedFetchVsCachedSwsScale) for a ratio that holds
// on a busy machine.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "VeskarNative/FFmpegHolders.h"
#include "VeskarNative/FrameScaling.h"

namespace {

constexpr int kFrameWidth = 1920;
constexpr int kFrameHeight = 1080;
constexpr uint16_t kBufferWidth = 1280;
constexpr uint16_t kBufferHeight = 720;

// A decoder-like frame (aligned planes) with a moving gradient in luma and
// chroma, so no plane is constant.
veskar::AVFramePtr makeFrame() {
  veskar::AVFramePtr frame(av_frame_alloc());
  frame->width = kFrameWidth;
  frame->height = kFrameHeight;
  frame->format = AV_PIX_FMT_YUV420P;
  if (av_frame_get_buffer(frame.get(), 0) != 0) {
    return veskar::AVFramePtr();
  }
  for (int plane = 0; plane < 3; ++plane) {
    const int width = plane == 0 ? kFrameWidth : kFrameWidth / 2;
    const int height = plane == 0 ? kFrameHeight : kFrameHeight / 2;
    for (int y = 0; y < height; ++y) {
      uint8_t* row = frame->data[plane] + static_cast<ptrdiff_t>(y) * frame->linesize[plane];
      for (int x = 0; x < width; ++x) {
        row[x] = static_cast<uint8_t>(16 + (x * 3 + y * 5 + plane * 40) % 220);
      }
    }
  }
  return frame;
}

void BM_FetchVideoFramePath(benchmark::State& state) {
  veskar::AVFramePtr frame = makeFrame();
  std::vector<uint8_t> buffer(veskar::frameBufferSize(kBufferWidth, kBufferHeight));
  for (auto _ : state) {
    veskar::clearFrameBuffer(buffer.data(), kBufferWidth, kBufferHeight);
    veskar::scaleFrameToRgba(*frame.get(), buffer.data(), kBufferWidth, kBufferHeight);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.counters["fps"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_CachedSwsScale(benchmark::State& state) {
  veskar::AVFramePtr frame = makeFrame();
  std::vector<uint8_t> buffer(veskar::frameBufferSize(kBufferWidth, kBufferHeight));
  veskar::SwsContextPtr scaler(sws_getContext(kFrameWidth, kFrameHeight, AV_PIX_FMT_YUV420P,
                                              kBufferWidth, kBufferHeight, AV_PIX_FMT_RGBA,
                                              SWS_BICUBIC, nullptr, nullptr, nullptr));
  uint8_t* planes[4] = {buffer.data(), nullptr, nullptr, nullptr};
  int strides[4] = {kBufferWidth * 4, 0, 0, 0};
  for (auto _ : state) {
    sws_scale(scaler.get(), frame->data, frame->linesize, 0, kFrameHeight, planes, strides);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.counters["fps"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ScaleFrameToRgbaOnly(benchmark::State& state) {
  veskar::AVFramePtr frame = makeFrame();
  std::vector<uint8_t> buffer(veskar::frameBufferSize(kBufferWidth, kBufferHeight));
  for (auto _ : state) {
    veskar::scaleFrameToRgba(*frame.get(), buffer.data(), kBufferWidth, kBufferHeight);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
}

void BM_ClearFrameBufferOnly(benchmark::State& state) {
  std::vector<uint8_t> buffer(veskar::frameBufferSize(kBufferWidth, kBufferHeight));
  for (auto _ : state) {
    veskar::clearFrameBuffer(buffer.data(), kBufferWidth, kBufferHeight);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buffer.size()));
}

void BM_SwsGetContextOnly(benchmark::State& state) {
  for (auto _ : state) {
    veskar::SwsContextPtr scaler(sws_getContext(kFrameWidth, kFrameHeight, AV_PIX_FMT_YUV420P,
                                                kBufferWidth, kBufferHeight, AV_PIX_FMT_RGBA,
                                                SWS_BICUBIC, nullptr, nullptr, nullptr));
    benchmark::DoNotOptimize(scaler.get());
  }
}

// Both in turn within each iteration, each timed on its own, so that load
// from elsewhere on the machine falls on both alike; "ratio" is the fetch
// path's time over the cached scaler's.
void BM_PairedFetchVsCachedSwsScale(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  veskar::AVFramePtr frame = makeFrame();
  std::vector<uint8_t> fetchBuffer(veskar::frameBufferSize(kBufferWidth, kBufferHeight));
  std::vector<uint8_t> bareBuffer(fetchBuffer.size());
  veskar::SwsContextPtr scaler(sws_getContext(kFrameWidth, kFrameHeight, AV_PIX_FMT_YUV420P,
                                              kBufferWidth, kBufferHeight, AV_PIX_FMT_RGBA,
                                              SWS_BICUBIC, nullptr, nullptr, nullptr));
  uint8_t* planes[4] = {bareBuffer.data(), nullptr, nullptr, nullptr};
  int strides[4] = {kBufferWidth * 4, 0, 0, 0};
  Clock::duration fetchTime{};
  Clock::duration bareTime{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    veskar::clearFrameBuffer(fetchBuffer.data(), kBufferWidth, kBufferHeight);
    veskar::scaleFrameToRgba(*frame.get(), fetchBuffer.data(), kBufferWidth, kBufferHeight);
    benchmark::ClobberMemory();
    const auto t1 = Clock::now();
    sws_scale(scaler.get(), frame->data, frame->linesize, 0, kFrameHeight, planes, strides);
    benchmark::ClobberMemory();
    const auto t2 = Clock::now();
    fetchTime += t1 - t0;
    bareTime += t2 - t1;
  }
  const double n = static_cast<double>(state.iterations());
  const double fetchSeconds = std::chrono::duration<double>(fetchTime).count();
  const double bareSeconds = std::chrono::duration<double>(bareTime).count();
  state.counters["fetch_ms"] = fetchSeconds / n * 1e3;
  state.counters["cached_sws_ms"] = bareSeconds / n * 1e3;
  state.counters["ratio"] = fetchSeconds / bareSeconds;
}

BENCHMARK(BM_FetchVideoFramePath)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CachedSwsScale)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScaleFrameToRgbaOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ClearFrameBufferOnly)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SwsGetContextOnly)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PairedFetchVsCachedSwsScale)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
