#pragma once

// ScopeGuard runs a callable when the scope that owns it ends, on normal exit
// and on exit by exception alike, unless it was dismissed first.
//
//   auto guard = corval::makeGuard([&] { ::close(fd); });
//   ...
//   guard.dismiss();  // keep the descriptor after all
//
// The callable may run while an exception is already leaving the scope, so
// it must not throw: a guard whose callable throws writes a message to the
// standard error stream and terminates the process. A guard belongs to one
// scope on one thread.

#include <type_traits>
#include <utility>

namespace corval {

// Called by a guard, from inside its catch-all handler, when the callable
// threw. Writes the fixed message to std::cerr and terminates.
[[noreturn]] void scopeGuardTerminate() noexcept;

template <typename F>
class ScopeGuard {
 public:
  explicit ScopeGuard(F function) noexcept(std::is_nothrow_move_constructible_v<F>)
      : function_(std::move(function)) {}

  // The source is dismissed, so the callable runs once, from this guard.
  ScopeGuard(ScopeGuard&& other) noexcept(std::is_nothrow_move_constructible_v<F>)
      : function_(std::move(other.function_)), dismissed_(other.dismissed_) {
    other.dismissed_ = true;
  }

  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;
  ScopeGuard& operator=(ScopeGuard&&) = delete;

  ~ScopeGuard() {
    if (dismissed_) {
      return;
    }
    try {
      function_();
    } catch (...) {
      scopeGuardTerminate();
    }
  }

  // The callable will not run.
  void dismiss() noexcept { dismissed_ = true; }

 private:
  F function_;
  bool dismissed_ = false;
};

template <typename F>
[[nodiscard]] ScopeGuard<std::decay_t<F>> makeGuard(F&& function) noexcept(
    std::is_nothrow_constructible_v<std::decay_t<F>, F&&>) {
  return ScopeGuard<std::decay_t<F>>(std::forward<F>(function));
}

}  // namespace corval
