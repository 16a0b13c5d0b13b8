#pragma once

// QueuedImmediateExecutor runs each added function at once on the calling
// thread, except that a function added while another function of this
// executor runs on the same thread is appended to that thread's queue and
// runs after it, in the order added. So nested work never recurses: the
// outermost add drains the queue before it returns.
//
// An exception thrown by a function leaves the outermost add; the functions
// still queued on that thread stay queued and run at the thread's next add.
// Process-wide and never destroyed; its keep-alives are dummies.

#include "corval/Executor.h"

namespace corval {

class QueuedImmediateExecutor : public Executor {
 public:
  static QueuedImmediateExecutor& instance() noexcept;

  void add(Func func) override;
};

}  // namespace corval
