/*
 * Pins down the behaviour of Try in its three states, value, exception and empty: what reads
 * return or throw, how moves and assignments switch between states, and when held objects are
 * released. The last tests cover the void form, its conversion to Unit, and makeTryWith, which
 * turns a call's outcome into a Try.
 */
#include "corval/Try.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace corval {
namespace {

// Returns the what() text so that a test can compare messages as well as types. The marker result
// keeps a call that returned normally distinct from one that threw; an exception not derived from
// std::exception passes through to the caller.
template <typename F>
std::string thrownText(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "<nothing thrown>";
}

TEST(TryTest, KindsAndReads) {
  Try<std::string> value(std::string("v"));
  Try<std::string> error(make_exception_wrapper<std::runtime_error>("bad"));
  Try<std::string> nothing;

  // The numeric values are part of what is tested, so reordering the enumerators fails here.
  EXPECT_EQ(static_cast<int>(value.kind()), 0);
  EXPECT_EQ(static_cast<int>(error.kind()), 1);
  EXPECT_EQ(static_cast<int>(nothing.kind()), 2);

  EXPECT_EQ(value.value(), "v");
  EXPECT_EQ(thrownText([&] { error.value(); }), "bad");
  EXPECT_EQ(thrownText([&] { nothing.value(); }), "Using uninitialized try");
  EXPECT_THROW(nothing.value(), UsingUninitializedTry);
  EXPECT_TRUE(error.hasException<std::runtime_error>());
  EXPECT_FALSE(error.hasException<std::logic_error>());
  EXPECT_THROW(value.exception(), TryException);
}

TEST(TryTest, MoveAndAssignReplaceByKind) {
  Try<std::unique_ptr<int>> a(std::make_unique<int>(5));
  Try<std::unique_ptr<int>> b(std::move(a));
  EXPECT_TRUE(a.hasValue());  // the kind stays, the value is moved from
  EXPECT_EQ(a.value(), nullptr);
  EXPECT_EQ(*b.value(), 5);

  // One object goes from exception to value to another exception to empty, so each assignment has
  // to drop what the old state held before the new one is visible.
  Try<std::unique_ptr<int>> c(make_exception_wrapper<std::runtime_error>("x"));
  c = std::move(b);
  EXPECT_EQ(*c.value(), 5);
  c = Try<std::unique_ptr<int>>(make_exception_wrapper<std::logic_error>("y"));
  EXPECT_TRUE(c.hasException<std::logic_error>());
  c = Try<std::unique_ptr<int>>();
  EXPECT_TRUE(c.isEmpty());
}

TEST(TryTest, HeldObjectsAreDestroyedOnce) {
  auto tracker = std::make_shared<int>(0);
  {
    Try<std::shared_ptr<int>> t(tracker);
    Try<std::shared_ptr<int>> copy(t);
    // The count is 3 for tracker, t and copy. Replacing copy's value with an exception releases
    // one reference, and leaving the scope releases t's.
    EXPECT_EQ(tracker.use_count(), 3);
    copy.emplaceException(make_exception_wrapper<std::runtime_error>("gone"));
    EXPECT_EQ(tracker.use_count(), 2);
  }
  EXPECT_EQ(tracker.use_count(), 1);
}

TEST(TryTest, VoidTryHoldsSuccessOrException) {
  Try<void> ok;
  EXPECT_TRUE(ok.hasValue());
  EXPECT_NO_THROW(ok.value());
  Try<void> failed(make_exception_wrapper<std::runtime_error>("write failed"));
  EXPECT_EQ(thrownText([&] { failed.value(); }), "write failed");
  Try<Unit> lifted(failed);
  EXPECT_TRUE(lifted.hasException<std::runtime_error>());
  EXPECT_EQ(Try<Unit>(ok).value(), unit);
}

TEST(TryTest, MakeTryWithCapturesResultsAndThrows) {
  EXPECT_EQ(makeTryWith([] { return 3; }).value(), 3);
  // The explicit return type is needed because a lambda that only throws would deduce void.
  auto thrown = makeTryWith([]() -> int { throw std::out_of_range("range"); });
  EXPECT_TRUE(thrown.hasException<std::out_of_range>());
  EXPECT_TRUE(makeTryWith([] {}).hasValue());
  // A callable that returns a Try gives that Try back unnested; with nesting, the outer one would
  // hold a value and the check below would fail.
  auto passed = makeTryWith([] { return Try<int>(make_exception_wrapper<std::logic_error>("l")); });
  EXPECT_TRUE(passed.hasException<std::logic_error>());
}

}  // namespace
}  // namespace corval
