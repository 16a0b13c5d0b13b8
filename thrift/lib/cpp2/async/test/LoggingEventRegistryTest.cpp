/*
 * Checks the process-wide logging registry and the sampling helper. A test factory is placed in
 * the factory slot during static initialization, so lookups build through it, while two globals
 * count its calls and can make it throw. Tests that need a fresh registry call
 * mockLoggingEventRegistry() first, which makes the next lookup build again. The counter is shared
 * by the tests, so they compare it with a value read beforehand and not with a fixed number.
 */
#include "thrift/lib/cpp2/async/LoggingEventRegistry.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace apache::thrift {
namespace {

// The factory slot takes one function per process: a test factory that
// behaves as the default unless told otherwise.
int gFactoryCalls = 0;
bool gFactoryThrows = false;
std::unique_ptr<LoggingEventRegistry> testFactory() {
  ++gFactoryCalls;
  if (gFactoryThrows) {
    throw std::runtime_error("factory failed");
  }
  return detail::defaultCreateLoggingEventRegistry();
}
// The result is kept so that a test can assert that the slot accepted the factory; without that
// the call counts would mean nothing.
const bool gFactoryInstalled = detail::createLoggingEventRegistry.set(&testFactory);

TEST(LoggingEventRegistryTest, DefaultHandlersAreSharedPerKind) {
  const LoggingEventRegistry& registry = getLoggingEventRegistry();
  EXPECT_EQ(&registry.serverEventHandler("a"), &registry.serverEventHandler("b"));
  EXPECT_EQ(&registry.connectionEventHandler("a"), &registry.connectionEventHandler("b"));
  EXPECT_EQ(&registry.applicationEventHandler("framework_metadata_construction"),
            &registry.applicationEventHandler("other"));
  EXPECT_EQ(&registry.serverTrackerHandler("a"), &registry.serverTrackerHandler("b"));
  const void* kinds[] = {&registry.serverEventHandler("k"), &registry.connectionEventHandler("k"),
                         &registry.applicationEventHandler("k"),
                         &registry.serverTrackerHandler("k")};
  // Compares each pair once: 3 + 2 + 1 = 6 comparisons.
  for (std::size_t i = 0; i < 4; ++i) {
    for (std::size_t j = i + 1; j < 4; ++j) {
      EXPECT_NE(kinds[i], kinds[j]);
    }
  }
  bool evaluated = false;
  // The data is passed as a function so that a handler that logs nothing never pays for building
  // it.
  registry.applicationEventHandler("k").log([&] {
    evaluated = true;
    return std::string("data");
  });
  EXPECT_FALSE(evaluated);
}

TEST(LoggingEventRegistryTest, OneInstanceUntilMockedAndTheFactoryIsUsed) {
  ASSERT_TRUE(gFactoryInstalled);
  const LoggingEventRegistry& first = getLoggingEventRegistry();
  const int calls = gFactoryCalls;
  EXPECT_EQ(&getLoggingEventRegistry(), &first);
  EXPECT_EQ(gFactoryCalls, calls);

  mockLoggingEventRegistry();
  const LoggingEventRegistry& second = getLoggingEventRegistry();
  EXPECT_NE(&second, &first);
  EXPECT_EQ(gFactoryCalls, calls + 1);
  // The old one is still usable.
  EXPECT_EQ(&first.serverEventHandler("x"), &second.serverEventHandler("x"));
}

TEST(LoggingEventRegistryTest, AThrowingFactoryLeavesNothingMade) {
  mockLoggingEventRegistry();
  gFactoryThrows = true;
  EXPECT_THROW(getLoggingEventRegistry(), std::runtime_error);
  // The flag is global, so it must be cleared before the next lookup, which has to build
  // successfully after the failure.
  gFactoryThrows = false;
  const LoggingEventRegistry& made = getLoggingEventRegistry();
  EXPECT_EQ(&getLoggingEventRegistry(), &made);
}

TEST(LoggingEventRegistryTest, ConcurrentFirstUseMakesOne) {
  mockLoggingEventRegistry();
  const int calls = gFactoryCalls;
  std::vector<const LoggingEventRegistry*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // Each thread writes only its own element of a vector sized beforehand, so no lock is needed;
    // the joins order these writes before the reads.
    threads.emplace_back([&seen, i] { seen[i] = &getLoggingEventRegistry(); });
  }
  for (auto& t : threads) {
    t.join();
  }
  EXPECT_EQ(gFactoryCalls, calls + 1);
  for (const auto* r : seen) {
    EXPECT_EQ(r, seen[0]);
  }
}

TEST(SampleOneInTest, EdgesAndRate) {
  EXPECT_FALSE(sampleOneIn(0));
  EXPECT_FALSE(sampleOneIn(-5));
  EXPECT_TRUE(sampleOneIn(1));
  int hits = 0;
  for (int i = 0; i < 40000; ++i) {
    hits += sampleOneIn(4) ? 1 : 0;
  }
  // Expected 10000, standard deviation about 87.
  EXPECT_GT(hits, 9000);
  EXPECT_LT(hits, 11000);
  // Ranges wider than 32 bits draw twice and still hit rarely.
  int wideHits = 0;
  for (int i = 0; i < 1000; ++i) {
    wideHits += sampleOneIn(std::int64_t{1} << 40) ? 1 : 0;
  }
  // With a chance of 1 in 2^40 per draw, a hit in 1000 draws has odds of about one in a billion.
  EXPECT_EQ(wideHits, 0);
}

}  // namespace
}  // namespace apache::thrift
