// Promise-to-continuation latency and hand-off throughput of corval futures,
// next to a std::promise/std::future pair doing the same work.

#include <benchmark/benchmark.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "corval/executors/ManualExecutor.h"
#include "corval/futures/Future.h"
#include "corval/futures/Promise.h"

namespace {

// One thread: make a pair, attach the consumer, fulfil, consume.
void BM_PromiseToContinuation_Corval(benchmark::State& state) {
  long sum = 0;
  int i = 0;
  for (auto _ : state) {
    corval::Promise<int> promise;
    // The continuation is attached before the value exists, so fulfilling the promise is what
    // releases it. It holds sum by reference, which outlives each iteration's pair.
    promise.getFuture().thenValue([&sum](int v) { sum += v; });
    promise.setValue(++i);
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_PromiseToContinuation_Corval);

void BM_PromiseToContinuation_Std(benchmark::State& state) {
  long sum = 0;
  int i = 0;
  for (auto _ : state) {
    std::promise<int> promise;
    std::future<int> future = promise.get_future();
    // Set before get(), because get() blocks and this single thread would otherwise wait for
    // itself.
    promise.set_value(++i);
    sum += future.get();
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_PromiseToContinuation_Std);

// Two threads: the value goes over and the reply comes back, each through
// a fresh pair; the time is one round trip.
void BM_CrossThreadRoundTrip_Corval(benchmark::State& state) {
  struct Slot {
    corval::Promise<int> request;
    corval::Promise<int> reply;
  };
  // Both threads make exactly this many turns, so all pairs can be built before timing starts;
  // Iterations() at the registration keeps the number, and so the memory, fixed.
  const int rounds = static_cast<int>(state.max_iterations);
  std::vector<Slot> slots(rounds);
  std::vector<corval::SemiFuture<int>> requests;
  std::vector<corval::SemiFuture<int>> replies;
  // Both vectors are filled before the echo thread starts and are not resized afterwards, so the
  // threads can index them without a lock.
  for (auto& s : slots) {
    requests.push_back(s.request.getSemiFuture());
    replies.push_back(s.reply.getSemiFuture());
  }
  std::thread echo([&] {
    for (int i = 0; i < rounds; ++i) {
      // Waits for request i, then answers with i + 1: request 5 brings reply 6. get() consumes the
      // SemiFuture, hence the move.
      slots[i].reply.setValue(std::move(requests[i]).get() + 1);
    }
  });
  int i = 0;
  for (auto _ : state) {
    slots[i].request.setValue(i);
    // Blocks until reply i arrives, so request i + 1 is not sent earlier and a single round is in
    // flight at a time.
    benchmark::DoNotOptimize(std::move(replies[i]).get());
    ++i;
  }
  // The echo thread refers to locals of this function, so it must end before they are destroyed.
  echo.join();
}
// Wall time is needed because the main thread spends much of a round waiting, which its CPU time
// would not show.
BENCHMARK(BM_CrossThreadRoundTrip_Corval)->UseRealTime()->Iterations(100000);

void BM_CrossThreadRoundTrip_Std(benchmark::State& state) {
  struct Slot {
    std::promise<int> request;
    std::promise<int> reply;
  };
  const int rounds = static_cast<int>(state.max_iterations);
  std::vector<Slot> slots(rounds);
  std::vector<std::future<int>> requests;
  std::vector<std::future<int>> replies;
  for (auto& s : slots) {
    requests.push_back(s.request.get_future());
    replies.push_back(s.reply.get_future());
  }
  std::thread echo([&] {
    for (int i = 0; i < rounds; ++i) {
      slots[i].reply.set_value(requests[i].get() + 1);
    }
  });
  int i = 0;
  for (auto _ : state) {
    slots[i].request.set_value(i);
    benchmark::DoNotOptimize(replies[i].get());
    ++i;
  }
  echo.join();
}
BENCHMARK(BM_CrossThreadRoundTrip_Std)->UseRealTime()->Iterations(100000);

constexpr int kHandOffs = 10000;

// A producer fulfils kHandOffs promises; the consumer thread runs the work
// for each value: through via onto an executor that thread drives, or by
// waiting on each std::future in turn.
void BM_ViaHandOff_Corval(benchmark::State& state) {
  for (auto _ : state) {
    corval::ManualExecutor executor;
    std::vector<corval::Promise<int>> promises(kHandOffs);
    std::atomic<int> done{0};
    long sum = 0;
    for (auto& p : promises) {
      // All chains are attached before the consumer starts. sum can be a plain long because the
      // main thread reads it only after join().
      p.getSemiFuture().via(&executor).thenValue([&](int v) {
        sum += v;
        done.fetch_add(1, std::memory_order_relaxed);
      });
    }
    std::thread consumer([&] {
      while (done.load(std::memory_order_relaxed) < kHandOffs) {
        executor.makeProgress();
      }
    });
    for (int i = 0; i < kHandOffs; ++i) {
      promises[i].setValue(i);
    }
    consumer.join();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kHandOffs);
}
BENCHMARK(BM_ViaHandOff_Corval)->UseRealTime();

void BM_ViaHandOff_Std(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<std::promise<int>> promises(kHandOffs);
    std::vector<std::future<int>> futures;
    futures.reserve(kHandOffs);
    for (auto& p : promises) {
      futures.push_back(p.get_future());
    }
    long sum = 0;
    std::thread consumer([&] {
      // Waits in index order; a value set ahead of its turn stays in its shared state until the
      // loop reaches it. Each iteration's sum is 0 + 1 + ... + 9999 = 49995000.
      for (auto& f : futures) {
        sum += f.get();
      }
    });
    for (int i = 0; i < kHandOffs; ++i) {
      promises[i].set_value(i);
    }
    consumer.join();
    benchmark::DoNotOptimize(sum);
  }
  // One item is one value handed over, so three iterations count as 30000 items.
  state.SetItemsProcessed(state.iterations() * kHandOffs);
}
BENCHMARK(BM_ViaHandOff_Std)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
