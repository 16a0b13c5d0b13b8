#include "VeskarNative/ServiceSession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "corval/io/async/EventBase.h"
#include "corval/io/async/ScopedEventBaseThread.h"

#include "AdbTestSupport.h"

namespace veskar {
namespace {

using namespace std::chrono_literals;
using Kind = ChildOutcome::Kind;

enum class Heartbeat { kAnswer, kFail, kNoAnswer };

// What the fake clients saw, shared with the test thread.
struct ClientRecord {
  std::mutex mutex;
  std::vector<std::string> events;
  std::deque<Heartbeat> heartbeats;  // front first; kAnswer when empty
  bool refuseSubscriptions = false;
  int connects = 0;
  int alive = 0;
  int streamsAlive = 0;

  void add(std::string event) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(event));
  }
  int count(const std::string& event) {
    std::lock_guard lock(mutex);
    return static_cast<int>(std::count(events.begin(), events.end(), event));
  }
};

class FakeStream : public DeviceStream {
 public:
  FakeStream(ClientRecord& record, std::string name) : record_(record), name_(std::move(name)) {
    std::lock_guard lock(record_.mutex);
    ++record_.streamsAlive;
  }
  ~FakeStream() override {
    record_.add("cancel " + name_);
    std::lock_guard lock(record_.mutex);
    --record_.streamsAlive;
  }

 private:
  ClientRecord& record_;
  std::string name_;
};

class FakeClient : public DeviceClient {
 public:
  FakeClient(ClientRecord& record, corval::EventBase& eventBase)
      : record_(record), eventBase_(eventBase) {
    std::lock_guard lock(record_.mutex);
    ++record_.connects;
    ++record_.alive;
  }
  ~FakeClient() override {
    record_.add("client freed");
    std::lock_guard lock(record_.mutex);
    --record_.alive;
  }

  void heartbeat(HeartbeatCallback done) override {
    EXPECT_TRUE(eventBase_.isInEventBaseThread());
    record_.add("heartbeat");
    Heartbeat kind = Heartbeat::kAnswer;
    {
      std::lock_guard lock(record_.mutex);
      if (!record_.heartbeats.empty()) {
        kind = record_.heartbeats.front();
        record_.heartbeats.pop_front();
      }
    }
    if (kind == Heartbeat::kNoAnswer) {
      unanswered_.push_back(std::move(done));
      return;
    }
    eventBase_.runInEventBaseThreadAlwaysEnqueue([kind, done = std::move(done)]() mutable {
      done(kind == Heartbeat::kFail
               ? corval::make_exception_wrapper<std::runtime_error>("connection reset")
               : corval::exception_wrapper());
    });
  }

  std::unique_ptr<DeviceStream> subscribeToVideo(uint16_t width, uint16_t height, int32_t bitRate,
                                                 VideoPacketCallback,
                                                 SubscriptionFailedCallback onFailure) override {
    const std::string name = "video " + std::to_string(width) + "x" + std::to_string(height) +
                             " " + std::to_string(bitRate);
    record_.add("subscribe " + name);
    refuseIfAsked(std::move(onFailure));
    return std::make_unique<FakeStream>(record_, name);
  }

  std::unique_ptr<DeviceStream> subscribeToTrace(std::string traceConfig, TraceCallback,
                                                 SubscriptionFailedCallback onFailure) override {
    record_.add("subscribe trace " + traceConfig);
    refuseIfAsked(std::move(onFailure));
    return std::make_unique<FakeStream>(record_, "trace " + traceConfig);
  }

 private:
  // The failure arrives later on the loop, as a first response would.
  void refuseIfAsked(SubscriptionFailedCallback onFailure) {
    {
      std::lock_guard lock(record_.mutex);
      if (!record_.refuseSubscriptions) {
        return;
      }
    }
    eventBase_.runInEventBaseThreadAlwaysEnqueue([onFailure = std::move(onFailure)] {
      onFailure(corval::make_exception_wrapper<std::runtime_error>("refused"));
    });
  }

  ClientRecord& record_;
  corval::EventBase& eventBase_;
  // Dropped with the client, unrun, as a closed connection's would be.
  std::vector<HeartbeatCallback> unanswered_;
};

