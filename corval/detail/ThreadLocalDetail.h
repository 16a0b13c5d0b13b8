#pragma once

// The registry core of the thread-local objects of ThreadLocal.h.
//
// Each tag has one registry (StaticMeta<Tag>), created on first use and
// never destroyed. A registry hands out entry ids, one per ThreadLocal
// object; each thread that uses the registry has a ThreadEntry holding an
// array of elements indexed by id. The elements of one id that hold objects
// are linked into a list per id whose head is the registry's head entry, so
// that all threads' objects of one ThreadLocal can be walked. Every entry of
// a thread is also on that thread's ThreadEntryList, which disposes of all
// the thread's elements, for every registry, when the thread exits.
//
// Locking: the registry mutex `lock_` guards the per-id lists, the growth of
// element arrays and the taking of elements out of other threads' arrays;
// `accessAllThreadsLock_` is held shared by a thread replacing its own
// object and exclusively by a walk over all threads, always before `lock_`.
// A thread reads its own elements without a lock.

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "corval/detail/StaticSingletonManager.h"
#include "corval/synchronization/SharedMutex.h"

namespace corval::threadlocal_detail {

inline constexpr uint32_t kEntryIDInvalid = std::numeric_limits<uint32_t>::max();

// How an object is being disposed of: by its own thread (replacement or
// thread exit), or on behalf of all threads (its ThreadLocal is destroyed).
enum class TLPDestructionMode { THIS_THREAD = 0, ALL_THREADS = 1 };

struct ThreadEntry;
class StaticMetaBase;

// Links one thread's element of one id into that id's list of threads. A
// node whose `prev` is null is not linked (the state of zeroed memory).
struct ThreadEntryNode {
  uint32_t id;
  ThreadEntry* parent;
  ThreadEntry* prev;
  ThreadEntry* next;

  bool linked() const noexcept { return prev != nullptr; }
  void markUnlinked() noexcept { prev = next = nullptr; }

  // Links the parent entry into the id's list unless linked already or the
  // entry has been removed; takes the registry mutex when `locked` is true
  // (pass false when the caller holds it).
  void initIfZero(bool locked);

  // Appends the parent entry to the list whose head is `head`. Registry
  // mutex held.
  void push_back(ThreadEntry* head) noexcept;

  // Unlinks if linked. Registry mutex held.
  void eraseZero() noexcept;

  ThreadEntryNode& nodeOf(ThreadEntry* entry) const noexcept;
};

// One thread's slot for one id. Trivially copyable: arrays of elements are
// moved with memcpy when they grow.
struct ElementWrapper {
  using DeleterFun = void (*)(void*, TLPDestructionMode);
  using DeleterObj = std::function<void(void*, TLPDestructionMode)>;

  void* ptr;
  union {
    DeleterFun deleter1;
    DeleterObj* deleter2;
  };
  bool ownsDeleter;
  ThreadEntryNode node;

  // Runs the deleter on the object, if any; returns whether there was one.
  bool dispose(TLPDestructionMode mode) {
    if (ptr == nullptr) {
      return false;
    }
    if (ownsDeleter) {
      (*deleter2)(ptr, mode);
    } else {
      deleter1(ptr, mode);
    }
    return true;
  }

  // Forgets the object without disposing of it; frees an owned deleter.
  void cleanup() noexcept {
    if (ownsDeleter) {
      delete deleter2;
    }
    ptr = nullptr;
    deleter1 = nullptr;
    ownsDeleter = false;
  }

  // Moves the object and its deleter out, leaving the element empty (its
  // node stays as it is).
  ElementWrapper takeOut() noexcept {
    ElementWrapper out = *this;
    ptr = nullptr;
    deleter1 = nullptr;
    ownsDeleter = false;
    return out;
  }
};

// The entries of one thread, one per registry it has used.
struct ThreadEntryList {
  ThreadEntry* head = nullptr;
  size_t count = 0;
};

struct ThreadEntry {
  ElementWrapper* elements = nullptr;
  size_t elementsCapacity = 0;
  ThreadEntryList* list = nullptr;
  ThreadEntry* listNext = nullptr;
  StaticMetaBase* meta = nullptr;
  // Set once the registry has taken the entry out; never linked again.
  bool removed = false;
  uint64_t osThreadId = 0;  // the kernel's thread id
  std::thread::id threadId;
};

// The id of one ThreadLocal object in its registry, allocated on first use.
struct EntryID {
  std::atomic<uint32_t> value{kEntryIDInvalid};

  uint32_t getOrInvalid() const noexcept { return value.load(std::memory_order_acquire); }
  uint32_t getOrAllocate(StaticMetaBase& meta);
};

class StaticMetaBase {
 public:
  StaticMetaBase();
  ~StaticMetaBase();
  StaticMetaBase(const StaticMetaBase&) = delete;
  StaticMetaBase& operator=(const StaticMetaBase&) = delete;

  // The calling thread's entry in this registry, created on first use.
  // Throws std::system_error "pthread_setspecific failed".
  ThreadEntry* getThreadEntry();

  // The calling thread's entry, or null if it has none.
  ThreadEntry* getExistingThreadEntry() const noexcept;

  // Allocates `id` if unset (reusing the most recently freed id); returns it.
  uint32_t allocate(EntryID* id);

  // Retires `id`: takes every thread's element of it out and disposes of
  // them (all-threads mode), then frees the id. Must not run while another
  // thread uses the ThreadLocal of that id.
  void destroy(EntryID* id);

  // Makes room for `id` (allocating it if unset) in the calling thread's
  // element array.
  void reserve(EntryID* id);

  // The calling thread's element for `id`, making room first if needed.
  ElementWrapper& getElement(EntryID* id);

  // The calling thread's list of entries, created on first use.
  static ThreadEntryList* getThreadEntryList();

  std::mutex lock_;
  SharedMutex accessAllThreadsLock_;
  // Its element nodes are the heads of the per-id lists of threads.
  ThreadEntry head_;

 private:
  class PthreadKey {
   public:
    PthreadKey();
    ~PthreadKey();
    pthread_key_t get() const noexcept { return key_; }

   private:
    pthread_key_t key_;
  };

  static pthread_key_t threadEntryListKey();
  static void onThreadExit(void* list);
  bool onForkPrepare();
  void onForkParent();
  void onForkChild();
  void growHead(uint32_t id);

  uint32_t nextId_ = 1;
  std::vector<uint32_t> freeIds_;
  PthreadKey key_;
};

// The registry of one tag.
template <class Tag>
class StaticMeta final : public StaticMetaBase {
 public:
  static StaticMeta& instance() {
    return detail::StaticSingletonManagerWithRtti::create<StaticMeta<Tag>, Tag>();
  }
};

}  // namespace corval::threadlocal_detail
