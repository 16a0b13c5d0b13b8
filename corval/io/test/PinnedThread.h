#pragma once

// Runs test code on a thread bound to one processor, so that the processor
// stripe it sees (AccessSpreader) cannot change under it. Only the new
// thread's affinity is set; the process keeps its own.

#include <pthread.h>
#include <sched.h>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace corval::io::test {

// The processors this process may run on, lowest first.
inline std::vector<int> allowedCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  EXPECT_EQ(0, sched_getaffinity(0, sizeof set, &set));
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) {
      cpus.push_back(cpu);
    }
  }
  return cpus;
}

// Runs `f` on a new thread bound to `cpu` and waits for it.
template <class F>
void runOnCpu(int cpu, F&& f) {
  std::thread thread([&] {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    ASSERT_EQ(0, pthread_setaffinity_np(pthread_self(), sizeof set, &set));
    f();
  });
  thread.join();
}

}  // namespace corval::io::test
