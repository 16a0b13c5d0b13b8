/*
 * Checks the registry by driving stubs the way request code does: create with the first reference,
 * register, move to finished, release. Registry ids come from one process-wide pool, and the
 * expected ids 0, 1, 2 hold because each test destroys its registries before the next starts. The
 * tick clock gTick is shared as well, so the test that moves it sets it back to 0 at its end.
 */
#include "thrift/lib/cpp2/server/RequestsRegistry.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace apache::thrift {
namespace {

// The tick slot takes one function per process: a test clock, installed
// before any counter reads it, that stays at 0 (as the default) unless moved.
std::uint64_t gTick = 0;
std::uint64_t testTick() { return gTick; }
const bool gTickInstalled = detail::currentTick.set(&testTick);

class FakeRequest : public RequestInfo {
 public:
  explicit FakeRequest(std::string name) : name_(std::move(name)) {}
  std::string methodName() const override { return name_; }
  corval::SocketAddress contextAddress() const override {
    return corval::SocketAddress("127.0.0.1", 1000);
  }
  corval::SocketAddress connectionAddress() const override {
    return corval::SocketAddress("127.0.0.1", 2000);
  }
  std::string name_;
};

// The caller owns the returned stub's first reference and must release it. keepAlive is null, so
// the test itself keeps the request alive while the stub reads it.
DebugStub* makeStub(RequestsRegistry& registry, const RequestInfo& request, std::size_t cost,
                    bool counted = true) {
  return new DebugStub(registry, request, nullptr,
                       cost == 0 ? nullptr : corval::IOBuf::copyBuffer(std::string(cost, 'x')),
                       cost, counted);
}

TEST(RegistryIdPoolTest, IdsAreReusedSmallestFirstAndTheRangeShrinks) {
  auto r0 = std::make_unique<RequestsRegistry>(0, 0, 0);
  auto r1 = std::make_unique<RequestsRegistry>(0, 0, 0);
  auto r2 = std::make_unique<RequestsRegistry>(0, 0, 0);
  auto r3 = std::make_unique<RequestsRegistry>(0, 0, 0);
  EXPECT_EQ(r0->registryId(), 0u);
  EXPECT_EQ(r3->registryId(), 3u);
  // Id 3 is still held, so the range cannot shrink: 1 and 2 both wait in the pool's set, and take
  // serves 1 first although 2 came back earlier.
  r2.reset();
  r1.reset();
  // 1 and 2 are free; the smaller comes back first.
  RequestsRegistry a(0, 0, 0);
  RequestsRegistry b(0, 0, 0);
  EXPECT_EQ(a.registryId(), 1u);
  EXPECT_EQ(b.registryId(), 2u);
  // The top id returned shrinks the range, so 3 comes back fresh.
  r3.reset();
  RequestsRegistry c(0, 0, 0);
  EXPECT_EQ(c.registryId(), 3u);
}

TEST(RegistryIdPoolTest, TopIdsReturnedInAnyOrderShrinkTheRange) {
  std::vector<std::unique_ptr<RequestsRegistry>> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(std::make_unique<RequestsRegistry>(0, 0, 0));
  }
  // Returning 2 lowers nextFresh_ from 3 to 2, and returning 1 lowers it to 1, so both ids come
  // out again as fresh ones.
  held[2].reset();
  held[1].reset();
  held.push_back(std::make_unique<RequestsRegistry>(0, 0, 0));
  EXPECT_EQ(held.back()->registryId(), 1u);
  held.push_back(std::make_unique<RequestsRegistry>(0, 0, 0));
  EXPECT_EQ(held.back()->registryId(), 2u);
}

TEST(RequestsRegistryTest, RequestIdsCarryTheRegistryIdAndASequence) {
  RequestsRegistry r0(0, 0, 0);
  RequestsRegistry r1(0, 0, 0);
  ASSERT_EQ(r1.registryId(), 1u);
  // Registry 1 with local sequence 0 gives 2^52 + 1; the sequence starts at bit 1, so the next id
  // is 2 higher.
  EXPECT_EQ(r1.makeRequestId(), (std::int64_t{1} << 52) + 1);
  EXPECT_EQ(r1.makeRequestId(), (std::int64_t{1} << 52) + 3);
  EXPECT_TRUE(RequestsRegistry::isRegistryRequestId(r1.makeRequestId()));
  EXPECT_FALSE(RequestsRegistry::isRegistryRequestId(2));
  EXPECT_EQ(RequestsRegistry::formatRequestId(1), "0000000000000001");
  EXPECT_EQ(RequestsRegistry::formatRequestId(-1), "ffffffffffffffff");
}

