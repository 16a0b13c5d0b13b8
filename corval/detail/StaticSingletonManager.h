#pragma once

// The registry of process-wide objects that must exist exactly once per
// process, keyed by type identity (type and tag), so that every copy of a
// template instantiation in the program reaches the same object.
//
// Objects are created on first request with their default constructor and
// never destroyed. Creation is thread-safe: one thread creates, the others
// wait for it. An object's constructor may itself create other objects of
// the manager; creating an object from inside its own constructor deadlocks.

#include <atomic>
#include <typeinfo>

namespace corval::detail {

class StaticSingletonManagerWithRtti {
 public:
  template <class T, class Tag = void>
  static T& create() {
    static std::atomic<void*> cache{nullptr};
    void* p = cache.load(std::memory_order_acquire);
    if (p == nullptr) {
      p = createSlow(typeid(Key<T, Tag>), &make<T>, cache);
    }
    return *static_cast<T*>(p);
  }

  // As create(); failures to create (out of memory, a throwing
  // constructor) end the process.
  template <class T, class Tag = void>
  static T& createNoexcept() noexcept {
    return create<T, Tag>();
  }

 private:
  template <class T, class Tag>
  struct Key {};

  template <class T>
  static void* make() {
    return new T();
  }

  static void* createSlow(const std::type_info& key, void* (*make)(), std::atomic<void*>& cache);
};

}  // namespace corval::detail
