#pragma once

// Shared pointers for objects that many threads read and one owner releases
// once (singletons). Copies count references in TLRefCounts, which cost a
// thread-local update while the object lives; the owner pays for the switch
// to a global count when it releases the object.
//
// ReadMostlyMainPtr owns the object (one strong and one weak reference of a
// core); ReadMostlySharedPtr is a counted copy; ReadMostlyWeakPtr does not
// keep the object alive; ReadMostlyDeleter releases many main pointers with
// one batched switch. The object is destroyed when the main pointer has been
// reset and the last copy is gone; the core, when the last weak reference
// is gone too.
//
// Thread safety: different pointer objects may be used from different
// threads freely; one pointer object is not synchronised.

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "corval/detail/TLRefCount.h"

namespace corval {

template <class T>
class ReadMostlyMainPtr;
template <class T>
class ReadMostlyWeakPtr;
template <class T>
class ReadMostlySharedPtr;
class ReadMostlyDeleter;

namespace detail {

template <class T>
class ReadMostlySharedPtrCore {
 public:
  T* get() const noexcept { return ptr_.get(); }
  std::shared_ptr<T> getShared() const { return ptr_; }

  bool incref() noexcept { return ++count_ > 0; }

  void decref() noexcept {
    if (--count_ == 0) {
      ptr_.reset();
      decrefWeak();
    }
  }

  void increfWeak() noexcept { ++weakCount_; }

  void decrefWeak() noexcept {
    if (--weakCount_ == 0) {
      delete this;
    }
  }

 private:
  friend class corval::ReadMostlyMainPtr<T>;
  friend class corval::ReadMostlyDeleter;

  explicit ReadMostlySharedPtrCore(std::shared_ptr<T> ptr) : ptr_(std::move(ptr)) {}

  TLRefCount count_;
  TLRefCount weakCount_;
  std::shared_ptr<T> ptr_;
};

}  // namespace detail

template <class T>
class ReadMostlyMainPtr {
 public:
  ReadMostlyMainPtr() = default;
  explicit ReadMostlyMainPtr(std::shared_ptr<T> ptr) { reset(std::move(ptr)); }
  ReadMostlyMainPtr(const ReadMostlyMainPtr&) = delete;
  ReadMostlyMainPtr& operator=(const ReadMostlyMainPtr&) = delete;
  ReadMostlyMainPtr(ReadMostlyMainPtr&& other) noexcept { *this = std::move(other); }
  ReadMostlyMainPtr& operator=(ReadMostlyMainPtr&& other) noexcept {
    std::swap(impl_, other.impl_);
    std::swap(ptrRaw_, other.ptrRaw_);
    return *this;
  }
  ~ReadMostlyMainPtr() noexcept { reset(); }

  // Releases the object: switches the counts to global and drops the main
  // references; the object dies now unless copies still hold it.
  void reset() noexcept {
    if (impl_ != nullptr) {
      impl_->count_.useGlobal();
      impl_->weakCount_.useGlobal();
      impl_->decref();
      impl_ = nullptr;
      ptrRaw_ = nullptr;
    }
  }

  void reset(std::shared_ptr<T> ptr) {
    reset();
    if (ptr) {
      ptrRaw_ = ptr.get();
      impl_ = new detail::ReadMostlySharedPtrCore<T>(std::move(ptr));
    }
  }

  T* get() const noexcept { return ptrRaw_; }
  std::shared_ptr<T> getStdShared() const { return impl_ != nullptr ? impl_->getShared() : nullptr; }
  T* operator->() const noexcept { return get(); }
  T& operator*() const noexcept { return *get(); }
  explicit operator bool() const noexcept { return impl_ != nullptr; }

 private:
  friend class ReadMostlyWeakPtr<T>;
  friend class ReadMostlySharedPtr<T>;
  friend class ReadMostlyDeleter;

  detail::ReadMostlySharedPtrCore<T>* impl_ = nullptr;
  T* ptrRaw_ = nullptr;
};

template <class T>
class ReadMostlyWeakPtr {
 public:
  ReadMostlyWeakPtr() = default;
  explicit ReadMostlyWeakPtr(const ReadMostlyMainPtr<T>& mainPtr) { reset(mainPtr.impl_); }
  explicit ReadMostlyWeakPtr(const ReadMostlySharedPtr<T>& sharedPtr) { reset(sharedPtr.impl_); }
  ReadMostlyWeakPtr(const ReadMostlyWeakPtr& other) { *this = other; }
  ReadMostlyWeakPtr& operator=(const ReadMostlyWeakPtr& other) {
    reset(other.impl_);
    return *this;
  }
  ReadMostlyWeakPtr& operator=(const ReadMostlyMainPtr<T>& mainPtr) {
    reset(mainPtr.impl_);
    return *this;
  }
  ReadMostlyWeakPtr(ReadMostlyWeakPtr&& other) noexcept { *this = std::move(other); }
  ReadMostlyWeakPtr& operator=(ReadMostlyWeakPtr&& other) noexcept {
    std::swap(impl_, other.impl_);
    return *this;
  }
  ~ReadMostlyWeakPtr() noexcept { reset(nullptr); }

