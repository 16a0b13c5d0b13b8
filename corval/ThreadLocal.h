#pragma once

// Per-object thread-local storage: every thread has its own T per
// ThreadLocal object, created on the thread's first use and destroyed when
// the thread exits, when it is replaced, or when the ThreadLocal object is
// destroyed (then for all threads at once).
//
// ThreadLocalPtr<T, Tag> holds a pointer per thread (null until reset);
// ThreadLocal<T, Tag> creates the object on first get() with its
// constructor function. Objects of one Tag share one registry (see
// detail/ThreadLocalDetail.h); accessAllThreads() walks every thread's
// object of one ThreadLocal while blocking replacements and thread exits of
// that registry.
//
// Thread safety: get/reset/release act on the calling thread's object only
// and need no outside locking. A ThreadLocal must not be destroyed while
// other threads still use it. Deleters must not call accessAllThreads() of
// the same tag.

#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <type_traits>
#include <utility>

#include "corval/ScopeGuard.h"
#include "corval/detail/ThreadLocalDetail.h"

namespace corval {

using threadlocal_detail::TLPDestructionMode;

template <class T, class Tag = void>
class ThreadLocalPtr {
  using Meta = threadlocal_detail::StaticMeta<Tag>;
  using ThreadEntry = threadlocal_detail::ThreadEntry;

 public:
  constexpr ThreadLocalPtr() noexcept = default;
  ThreadLocalPtr(const ThreadLocalPtr&) = delete;
  ThreadLocalPtr& operator=(const ThreadLocalPtr&) = delete;
  ~ThreadLocalPtr() { Meta::instance().destroy(&id_); }

  // The calling thread's object, or null.
  T* get() const { return static_cast<T*>(Meta::instance().getElement(&id_).ptr); }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }

  // Replaces the calling thread's object, disposing of the old one; null
  // just disposes of it. The new object is deleted by `delete`, and is
  // deleted at once if the replacement fails.
  void reset(T* newPtr = nullptr) {
    auto deleteNew = makeGuard([&] { delete newPtr; });
    auto& meta = Meta::instance();
    std::shared_lock<SharedMutex> shared(meta.accessAllThreadsLock_);
    disposeOld(meta);
    if (newPtr != nullptr) {
      auto& element = meta.getElement(&id_);
      element.node.initIfZero(true);
      deleteNew.dismiss();
      element.ptr = newPtr;
      element.deleter1 = [](void* p, TLPDestructionMode) { delete static_cast<T*>(p); };
      element.ownsDeleter = false;
    }
  }

  // As reset(newPtr), with `deleter(T*, TLPDestructionMode)` disposing of
  // the object instead of `delete`.
  template <class Deleter>
  void reset(T* newPtr, const Deleter& deleter) {
    auto deleteNew = makeGuard([&] {
      if (newPtr != nullptr) {
        deleter(newPtr, TLPDestructionMode::THIS_THREAD);
      }
    });
    auto& meta = Meta::instance();
    std::shared_lock<SharedMutex> shared(meta.accessAllThreadsLock_);
    disposeOld(meta);
    if (newPtr != nullptr) {
      auto* owned = new threadlocal_detail::ElementWrapper::DeleterObj(
          [deleter](void* p, TLPDestructionMode mode) { deleter(static_cast<T*>(p), mode); });
      auto& element = meta.getElement(&id_);
      try {
        element.node.initIfZero(true);
      } catch (...) {
        delete owned;
        throw;
      }
      deleteNew.dismiss();
      element.ptr = newPtr;
      element.deleter2 = owned;
      element.ownsDeleter = true;
    }
  }

  // Gives up the calling thread's object without disposing of it.
  T* release() {
    auto& meta = Meta::instance();
    std::shared_lock<SharedMutex> shared(meta.accessAllThreadsLock_);
    auto& element = meta.getElement(&id_);
    T* p = static_cast<T*>(element.ptr);
    element.cleanup();
    return p;
  }

  // A walk over every thread that has an object here. While the accessor
  // lives, the registry is locked: no thread of this tag can replace its
  // object, start using a new ThreadLocal of the tag, or finish exiting.
  class Accessor {
   public:
    class Iterator {
     public:
      using iterator_category = std::forward_iterator_tag;
      using value_type = T;
      using difference_type = std::ptrdiff_t;
      using pointer = T*;
      using reference = T&;

