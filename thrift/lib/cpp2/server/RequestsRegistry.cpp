/*
 * Moves a request's stub through its registry: registerStub counts the arrival, links the stub on
 * the active list and charges its payload to the budget; moveToFinishedList counts the departure
 * and, unless the finished limit is 0, copies the live values into the stub and relinks it on the
 * finished list. Payloads have a list and hook of their own, so one can be dropped while its stub
 * stays listed. The lists own nothing: reference counts decide when a stub dies, and its
 * destructor then settles payloadBytes_.
 */
#include "thrift/lib/cpp2/server/RequestsRegistry.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <mutex>
#include <set>

#include <fmt/format.h>
#include <glog/logging.h>

#include "corval/synchronization/SharedMutex.h"

namespace apache::thrift {

namespace detail {
std::uint64_t defaultCurrentTick() { return 0; }
}  // namespace detail

namespace {

// With the marker bit below and 12 bits of registry id above, 51 bits fill a 64-bit id: 1 + 51 +
// 12.
constexpr int kLocalIdBits = 51;
constexpr std::uint64_t kLocalIdMask = (std::uint64_t{1} << kLocalIdBits) - 1;

// Registry ids below kMaxRegistries, returned ids reused smallest first.
class RegistryIdPool {
 public:
  static RegistryIdPool& instance() {
    // Never destroyed: registries may end during static destruction.
    static RegistryIdPool* const pool = new RegistryIdPool();
    return *pool;
  }

  std::uint32_t take() {
    std::unique_lock lock(mutex_);
    if (!returned_.empty()) {
      const std::uint32_t id = *returned_.begin();
      returned_.erase(returned_.begin());
      return id;
    }
    const std::uint32_t id = nextFresh_;
    // 4096 is 2^12, the room makeRequestId leaves for the registry id; a larger id would lose its
    // top bits in the shift there.
    CHECK(id < 4096);
    ++nextFresh_;
    return id;
  }

  // Leaves every waiting id below nextFresh_ - 1. With nextFresh_ 4 and ids 1 and 2 waiting,
  // returning 3 lowers nextFresh_ to 1 and empties the set.
  void giveBack(std::uint32_t id) {
    std::unique_lock lock(mutex_);
    returned_.insert(id);
    // Returned ids at the top of the range shrink the range.
    while (!returned_.empty() && *returned_.rbegin() + 1 >= nextFresh_) {
      --nextFresh_;
      returned_.erase(std::prev(returned_.end()));
    }
  }

 private:
  RegistryIdPool() = default;

  std::set<std::uint32_t> returned_;
  std::uint32_t nextFresh_{0};
  corval::SharedMutex mutex_;
};

}  // namespace

std::uint64_t RecentRequestCounter::advanceToNow() {
  const std::uint64_t now = detail::currentTick();
  if (lastTick_ >= now) {
    return currentBucket_;
  }
  // A jump of 512 ticks or more rewrites each slot once, so the loop stays bounded however long
  // the pause.
  const std::uint64_t passed = std::min(now - lastTick_, kBuckets);
  const auto carried = static_cast<std::int32_t>(static_cast<std::uint32_t>(inFlight_));
  for (std::uint64_t k = 1; k <= passed; ++k) {
    buckets_[(lastTick_ + k) % kBuckets] = Bucket(0, carried);
  }
  lastTick_ = now;
  currentBucket_ = now % kBuckets;
  return currentBucket_;
}

void RecentRequestCounter::countArrival() {
  Bucket& bucket = buckets_[advanceToNow()];
  ++bucket.first;
  ++inFlight_;
  bucket.second = static_cast<std::int32_t>(static_cast<std::uint32_t>(inFlight_));
}

void RecentRequestCounter::countDeparture() {
  if (inFlight_ == 0) {
    return;
  }
  // Advance before decrementing: slots skipped since the last event must carry the old count. With
  // 2 in flight since tick 1, a departure at tick 3 leaves 2 in slot 2 and 1 in slot 3.
  Bucket& bucket = buckets_[advanceToNow()];
  --inFlight_;
  bucket.second = static_cast<std::int32_t>(static_cast<std::uint32_t>(inFlight_));
}

RecentRequestCounter::Snapshot RecentRequestCounter::snapshot() {
  const std::uint64_t current = advanceToNow();
  Snapshot result;
  for (std::uint64_t i = 0; i < kBuckets; ++i) {
    result[i] = buckets_[(current + kBuckets - i) % kBuckets];
  }
  return result;
}

DebugStub::DebugStub(RequestsRegistry& registry, const RequestInfo& live,
                     std::shared_ptr<void> keepAlive, std::unique_ptr<corval::IOBuf> payload,
                     std::size_t payloadCost, bool counted)
    : live_(&live),
      keepAlive_(std::move(keepAlive)),
      payload_(std::move(payload)),
      payloadEnd_(payloadCost),
      registry_(&registry),
      counted_(counted) {}

// The body runs before the hooks unlink themselves as members, so is_linked still tells whether
// the payload is charged.
DebugStub::~DebugStub() {
  // Only a payload on the registry's payload list is counted there.
  if (payloadHook_.is_linked() && registry_ != nullptr) {
    registry_->payloadBytes_ -= payloadCost();
  }
}

std::string DebugStub::methodName() const {
  return live_ != nullptr ? live_->methodName() : methodName_;
}

corval::SocketAddress DebugStub::contextAddress() const {
  return live_ != nullptr ? live_->contextAddress() : contextAddress_;
}

corval::SocketAddress DebugStub::connectionAddress() const {
  return live_ != nullptr ? live_->connectionAddress() : connectionAddress_;
}

void DebugStub::release() noexcept {
  if (--refCount_ == 0) {
    delete this;
  }
}

void DebugStub::dropPayload() noexcept {
  payload_.reset();
  payloadBegin_ = 0;
  payloadEnd_ = 0;
}

void DebugStub::freeze() {
  finishTime_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::steady_clock::now().time_since_epoch())
                    .count();
  keepAlive_.reset();
  methodName_ = live_->methodName();
  contextAddress_ = live_->contextAddress();
  connectionAddress_ = live_->connectionAddress();
  live_ = nullptr;
}

