#include "VeskarNative/NativeContext.h"

#include <chrono>
#include <thread>

#include "corval/io/async/EventBase.h"
#include "corval/io/async/ScopedEventBaseThread.h"

#include "VeskarNative/FrameScaling.h"
#include "VeskarNative/ServiceSession.h"

namespace veskar {
namespace {

constexpr std::chrono::milliseconds kSettleLimit{1500};

std::unique_ptr<NativeContext>& globalContext() {
  static std::unique_ptr<NativeContext> context;
  return context;
}

}  // namespace

NativeContext::NativeContext(std::string adbPath, std::string servicePath,
                             DeviceConnector connect)
    : adbPath_(std::move(adbPath)),
      servicePath_(std::move(servicePath)),
      connect_(std::move(connect)),
      eventBaseThread_(std::make_unique<corval::ScopedEventBaseThread>("Native")),
      eventBase_(eventBaseThread_->getEventBase()) {}

NativeContext::~NativeContext() {
  // Nothing may run on the "Native" thread once the other members start to
  // go, and work running there during its teardown (destruction callbacks,
  // the last queued functions) may still use the paths, the queues and the
  // configurations: so the thread ends first, and only a device session's
  // stop comes before it. The members then go in reverse declaration order.
  clearAdbDevice();
  settleLoop();
  eventBaseThread_.reset();
}

void NativeContext::settleLoop() {
  // The session's teardown (client, streams, media sessions) runs on the
  // loop, and what it sets off there (closing the connection, winding the
  // stream consumers down) releases their keep-alives in later passes. The
  // event base's own teardown only waits for keep-alives, it no longer runs
  // that work: so the loop keeps running until they are gone, within a
  // bound that keeps the host's exit prompt. A running adb command is cut
  // short by the session's stop.
  const auto deadline = std::chrono::steady_clock::now() + kSettleLimit;
  do {
    eventBase_->runInEventBaseThreadAndWait([] {});
    if (eventBase_->getKeepAliveCount() == 0) {
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } while (std::chrono::steady_clock::now() < deadline);
}

void NativeContext::enqueueInfoLog(std::string line) {
  std::lock_guard lock(mutex_);
  infoLogs_.push_back(std::move(line));
}

void NativeContext::enqueueErrorLog(std::string line) {
  std::lock_guard lock(mutex_);
  errorLogs_.push_back(std::move(line));
}

LogSink NativeContext::infoLogSink() {
  return [this](std::string line) { enqueueInfoLog(std::move(line)); };
}

LogSink NativeContext::errorLogSink() {
  return [this](std::string line) { enqueueErrorLog(std::move(line)); };
}

void NativeContext::drain(std::mutex& mutex, std::deque<std::string>& queue,
                          const LineCallback& callback) {
  while (true) {
    std::string line;
    {
      std::lock_guard lock(mutex);
      if (queue.empty()) {
        return;
      }
      line = std::move(queue.front());
      queue.pop_front();
    }
    callback(line);
  }
}

void NativeContext::drainInfoLog(const LineCallback& callback) {
  drain(mutex_, infoLogs_, callback);
}

void NativeContext::drainErrorLog(const LineCallback& callback) {
  drain(mutex_, errorLogs_, callback);
}

void NativeContext::clearAdbDevice() {
  if (std::unique_ptr<ServiceSession> session = std::move(serviceSession_)) {
    session->stop();
  }
}

void NativeContext::setAdbDevice(const std::string& serial) {
  if (serviceSession_ && serviceSession_->serial() == serial) {
    return;
  }
  clearAdbDevice();
  ServiceSession::Environment environment{adbPath_, servicePath_, {}, connect_, infoLogSink(),
                                          errorLogSink()};
  serviceSession_ = std::make_unique<ServiceSession>(*eventBase_, serial, std::move(environment));
  if (metricsTraceConfig_) {
    serviceSession_->setMetricsConfig(metricsTraceConfig_);
  }
  if (videoConfig_) {
    serviceSession_->setVideoConfig(videoConfig_);
  }
}

std::string NativeContext::adbDevice() const {
  return serviceSession_ ? serviceSession_->serial() : std::string();
}

void NativeContext::clearMetricsTraceConfig() {
  metricsTraceConfig_.reset();
  if (serviceSession_) {
    serviceSession_->clearMetricsConfig();
  }
}

void NativeContext::setMetricsTraceConfig(std::shared_ptr<const std::string> config) {
  metricsTraceConfig_ = std::move(config);
  if (serviceSession_) {
    serviceSession_->setMetricsConfig(metricsTraceConfig_);
  }
}

void NativeContext::processMetrics(MetricSampleCallback callback) {
  if (serviceSession_) {
    serviceSession_->processMetrics(std::move(callback));
  }
}

void NativeContext::clearVideoConfig() {
  videoConfig_.reset();
  if (serviceSession_) {
    serviceSession_->clearVideoConfig();
  }
}

void NativeContext::setVideoConfig(std::shared_ptr<const VideoConfig> config) {
  videoConfig_ = std::move(config);
  if (serviceSession_) {
    serviceSession_->setVideoConfig(videoConfig_);
  }
}

void NativeContext::fetchVideoFrame(uint8_t* buffer, uint16_t width, uint16_t height) {
  clearFrameBuffer(buffer, width, height);
  if (serviceSession_) {
    serviceSession_->fetchFrame(buffer, width, height);
  }
}

void NativeContext::fetchVideoSnapshotFrame(uint8_t* buffer, uint16_t width, uint16_t height) {
  clearFrameBuffer(buffer, width, height);
  if (videoSnapshot_) {
    videoSnapshot_->fetchFrame(buffer, width, height);
  }
}

void NativeContext::clearVideoSnapshot() { videoSnapshot_.reset(); }

void NativeContext::setVideoSnapshot(int64_t timeNs) {
  if (!videoSnapshot_ && serviceSession_) {
    videoSnapshot_ = serviceSession_->createSnapshot();
  }
  if (videoSnapshot_) {
    videoSnapshot_->seek(timeNs);
  }
}

void createNativeContext(std::string adbPath, std::string servicePath) {
  globalContext() = std::make_unique<NativeContext>(std::move(adbPath), std::move(servicePath));
}

void destroyNativeContext() { globalContext().reset(); }

NativeContext* getNativeContext() { return globalContext().get(); }

}  // namespace veskar
