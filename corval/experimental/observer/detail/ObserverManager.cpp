/*
 * Runs the graph's updates in numbered versions. One thread gathers queued changes into a batch,
 * raises the version under an exclusive lock on versionMutex_ and queues a refresh of each changed
 * node for a pool of threads. A queued refresh carries a shared lock on versionMutex_ until it is
 * done, and schedules its dependents while still holding it. So a new version starts only when the
 * whole previous wave has finished, and waitForUpdates relies on the same lock.
 */
#include "corval/experimental/observer/detail/ObserverManager.h"

#include <exception>
#include <thread>
#include <vector>

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "corval/ExceptionString.h"
#include "corval/Format.h"
#include "corval/ScopeGuard.h"
#include "corval/Singleton.h"
#include "corval/Unit.h"
#include "corval/fibers/FiberManager.h"
#include "corval/futures/Future.h"
#include "corval/futures/Promise.h"
#include "corval/synchronization/UnboundedQueue.h"
#include "corval/system/ThreadName.h"

DEFINE_int32(observer_manager_pool_size, 4, "How many internal threads ObserverManager should use");

namespace corval::observer_detail {

namespace {
constexpr const char* kThreadNamePrefix = "ObserverMngr";
constexpr size_t kMaxBatch = 1024;
}  // namespace

class alignas(128) CurrentQueue {
 public:
  CurrentQueue() {
    if (FLAGS_observer_manager_pool_size < 1) {
      LOG(ERROR) << "--observer_manager_pool_size should be >= 1";
      FLAGS_observer_manager_pool_size = 1;
    }
    for (int i = 0; i < FLAGS_observer_manager_pool_size; ++i) {
      threads_.emplace_back([this, i] { run(i); });
    }
  }

  ~CurrentQueue() {
    // One empty function per thread: a thread leaves its loop on the first one it takes, so four
    // threads use up four.
    for (size_t i = 0; i < threads_.size(); ++i) {
      queue_.enqueue(Function<void()>());
    }
    for (auto& t : threads_) {
      t.join();
    }
    CHECK(queue_.empty());
  }

  void add(Function<void()> task) { queue_.enqueue(std::move(task)); }

 private:
  void run(int index);

  UMPMCQueue<Function<void()>> queue_;
  std::vector<std::thread> threads_;
};

class alignas(128) NextQueue {
 public:
  explicit NextQueue(ObserverManager& manager);

  ~NextQueue() {
    stopping_.store(true);
    // Wakes the thread from its blocking dequeue; it then sees stopping_ and returns, dropping the
    // changes still queued.
    queue_.enqueue([] { return Core::Ptr(); });
    thread_.join();
  }

  void add(Function<Core::Ptr()> change) { queue_.enqueue(std::move(change)); }

  void waitUntilDrained() {
    Promise<Unit> promise;
    SemiFuture<Unit> future = promise.getSemiFuture();
    {
      std::unique_lock<SharedMutex> lock(drainWaitersMutex_);
      // Registered before the empty change is added, so the round that handles that change cannot
      // miss the promise. The empty change wakes the thread when nothing else is queued.
      drainWaiters_.push_back(std::move(promise));
    }
    add([] { return Core::Ptr(); });
    std::move(future).get();
  }

 private:
  void run();

  ObserverManager& manager_;
  UMPSCQueue<Function<Core::Ptr()>> queue_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  SharedMutex drainWaitersMutex_;
  std::vector<Promise<Unit>> drainWaiters_;
};

class ObserverManager::UpdatesManager {
 public:
  UpdatesManager()
      : currentQueue_(std::make_unique<CurrentQueue>()),
        nextQueue_(std::make_unique<NextQueue>(ObserverManager::getInstance())) {}

  ~UpdatesManager() {
    nextQueue_.reset();
    currentQueue_.reset();
  }

  void enqueueCurrent(Function<void()> task) { currentQueue_->add(std::move(task)); }
  void enqueueNext(Function<Core::Ptr()> change) { nextQueue_->add(std::move(change)); }
  void waitForNextDrained() { nextQueue_->waitUntilDrained(); }

