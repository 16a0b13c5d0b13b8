#include "VeskarNative/ServiceSession.h"

#include <atomic>
#include <chrono>
#include <mutex>

#include "corval/io/async/EventBase.h"

#include "VeskarNative/MetricsSession.h"
#include "VeskarNative/SessionSlot.h"
#include "VeskarNative/SpareHistoryEncoder.h"
#include "VeskarNative/VideoSession.h"

namespace veskar {

namespace {
constexpr std::chrono::seconds kTickPeriod{1};
}  // namespace

struct ServiceSession::State {
  State(corval::EventBase& base, std::string serialNumber, Environment env)
      : eventBase(base), serial(std::move(serialNumber)), environment(std::move(env)) {
    if (!environment.adb) {
      environment.adb = childProcessAdbRunner(environment.adbPath);
    }
  }

  corval::EventBase& eventBase;
  const std::string serial;
  Environment environment;
  std::atomic<bool> running{true};

  // Script thread and loop thread: the configurations under configMutex, the
  // media sessions through their slots (a user keeps its own reference).
  std::mutex configMutex;
  std::shared_ptr<const std::string> metricsTraceConfig;
  std::shared_ptr<const VideoConfig> videoConfig;
  SessionSlot<MetricsSession> metricsSession;
  SessionSlot<VideoSession> videoSession;
  // The history encoder between video sessions, so that a reconnect does not
  // open a new one.
  const std::shared_ptr<SpareHistoryEncoder> spareEncoder =
      std::make_shared<SpareHistoryEncoder>();

  // Loop thread only. A media session or stream exists only while the client
  // does.
  std::unique_ptr<DeviceClient> client;
  std::unique_ptr<DeviceStream> metricsStream;
  std::unique_ptr<DeviceStream> videoStream;
  // A heartbeat has succeeded since the client was made.
  bool connected = false;
  bool videoCreationFailed = false;
  // The last connection line reported, so that each change is told once.
  std::string lastReport;

  std::shared_ptr<const std::string> currentMetricsConfig() {
    std::lock_guard lock(configMutex);
    return metricsTraceConfig;
  }
  std::shared_ptr<const VideoConfig> currentVideoConfig() {
    std::lock_guard lock(configMutex);
    return videoConfig;
  }

