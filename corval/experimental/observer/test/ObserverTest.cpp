/*
 * Tests how observers follow their sources: refresh order, callbacks, coalescing, failing creators
 * and the manager's threads. A test changes a SimpleObservable, calls waitForUpdates so that the
 * workers finish, then checks values, versions or callback counts; without that wait the checks
 * would race with the refreshes. The manager is shared by the whole process, so versions are
 * compared with one read earlier in the same test instead of with fixed numbers.
 */
#include "corval/experimental/observer/Observer.h"

#include <dirent.h>

#include <atomic>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "corval/experimental/observer/SimpleObservable.h"
#include "corval/synchronization/Baton.h"

namespace corval::observer {
namespace {

using observer_detail::ObserverManager;

// A chain of source, doubled and plusOne: 1 gives 2 and then 3, and 5 gives 10 and 11.
TEST(Observer, DependentsFollowInVersionOrder) {
  SimpleObservable<int> source(1);
  Observer<int> base = source.getObserver();
  auto doubled = createObserver([base] { return std::make_shared<const int>(**base * 2); });
  auto plusOne = createObserver([doubled] { return **doubled + 1; });
  EXPECT_EQ(**plusOne, 3);
  size_t before = (*plusOne).getVersion();
  for (int v : {5, 6, 7}) {
    source.setValue(v);
    // Waiting inside the loop keeps 5, 6 and 7 from being merged into one version, so the version
    // must grow on each pass.
    ObserverManager::waitForUpdates();
    EXPECT_EQ(**doubled, 2 * v);
    EXPECT_EQ(**plusOne, 2 * v + 1);
    size_t now = (*plusOne).getVersion();
    EXPECT_GT(now, before);
    EXPECT_LE((*doubled).getVersion(), now);
    before = now;
  }
}

TEST(Observer, RegisterCallbackCallsBackOnceBeforeReturning) {
  SimpleObservable<int> source(10);
  std::vector<int> seen;
  std::mutex mutex;
  auto record = [&](Snapshot<int> s) {
    std::lock_guard<std::mutex> lock(mutex);
    seen.push_back(*s);
  };
  // The first call is over when registerCallback returns, which is why `seen` is read below
  // without the mutex; later calls come from a worker and need it.
  CallbackHandle handle = registerCallback(source.getObserver(), record);
  EXPECT_EQ(seen, std::vector<int>{10});
  source.setValue(11);
  ObserverManager::waitForUpdates();
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(seen, (std::vector<int>{10, 11}));
  }
  handle.cancel();
  source.setValue(12);
  ObserverManager::waitForUpdates();
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(seen, (std::vector<int>{10, 11}));
}

TEST(Observer, BurstOfChangesCoalescesIntoOneVersion) {
  SimpleObservable<int> source(0);
  std::atomic<int> calls{0};
  std::atomic<int> last{-1};
  CallbackHandle handle = registerCallback(source.getObserver(), [&](Snapshot<int> s) {
    calls.fetch_add(1);
    last.store(*s);
  });
  ObserverManager::waitForUpdates();
  calls.store(0);
  // Hold the NextQueue thread so the whole burst is queued behind one change.
  Baton release;
  Baton holding;
  // The function holds references to both batons, so the test may not return before waitForUpdates
  // has seen it finish. The null Core it returns names no node to refresh.
  ObserverManager::scheduleNewVersion([&] {
    holding.post();
    release.wait();
    return observer_detail::Core::Ptr();
  });
  // Goes on once the thread is inside the function; the 100 changes then pile up behind it and fit
  // in one batch.
  holding.wait();
  size_t versionBefore = ObserverManager::getVersion();
  for (int i = 1; i <= 100; ++i) {
    source.setValue(i);
  }
  release.post();
  ObserverManager::waitForUpdates();
  // One change took effect; a drain marker of the earlier wait may add a
  // version of its own.
  EXPECT_LE(ObserverManager::getVersion(), versionBefore + 2);
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(last.load(), 100);
}

// The parity of 1 is 1, and registering makes call one. Setting 3 gives 1 again and no call;
// setting 4 gives 0 and call two.
TEST(Observer, DistinctObserverStopsEqualResults) {
  SimpleObservable<int> source(1);
  Observer<int> base = source.getObserver();
  auto parity = createDistinctObserver([base] { return **base % 2; });
  std::atomic<int> calls{0};
  CallbackHandle handle = registerCallback(parity, [&](Snapshot<int>) { calls.fetch_add(1); });
  source.setValue(3);
  ObserverManager::waitForUpdates();
  EXPECT_EQ(calls.load(), 1);
  source.setValue(4);
  ObserverManager::waitForUpdates();
  EXPECT_EQ(calls.load(), 2);
  EXPECT_EQ(**parity, 0);
}

// A creator that fails on its first run makes createObserver throw, with std::logic_error for a
// null result. A failure in a later refresh keeps the last good value: 2 throws and leaves 1, then
// 3 is taken as usual.
TEST(Observer, CreatorFailures) {
  EXPECT_THROW(createObserver([]() -> std::shared_ptr<const int> { return nullptr; }),
               std::logic_error);
  EXPECT_THROW(createObserver([]() -> int { throw std::runtime_error("first"); }),
               std::runtime_error);
  SimpleObservable<int> source(1);
  Observer<int> base = source.getObserver();
  auto fragile = createObserver([base] {
    int v = **base;
    if (v == 2) {
      throw std::runtime_error("later failure");
    }
    return v;
  });
  source.setValue(2);
  ObserverManager::waitForUpdates();
  EXPECT_EQ(**fragile, 1);
  source.setValue(3);
  ObserverManager::waitForUpdates();
  EXPECT_EQ(**fragile, 3);
}

TEST(ObserverDeathTest, RefreshOutsideManagerThreadIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto core = observer_detail::Core::create([] { return std::make_shared<const int>(1); });
  EXPECT_DEATH(core->refresh(1), "Check failed: ObserverManager::inManagerThread\\(\\) ");
}

// Reads the names Linux reports for the threads of this process. A thread that ends during the
// scan is left out, and equal names collapse in the set.
std::set<std::string> threadNames() {
  std::set<std::string> names;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) {
    return names;
  }
  while (dirent* e = readdir(dir)) {
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string name;
    if (std::getline(comm, name)) {
      names.insert(name);
    }
  }
  closedir(dir);
  return names;
}

