/*
 * Keeps the registry of singleton holders, tears them down in two passes, and reports misuse.
 * Holders register themselves, then each creation appends to the creation order and schedules the
 * vault for destruction at exit. destroyInstances first closes the vault to new creations, then
 * takes that order and walks it forwards to prepare and backwards to destroy. Separate locks guard
 * the state, the registry, the creation order and the shutdown log, so slow teardown runs with
 * none of them held.
 */
#include "corval/Singleton.h"

#include <execinfo.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include <glog/logging.h>

#include "corval/Demangle.h"
#include "corval/Format.h"
#include "corval/ThreadLocal.h"
#include "corval/system/AtFork.h"

namespace corval {
namespace detail {

namespace {

// Captures at most 64 frames, its own included. backtrace_symbols returns one allocated block, so
// a single free releases it; when it returns null, each frame prints as "?".
std::string stackTrace() {
  void* frames[64];
  int n = backtrace(frames, 64);
  char** symbols = backtrace_symbols(frames, n);
  std::ostringstream out;
  for (int i = 0; i < n; ++i) {
    out << "    @ " << (symbols != nullptr ? symbols[i] : "?") << '\n';
  }
  std::free(symbols);
  return out.str();
}

}  // namespace

std::string TypeDescriptor::name() const {
  std::string result = demangle(type_.name()).toStdString();
  if (tag_ != std::type_index(typeid(DefaultTag))) {
    result += "/";
    result += demangle(tag_.name()).toStdString();
  }
  return result;
}

// Registration at namespace scope runs before main() can set up logging, so this writes straight
// to cerr.
void singletonWarnDoubleRegistrationAndAbort(const TypeDescriptor& type) {
  std::cerr << "Double registration of singletons of the same underlying type; check for "
               "multiple definitions of type corval::Singleton<"
            << type.name() << ">\n";
  std::cerr.flush();
  std::abort();
}

void singletonWarnCreateCircularDependencyAndAbort(const TypeDescriptor& type) {
  LOG(FATAL) << "circular singleton dependency: " << type.name();
  // LOG(FATAL) already ends the process; the abort keeps the [[noreturn]] promise plain to the
  // compiler.
  std::abort();
}

void singletonWarnCreateUnregisteredAndAbort(const TypeDescriptor& type) {
  LOG(FATAL) << "Creating instance for unregistered singleton: " << type.name() << "\n"
             << "Stacktrace:\n"
             << stackTrace();
  std::abort();
}

void singletonWarnCreateBeforeRegistrationCompleteAndAbort(const TypeDescriptor& type) {
  LOG(FATAL) << "Singleton " << type.name() << " requested before "
             << "registrationComplete() call.\n"
             << "This usually means that either main() never called registrationComplete(), "
             << "or singleton was requested before registrationComplete() was called.\n"
             << "Stacktrace:\n"
             << stackTrace();
  std::abort();
}

void singletonWarnDestroyInstanceLeak(const TypeDescriptor& type, const void* ptr) {
  LOG(ERROR) << "Singleton of type " << type.name() << " has a "
             << "living reference at destroyInstances time; beware! Raw "
             << "pointer is " << ptr << ". It is very likely "
             << "that some other singleton is holding a shared_ptr to it. "
             << "This singleton will be leaked (even if a shared_ptr to it "
             << "is eventually released).";
}

// Runs in the shared_ptr deleter, on the thread that dropped the last reference, so the trace
// points at the late holder.
void singletonPrintDestructionStackTrace(const TypeDescriptor& type) {
  LOG(ERROR) << "Singleton " << type.name() << " was released.\n"
             << "Stacktrace:\n"
             << stackTrace();
}

void singletonLogUseAfterFork(const TypeDescriptor& type) {
  LOG(ERROR) << "Attempting to use singleton " << type.name() << " in child process after fork";
}

void singletonLogDestroyAfterFork(const TypeDescriptor& type) {
  LOG(ERROR) << "Attempting to destroy singleton " << type.name() << " in child process after fork";
}

void singletonThrowNullCreator(const std::type_info& type) {
  throw std::logic_error(
      format("nullptr_t should be passed if you want {} to be default constructed",
             demangle(type).toStdString()));
}

}  // namespace detail

namespace {

// Vaults whose singletons the exit-time handlers destroy.
struct ScheduledVaults {
  std::mutex mutex;
  // In order of first scheduling, each vault at most once.
  std::vector<SingletonVault*> vaults;
};

ScheduledVaults& scheduledVaults() {
  return detail::StaticSingletonManagerWithRtti::create<ScheduledVaults>();
}

// Runs once for each atexit registration. A repeated run finds the creation order already emptied
// and destroys nothing more.
void destroyScheduledVaults() {
  std::vector<SingletonVault*> vaults;
  {
    ScheduledVaults& s = scheduledVaults();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Copied so the lock is free during destruction: a teardown that creates a singleton in
    // another vault calls scheduleDestroyInstances, which takes this mutex.
    vaults = s.vaults;
  }
  for (auto it = vaults.rbegin(); it != vaults.rend(); ++it) {
    (*it)->destroyInstances();
  }
}

}  // namespace

SingletonVault::SingletonVault(Type type) : type_(type) {
  // The registry lock is held across fork so the child can walk it.
  AtFork::registerHandler(
      this, [this] { return singletonsMutex_.try_lock(); }, [this] { singletonsMutex_.unlock(); },
      [this] {
        flagChildrenAfterFork();
        singletonsMutex_.unlock();
      });
}

SingletonVault::~SingletonVault() { AtFork::unregisterHandler(this); }

void SingletonVault::registerSingleton(detail::SingletonHolderBase* holder) {
  std::shared_lock<SharedMutexReadPriority> lock(stateMutex_);
  if (state_.state != State::Running) {
    throw std::logic_error("Unexpected singleton state change");
  }
  // A late registration in a strict vault is only reported; it still goes into the map.
  if (state_.registrationComplete && type_ == Type::Strict) {
    LOG(ERROR) << "Registering singleton after registrationComplete().";
  }
  std::lock_guard<std::mutex> map(singletonsMutex_);
  singletons_.emplace(holder->type(), holder);
}

void SingletonVault::registrationComplete() {
  std::unique_lock<SharedMutexReadPriority> lock(stateMutex_);
  state_.registrationComplete = true;
}

void SingletonVault::destroyInstances() {
  {
    // The exclusive lock waits for creations in progress, which hold it shared. A create function
    // must therefore not call destroyInstances.
    std::unique_lock<SharedMutexReadPriority> lock(stateMutex_);
    state_.state = State::Quiescing;
  }
  std::vector<detail::TypeDescriptor> order;
  {
    std::unique_lock<SingletonSharedMutex> lock(creationOrderMutex_);
    // Taking the list leaves it empty, so a later call handles only what was created after
    // reenableInstances.
    order.swap(creationOrder_);
  }
  std::vector<detail::SingletonHolderBase*> holders;
  {
    // Holders are collected first so the registry lock is not held through waits of up to 5
    // seconds or through teardowns that may query the vault.
    std::lock_guard<std::mutex> map(singletonsMutex_);
    for (const auto& type : order) {
      auto it = singletons_.find(type);
      if (it != singletons_.end()) {
        holders.push_back(it->second);
      }
    }
  }
  {
    // This scope ends the deleter, which has taken the main pointers, before any destroyInstance
    // starts waiting for references to go.
    ReadMostlyDeleter deleter;
    for (auto* holder : holders) {
      holder->prepareDestroy(deleter);
    }
  }
  for (auto it = holders.rbegin(); it != holders.rend(); ++it) {
    (*it)->destroyInstance();
  }
}

// Recreates nothing itself: destroyed holders are Dead, so the next tryGet runs their create
// function again.
void SingletonVault::reenableInstances() {
  std::unique_lock<SharedMutexReadPriority> lock(stateMutex_);
  state_.state = State::Running;
}

void SingletonVault::scheduleDestroyInstances() {
  // The thread-local registry must outlive the exit-time destruction, so it
  // is created before the handler is registered.
  (void)threadlocal_detail::StaticMeta<void>::instance();
  ScheduledVaults& s = scheduledVaults();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (std::find(s.vaults.begin(), s.vaults.end(), this) == s.vaults.end()) {
      s.vaults.push_back(this);
    }
  }
  // Registered on every call, not once per vault. Exit handlers run in reverse order, so a
  // singleton created later gets a handler that precedes the destructors of statics its create
  // function built.
  std::atexit(&destroyScheduledVaults);
}

