#pragma once

// DelayedDestructionBase: the guard count of an object that may be told to go
// away while one of its own callbacks is still on the stack.
//
// A DestructorGuard holds one count for its lifetime. While any guard is
// held, destruction requested by the derived class waits; when the last
// guard is released, onDelayedDestroy(true) runs and the derived class
// decides whether to delete the object.
//
// Not thread-safe: the object and its guards belong to one thread (the event
// base's, for the event-loop classes).

#include <cstdint>

#include <glog/logging.h>

namespace corval {

class DelayedDestructionBase {
 public:
  virtual ~DelayedDestructionBase() = default;

  DelayedDestructionBase(const DelayedDestructionBase&) = delete;
  DelayedDestructionBase& operator=(const DelayedDestructionBase&) = delete;

  class DestructorGuard {
   public:
    // A null object makes an empty guard.
    explicit DestructorGuard(DelayedDestructionBase* dd) noexcept : dd_(dd) {
      if (dd_ != nullptr) {
        dd_->incrementDestructionGuard();
      }
    }
    DestructorGuard(const DestructorGuard& other) noexcept : DestructorGuard(other.dd_) {}
    DestructorGuard(DestructorGuard&& other) noexcept : dd_(other.dd_) { other.dd_ = nullptr; }
    DestructorGuard& operator=(DestructorGuard other) noexcept {
      DelayedDestructionBase* tmp = dd_;
      dd_ = other.dd_;
      other.dd_ = tmp;
      return *this;
    }
    ~DestructorGuard() { reset(); }

    // Releases the count now; may destroy the object.
    void reset() {
      DelayedDestructionBase* dd = dd_;
      dd_ = nullptr;
      if (dd != nullptr) {
        dd->decrementDestructionGuard();
      }
    }

    DelayedDestructionBase* get() const noexcept { return dd_; }
    explicit operator bool() const noexcept { return dd_ != nullptr; }

   private:
    DelayedDestructionBase* dd_;
  };

  uint32_t getDestructorGuardCount() const noexcept { return guardCount_; }

 protected:
  DelayedDestructionBase() = default;

  void incrementDestructionGuard() noexcept { ++guardCount_; }
  void decrementDestructionGuard() {
    DCHECK_GT(guardCount_, 0u);
    if (--guardCount_ == 0) {
      onDelayedDestroy(true);
    }
  }

  // Called when destruction may happen: `delayed` is true when the last
  // guard was just released, false for a direct request with no guard held.
  virtual void onDelayedDestroy(bool delayed) = 0;

 private:
  uint32_t guardCount_ = 0;
};

}  // namespace corval
