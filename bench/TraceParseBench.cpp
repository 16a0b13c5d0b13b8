// Trace parsing: the add-on's TraceSampleDecoder against libprotobuf parsing
// the same bytes through a .proto of only the fields the decoder reads
// (TraceParseBench.proto), in MB/s of trace.
//
// The traces have the layout of the headset service's: packets with a time
// stamp, a sequence id and either a track descriptor (processes, and counter
// tracks under them) or a counter event. "Large" is one trace of descriptors
// and 24,000 counter events; "Service" is the service's own trace of one
// period, with its descriptors and without.
//
// The decoder's figure covers its whole job: walking the fields, keeping the
// two track maps and calling the sample sink. BM_Libprotobuf does the same job
// on the parsed message (same maps, same sink); BM_LibprotobufParseOnly is the
// parse alone. One message object is reused across iterations, the fastest
// way to parse repeatedly with libprotobuf. Before the benchmarks run, both
// walks are checked to give the same samples.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "TraceParseBench.pb.h"
#include "VeskarNative/TraceSampleDecoder.h"
#include "native/src/VeskarNative/test/ProtoWriter.h"

namespace {

using veskar::test::bytesField;
using veskar::test::varintField;

constexpr uint32_t kTracePacket = 1;
constexpr uint64_t kSequenceId = 7;
constexpr uint64_t kFirstTimestamp = 1'767'139'200'000'000'000;  // 2026, in ns

struct Process {
  uint64_t uuid;
  uint64_t pid;
  const char* name;
};

struct CounterTrack {
  uint64_t uuid;
  const char* name;
  uint64_t parent;  // 0: none
  int64_t base;     // typical value size
};

const std::vector<Process>& processes() {
  static const std::vector<Process> list = {
      {1001, 4242, "com.example.vrgame"},
      {1002, 1337, "com.example.vrhome"},
      {1003, 612, "surfaceflinger"},
  };
  return list;
}

const std::vector<CounterTrack>& counterTracks() {
  static const std::vector<CounterTrack> list = {
      {2001, "CPU Load", 0, 45},         {2002, "GPU Load", 0, 60},
      {2003, "Frame Rate", 1001, 72},    {2004, "CPU Load", 1001, 30},
      {2005, "CPU Load", 1002, 8},       {2006, "Memory", 1001, 734003200},
      {2007, "Memory", 1002, 268435456}, {2008, "Memory", 1003, 125829120},
  };
  return list;
}

std::string packet(uint64_t timestamp, const std::string& body) {
  return bytesField(kTracePacket, varintField(8, timestamp) + varintField(10, kSequenceId) + body);
}

std::string descriptorPackets(uint64_t timestamp) {
  std::string out;
  for (const Process& p : processes()) {
    const std::string process = varintField(1, p.pid) + bytesField(6, p.name);
    out += packet(timestamp, bytesField(60, varintField(1, p.uuid) + bytesField(3, process)));
  }
  for (const CounterTrack& c : counterTracks()) {
    std::string descriptor = varintField(1, c.uuid) + bytesField(2, c.name);
    if (c.parent != 0) {
      descriptor += varintField(5, c.parent);
    }
    descriptor += bytesField(8, "");
    out += packet(timestamp, bytesField(60, descriptor));
  }
  return out;
}

// One counter event per track at each of `rounds` time stamps, 1 ms apart.
std::string counterPackets(uint64_t timestamp, int rounds) {
  std::string out;
  for (int round = 0; round < rounds; ++round) {
    for (const CounterTrack& c : counterTracks()) {
      const int64_t value = c.base + (round * 7919 + static_cast<int64_t>(c.uuid)) % 17;
      const std::string event = varintField(9, 4) + varintField(11, c.uuid) +
                                varintField(30, static_cast<uint64_t>(value));
      out += packet(timestamp + static_cast<uint64_t>(round) * 1'000'000, bytesField(11, event));
    }
  }
  return out;
}

std::string largeTrace() {
  return descriptorPackets(kFirstTimestamp) + counterPackets(kFirstTimestamp, 3000);
}
std::string serviceTraceWithDescriptors() {
  return descriptorPackets(kFirstTimestamp) + counterPackets(kFirstTimestamp, 1);
}
std::string serviceTrace() { return counterPackets(kFirstTimestamp, 1); }

using SampleSink = veskar::TraceSampleDecoder::SampleSink;

// The decoder's walk over a libprotobuf-parsed trace, with the same maps.
class LibprotobufWalker {
 public:
  bool walk(const veskar::bench::Trace& trace, const SampleSink& sink) {
    for (const veskar::bench::TracePacket& p : trace.packet()) {
      if (p.has_track_descriptor()) {
        takeDescriptor(p.track_descriptor());
      }
      if (!p.has_timestamp() || !p.has_track_event() || p.has_timestamp_clock_id()) {
        continue;
      }
      const veskar::bench::TrackEvent& e = p.track_event();
      if (!e.has_type() || e.type() != veskar::bench::TrackEvent::TYPE_COUNTER ||
          !e.has_track_uuid() || !e.has_counter_value()) {
        continue;
      }
      auto track = tracks_.find(e.track_uuid());
      if (track == tracks_.end()) {
        continue;
      }
      if (!sink(static_cast<int64_t>(p.timestamp()), track->second.name, track->second.processName,
                static_cast<double>(e.counter_value()))) {
        return false;
      }
    }
    return true;
  }