  void report(std::string line, bool isError) {
    if (line == lastReport) {
      return;
    }
    lastReport = line;
    const LogSink& sink = isError ? environment.errorLog : environment.infoLog;
    if (sink) {
      sink("Headset " + serial + ": " + line);
    }
  }
};

namespace {

using StatePtr = std::shared_ptr<ServiceSession::State>;

void connectTick(StatePtr state);

void scheduleTick(const StatePtr& state) {
  corval::EventBase& eventBase = state->eventBase;
  eventBase.scheduleAtTime([state] { connectTick(state); },
                           std::chrono::steady_clock::now() + kTickPeriod);
}

void dropVideo(ServiceSession::State& state) {
  // The stream first, so that no packet arrives for a session being freed.
  state.videoStream.reset();
  state.videoSession.reset();
}

void dropMetrics(ServiceSession::State& state) {
  state.metricsStream.reset();
  state.metricsSession.reset();
}

void dropClient(ServiceSession::State& state) {
  dropVideo(state);
  dropMetrics(state);
  state.client.reset();
  state.connected = false;
}

// One error line for a failed subscription; the media session stays,
// without its stream, until its configuration or the connection changes.
DeviceClient::SubscriptionFailedCallback reportFailedSubscription(
    const ServiceSession::State& state, const std::string& what) {
  std::string prefix = "Headset " + state.serial + ": " + what + " (";
  return [log = state.environment.errorLog,
          prefix = std::move(prefix)](const corval::exception_wrapper& error) {
    if (log) {
      log(prefix + std::string(error.what()) + ")");
    }
  };
}

void createMetrics(ServiceSession::State& state, const std::string& traceConfig) {
  auto session = std::make_shared<MetricsSession>();
  std::weak_ptr<MetricsSession> target = session;
  state.metricsStream = state.client->subscribeToTrace(
      traceConfig,
      [target](std::string trace) {
        if (auto live = target.lock()) {
          live->receiveTrace(std::move(trace));
        }
      },
      reportFailedSubscription(state, "subscribeToTrace failed, no metrics"));
  state.metricsSession.reset(std::move(session));
}

void createVideo(ServiceSession::State& state, const VideoConfig& config) {
  std::shared_ptr<VideoSession> session =
      VideoSession::createVideoSession(config, state.environment.errorLog, state.spareEncoder);
  if (!session) {
    // Tried again every tick; told once.
    if (!state.videoCreationFailed && state.environment.errorLog) {
      state.environment.errorLog("Headset " + state.serial +
                                 ": the H.264 decoder or encoder cannot be opened");
    }
    state.videoCreationFailed = true;
    return;
  }
  state.videoCreationFailed = false;
  state.videoStream = state.client->subscribeToVideo(
      config.width, config.height, config.bitRate, session->packetSink(),
      reportFailedSubscription(state, "subscribeToVideo failed, no video"));
  state.videoSession.reset(std::move(session));
}

// Creates the media sessions whose configuration is stored and which do not
// exist yet; metrics first.
void createMissingSessions(ServiceSession::State& state) {
  if (!state.client) {
    return;
  }
  if (auto traceConfig = state.currentMetricsConfig(); traceConfig && !state.metricsSession) {
    createMetrics(state, *traceConfig);
  }
  if (auto config = state.currentVideoConfig(); config && !state.videoSession) {
    createVideo(state, *config);
  }
}

void startServiceAndConnect(ServiceSession::State& state) {
  dropClient(state);
  const ServiceSession::Environment& env = state.environment;
  if (std::string problem = describeUnusablePaths(env.adbPath, env.servicePath);
      !problem.empty() && env.errorLog) {
    env.errorLog(problem);
  }
  const AdbProcedureResult result =
      runAdbProcedure(env.adb, state.serial, env.servicePath, &state.running);
  if (!state.running.load()) {
    return;
  }
  if (!result.forwarded) {
    state.report("adb " + result.failure, true);
    return;
  }
  if (env.connect) {
    state.client = env.connect(state.eventBase);
  }
  if (!state.client) {
    state.report("service started, but no client can be made", true);
    return;
  }
  state.report("service started, connecting to " + std::string(kServiceAddress) + ":" +
                   std::to_string(kServicePort),
               false);
}

void onHeartbeatResult(const StatePtr& state, const corval::exception_wrapper& failure) {
  // A stopped session does not run the procedure again: its end should
  // not wait for up to six more adb commands.
  if (!state->running.load()) {
    return;
  }
  if (failure) {
    state->report("connection lost (" + std::string(failure.what()) + ")", true);
    startServiceAndConnect(*state);
  } else if (!state->connected) {
    state->connected = true;
    state->report("connected", false);
  }
  scheduleTick(state);
}

void connectTick(StatePtr state) {
  if (!state->running.load()) {
    return;
  }
  if (state->client) {
    state->client->heartbeat([state](corval::exception_wrapper failure) {
      onHeartbeatResult(state, failure);
    });
    createMissingSessions(*state);
    return;
  }
  startServiceAndConnect(*state);
  scheduleTick(state);
}

}  // namespace

ServiceSession::ServiceSession(corval::EventBase& eventBase, std::string serial,
                               Environment environment)
    : state_(std::make_shared<State>(eventBase, std::move(serial), std::move(environment))) {
  eventBase.runInEventBaseThreadAlwaysEnqueue([state = state_] { connectTick(state); });
}

ServiceSession::~ServiceSession() { stop(); }

void ServiceSession::stop() {
  if (!state_ || !state_->running.exchange(false)) {
    return;
  }
  // The media sessions go at once, so the script side sees no more frames or
  // samples; the streams and the client go on their own thread.
  state_->videoSession.reset();
  state_->spareEncoder->clear();
  state_->metricsSession.reset();
  state_->eventBase.runInEventBaseThreadAlwaysEnqueue([state = state_] {
    dropClient(*state);
    state->report("disconnected", false);
  });
}

const std::string& ServiceSession::serial() const { return state_->serial; }

void ServiceSession::clearMetricsConfig() {
  {
    std::lock_guard lock(state_->configMutex);
    state_->metricsTraceConfig.reset();
  }
  state_->metricsSession.reset();
  state_->eventBase.runInEventBaseThreadAlwaysEnqueue([state = state_] { dropMetrics(*state); });
}

void ServiceSession::setMetricsConfig(std::shared_ptr<const std::string> traceConfig) {
  {
    std::lock_guard lock(state_->configMutex);
    state_->metricsTraceConfig = std::move(traceConfig);
  }
  state_->eventBase.runInEventBaseThreadAlwaysEnqueue([state = state_] {
    // Without a session the next connected tick makes one.
    if (!state->running.load() || !state->metricsStream) {
      return;
    }
    dropMetrics(*state);
    createMissingSessions(*state);
  });
}

void ServiceSession::processMetrics(MetricSampleCallback callback) {
  if (auto session = state_->metricsSession.get()) {
    session->processMetrics(std::move(callback));
  }
}

void ServiceSession::clearVideoConfig() {
  {
    std::lock_guard lock(state_->configMutex);
    state_->videoConfig.reset();
  }
  state_->videoSession.reset();
  state_->spareEncoder->clear();
  state_->eventBase.runInEventBaseThreadAlwaysEnqueue([state = state_] { dropVideo(*state); });
}

void ServiceSession::setVideoConfig(std::shared_ptr<const VideoConfig> config) {
  {
    std::lock_guard lock(state_->configMutex);
    state_->videoConfig = std::move(config);
  }
  state_->eventBase.runInEventBaseThreadAlwaysEnqueue([state = state_] {
    if (!state->running.load() || !state->videoStream) {
      return;
    }
    dropVideo(*state);
    createMissingSessions(*state);
  });
}

std::unique_ptr<VideoSnapshot> ServiceSession::createSnapshot() {
  if (auto session = state_->videoSession.get()) {
    return session->createSnapshot();
  }
  return nullptr;
}

void ServiceSession::fetchFrame(uint8_t* buffer, uint16_t width, uint16_t height) {
  if (auto session = state_->videoSession.get()) {
    session->fetchFrame(buffer, width, height);
  }
}

}  // namespace veskar
