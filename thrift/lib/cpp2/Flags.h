#pragma once

// The RPC library's named runtime flags.
//
//   THRIFT_FLAG_DEFINE_int64(my_timeout_ms, 500);
//   int64_t t = THRIFT_FLAG(my_timeout_ms);
//
// A flag's value is, in this order of preference: a mock value set by a
// test (THRIFT_FLAG_SET_MOCK), the override that the flags backend knows
// for the flag's name, or the default of its definition. The backend is the
// one the pluggable factory createFlagsBackend makes, or FlagsBackendDummy
// (no overrides) when it makes none.
//
// A flag builds its observers on first read. Reads on ordinary threads are
// a relaxed load of a cached copy; reads inside an observer's creator read
// the flag's observer, so the creator depends on the flag.
//
// Thread safety: every operation from any thread. A changed mock value
// becomes visible once the observer update threads have processed it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "corval/experimental/observer/CachedObserver.h"
#include "corval/experimental/observer/Observer.h"
#include "corval/experimental/observer/SimpleObservable.h"
#include "corval/experimental/observer/detail/OnceFlag.h"
#include "thrift/lib/cpp2/PluggableFunction.h"

namespace apache::thrift::detail {

class FlagsBackend {
 public:
  virtual ~FlagsBackend() = default;
  // The override of the named flag (an empty optional: none).
  virtual corval::observer::Observer<std::optional<bool>> observeBoolFlag(
      std::string_view name) = 0;
  virtual corval::observer::Observer<std::optional<int64_t>> observeInt64Flag(
      std::string_view name) = 0;
};

// Knows no flag.
class FlagsBackendDummy : public FlagsBackend {
 public:
  corval::observer::Observer<std::optional<bool>> observeBoolFlag(std::string_view name) override;
  corval::observer::Observer<std::optional<int64_t>> observeInt64Flag(
      std::string_view name) override;
};

std::unique_ptr<FlagsBackend> noFlagsBackend();

// Makes the process's backend; null means the dummy.
inline PluggableFunction<std::unique_ptr<FlagsBackend>()> createFlagsBackend(&noFlagsBackend);

// The process-wide backend, made on first use; never null.
FlagsBackend& getFlagsBackend();

template <class T>
class FlagWrapper {
  static_assert(std::is_same_v<T, bool> || std::is_same_v<T, int64_t>);

 public:
  constexpr static bool kIsBool = std::is_same_v<T, bool>;

  FlagWrapper(std::string_view name, T defaultValue)
      : name_(name), defaultValue_(defaultValue), mockValue_(std::optional<T>()) {}

  FlagWrapper(const FlagWrapper&) = delete;
  FlagWrapper& operator=(const FlagWrapper&) = delete;

  T get() {
    ensureInit();
    if (corval::observer_detail::ObserverManager::inManagerThread()) {
      return **observer_->getObserver();
    }
    return observer_->get();
  }

  corval::observer::Observer<T> observe() {
    ensureInit();
    return observer_->getObserver();
  }

  void setMockValue(T value) { mockValue_.setValue(std::optional<T>(value)); }
  void unmock() { mockValue_.setValue(std::optional<T>()); }

  std::string_view name() const noexcept { return name_; }
  T defaultValue() const noexcept { return defaultValue_; }

 private:
  void ensureInit() {
    if (!onceFlag_.called()) {
      ensureInitSlow();
    }
  }

  void ensureInitSlow() {
    onceFlag_.callOnce([this] {
      corval::observer::Observer<std::optional<T>> overrideObserver = [this] {
        if constexpr (kIsBool) {
          return getFlagsBackend().observeBoolFlag(name_);
        } else {
          return getFlagsBackend().observeInt64Flag(name_);
        }
      }();
      corval::observer::Observer<std::optional<T>> mockObserver = mockValue_.getObserver();
      auto observer = corval::observer::createDistinctObserver(
          [overrideObserver, mockObserver, defaultValue = defaultValue_]() -> T {
            if (std::optional<T> mock = **mockObserver) {
              return *mock;
            }
            if (std::optional<T> backend = **overrideObserver) {
              return *backend;
            }
            return defaultValue;
          });
      observer_.emplace(std::move(observer));
    });
  }

  std::optional<corval::observer::CachedObserver<T>> observer_;
  corval::observer_detail::OnceFlag onceFlag_;
  std::string_view name_;
  T defaultValue_;
  corval::observer::SimpleObservable<std::optional<T>> mockValue_;
};

}  // namespace apache::thrift::detail

#define THRIFT_FLAG_DEFINE_bool(name, defaultValue)                               \
  ::apache::thrift::detail::FlagWrapper<bool>& THRIFT_FLAG_WRAPPER__##name() {    \
    static ::apache::thrift::detail::FlagWrapper<bool> flag(#name, defaultValue); \
    return flag;                                                                  \
  }                                                                               \
  static_assert(true)

#define THRIFT_FLAG_DEFINE_int64(name, defaultValue)                                 \
  ::apache::thrift::detail::FlagWrapper<int64_t>& THRIFT_FLAG_WRAPPER__##name() {    \
    static ::apache::thrift::detail::FlagWrapper<int64_t> flag(#name, defaultValue); \
    return flag;                                                                     \
  }                                                                                  \
  static_assert(true)

#define THRIFT_FLAG_DECLARE_bool(name) \
  ::apache::thrift::detail::FlagWrapper<bool>& THRIFT_FLAG_WRAPPER__##name()
#define THRIFT_FLAG_DECLARE_int64(name) \
  ::apache::thrift::detail::FlagWrapper<int64_t>& THRIFT_FLAG_WRAPPER__##name()

// The flag's current value.
#define THRIFT_FLAG(name) (THRIFT_FLAG_WRAPPER__##name().get())
// The flag's observer.
#define THRIFT_FLAG_OBSERVE(name) (THRIFT_FLAG_WRAPPER__##name().observe())
#define THRIFT_FLAG_SET_MOCK(name, value) (THRIFT_FLAG_WRAPPER__##name().setMockValue(value))
#define THRIFT_FLAG_UNMOCK(name) (THRIFT_FLAG_WRAPPER__##name().unmock())
