#include "VeskarNative/TraceSampleDecoder.h"

#include <gtest/gtest.h>

#include "TraceBuilder.h"

namespace veskar {
namespace {

using namespace test;

struct Sample {
  int64_t timeNs;
  std::string track;
  std::string process;
  double value;
  bool operator==(const Sample&) const = default;
};

void PrintTo(const Sample& s, std::ostream* os) {
  *os << "{" << s.timeNs << ", " << s.track << ", '" << s.process << "', " << s.value << "}";
}

std::vector<Sample> decodeAll(TraceSampleDecoder& decoder, const std::vector<std::string>& traces) {
  std::vector<Sample> samples;
  for (const std::string& t : traces) {
    decoder.decodeTrace(
        t, [&](int64_t time, const std::string& track, const std::string& process, double value) {
          samples.push_back({time, track, process, value});
          return true;
        });
  }
  return samples;
}

struct TraceCase {
  const char* name;
  std::vector<std::string> traces;
  std::vector<Sample> expected;
};

class TraceSampleDecoderCases : public testing::TestWithParam<TraceCase> {};

TEST_P(TraceSampleDecoderCases, GiveTheExpectedSamples) {
  TraceSampleDecoder decoder;
  EXPECT_EQ(decodeAll(decoder, GetParam().traces), GetParam().expected);
}

const Descriptor kProcessTrack{10, "app", "com.example.app", std::nullopt};
const Descriptor kCpuTrack{20, "cpu", std::nullopt, 10};

INSTANTIATE_TEST_SUITE_P(
    Cases, TraceSampleDecoderCases,
    testing::Values(
        TraceCase{"CounterOnAChildTrackTakesTheParentsProcessName",
                  {trace({describe(kProcessTrack), describe(kCpuTrack), counter(1500, 20, 7)})},
                  {{1500, "cpu", "com.example.app", 7.0}}},
        TraceCase{"UnknownTrackGivesNothingUntilDescribed",
                  {trace({counter(1, 20, 1), describe(kProcessTrack), describe(kCpuTrack),
                          counter(2, 20, 2)})},
                  {{2, "cpu", "com.example.app", 2.0}}},
        TraceCase{
            "DescriptorsOfEarlierTracesServeLaterOnes",
            {trace({describe(kProcessTrack), describe(kCpuTrack)}), trace({counter(5, 20, 3)})},
            {{5, "cpu", "com.example.app", 3.0}}},
        TraceCase{"NoParentMeansNoProcessName",
                  {trace({describe({30, "gpu"}), counter(1, 30, 9)})},
                  {{1, "gpu", "", 9.0}}},
        TraceCase{"ParentWithoutProcessNameMeansNoProcessName",
                  {trace({describe({10, "app", std::nullopt, std::nullopt, true}),
                          describe(kCpuTrack), counter(1, 20, 9)})},
                  {{1, "cpu", "", 9.0}}},
        TraceCase{"TrackWithoutNameGivesNoSamplesEvenWithAProcess",
                  {trace({describe({10, std::nullopt, "proc"}), counter(1, 10, 1),
                          describe({20, "child", std::nullopt, 10}), counter(2, 20, 2)})},
                  {{2, "child", "proc", 2.0}}},
        TraceCase{"DescriptorWithoutUuidIsIgnored",
                  {trace({describe({std::nullopt, "nameless", "p"}), counter(1, 0, 1)})},
                  {}},
        TraceCase{"ChildDescribedBeforeItsParentKeepsAnEmptyProcessName",
                  {trace({describe(kCpuTrack), describe(kProcessTrack), counter(1, 20, 1),
                          describe(kCpuTrack), counter(2, 20, 2)})},
                  {{1, "cpu", "", 1.0}, {2, "cpu", "com.example.app", 2.0}}},
        TraceCase{"DoubleCounterValueAloneGivesNothing",
                  {trace({describe({30, "gpu"}),
                          Packet{1, std::nullopt, Event{4, 30, std::nullopt, true}, false}})},
                  {}},
        TraceCase{"PacketWithItsOwnClockGivesNothing",
                  {trace({describe({30, "gpu"}),
                          Packet{1, std::nullopt, Event{4, 30, 5}, /*clockId=*/true}})},
                  {}},
        TraceCase{"EventsOfOtherTypesGiveNothing",
                  {trace({describe({30, "gpu"}), Packet{1, std::nullopt, Event{1, 30, 5}, false},
                          Packet{2, std::nullopt, Event{std::nullopt, 30, 5}, false}})},
                  {}},
        TraceCase{"MissingTimestampTrackOrValueGivesNothing",
                  {trace({describe({30, "gpu"}),
                          Packet{std::nullopt, std::nullopt, Event{4, 30, 5}, false},
                          Packet{1, std::nullopt, Event{4, std::nullopt, 5}, false},
                          Packet{1, std::nullopt, Event{4, 30, std::nullopt}, false}})},
                  {}},
        TraceCase{"LaterDescriptorWithTheSameUuidWins",
                  {trace({describe({10, "a", "first"}), describe({10, "b", "second"}),
                          describe({20, "child", std::nullopt, 10}), counter(1, 10, 1),
                          counter(2, 20, 2)})},
                  {{1, "b", "", 1.0}, {2, "child", "second", 2.0}}},
        TraceCase{"DescriptorIsTakenBeforeTheEventOfTheSamePacket",
                  {trace({Packet{7, Descriptor{30, "gpu"}, Event{4, 30, 11}, false}})},
                  {{7, "gpu", "", 11.0}}},
        TraceCase{"NegativeAndLargeValuesAndTimes",
                  {trace({describe({30, "gpu"}), counter(UINT64_MAX, 30, -5),
                          counter(1, 30, INT64_MAX)})},
                  {{-1, "gpu", "", -5.0}, {1, "gpu", "", 9223372036854775807.0}}},
        TraceCase{"MalformedBytesEndTheTraceAfterWhatCameBefore",
                  {trace({describe({30, "gpu"}), counter(1, 30, 1)}) + "\x0a\x7f" + "junk",
                   trace({counter(2, 30, 2)})},
                  {{1, "gpu", "", 1.0}, {2, "gpu", "", 2.0}}},
        TraceCase{"EmptyTraceGivesNothing", {std::string()}, {}}),
    [](const testing::TestParamInfo<TraceCase>& info) { return info.param.name; });

TEST(TraceSampleDecoder, SinkCanStopTheWalk) {
  TraceSampleDecoder decoder;
  int calls = 0;
  bool finished = decoder.decodeTrace(
      trace({describe({30, "gpu"}), counter(1, 30, 1), counter(2, 30, 2)}),
      [&](int64_t, const std::string&, const std::string&, double) { return ++calls < 1; });
  EXPECT_FALSE(finished);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace veskar
