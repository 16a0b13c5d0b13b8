#include "corval/ScopeGuard.h"

#include <exception>
#include <iostream>

namespace corval {

namespace {

// Rethrows the exception being handled where no exception may leave, so the
// terminate handler runs with that exception current.
[[noreturn]] void rethrowWhereNothrow() noexcept {
  std::rethrow_exception(std::current_exception());
}

}  // namespace

void scopeGuardTerminate() noexcept {
  // A guard may run during static destruction; make sure std::cerr works.
  const std::ios_base::Init streamsReady;
  std::cerr << "This program will now terminate because a corval::ScopeGuard callback threw an \n"
               "exception.\n";
  rethrowWhereNothrow();
}

}  // namespace corval
