#pragma once

// The owner of the observer library's global version and of the threads
// that move the graph of Cores from one version to the next.
//
// Changes enter through the NextQueue: functions that, when run on its
// thread, name the node that changed. That thread drains them in batches of
// up to 1024, bumps the version once per batch and schedules the refreshes,
// which the CurrentQueue workers (--observer_manager_pool_size of them,
// named "ObserverMngr0"...) run; refreshed nodes schedule their dependents
// on the same pool. The version is bumped only when no refresh of the
// current version is queued or running.
//
// The threads start the first time a refresh or a new version is scheduled
// and stop when the process-wide updates manager singleton is destroyed;
// scheduling after that is a no-op.

#include <atomic>
#include <cstddef>
#include <memory>

#include <gflags/gflags_declare.h>

#include "corval/Function.h"
#include "corval/experimental/observer/detail/Core.h"
#include "corval/synchronization/SharedMutex.h"

DECLARE_int32(observer_manager_pool_size);

namespace corval::observer_detail {

class CurrentQueue;
class NextQueue;

class ObserverManager {
 public:
  static ObserverManager& getInstance();

  static size_t getVersion() { return getInstance().version_.load(); }

  // Whether the calling thread may refresh nodes.
  static bool inManagerThread() noexcept { return inManagerThread_; }

  // The first refresh of a new node, on the calling thread.
  static void initCore(Core& core);

  // Queues a refresh of `core` unless it is at `minVersion` already.
  static void scheduleRefresh(Core::Ptr core, size_t minVersion);

  // Hands a change to the NextQueue.
  static void scheduleNewVersion(Function<Core::Ptr()> change);

  // Returns once every change handed over before the call has become a
  // version and every refresh of it has finished. Not from a worker.
  static void waitForUpdates();

  class UpdatesManager;

 private:
  friend class UpdatesManager;
  friend class CurrentQueue;
  friend class NextQueue;

  ObserverManager() = default;

  static std::shared_ptr<UpdatesManager> lookupUpdatesManager();

  static inline thread_local bool inManagerThread_ = false;

  SharedMutexReadPriority versionMutex_;
  std::atomic<size_t> version_{1};
};

}  // namespace corval::observer_detail
