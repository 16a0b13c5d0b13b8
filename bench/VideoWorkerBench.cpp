// The video worker's decode plus re-encode throughput on the simulated
// headset's 1280x720 sample, against the ffmpeg command-line tool transcoding
// the same file with libx264's "fast" preset and the same thread count.
//
// Thread count: the worker's decoder context keeps libavcodec's default of
// one thread, and its libx264 context keeps libx264's default, "auto" (x264
// picks its frame threads from the processor count). The tool is given the
// same: "-threads 1" for its decoder and "-threads 0" (auto) for its encoder.
// Both sides report the thread counts that x264 wrote into the stream's
// header ("x264_threads", "x264_lookahead_threads"), so the match is checked,
// not assumed.
//
// Each iteration is one whole transcode of the sample, start-up included: for
// the worker, creating the session, queueing every access unit and waiting
// until the worker has finished with the last one; for the tool, the process
// from spawn to exit (its encoded stream is read back through a pipe). The
// tool flushes its encoder at the end, the worker keeps its encoder's
// look-ahead frames pending, so "encoded" tells how many frames the worker's
// figure actually includes. "fps_per_cpu" is frames per CPU-second of all
// threads, the figure least disturbed by other load on the machine.
//
// Usage: bench_VideoWorkerBench [benchmark flags] [--sample=PATH]
// (default: build/simulated-headset/sample.h264 of the source tree, made by
// tools/simulated-headset/bin/make-sample). The tool is found on PATH as
// "ffmpeg"; it is started with an argument vector, never through a shell.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "VeskarNative/VideoSession.h"

extern char** environ;

namespace {

constexpr int kSampleWidth = 1280;
constexpr int kSampleHeight = 720;
constexpr int kSampleFps = 72;
constexpr int32_t kSampleBitRate = 1'500'000;

std::string& samplePath() {
  static std::string path = NATIVE_SOURCE_DIR "/build/simulated-headset/sample.h264";
  return path;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot read " + path);
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Splits an Annex-B stream into access units, each with its start codes, the
// way the headset's service sends them: a unit begins at an access unit
// delimiter, a parameter set, an SEI or the first slice of a picture.
std::vector<std::string> splitAccessUnits(const std::string& stream) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(stream.data());
  const size_t size = stream.size();
  std::vector<size_t> starts;
  for (size_t i = 0; i + 2 < size; ++i) {
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
      starts.push_back(i > 0 && bytes[i - 1] == 0 ? i - 1 : i);
      i += 2;
    }
  }
  std::vector<std::string> units;
  size_t unitStart = 0;
  bool open = false;
  bool hasSlice = false;
  for (size_t start : starts) {
    const size_t header = start + (bytes[start + 2] == 1 ? 3 : 4);
    if (header + 1 >= size) {
      break;
    }
    const int type = bytes[header] & 0x1f;
    const bool isSlice = type == 1 || type == 5;
    const bool firstSlice = isSlice && (bytes[header + 1] & 0x80) != 0;
    const bool beginsUnit = type == 6 || type == 7 || type == 8 || type == 9 ||
                            (type >= 14 && type <= 18) || firstSlice;
    if (open && hasSlice && beginsUnit) {
      units.push_back(stream.substr(unitStart, start - unitStart));
      unitStart = start;
      hasSlice = false;
    }
    if (!open) {
      unitStart = start;
      open = true;
    }
    hasSlice |= isSlice;
  }
  if (open) {
    units.push_back(stream.substr(unitStart));
  }
  return units;
}

const std::vector<std::string>& sampleUnits() {
  static const std::vector<std::string> units = splitAccessUnits(readFile(samplePath()));
  return units;
}

double processCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The value of a numeric option in the settings text that x264 puts into
// the stream ("... threads=4 lookahead_threads=1 ..."), or -1.
int x264Option(std::string_view stream, std::string_view name) {
  std::string key = " ";
  key.append(name).append("=");
  const size_t at = stream.find(key);
  if (at == std::string_view::npos) {
    return -1;
  }
  int value = 0;
  for (size_t i = at + key.size(); i < stream.size() && stream[i] >= '0' && stream[i] <= '9'; ++i) {
    value = value * 10 + (stream[i] - '0');
  }
  return value;
}

void reportThreads(benchmark::State& state, std::string_view stream) {
  state.counters["x264_threads"] = x264Option(stream, "threads");
  state.counters["x264_lookahead_threads"] = x264Option(stream, "lookahead_threads");
}

