#pragma once

// Process-wide singletons with a controlled lifetime.
//
// A source file registers a singleton at namespace scope:
//
//   corval::Singleton<Widget> theWidget;                        // new Widget()
//   corval::Singleton<Gadget> theGadget([] { return new Gadget(3); });
//
// and any thread obtains it with Singleton<Widget>::tryGet(), which creates
// it on first use and returns a strong reference (empty once it has been
// destroyed). Every singleton of a vault is destroyed in reverse creation
// order at exit (or by SingletonVault::destroyInstances): destruction waits
// up to 5 seconds for references handed out to be dropped, and leaks the
// object with an ERROR report if one is still held.
//
// Misuse ends the process: registering a type twice, creating an
// unregistered one, or asking for a singleton from inside its own create
// function.
//
// Thread safety: tryGet from any thread (lock-free once created); creation
// is serialised per singleton. Lock order: a holder's mutex, then the
// vault's state lock (shared), then its creation-order lock.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "corval/detail/PerCoreSharedPtr.h"
#include "corval/detail/ReadMostlySharedPtr.h"
#include "corval/detail/Singleton.h"
#include "corval/detail/StaticSingletonManager.h"
#include "corval/synchronization/Baton.h"
#include "corval/synchronization/SharedMutex.h"

namespace corval {

class SingletonVault;

namespace detail {

// Identifies a singleton: its type and its tag.
class TypeDescriptor {
 public:
  TypeDescriptor(const std::type_info& type, const std::type_info& tag) : type_(type), tag_(tag) {}

  // The demangled type name, with "/" and the demangled tag name unless the
  // tag is DefaultTag.
  std::string name() const;

  bool operator==(const TypeDescriptor& other) const {
    return type_ == other.type_ && tag_ == other.tag_;
  }

  struct Hash {
    size_t operator()(const TypeDescriptor& t) const noexcept {
      return t.type_.hash_code() * 31 + t.tag_.hash_code();
    }
  };

 private:
  std::type_index type_;
  std::type_index tag_;
};

[[noreturn]] void singletonWarnDoubleRegistrationAndAbort(const TypeDescriptor& type);
[[noreturn]] void singletonWarnCreateCircularDependencyAndAbort(const TypeDescriptor& type);
[[noreturn]] void singletonWarnCreateUnregisteredAndAbort(const TypeDescriptor& type);
[[noreturn]] void singletonWarnCreateBeforeRegistrationCompleteAndAbort(const TypeDescriptor& type);
void singletonWarnDestroyInstanceLeak(const TypeDescriptor& type, const void* ptr);
void singletonPrintDestructionStackTrace(const TypeDescriptor& type);
void singletonLogUseAfterFork(const TypeDescriptor& type);
void singletonLogDestroyAfterFork(const TypeDescriptor& type);
[[noreturn]] void singletonThrowNullCreator(const std::type_info& type);

// The per-type bookkeeping that the vault drives.
class SingletonHolderBase {
 public:
  explicit SingletonHolderBase(TypeDescriptor type) : type_(type) {}
  virtual ~SingletonHolderBase() = default;

  const TypeDescriptor& type() const noexcept { return type_; }

  // Whether an instance exists that someone still references.
  virtual bool instanceIsAlive() = 0;
  // Creates the instance unless it is living.
  virtual void createInstance() = 0;
  virtual bool creationBegun() = 0;
  // First step of destruction, in creation order.
  virtual void prepareDestroy(ReadMostlyDeleter& deleter) = 0;
  // Second step, in reverse creation order.
  virtual void destroyInstance() = 0;
  virtual void flagChildAfterFork() = 0;

 private:
  TypeDescriptor type_;
};

template <class T>
class SingletonHolder : public SingletonHolderBase {
 public:
  using CreateFunc = std::function<T*()>;
  using TeardownFunc = std::function<void(T*)>;

  // The process-wide holder of (T, Tag) in the vault of VaultTag.
  template <class Tag, class VaultTag>
  static SingletonHolder& singleton();

  void registerSingleton(CreateFunc create, TeardownFunc teardown);

  // A strong reference, creating the instance first; empty when it cannot
  // be had (destroyed, or the vault is shutting down).
  std::shared_ptr<T> tryGet();

  bool instanceIsAlive() override;
  void createInstance() override;
  bool creationBegun() override;
  void prepareDestroy(ReadMostlyDeleter& deleter) override;
  void destroyInstance() override;
  void flagChildAfterFork() override;