template <typename Predicate>
bool eventually(Predicate predicate) {
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

class ServiceSessionTest : public testing::Test {
 protected:
  ServiceSession::Environment environment(std::string adbPath = "/bin/sh") {
    return ServiceSession::Environment{
        std::move(adbPath),
        "/bin/sh",
        adb.runner(),
        [this](corval::EventBase& eventBase) {
          return std::make_unique<FakeClient>(record, eventBase);
        },
        [this](std::string line) {
          std::lock_guard lock(logMutex);
          info.push_back(std::move(line));
        },
        [this](std::string line) {
          std::lock_guard lock(logMutex);
          errors.push_back(std::move(line));
        }};
  }

  void start(std::string adbPath = "/bin/sh") {
    session = std::make_unique<ServiceSession>(*loop.getEventBase(), "S", environment(adbPath));
  }

  // Stops the session and waits until its teardown has run on the loop.
  void stopAndSettle() {
    session->stop();
    session.reset();
    ASSERT_TRUE(eventually([&] { return logged(info, "Headset S: disconnected"); }));
  }

  bool logged(const std::vector<std::string>& lines, const std::string& line) {
    std::lock_guard lock(logMutex);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  std::vector<std::string> events() {
    std::lock_guard lock(record.mutex);
    return record.events;
  }

  ClientRecord record;
  test::FakeAdb adb;
  std::mutex logMutex;
  std::vector<std::string> info;
  std::vector<std::string> errors;
  corval::ScopedEventBaseThread loop{"NativeTest"};
  std::unique_ptr<ServiceSession> session;
};

const std::vector<std::string> kCleanStart = {
    "-s S shell killall VeskarService",
    "-s S push /bin/sh /data/local/tmp/VeskarService",
    "-s S shell chmod +x /data/local/tmp/VeskarService",
    "-s S shell /data/local/tmp/VeskarService",
    "-s S shell rm /data/local/tmp/VeskarService",
    "-s S forward tcp:20139 tcp:20139",
};

TEST_F(ServiceSessionTest, ConnectsOnceAndKeepsTheConnectionWithHeartbeats) {
  start();
  ASSERT_TRUE(eventually([&] { return record.count("heartbeat") >= 2; }));
  EXPECT_EQ(adb.calls(), kCleanStart);
  {
    std::lock_guard lock(record.mutex);
    EXPECT_EQ(record.connects, 1);
  }
  EXPECT_TRUE(logged(info, "Headset S: service started, connecting to 127.0.0.1:20139"));
  EXPECT_TRUE(logged(info, "Headset S: connected"));
  stopAndSettle();
  std::lock_guard lock(record.mutex);
  EXPECT_EQ(record.alive, 0);
}

TEST_F(ServiceSessionTest, AFailedHeartbeatRunsTheProcedureAgainAndReconnects) {
  record.heartbeats = {Heartbeat::kFail};
  start();
  ASSERT_TRUE(eventually([&] { return record.count("heartbeat") >= 2; }));
  std::vector<std::string> twice = kCleanStart;
  twice.insert(twice.end(), kCleanStart.begin(), kCleanStart.end());
  EXPECT_EQ(adb.calls(), twice);
  const std::vector<std::string> seen = events();
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 3),
            (std::vector<std::string>{"heartbeat", "client freed", "heartbeat"}));
  EXPECT_TRUE(logged(errors, "Headset S: connection lost (std::runtime_error: connection reset)"));
  stopAndSettle();
}

TEST_F(ServiceSessionTest, AFailedStepRepeatsTheShortProcedureEverySecond) {
  adb.setOutcome("push", ChildOutcome{Kind::kExited, 1, {}});
  start();
  ASSERT_TRUE(eventually([&] { return adb.calls().size() >= 4; }));
  stopAndSettle();
  const std::vector<std::string> calls = adb.calls();
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i], kCleanStart[i % 2]) << i;
  }
  std::lock_guard lock(record.mutex);
  EXPECT_EQ(record.connects, 0);
}

TEST_F(ServiceSessionTest, CreatesTheMediaSessionsOnTheFirstConnectedTickMetricsFirst) {
  record.heartbeats = {Heartbeat::kNoAnswer};
  start();
  session->setMetricsConfig(std::make_shared<const std::string>("cfg"));
  session->setVideoConfig(std::make_shared<const VideoConfig>(VideoConfig{64, 48, 500000, 0}));
  ASSERT_TRUE(eventually([&] { return events().size() >= 3; }));
  // The heartbeat gets no answer, so no second tick: the first one made them.
  EXPECT_EQ(events(), (std::vector<std::string>{"heartbeat", "subscribe trace cfg",
                                                "subscribe video 64x48 500000"}));
  stopAndSettle();
  std::lock_guard lock(record.mutex);
  EXPECT_EQ(record.streamsAlive, 0);
  EXPECT_EQ(record.alive, 0);
}