      T& operator*() const { return *get(); }
      T* operator->() const { return get(); }
      T* get() const { return static_cast<T*>(entry_->elements[id_].ptr); }
      // The owning thread's identity.
      std::thread::id getThreadId() const { return entry_->threadId; }
      uint64_t getOSThreadId() const { return entry_->osThreadId; }

      Iterator& operator++() {
        entry_ = entry_->elements[id_].node.next;
        skipEmpty();
        return *this;
      }
      Iterator operator++(int) {
        Iterator old = *this;
        ++*this;
        return old;
      }
      bool operator==(const Iterator& other) const { return entry_ == other.entry_; }
      bool operator!=(const Iterator& other) const { return entry_ != other.entry_; }

     private:
      friend class Accessor;
      Iterator(ThreadEntry* entry, ThreadEntry* head, uint32_t id)
          : entry_(entry), head_(head), id_(id) {
        skipEmpty();
      }
      void skipEmpty() {
        while (entry_ != head_ && entry_->elements[id_].ptr == nullptr) {
          entry_ = entry_->elements[id_].node.next;
        }
      }

      ThreadEntry* entry_;
      ThreadEntry* head_;
      uint32_t id_;
    };

    Accessor(Accessor&&) noexcept = default;
    Accessor& operator=(Accessor&&) noexcept = default;

    Iterator begin() const {
      return Iterator(meta_->head_.elements[id_].node.next, &meta_->head_, id_);
    }
    Iterator end() const { return Iterator(&meta_->head_, &meta_->head_, id_); }

   private:
    friend class ThreadLocalPtr;
    Accessor(Meta& meta, uint32_t id)
        : meta_(&meta), id_(id), accessAllThreads_(meta.accessAllThreadsLock_), lock_(meta.lock_) {}

    Meta* meta_;
    uint32_t id_;
    // Released in reverse order: the registry mutex first.
    std::unique_lock<SharedMutex> accessAllThreads_;
    std::unique_lock<std::mutex> lock_;
  };

  Accessor accessAllThreads() const {
    auto& meta = Meta::instance();
    uint32_t id = id_.getOrAllocate(meta);
    return Accessor(meta, id);
  }

 private:
  // Takes the old object out before disposing of it, so that its
  // destructor may use thread-locals (growing this thread's array) safely.
  void disposeOld(Meta& meta) {
    auto old = meta.getElement(&id_).takeOut();
    auto freeDeleter = makeGuard([&] { old.cleanup(); });
    old.dispose(TLPDestructionMode::THIS_THREAD);
  }

  mutable threadlocal_detail::EntryID id_;
};

template <class T, class Tag = void>
class ThreadLocal {
 public:
  using Accessor = typename ThreadLocalPtr<T, Tag>::Accessor;

  // Objects made with `new T()`.
  ThreadLocal() : constructor_([] { return new T(); }) {}

  // Objects made by `constructor`, which returns a new T* (owned by this
  // ThreadLocal). An empty function makes get() throw
  // std::bad_function_call.
  explicit ThreadLocal(std::function<T*()> constructor) : constructor_(std::move(constructor)) {}

  ThreadLocal(const ThreadLocal&) = delete;
  ThreadLocal& operator=(const ThreadLocal&) = delete;

  // The calling thread's object, created on first use.
  T& get() const {
    if (T* p = tlp_.get()) {
      return *p;
    }
    return makeTlp();
  }
  T* operator->() const { return &get(); }
  T& operator*() const { return get(); }

  // Replaces the calling thread's object; null disposes of it (the next
  // get() creates a new one).
  void reset(T* newPtr = nullptr) { tlp_.reset(newPtr); }

  Accessor accessAllThreads() const { return tlp_.accessAllThreads(); }

 private:
  T& makeTlp() const {
    T* p = constructor_();
    tlp_.reset(p);
    return *p;
  }

  std::function<T*()> constructor_;
  mutable ThreadLocalPtr<T, Tag> tlp_;
};

}  // namespace corval
