#pragma once

// A Timekeeper completes futures after a delay: the base of future
// time-outs and sleeps. after() returns a SemiFuture that completes with
// Unit once the duration has passed (or with an exception if the
// timekeeper goes away first).
//
// Implementations are thread-safe: after() may be called from any thread.

#include <chrono>
#include <memory>

#include "corval/Unit.h"
#include "corval/futures/Future.h"

namespace corval {

class Timekeeper {
 public:
  virtual ~Timekeeper();

  virtual SemiFuture<Unit> after(std::chrono::microseconds duration) = 0;
};

namespace futures {

// Completes after `duration`, through `timekeeper` or, when null, the
// process-wide one; with FutureNoTimekeeper when there is none (after it
// was torn down at exit).
SemiFuture<Unit> sleep(std::chrono::microseconds duration, Timekeeper* timekeeper = nullptr);

}  // namespace futures

}  // namespace corval
