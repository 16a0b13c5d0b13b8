// The device session: keeps one headset, named by its adb serial, connected.
//
// Once a second, on the event-loop thread, the session either checks its
// client with a heartbeat or, without one, runs the adb procedure (copy the
// companion service to the headset, start it, forward its port) and connects
// a client over the forwarded port. A failed heartbeat drops the client and
// runs the procedure again. While connected it keeps a metrics session and a
// video session for the configurations it holds, and rebuilds them when a
// configuration changes.
//
// Connection changes are reported as lines on the information log (and adb
// failures on the error log), each once when it happens, not every tick. An
// adb or service path that cannot be used is reported on the error log once
// per tick that tries the procedure.
//
// Threads: every public member is called on one script thread; the work runs
// on the event base's thread, to which the script-side changes are handed.
// The client and the streams are touched only there. The object may be
// destroyed right after `stop`; the shared state lives on until the work
// queued for it has run or been dropped with the event base.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "VeskarNative/AdbProcedure.h"
#include "VeskarNative/DeviceClient.h"
#include "VeskarNative/LogSink.h"
#include "VeskarNative/MetricSample.h"
#include "VeskarNative/VideoConfig.h"
#include "VeskarNative/VideoSnapshot.h"

namespace corval {
class EventBase;
}  // namespace corval

namespace veskar {

class ServiceSession {
 public:
  struct Environment {
    std::string adbPath;
    // The local program copied to the headset.
    std::string servicePath;
    // Runs one adb command; empty means adbPath as a child process.
    AdbRunner adb;
    // Makes the client once the port is forwarded.
    DeviceConnector connect;
    LogSink infoLog;
    LogSink errorLog;
  };

  // Queues the first tick on `eventBase`, which must outlive the queued work
  // (the work is dropped when the event base goes).
  ServiceSession(corval::EventBase& eventBase, std::string serial, Environment environment);
  // Stops the session if `stop` was not called.
  ~ServiceSession();
  ServiceSession(const ServiceSession&) = delete;
  ServiceSession& operator=(const ServiceSession&) = delete;

  // Ends the session: a running adb command is killed, the procedure ends
  // after it, no tick follows, and the client and the media sessions are
  // freed on the event-loop thread. Idempotent.
  void stop();

  const std::string& serial() const;

  void clearMetricsConfig();
  void setMetricsConfig(std::shared_ptr<const std::string> traceConfig);
  // Hands the samples received since the last call to `callback`; nothing
  // while there is no metrics session.
  void processMetrics(MetricSampleCallback callback);

  void clearVideoConfig();
  void setVideoConfig(std::shared_ptr<const VideoConfig> config);
  // A player over the live video's history, or null without live video.
  std::unique_ptr<VideoSnapshot> createSnapshot();
  // Draws the live frame into the (already cleared) buffer, if there is one.
  void fetchFrame(uint8_t* buffer, uint16_t width, uint16_t height);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace veskar