RequestsRegistry::RequestsRegistry(std::uint64_t payloadLimitPerRequest,
                                   std::uint64_t payloadLimitTotal, std::uint16_t finishedLimit)
    : registryId_(RegistryIdPool::instance().take()),
      payloadLimitPerRequest_(payloadLimitPerRequest),
      payloadLimitTotal_(payloadLimitTotal),
      finishedLimit_(finishedLimit) {}

RequestsRegistry::~RequestsRegistry() {
  while (!finished_.empty()) {
    DebugStub& stub = finished_.front();
    --finishedCount_;
    finished_.pop_front();
    stub.release();
  }
  RegistryIdPool::instance().giveBack(registryId_);
  // Stubs still running belong to their requests; they must not reach back
  // into a registry that is gone.
  while (!payloads_.empty()) {
    DebugStub& stub = payloads_.front();
    payloads_.pop_front();
    stub.registry_ = nullptr;
  }
  while (!active_.empty()) {
    DebugStub& stub = active_.front();
    active_.pop_front();
    stub.registry_ = nullptr;
  }
}

std::int64_t RequestsRegistry::makeRequestId() {
  // Registry 1's second id has local 1: (1 << 52) | (1 << 1) | 1 = 2^52 + 3. The sequence wraps to
  // 0 after 2^51 ids.
  const std::uint64_t local = nextLocalId_++ & kLocalIdMask;
  const std::uint64_t id =
      (static_cast<std::uint64_t>(registryId_) << (kLocalIdBits + 1)) | (local << 1) | 1;
  return static_cast<std::int64_t>(id);
}

std::string RequestsRegistry::formatRequestId(std::int64_t id) {
  return fmt::format("{:016x}", static_cast<std::uint64_t>(id));
}

void RequestsRegistry::registerStub(DebugStub& stub) {
  if (stub.counted_) {
    counter_.countArrival();
  }
  active_.push_back(stub);
  const std::uint64_t size = stub.payloadCost();
  // A size equal to the limit still fits. A stub with too big a payload leaves here uncharged and
  // off the payload list, but stays active.
  if (size > payloadLimitPerRequest_) {
    stub.dropPayload();
    return;
  }
  payloads_.push_back(stub);
  payloadBytes_ += size;
  while (payloadBytes_ > payloadLimitTotal_ && !payloads_.empty()) {
    DebugStub& oldest = payloads_.front();
    // The cost must be read before dropPayload zeroes it. The new stub itself loses its payload if
    // that alone exceeds the total.
    payloadBytes_ -= oldest.payloadCost();
    payloads_.pop_front();
    oldest.dropPayload();
  }
}

void RequestsRegistry::moveToFinishedList(DebugStub& stub) {
  if (stub.counted_ && counter_.requestsInFlight() != 0) {
    counter_.countDeparture();
  }
  // The stub stays live on the active list until its last reference goes, when its auto-unlink
  // hook removes it.
  if (finishedLimit_ == 0) {
    return;
  }
  // Both lists share this hook, so the stub must leave one before joining the other.
  stub.activeOrFinishedHook_.unlink();
  stub.addRef();
  stub.freeze();
  finished_.push_back(stub);
  ++finishedCount_;
  if (finishedCount_ > finishedLimit_) {
    --finishedCount_;
    DebugStub& oldest = finished_.front();
    finished_.pop_front();
    oldest.release();
  }
}

}  // namespace apache::thrift
