#pragma once

// One node of the observer graph: a creator function, the value it produced
// last and the nodes it read while producing it.
//
// A node records the manager version it is up to date with and the version
// at which its value last changed. A refresh re-runs the creator only when a
// node it depends on changed (or the refresh was forced); a changed value
// schedules refreshes of the nodes that read it. Change is detected by
// pointer identity, so a creator that returns the object it returned before
// stops propagation.
//
// Thread safety: getData from any thread; refresh only on a thread whose
// ObserverManager::inManagerThread() is set. Refreshes of one node are
// serialised; locks are taken from a node towards the nodes it reads.

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_set>
#include <vector>

#include "corval/Function.h"
#include "corval/synchronization/SharedMutex.h"

namespace corval::observer_detail {

class Core : public std::enable_shared_from_this<Core> {
 public:
  using Ptr = std::shared_ptr<Core>;
  using WeakPtr = std::weak_ptr<Core>;
  using Creator = Function<std::shared_ptr<const void>()>;

  struct VersionedValue {
    std::shared_ptr<const void> data;
    size_t version = 0;
  };

  // A node at version 0 without a value; ObserverManager::initCore runs its
  // first refresh.
  static Ptr create(Creator creator);

  ~Core();

  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  // The current value. Inside another node's creator, also records this
  // node as a dependency and brings it up to the manager's version first.
  VersionedValue getData();

  size_t getVersion() const noexcept { return version_.load(); }
  size_t getChangedVersion() const noexcept { return changedVersion_.load(); }

  // Brings the node up to `version`; returns the version at which its value
  // last changed. A first refresh that fails throws; later failures keep
  // the old value.
  size_t refresh(size_t version);

  void addDependent(WeakPtr dependent);
  // Drops the dependents that no longer exist.
  void pruneDependents();
  // The next refresh re-runs the creator whatever the dependencies say.
  void forceNextRefresh();

  // Diagnostics.
  size_t dependentCount();
  size_t dependencyCount();

 private:
  explicit Core(Creator creator) : creator_(std::move(creator)) {}

  SharedMutex dependentsMutex_;
  std::vector<WeakPtr> dependents_;
  SharedMutex dependenciesMutex_;
  std::unordered_set<Ptr> dependencies_;
  std::atomic<size_t> version_{0};
  std::atomic<size_t> changedVersion_{0};
  SharedMutex dataMutex_;
  VersionedValue data_;
  Creator creator_;
  std::mutex refreshMutex_;
  bool refreshForced_ = false;
};

// Collects the nodes that a creator reads. Each thread has one current
// collector; constructing one installs it, release() or destruction puts
// the previous one back.
class DependencyCollector {
 public:
  using Dependencies = std::unordered_set<Core::Ptr>;

  DependencyCollector();
  ~DependencyCollector();

  DependencyCollector(const DependencyCollector&) = delete;
  DependencyCollector& operator=(const DependencyCollector&) = delete;

  // Records `dependency` in the thread's current collector, if any.
  static void record(Core::Ptr dependency);
  static bool collecting() noexcept { return current() != nullptr; }
  // Replaces the thread's current collector; returns the previous one.
  static DependencyCollector* exchangeCurrent(DependencyCollector* collector) noexcept;

  // Restores the previous collector and hands over the collected set.
  Dependencies release();

 private:
  static DependencyCollector*& current() noexcept;

  Dependencies dependencies_;
  DependencyCollector* previous_;
  bool released_ = false;
};

}  // namespace corval::observer_detail