  enum class State : uint32_t { Unregistered = 0, Dead = 1, Living = 2, LivingAfterFork = 3 };
  State state() const noexcept { return state_.load(std::memory_order_acquire); }

 protected:
  SingletonHolder(TypeDescriptor type, SingletonVault& vault)
      : SingletonHolderBase(type), vault_(vault) {}

 private:
  template <class Tag, class VaultTag>
  struct Impl;

  SingletonVault& vault_;
  std::mutex mutex_;
  std::atomic<State> state_{State::Unregistered};
  std::atomic<std::thread::id> creatingThread_{};
  ReadMostlyMainPtr<T> instance_;
  ReadMostlySharedPtr<T> instanceCopy_;
  PerCoreSharedPtr<T> instanceCoreCached_;
  std::weak_ptr<T> instanceWeak_;
  ReadMostlyWeakPtr<T> instanceWeakFast_;
  PerCoreWeakPtr<T> instanceWeakCoreCached_;
  std::shared_ptr<Baton> destroyBaton_;
  T* instancePtr_ = nullptr;
  CreateFunc createFunc_;
  TeardownFunc teardownFunc_;
  std::shared_ptr<std::atomic<bool>> printDestructorStackTrace_;
};

}  // namespace detail

// The registry of the singletons of one vault tag.
class SingletonVault {
 public:
  // Relaxed vaults allow creation before registrationComplete().
  enum class Type { Strict, Relaxed };

  explicit SingletonVault(Type type = Type::Relaxed);
  ~SingletonVault();

  SingletonVault(const SingletonVault&) = delete;
  SingletonVault& operator=(const SingletonVault&) = delete;

  // The process-wide vault of VaultTag (relaxed), created on first use.
  template <class VaultTag = detail::DefaultTag>
  static SingletonVault* singleton() {
    return &detail::StaticSingletonManagerWithRtti::create<SingletonVault, VaultTag>();
  }

  // Adds a holder; std::logic_error "Unexpected singleton state change"
  // unless the vault is running.
  void registerSingleton(detail::SingletonHolderBase* holder);
  void registrationComplete();

  // Destroys every created singleton: prepare in creation order, destroy in
  // reverse order. The vault quiesces: nothing is created until
  // reenableInstances().
  void destroyInstances();
  void reenableInstances();

  // Registers an exit-time handler that destroys the vault's singletons.
  void scheduleDestroyInstances();

  void addToShutdownLog(std::string message);
  std::vector<std::string> getShutdownLog() const;

  size_t registeredSingletonCount() const;
  size_t livingSingletonCount() const;

 private:
  template <class T>
  friend class detail::SingletonHolder;

  enum class State { Running, Quiescing };

  struct StateRecord {
    State state = State::Running;
    bool registrationComplete = false;
  };

  void appendCreationOrder(const detail::TypeDescriptor& type);
  void flagChildrenAfterFork();

  Type type_;
  mutable SharedMutexReadPriority stateMutex_;
  StateRecord state_;
  mutable std::mutex singletonsMutex_;
  std::unordered_map<detail::TypeDescriptor, detail::SingletonHolderBase*,
                     detail::TypeDescriptor::Hash>
      singletons_;
  mutable SingletonSharedMutex creationOrderMutex_;
  std::vector<detail::TypeDescriptor> creationOrder_;
  mutable SingletonSharedMutex shutdownLogMutex_;
  std::vector<std::string> shutdownLog_;
};

template <class T, class Tag = detail::DefaultTag, class VaultTag = detail::DefaultTag>
class Singleton {
 public:
  using CreateFunc = std::function<T*()>;
  using TeardownFunc = std::function<void(T*)>;

  // Registers T with its create function (which must not be empty) and
  // teardown (empty: delete).
  explicit Singleton(CreateFunc create, TeardownFunc teardown = nullptr);
  // Registers T to be default-constructed.
  explicit Singleton(std::nullptr_t = nullptr, TeardownFunc teardown = nullptr)
      : Singleton(CreateFunc([] { return new T(); }), std::move(teardown)) {}

  Singleton(const Singleton&) = delete;
  Singleton& operator=(const Singleton&) = delete;

  static std::shared_ptr<T> tryGet() { return getEntry().tryGet(); }

 private:
  static detail::SingletonHolder<T>& getEntry() {
    return detail::SingletonHolder<T>::template singleton<Tag, VaultTag>();
  }
};

}  // namespace corval

#include "corval/Singleton-inl.h"
