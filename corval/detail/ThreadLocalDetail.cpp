/*
 * Gives each thread an array of elements per registry and links elements of equal id into circular
 * lists, so one thread can reach the objects of others. A lookup runs from getElement to reserve
 * when the array is too short, and on to allocate when the id is still unset. To dispose of
 * objects, destroy follows one id across threads, while onThreadExit goes through the ids of one
 * thread. Both take elements out under lock_ and run deleters after releasing it, because a
 * deleter may come back into this code.
 */
#include "corval/detail/ThreadLocalDetail.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <shared_mutex>
#include <system_error>

#include "corval/system/AtFork.h"

namespace corval::threadlocal_detail {

namespace {

// Zeroed (so unlinked and empty) elements whose nodes know their id and
// entry.
ElementWrapper* allocateElements(ThreadEntry* entry, size_t from, size_t to) {
  auto* elements = static_cast<ElementWrapper*>(std::calloc(to, sizeof(ElementWrapper)));
  if (elements == nullptr) {
    throw std::bad_alloc();
  }
  // Slots below `from` get no id or parent here; the caller copies the old array over them.
  for (size_t i = from; i < to; ++i) {
    elements[i].node.id = static_cast<uint32_t>(i);
    elements[i].node.parent = entry;
  }
  return elements;
}

}  // namespace

ThreadEntryNode& ThreadEntryNode::nodeOf(ThreadEntry* entry) const noexcept {
  return entry->elements[id].node;
}

// The list is circular and the head's `prev` is its tail. On an empty list that is the head
// itself, so the third assignment sets the head's own `next` and no special case is needed.
void ThreadEntryNode::push_back(ThreadEntry* head) noexcept {
  ThreadEntryNode& headNode = nodeOf(head);
  next = head;
  prev = headNode.prev;
  nodeOf(prev).next = parent;
  headNode.prev = parent;
}

void ThreadEntryNode::eraseZero() noexcept {
  if (!linked()) {
    return;
  }
  nodeOf(prev).next = next;
  nodeOf(next).prev = prev;
  markUnlinked();
}

void ThreadEntryNode::initIfZero(bool locked) {
  // A removed entry is about to be freed, so linking it would leave a dangling pointer in the
  // list.
  if (linked() || parent->removed) {
    return;
  }
  StaticMetaBase& meta = *parent->meta;
  if (locked) {
    std::lock_guard<std::mutex> lg(meta.lock_);
    push_back(&meta.head_);
  } else {
    push_back(&meta.head_);
  }
}

uint32_t EntryID::getOrAllocate(StaticMetaBase& meta) {
  uint32_t id = getOrInvalid();
  return id != kEntryIDInvalid ? id : meta.allocate(this);
}

StaticMetaBase::PthreadKey::PthreadKey() {
  // No destructor is given: the entries behind this key are freed by onThreadExit through the
  // thread's list.
  int rv = ::pthread_key_create(&key_, nullptr);
  if (rv != 0) {
    throw std::system_error(rv, std::generic_category(), "pthread_key_create failed");
  }
}

StaticMetaBase::PthreadKey::~PthreadKey() {
  ::pthread_key_delete(key_);
}

StaticMetaBase::StaticMetaBase() {
  head_.meta = this;
  AtFork::registerHandler(
      this, [this] { return onForkPrepare(); }, [this] { onForkParent(); },
      [this] { onForkChild(); });
}

StaticMetaBase::~StaticMetaBase() {
  // Reached only when construction fails after the members were built;
  // registries are never destroyed otherwise.
  AtFork::unregisterHandler(this);
  std::free(head_.elements);
}

pthread_key_t StaticMetaBase::threadEntryListKey() {
  // One key for the whole process; its destructor tears down the thread's
  // entries of every registry.
  static const pthread_key_t key = [] {
    pthread_key_t k;
    int rv = ::pthread_key_create(&k, &StaticMetaBase::onThreadExit);
    if (rv != 0) {
      throw std::system_error(rv, std::generic_category(), "pthread_key_create failed");
    }
    return k;
  }();
  return key;
}

ThreadEntryList* StaticMetaBase::getThreadEntryList() {
  pthread_key_t key = threadEntryListKey();
  auto* list = static_cast<ThreadEntryList*>(::pthread_getspecific(key));
  if (list == nullptr) {
    list = new ThreadEntryList();
    int rv = ::pthread_setspecific(key, list);
    if (rv != 0) {
      delete list;
      throw std::system_error(rv, std::generic_category(), "pthread_setspecific failed");
    }
  }
  return list;
}

ThreadEntry* StaticMetaBase::getExistingThreadEntry() const noexcept {
  return static_cast<ThreadEntry*>(::pthread_getspecific(key_.get()));
}

ThreadEntry* StaticMetaBase::getThreadEntry() {
  if (ThreadEntry* existing = getExistingThreadEntry()) {
    return existing;
  }
  ThreadEntryList* list = getThreadEntryList();
  auto* entry = new ThreadEntry();
  entry->list = list;
  entry->listNext = list->head;
  list->head = entry;
  entry->threadId = std::this_thread::get_id();
  entry->osThreadId = static_cast<uint64_t>(::gettid());
  ++list->count;
  entry->meta = this;
  int rv = ::pthread_setspecific(key_.get(), entry);
  if (rv != 0) {
    // The entry stays on the thread's list, which frees it at thread exit.
    throw std::system_error(rv, std::generic_category(), "pthread_setspecific failed");
  }
  return entry;
}

void StaticMetaBase::growHead(uint32_t id) {
  size_t oldCap = head_.elementsCapacity;
  if (id < oldCap) {
    return;
  }
  // Leaves a few spare slots, or grows by half if that is more: capacity 6 and id 6 give max(11,
  // 9) = 11, capacity 20 and id 20 give max(25, 30) = 30.
  size_t newCap = std::max<size_t>(id + 5, oldCap + oldCap / 2);
  ElementWrapper* elements = allocateElements(&head_, oldCap, newCap);
  if (oldCap > 0) {
    // A bytewise copy keeps the lists intact because links name entries, not nodes, and nodeOf
    // finds the node through the entry's current array.
    std::memcpy(static_cast<void*>(elements), head_.elements, oldCap * sizeof(ElementWrapper));
  }
  for (size_t i = oldCap; i < newCap; ++i) {
    // A head linked to itself is an empty list, which push_back and the loop in destroy depend on.
    elements[i].node.prev = elements[i].node.next = &head_;
  }
  std::free(head_.elements);
  head_.elements = elements;
  head_.elementsCapacity = newCap;
}

uint32_t StaticMetaBase::allocate(EntryID* ent) {
  std::lock_guard<std::mutex> lg(lock_);
  // Another thread may have set the id between the caller's check and the lock.
  uint32_t id = ent->value.load(std::memory_order_relaxed);
  if (id != kEntryIDInvalid) {
    return id;
  }
  if (!freeIds_.empty()) {
    id = freeIds_.back();
    freeIds_.pop_back();
  } else {
    id = nextId_++;
  }
  // The list head must exist before the id is published, since a thread that sees the id may link
  // to it without coming through here.
  growHead(id);
  ent->value.store(id, std::memory_order_release);
  return id;
}

void StaticMetaBase::destroy(EntryID* ent) {
  std::vector<ElementWrapper> taken;
  {
    std::lock_guard<std::mutex> lg(lock_);
    uint32_t id = ent->value.exchange(kEntryIDInvalid, std::memory_order_acq_rel);
    if (id == kEntryIDInvalid) {
      return;
    }
    ThreadEntryNode& headNode = head_.elements[id].node;
    while (headNode.next != &head_) {
      ElementWrapper& element = headNode.next->elements[id];
      if (element.ptr != nullptr) {
        taken.push_back(element.takeOut());
      }
      // Unlinking moves the head's `next` on, so the loop ends; empty elements need it too, as
      // they may still be linked.
      element.node.eraseZero();
    }
    // The id is offered for reuse only once its list is empty.
    freeIds_.push_back(id);
  }
  for (auto& element : taken) {
    element.dispose(TLPDestructionMode::ALL_THREADS);
    element.cleanup();
  }
}

void StaticMetaBase::reserve(EntryID* ent) {
  ThreadEntry* entry = getThreadEntry();
  size_t oldCap = entry->elementsCapacity;
  uint32_t id = ent->getOrAllocate(*this);
  if (id < oldCap) {
    return;
  }
  size_t newCap = std::max<size_t>(id + 5, oldCap + oldCap / 2);
  ElementWrapper* elements = allocateElements(entry, oldCap, newCap);
  ElementWrapper* old;
  {
    // Other threads follow list links into this array under the lock.
    std::lock_guard<std::mutex> lg(lock_);
    if (oldCap > 0) {
      std::memcpy(static_cast<void*>(elements), entry->elements, oldCap * sizeof(ElementWrapper));
    }
    old = entry->elements;
    entry->elements = elements;
    entry->elementsCapacity = newCap;
  }
  std::free(old);
}

ElementWrapper& StaticMetaBase::getElement(EntryID* ent) {
  ThreadEntry* entry = getThreadEntry();
  uint32_t id = ent->getOrInvalid();
  // An unset id is the largest uint32_t, so this one test covers both a missing id and a short
  // array. reserve may allocate the id, hence the second read.
  if (id >= entry->elementsCapacity) {
    reserve(ent);
    id = ent->getOrInvalid();
  }
  return entry->elements[id];
}

bool StaticMetaBase::onForkPrepare() {
  // Does not block: false reports that the mutex is taken. On success it stays held until
  // onForkParent or onForkChild unlocks it.
  return lock_.try_lock();
}

void StaticMetaBase::onForkParent() {
  lock_.unlock();
}

void StaticMetaBase::onForkChild() {
  // Only the forking thread lives on: empty every list, then put back what
  // this thread had linked.
  for (size_t i = 0; i < head_.elementsCapacity; ++i) {
    head_.elements[i].node.prev = head_.elements[i].node.next = &head_;
  }
  if (ThreadEntry* entry = getExistingThreadEntry()) {
    for (size_t i = 0; i < entry->elementsCapacity; ++i) {
      ThreadEntryNode& node = entry->elements[i].node;
      if (node.linked()) {
        // eraseZero would write old links into the heads just reset. Clearing the node also lets
        // initIfZero link it again, without locking because the mutex is already held.
        node.markUnlinked();
        node.initIfZero(false);
      }
    }
  }
  lock_.unlock();
}

// Disposes of every element of every registry the exiting thread used, then
// frees its entries. Destructors that run here may use thread-locals again;
// the passes repeat until a pass finds nothing to dispose of.
void StaticMetaBase::onThreadExit(void* listPtr) {
  auto* list = static_cast<ThreadEntryList*>(listPtr);
  // Reachable again while destructors run, so they reuse this list.
  ::pthread_setspecific(threadEntryListKey(), list);
  // A destructor may add an entry at the list's head, behind the running walk, or refill a slot
  // already passed; the next pass finds both.
  bool disposed = true;
  while (disposed) {
    disposed = false;
    for (ThreadEntry* entry = list->head; entry != nullptr; entry = entry->listNext) {
      StaticMetaBase& meta = *entry->meta;
      for (size_t i = 0; i < entry->elementsCapacity; ++i) {
        ElementWrapper element;
        {
          std::lock_guard<std::mutex> lg(meta.lock_);
          // Looked up afresh for each index because a destructor may grow this array and free the
          // old one.
          ElementWrapper& slot = entry->elements[i];
          if (slot.ptr == nullptr) {
            continue;
          }
          element = slot.takeOut();
          slot.node.eraseZero();
        }
        disposed = true;
        element.dispose(TLPDestructionMode::THIS_THREAD);
        element.cleanup();
      }
    }
  }
  ThreadEntry* entry = list->head;
  while (entry != nullptr) {
    StaticMetaBase& meta = *entry->meta;
    {
      std::lock_guard<std::mutex> lg(meta.lock_);
      // From here initIfZero refuses the entry. Elements without an object may still be linked, so
      // the nodes are unlinked before the array is freed.
      entry->removed = true;
      for (size_t i = 0; i < entry->elementsCapacity; ++i) {
        entry->elements[i].node.eraseZero();
      }
    }
    ::pthread_setspecific(meta.key_.get(), nullptr);
    std::free(entry->elements);
    ThreadEntry* next = entry->listNext;
    delete entry;
    entry = next;
  }
  ::pthread_setspecific(threadEntryListKey(), nullptr);
  delete list;
}

}  // namespace corval::threadlocal_detail
