#pragma once

// A process-wide store of idle compression or decompression contexts, so
// that short-lived codecs do not pay for creating a context each time.
//
// `get` hands out a context that is ready for a new stream; the returned
// `ContextRef` owns it and gives it back when it is destroyed or reset.
// Contexts come back reset, so a context never carries parameters, a
// dictionary or stream state from its last user to the next.
//
// Four slots, chosen by the processor the calling thread runs on, serve the
// common case (a thread gives a context back and takes one again) without a
// lock; behind them a stack under a lock holds the rest. A context whose
// memory has grown past `maxIdleBytes` (one huge payload, a large window) is
// freed when it comes back instead of being kept idle, so that one big
// stream does not pin its memory for the life of the process.
//
// Thread-safe: any thread may get and give back contexts at any time. A
// context belongs to one ContextRef, and so to one thread, at a time. The
// pool must outlive every ContextRef taken from it.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "corval/detail/CacheLocality.h"
#include "corval/lang/Exception.h"
#include "corval/synchronization/SharedMutex.h"

namespace corval::io {

// The operations a pool needs on its kind of context. `create` returns null
// when it cannot allocate; `reset` prepares a context for a new user;
// `sizeOf` reports the memory a context holds.
template <class Context>
struct ContextFunctions {
  Context* (*create)();
  void (*free)(Context*);
  void (*reset)(Context*);
  size_t (*sizeOf)(const Context*);
};

template <class Context>
class CompressionContextPool {
 public:
  static constexpr size_t kNumSlots = 4;

  // Owns one pooled context, or none, and names its pool either way.
  class ContextRef {
   public:
    explicit ContextRef(CompressionContextPool* pool, Context* context = nullptr) noexcept
        : pool_(pool), context_(context) {}
    ContextRef(ContextRef&& other) noexcept
        : pool_(other.pool_), context_(std::exchange(other.context_, nullptr)) {}
    ContextRef& operator=(ContextRef&& other) noexcept {
      if (this != &other) {
        reset();
        pool_ = other.pool_;
        context_ = std::exchange(other.context_, nullptr);
      }
      return *this;
    }
    ~ContextRef() { reset(); }

    Context* get() const noexcept { return context_; }
    explicit operator bool() const noexcept { return context_ != nullptr; }

    // Gives the context, if any, back to the pool.
    void reset() noexcept {
      if (context_ != nullptr) {
        pool_->returnToPool(std::exchange(context_, nullptr));
      }
    }

   private:
    CompressionContextPool* pool_;
    Context* context_;
  };

  CompressionContextPool(ContextFunctions<Context> functions, size_t maxIdleBytes) noexcept
      : functions_(functions), maxIdleBytes_(maxIdleBytes) {}

  CompressionContextPool(const CompressionContextPool&) = delete;
  CompressionContextPool& operator=(const CompressionContextPool&) = delete;

  // Frees every idle context. No ContextRef of this pool may be alive.
  ~CompressionContextPool() {
    for (Slot& slot : slots_) {
      if (Context* context = slot.context.exchange(nullptr, std::memory_order_acquire)) {
        functions_.free(context);
      }
    }
    for (Context* context : stack_) {
      functions_.free(context);
    }
  }

  // A context ready for a new stream: an idle one when the caller's slot or
  // the stack has one, else a new one. Throws std::bad_alloc when a new
  // context cannot be created.
  ContextRef get() {
    Slot& slot = slots_[currentSlot()];
    if (Context* context = slot.context.exchange(nullptr, std::memory_order_acquire)) {
      return ContextRef(this, context);
    }
    return ContextRef(this, takeFromStack());
  }

  // Resets `context` and keeps it idle, or frees it when it holds more than
  // maxIdleBytes. Never fails. Called by ContextRef.
  void returnToPool(Context* context) noexcept {
    if (functions_.sizeOf(context) > maxIdleBytes_) {
      functions_.free(context);
      return;
    }
    functions_.reset(context);
    Context* expected = nullptr;
    Slot& slot = slots_[currentSlot()];
    if (slot.context.compare_exchange_strong(expected, context, std::memory_order_release,
                                             std::memory_order_relaxed)) {
      return;
    }
    pushToStack(context);
  }

  size_t maxIdleBytes() const noexcept { return maxIdleBytes_; }

  // Idle contexts in the slots and on the stack; for tests and diagnostics.
  size_t idleCount() {
    size_t count = 0;
    for (Slot& slot : slots_) {
      count += slot.context.load(std::memory_order_acquire) != nullptr ? 1 : 0;
    }
    stackLock_.lock();
    count += stack_.size();
    stackLock_.unlock();
    return count;
  }

 private:
  // Each slot alone on its cache lines, so that processors do not contend
  // for a line they do not share a slot on.
  struct alignas(128) Slot {
    std::atomic<Context*> context{nullptr};
  };

  static size_t currentSlot() { return AccessSpreader::current(kNumSlots); }

  Context* takeFromStack() {
    stackLock_.lock();
    Context* context = nullptr;
    if (stack_.empty()) {
      context = functions_.create();
      stackLock_.unlock();
      if (context == nullptr) {
        throwBadAlloc();
      }
      return context;
    }
    context = stack_.back();
    stack_.pop_back();
    stackLock_.unlock();
    if (context == nullptr) {
      throwLogicError("A nullptr snuck into our context pool!?!?");
    }
    return context;
  }

  void pushToStack(Context* context) noexcept {
    stackLock_.lock();
    bool kept = true;
    try {
      stack_.push_back(context);
    } catch (const std::bad_alloc&) {
      kept = false;
    }
    stackLock_.unlock();
    if (!kept) {
      functions_.free(context);
    }
  }

  const ContextFunctions<Context> functions_;
  const size_t maxIdleBytes_;
  SharedMutex stackLock_;
  std::vector<Context*> stack_;
  std::array<Slot, kNumSlots> slots_;
};

}  // namespace corval::io
