/*
 * Keeps the nodes of the observer graph up to date by pull and by push. A refresh first refreshes
 * the nodes read last time, re-runs the creator if one of them changed, and after a change queues
 * the nodes that read this one. While a creator runs, the thread's current collector notes the
 * nodes whose getData is called, and after a changed result that set replaces the old
 * dependencies. Readers outside a creator get the stored value without a refresh.
 */
#include "corval/experimental/observer/detail/Core.h"

#include <exception>
#include <stdexcept>

#include <glog/logging.h>

#include "corval/ExceptionString.h"
#include "corval/experimental/observer/detail/ObserverManager.h"

namespace corval::observer_detail {

Core::Ptr Core::create(Creator creator) { return Ptr(new Core(std::move(creator))); }

Core::~Core() {
  std::unique_lock<SharedMutex> lock(dependenciesMutex_);
  // The strong count is already zero here, so the weak references to this node have expired and
  // pruning removes them.
  for (const auto& dependency : dependencies_) {
    dependency->pruneDependents();
  }
}

Core::VersionedValue Core::getData() {
  if (!DependencyCollector::collecting()) {
    std::shared_lock<SharedMutex> lock(dataMutex_);
    return data_;
  }
  DependencyCollector::record(shared_from_this());
  size_t version = ObserverManager::getVersion();
  if (version_.load() < version) {
    refresh(version);
  }
  std::shared_lock<SharedMutex> lock(dataMutex_);
  return data_;
}

size_t Core::refresh(size_t version) {
  CHECK(ObserverManager::inManagerThread());
  if (version_.load() >= version) {
    return changedVersion_.load();
  }
  std::unique_lock<std::mutex> refreshLock(refreshMutex_);
  // Another thread may have finished this version while this one waited for the lock.
  if (version_.load() >= version) {
    return changedVersion_.load();
  }
  bool needRefresh = std::exchange(refreshForced_, false) || version_.load() == 0;
  DependencyCollector collector;
  if (!needRefresh) {
    std::shared_lock<SharedMutex> lock(dependenciesMutex_);
    for (const auto& dependency : dependencies_) {
      try {
        // With version_ at 5 and a request for 7, a dependency that last changed at 7 forces a
        // re-run, while one that last changed at 4 does not. After the break, the creator's own
        // reads refresh the other nodes it needs.
        if (dependency->refresh(version) > version_.load()) {
          needRefresh = true;
          break;
        }
      } catch (...) {
        LOG(ERROR) << "Exception while checking dependencies for updates: "
                   << exceptionStr(std::current_exception());
        needRefresh = true;
        break;
      }
    }
  }
  if (!needRefresh) {
    version_.store(version);
    return changedVersion_.load();
  }
  try {
    VersionedValue fresh{creator_(), version};
    if (!fresh.data) {
      throw std::logic_error("Observer creator returned nullptr.");
    }
    bool changed;
    {
      std::shared_lock<SharedMutex> lock(dataMutex_);
      changed = data_.data != fresh.data;
    }
    if (changed) {
      {
        std::unique_lock<SharedMutex> lock(dataMutex_);
        // The old value moves into fresh and is destroyed after dataMutex_ is released, so its
        // destructor does not hold up readers.
        std::swap(data_, fresh);
      }
      // Stored before version_: a thread that sees the new version_ returns changedVersion_
      // without taking refreshMutex_ and must not get the old one.
      changedVersion_.store(version);
    }
    version_.store(version);
    if (changedVersion_.load() != version) {
      return changedVersion_.load();
    }
  } catch (...) {
    LOG(ERROR) << "Exception while refreshing Observer: " << exceptionStr(std::current_exception());
    if (version_.load() == 0) {
      throw;
    }
    // The failed run counts as done, so it is not repeated for the same version.
    version_.store(version);
    return changedVersion_.load();
  }

  DependencyCollector::Dependencies fresh = collector.release();
  {
    std::unique_lock<SharedMutex> lock(dependenciesMutex_);
    for (const auto& dependency : fresh) {
      if (dependencies_.count(dependency) == 0) {
        dependency->addDependent(weak_from_this());
      }
    }
    for (const auto& dependency : dependencies_) {
      if (fresh.count(dependency) == 0) {
        dependency->pruneDependents();
      }
    }
    dependencies_ = std::move(fresh);
  }
  refreshLock.unlock();

  std::vector<WeakPtr> dependents;
  {
    std::shared_lock<SharedMutex> lock(dependentsMutex_);
    // Copied because dropping the last reference to a dependent runs ~Core, which calls
    // pruneDependents on this node and would deadlock if dependentsMutex_ were still held.
    dependents = dependents_;
  }
  for (const auto& weak : dependents) {
    if (Ptr dependent = weak.lock()) {
      ObserverManager::scheduleRefresh(std::move(dependent), version);
    }
  }
  return changedVersion_.load();
}

void Core::addDependent(WeakPtr dependent) {
  std::unique_lock<SharedMutex> lock(dependentsMutex_);
  dependents_.push_back(std::move(dependent));
}

void Core::pruneDependents() {
  std::unique_lock<SharedMutex> lock(dependentsMutex_);
  std::erase_if(dependents_, [](const WeakPtr& w) { return w.expired(); });
}

void Core::forceNextRefresh() {
  std::lock_guard<std::mutex> lock(refreshMutex_);
  refreshForced_ = true;
}

size_t Core::dependentCount() {
  std::shared_lock<SharedMutex> lock(dependentsMutex_);
  return dependents_.size();
}

size_t Core::dependencyCount() {
  std::shared_lock<SharedMutex> lock(dependenciesMutex_);
  return dependencies_.size();
}

DependencyCollector*& DependencyCollector::current() noexcept {
  static thread_local DependencyCollector* collector = nullptr;
  return collector;
}

DependencyCollector::DependencyCollector() : previous_(current()) { current() = this; }

DependencyCollector::~DependencyCollector() {
  if (!released_) {
    release();
  }
}

void DependencyCollector::record(Core::Ptr dependency) {
  DependencyCollector* collector = current();
  if (collector != nullptr) {
    collector->dependencies_.insert(std::move(dependency));
  }
}

DependencyCollector* DependencyCollector::exchangeCurrent(DependencyCollector* collector) noexcept {
  return std::exchange(current(), collector);
}

// Call at most once: previous_ is cleared, so a second call would install null as the current
// collector. released_ keeps the destructor from doing that.
DependencyCollector::Dependencies DependencyCollector::release() {
  released_ = true;
  current() = previous_;
  previous_ = nullptr;
  return std::move(dependencies_);
}

}  // namespace corval::observer_detail