TEST(RequestsRegistryTest, FinishedListKeepsTheNewestAndFreezesStubs) {
  RequestsRegistry registry(100, 1000, 2);
  std::vector<std::unique_ptr<FakeRequest>> requests;
  std::vector<DebugStub*> stubs;
  for (int i = 0; i < 3; ++i) {
    requests.push_back(std::make_unique<FakeRequest>(std::string("m").append(std::to_string(i))));
    stubs.push_back(makeStub(registry, *requests.back(), 10));
    registry.registerStub(*stubs.back());
  }
  EXPECT_EQ(registry.payloadBytesHeld(), 30u);
  for (int i = 0; i < 3; ++i) {
    // The move copies the request's values into the stub, so it must come before the request is
    // destroyed; the names read below are those copies. On the third move m0 loses the registry's
    // reference, its last, and is deleted.
    registry.moveToFinishedList(*stubs[i]);
    stubs[i]->release();  // the request is done with it
    requests[i].reset();
  }
  EXPECT_EQ(registry.finishedCount(), 2);
  std::vector<std::string> names;
  for (const DebugStub& stub : registry.finishedList()) {
    EXPECT_TRUE(stub.isFinished());
    EXPECT_EQ(stub.contextAddress().getPort(), 1000);
    EXPECT_EQ(stub.connectionAddress().getPort(), 2000);
    names.push_back(stub.methodName());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"m1", "m2"}));
  // The first stub is gone, and its payload with it.
  EXPECT_EQ(registry.payloadBytesHeld(), 20u);
  EXPECT_TRUE(registry.activeList().empty());
}

TEST(RequestsRegistryTest, PayloadBudgets) {
  FakeRequest request("m");
  RequestsRegistry registry(10, 25, 0);
  // 10 equals the per-request limit and is kept; 11 exceeds it and is dropped without being
  // charged.
  DebugStub* exact = makeStub(registry, request, 10);
  DebugStub* tooBig = makeStub(registry, request, 11);
  registry.registerStub(*exact);
  registry.registerStub(*tooBig);
  EXPECT_NE(exact->payload(), nullptr);
  EXPECT_EQ(tooBig->payload(), nullptr);
  EXPECT_EQ(registry.payloadBytesHeld(), 10u);

  DebugStub* second = makeStub(registry, request, 10);
  DebugStub* third = makeStub(registry, request, 10);
  registry.registerStub(*second);
  registry.registerStub(*third);
  // 30 > 25: the oldest payload goes.
  EXPECT_EQ(exact->payload(), nullptr);
  EXPECT_NE(second->payload(), nullptr);
  EXPECT_EQ(registry.payloadBytesHeld(), 20u);

  // With a finished limit of 0 a stub goes away with its request.
  for (DebugStub* stub : {exact, tooBig, second, third}) {
    // The move leaves each stub on the active list with one reference, so release deletes it.
    // second and third each take 10 off the 20 held; exact and tooBig are off the payload list and
    // take off nothing.
    registry.moveToFinishedList(*stub);
    stub->release();
  }
  EXPECT_EQ(registry.payloadBytesHeld(), 0u);
  EXPECT_TRUE(registry.activeList().empty());
}

TEST(RequestsRegistryTest, StubsMayOutliveTheirRegistry) {
  FakeRequest request("m");
  auto registry = std::make_unique<RequestsRegistry>(100, 100, 4);
  DebugStub* stub = makeStub(*registry, request, 5);
  registry->registerStub(*stub);
  // The registry's destructor clears the stub's pointer to it, so the later release frees the stub
  // without touching payloadBytes_ of a dead registry.
  registry.reset();
  EXPECT_EQ(stub->methodName(), "m");
  stub->release();
}

TEST(RecentRequestCounterTest, DefaultTickCountsInBucketZero) {
  EXPECT_EQ(detail::defaultCurrentTick(), 0u);
  gTick = 0;
  FakeRequest request("m");
  RequestsRegistry registry(0, 0, 1);
  DebugStub* counted = makeStub(registry, request, 0, true);
  DebugStub* notCounted = makeStub(registry, request, 0, false);
  registry.registerStub(*counted);
  registry.registerStub(*notCounted);
  auto snap = registry.recentRequestCounter().snapshot();
  EXPECT_EQ(snap[0], RecentRequestCounter::Bucket(1, 1));
  for (std::size_t i = 1; i < snap.size(); ++i) {
    ASSERT_EQ(snap[i], RecentRequestCounter::Bucket(0, 0)) << i;
  }
  registry.moveToFinishedList(*counted);
  // The finished limit is 1, so this pushes counted off the list; the test's own reference keeps
  // it alive until its release below.
  registry.moveToFinishedList(*notCounted);
  EXPECT_EQ(registry.recentRequestCounter().snapshot()[0], RecentRequestCounter::Bucket(1, 0));
  counted->release();
  notCounted->release();
}

TEST(RecentRequestCounterTest, SlotsCarryInFlightForwardAndBigJumpsClear) {
  ASSERT_TRUE(gTickInstalled);
  RecentRequestCounter counter;
  gTick = 1;
  counter.countArrival();
  counter.countArrival();
  gTick = 3;
  counter.countDeparture();
  auto snap = counter.snapshot();
  EXPECT_EQ(snap[0], RecentRequestCounter::Bucket(0, 1));  // tick 3
  EXPECT_EQ(snap[1], RecentRequestCounter::Bucket(0, 2));  // tick 2, carried
  EXPECT_EQ(snap[2], RecentRequestCounter::Bucket(2, 2));  // tick 1
  // A jump of 600 ticks is capped at 512 slot writes, so even the slots of ticks 1 to 3 are
  // overwritten with no arrivals and the carried 1.
  gTick = 3 + 600;
  snap = counter.snapshot();
  for (const auto& bucket : snap) {
    ASSERT_EQ(bucket, RecentRequestCounter::Bucket(0, 1));
  }
  counter.countDeparture();
  counter.countDeparture();  // nothing in flight: no effect
  EXPECT_EQ(counter.requestsInFlight(), 0u);
  gTick = 0;
}

}  // namespace
}  // namespace apache::thrift
