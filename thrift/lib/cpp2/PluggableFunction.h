#pragma once

// A replaceable process-wide function: a slot holding a function pointer
// and, beside it, the default. The first call stores the default in an
// empty slot (unless another thread stored a function first), so every
// later call uses the same function.
//
//   inline PluggableFunction<uint64_t()> currentTick(&defaultTick);
//   currentTick.set(&myTick);     // before first use
//   uint64_t t = currentTick();
//
// Thread safety: any thread; set() should run before the first call.

#include <atomic>
#include <utility>

namespace apache::thrift::detail {

template <class Signature>
class PluggableFunction;

template <class R, class... Args>
class PluggableFunction<R(Args...)> {
 public:
  using Pointer = R (*)(Args...);

  explicit constexpr PluggableFunction(Pointer defaultImpl) noexcept : default_(defaultImpl) {}

  PluggableFunction(const PluggableFunction&) = delete;
  PluggableFunction& operator=(const PluggableFunction&) = delete;

  // Installs `impl`; returns false (and changes nothing) when a function is
  // already installed.
  bool set(Pointer impl) noexcept {
    Pointer expected = nullptr;
    return impl_.compare_exchange_strong(expected, impl, std::memory_order_acq_rel);
  }

  // The installed function, installing the default when there is none.
  Pointer loadOrSetDefault() noexcept {
    Pointer impl = impl_.load(std::memory_order_acquire);
    if (impl != nullptr) {
      return impl;
    }
    Pointer expected = nullptr;
    if (impl_.compare_exchange_strong(expected, default_, std::memory_order_acq_rel)) {
      return default_;
    }
    return expected;
  }

  template <class... A>
  R operator()(A&&... args) {
    return loadOrSetDefault()(std::forward<A>(args)...);
  }

 private:
  std::atomic<Pointer> impl_{nullptr};
  Pointer default_;
};

}  // namespace apache::thrift::detail
