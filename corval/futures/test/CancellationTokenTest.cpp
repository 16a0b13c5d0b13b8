/*
 * Exercises cancellation sources, tokens and callbacks, first on one thread, then with other
 * threads cancelling or registering. A callback is registered by its constructor and removed by
 * its destructor, so the scopes and reset() calls here decide whether it can still run. Counters
 * and flags captured by reference record what ran.
 */
#include "corval/CancellationToken.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace corval {
namespace {

TEST(CancellationTokenTest, RequestRunsCallbacksOnceAndLaterOnesAtOnce) {
  CancellationSource source;
  CancellationToken token = source.getToken();
  EXPECT_TRUE(token.canBeCancelled());
  int runs = 0;
  CancellationCallback first(token, [&] { ++runs; });
  EXPECT_EQ(runs, 0);
  // The return value tells whether cancellation had already been requested: false for the call
  // that triggers it, true for a repeat.
  EXPECT_FALSE(source.requestCancellation());
  EXPECT_TRUE(token.isCancellationRequested());
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(source.requestCancellation());  // already requested
  EXPECT_EQ(runs, 1);
  CancellationCallback late(token, [&] { ++runs; });
  EXPECT_EQ(runs, 2);
}

TEST(CancellationTokenTest, RemovedCallbackDoesNotRun) {
  CancellationSource source;
  bool ran = false;
  {
    CancellationCallback callback(source.getToken(), [&] { ran = true; });
  }
  source.requestCancellation();
  EXPECT_FALSE(ran);
}

TEST(CancellationTokenTest, TokenOutlivingItsSourcesCanNoLongerBeCancelled) {
  std::optional<CancellationSource> source(std::in_place);
  CancellationToken token = source->getToken();
  CancellationSource copy = *source;
  source.reset();
  EXPECT_TRUE(token.canBeCancelled());
  // Replacing the copy drops the last source. The token still exists, but nobody is left who could
  // request cancellation, so a callback registered now stays idle.
  copy = CancellationSource::invalid();
  EXPECT_FALSE(token.canBeCancelled());
  bool ran = false;
  CancellationCallback callback(token, [&] { ran = true; });
  EXPECT_FALSE(ran);
  EXPECT_FALSE(CancellationToken().canBeCancelled());
}

TEST(CancellationTokenTest, CallbackMayDestroyItself) {
  CancellationSource source;
  auto holder = std::make_unique<std::optional<CancellationCallback>>();
  int runs = 0;
  holder->emplace(source.getToken(), [&] {
    ++runs;
    // Destroys the callback from inside its own call. The destructor must recognise the running
    // thread here, since waiting for the call to end would deadlock.
    holder->reset();
  });
  source.requestCancellation();
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(holder->has_value());
}

TEST(CancellationTokenTest, DestructorWaitsForACallbackRunningElsewhere) {
  for (int round = 0; round < 20; ++round) {
    CancellationSource source;
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    auto callback = std::make_unique<CancellationCallback>(source.getToken(), [&] {
      started = true;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      finished = true;
    });
    std::thread canceller([&] { source.requestCancellation(); });
    // Holds back the reset until the callback is running on the other thread; the destructor must
    // then block through the sleep, or `finished` would still be false.
    while (!started) {
      std::this_thread::yield();
    }
    callback.reset();
    EXPECT_TRUE(finished);
    canceller.join();
  }
}

TEST(CancellationTokenTest, ConcurrentRegistrationAndRequestRunEveryCallbackOnce) {
  CancellationSource source;
  constexpr int kThreads = 4;
  constexpr int kPerThread = 100;
  std::atomic<int> runs{0};
  std::atomic<bool> requested{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      std::vector<std::unique_ptr<CancellationCallback>> callbacks;
      for (int i = 0; i < kPerThread; ++i) {
        // Registration races with the request: a callback is run either by the request or by its
        // own constructor, and both paths must add up to 4 * 100 = 400 runs.
        callbacks.push_back(
            std::make_unique<CancellationCallback>(source.getToken(), [&] { ++runs; }));
      }
      // Callbacks still registered must not be destroyed before the
      // request has run them.
      while (!requested) {
        std::this_thread::yield();
      }
    });
  }
  source.requestCancellation();
  requested = true;
  for (auto& t : threads) {
    t.join();
  }
  EXPECT_EQ(runs.load(), kThreads * kPerThread);
}

}  // namespace
}  // namespace corval
