#include "VeskarNative/NativeContext.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <numeric>
#include <thread>

#include "corval/io/async/EventBase.h"
#include "corval/io/async/EventBaseManager.h"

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

// The ids of this process's threads whose name is `name`, from
// /proc/self/task/*/comm.
std::vector<pid_t> threadsNamed(const std::string& name) {
  std::vector<pid_t> ids;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) {
      ids.push_back(std::stoi(task.path().filename().string()));
    }
  }
  return ids;
}

TEST_F(NativeContextTest, OwnsARunningEventLoopThreadNamedNative) {
  corval::EventBase* evb = context.eventBase();
  ASSERT_NE(evb, nullptr);
  EXPECT_TRUE(evb->isRunning());
  EXPECT_FALSE(evb->inRunningEventBaseThread());
  pid_t loopTid = 0;
  corval::EventBase* registered = nullptr;
  evb->runInEventBaseThreadAndWait([&] {
    loopTid = gettid();
    registered = corval::EventBaseManager::get()->getExistingEventBase();
  });
  EXPECT_NE(loopTid, gettid());
  EXPECT_EQ(registered, evb) << "the thread registers its event base for itself";
  const std::vector<pid_t> named = threadsNamed("Native");
  EXPECT_NE(std::find(named.begin(), named.end(), loopTid), named.end());
}

TEST_F(NativeContextTest, RunsWorkFromEveryThreadOnItsLoopInOrder) {
  corval::EventBase* evb = context.eventBase();
  constexpr int kProducers = 4;
  constexpr int kItems = 2000;
  // Touched only on the loop thread.
  std::vector<std::vector<int>> seen(kProducers);
  std::atomic<int> offThread{0};
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < kItems; ++i) {
        auto record = [&, p, i] {
          if (!evb->inRunningEventBaseThread()) {
            ++offThread;
          }
          seen[p].push_back(i);
        };
        // Both ways of handing work over, as the device session will use.
        if (i % 2 == 0) {
          evb->add(record);
        } else {
          evb->runInEventBaseThread(record);
        }
      }
    });
  }
  for (auto& producer : producers) {
    producer.join();
  }
  evb->runInEventBaseThreadAndWait([] {});
  EXPECT_EQ(offThread.load(), 0);
  std::vector<int> inOrder(kItems);
  std::iota(inOrder.begin(), inOrder.end(), 0);
  for (const auto& items : seen) {
    EXPECT_EQ(items, inOrder);
  }
}

