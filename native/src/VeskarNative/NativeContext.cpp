#include "VeskarNative/NativeContext.h"

#include "corval/io/async/ScopedEventBaseThread.h"

#include "VeskarNative/FrameScaling.h"

namespace veskar {
namespace {

std::unique_ptr<NativeContext>& globalContext() {
  static std::unique_ptr<NativeContext> context;
  return context;
}

}  // namespace

NativeContext::NativeContext(std::string adbPath, std::string servicePath)
    : adbPath_(std::move(adbPath)),
      servicePath_(std::move(servicePath)),
      eventBaseThread_(std::make_unique<corval::ScopedEventBaseThread>("Native")),
      eventBase_(eventBaseThread_->getEventBase()) {}

NativeContext::~NativeContext() {
  // Nothing may run on the "Native" thread once the other members start to
  // go, and work running there during its teardown (destruction callbacks,
  // the last queued functions) may still use the paths, the queues and the
  // configurations: so the thread ends first, and only a device session's
  // stop comes before it. The members then go in reverse declaration order.
  eventBaseThread_.reset();
}

void NativeContext::enqueueInfoLog(std::string line) {
  std::lock_guard lock(mutex_);
  infoLogs_.push_back(std::move(line));
}

void NativeContext::enqueueErrorLog(std::string line) {
  std::lock_guard lock(mutex_);
  errorLogs_.push_back(std::move(line));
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
  // No device connection is kept yet, so there is nothing to stop.
}

void NativeContext::setAdbDevice(const std::string& /*serial*/) {
  // No device connection is kept yet, so there is nothing to start.
}

void NativeContext::clearMetricsTraceConfig() { metricsTraceConfig_.reset(); }

void NativeContext::setMetricsTraceConfig(std::shared_ptr<const std::string> config) {
  metricsTraceConfig_ = std::move(config);
}

void NativeContext::processMetrics(MetricSampleCallback /*callback*/) {
  // Samples come only from a device connection, and none is kept yet.
}

void NativeContext::clearVideoConfig() { videoConfig_.reset(); }

void NativeContext::setVideoConfig(std::shared_ptr<const VideoConfig> config) {
  videoConfig_ = std::move(config);
}

void NativeContext::fetchVideoFrame(uint8_t* buffer, uint16_t width, uint16_t height) {
  clearFrameBuffer(buffer, width, height);
}

void NativeContext::fetchVideoSnapshotFrame(uint8_t* buffer, uint16_t width, uint16_t height) {
  clearFrameBuffer(buffer, width, height);
  if (videoSnapshot_) {
    videoSnapshot_->fetchFrame(buffer, width, height);
  }
}

void NativeContext::clearVideoSnapshot() { videoSnapshot_.reset(); }

void NativeContext::setVideoSnapshot(int64_t timeNs) {
  // A player is built only from live video, which needs a device connection.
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