 private:
  void takeDescriptor(const veskar::bench::TrackDescriptor& d) {
    if (!d.has_uuid()) {
      return;
    }
    if (d.has_process() && d.process().has_process_name()) {
      processNames_[d.uuid()] = d.process().process_name();
    }
    if (d.has_name()) {
      std::string processName;
      if (d.has_parent_uuid()) {
        auto parent = processNames_.find(d.parent_uuid());
        if (parent != processNames_.end()) {
          processName = parent->second;
        }
      }
      veskar::TraceSampleDecoder::Track& track = tracks_[d.uuid()];
      track.name = d.name();
      track.processName = std::move(processName);
    }
  }

  std::unordered_map<uint64_t, std::string> processNames_;
  std::unordered_map<uint64_t, veskar::TraceSampleDecoder::Track> tracks_;
};

// What a sink sees; used only by the check.
using Sample = std::tuple<int64_t, std::string, std::string, double>;

SampleSink collectInto(std::vector<Sample>& samples) {
  return [&samples](int64_t time, const std::string& track, const std::string& process, double v) {
    samples.emplace_back(time, track, process, v);
    return true;
  };
}

// A sink that only folds the values, as cheap as a sink can be.
struct Tally {
  uint64_t count = 0;
  double sum = 0;
  SampleSink sink() {
    return [this](int64_t, const std::string&, const std::string&, double value) {
      ++count;
      sum += value;
      return true;
    };
  }
};

// Both walks over the traces in this order must give the same samples.
bool walksAgree() {
  const std::vector<std::string> traces = {largeTrace(), serviceTraceWithDescriptors(),
                                           serviceTrace()};
  std::vector<Sample> fromDecoder;
  std::vector<Sample> fromLibprotobuf;
  veskar::TraceSampleDecoder decoder;
  LibprotobufWalker walker;
  veskar::bench::Trace message;
  for (const std::string& trace : traces) {
    decoder.decodeTrace(trace, collectInto(fromDecoder));
    if (!message.ParseFromString(trace)) {
      return false;
    }
    walker.walk(message, collectInto(fromLibprotobuf));
  }
  return !fromDecoder.empty() && fromDecoder == fromLibprotobuf;
}

const std::string& traceOf(int which) {
  static const std::string traces[] = {largeTrace(), serviceTraceWithDescriptors(), serviceTrace()};
  return traces[which];
}

void labelTrace(benchmark::State& state, const std::string& trace, uint64_t samples) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * trace.size()));
  state.counters["trace_bytes"] = benchmark::Counter(static_cast<double>(trace.size()));
  state.counters["samples"] =
      benchmark::Counter(static_cast<double>(samples) / static_cast<double>(state.iterations()));
}

void BM_TraceSampleDecoder(benchmark::State& state) {
  const std::string& trace = traceOf(static_cast<int>(state.range(0)));
  veskar::TraceSampleDecoder decoder;
  // The descriptors of the large trace, as a session would hold them.
  decoder.decodeTrace(traceOf(0), Tally().sink());
  Tally tally;
  const SampleSink sink = tally.sink();
  for (auto _ : state) {
    benchmark::DoNotOptimize(decoder.decodeTrace(trace, sink));
  }
  benchmark::DoNotOptimize(tally.sum);
  labelTrace(state, trace, tally.count);
}

