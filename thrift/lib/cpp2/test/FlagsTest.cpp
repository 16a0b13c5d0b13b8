/*
 * Checks how a flag's value is chosen: a mock wins over the backend's value, which wins over the
 * default given in code. A test backend, installed before the tests run, answers for one int64
 * flag from a settable observable and passes other names to the dummy backend. Changes reach flags
 * through observers, so the tests call waitForUpdates before reading again. The last test covers
 * PluggableFunction's one-time choice of a function.
 */
#include "thrift/lib/cpp2/Flags.h"

#include <gtest/gtest.h>

#include "corval/experimental/observer/detail/ObserverManager.h"

THRIFT_FLAG_DEFINE_bool(flags_test_plain, true);

namespace apache::thrift::detail {
namespace {

using corval::observer::Observer;
using corval::observer::SimpleObservable;
using corval::observer_detail::ObserverManager;

// Knows one flag, "flags_test_overridden", through a settable value.
class TestBackend : public FlagsBackend {
 public:
  // Built on first use, so it is ready whatever the order of static initialization.
  static SimpleObservable<std::optional<int64_t>>& overrideValue() {
    static SimpleObservable<std::optional<int64_t>> value(std::optional<int64_t>(77));
    return value;
  }
  Observer<std::optional<bool>> observeBoolFlag(std::string_view name) override {
    return dummy_.observeBoolFlag(name);
  }
  Observer<std::optional<int64_t>> observeInt64Flag(std::string_view name) override {
    if (name == "flags_test_overridden") {
      return overrideValue().getObserver();
    }
    return dummy_.observeInt64Flag(name);
  }

 private:
  FlagsBackendDummy dummy_;
};

const bool kBackendInstalled = createFlagsBackend.set(
    []() -> std::unique_ptr<FlagsBackend> { return std::make_unique<TestBackend>(); });

TEST(Flags, MockThenOverrideThenDefault) {
  ASSERT_TRUE(kBackendInstalled);
  FlagWrapper<int64_t> flag("flags_test_overridden", 5);
  EXPECT_EQ(flag.get(), 77);
  flag.setMockValue(9);
  ObserverManager::waitForUpdates();
  EXPECT_EQ(flag.get(), 9);
  flag.unmock();
  ObserverManager::waitForUpdates();
  EXPECT_EQ(flag.get(), 77);
  // An empty optional means the backend has no value, so the flag falls back to its default 5.
  TestBackend::overrideValue().setValue(std::optional<int64_t>());
  ObserverManager::waitForUpdates();
  EXPECT_EQ(flag.get(), 5);
}

TEST(Flags, UnknownFlagKeepsItsDefault) {
  FlagWrapper<int64_t> flag("flags_test_unknown", 500);
  EXPECT_EQ(flag.get(), 500);
  EXPECT_TRUE(THRIFT_FLAG(flags_test_plain));
}

TEST(Flags, DummyBackendHasNoValues) {
  FlagsBackendDummy dummy;
  EXPECT_FALSE((**dummy.observeBoolFlag("anything")).has_value());
  EXPECT_FALSE((**dummy.observeInt64Flag("anything")).has_value());
}

TEST(Flags, CreatorReadingAFlagDependsOnIt) {
  auto derived =
      corval::observer::createObserver([] { return THRIFT_FLAG(flags_test_plain) ? 1 : 0; });
  EXPECT_EQ(**derived, 1);
  THRIFT_FLAG_SET_MOCK(flags_test_plain, false);
  ObserverManager::waitForUpdates();
  EXPECT_FALSE(THRIFT_FLAG(flags_test_plain));
  EXPECT_EQ(**derived, 0);
  THRIFT_FLAG_UNMOCK(flags_test_plain);
  ObserverManager::waitForUpdates();
  EXPECT_EQ(**derived, 1);
}

uint64_t defaultTick() { return 0; }
uint64_t otherTick() { return 7; }

TEST(PluggableFunction, LoadOrSetDefaultStoresOnce) {
  PluggableFunction<uint64_t()> slot(&defaultTick);
  EXPECT_EQ(slot.loadOrSetDefault(), &defaultTick);
  // The load above already fixed the default, so set is refused and the slot keeps returning 0.
  EXPECT_FALSE(slot.set(&otherTick));
  EXPECT_EQ(slot(), 0u);
  PluggableFunction<uint64_t()> replaced(&defaultTick);
  EXPECT_TRUE(replaced.set(&otherTick));
  EXPECT_EQ(replaced(), 7u);
}

}  // namespace
}  // namespace apache::thrift::detail