void BM_VideoWorkerTranscode(benchmark::State& state) {
  const std::vector<std::string>& units = sampleUnits();
  veskar::VideoConfig config;
  config.width = kSampleWidth;
  config.height = kSampleHeight;
  config.bitRate = kSampleBitRate;
  // Long enough that the history keeps every packet, so they can be counted.
  config.historyDuration = int64_t{3600} * 1'000'000'000;
  const int64_t intervalNs = 1'000'000'000 / kSampleFps;

  double cpuSeconds = 0;
  size_t encoded = 0;
  double encodedTotal = 0;
  std::string header;
  for (auto _ : state) {
    const double cpuBefore = processCpuSeconds();
    auto session = veskar::VideoSession::createVideoSession(config, nullptr);
    if (!session) {
      state.SkipWithError("createVideoSession failed");
      return;
    }
    for (size_t i = 0; i < units.size(); ++i) {
      session->receivePacket(static_cast<int64_t>(i) * intervalNs, units[i]);
    }
    while (true) {
      const veskar::VideoSessionStats stats = session->stats();
      if (stats.workerEnded) {
        state.SkipWithError("the worker ended early");
        return;
      }
      if (stats.processedPackets == units.size()) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const veskar::EncodedHistory history = session->copyHistory();
    encoded = (history.header ? 1 : 0) + history.packets.size();
    encodedTotal += static_cast<double>(encoded);
    if (history.header) {
      const AVPacket& packet = *history.header->get();
      header.assign(reinterpret_cast<const char*>(packet.data), static_cast<size_t>(packet.size));
    }
    session.reset();
    cpuSeconds += processCpuSeconds() - cpuBefore;
  }
  const double frames = static_cast<double>(units.size());
  state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["fps_per_cpu"] =
      benchmark::Counter(frames * static_cast<double>(state.iterations()) / cpuSeconds);
  state.counters["encoded"] = benchmark::Counter(static_cast<double>(encoded));
  state.counters["encoded_fps"] = benchmark::Counter(encodedTotal, benchmark::Counter::kIsRate);
  reportThreads(state, header);
}

struct ToolRun {
  double cpuSeconds;
  std::string stream;  // the encoded output
};

// Runs the tool once with `extraEncoderArgs` after the preset and reads its
// encoded stream from its standard output; throws when it fails.
ToolRun runFfmpeg(const std::vector<std::string>& extraEncoderArgs) {
  std::vector<std::string> args = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error"};
  // The decoder: one thread, as the worker's.
  const std::string fps = std::to_string(kSampleFps);
  args.insert(args.end(),
              {"-threads", "1", "-f", "h264", "-framerate", fps, "-i", "file:" + samplePath()});
  // The encoder: x264's own thread count, as the worker's.
  args.insert(args.end(), {"-c:v", "libx264", "-preset", "fast", "-threads", "0"});
  args.insert(args.end(), extraEncoderArgs.begin(), extraEncoderArgs.end());
  args.insert(args.end(), {"-f", "h264", "pipe:1"});
  std::vector<char*> argv;
  for (std::string& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);

  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe2 failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  if (spawned != 0) {
    close(pipeEnds[0]);
    throw std::runtime_error(std::string("cannot start ffmpeg: ") + std::strerror(spawned));
  }
  ToolRun run{0, {}};
  char chunk[65536];
  while (true) {
    const ssize_t got = read(pipeEnds[0], chunk, sizeof(chunk));
    if (got > 0) {
      run.stream.append(chunk, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  close(pipeEnds[0]);
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      throw std::runtime_error("wait4 failed");
    }
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("ffmpeg failed");
  }
  run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return run;
}

void ffmpegTranscode(benchmark::State& state, const std::vector<std::string>& extraEncoderArgs) {
  const double frames = static_cast<double>(sampleUnits().size());
  double cpuSeconds = 0;
  std::string stream;
  for (auto _ : state) {
    try {
      ToolRun run = runFfmpeg(extraEncoderArgs);
      cpuSeconds += run.cpuSeconds;
      stream = std::move(run.stream);
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
  }
  state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["fps_per_cpu"] =
      benchmark::Counter(frames * static_cast<double>(state.iterations()) / cpuSeconds);
  reportThreads(state, stream);
}

// The command as given: libx264's "fast" preset with its own rate control
// (CRF 23) and B-frames.
void BM_FfmpegCliTranscode(benchmark::State& state) { ffmpegTranscode(state, {}); }

// The tool with the worker's encoder settings: the same bit rate, key-frame
// interval and no B-frames.
void BM_FfmpegCliTranscodeWorkerSettings(benchmark::State& state) {
  ffmpegTranscode(state, {"-b:v", std::to_string(kSampleBitRate), "-g", "60", "-bf", "0"});
}

BENCHMARK(BM_VideoWorkerTranscode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_FfmpegCliTranscode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_FfmpegCliTranscodeWorkerSettings)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const std::string prefix = "--sample=";
    if (arg.rfind(prefix, 0) == 0) {
      samplePath() = arg.substr(prefix.size());
    } else {
      std::fprintf(stderr, "unknown argument: %s\n", argv[i]);
      return 2;
    }
  }
  try {
    std::fprintf(stderr, "sample: %s, %zu access units\n", samplePath().c_str(),
                 sampleUnits().size());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