TEST_F(ServiceSessionTest, ARefusedSubscriptionIsReportedOnceAndNotRetried) {
  record.refuseSubscriptions = true;
  start();
  session->setMetricsConfig(std::make_shared<const std::string>("cfg"));
  session->setVideoConfig(std::make_shared<const VideoConfig>(VideoConfig{64, 48, 500000, 0}));
  // At least one tick after the one that subscribed: nothing is retried.
  ASSERT_TRUE(eventually([&] { return record.count("heartbeat") >= 3; }));
  EXPECT_EQ(record.count("subscribe trace cfg"), 1);
  EXPECT_EQ(record.count("subscribe video 64x48 500000"), 1);
  {
    std::lock_guard lock(logMutex);
    EXPECT_EQ(errors,
              (std::vector<std::string>{
                  "Headset S: subscribeToTrace failed, no metrics (std::runtime_error: refused)",
                  "Headset S: subscribeToVideo failed, no video (std::runtime_error: refused)"}));
  }
  {
    std::lock_guard lock(record.mutex);
    EXPECT_EQ(record.connects, 1);
  }
  stopAndSettle();
}

TEST_F(ServiceSessionTest, AConfigurationChangeRebuildsItsStreamAndAClearEndsIt) {
  start();
  session->setVideoConfig(std::make_shared<const VideoConfig>(VideoConfig{64, 48, 500000, 0}));
  ASSERT_TRUE(eventually([&] { return record.count("subscribe video 64x48 500000") == 1; }));
  session->setVideoConfig(std::make_shared<const VideoConfig>(VideoConfig{32, 32, 100000, 0}));
  ASSERT_TRUE(eventually([&] { return record.count("subscribe video 32x32 100000") == 1; }));
  EXPECT_EQ(record.count("cancel video 64x48 500000"), 1);
  session->clearVideoConfig();
  ASSERT_TRUE(eventually([&] { return record.count("cancel video 32x32 100000") == 1; }));
  EXPECT_EQ(record.count("subscribe video 64x48 500000"), 1);
  stopAndSettle();
}

TEST_F(ServiceSessionTest, AStopWhileACommandRunsEndsTheProcedure) {
  std::atomic<bool> blocked{false};
  adb.onCall([&](const std::vector<std::string>& arguments, const std::atomic<bool>* keepRunning) {
    if (test::stepOf(arguments) != "start") {
      return ChildOutcome{Kind::kExited, 0, {}};
    }
    blocked.store(true);
    while (keepRunning->load()) {
      std::this_thread::sleep_for(1ms);
    }
    return ChildOutcome{Kind::kStopped, 0, {}};
  });
  start();
  ASSERT_TRUE(eventually([&] { return blocked.load(); }));
  stopAndSettle();
  EXPECT_EQ(adb.calls(), std::vector<std::string>(kCleanStart.begin(), kCleanStart.begin() + 4));
}

TEST_F(ServiceSessionTest, UnusablePathsAreReportedOncePerTick) {
  adb.setOutcome("push", ChildOutcome{Kind::kFailed, 0, "cannot start: No such file"});
  start("/nonexistent/adb");
  ASSERT_TRUE(eventually([&] { return adb.calls().size() >= 4; }));
  stopAndSettle();
  size_t procedures = 0;
  for (const std::string& call : adb.calls()) {
    procedures += call == kCleanStart[0];
  }
  std::lock_guard lock(logMutex);
  const std::string unusable = "adb /nonexistent/adb cannot be run: No such file or directory";
  const auto pathLines = std::count(errors.begin(), errors.end(), unusable);
  EXPECT_EQ(static_cast<size_t>(pathLines), procedures);
  // The failure itself is told once, not every tick.
  EXPECT_EQ(std::count(errors.begin(), errors.end(),
                       "Headset S: adb push: cannot start: No such file"),
            1);
}

}  // namespace
}  // namespace veskar