// Appends to one list from any thread.
class Sequence {
 public:
  void add(std::string step) {
    std::lock_guard lock(mutex_);
    steps_.push_back(std::move(step));
  }
  std::vector<std::string> steps() {
    std::lock_guard lock(mutex_);
    return steps_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> steps_;
};

// Records the exit of the thread it was first used on.
struct ThreadExitRecorder {
  ~ThreadExitRecorder() {
    if (sequence != nullptr) {
      sequence->add("thread exited");
    }
  }
  Sequence* sequence = nullptr;
};

TEST(NativeContextTeardown, EndsTheThreadBeforeTheConfigurationsAndTheQueues) {
  Sequence sequence;
  auto context = std::make_unique<NativeContext>("adb", "service");
  NativeContext* raw = context.get();
  context->setVideoConfig(std::shared_ptr<const VideoConfig>(
      new VideoConfig{64, 64, 1'000'000, 1}, [&sequence, raw](const VideoConfig* config) {
        sequence.add("video config freed");
        delete config;
        // The queues outlive the configurations: the line the loop thread
        // queued while it was torn down is still there.
        raw->drainErrorLog([&](const std::string& line) { sequence.add("queued: " + line); });
      }));
  context->setMetricsTraceConfig(std::shared_ptr<const std::string>(
      new std::string("trace"), [&sequence](const std::string* config) {
        sequence.add("trace config freed");
        delete config;
      }));
  corval::EventBase* evb = context->eventBase();
  evb->runInEventBaseThreadAndWait([&] {
    thread_local ThreadExitRecorder recorder;
    recorder.sequence = &sequence;
  });
  evb->runOnDestruction([&sequence, raw] {
    // On the loop thread, while the context is being destroyed: the
    // configurations and the queues are still intact.
    sequence.add(raw->videoConfig() && raw->metricsTraceConfig() ? "event base destroyed"
                                                                  : "configurations gone");
    raw->enqueueErrorLog("from the loop thread");
  });
  context.reset();
  EXPECT_EQ(sequence.steps(),
            (std::vector<std::string>{"event base destroyed", "thread exited", "video config freed",
                                      "queued: from the loop thread", "trace config freed"}));
}

// Queues its successor each time it runs, so one step is always queued; a
// step destroyed without having run counts as dropped.
struct Step {
  struct Counts {
    std::atomic<int> ran{0};
    std::atomic<int> dropped{0};
  };
  Step(NativeContext* context, std::shared_ptr<Counts> counts)
      : context(context), counts(std::move(counts)) {}
  Step(Step&& other) noexcept
      : context(other.context),
        counts(std::move(other.counts)),
        armed(std::exchange(other.armed, false)) {}
  Step& operator=(Step&&) = delete;
  ~Step() {
    if (armed && counts) {
      ++counts->dropped;
    }
  }
  void operator()() {
    armed = false;
    ++counts->ran;
    context->enqueueInfoLog("step");
    context->eventBase()->runInEventBaseThread(Step(context, counts));
  }
  NativeContext* context;
  std::shared_ptr<Step::Counts> counts;
  bool armed = true;
};

TEST(NativeContextTeardown, DropsWorkStillQueuedAndReleasesWhatItHolds) {
  auto counts = std::make_shared<Step::Counts>();
  auto held = std::make_shared<int>(0);
  auto context = std::make_unique<NativeContext>("adb", "service");
  corval::EventBase* evb = context->eventBase();
  evb->runInEventBaseThreadAndWait([evb, held] {
    evb->scheduleAtTime([held] {}, std::chrono::steady_clock::now() + std::chrono::hours(1));
  });
  evb->runInEventBaseThread(Step(context.get(), counts));
  while (counts->ran.load() < 100) {
    std::this_thread::yield();
  }
  context.reset();
  EXPECT_EQ(counts->dropped.load(), 1);
  EXPECT_EQ(counts.use_count(), 1);
  EXPECT_EQ(held.use_count(), 1);
}

TEST(NativeContextTeardown, FinishesWhenKeepAlivesGoWithTheLoopsTeardown) {
  auto context = std::make_unique<NativeContext>("adb", "service");
  corval::EventBase* evb = context->eventBase();
  // The two ways a holder on the loop lets go in time: a destruction
  // callback that releases its keep-alive, and scheduled work (holding one)
  // that the teardown drops.
  auto holder = std::make_shared<corval::Executor::KeepAlive<corval::EventBase>>(
      corval::getKeepAliveToken(evb));
  evb->runOnDestruction([holder] { holder->reset(); });
  evb->runInEventBaseThreadAndWait([evb] {
    evb->scheduleAtTime([keepAlive = corval::getKeepAliveToken(evb)] {},
                        std::chrono::steady_clock::now() + std::chrono::hours(1));
  });
  EXPECT_EQ(evb->getKeepAliveCount(), 2u);
  context.reset();
  EXPECT_FALSE(*holder);
}

TEST(NativeContextGlobal, CreateAndDestroy) {
  EXPECT_EQ(getNativeContext(), nullptr);
  createNativeContext("adb", "service");
  ASSERT_NE(getNativeContext(), nullptr);
  EXPECT_EQ(getNativeContext()->adbPath(), "adb");
  EXPECT_TRUE(getNativeContext()->eventBase()->isRunning());
  destroyNativeContext();
  EXPECT_EQ(getNativeContext(), nullptr);
  destroyNativeContext();
}

}  // namespace
}  // namespace veskar
