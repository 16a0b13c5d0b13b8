#include "corval/ScopeGuard.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace corval {
namespace {

TEST(ScopeGuardTest, RunsOnceOnEveryExitUnlessDismissed) {
  int runs = 0;
  {
    auto guard = makeGuard([&] { ++runs; });
  }
  EXPECT_EQ(runs, 1);

  try {
    auto guard = makeGuard([&] { ++runs; });
    throw std::runtime_error("leaving");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(runs, 2);

  {
    auto guard = makeGuard([&] { ++runs; });
    guard.dismiss();
  }
  EXPECT_EQ(runs, 2);
}

TEST(ScopeGuardTest, MovedGuardRunsOnlyFromItsNewOwner) {
  int runs = 0;
  {
    auto first = makeGuard([&] { ++runs; });
    { auto second = std::move(first); }
    EXPECT_EQ(runs, 1);
  }
  EXPECT_EQ(runs, 1);
}

TEST(ScopeGuardDeathTest, ThrowingCallbackTerminatesWithMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH({ auto guard = makeGuard([] { throw std::runtime_error("boom"); }); },
               "This program will now terminate because a corval::ScopeGuard callback threw an \n"
               "exception\\.");
}

}  // namespace
}  // namespace corval