 private:
  std::unique_ptr<CurrentQueue> currentQueue_;
  std::unique_ptr<NextQueue> nextQueue_;
};

namespace {
Singleton<ObserverManager::UpdatesManager> theUpdatesManager([] {
  return new ObserverManager::UpdatesManager();
});
}  // namespace

void CurrentQueue::run(int index) {
  setThreadName(format("{}{}", kThreadNamePrefix, index));
  ObserverManager::inManagerThread_ = true;
  while (true) {
    // Declared inside the loop so that the task, and the version lock it carries, is destroyed
    // before the next dequeue blocks.
    Function<void()> task = queue_.dequeue();
    if (!task) {
      return;
    }
    try {
      task();
    } catch (...) {
      LOG(ERROR) << "Exception while running CurrentQueue task: "
                 << exceptionStr(std::current_exception());
    }
  }
}

NextQueue::NextQueue(ObserverManager& manager) : manager_(manager) {
  // Started in the body because run() uses stopping_ and the drain members, which are declared
  // after thread_ and so are built later.
  thread_ = std::thread([this] { run(); });
}

void NextQueue::run() {
  setThreadName(format("{}NQ", kThreadNamePrefix));
  while (true) {
    std::vector<Core::Ptr> batch;
    Function<Core::Ptr()> change = queue_.dequeue();
    while (true) {
      if (stopping_.load()) {
        return;
      }
      if (Core::Ptr core = change()) {
        batch.push_back(std::move(core));
      }
      if (batch.size() == kMaxBatch) {
        break;
      }
      // Takes what is already queued without waiting: three changes pending at version 7 lead to
      // one version 8 and at most three refreshes.
      std::optional<Function<Core::Ptr()>> next = queue_.tryDequeue();
      if (!next) {
        break;
      }
      change = std::move(*next);
    }
    size_t version;
    {
      // Waits for the refreshes of the current version. Forcing the nodes under this lock means no
      // refresh at the old version can use up the flag.
      std::unique_lock<SharedMutexReadPriority> lock(manager_.versionMutex_);
      for (auto& core : batch) {
        core->forceNextRefresh();
      }
      version = manager_.version_.fetch_add(1) + 1;
    }
    // Done after the lock is released, since scheduleRefresh takes it shared and would otherwise
    // block this thread on itself.
    for (auto& core : batch) {
      ObserverManager::scheduleRefresh(core, version);
    }
    {
      std::unique_lock<SharedMutex> lock(drainWaitersMutex_);
      if (queue_.empty()) {
        for (auto& waiter : drainWaiters_) {
          waiter.setValue();
        }
        drainWaiters_.clear();
      }
    }
  }
}

ObserverManager& ObserverManager::getInstance() {
  static ObserverManager* instance = new ObserverManager();
  return *instance;
}

std::shared_ptr<ObserverManager::UpdatesManager> ObserverManager::lookupUpdatesManager() {
  return Singleton<UpdatesManager>::tryGet();
}

void ObserverManager::initCore(Core& core) {
  ObserverManager& instance = getInstance();
  auto refresh = [&core, &instance] {
    // Core::refresh checks this flag. The saved value is restored, not false, since a creator on a
    // pool thread may itself build an observer.
    bool saved = std::exchange(inManagerThread_, true);
    auto restore = makeGuard([saved]() noexcept { inManagerThread_ = saved; });
    std::shared_lock<SharedMutexReadPriority> lock(instance.versionMutex_);
    core.refresh(instance.version_.load());
  };
  fibers::FiberManager* fm = fibers::FiberManager::getFiberManagerUnsafe();
  if (fm != nullptr && fm->hasActiveFiber()) {
    fm->runInMainContext(refresh);
  } else {
    refresh();
  }
}

void ObserverManager::scheduleRefresh(Core::Ptr core, size_t minVersion) {
  if (core->getVersion() >= minVersion) {
    return;
  }
  std::shared_ptr<UpdatesManager> updates = lookupUpdatesManager();
  if (!updates) {
    return;
  }
  ObserverManager& instance = getInstance();
  // Taken here but released on a pool thread, so the mutex must allow that. A refresh that already
  // holds a shared lock also gets here, so a waiting writer must not hold back new readers, or
  // both would wait forever.
  std::shared_lock<SharedMutexReadPriority> lock(instance.versionMutex_);
  // The task's captures go in reverse: the lock is released before the node.
  updates->enqueueCurrent([core = std::move(core), &instance, lock = std::move(lock)]() mutable {
    core->refresh(instance.version_.load());
  });
}

void ObserverManager::scheduleNewVersion(Function<Core::Ptr()> change) {
  if (std::shared_ptr<UpdatesManager> updates = lookupUpdatesManager()) {
    updates->enqueueNext(std::move(change));
  }
}

void ObserverManager::waitForUpdates() {
  std::shared_ptr<UpdatesManager> updates = lookupUpdatesManager();
  if (!updates) {
    return;
  }
  ObserverManager& instance = getInstance();
  updates->waitForNextDrained();
  // Granted once the scheduled refreshes, and the dependents they queued, have released their
  // shared locks. Calling this from a creator or callback would block forever, since the refresh
  // running it holds such a lock.
  std::unique_lock<SharedMutexReadPriority> lock(instance.versionMutex_);
}

}  // namespace corval::observer_detail
