#pragma once

// DelayedDestruction: the base of event-loop objects that are destroyed
// through destroy() rather than delete, so that destruction requested from
// inside one of their own callbacks waits until the callback has returned.
//
// destroy() deletes the object at once when no DestructorGuard is held, and
// otherwise marks it destroy-pending: the release of the last guard then
// deletes it. The destructor is protected; owners hold these objects in a
// DelayedDestruction::UniquePtr or in a shared pointer with the Destructor
// deleter, which call destroy(). Objects must be heap-allocated.

#include <memory>

#include "corval/io/async/DelayedDestructionBase.h"

namespace corval {

class DelayedDestruction : public DelayedDestructionBase {
 public:
  // Deleter for smart pointers: destroys through destroy().
  struct Destructor {
    void operator()(DelayedDestruction* dd) const { dd->destroy(); }
  };

  template <typename T>
  using UniquePtr = std::unique_ptr<T, Destructor>;

  // Deletes now if unguarded, else when the last guard goes. Derived classes
  // that override it (to close themselves first) must call this one.
  virtual void destroy() {
    destroyPending_ = true;
    if (getDestructorGuardCount() == 0) {
      onDelayedDestroy(false);
    }
  }

  bool getDestroyPending() const noexcept { return destroyPending_; }

 protected:
  DelayedDestruction() = default;
  ~DelayedDestruction() override = default;

  void onDelayedDestroy(bool delayed) override {
    // A guard released with no destroy() requested deletes nothing.
    if (delayed && !destroyPending_) {
      return;
    }
    destroyPending_ = false;
    delete this;
  }

 private:
  bool destroyPending_ = false;
};

}  // namespace corval
