#pragma once

// An open-addressing hash map of fixed capacity that one writer changes
// while any number of readers look it up concurrently, without locks. It
// never grows: an owner that needs room builds a larger copy and publishes
// it (and frees the old one once no reader can see it).
//
// Keys and values are small trivially copyable values. Erasing leaves a
// tombstone that only the same key reuses; before inserting a new key the
// owner must make sure a free slot remains, or the process ends with
// "No available slots".
//
// Thread safety: one writer at a time (insert, erase, copy from); find and
// iteration from any thread concurrently with it. Readers see either the
// old or the new entry, never a half-written one.

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

#include <glog/logging.h>

namespace corval {

template <class K, class V>
class SingleWriterFixedHashMap {
  static_assert(std::is_trivially_copyable_v<K> && std::is_trivially_copyable_v<V>);

  enum class State : uint8_t { Empty = 0, Valid = 1, Tombstone = 2 };

  struct Elem {
    // Atomic so that a reader racing with the reuse of a tombstone reads a
    // whole value; the state's release/acquire orders them.
    std::atomic<State> state;
    std::atomic<K> key;
    std::atomic<V> value;
  };

 public:
  explicit SingleWriterFixedHashMap(size_t capacity) : capacity_(roundUp(capacity)) {}

  // A copy of `other` with `capacity` (raised to a power of two). An empty
  // source gives an empty map. Same capacity: the slots are copied as they
  // are (tombstones kept) unless every slot is used with tombstones among
  // them; otherwise the valid entries are reinserted.
  SingleWriterFixedHashMap(size_t capacity, const SingleWriterFixedHashMap& other)
      : capacity_(roundUp(capacity)) {
    size_t otherSize = other.size();
    if (otherSize == 0) {
      return;
    }
    allocate();
    if (capacity_ == other.capacity_ &&
        (other.used_ < other.capacity_ || otherSize == other.capacity_)) {
      for (size_t i = 0; i < capacity_; ++i) {
        const Elem& from = other.elem_[i];
        Elem& to = elem_[i];
        to.key.store(from.key.load(std::memory_order_relaxed), std::memory_order_relaxed);
        to.value.store(from.value.load(std::memory_order_relaxed), std::memory_order_relaxed);
        to.state.store(from.state.load(std::memory_order_relaxed), std::memory_order_relaxed);
      }
      used_ = other.used_;
      size_.store(otherSize, std::memory_order_release);
      return;
    }
    for (auto it = other.begin(); it != other.end(); ++it) {
      insert(it.key(), it.value());
    }
  }

  SingleWriterFixedHashMap(const SingleWriterFixedHashMap&) = delete;
  SingleWriterFixedHashMap& operator=(const SingleWriterFixedHashMap&) = delete;

  size_t capacity() const noexcept { return capacity_; }
  size_t used() const noexcept { return used_; }
  size_t size() const noexcept { return size_.load(std::memory_order_acquire); }
  bool empty() const noexcept { return size() == 0; }

  // The slot of `key`, or capacity() when absent.
  size_t find(K key) const noexcept {
    if (size() == 0) {
      return capacity_;
    }
    size_t index = hash(key) & (capacity_ - 1);
    for (size_t n = 0; n < capacity_; ++n) {
      const Elem& e = elem_[index];
      State s = e.state.load(std::memory_order_acquire);
      if (s == State::Valid && e.key.load(std::memory_order_relaxed) == key) {
        return index;
      }
      if (s == State::Empty) {
        return capacity_;
      }
      index = (index + 1) & (capacity_ - 1);
    }
    return capacity_;
  }

  bool contains(K key) const noexcept { return find(key) != capacity_; }

  // The value at a slot that find() returned.
  V valueAt(size_t index) const noexcept {
    return elem_[index].value.load(std::memory_order_relaxed);
  }

  // Adds (key, value); false if the key is present.
  bool insert(K key, V value) {
    if (!elem_) {
      allocate();
    }
    if (find(key) != capacity_) {
      return false;
    }
    size_t index = hash(key) & (capacity_ - 1);
    for (size_t n = 0; n < capacity_; ++n) {
      Elem& e = elem_[index];
      State s = e.state.load(std::memory_order_relaxed);
      if (s == State::Empty ||
          (s == State::Tombstone && e.key.load(std::memory_order_relaxed) == key)) {
        if (s == State::Empty) {
          ++used_;
        }
        e.key.store(key, std::memory_order_relaxed);
        e.value.store(value, std::memory_order_relaxed);
        e.state.store(State::Valid, std::memory_order_release);
        size_.store(size() + 1, std::memory_order_release);
        return true;
      }
      index = (index + 1) & (capacity_ - 1);
    }
    LOG(FATAL) << "Check failed: false "
               << "No available slots";
    return false;
  }

  void erase(K key) noexcept {
    size_t index = find(key);
    if (index == capacity_) {
      return;
    }
    elem_[index].state.store(State::Tombstone, std::memory_order_release);
    size_.store(size() - 1, std::memory_order_release);
  }

  // Walks the valid slots in slot order.
  class Iterator {
   public:
    K key() const noexcept { return map_->elem_[index_].key.load(std::memory_order_relaxed); }
    V value() const noexcept { return map_->elem_[index_].value.load(std::memory_order_relaxed); }
    Iterator& operator++() noexcept {
      ++index_;
      skip();
      return *this;
    }
    bool operator==(const Iterator& other) const noexcept { return index_ == other.index_; }
    bool operator!=(const Iterator& other) const noexcept { return index_ != other.index_; }

   private:
    friend class SingleWriterFixedHashMap;
    Iterator(const SingleWriterFixedHashMap* map, size_t index) noexcept
        : map_(map), index_(index) {
      skip();
    }
    void skip() noexcept {
      while (index_ < map_->capacity_ &&
             map_->elem_[index_].state.load(std::memory_order_acquire) != State::Valid) {
        ++index_;
      }
    }
    const SingleWriterFixedHashMap* map_;
    size_t index_;
  };

  Iterator begin() const noexcept {
    return Iterator(this, (size() == 0 || !elem_) ? capacity_ : 0);
  }
  Iterator end() const noexcept { return Iterator(this, capacity_); }

 private:
  static size_t roundUp(size_t capacity) noexcept {
    return capacity <= 1 ? 1 : std::bit_ceil(capacity);
  }

  static uint64_t hash(K key) noexcept {
    unsigned char bytes[sizeof(K)];
    std::memcpy(bytes, &key, sizeof(K));
    uint64_t h = 0xcbf29ce484222325ULL;
    for (size_t i = 0; i < sizeof(K); ++i) {
      h ^= bytes[i];
      h *= 0x100000001b3ULL;
    }
    return h;
  }

  void allocate() {
    elem_ = std::make_unique<Elem[]>(capacity_);
    for (size_t i = 0; i < capacity_; ++i) {
      elem_[i].state.store(State::Empty, std::memory_order_relaxed);
      elem_[i].key.store(K{}, std::memory_order_relaxed);
      elem_[i].value.store(V{}, std::memory_order_relaxed);
    }
  }

  size_t capacity_;
  size_t used_ = 0;
  std::atomic<size_t> size_{0};
  std::unique_ptr<Elem[]> elem_;
};

}  // namespace corval
