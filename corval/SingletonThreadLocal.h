#pragma once

// One process-wide thread-local object per (T, Tag): every thread reaches
// its own T through the static get(), created on the thread's first get()
// by Make and destroyed when the thread exits.
//
// The ThreadLocal behind it is created once per process through the static
// singleton manager and never destroyed. Two definitions with the same T and
// Tag but another Make or TLTag end the process at load time ("mismatched
// unique instance"). Thread-safe like ThreadLocal.

#include <type_traits>

#include "corval/ThreadLocal.h"
#include "corval/detail/Singleton.h"
#include "corval/detail/StaticSingletonManager.h"
#include "corval/detail/UniqueInstance.h"

namespace corval {

template <class T, class Tag = detail::DefaultTag, class Make = detail::DefaultMake<T>,
          class TLTag = std::conditional_t<std::is_same_v<Tag, detail::DefaultTag>, void, Tag>>
class SingletonThreadLocal {
  // The per-thread object; it begins with the T.
  struct Wrapper {
    T object;
    Wrapper() : object(Make{}()) {}
  };
  using WrapperTL = ThreadLocal<Wrapper, TLTag>;

 public:
  SingletonThreadLocal() = delete;

  // The calling thread's T, created on first use.
  static T& get() {
    requested_ = true;
    return getWrapperTL().get().object;
  }

  // The calling thread's T, or null if this thread has never called get().
  static T* tryGet() {
    if (!requested_) {
      return nullptr;
    }
    return &get();
  }

  // A walk over every thread's T (see ThreadLocalPtr::Accessor).
  class Accessor {
   public:
    class Iterator {
     public:
      T& operator*() const { return (*it_).object; }
      T* operator->() const { return &(*it_).object; }
      auto getThreadId() const { return it_.getThreadId(); }
      auto getOSThreadId() const { return it_.getOSThreadId(); }
      Iterator& operator++() {
        ++it_;
        return *this;
      }
      bool operator==(const Iterator& other) const { return it_ == other.it_; }
      bool operator!=(const Iterator& other) const { return it_ != other.it_; }

     private:
      friend class Accessor;
      explicit Iterator(typename WrapperTL::Accessor::Iterator it) : it_(it) {}
      typename WrapperTL::Accessor::Iterator it_;
    };

    Iterator begin() const { return Iterator(inner_.begin()); }
    Iterator end() const { return Iterator(inner_.end()); }

   private:
    friend class SingletonThreadLocal;
    explicit Accessor(typename WrapperTL::Accessor inner) : inner_(std::move(inner)) {}
    typename WrapperTL::Accessor inner_;
  };

  static Accessor accessAllThreads() { return Accessor(getWrapperTL().accessAllThreads()); }

 private:
  static WrapperTL& getWrapperTL() {
    (void)&unique_;
    return detail::StaticSingletonManagerWithRtti::create<WrapperTL, Tag>();
  }

  static inline thread_local bool requested_ = false;
  static inline detail::UniqueInstance unique_{"corval::SingletonThreadLocal", TypeList<T, Tag>{},
                                               TypeList<Make, TLTag>{}};
};

}  // namespace corval
