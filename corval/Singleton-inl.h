/*
 * Creates, hands out and destroys the one instance behind a registered singleton. Registration
 * takes a holder from Unregistered to Dead, the first tryGet runs the create function and makes it
 * Living, and the vault's calls to prepareDestroy and then destroyInstance bring it back to Dead.
 * The shared_ptr given out does not delete the object: its deleter posts a baton, and
 * destroyInstance runs the teardown if that post arrives within its wait.
 */
#pragma once

// The template parts of Singleton.h.

#include <chrono>
#include <stdexcept>

namespace corval {
namespace detail {

// Gives each (T, Tag, VaultTag) its own default-constructible type, because the static manager is
// asked for a type and gets no constructor arguments.
template <class T>
template <class Tag, class VaultTag>
struct SingletonHolder<T>::Impl : SingletonHolder<T> {
  Impl()
      : SingletonHolder<T>(TypeDescriptor(typeid(T), typeid(Tag)),
                           *SingletonVault::singleton<VaultTag>()) {}
};

template <class T>
template <class Tag, class VaultTag>
SingletonHolder<T>& SingletonHolder<T>::singleton() {
  return StaticSingletonManagerWithRtti::create<Impl<Tag, VaultTag>>();
}

template <class T>
void SingletonHolder<T>::registerSingleton(CreateFunc create, TeardownFunc teardown) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (state_.load(std::memory_order_acquire) != State::Unregistered) {
    singletonWarnDoubleRegistrationAndAbort(type());
  }
  createFunc_ = std::move(create);
  teardownFunc_ = std::move(teardown);
  state_.store(State::Dead, std::memory_order_release);
}

template <class T>
std::shared_ptr<T> SingletonHolder<T>::tryGet() {
  if (state_.load(std::memory_order_acquire) != State::Living) {
    createInstance();
  }
  return instanceWeakCoreCached_.lock();
}

template <class T>
bool SingletonHolder<T>::instanceIsAlive() {
  return !instanceWeak_.expired();
}

template <class T>
bool SingletonHolder<T>::creationBegun() {
  return state_.load(std::memory_order_acquire) == State::Living ||
         creatingThread_.load(std::memory_order_acquire) != std::thread::id();
}

template <class T>
void SingletonHolder<T>::createInstance() {
  // Must come before the lock: mutex_ is not recursive, so a create function asking for its own
  // singleton would hang there instead of being reported.
  if (creatingThread_.load(std::memory_order_acquire) == std::this_thread::get_id()) {
    singletonWarnCreateCircularDependencyAndAbort(type());
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Read again under the lock, as another thread may have finished the creation while this one
  // waited.
  State s = state_.load(std::memory_order_acquire);
  if (s == State::Living) {
    return;
  }
  if (s == State::LivingAfterFork) {
    singletonLogUseAfterFork(type());
    state_.compare_exchange_strong(s, State::Living, std::memory_order_acq_rel);
    return;
  }
  if (s == State::Unregistered) {
    singletonWarnCreateUnregisteredAndAbort(type());
  }
  creatingThread_.store(std::this_thread::get_id(), std::memory_order_release);
  // Clears the thread id on every way out, a throwing create function included, so that a retry is
  // not taken for a circular dependency.
  struct ClearCreating {
    std::atomic<std::thread::id>& id;
    ~ClearCreating() { id.store(std::thread::id(), std::memory_order_release); }
  } clearCreating{creatingThread_};

  // Held shared until creation ends, so destroyInstances cannot switch to Quiescing halfway and
  // miss this instance. A create function that gets another singleton takes this lock again on the
  // same thread.
  std::shared_lock<SharedMutexReadPriority> vaultState(vault_.stateMutex_);
  if (vault_.type_ != SingletonVault::Type::Relaxed && !vault_.state_.registrationComplete) {
    singletonWarnCreateBeforeRegistrationCompleteAndAbort(type());
  }
  if (vault_.state_.state == SingletonVault::State::Quiescing) {
    return;
  }
  auto baton = std::make_shared<Baton>();
  auto print = std::make_shared<std::atomic<bool>>(false);
  if (!createFunc_) {
    throw std::bad_function_call();
  }
  T* raw = createFunc_();
  TypeDescriptor descriptor = type();
  std::shared_ptr<T> instance(raw, [baton, print, descriptor](T*) {
    baton->post();
    if (print->load(std::memory_order_acquire)) {
      singletonPrintDestructionStackTrace(descriptor);
    }
  });
  // Comes after createFunc_ so that the exit handler runs before the destructors of function
  // statics constructed by that call.
  vault_.scheduleDestroyInstances();

  instanceWeak_ = instance;
  instancePtr_ = raw;
  instanceCoreCached_.reset(instance);
  instance_.reset(std::move(instance));
  instanceWeakFast_ = instance_;
  instanceWeakCoreCached_ = PerCoreWeakPtr<T>(instanceCoreCached_);
  destroyBaton_ = std::move(baton);
  printDestructorStackTrace_ = std::move(print);

  // Must follow the field writes above: tryGet reads them without the mutex once it sees Living.
  state_.store(State::Living, std::memory_order_release);
  // A dependency created inside createFunc_ is appended first: if A's function gets B, the order
  // is B, A, and A is destroyed before B.
  vault_.appendCreationOrder(type());
}

template <class T>
void SingletonHolder<T>::prepareDestroy(ReadMostlyDeleter& deleter) {
  if (instanceCopy_.get() != instance_.get() || !instanceCopy_) {
    instanceCopy_.reset();
    if (instance_) {
      instanceCopy_ = instance_;
    }
  }
  deleter.add(std::move(instance_));
}

template <class T>
void SingletonHolder<T>::destroyInstance() {
  if (state_.load(std::memory_order_acquire) == State::LivingAfterFork) {
    singletonLogDestroyAfterFork(type());
  }
  state_.store(State::Dead, std::memory_order_release);
  instanceCoreCached_.reset();
  instance_.reset();
  instanceCopy_.reset();
  if (!destroyBaton_) {
    return;
  }
  // Each holder waits on its own, so three singletons still referenced can hold up shutdown for 15
  // seconds.
  if (destroyBaton_->try_wait_for(std::chrono::seconds(5))) {
    vault_.addToShutdownLog("Destroying " + type().name());
    teardownFunc_(instancePtr_);
    vault_.addToShutdownLog(type().name() + " destroyed.");
  } else {
    // From here on the deleter prints a stack trace when the last reference goes, which shows who
    // held it.
    printDestructorStackTrace_->store(true, std::memory_order_release);
    singletonWarnDestroyInstanceLeak(type(), instancePtr_);
  }
  // This instance is done with; a later destruction has nothing to wait for.
  destroyBaton_.reset();
}

template <class T>
void SingletonHolder<T>::flagChildAfterFork() {
  State expected = State::Living;
  state_.compare_exchange_strong(expected, State::LivingAfterFork, std::memory_order_acq_rel);
}

}  // namespace detail

template <class T, class Tag, class VaultTag>
Singleton<T, Tag, VaultTag>::Singleton(CreateFunc create, TeardownFunc teardown) {
  if (!create) {
    detail::singletonThrowNullCreator(typeid(T));
  }
  SingletonVault* vault = SingletonVault::singleton<VaultTag>();
  detail::SingletonHolder<T>& holder = getEntry();
  if (!teardown) {
    teardown = [](T* p) { delete p; };
  }
  holder.registerSingleton(std::move(create), std::move(teardown));
  vault->registerSingleton(&holder);
}

}  // namespace corval