TEST(ObserverManagerThreads, CarryTheirNames) {
  SimpleObservable<int> source(1);
  (void)source.getObserver();
  ObserverManager::waitForUpdates();
  // A worker names itself when it starts running, in no set order.
  auto allNamed = [](const std::set<std::string>& names) {
    for (int i = 0; i < FLAGS_observer_manager_pool_size; ++i) {
      if (names.count("ObserverMngr" + std::to_string(i)) == 0) {
        return false;
      }
    }
    return names.count("ObserverMngrNQ") != 0;
  };
  std::set<std::string> names;
  for (int attempt = 0; attempt < 500; ++attempt) {
    names = threadNames();
    if (allNamed(names)) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (int i = 0; i < FLAGS_observer_manager_pool_size; ++i) {
    EXPECT_EQ(names.count("ObserverMngr" + std::to_string(i)), 1u) << i;
  }
  EXPECT_EQ(names.count("ObserverMngrNQ"), 1u);
  EXPECT_EQ(FLAGS_observer_manager_pool_size, 4);
}

// Runs in a fresh child process, so the flag is 0 before the manager's threads first start. The
// child must raise it to 1, log the message and start ObserverMngr0 but no ObserverMngr1; it
// reports this as exit status 0.
TEST(ObserverManagerDeathTest, PoolSizeBelowOneRunsOneWorker) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        FLAGS_observer_manager_pool_size = 0;
        SimpleObservable<int> source(1);
        (void)source.getObserver();
        ObserverManager::waitForUpdates();
        std::set<std::string> names;
        for (int attempt = 0; attempt < 500 && names.count("ObserverMngr0") == 0; ++attempt) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
          names = threadNames();
        }
        bool ok = FLAGS_observer_manager_pool_size == 1 && names.count("ObserverMngr0") == 1 &&
                  names.count("ObserverMngr1") == 0;
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "--observer_manager_pool_size should be >= 1");
}

}  // namespace
}  // namespace corval::observer
