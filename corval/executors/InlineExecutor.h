#pragma once

// InlineExecutor runs every added function at once, on the calling thread,
// before add returns; an exception the function throws leaves add. It is
// process-wide and never destroyed, so its keep-alives are dummies.

#include "corval/Executor.h"

namespace corval {

class InlineExecutor : public Executor {
 public:
  static InlineExecutor& instance() noexcept;

  void add(Func func) override { func(); }
};

}  // namespace corval