  // A counted copy, empty if the object is gone.
  ReadMostlySharedPtr<T> lock() const { return ReadMostlySharedPtr<T>(*this); }

 private:
  friend class ReadMostlySharedPtr<T>;

  void reset(detail::ReadMostlySharedPtrCore<T>* impl) {
    if (impl_ == impl) {
      return;
    }
    if (impl_ != nullptr) {
      impl_->decrefWeak();
    }
    impl_ = impl;
    if (impl_ != nullptr) {
      impl_->increfWeak();
    }
  }

  detail::ReadMostlySharedPtrCore<T>* impl_ = nullptr;
};

template <class T>
class ReadMostlySharedPtr {
 public:
  ReadMostlySharedPtr() = default;
  explicit ReadMostlySharedPtr(const ReadMostlyMainPtr<T>& mainPtr) { reset(mainPtr.impl_); }
  explicit ReadMostlySharedPtr(const ReadMostlyWeakPtr<T>& weakPtr) { reset(weakPtr.impl_); }
  ReadMostlySharedPtr(const ReadMostlySharedPtr& other) { *this = other; }
  ReadMostlySharedPtr& operator=(const ReadMostlySharedPtr& other) {
    reset(other.impl_);
    return *this;
  }
  ReadMostlySharedPtr& operator=(const ReadMostlyMainPtr<T>& mainPtr) {
    reset(mainPtr.impl_);
    return *this;
  }
  ReadMostlySharedPtr(ReadMostlySharedPtr&& other) noexcept { *this = std::move(other); }
  ReadMostlySharedPtr& operator=(ReadMostlySharedPtr&& other) noexcept {
    std::swap(impl_, other.impl_);
    std::swap(ptrRaw_, other.ptrRaw_);
    return *this;
  }
  ~ReadMostlySharedPtr() noexcept { reset(nullptr); }

  void reset() noexcept { reset(nullptr); }

  T* get() const noexcept { return ptrRaw_; }
  std::shared_ptr<T> getStdShared() const { return impl_ != nullptr ? impl_->getShared() : nullptr; }
  T* operator->() const noexcept { return get(); }
  T& operator*() const noexcept { return *get(); }
  explicit operator bool() const noexcept { return impl_ != nullptr; }

 private:
  friend class ReadMostlyWeakPtr<T>;

  void reset(detail::ReadMostlySharedPtrCore<T>* impl) noexcept {
    if (impl_ == impl) {
      return;
    }
    if (impl_ != nullptr) {
      impl_->decref();
      impl_ = nullptr;
      ptrRaw_ = nullptr;
    }
    if (impl != nullptr && impl->incref()) {
      impl_ = impl;
      ptrRaw_ = impl->get();
    }
  }

  detail::ReadMostlySharedPtrCore<T>* impl_ = nullptr;
  T* ptrRaw_ = nullptr;
};

// Collects main pointers and releases them all on destruction with one
// batched switch of their counts. Not thread-safe.
class ReadMostlyDeleter {
 public:
  ReadMostlyDeleter() = default;
  ReadMostlyDeleter(const ReadMostlyDeleter&) = delete;
  ReadMostlyDeleter& operator=(const ReadMostlyDeleter&) = delete;

  ~ReadMostlyDeleter() noexcept {
    TLRefCount::useGlobal(refCounts_);
    for (auto& decref : decrefs_) {
      decref();
    }
  }

  template <class T>
  void add(ReadMostlyMainPtr<T> ptr) {
    if (ptr.impl_ == nullptr) {
      return;
    }
    refCounts_.push_back(&ptr.impl_->count_);
    refCounts_.push_back(&ptr.impl_->weakCount_);
    decrefs_.push_back([impl = ptr.impl_] { impl->decref(); });
    ptr.impl_ = nullptr;
    ptr.ptrRaw_ = nullptr;
  }

 private:
  std::vector<TLRefCount*> refCounts_;
  std::vector<std::function<void()>> decrefs_;
};

}  // namespace corval
