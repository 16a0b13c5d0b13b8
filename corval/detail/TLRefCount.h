#pragma once

// A reference count that is counted per thread while its object is in use
// and switched once, by its owner, to one global count when the owner wants
// to release the object.
//
// While Local, ++ and -- touch only the calling thread's own count and
// return 42: nothing can reach zero, so readers can never free the object.
// useGlobal() collects every thread's count into the global one (which
// starts at 1 for the owner); from then on ++ and -- work on the global count
// and return its new value, ++ refusing (returning 0) once it is 0.
//
// Thread safety: ++ and -- from any thread at any time; useGlobal() from one
// thread, once. The object must outlive every thread's use of it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "corval/ThreadLocal.h"
#include "corval/detail/CpuPause.h"
#include "corval/synchronization/FullMemoryBarrier.h"

namespace corval {

class TLRefCount {
 public:
  using Int = int64_t;

  TLRefCount()
      : localCount_([this] { return new LocalRefCount(*this); }),
        collectGuard_(this, [](void*) {}) {}

  ~TLRefCount() noexcept = default;
  TLRefCount(const TLRefCount&) = delete;
  TLRefCount& operator=(const TLRefCount&) = delete;

  Int operator++() noexcept {
    auto& localCount = *localCount_;
    if (++localCount) {
      return 42;
    }
    waitForGlobal();
    Int value = globalCount_.load(std::memory_order_relaxed);
    do {
      if (value == 0) {
        return 0;
      }
    } while (!globalCount_.compare_exchange_weak(value, value + 1, std::memory_order_acq_rel,
                                                 std::memory_order_relaxed));
    return value + 1;
  }

  Int operator--() noexcept {
    auto& localCount = *localCount_;
    if (--localCount) {
      return 42;
    }
    waitForGlobal();
    return globalCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  }

  // The global count; meaningful once Global.
  Int operator*() const noexcept { return globalCount_.load(std::memory_order_acquire); }

  void useGlobal() noexcept {
    TLRefCount* counts[] = {this};
    useGlobal(counts);
  }

  // Switches every count of `counts` (a range of TLRefCount*) in one batch.
  template <class Container>
  static void useGlobal(const Container& counts) noexcept {
    std::vector<std::unique_lock<std::mutex>> locks;
    for (TLRefCount* count : counts) {
      locks.emplace_back(count->globalMutex_);
      count->state_.store(State::GLOBAL_TRANSITION, std::memory_order_seq_cst);
    }
    fullMemoryBarrier();
    for (TLRefCount* count : counts) {
      std::weak_ptr<void> collectGuardWeak = count->collectGuard_;
      // No local count made from now on copies the guard.
      count->collectGuard_.reset();
      while (!collectGuardWeak.expired()) {
        auto accessor = count->localCount_.accessAllThreads();
        for (auto& localCount : accessor) {
          localCount.collect();
        }
      }
      count->state_.store(State::GLOBAL, std::memory_order_release);
    }
  }

 private:
  enum class State { LOCAL, GLOBAL_TRANSITION, GLOBAL };

  void waitForGlobal() noexcept {
    if (state_.load(std::memory_order_acquire) == State::GLOBAL_TRANSITION) {
      std::lock_guard<std::mutex> lg(globalMutex_);
    }
  }

  class LocalRefCount {
   public:
    explicit LocalRefCount(TLRefCount& refCount) : refCount_(refCount) {
      std::lock_guard<std::mutex> lg(refCount.globalMutex_);
      collectGuard_ = refCount.collectGuard_;
    }

    ~LocalRefCount() { collect(); }

    // Adds this thread's count to the global count, once.
    void collect() noexcept {
      {
        std::lock_guard<std::mutex> lg(collectMutex_);
        if (!collectGuard_) {
          return;
        }
        collectCount_ = count_.load(std::memory_order_seq_cst);
        refCount_.globalCount_.fetch_add(collectCount_, std::memory_order_acq_rel);
        collectGuard_.reset();
      }
      // An update that raced with the collection must finish before the
      // switch completes.
      int spins = 0;
      while (inUpdate_.load(std::memory_order_acquire)) {
        if (++spins < 4000) {
          detail::cpuPause();
        } else {
          std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
      }
    }

    bool operator++() noexcept { return update(1); }
    bool operator--() noexcept { return update(-1); }

   private:
    bool update(Int delta) noexcept {
      if (refCount_.state_.load(std::memory_order_acquire) != State::LOCAL) {
        return false;
      }
      Int count = count_.load(std::memory_order_relaxed) + delta;
      inUpdate_.store(true, std::memory_order_seq_cst);
      // The exchange is the store and the full fence in one: either the
      // switch sees this count, or this thread sees the switch.
      count_.exchange(count, std::memory_order_seq_cst);
      bool stands = true;
      if (refCount_.state_.load(std::memory_order_seq_cst) != State::LOCAL) {
        std::lock_guard<std::mutex> lg(collectMutex_);
        if (!collectGuard_) {
          stands = collectCount_ == count;
        }
      }
      inUpdate_.store(false, std::memory_order_release);
      return stands;
    }

    std::atomic<Int> count_{0};
    std::atomic<bool> inUpdate_{false};
    TLRefCount& refCount_;
    std::mutex collectMutex_;
    Int collectCount_{0};
    std::shared_ptr<void> collectGuard_;
  };

  std::atomic<State> state_{State::LOCAL};
  std::atomic<Int> globalCount_{1};
  std::mutex globalMutex_;
  // Declared after the fields that local counts use while being destroyed
  // (collection adds to globalCount_), so it is destroyed first.
  ThreadLocal<LocalRefCount, TLRefCount> localCount_;
  std::shared_ptr<void> collectGuard_;
};

}  // namespace corval
