#include "VeskarNative/NativeContext.h"

#include <gtest/gtest.h>

#include <thread>

#include "VeskarNative/FrameScaling.h"

namespace veskar {
namespace {

class NativeContextTest : public testing::Test {
 protected:
  NativeContext context{"/usr/bin/adb", "/opt/service"};

  std::vector<std::string> drainInfo() {
    std::vector<std::string> lines;
    context.drainInfoLog([&](const std::string& line) { lines.push_back(line); });
    return lines;
  }
};

TEST_F(NativeContextTest, KeepsThePaths) {
  EXPECT_EQ(context.adbPath(), "/usr/bin/adb");
  EXPECT_EQ(context.servicePath(), "/opt/service");
}

TEST_F(NativeContextTest, QueuesDrainInOrderAndSeparately) {
  EXPECT_TRUE(drainInfo().empty());
  context.enqueueInfoLog("one");
  context.enqueueErrorLog("bad");
  context.enqueueInfoLog("two");
  context.errorLogSink()("worse");
  EXPECT_EQ(drainInfo(), (std::vector<std::string>{"one", "two"}));
  EXPECT_TRUE(drainInfo().empty());
  std::vector<std::string> errors;
  context.drainErrorLog([&](const std::string& line) { errors.push_back(line); });
  EXPECT_EQ(errors, (std::vector<std::string>{"bad", "worse"}));
}

TEST_F(NativeContextTest, ThrowingCallbackNeitherLosesNorRepeatsLines) {
  for (const char* line : {"a", "b", "c", "d"}) {
    context.enqueueInfoLog(line);
  }
  std::vector<std::string> delivered;
  EXPECT_THROW(context.drainInfoLog([&](const std::string& line) {
    delivered.push_back(line);
    if (line == "b") {
      throw std::runtime_error("script threw");
    }
  }),
               std::runtime_error);
  context.enqueueInfoLog("e");
  for (const std::string& line : drainInfo()) {
    delivered.push_back(line);
  }
  EXPECT_EQ(delivered, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
}

TEST_F(NativeContextTest, CallbackMayEnqueueAndDrainAgain) {
  context.enqueueInfoLog("a");
  context.enqueueInfoLog("b");
  std::vector<std::string> delivered;
  context.drainInfoLog([&](const std::string& line) {
    delivered.push_back(line);
    if (line == "a") {
      context.enqueueInfoLog("c");
      context.drainInfoLog(
          [&](const std::string& inner) { delivered.push_back("inner " + inner); });
    }
  });
  EXPECT_EQ(delivered, (std::vector<std::string>{"a", "inner b", "inner c"}));
}

TEST_F(NativeContextTest, LinesFromOtherThreadsArriveWhole) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < 1000; ++i) {
        context.enqueueErrorLog(std::to_string(t) + ":" + std::to_string(i));
      }
    });
  }
  std::vector<std::string> lines;
  for (auto& thread : threads) {
    context.drainErrorLog([&](const std::string& line) { lines.push_back(line); });
    thread.join();
  }
  context.drainErrorLog([&](const std::string& line) { lines.push_back(line); });
  ASSERT_EQ(lines.size(), 4000u);
  // Each thread's lines keep their order.
  std::vector<int> next(4, 0);
  for (const std::string& line : lines) {
    const int t = line[0] - '0';
    EXPECT_EQ(line, std::to_string(t) + ":" + std::to_string(next[t]++));
  }
}

TEST_F(NativeContextTest, StoresAndClearsConfigurations) {
  EXPECT_FALSE(context.metricsTraceConfig());
  auto trace = std::make_shared<const std::string>("\x0a\x00", 2);
  context.setMetricsTraceConfig(trace);
  EXPECT_EQ(context.metricsTraceConfig(), trace);
  context.clearAdbDevice();
  EXPECT_EQ(context.metricsTraceConfig(), trace) << "a device change keeps the configurations";
  context.clearMetricsTraceConfig();
  EXPECT_FALSE(context.metricsTraceConfig());

  auto video = std::make_shared<const VideoConfig>(VideoConfig{1280, 720, 8'000'000, 10});
  context.setVideoConfig(video);
  EXPECT_EQ(context.videoConfig(), video);
  context.clearVideoConfig();
  EXPECT_FALSE(context.videoConfig());
}

TEST_F(NativeContextTest, WithoutLiveVideoFetchesOnlyClear) {
  std::vector<uint8_t> buffer(frameBufferSize(4, 3) + 8, 0xEE);
  context.fetchVideoFrame(buffer.data(), 4, 3);
  EXPECT_EQ(std::count(buffer.begin(), buffer.begin() + 48, 0), 48);
  EXPECT_EQ(std::count(buffer.begin() + 48, buffer.end(), 0xEE), 8);
  std::fill(buffer.begin(), buffer.end(), 0xEE);
  context.setVideoSnapshot(0);
  context.fetchVideoSnapshotFrame(buffer.data(), 4, 3);
  EXPECT_EQ(std::count(buffer.begin(), buffer.begin() + 48, 0), 48);
  EXPECT_EQ(std::count(buffer.begin() + 48, buffer.end(), 0xEE), 8);
  int calls = 0;
  context.processMetrics([&](int64_t, const std::string&, const std::string&, double) { ++calls; });
  EXPECT_EQ(calls, 0);
}

TEST(NativeContextGlobal, CreateAndDestroy) {
  EXPECT_EQ(getNativeContext(), nullptr);
  createNativeContext("adb", "service");
  ASSERT_NE(getNativeContext(), nullptr);
  EXPECT_EQ(getNativeContext()->adbPath(), "adb");
  destroyNativeContext();
  EXPECT_EQ(getNativeContext(), nullptr);
  destroyNativeContext();
}

}  // namespace
}  // namespace veskar
