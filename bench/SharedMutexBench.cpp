// Shared-lock throughput: every thread repeatedly takes and releases one
// lock in shared mode, the read path of a read-mostly structure.

#include <pthread.h>

#include <shared_mutex>

#include <benchmark/benchmark.h>

#include "corval/synchronization/SharedMutex.h"

namespace {

corval::SharedMutex corvalLock;
std::shared_mutex stdLock;
pthread_rwlock_t rwLock = PTHREAD_RWLOCK_INITIALIZER;
// Read under the lock so the critical section is not empty.
long guarded = 0;

void BM_SharedMutexTokenless(benchmark::State& state) {
  for (auto _ : state) {
    corvalLock.lock_shared();
    benchmark::DoNotOptimize(guarded);
    corvalLock.unlock_shared();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_SharedMutexToken(benchmark::State& state) {
  for (auto _ : state) {
    corval::SharedMutexToken token;
    corvalLock.lock_shared(token);
    benchmark::DoNotOptimize(guarded);
    corvalLock.unlock_shared(token);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_StdSharedMutex(benchmark::State& state) {
  for (auto _ : state) {
    stdLock.lock_shared();
    benchmark::DoNotOptimize(guarded);
    stdLock.unlock_shared();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_PthreadRwlock(benchmark::State& state) {
  for (auto _ : state) {
    pthread_rwlock_rdlock(&rwLock);
    benchmark::DoNotOptimize(guarded);
    pthread_rwlock_unlock(&rwLock);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_SharedMutexTokenless)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();
BENCHMARK(BM_SharedMutexToken)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();
BENCHMARK(BM_StdSharedMutex)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();
BENCHMARK(BM_PthreadRwlock)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
