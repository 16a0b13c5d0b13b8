#pragma once
// A request channel bound to a transport: the RequestChannel interface, the
// header-channel state (persistent headers, channel-wide compression) and
// the transport-facing operations every concrete channel answers. Holds the
// caller's on-detachable function (empty at construction).
//
// Construction reads the CRC-32C sampling rate from the process-wide
// provider: the constructing thread's own value when it has one, else the
// process value (the flag "thrift_client_checksum_sampling_rate", read once).
//
// Concrete channels override the second send overload of each pair; add
// `using RequestChannel::sendRequestResponse;` (and the others) to keep the
// forwarding overloads visible.
//
// Threads: the channel's event-base thread.
#include <cstdint>
#include <optional>

#include "corval/Function.h"
#include "corval/io/async/AsyncTransport.h"
#include "corval/io/async/EventBase.h"
#include "thrift/lib/cpp2/async/HeaderChannel.h"
#include "thrift/lib/cpp2/async/RequestChannel.h"

namespace apache::thrift {

// How busy a channel is.
struct SaturationStatus {
  std::uint32_t pendingRequestsSlot = 1;  // always 1
  std::uint32_t inflightRequestsAndStreams = 0;
  std::uint32_t maxInflightRequestsAndStreams = 0;

  friend bool operator==(const SaturationStatus&, const SaturationStatus&) = default;
};

// Where channels take their CRC-32C sampling rate from. Threads: any; a
// thread's own value is seen only by that thread.
class ChecksumSamplingRateProvider {
 public:
  // The calling thread's value when set, else the process value.
  static std::uint64_t current();
  // Sets or (with nullopt) clears the calling thread's own value.
  static void setThreadValue(std::optional<std::uint64_t> rate) noexcept;
};

class ClientChannel : public RequestChannel, public HeaderChannel {
 public:
  // The transport (null once it is gone).
  virtual corval::AsyncTransport* getTransport() = 0;
  // True while the connection is open.
  virtual bool good() = 0;
  virtual SaturationStatus getSaturationStatus() = 0;
  virtual void attachEventBase(corval::EventBase* eventBase) = 0;
  virtual void detachEventBase() = 0;
  virtual bool isDetachable() = 0;
  // The default time-out of calls that give none, in milliseconds.
  virtual std::uint32_t getTimeout() = 0;
  virtual void setTimeout(std::uint32_t ms) = 0;
  virtual void closeNow() = 0;
  // The THeader client-type number of the channel's transport.
  virtual std::uint16_t getClientType() = 0;
  // `onDetachable` runs whenever the channel may have become detachable.
  virtual void setOnDetachable(corval::Function<void()> onDetachable) = 0;
  virtual void unsetOnDetachable() = 0;

 protected:
  ClientChannel();
  ~ClientChannel() override = default;

  corval::Function<void()> onDetachable_;
};

}  // namespace apache::thrift
