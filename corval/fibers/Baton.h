#pragma once

// A one-shot wake-up that works for fibers and threads alike. post() is
// called once; wait() on a fiber suspends only that fiber (its manager runs
// other fibers meanwhile), and off a fiber blocks the thread. A wait after
// the post returns at once.
//
// Instead of waiting, a caller may register a Waiter (setWaiter), whose
// post() the baton calls when it is posted (at once when it already was).
//
// Time-outs: try_wait_for and try_wait_until end the wait at a deadline
// (on a fiber through its loop controller's timer); wait(TimeoutHandler&)
// ends the wait when the handler, armed by someone else on the fiber
// manager's timer, expires. After a time-out the baton stays timed out and
// a later post changes nothing; reset() makes it reusable.
//
// The state is one word: 0 no waiter, -1 posted, -2 timed out, or the
// address of the registered Waiter. Any thread may post; one waiter (or
// Waiter) at a time.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

#include "corval/Function.h"
#include "corval/io/async/HHWheelTimer.h"

namespace corval::fibers {

class FiberManager;

class Baton {
 public:
  class Waiter {
   public:
    virtual void post() = 0;
    virtual ~Waiter() = default;
  };

  // A wheel-timer callback, made on the waiting fiber's stack, whose expiry
  // ends the wait it is given to. Baton::wait(handler) prepares it; someone
  // else arms it (scheduleTimeout, or directly on a wheel timer) while the
  // fiber waits.
  class TimeoutHandler : public HHWheelTimer::Callback {
   public:
    TimeoutHandler() = default;

    // Arms the handler on the timer of the fiber manager recorded by the
    // wait. Requires a wait on a fiber to have prepared it.
    void scheduleTimeout(std::chrono::milliseconds timeout);

    void timeoutExpired() noexcept override;

   private:
    friend class Baton;
    Function<void()> timeoutFunc_;
    FiberManager* fiberManager_ = nullptr;
  };

  Baton() noexcept = default;
  Baton(const Baton&) = delete;
  Baton& operator=(const Baton&) = delete;

  // Posted (not timed out).
  bool ready() const noexcept { return waiter_.load(std::memory_order_acquire) == POSTED; }
  bool try_wait() const noexcept { return ready(); }

  // Waits until posted (or timed out by a TimeoutHandler).
  void wait() {
    if (!ready()) {
      Function<void()> nothing([] {});
      waitImpl(nothing);
    }
  }

  // As wait; on a fiber, `mainContextFunc` runs on the main context once
  // the fiber is suspended (off a fiber, before blocking).
  template <typename F>
  void wait(F&& mainContextFunc) {
    if (!ready()) {
      Function<void()> func(std::ref(mainContextFunc));
      waitImpl(func);
    }
  }

  // Installs in `handler` the function that ends this wait with a time-out
  // and records the current fiber manager, waits, then disarms the handler
  // if it is still armed. Does not arm it.
  void wait(TimeoutHandler& handler);

  // Waits until posted (true) or until `timeout` has passed (false).
  template <typename Rep, typename Period>
  bool try_wait_for(const std::chrono::duration<Rep, Period>& timeout) {
    return ready() || tryWaitFor(std::chrono::ceil<std::chrono::milliseconds>(timeout),
                                 std::chrono::steady_clock::now() + timeout);
  }

  template <typename Clock, typename Duration>
  bool try_wait_until(const std::chrono::time_point<Clock, Duration>& deadline) {
    auto now = Clock::now();
    return try_wait_for(deadline > now ? deadline - now : typename Clock::duration::zero());
  }

  // Registers `waiter`; calls its post at once when already posted.
  void setWaiter(Waiter& waiter);

  // Wakes the waiter; at most once. Does nothing after a time-out.
  void post();

  // Back to "no waiter": only when nobody waits.
  void reset() noexcept { waiter_.store(NO_WAITER, std::memory_order_relaxed); }

 private:
  static constexpr intptr_t NO_WAITER = 0;
  static constexpr intptr_t POSTED = -1;
  static constexpr intptr_t TIMEOUT = -2;

  void waitImpl(Function<void()>& mainContextFunc);
  void waitThread(Function<void()>& mainContextFunc);
  void waitFiber(FiberManager& manager, Function<void()>& mainContextFunc);
  bool tryWaitFor(std::chrono::milliseconds timeout,
                  std::chrono::steady_clock::time_point deadline);

  // Moves the state to `value` (posted or timed out) unless it is final,
  // and wakes the waiter that was registered.
  void postHelper(intptr_t value);

  std::atomic<intptr_t> waiter_{NO_WAITER};
};

}  // namespace corval::fibers