void BM_Libprotobuf(benchmark::State& state) {
  const std::string& trace = traceOf(static_cast<int>(state.range(0)));
  LibprotobufWalker walker;
  veskar::bench::Trace message;
  message.ParseFromString(traceOf(0));
  walker.walk(message, Tally().sink());
  Tally tally;
  const SampleSink sink = tally.sink();
  for (auto _ : state) {
    if (!message.ParseFromString(trace)) {
      state.SkipWithError("libprotobuf refused the trace");
      return;
    }
    benchmark::DoNotOptimize(walker.walk(message, sink));
  }
  benchmark::DoNotOptimize(tally.sum);
  labelTrace(state, trace, tally.count);
}

void BM_LibprotobufParseOnly(benchmark::State& state) {
  const std::string& trace = traceOf(static_cast<int>(state.range(0)));
  veskar::bench::Trace message;
  for (auto _ : state) {
    if (!message.ParseFromString(trace)) {
      state.SkipWithError("libprotobuf refused the trace");
      return;
    }
    benchmark::DoNotOptimize(message.packet_size());
  }
  labelTrace(state, trace, 0);
}

// Both walks in turn within each iteration, each timed on its own, so that
// load from elsewhere on the machine falls on both alike; "ratio" is the
// decoder's speed over libprotobuf's.
void BM_PairedDecoderVsLibprotobuf(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const std::string& trace = traceOf(static_cast<int>(state.range(0)));
  veskar::TraceSampleDecoder decoder;
  decoder.decodeTrace(traceOf(0), Tally().sink());
  LibprotobufWalker walker;
  veskar::bench::Trace message;
  message.ParseFromString(traceOf(0));
  walker.walk(message, Tally().sink());
  Tally tally;
  const SampleSink sink = tally.sink();
  // Enough rounds per timing that the clock's cost does not count.
  const int rounds = std::max<int>(1, static_cast<int>(65536 / trace.size()));
  Clock::duration decoderTime{};
  Clock::duration libprotobufTime{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (int i = 0; i < rounds; ++i) {
      benchmark::DoNotOptimize(decoder.decodeTrace(trace, sink));
    }
    const auto t1 = Clock::now();
    for (int i = 0; i < rounds; ++i) {
      if (!message.ParseFromString(trace)) {
        state.SkipWithError("libprotobuf refused the trace");
        return;
      }
      benchmark::DoNotOptimize(walker.walk(message, sink));
    }
    const auto t2 = Clock::now();
    decoderTime += t1 - t0;
    libprotobufTime += t2 - t1;
  }
  benchmark::DoNotOptimize(tally.sum);
  const double megabytes =
      static_cast<double>(state.iterations()) * rounds * static_cast<double>(trace.size()) / 1e6;
  const double decoderSeconds = std::chrono::duration<double>(decoderTime).count();
  const double libprotobufSeconds = std::chrono::duration<double>(libprotobufTime).count();
  state.counters["decoder_MBps"] = megabytes / decoderSeconds;
  state.counters["libprotobuf_MBps"] = megabytes / libprotobufSeconds;
  state.counters["ratio"] = libprotobufSeconds / decoderSeconds;
}

// Argument: 0 large, 1 service trace with descriptors, 2 service trace.
BENCHMARK(BM_TraceSampleDecoder)->ArgName("trace")->DenseRange(0, 2);
BENCHMARK(BM_Libprotobuf)->ArgName("trace")->DenseRange(0, 2);
BENCHMARK(BM_LibprotobufParseOnly)->ArgName("trace")->DenseRange(0, 2);
BENCHMARK(BM_PairedDecoderVsLibprotobuf)->ArgName("trace")->DenseRange(0, 2);

}  // namespace

int main(int argc, char** argv) {
  GOOGLE_PROTOBUF_VERIFY_VERSION;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 2;
  }
  if (!walksAgree()) {
    std::fprintf(stderr, "the decoder and libprotobuf disagree on the samples\n");
    return 1;
  }
  std::fprintf(stderr, "trace bytes: large %zu, service with descriptors %zu, service %zu\n",
               traceOf(0).size(), traceOf(1).size(), traceOf(2).size());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  google::protobuf::ShutdownProtobufLibrary();
  return 0;
}
