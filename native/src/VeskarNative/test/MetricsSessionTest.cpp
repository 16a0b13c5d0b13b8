#include "VeskarNative/MetricsSession.h"

#include <gtest/gtest.h>

#include "TraceBuilder.h"

namespace veskar {
namespace {

using namespace test;

const std::string kDescribe = trace({describe({30, "gpu"})});

TEST(MetricsSession, EmptyQueueCallsNothing) {
  MetricsSession session;
  int calls = 0;
  session.processMetrics([&](int64_t, const std::string&, const std::string&, double) { ++calls; });
  EXPECT_EQ(calls, 0);
}

TEST(MetricsSession, TracesAreWalkedInArrivalOrderAndOnlyOnce) {
  MetricsSession session;
  session.receiveTrace(kDescribe);
  session.receiveTrace(trace({counter(1, 30, 1), counter(2, 30, 2)}));
  session.receiveTrace(trace({counter(3, 30, 3)}));
  std::vector<int64_t> times;
  auto collect = [&](int64_t t, const std::string& track, const std::string& process, double) {
    EXPECT_EQ(track, "gpu");
    EXPECT_EQ(process, "");
    times.push_back(t);
  };
  session.processMetrics(collect);
  session.processMetrics(collect);
  EXPECT_EQ(times, (std::vector<int64_t>{1, 2, 3}));
}

TEST(MetricsSession, ThrowingCallbackLosesTheRestOfItsTraceOnly) {
  MetricsSession session;
  session.receiveTrace(kDescribe);
  session.receiveTrace(trace({counter(1, 30, 1), counter(2, 30, 2)}));
  session.receiveTrace(trace({counter(3, 30, 3)}));
  std::vector<int64_t> times;
  EXPECT_THROW(
      session.processMetrics([&](int64_t t, const std::string&, const std::string&, double) {
        times.push_back(t);
        throw std::runtime_error("script threw");
      }),
      std::runtime_error);
  session.processMetrics(
      [&](int64_t t, const std::string&, const std::string&, double) { times.push_back(t); });
  EXPECT_EQ(times, (std::vector<int64_t>{1, 3}));
}

TEST(MetricsSession, CallbackThatFreesTheSessionEndsTheWalkSafely) {
  auto session = std::make_unique<MetricsSession>();
  session->receiveTrace(kDescribe);
  session->receiveTrace(trace({counter(1, 30, 1), counter(2, 30, 2)}));
  session->receiveTrace(trace({counter(3, 30, 3)}));
  int calls = 0;
  MetricsSession* raw = session.get();
  raw->processMetrics([&](int64_t, const std::string&, const std::string&, double) {
    ++calls;
    session.reset();
  });
  EXPECT_EQ(calls, 1);
}

TEST(MetricsSession, NestedProcessingContinuesWithTheQueue) {
  MetricsSession session;
  session.receiveTrace(kDescribe);
  session.receiveTrace(trace({counter(1, 30, 1), counter(2, 30, 2)}));
  session.receiveTrace(trace({describe({30, "renamed"}), counter(3, 30, 3)}));
  std::vector<std::string> seen;
  bool nested = false;
  session.processMetrics([&](int64_t t, const std::string& track, const std::string&, double) {
    seen.push_back(std::to_string(t) + track);
    if (!nested) {
      nested = true;
      session.processMetrics([&](int64_t t2, const std::string& track2, const std::string&,
                                 double) { seen.push_back(std::to_string(t2) + track2); });
      // The outer call's own arguments stay valid after the inner walk.
      seen.push_back("after " + track);
    }
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"1gpu", "3renamed", "after gpu", "2renamed"}));
}

}  // namespace
}  // namespace veskar