// A normal destruction logs "Destroying X" and then "X destroyed."; one that times out logs
// neither. A lone first entry means the teardown did not return.
void SingletonVault::addToShutdownLog(std::string message) {
  std::unique_lock<SingletonSharedMutex> lock(shutdownLogMutex_);
  shutdownLog_.push_back(std::move(message));
}

std::vector<std::string> SingletonVault::getShutdownLog() const {
  std::shared_lock<SingletonSharedMutex> lock(shutdownLogMutex_);
  return shutdownLog_;
}

size_t SingletonVault::registeredSingletonCount() const {
  std::lock_guard<std::mutex> map(singletonsMutex_);
  return singletons_.size();
}

// Counts by outstanding strong references, not by holder state, so a leaked instance still counts
// while someone holds it.
size_t SingletonVault::livingSingletonCount() const {
  std::lock_guard<std::mutex> map(singletonsMutex_);
  size_t n = 0;
  for (const auto& [type, holder] : singletons_) {
    n += holder->instanceIsAlive() ? 1 : 0;
  }
  return n;
}

void SingletonVault::appendCreationOrder(const detail::TypeDescriptor& type) {
  std::unique_lock<SingletonSharedMutex> lock(creationOrderMutex_);
  creationOrder_.push_back(type);
}

// Takes no lock: the fork handler calls it in the child with singletonsMutex_ already held, and
// locking again would deadlock.
void SingletonVault::flagChildrenAfterFork() {
  for (const auto& [type, holder] : singletons_) {
    holder->flagChildAfterFork();
  }
}

}  // namespace corval
