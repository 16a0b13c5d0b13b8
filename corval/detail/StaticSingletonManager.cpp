#include "corval/detail/StaticSingletonManager.h"

#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace corval::detail {

namespace {

struct Entry {
  std::mutex mutex;
  void* object = nullptr;
};

class Registry {
 public:
  static Registry& instance() {
    // Leaked: objects of the manager outlive static destruction.
    static Registry* const registry = new Registry();
    return *registry;
  }

  Entry& entry(const std::type_info& key) {
    std::lock_guard<std::mutex> lg(mutex_);
    Entry*& e = entries_[std::type_index(key)];
    if (e == nullptr) {
      e = new Entry();
    }
    return *e;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::type_index, Entry*> entries_;
};

}  // namespace

void* StaticSingletonManagerWithRtti::createSlow(const std::type_info& key, void* (*make)(),
                                                 std::atomic<void*>& cache) {
  // The registry lock covers only the lookup; the entry's own lock covers
  // creation, so that constructors may create other objects.
  Entry& e = Registry::instance().entry(key);
  std::lock_guard<std::mutex> lg(e.mutex);
  if (e.object == nullptr) {
    e.object = make();
  }
  cache.store(e.object, std::memory_order_release);
  return e.object;
}

}  // namespace corval::detail
