#pragma once
// The server side's book of requests, kept for debugging: a stub per request
// in progress, a bounded list of finished requests, payloads kept within a
// memory budget, per-slot arrival / in-flight counts over the last 512 ticks,
// and request ids that name the registry that made them.
//
// Threads: a registry, its counter and its stubs belong to the one thread
// that serves those requests (nothing is locked); only the process-wide
// registry id pool is shared and locked.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <boost/intrusive/list.hpp>

#include "corval/SocketAddress.h"
#include "corval/io/IOBuf.h"
#include "thrift/lib/cpp2/PluggableFunction.h"

namespace apache::thrift {

namespace detail {
std::uint64_t defaultCurrentTick();
// The tick source of RecentRequestCounter. The default always returns 0.
inline PluggableFunction<std::uint64_t()> currentTick(&defaultCurrentTick);
}  // namespace detail

// Arrivals and requests in flight per tick slot, over the last kBuckets slots.
class RecentRequestCounter {
 public:
  static constexpr std::uint64_t kBuckets = 512;
  // (arrivals, in flight) of one slot.
  using Bucket = std::pair<std::int32_t, std::int32_t>;
  using Snapshot = std::array<Bucket, kBuckets>;

  // Moves to the current tick's slot; slots passed over get no arrivals and
  // carry the in-flight count forward. Returns the current slot.
  std::uint64_t advanceToNow();
  void countArrival();
  // No effect while nothing is in flight.
  void countDeparture();
  // Entry i is the slot i ticks before now (entry 0 is the current slot).
  Snapshot snapshot();

  std::uint64_t requestsInFlight() const noexcept { return inFlight_; }

 private:
  std::uint64_t currentBucket_{0};
  std::uint64_t lastTick_{0};
  Snapshot buckets_{};
  std::uint64_t inFlight_{0};
};

// The values a running request reports about itself; implemented by the
// request-processing code. Must outlive the time the stub refers to it
// (until RequestsRegistry::moveToFinishedList or the stub's end).
class RequestInfo {
 public:
  virtual ~RequestInfo() = default;
  virtual std::string methodName() const = 0;
  virtual corval::SocketAddress contextAddress() const = 0;
  virtual corval::SocketAddress connectionAddress() const = 0;
};

class RequestsRegistry;

// One request's entry. Made with new by the request-processing code, which
// owns the first reference; the registry takes one more when it keeps the
// request on its finished list. Reference counts are plain (one thread).
class DebugStub {
 public:
  using ListHook =
      boost::intrusive::list_member_hook<boost::intrusive::link_mode<boost::intrusive::auto_unlink>>;

  // `payloadCost` is what holding `payload` costs in bytes. `keepAlive` is
  // held while the request runs.
  DebugStub(RequestsRegistry& registry, const RequestInfo& live, std::shared_ptr<void> keepAlive,
            std::unique_ptr<corval::IOBuf> payload, std::size_t payloadCost, bool counted);
  DebugStub(const DebugStub&) = delete;
  DebugStub& operator=(const DebugStub&) = delete;

  // The live request's values while it runs, afterwards the stub's copies.
  std::string methodName() const;
  corval::SocketAddress contextAddress() const;
  corval::SocketAddress connectionAddress() const;

  bool isFinished() const noexcept { return live_ == nullptr; }
  bool isCounted() const noexcept { return counted_; }
  const corval::IOBuf* payload() const noexcept { return payload_.get(); }
  std::int64_t finishTimeNanos() const noexcept { return finishTime_; }

  void addRef() noexcept { ++refCount_; }
  // Destroys the stub when the last reference goes.
  void release() noexcept;

 private:
  friend class RequestsRegistry;
  ~DebugStub();

  std::size_t payloadCost() const noexcept { return payloadEnd_ - payloadBegin_; }
  void dropPayload() noexcept;
  void freeze();

  std::string methodName_;
  corval::SocketAddress contextAddress_;
  corval::SocketAddress connectionAddress_;
  const RequestInfo* live_;
  std::shared_ptr<void> keepAlive_;
  std::unique_ptr<corval::IOBuf> payload_;
  std::size_t payloadBegin_{0};
  std::size_t payloadEnd_;
  std::int64_t finishTime_{0};
  RequestsRegistry* registry_;
  ListHook payloadHook_;
  // On the active or the finished list, never both.
  ListHook activeOrFinishedHook_;
  std::uint64_t refCount_{1};
  bool counted_;
};

class RequestsRegistry {
 public:
  // A finishedLimit of 0 keeps no finished requests. Dies when 4096
  // registries are alive at once.
  RequestsRegistry(std::uint64_t payloadLimitPerRequest, std::uint64_t payloadLimitTotal,
                   std::uint16_t finishedLimit);
  ~RequestsRegistry();
  RequestsRegistry(const RequestsRegistry&) = delete;
  RequestsRegistry& operator=(const RequestsRegistry&) = delete;

  // Ids: registry id in bits 63..52, local sequence in 51..1, bit 0 set.
  std::int64_t makeRequestId();
  static bool isRegistryRequestId(std::int64_t id) noexcept { return (id & 1) != 0; }
  static std::string formatRequestId(std::int64_t id);

  // A request starts: the stub goes on the active list and its payload is
  // kept when it fits the per-request limit; the oldest kept payloads are
  // dropped while the total budget is exceeded.
  void registerStub(DebugStub& stub);
  // A request ends: the stub is frozen and kept (with a reference of the
  // registry) on the finished list, the oldest finished dropped beyond the limit.
  void moveToFinishedList(DebugStub& stub);

  std::uint32_t registryId() const noexcept { return registryId_; }
  std::uint64_t payloadBytesHeld() const noexcept { return payloadBytes_; }
  std::uint16_t finishedCount() const noexcept { return finishedCount_; }
  RecentRequestCounter& recentRequestCounter() noexcept { return counter_; }

  using StubList = boost::intrusive::list<
      DebugStub, boost::intrusive::member_hook<DebugStub, DebugStub::ListHook,
                                               &DebugStub::activeOrFinishedHook_>,
      boost::intrusive::constant_time_size<false>>;
  using PayloadList = boost::intrusive::list<
      DebugStub,
      boost::intrusive::member_hook<DebugStub, DebugStub::ListHook, &DebugStub::payloadHook_>,
      boost::intrusive::constant_time_size<false>>;

  const StubList& activeList() const noexcept { return active_; }
  const StubList& finishedList() const noexcept { return finished_; }

 private:
  friend class DebugStub;

  std::uint32_t registryId_;
  std::uint64_t nextLocalId_{0};
  std::uint64_t payloadLimitPerRequest_;
  std::uint64_t payloadLimitTotal_;
  std::uint64_t payloadBytes_{0};
  StubList active_;
  PayloadList payloads_;
  StubList finished_;
  std::uint16_t finishedCount_{0};
  std::uint16_t finishedLimit_;
  RecentRequestCounter counter_;
};

}  // namespace apache::thrift
