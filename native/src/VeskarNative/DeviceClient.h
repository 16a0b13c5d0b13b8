// The calls the device session makes on the companion service, as one small
// interface, so that the session depends on what it needs and not on the RPC
// stack beneath.
//
// Threads: a client is created, used and destroyed on the event-loop thread
// of the event base it was connected on, and every callback runs there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "corval/ExceptionWrapper.h"
#include "corval/Function.h"

namespace corval {
class EventBase;
}  // namespace corval

namespace veskar {

// A subscribed stream. Destroying it cancels the stream: no element reaches
// its callback afterwards.
class DeviceStream {
 public:
  virtual ~DeviceStream() = default;
};

class DeviceClient {
 public:
  // Receives an empty wrapper when the service answered, else the failure.
  using HeartbeatCallback = corval::Function<void(corval::exception_wrapper)>;
  using VideoPacketCallback = std::function<void(int64_t timestampNs, std::string data)>;
  using TraceCallback = std::function<void(std::string trace)>;
  // Receives why a subscription failed (refused, or an unusable first
  // response); its stream never starts.
  using SubscriptionFailedCallback = std::function<void(const corval::exception_wrapper& error)>;

  // Destroying the client closes its connection; a heartbeat still
  // outstanding then completes with a failure.
  virtual ~DeviceClient() = default;

  virtual void heartbeat(HeartbeatCallback done) = 0;

  // Each element of the stream reaches the callback in order until the
  // stream ends, fails or is cancelled; the end and a failure are not
  // reported. A failed subscription delivers nothing and calls `onFailure`
  // once, unless the returned stream was destroyed before.
  virtual std::unique_ptr<DeviceStream> subscribeToVideo(uint16_t width, uint16_t height,
                                                         int32_t bitRate,
                                                         VideoPacketCallback onPacket,
                                                         SubscriptionFailedCallback onFailure) = 0;
  virtual std::unique_ptr<DeviceStream> subscribeToTrace(std::string traceConfig,
                                                         TraceCallback onTrace,
                                                         SubscriptionFailedCallback onFailure) = 0;
};

// Starts a connection to the service's forwarded port on `eventBase`,
// returning at once; whether it works shows in the first call. Returns null
// when no client can be made.
using DeviceConnector = std::function<std::unique_ptr<DeviceClient>(corval::EventBase& eventBase)>;

}  // namespace veskar
