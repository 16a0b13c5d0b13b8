// The add-on's one global object.
//
// `initialize` creates it from the two paths the script side names and the
// host's environment clean-up destroys it. It owns the "Native" event-loop
// thread on which all device work runs, keeps the configurations that the
// script side stores, the snapshot player, and two queues of log lines
// (information and errors) that the script side drains.
//
// Teardown order: the event-loop thread is ended and joined first (work still
// queued on it is dropped unrun, releasing what it captured), so nothing
// running there can meet a half-destroyed context; then the snapshot player,
// the stored configurations and the log queues go. Whatever holds a
// keep-alive on the event base must release it by the end of that thread's
// teardown (e.g. from a runOnDestruction callback): the thread's event base
// waits for every keep-alive before it goes, so one released later would
// hang the teardown.
//
// Threads: construct and destroy on a thread other than the event-loop
// thread. Every member is called on the script thread, except the two path
// reads, the enqueue functions and eventBase, which any thread may call while
// the object exists.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "VeskarNative/VeskarDeviceClient.h"
#include "VeskarNative/LogSink.h"
#include "VeskarNative/MetricSample.h"
#include "VeskarNative/VideoConfig.h"
#include "VeskarNative/VideoSnapshot.h"

namespace corval {
class EventBase;
class ScopedEventBaseThread;
}  // namespace corval

namespace veskar {

class ServiceSession;

class NativeContext {
 public:
  using LineCallback = std::function<void(const std::string& line)>;

  // `connect` makes the device-service client of each connection; the
  // default one speaks to the companion service over the forwarded port.
  NativeContext(std::string adbPath, std::string servicePath,
                DeviceConnector connect = defaultDeviceConnector());
  ~NativeContext();
  NativeContext(const NativeContext&) = delete;
  NativeContext& operator=(const NativeContext&) = delete;

  const std::string& adbPath() const { return adbPath_; }
  const std::string& servicePath() const { return servicePath_; }

  // The event base whose loop runs on the "Native" thread; valid while this
  // object exists, also on that thread during its teardown. Objects bound to
  // it are touched only on that thread; other threads hand it work
  // (runInEventBaseThread, add).
  corval::EventBase* eventBase() const { return eventBase_; }

  void enqueueInfoLog(std::string line);
  void enqueueErrorLog(std::string line);
  // Sinks that feed the queues; valid while this object exists.
  LogSink infoLogSink();
  LogSink errorLogSink();

  // Hands each queued line to `callback`, oldest first, and removes it from
  // the queue as it is handed over. The lock is not held during the
  // callback, so the callback may enqueue or drain again; a drain made from
  // inside it continues with the same queue. A callback that throws ends the
  // drain: the line it was given counts as delivered, the later ones stay.
  void drainInfoLog(const LineCallback& callback);
  void drainErrorLog(const LineCallback& callback);

  // Stops and frees the device session, if any.
  void clearAdbDevice();
  // Keeps the session of the same serial; otherwise stops the current one
  // and starts a session for `serial` with the stored configurations.
  void setAdbDevice(const std::string& serial);
  // The serial of the current session, or empty.
  std::string adbDevice() const;

  void clearMetricsTraceConfig();
  void setMetricsTraceConfig(std::shared_ptr<const std::string> config);
  const std::shared_ptr<const std::string>& metricsTraceConfig() const {
    return metricsTraceConfig_;
  }
  // Calls `callback` for each metric sample received since the last call.
  void processMetrics(MetricSampleCallback callback);

  void clearVideoConfig();
  void setVideoConfig(std::shared_ptr<const VideoConfig> config);
  const std::shared_ptr<const VideoConfig>& videoConfig() const { return videoConfig_; }

  // Clear the buffer of frameBufferSize(width, height) bytes, then draw the
  // live frame or the snapshot frame into it when there is one.
  void fetchVideoFrame(uint8_t* buffer, uint16_t width, uint16_t height);
  void fetchVideoSnapshotFrame(uint8_t* buffer, uint16_t width, uint16_t height);

  void clearVideoSnapshot();
  // Seeks the snapshot player, first building it from the live video's
  // history when there is none. Without live video nothing happens.
  void setVideoSnapshot(int64_t timeNs);

 private:
  // Runs the loop until nothing holds a keep-alive on it any more.
  void settleLoop();
  static void drain(std::mutex& mutex, std::deque<std::string>& queue,
                    const LineCallback& callback);

  const std::string adbPath_;
  const std::string servicePath_;
  // Guards the two queues and nothing else.
  std::mutex mutex_;
  std::deque<std::string> infoLogs_;
  std::deque<std::string> errorLogs_;
  const DeviceConnector connect_;
  std::unique_ptr<corval::ScopedEventBaseThread> eventBaseThread_;
  // Kept apart from the thread's owner, which is already empty while the
  // thread's teardown still runs work that may ask for the event base.
  corval::EventBase* const eventBase_;
  std::unique_ptr<ServiceSession> serviceSession_;
  std::shared_ptr<const std::string> metricsTraceConfig_;
  std::shared_ptr<const VideoConfig> videoConfig_;
  std::unique_ptr<VideoSnapshot> videoSnapshot_;
};

// The global instance: created once, null before and after.
void createNativeContext(std::string adbPath, std::string servicePath);
void destroyNativeContext();
NativeContext* getNativeContext();

}  // namespace veskar
