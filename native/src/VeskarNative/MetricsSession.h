// The metrics of one headset connection.
//
// Serialized traces arrive from the service (`receiveTrace`, on the event
// loop) and wait in a queue; `processMetrics`, on the script thread, decodes
// them one at a time outside the lock and hands each counter sample to the
// script callback. The track names that the traces describe are remembered
// for the life of the session.
//
// Threads: `receiveTrace` from any thread; `processMetrics` and the
// destructor from the owner's thread. The callback may free the session
// (through the script side); the walk then ends after that callback returns.
#pragma once

#include <memory>
#include <string>

#include "VeskarNative/MetricSample.h"

namespace veskar {

class MetricsSession {
 public:
  MetricsSession();
  ~MetricsSession();
  MetricsSession(const MetricsSession&) = delete;
  MetricsSession& operator=(const MetricsSession&) = delete;

  // Queues one serialized trace. Dropped once the session is being freed.
  void receiveTrace(std::string trace);

  // Decodes every queued trace, oldest first, calling `callback` for each
  // sample without holding any lock. A callback that throws ends the call:
  // the trace being walked is lost, later traces stay queued.
  void processMetrics(MetricSampleCallback callback);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace veskar
